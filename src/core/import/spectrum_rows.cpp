/*
 * Reads numbers from a binary block where the i-th value lies at base + i * stride, converting
 * type and byte order. fill switches on NumberType at run time and then on byte order, reaching a
 * template instance whose loops have neither test inside. fill_points sizes the points to x and
 * sets both coordinates, while fill_values keeps the size and x already there and sets only y.
 */
#include "spectrum_rows.h"

namespace veltrano::detail {

namespace {

template <typename T, bool FILE_BIG_ENDIAN>
void fill_typed(Point* out, const double* x, std::size_t n, const unsigned char* p, std::size_t stride)
{
    // Without an x axis the points keep theirs. One loop per case, so that each
    // is a plain load (and swap) per value.
    if (x) {
        // n records of `stride` bytes must lie readable from p; nothing here checks the block's
        // length.
        for (std::size_t i = 0; i < n; ++i, p += stride)
            out[i] = {x[i], static_cast<double>(load<T, FILE_BIG_ENDIAN>(p))};
    } else {
        for (std::size_t i = 0; i < n; ++i, p += stride)
            out[i].y = static_cast<double>(load<T, FILE_BIG_ENDIAN>(p));
    }
}

template <typename T>
void fill_typed(Point* out, const double* x, std::size_t n, const unsigned char* p, std::size_t stride, bool big_endian)
{
    if (big_endian)
        fill_typed<T, true>(out, x, n, p, stride);
    else
        fill_typed<T, false>(out, x, n, p, stride);
}

void fill(Point* out, const double* x, std::size_t n, const unsigned char* base, std::size_t stride, NumberType type,
          bool big_endian)
{
    switch (type) {
    case NumberType::Int8: fill_typed<std::int8_t>(out, x, n, base, stride, big_endian); break;
    case NumberType::Int16: fill_typed<std::int16_t>(out, x, n, base, stride, big_endian); break;
    case NumberType::Int32: fill_typed<std::int32_t>(out, x, n, base, stride, big_endian); break;
    case NumberType::Float32: fill_typed<float>(out, x, n, base, stride, big_endian); break;
    case NumberType::Float64: fill_typed<double>(out, x, n, base, stride, big_endian); break;
    }
}

}  // namespace

void fill_points(Points& points, const std::vector<double>& x, const unsigned char* base, std::size_t stride,
                 NumberType type, bool big_endian)
{
    // The points take x's length, so an empty x leaves the points empty and reads nothing.
    points.resize(x.size());
    fill(points.data(), x.data(), x.size(), base, stride, type, big_endian);
}

void fill_values(Points& points, const unsigned char* base, std::size_t stride, NumberType type, bool big_endian)
{
    // A null x selects the loop that writes only y, and the count comes from the points
    // themselves.
    fill(points.data(), nullptr, points.size(), base, stride, type, big_endian);
}

}  // namespace veltrano::detail
