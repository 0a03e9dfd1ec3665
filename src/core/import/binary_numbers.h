// Numbers of the spectrometers' binary files: integers and IEEE values of
// either byte order, each widened exactly to a double.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace veltrano::detail {

enum class NumberType { Int8, Int16, Int32, Float32, Float64 };

// Bytes per stored number. The return after the switch is reached only for a value outside the
// listed enumerators.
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

// Reverses the bytes of a 2-, 4- or 8-byte word. Without the builtins, the loop moves the low byte
// into the result each round, for example 0x1234 becomes 0x3412.
template <typename U>
U byte_swapped(U word)
{
#if defined(__GNUC__) || defined(__clang__)
    if constexpr (sizeof(U) == 2)
        return __builtin_bswap16(word);
    else if constexpr (sizeof(U) == 4)
        return __builtin_bswap32(word);
    else
        return __builtin_bswap64(word);
#else
    U swapped = 0;
    for (std::size_t i = 0; i < sizeof(U); ++i, word >>= 8)
        swapped = static_cast<U>(swapped << 8 | (word & 0xFF));
    return swapped;
#endif
}

// The bytes in the given order as an unsigned word.
template <typename U, bool BigEndian>
U load_word(const unsigned char* p)
{
    U word;
    // Copying avoids an unaligned read, because records are packed and offsets can be odd.
    std::memcpy(&word, p, sizeof(U));
    // Swaps only when the file order differs from the machine's order, such as a big-endian file
    // on a little-endian host.
    if constexpr (BigEndian == (std::endian::native == std::endian::little))
        word = byte_swapped(word);
    return word;
}

template <typename T, bool BigEndian>
T load(const unsigned char* p)
{
    if constexpr (sizeof(T) == 1)
        return std::bit_cast<T>(*p);
    else if constexpr (sizeof(T) == 2)
        return std::bit_cast<T>(load_word<std::uint16_t, BigEndian>(p));
    else if constexpr (sizeof(T) == 4)
        return std::bit_cast<T>(load_word<std::uint32_t, BigEndian>(p));
    else
        return std::bit_cast<T>(load_word<std::uint64_t, BigEndian>(p));
}

template <typename T>
T load(const unsigned char* p, bool big_endian)
{
    // The runtime flag picks one of the two compile-time byte-order versions.
    return big_endian ? load<T, true>(p) : load<T, false>(p);
}

// a * b, or false when the product does not fit.
inline bool multiply(unsigned long long a, unsigned long long b, unsigned long long& product)
{
    // Since b > max/a exactly when a·b exceeds max, the check never overflows itself. A zero
    // factor always fits.
    if (a != 0 && b > ~0ULL / a)
        return false;
    product = a * b;
    return true;
}

inline double load_number(const unsigned char* p, NumberType type, bool big_endian)
{
    switch (type) {
    // The cast to a signed byte sign-extends, so 0xFF reads as -1.
    case NumberType::Int8: return static_cast<std::int8_t>(*p);
    case NumberType::Int16: return load<std::int16_t>(p, big_endian);
    case NumberType::Int32: return load<std::int32_t>(p, big_endian);
    case NumberType::Float32: return load<float>(p, big_endian);
    case NumberType::Float64: return load<double>(p, big_endian);
    }
    return 0.0;
}

}  // namespace veltrano::detail
