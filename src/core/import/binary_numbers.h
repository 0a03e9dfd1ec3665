// Numbers of the spectrometers' binary files: integers and IEEE values of
// either byte order, each widened exactly to a double.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace veltrano::detail {

enum class NumberType { Int8, Int16, Int32, Float32, Float64 };

inline std::size_t number_size(NumberType type)
{
    switch (type) {
    case NumberType::Int8: return 1;
    case NumberType::Int16: return 2;
    case NumberType::Int32:
    case NumberType::Float32: return 4;
    case NumberType::Float64: return 8;
    }
    return 1;
}

template <typename T>
T load(const unsigned char* p, bool big_endian)
{
    T value;
    std::memcpy(&value, p, sizeof(T));
    if (big_endian == (std::endian::native == std::endian::little)) {
        if constexpr (sizeof(T) == 2)
            value = std::bit_cast<T>(__builtin_bswap16(std::bit_cast<std::uint16_t>(value)));
        else if constexpr (sizeof(T) == 4)
            value = std::bit_cast<T>(__builtin_bswap32(std::bit_cast<std::uint32_t>(value)));
        else if constexpr (sizeof(T) == 8)
            value = std::bit_cast<T>(__builtin_bswap64(std::bit_cast<std::uint64_t>(value)));
    }
    return value;
}

inline double load_number(const unsigned char* p, NumberType type, bool big_endian)
{
    switch (type) {
    case NumberType::Int8: return static_cast<std::int8_t>(*p);
    case NumberType::Int16: return load<std::int16_t>(p, big_endian);
    case NumberType::Int32: return load<std::int32_t>(p, big_endian);
    case NumberType::Float32: return load<float>(p, big_endian);
    case NumberType::Float64: return load<double>(p, big_endian);
    }
    return 0.0;
}

}  // namespace veltrano::detail
