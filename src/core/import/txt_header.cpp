#include "txt_header.h"

#include "text_lines.h"

#include <QByteArray>
#include <QLatin1StringView>

#include <algorithm>

#include <array>

namespace veltrano::detail {

namespace {

// The scanners below read UTF-16 text (QStringView) and, for lines known to be
// ASCII, the bytes themselves (QLatin1StringView), which need no wider copy.
template <typename View>
char16_t unit_at(View s, qsizetype i)
{
    return char16_t(s[i].unicode());
}

// A decimal digit of any script at s[i] (two units beyond the BMP); advances i.
template <typename View>
int read_digit(View s, qsizetype& i)
{
    if (i >= s.size())
        return -1;
    const char16_t c = unit_at(s, i);
    if (c >= u'0' && c <= u'9') {
        ++i;
        return c - u'0';
    }
    if (c < 128)
        return -1;
    char32_t code = c;
    qsizetype units = 1;
    if (QChar::isHighSurrogate(c) && i + 1 < s.size() && QChar::isLowSurrogate(unit_at(s, i + 1))) {
        code = QChar::surrogateToUcs4(c, unit_at(s, i + 1));
        units = 2;
    }
    if (QChar::category(code) != QChar::Number_DecimalDigit)
        return -1;
    i += units;
    return QChar::digitValue(code);
}

template <typename View>
int read_number(View s, qsizetype& i, int digits)
{
    int value = 0;
    for (int k = 0; k < digits; ++k) {
        const int d = read_digit(s, i);
        if (d < 0)
            return -1;
        value = value * 10 + d;
    }
    return value;
}

template <typename View>
bool read_char(View s, qsizetype& i, bool (*accept)(char16_t))
{
    if (i >= s.size() || !accept(unit_at(s, i)))
        return false;
    ++i;
    return true;
}

// YYYY[-/]MM[-/]DD[T or whitespace]HH:MM:SS at p, as six numbers.
template <typename View>
std::optional<std::array<int, 6>> timestamp_at(View s, qsizetype p)
{
    const auto date_separator = [](char16_t c) { return c == u'-' || c == u'/'; };
    const auto date_time_separator = [](char16_t c) { return c == u'T' || is_space(c); };
    const auto colon = [](char16_t c) { return c == u':'; };
    std::array<int, 6> v{};
    qsizetype i = p;
    if ((v[0] = read_number(s, i, 4)) < 0 || !read_char(s, i, date_separator) || (v[1] = read_number(s, i, 2)) < 0 ||
        !read_char(s, i, date_separator) || (v[2] = read_number(s, i, 2)) < 0 ||
        !read_char(s, i, date_time_separator) || (v[3] = read_number(s, i, 2)) < 0 || !read_char(s, i, colon) ||
        (v[4] = read_number(s, i, 2)) < 0 || !read_char(s, i, colon) || (v[5] = read_number(s, i, 2)) < 0)
        return std::nullopt;
    return v;
}

int days_in_month(int year, int month)
{
    static constexpr int DAYS[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : DAYS[month - 1];
}

// The first run of the timestamp pattern in the line, converted; nothing when
// there is no run or the first run is no real date-time.
template <typename View>
std::optional<QString> find_timestamp(View line)
{
    for (qsizetype p = 0; p < line.size(); ++p) {
        qsizetype probe = p;
        if (read_digit(line, probe) < 0)
            continue;
        const auto v = timestamp_at(line, p);
        if (!v)
            continue;
        const auto [year, month, day, hour, minute, second] = *v;
        if (year < 1 || month < 1 || month > 12 || day < 1 || day > days_in_month(year, month) || hour > 23 ||
            minute > 59 || second > 59)
            return std::nullopt;
        return QString::asprintf("%04d-%02d-%02dT%02d:%02d:%02d", year, month, day, hour, minute, second);
    }
    return std::nullopt;
}

enum class ValueRun { DigitsAndPoints, Digits, Range };

// word1 [run of "_" and whitespace, then word2] ["s"] then ":" or "=", optional
// whitespace and the value run.
struct ParameterPattern {
    const char* key;
    QStringView first;
    QStringView second;  // empty: no second word
    bool optional_s;
    ValueRun run;
};

const ParameterPattern PARAMETER_PATTERNS[] = {
    {"integration_time", u"integration", u"time", false, ValueRun::DigitsAndPoints},
    {"wavelength_range", u"wavelength", u"range", false, ValueRun::Range},
    {"resolution", u"resolution", {}, false, ValueRun::DigitsAndPoints},
    {"scan_speed", u"scan", u"speed", false, ValueRun::DigitsAndPoints},
    {"averages", u"average", {}, true, ValueRun::Digits},
    {"temperature", u"temperature", {}, false, ValueRun::DigitsAndPoints},
};

// Length of the value run's character at s[i] (0 when it is not one).
template <typename View>
qsizetype run_char(View s, qsizetype i, ValueRun run)
{
    const char16_t c = unit_at(s, i);
    if (run != ValueRun::Digits && c == u'.')
        return 1;
    if (run == ValueRun::Range && (c == u'-' || c == u',' || is_space(c)))
        return 1;
    qsizetype j = i;
    return read_digit(s, j) >= 0 ? j - i : 0;
}

template <typename View>
std::optional<QString> match_at(View s, qsizetype i, const ParameterPattern& pattern)
{
    i += pattern.first.size();
    if (!pattern.second.isEmpty()) {
        while (i < s.size() && (unit_at(s, i) == u'_' || is_space(unit_at(s, i))))
            ++i;
        if (!s.mid(i).startsWith(pattern.second))
            return std::nullopt;
        i += pattern.second.size();
    }
    if (pattern.optional_s && i < s.size() && unit_at(s, i) == u's')
        ++i;
    if (i >= s.size() || (unit_at(s, i) != u':' && unit_at(s, i) != u'='))
        return std::nullopt;
    ++i;
    // The range run takes whitespace itself; the others must start after it.
    if (pattern.run != ValueRun::Range) {
        while (i < s.size() && is_space(unit_at(s, i)))
            ++i;
    }
    const qsizetype start = i;
    while (i < s.size()) {
        const qsizetype n = run_char(s, i, pattern.run);
        if (n == 0)
            break;
        i += n;
    }
    if (i == start)
        return std::nullopt;
    return s.mid(start, i - start).trimmed().toString();
}

template <typename View>
std::optional<QString> match_parameter(View s, const ParameterPattern& pattern)
{
    for (qsizetype at = s.indexOf(pattern.first); at >= 0; at = s.indexOf(pattern.first, at + 1)) {
        if (auto value = match_at(s, at, pattern))
            return value;
    }
    return std::nullopt;
}

}  // namespace

namespace {

// The parameters and the end test, on the lowered line.
template <typename View>
bool scan_lowered_line(View lower, TxtHeader& header)
{
    const View text = lower.trimmed();
    for (const ParameterPattern& pattern : PARAMETER_PATTERNS) {
        const QString key = QString::fromLatin1(pattern.key);
        if (json::find(header.parameters, key))
            continue;
        if (auto value = match_parameter(text, pattern))
            header.parameters.emplace_back(key, json::Value(*value));
    }
    return text.isEmpty() || lower.contains(QStringView(u"wavelength")) || lower.contains(QStringView(u"data"));
}

bool changes_when_lowered(QStringView line)
{
    for (const QChar c : line) {
        if (c.isSurrogate() || c.toLower() != c)
            return true;
    }
    return false;
}

}  // namespace

bool scan_header_line(QStringView line, TxtHeader& header)
{
    if (!header.timestamp)
        header.timestamp = find_timestamp(line);
    // A line that lowering leaves alone is read where it lies.
    if (!changes_when_lowered(line))
        return scan_lowered_line(line, header);
    const QString lower = line.toString().toLower();
    return scan_lowered_line(QStringView(lower), header);
}

bool scan_ascii_header_line(QLatin1StringView line, TxtHeader& header)
{
    if (!header.timestamp)
        header.timestamp = find_timestamp(line);
    // ASCII lowers byte for byte, as QString::toLower would; most lines need no copy at all.
    const auto upper = [](char c) { return c >= 'A' && c <= 'Z'; };
    if (std::none_of(line.begin(), line.end(), upper))
        return scan_lowered_line(line, header);
    QByteArray lower(line.data(), line.size());
    for (char& c : lower) {
        if (upper(c))
            c = char(c - 'A' + 'a');
    }
    return scan_lowered_line(QLatin1StringView(lower), header);
}

}  // namespace veltrano::detail
