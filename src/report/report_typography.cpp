/*
 * Replaces each blank that stands between a number and a following word with a no-break space, so
 * a line break cannot separate them.
 */
#include "report_typography.h"

namespace veltrano::report {

bool parts_number_from_word(const QString& text, qsizetype at)
{
    // at must lie in [2, size): at is the word's first letter, at - 1 the blank and at - 2 a
    // digit.
    return at >= 2 && at < text.size() && text.at(at).isLetter() && text.at(at - 1) == u' ' &&
           text.at(at - 2).isNumber();
}

QString with_no_break_spaces(const QString& text)
{
    QString out = text;
    for (qsizetype at = 2; at < out.size(); ++at) {
        // The test reads the unchanged input, so earlier replacements cannot hide later matches.
        // For example, "60 дБ" gets U+00A0 at index 2.
        if (parts_number_from_word(text, at))
            out[at - 1] = QChar(0x00A0);
    }
    return out;
}

}  // namespace veltrano::report
