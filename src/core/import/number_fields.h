// A field of a text table as a number, as parse_float_literal reads it, with
// a fast path for the plain literals that make up nearly every table.
#pragma once

#include <optional>

namespace veltrano::detail {

// The field [b, e) on ASCII bytes or on UTF-16 units; nothing when it is no
// number (an empty field included).
std::optional<double> to_number(const char* b, const char* e);
std::optional<double> to_number(const char16_t* b, const char16_t* e);

}  // namespace veltrano::detail
