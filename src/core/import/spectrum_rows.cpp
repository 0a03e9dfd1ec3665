#include "spectrum_rows.h"

namespace veltrano::detail {

namespace {

template <typename T>
void fill_typed(Point* out, const double* x, std::size_t n, const unsigned char* p, std::size_t stride, bool big_endian)
{
    // One loop per byte order, so that each is a plain load (and swap) per value.
    if (big_endian) {
        for (std::size_t i = 0; i < n; ++i, p += stride)
            out[i] = {x[i], static_cast<double>(load<T, true>(p))};
    } else {
        for (std::size_t i = 0; i < n; ++i, p += stride)
            out[i] = {x[i], static_cast<double>(load<T, false>(p))};
    }
}

}  // namespace

void fill_points(Points& points, const std::vector<double>& x, const unsigned char* base, std::size_t stride,
                 NumberType type, bool big_endian)
{
    const std::size_t n = x.size();
    points.resize(n);
    switch (type) {
    case NumberType::Int8: fill_typed<std::int8_t>(points.data(), x.data(), n, base, stride, big_endian); break;
    case NumberType::Int16: fill_typed<std::int16_t>(points.data(), x.data(), n, base, stride, big_endian); break;
    case NumberType::Int32: fill_typed<std::int32_t>(points.data(), x.data(), n, base, stride, big_endian); break;
    case NumberType::Float32: fill_typed<float>(points.data(), x.data(), n, base, stride, big_endian); break;
    case NumberType::Float64: fill_typed<double>(points.data(), x.data(), n, base, stride, big_endian); break;
    }
}

}  // namespace veltrano::detail
