#include "search_text.h"

#include <QList>

#include <algorithm>

namespace veltrano::gui {

namespace {

enum class Case { Caseless, Upper, Lower, Other };

// Letters and signs whose lower case is a fixed offset away, or themselves.
Case classify(char16_t c)
{
    if (c < 0x80)
        return (c >= u'A' && c <= u'Z') ? Case::Upper : Case::Caseless;
    if (c >= 0x0400 && c <= 0x042F)
        return Case::Upper;  // Ѐ..Џ, А..Я
    if (c >= 0x0430 && c <= 0x045F)
        return Case::Lower;  // а..я, ѐ..џ
    if ((c >= 0x00A0 && c <= 0x00BF) || (c >= 0x2000 && c <= 0x206F))
        return Case::Caseless;  // Latin-1 signs, general punctuation (dashes, quotes)
    return Case::Other;
}

char16_t lowered(char16_t c)
{
    if (c < 0x80)
        return char16_t(c + 0x20);
    return c <= 0x040F ? char16_t(c + 0x50) : char16_t(c + 0x20);
}

constexpr char32_t CAPITAL_SIGMA = 0x03A3;

bool is_case_ignorable(char32_t c)
{
    switch (QChar::category(c)) {
    case QChar::Mark_NonSpacing:
    case QChar::Mark_Enclosing:
    case QChar::Other_Format:
    case QChar::Letter_Modifier:
    case QChar::Symbol_Modifier: return true;
    default: break;
    }
    switch (c) {  // apostrophes, full stops and colons inside words
    case 0x0027:
    case 0x002E:
    case 0x003A:
    case 0x00B7:
    case 0x0387:
    case 0x055F:
    case 0x05F4:
    case 0x2018:
    case 0x2019:
    case 0x2024:
    case 0x2027:
    case 0xFE13:
    case 0xFE52:
    case 0xFE55:
    case 0xFF07:
    case 0xFF0E:
    case 0xFF1A: return true;
    default: return false;
    }
}

bool is_cased(char32_t c)
{
    return QChar::isLower(c) || QChar::isUpper(c) || QChar::isTitleCase(c) || c == 0x00AA || c == 0x00BA ||
           (c >= 0x2160 && c <= 0x217F) || (c >= 0x24B6 && c <= 0x24E9) || (c >= 0x1F130 && c <= 0x1F149) ||
           (c >= 0x1F150 && c <= 0x1F169) || (c >= 0x1F170 && c <= 0x1F189);
}

// A capital sigma that ends a word: a cased letter before it and none after,
// not counting case-ignorable signs in between.
bool is_final_sigma(const QList<uint>& text, qsizetype i)
{
    qsizetype j = i - 1;
    while (j >= 0 && is_case_ignorable(text[j]))
        --j;
    if (j < 0 || !is_cased(text[j]))
        return false;
    j = i + 1;
    while (j < text.size() && is_case_ignorable(text[j]))
        ++j;
    return j == text.size() || !is_cased(text[j]);
}

// QString::toLower maps each character alone; the one contextual rule of the
// full mapping, the final sigma, is applied here.
QString full_lower(const QString& text)
{
    if (!text.contains(QChar(char16_t(CAPITAL_SIGMA))))
        return text.toLower();
    const QList<uint> code_points = text.toUcs4();
    const auto* data = reinterpret_cast<const char32_t*>(code_points.constData());
    QString out;
    out.reserve(text.size());
    qsizetype start = 0;
    for (qsizetype i = 0; i < code_points.size(); ++i) {
        if (code_points[i] != CAPITAL_SIGMA)
            continue;
        out += QString::fromUcs4(data + start, i - start).toLower();
        out += QChar(is_final_sigma(code_points, i) ? char16_t(0x03C2) : char16_t(0x03C3));
        start = i + 1;
    }
    out += QString::fromUcs4(data + start, code_points.size() - start).toLower();
    return out;
}

}  // namespace

QString lower_for_search(const QString& text)
{
    const qsizetype n = text.size();
    const char16_t* src = reinterpret_cast<const char16_t*>(text.constData());
    qsizetype first_upper = -1;
    for (qsizetype i = 0; i < n && first_upper < 0; ++i) {
        switch (classify(src[i])) {
        case Case::Upper: first_upper = i; break;
        case Case::Other: return full_lower(text);
        default: break;
        }
    }
    if (first_upper < 0)
        return text;  // already lower case: shares the text
    QString out(n, Qt::Uninitialized);
    char16_t* dst = reinterpret_cast<char16_t*>(out.data());
    std::copy(src, src + first_upper, dst);
    for (qsizetype i = first_upper; i < n; ++i) {
        const char16_t c = src[i];
        switch (classify(c)) {
        case Case::Upper: dst[i] = lowered(c); break;
        case Case::Other: return full_lower(text);
        default: dst[i] = c; break;
        }
    }
    return out;
}

}  // namespace veltrano::gui
