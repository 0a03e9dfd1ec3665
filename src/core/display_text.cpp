/*
 * Builds display forms of user text: a cut copy that ends in an ellipsis, a copy wrapped in a
 * first-strong isolate with the text's own isolates balanced, and an escaped HTML tooltip whose
 * long unbroken runs get wrap points. plain_tooltip relies on elided_for_display, and
 * long_text_tooltip on plain_tooltip.
 */
#include "display_text.h"

#include <algorithm>

namespace veltrano {

namespace {

constexpr char16_t FIRST_STRONG_ISOLATE = 0x2068;
constexpr char16_t POP_DIRECTIONAL_ISOLATE = 0x2069;
constexpr char16_t ELLIPSIS = 0x2026;
constexpr char16_t ZERO_WIDTH_SPACE = 0x200B;

bool opens_isolate(char16_t c)
{
    return c >= 0x2066 && c <= 0x2068;  // LRI, RLI, FSI
}

}  // namespace

QString elided_for_display(const QString& text, qsizetype max)
{
    if (text.size() <= max)
        return text;
    // One character is kept for the ellipsis. Example: max 5 on a 7-character text keeps 4
    // characters plus the ellipsis, 5 in all.
    qsizetype cut = std::max<qsizetype>(max - 1, 0);
    // A kept high surrogate would lose its low half, so the whole pair is dropped and the result
    // is one character shorter.
    if (cut > 0 && text[cut - 1].isHighSurrogate())
        --cut;
    return text.left(cut) + QChar(ELLIPSIS);
}

QString isolated(const QString& user_text)
{
    QString out;
    out.reserve(user_text.size() + 2);
    out += QChar(FIRST_STRONG_ISOLATE);
    // depth counts isolates the text opened and has not closed. A PDI met at depth 0 would close
    // our FSI, so it is skipped. The closing loop then appends depth + 1 PDIs: a text that leaves
    // one RLI open ends with two.
    int depth = 0;
    for (const QChar c : user_text) {
        if (opens_isolate(c.unicode())) {
            ++depth;
        } else if (c.unicode() == POP_DIRECTIONAL_ISOLATE) {
            if (depth == 0)
                continue;
            --depth;
        }
        out += c;
    }
    // Isolates the text leaves open are closed first, so that the last one closes ours.
    for (; depth >= 0; --depth)
        out += QChar(POP_DIRECTIONAL_ISOLATE);
    return out;
}

QString plain_tooltip(const QString& text)
{
    const QString shown = elided_for_display(text, TOOLTIP_TEXT_MAX);
    QString broken;
    // Room for one zero-width space per TOOLTIP_RUN_MAX characters, plus one.
    broken.reserve(shown.size() + shown.size() / TOOLTIP_RUN_MAX + 1);
    qsizetype run = 0;
    for (const QChar c : shown) {
        // run counts non-blank UTF-16 units since the last blank or inserted break. When it
        // reaches TOOLTIP_RUN_MAX, a break goes before the next unit, but never between a
        // surrogate pair's halves, so a run can reach 81 units.
        if (c.isSpace()) {
            run = 0;
        } else if (run == TOOLTIP_RUN_MAX && !c.isLowSurrogate()) {
            broken += QChar(ZERO_WIDTH_SPACE);
            run = 0;
        }
        broken += c;
        if (!c.isSpace())
            ++run;
    }
    // Escaping comes after the breaks are inserted, so no entity such as &amp; is split. pre-wrap
    // keeps the text's own spaces and newlines.
    return QStringLiteral("<p style=\"white-space:pre-wrap\">%1</p>").arg(broken.toHtmlEscaped());
}

QString long_text_tooltip(const QString& text, qsizetype shown_max)
{
    // Uses the same size test as elided_for_display, so a text shown whole gets no tooltip.
    return text.size() <= shown_max ? QString() : plain_tooltip(text);
}

}  // namespace veltrano
