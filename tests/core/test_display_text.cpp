/*
 * Checks the display helpers: cutting text to a length with an ellipsis, wrapping it in a
 * directional isolate, and building capped plain tooltips that may wrap inside long runs. Tooltips
 * are read back through QTextDocumentFragment, so the checks see the text a viewer gets, not the
 * markup.
 */
#include "display_text.h"

#include <QTextDocumentFragment>

#include <gtest/gtest.h>

using namespace veltrano;

namespace {

// First strong isolate and pop directional isolate, which isolated() puts around its result, then
// the horizontal ellipsis.
const QString FSI(QChar(0x2068));
const QString PDI(QChar(0x2069));
const QString ELLIPSIS(QChar(0x2026));

// A tooltip's text as it reads, without the break chances it adds.
QString shown_tooltip(const QString& tooltip)
{
    return QTextDocumentFragment::fromHtml(tooltip).toPlainText().remove(QChar(0x200B));
}

}  // namespace

TEST(DisplayText, ElidedKeepsTheStartAndNeverSplitsAPair)
{
    const QString astral = QString::fromUcs4(U"\U0001F9EA");
    struct Case {
        QString text;
        qsizetype max;
        QString shown;
    };
    // The ellipsis counts toward max, so "abcd" at 3 keeps two units. Cutting "a"+pair+"bc" at 3
    // would end on a high surrogate, so the whole pair goes and the result is "a…".
    const Case cases[] = {
        {QStringLiteral("abc"), 3, QStringLiteral("abc")},
        {QStringLiteral("abcd"), 3, QStringLiteral("ab") + ELLIPSIS},
        {QString(), 3, QString()},
        {QStringLiteral("a") + astral + QStringLiteral("bc"), 3, QStringLiteral("a") + ELLIPSIS},
        {QStringLiteral("ab") + astral + QStringLiteral("c"), 4, QStringLiteral("ab") + ELLIPSIS},
        {QStringLiteral("абвгд"), 1, ELLIPSIS},
    };
    for (const Case& c : cases)
        EXPECT_EQ(elided_for_display(c.text, c.max), c.shown) << c.text.toStdString() << " / " << c.max;
}

TEST(DisplayText, IsolatedClosesWhatTheTextOpens)
{
    const QString rlo(QChar(0x202E));
    const QString rli(QChar(0x2067));
    // Stray PDIs that close nothing are dropped, and each RLI left open gets a PDI before the
    // outer one. RLO is an override, not an isolate, so it gets none.
    const std::pair<QString, QString> cases[] = {
        {QStringLiteral("abc"), FSI + QStringLiteral("abc") + PDI},
        {QString(), FSI + PDI},
        {rlo + QStringLiteral("abc"), FSI + rlo + QStringLiteral("abc") + PDI},
        {PDI + PDI + QStringLiteral("x"), FSI + QStringLiteral("x") + PDI},
        {rli + rli + QStringLiteral("x") + PDI, FSI + rli + rli + QStringLiteral("x") + PDI + PDI + PDI},
        {rli + PDI + PDI, FSI + rli + PDI + PDI},
    };
    for (const auto& [text, shown] : cases)
        EXPECT_EQ(isolated(text), shown) << text.toStdString();
}

TEST(DisplayText, TooltipOnlyForCutTextsPlainAndCapped)
{
    // Text that fits gets no tooltip. Markup is escaped and reads back verbatim, and huge text is
    // capped at TOOLTIP_TEXT_MAX units, the ellipsis included.
    EXPECT_EQ(long_text_tooltip(QStringLiteral("short"), 10), QString());
    const QString markup = QStringLiteral("<b>жирный</b> & ");
    const QString tooltip = long_text_tooltip(markup, 5);
    EXPECT_EQ(shown_tooltip(tooltip), markup);
    const QString huge(TOOLTIP_TEXT_MAX * 3, u'x');
    EXPECT_EQ(shown_tooltip(long_text_tooltip(huge)), QString(TOOLTIP_TEXT_MAX - 1, u'x') + ELLIPSIS);
}

// Long runs without a blank may wrap in the tooltip; the text itself is untouched.
TEST(DisplayText, TooltipLinesMayWrapInsideLongRuns)
{
    const QString zwsp(QChar(0x200B));
    struct Case {
        QString text;
        qsizetype breaks;
    };
    // One break goes after each full run of TOOLTIP_RUN_MAX units, so 3*max+5 gets three. A blank
    // ends a run, so runs of max-1 need none.
    const Case cases[] = {
        {QString(TOOLTIP_RUN_MAX, u'x'), 0},
        {QString(TOOLTIP_RUN_MAX + 1, u'x'), 1},
        {QString(3 * TOOLTIP_RUN_MAX + 5, u'x'), 3},
        {(QString(TOOLTIP_RUN_MAX - 1, u'x') + u' ').repeated(5), 0},
    };
    for (const Case& c : cases) {
        const QString plain = QTextDocumentFragment::fromHtml(plain_tooltip(c.text)).toPlainText();
        EXPECT_EQ(plain.count(zwsp), c.breaks) << c.text.size();
        EXPECT_EQ(shown_tooltip(plain_tooltip(c.text)), c.text);
    }
}
