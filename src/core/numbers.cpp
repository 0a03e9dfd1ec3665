/*
 * Parses decimal floating-point text leniently. parse_float_literal trims the text and handles the
 * sign and the nan and inf words. It then rebuilds the number as plain ASCII through read_digits,
 * which accepts any Unicode decimal digit via digit_at and drops single underscores between
 * digits. The ASCII copy goes to std::from_chars, and when that reports out of range,
 * big_magnitude chooses between infinity and signed zero. Any character left over makes the whole
 * text invalid.
 */
#include "numbers.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <string>

namespace veltrano {

namespace {

// The decimal digit starting at s[i] and its length in UTF-16 units (a digit
// beyond the Basic Multilingual Plane takes two); -1 when there is none.
int digit_at(QStringView s, qsizetype i, int& units)
{
    units = 1;
    const QChar c = s[i];
    if (c >= u'0' && c <= u'9')
        return c.unicode() - u'0';
    char32_t ucs = c.unicode();
    // A digit beyond the Basic Multilingual Plane arrives as a surrogate pair. The pair is
    // combined, and units is set to 2 so the caller steps past both halves.
    if (c.isHighSurrogate() && i + 1 < s.size() && s[i + 1].isLowSurrogate()) {
        ucs = QChar::surrogateToUcs4(c, s[i + 1]);
        units = 2;
    }
    // ASCII characters other than 0–9 are excluded, while non-ASCII digits of category Nd map to
    // their digit value.
    if (ucs > 127 && QChar::category(ucs) == QChar::Number_DecimalDigit)
        return QChar::digitValue(ucs);
    return -1;
}

// Copies a run of digits with single underscores between them; returns the
// position after the run. Empty runs are allowed.
qsizetype read_digits(QStringView s, qsizetype i, std::string& out, int& count)
{
    count = 0;
    int units = 1, next_units = 1;
    while (i < s.size()) {
        const int d = digit_at(s, i, units);
        if (d >= 0) {
            out += static_cast<char>('0' + d);
            ++count;
            i += units;
        } else if (s[i] == u'_' && count > 0 && i + 1 < s.size() && digit_at(s, i + 1, next_units) >= 0) {
            ++i;
        } else {
            break;
        }
    }
    return i;
}

// Whether an out-of-range literal overflowed (rather than underflowed).
bool big_magnitude(const std::string& ascii)
{
    // The exponent saturates far beyond any double; only its sign matters then.
    long long exponent = 0;
    const auto epos = ascii.find('e');
    if (epos != std::string::npos) {
        std::size_t k = epos + 1;
        bool negative = false;
        if (k < ascii.size() && (ascii[k] == '+' || ascii[k] == '-'))
            negative = ascii[k++] == '-';
        for (; k < ascii.size(); ++k) {
            if (exponent < 1'000'000'000'000LL)
                exponent = exponent * 10 + (ascii[k] - '0');
        }
        if (negative)
            exponent = -exponent;
    }
    // Decimal exponent of the first non-zero digit, plus one.
    const std::string mant = ascii.substr(0, epos);
    bool seen_point = false, seen_nonzero = false;
    long long int_digits = 0, leading_frac_zeros = 0;
    for (char c : mant) {
        if (c == '-')
            continue;
        if (c == '.') {
            seen_point = true;
            continue;
        }
        if (!seen_point) {
            if (seen_nonzero || c != '0') {
                seen_nonzero = true;
                ++int_digits;
            }
        } else if (!seen_nonzero) {
            if (c == '0')
                ++leading_frac_zeros;
            else
                seen_nonzero = true;
        }
    }
    // The first non-zero digit's position plus the exponent decides the outcome. For example,
    // "5e400" gives 1 + 400 > 0, so it overflows. "0.001e-400" gives -2 - 400, so it underflows to
    // zero.
    const long long position = int_digits > 0 ? int_digits : -leading_frac_zeros;
    return position + exponent > 0;
}

}  // namespace

std::optional<double> parse_float_literal(QStringView text)
{
    // Surrounding whitespace is trimmed, so " 1.5 " is accepted. Empty or blank text gives
    // nothing.
    const QStringView s = text.trimmed();
    if (s.isEmpty())
        return std::nullopt;
    qsizetype i = 0;
    bool negative = false;
    if (s[0] == u'+' || s[0] == u'-') {
        negative = s[0] == u'-';
        ++i;
    }
    const QStringView rest = s.mid(i);
    // The word must be the whole rest of the text, matched regardless of case, and it may carry a
    // sign: "-NaN" gives a negative NaN.
    if (rest.compare(u"nan", Qt::CaseInsensitive) == 0)
        return negative ? -std::numeric_limits<double>::quiet_NaN() : std::numeric_limits<double>::quiet_NaN();
    if (rest.compare(u"inf", Qt::CaseInsensitive) == 0 || rest.compare(u"infinity", Qt::CaseInsensitive) == 0)
        return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();

    std::string ascii;
    ascii.reserve(static_cast<std::size_t>(s.size()) + 2);
    if (negative)
        ascii += '-';
    int int_count = 0, frac_count = 0;
    i = read_digits(s, i, ascii, int_count);
    if (i < s.size() && s[i] == u'.') {
        ascii += '.';
        i = read_digits(s, i + 1, ascii, frac_count);
    }
    // At least one digit is required before or after the point, so "." and "-" on their own are
    // rejected while ".5" is accepted.
    if (int_count + frac_count == 0)
        return std::nullopt;
    if (i < s.size() && (s[i] == u'e' || s[i] == u'E')) {
        ascii += 'e';
        ++i;
        if (i < s.size() && (s[i] == u'+' || s[i] == u'-')) {
            ascii += static_cast<char>(s[i].unicode());
            ++i;
        }
        int exp_count = 0;
        i = read_digits(s, i, ascii, exp_count);
        // An exponent marker needs at least one digit, so "1e" and "1e+" are rejected.
        if (exp_count == 0)
            return std::nullopt;
    }
    if (i != s.size())
        return std::nullopt;

    double value = 0.0;
    const char* first = ascii.data();
    const char* last = ascii.data() + ascii.size();
    // By now underscores and non-ASCII digits are gone, so from_chars sees plain text such as
    // "-1000.5e3".
    auto res = std::from_chars(first, last, value);
    if (res.ec == std::errc::result_out_of_range) {
        // Overflow gives an infinity and underflow zero, as the usual converters do.
        const bool neg = ascii[0] == '-';
        return big_magnitude(ascii)
                   ? (neg ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity())
                   : (neg ? -0.0 : 0.0);
    }
    // Any other error, or text from_chars did not consume, makes the literal invalid.
    if (res.ec != std::errc() || res.ptr != last)
        return std::nullopt;
    return value;
}

}  // namespace veltrano
