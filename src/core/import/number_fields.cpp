#include "number_fields.h"

#include "numbers.h"
#include "text_lines.h"

#include <QString>

#include <algorithm>
#include <cfloat>
#include <charconv>
#include <cstdint>
#include <system_error>

namespace veltrano::detail {

namespace {

// Clinger's fast path for the common plain literal (digits, point, exponent;
// no sign): with at most 19 significant digits, a mantissa up to 2^53 and a
// power of ten up to 22, one multiplication or division rounds exactly. The
// caller falls back to the full conversion when this gives nothing.
std::optional<double> clinger(const char* p, const char* e)
{
#if FLT_EVAL_METHOD == 0
    static constexpr double POW10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                       1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    std::uint64_t mantissa = 0;
    int significant = 0, exponent = 0;
    bool any_digit = false;
    const auto digit = [](char c) { return static_cast<unsigned>(c - '0') < 10u; };
    for (; p < e && digit(*p); ++p) {
        any_digit = true;
        if (significant == 19)
            return std::nullopt;
        mantissa = mantissa * 10 + static_cast<unsigned>(*p - '0');
        significant += mantissa != 0;
    }
    if (p < e && *p == '.') {
        for (++p; p < e && digit(*p); ++p) {
            any_digit = true;
            if (significant == 19)
                return std::nullopt;
            mantissa = mantissa * 10 + static_cast<unsigned>(*p - '0');
            significant += mantissa != 0;
            --exponent;
        }
    }
    if (!any_digit)
        return std::nullopt;
    if (p < e && (*p == 'e' || *p == 'E')) {
        ++p;
        bool negative = false;
        if (p < e && (*p == '+' || *p == '-'))
            negative = *p++ == '-';
        if (p == e || !digit(*p))
            return std::nullopt;
        int written = 0;
        for (; p < e && digit(*p); ++p)
            written = std::min(written * 10 + (*p - '0'), 100000);
        exponent += negative ? -written : written;
    }
    if (p != e || mantissa > (std::uint64_t(1) << 53))
        return std::nullopt;
    if (mantissa == 0)
        return 0.0;
    const double m = static_cast<double>(mantissa);
    if (exponent >= 0 && exponent <= 22)
        return m * POW10[exponent];
    if (exponent < 0 && exponent >= -22)
        return m / POW10[-exponent];
#else
    (void)p;
    (void)e;
#endif
    return std::nullopt;
}

// Plain literals go straight to from_chars; anything else (underscores, nan,
// inf, other scripts' digits, out-of-range values) to parse_float_literal.
// from_chars accepts exactly the plain part of that grammar once the sign is off.
std::optional<double> plain_number(const char* b, const char* e)
{
    bool negative = false;
    if (*b == '+' || *b == '-') {
        negative = *b == '-';
        ++b;
    }
    if (b == e || !((*b >= '0' && *b <= '9') || *b == '.'))
        return std::nullopt;
    auto value = clinger(b, e);
    if (!value) {
        double parsed = 0.0;
        const auto res = std::from_chars(b, e, parsed);
        if (res.ec != std::errc() || res.ptr != e)
            return std::nullopt;
        value = parsed;
    }
    return negative ? -*value : *value;
}

}  // namespace

std::optional<double> to_number(const char* b, const char* e)
{
    if (b == e)
        return std::nullopt;
    if (auto v = plain_number(b, e))
        return v;
    return parse_float_literal(QString::fromLatin1(b, e - b));
}

std::optional<double> to_number(const char16_t* b, const char16_t* e)
{
    if (b == e)
        return std::nullopt;
    constexpr std::ptrdiff_t PLAIN_MAX = 64;
    if (e - b <= PLAIN_MAX) {
        char buffer[PLAIN_MAX];
        std::ptrdiff_t n = 0;
        for (const char16_t* p = b; p < e && *p < 128; ++p)
            buffer[n++] = static_cast<char>(*p);
        if (n == e - b) {
            if (auto v = plain_number(buffer, buffer + n))
                return v;
        }
    }
    return parse_float_literal(view_of(b, e));
}

}  // namespace veltrano::detail
