// Filling spectrum rows from a binary block of numbers: one value of each
// record, at a fixed stride, widened to doubles beside a shared x axis.
#pragma once

#include "binary_numbers.h"
#include "json.h"

#include <cstddef>
#include <vector>

namespace veltrano::detail {

// points[i] = (x[i], number at base + i * stride), for every i of x.
void fill_points(Points& points, const std::vector<double>& x, const unsigned char* base, std::size_t stride,
                 NumberType type, bool big_endian);
// The same for points whose x are already in place: only their y are set.
void fill_values(Points& points, const unsigned char* base, std::size_t stride, NumberType type, bool big_endian);

}  // namespace veltrano::detail
