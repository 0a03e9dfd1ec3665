// Typographic rules both report writers share.
#pragma once

#include <QString>

namespace veltrano::report {

// Whether a line starting at `at` would part a number from the word after it
// ("2048 точек", "12 мая 2021 г.", "60 дБ", "1 К"): the blank before `at`
// follows a number and a letter starts the word.
bool parts_number_from_word(const QString& text, qsizetype at);

// The text with a no-break space (U+00A0) in every such blank, for formats
// whose readers break lines themselves.
QString with_no_break_spaces(const QString& text);

}  // namespace veltrano::report
