// The no-break rule both report writers share.
#include "report_typography.h"

#include <gtest/gtest.h>

using namespace veltrano::report;

namespace {

struct Case {
    const char* text;
    const char* joined;  // with_no_break_spaces, "~" standing for U+00A0
};

QString tilde_to_no_break(const char* text)
{
    return QString::fromUtf8(text).replace(u'~', QChar(0x00A0));
}

}  // namespace

TEST(ReportTypography, ANumberIsJoinedToTheWordAfterIt)
{
    // A digit followed by exactly one plain space and then a letter has that space replaced. Two
    // spaces stay, as does a space before a parenthesis, a dash or a digit. A trailing space and a
    // leading one stay too.
    const Case cases[] = {
        {"2048 точек", "2048~точек"},
        {"12 мая 2021 г.", "12~мая 2021~г."},
        {"(20 дБ). Коэффициент 60 дБ.", "(20~дБ). Коэффициент 60~дБ."},
        {"при температуре 1 К в", "при температуре 1~К в"},
        {"2.0·10⁻³ Вт", "2.0·10⁻³~Вт"},  // a superscript digit ends a number too
        {"от 330,0 до 340,0 мТл", "от 330,0~до 340,0~мТл"},
        // Only a single blank between a number and a letter.
        {"1. Первый — стр. 2", "1. Первый — стр. 2"},
        {"E680 (5)", "E680 (5)"},
        {"5  точек", "5  точек"},
        {"5 - 6", "5 - 6"},
        {"12 2021", "12 2021"},
        {"", ""},
        {"7 ", "7 "},
        {" a", " a"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(with_no_break_spaces(QString::fromUtf8(c.text)), tilde_to_no_break(c.joined)) << c.text;
}

TEST(ReportTypography, TheBreakPositionsItForbids)
{
    // In this text the joined spaces are at indexes 7 and 18. The forbidden break positions 8 and
    // 19 are the index just past each of them, where the following word starts; every position up
    // to the end is probed.
    const QString text = QStringLiteral("по 2048 точек и 60 дБ");
    std::vector<qsizetype> forbidden;
    for (qsizetype at = 0; at <= text.size(); ++at) {
        if (parts_number_from_word(text, at))
            forbidden.push_back(at);
    }
    EXPECT_EQ(forbidden, (std::vector<qsizetype>{8, 19}));
}
