// Decimal number literals as typed by people and written by instruments.
#pragma once

#include <QString>
#include <QStringView>

#include <optional>

namespace veltrano {

// A decimal floating-point literal: optional sign, digits with an optional
// point, optional exponent; nan, inf and infinity in any letter case; an
// underscore between two digits is ignored; surrounding Unicode whitespace is
// allowed. A comma is never a decimal separator.
std::optional<double> parse_float_literal(QStringView text);

}  // namespace veltrano
