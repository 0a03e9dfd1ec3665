#include "spectrometer_importer.h"

#include "local_time.h"
#include "numbers.h"

#include <QFile>
#include <QHash>
#include <QStringView>

#include <algorithm>
#include <array>
#include <bit>
#include <cfloat>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#ifdef _WIN32
#include <io.h>
#else
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace veltrano {

namespace {

const QString SPECTRUM_X_LABEL = QStringLiteral("Wavelength (nm)");
const QString INF_X_LABEL = QStringLiteral("Field (G)");
const QString Y_LABEL = QStringLiteral("Intensity");
constexpr const char* NO_POINTS = "No valid data points found in file";
constexpr const char* DAT_FAILED = "Could not parse DAT file";
constexpr int HEADER_LINES = 50;

// ---- file system

std::filesystem::path native_path(const QString& file_path)
{
#ifdef _WIN32
    return std::filesystem::path(file_path.toStdWString());
#else
    return std::filesystem::path(QFile::encodeName(file_path).toStdString());
#endif
}

[[noreturn]] void throw_system_error(const std::error_code& ec, const QString& file_path)
{
    throw ImportError(ec.message() + ": " + file_path.toStdString());
}

// A file's bytes. Large buffers are mapped with their pages populated in one
// call: faulting fresh memory in page by page costs more than reading and
// scanning it on some systems (virtual machines above all).
class FileBytes {
public:
    FileBytes() = default;
    FileBytes(const FileBytes&) = delete;
    FileBytes& operator=(const FileBytes&) = delete;
    ~FileBytes() { release(data_, capacity_, mapped_); }

    // Room for at least `capacity` bytes, keeping the first size() bytes.
    bool reserve(std::size_t capacity)
    {
        if (capacity <= capacity_)
            return true;
        char* fresh = nullptr;
        bool mapped = false;
#ifndef _WIN32
        if (capacity >= LARGE) {
            const std::size_t rounded = (capacity + PAGE_ROUND - 1) / PAGE_ROUND * PAGE_ROUND;
            int flags = MAP_PRIVATE | MAP_ANONYMOUS;
#ifdef MAP_POPULATE
            flags |= MAP_POPULATE;
#endif
            void* raw = ::mmap(nullptr, rounded, PROT_READ | PROT_WRITE, flags, -1, 0);
            if (raw != MAP_FAILED) {
                fresh = static_cast<char*>(raw);
                capacity = rounded;
                mapped = true;
            }
        }
#endif
        if (!fresh)
            fresh = static_cast<char*>(std::malloc(std::max<std::size_t>(capacity, 1)));
        if (!fresh)
            return false;
        if (size_ > 0)
            std::memcpy(fresh, data_, size_);
        release(data_, capacity_, mapped_);
        data_ = fresh;
        capacity_ = capacity;
        mapped_ = mapped;
        return true;
    }

    char* data() { return data_; }
    std::size_t size() const { return size_; }
    std::size_t capacity() const { return capacity_; }
    void set_size(std::size_t size) { size_ = size; }
    QByteArrayView view() const { return QByteArrayView(data_, static_cast<qsizetype>(size_)); }

    static constexpr std::size_t PAGE_ROUND = std::size_t(64) << 10;
    static constexpr std::size_t LARGE = std::size_t(4) << 20;

private:
    static void release(char* data, [[maybe_unused]] std::size_t capacity, [[maybe_unused]] bool mapped)
    {
        if (!data)
            return;
#ifndef _WIN32
        if (mapped) {
            ::munmap(data, capacity);
            return;
        }
#endif
        std::free(data);
    }

    char* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
    bool mapped_ = false;
};

// The whole file in one buffer. A directory or any other thing that cannot be
// read as a file gives the system's error.
bool read_whole_file(const QString& file_path, FileBytes& out, std::error_code& ec)
{
    // The C library would end the name at a NUL and open another file.
    if (file_path.isEmpty() || file_path.contains(QChar(0))) {
        ec = std::make_error_code(file_path.isEmpty() ? std::errc::no_such_file_or_directory
                                                      : std::errc::invalid_argument);
        return false;
    }
#ifdef _WIN32
    const int fd = _wopen(reinterpret_cast<const wchar_t*>(file_path.utf16()), _O_RDONLY | _O_BINARY);
#else
    // Non-blocking only while opening: a named pipe without a writer would
    // otherwise hang here.
    const int fd = ::open(QFile::encodeName(file_path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
#endif
    if (fd < 0) {
        ec = std::error_code(errno, std::generic_category());
        return false;
    }
    struct Closer {
        int fd;
        ~Closer()
        {
#ifdef _WIN32
            _close(fd);
#else
            ::close(fd);
#endif
        }
    } closer{fd};

#ifdef _WIN32
    struct _stat64 st {};
    if (_fstat64(fd, &st) != 0) {
#else
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
#endif
        ec = std::error_code(errno, std::generic_category());
        return false;
    }
    const auto type = st.st_mode & S_IFMT;
    if (type == S_IFDIR) {
        ec = std::make_error_code(std::errc::is_a_directory);
        return false;
    }
    // Devices may never end (/dev/zero, a console).
    if (type != S_IFREG && type != S_IFIFO) {
        ec = std::make_error_code(std::errc::invalid_argument);
        return false;
    }
#ifndef _WIN32
    if (const int flags = ::fcntl(fd, F_GETFL); flags >= 0)
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
#endif
    // Regular files come in one read; the size is only a hint (special files
    // report 0, and a file may grow while it is read).
    const std::size_t hint = st.st_size > 0 ? static_cast<std::size_t>(st.st_size) + 1 : 64 * 1024;
    if (!out.reserve(hint)) {
        ec = std::make_error_code(std::errc::not_enough_memory);
        return false;
    }
    std::size_t filled = 0;
    for (;;) {
        if (filled == out.capacity() && !out.reserve(out.capacity() * 2)) {
            ec = std::make_error_code(std::errc::not_enough_memory);
            return false;
        }
        const std::size_t want = std::min<std::size_t>(out.capacity() - filled, std::size_t(1) << 30);
#ifdef _WIN32
        const auto got = _read(fd, out.data() + filled, static_cast<unsigned>(want));
#else
        const auto got = ::read(fd, out.data() + filled, want);
#endif
        if (got < 0) {
            if (errno == EINTR)
                continue;
            ec = std::error_code(errno, std::generic_category());
            return false;
        }
        if (got == 0)
            break;
        filled += static_cast<std::size_t>(got);
        out.set_size(filled);
    }
    return true;
}

void read_file_or_throw(const QString& file_path, FileBytes& bytes)
{
    std::error_code ec;
    if (!read_whole_file(file_path, bytes, ec))
        throw_system_error(ec, file_path);
}

// file_clock -> system_clock: exact where the library offers to_sys, else
// through the two clocks' present moments.
template <typename Clock, typename Duration>
SystemTime to_system_time(std::chrono::time_point<Clock, Duration> t)
{
    using namespace std::chrono;
    if constexpr (requires { Clock::to_sys(t); }) {
        return floor<system_clock::duration>(Clock::to_sys(t));
    } else {
        return floor<system_clock::duration>(t - Clock::now() + system_clock::now());
    }
}

// ---- text

bool is_ascii(QByteArrayView bytes)
{
    const char* p = bytes.data();
    const qsizetype n = bytes.size();
    qsizetype i = 0;
    while (n - i >= 4096) {
        std::uint64_t acc = 0;
        for (qsizetype k = 0; k < 4096; k += 8) {
            std::uint64_t w;
            std::memcpy(&w, p + i + k, 8);
            acc |= w;
        }
        if (acc & 0x8080808080808080ull)
            return false;
        i += 4096;
    }
    for (; i < n; ++i) {
        if (static_cast<unsigned char>(p[i]) & 0x80)
            return false;
    }
    return true;
}

bool continuation(unsigned char c)
{
    return (c & 0xC0) == 0x80;
}

// Length of the well-formed UTF-8 sequence at p (no overlongs, surrogates or
// code points above U+10FFFF), or 0.
int utf8_sequence(const unsigned char* p, const unsigned char* end)
{
    const unsigned char c = p[0];
    const auto left = end - p;
    if (c < 0x80)
        return 1;
    if (c < 0xC2)
        return 0;
    if (c < 0xE0)
        return left >= 2 && continuation(p[1]) ? 2 : 0;
    if (c < 0xF0) {
        if (left < 3)
            return 0;
        const unsigned char lo = c == 0xE0 ? 0xA0 : 0x80, hi = c == 0xED ? 0x9F : 0xBF;
        return p[1] >= lo && p[1] <= hi && continuation(p[2]) ? 3 : 0;
    }
    if (c < 0xF5) {
        if (left < 4)
            return 0;
        const unsigned char lo = c == 0xF0 ? 0x90 : 0x80, hi = c == 0xF4 ? 0x8F : 0xBF;
        return p[1] >= lo && p[1] <= hi && continuation(p[2]) && continuation(p[3]) ? 4 : 0;
    }
    return 0;
}

// UTF-8 to UTF-16; bytes that are no part of a well-formed sequence are
// dropped without a trace, and a byte-order mark stays (QString::fromUtf8
// would strip the mark and put U+FFFD for the rest).
QString decode_utf8(QByteArrayView bytes)
{
    if (is_ascii(bytes))
        return QString::fromLatin1(bytes);
    QString text(bytes.size(), Qt::Uninitialized);
    char16_t* const begin = reinterpret_cast<char16_t*>(text.data());
    char16_t* d = begin;
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const auto* const end = p + bytes.size();
    while (p < end) {
        while (end - p >= 8) {
            std::uint64_t w;
            std::memcpy(&w, p, 8);
            if (w & 0x8080808080808080ull)
                break;
            for (int k = 0; k < 8; ++k)
                d[k] = p[k];
            d += 8;
            p += 8;
        }
        if (p == end)
            break;
        switch (utf8_sequence(p, end)) {
        case 1:
            *d++ = *p++;
            break;
        case 2:
            *d++ = static_cast<char16_t>(((p[0] & 0x1F) << 6) | (p[1] & 0x3F));
            p += 2;
            break;
        case 3:
            *d++ = static_cast<char16_t>(((p[0] & 0x0F) << 12) | ((p[1] & 0x3F) << 6) | (p[2] & 0x3F));
            p += 3;
            break;
        case 4: {
            const char32_t code =
                ((p[0] & 0x07u) << 18) | ((p[1] & 0x3Fu) << 12) | ((p[2] & 0x3Fu) << 6) | (p[3] & 0x3Fu);
            *d++ = QChar::highSurrogate(code);
            *d++ = QChar::lowSurrogate(code);
            p += 4;
            break;
        }
        default:
            ++p;
            break;
        }
    }
    text.truncate(d - begin);
    return text;
}

// Character classes on ASCII bytes and on UTF-16 units. Whitespace is Unicode's
// White_Space (all of it lies in the BMP); CR and LF count as whitespace too,
// so loops that must stay inside a line test for the line end first.
bool space(char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

bool space(char16_t c)
{
    return c < 128 ? space(static_cast<char>(c)) : QChar::isSpace(static_cast<char32_t>(c));
}

template <typename Char>
bool line_end(Char c)
{
    return c == '\n' || c == '\r';
}

template <typename Char>
bool separator(Char c)
{
    return c == ',' || c == ';' || space(c);
}

// The end of the line that starts at p.
template <typename Char>
const Char* find_line_end(const Char* p, const Char* end)
{
    while (p < end && !line_end(*p))
        ++p;
    return p;
}

// The start of the next line, given the end of a line (a line end or the end
// of the text).
template <typename Char>
const Char* skip_line_end(const Char* p, const Char* end)
{
    if (p == end)
        return p;
    if (*p == '\r' && p + 1 < end && p[1] == '\n')
        return p + 2;
    return p + 1;
}

QStringView view(const char16_t* b, const char16_t* e)
{
    return QStringView(b, e - b);
}

template <typename Char>
void trim(const Char*& b, const Char*& e)
{
    while (b < e && space(*b))
        ++b;
    while (e > b && space(e[-1]))
        --e;
}

// ---- numbers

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
    return parse_float_literal(view(b, e));
}

// ---- TXT header

// A decimal digit of any script at s[i] (two units beyond the BMP); advances i.
int read_digit(QStringView s, qsizetype& i)
{
    if (i >= s.size())
        return -1;
    const char16_t c = s[i].unicode();
    if (c >= u'0' && c <= u'9') {
        ++i;
        return c - u'0';
    }
    if (c < 128)
        return -1;
    char32_t code = c;
    qsizetype units = 1;
    if (QChar::isHighSurrogate(c) && i + 1 < s.size() && s[i + 1].isLowSurrogate()) {
        code = QChar::surrogateToUcs4(c, s[i + 1].unicode());
        units = 2;
    }
    if (QChar::category(code) != QChar::Number_DecimalDigit)
        return -1;
    i += units;
    return QChar::digitValue(code);
}

int read_number(QStringView s, qsizetype& i, int digits)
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

bool read_char(QStringView s, qsizetype& i, bool (*accept)(char16_t))
{
    if (i >= s.size() || !accept(s[i].unicode()))
        return false;
    ++i;
    return true;
}

// YYYY[-/]MM[-/]DD[T or whitespace]HH:MM:SS at p, as six numbers.
std::optional<std::array<int, 6>> timestamp_at(QStringView s, qsizetype p)
{
    const auto date_separator = [](char16_t c) { return c == u'-' || c == u'/'; };
    const auto date_time_separator = [](char16_t c) { return c == u'T' || space(c); };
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
std::optional<QString> find_timestamp(QStringView line)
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
qsizetype run_char(QStringView s, qsizetype i, ValueRun run)
{
    const char16_t c = s[i].unicode();
    if (run != ValueRun::Digits && c == u'.')
        return 1;
    if (run == ValueRun::Range && (c == u'-' || c == u',' || space(c)))
        return 1;
    qsizetype j = i;
    return read_digit(s, j) >= 0 ? j - i : 0;
}

std::optional<QString> match_at(QStringView s, qsizetype i, const ParameterPattern& pattern)
{
    i += pattern.first.size();
    if (!pattern.second.isEmpty()) {
        while (i < s.size() && (s[i] == u'_' || space(s[i].unicode())))
            ++i;
        if (!s.mid(i).startsWith(pattern.second))
            return std::nullopt;
        i += pattern.second.size();
    }
    if (pattern.optional_s && i < s.size() && s[i] == u's')
        ++i;
    if (i >= s.size() || (s[i] != u':' && s[i] != u'='))
        return std::nullopt;
    ++i;
    // The range run takes whitespace itself; the others must start after it.
    if (pattern.run != ValueRun::Range) {
        while (i < s.size() && space(s[i].unicode()))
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

std::optional<QString> match_parameter(QStringView s, const ParameterPattern& pattern)
{
    for (qsizetype at = s.indexOf(pattern.first); at >= 0; at = s.indexOf(pattern.first, at + 1)) {
        if (auto value = match_at(s, at, pattern))
            return value;
    }
    return std::nullopt;
}

struct Header {
    std::optional<QString> timestamp;
    json::Object parameters;
};

// Looks at one header line; true when it ends the header.
bool scan_header_line(QStringView line, Header& header)
{
    if (!header.timestamp)
        header.timestamp = find_timestamp(line);
    const QString lower = line.toString().toLower();
    const QStringView text = QStringView(lower).trimmed();
    for (const ParameterPattern& pattern : PARAMETER_PATTERNS) {
        const QString key = QString::fromLatin1(pattern.key);
        if (json::find(header.parameters, key))
            continue;
        if (auto value = match_parameter(text, pattern))
            header.parameters.emplace_back(key, json::Value(*value));
    }
    return text.isEmpty() || lower.contains(u"wavelength") || lower.contains(u"data");
}

QString header_line(const char* b, const char* e)
{
    return QString::fromLatin1(b, e - b);
}

QStringView header_line(const char16_t* b, const char16_t* e)
{
    return view(b, e);
}

// ---- TXT data

// Every line: trimmed, skipped when empty or a comment, cut at runs of
// whitespace, commas and semicolons; the first two pieces make the pair.
template <typename Char>
void scan_data(const Char* p, const Char* end, Points& points)
{
    while (p < end) {
        while (p < end && !line_end(*p) && space(*p))
            ++p;
        if (p < end && !line_end(*p) && *p != '#') {
            const Char* x_begin = p;
            while (p < end && !separator(*p))
                ++p;
            const Char* x_end = p;
            if (p < end && !line_end(*p)) {
                while (p < end && !line_end(*p) && separator(*p))
                    ++p;
                const Char* y_begin = p;
                while (p < end && !separator(*p))
                    ++p;
                if (y_begin != p) {
                    if (const auto x = to_number(x_begin, x_end)) {
                        if (const auto y = to_number(y_begin, p))
                            points.push_back({*x, *y});
                    }
                }
            }
        }
        p = skip_line_end(find_line_end(p, end), end);
    }
}

// One line of the alternative format: cut at commas, else at semicolons.
template <typename Char>
void alternative_line(const Char* b, const Char* e, Points& points)
{
    Char cut = ',';
    const Char* first = std::find(b, e, Char(','));
    if (first == e) {
        cut = ';';
        first = std::find(b, e, Char(';'));
        if (first == e)
            return;
    }
    const Char* x_begin = b;
    const Char* x_end = first;
    const Char* y_begin = first + 1;
    const Char* y_end = std::find(y_begin, e, cut);
    trim(x_begin, x_end);
    trim(y_begin, y_end);
    if (const auto x = to_number(x_begin, x_end)) {
        if (const auto y = to_number(y_begin, y_end))
            points.push_back({*x, *y});
    }
}

template <typename Char>
void parse_alternative(const Char* p, const Char* end, Points& points)
{
    while (p < end) {
        const Char* e = find_line_end(p, end);
        alternative_line(p, e, points);
        p = skip_line_end(e, end);
    }
}

bool is_ascii(const char* b, const char* e)
{
    return is_ascii(QByteArrayView(b, e - b));
}

// Header scan, data scan and the alternative format over the whole text. On
// bytes it gives up (false) at the first byte outside ASCII, which the caller
// then decodes; the check goes chunk by chunk just ahead of the data scan, so
// that each chunk is still in cache when it is scanned.
template <typename Char>
bool read_txt_text(const Char* begin, const Char* end, ImportedData& result, std::optional<QString>& timestamp)
{
    constexpr bool BYTES = sizeof(Char) == 1;
    Header header;
    const Char* data = begin;
    const Char* p = begin;
    for (int n = 0; n < HEADER_LINES && p < end; ++n) {
        const Char* e = find_line_end(p, end);
        const Char* next = skip_line_end(e, end);
        if constexpr (BYTES) {
            if (!is_ascii(p, next))
                return false;
        }
        if (scan_header_line(header_line(p, e), header)) {
            data = next;
            break;
        }
        p = next;
    }

    Points& points = result.data_points;
    constexpr std::ptrdiff_t CHUNK = 256 * 1024;
    for (p = data; p < end;) {
        // Chunks end at line starts.
        const Char* q = end - p > CHUNK ? skip_line_end(find_line_end(p + CHUNK, end), end) : end;
        if constexpr (BYTES) {
            if (!is_ascii(p, q))
                return false;
        }
        scan_data(p, q, points);
        if (p == data && q < end) {
            // The first chunk tells how densely the pairs lie.
            const double per_unit = static_cast<double>(points.size()) / static_cast<double>(q - p);
            points.reserve(points.size() + static_cast<std::size_t>(per_unit * static_cast<double>(end - q) * 1.05) + 16);
        }
        p = q;
    }
    // Header lines and data are checked by now.
    if (points.empty())
        parse_alternative(begin, end, points);
    if (points.capacity() > 2 * points.size() + 1024)
        points.shrink_to_fit();
    result.parameters = std::move(header.parameters);
    timestamp = std::move(header.timestamp);
    return true;
}

const char16_t* units(const QString& text)
{
    return reinterpret_cast<const char16_t*>(text.utf16());
}

}  // namespace

// ---- bytes-level readers

QString file_modification_timestamp(const QString& file_path)
{
    std::error_code ec;
    const auto written = std::filesystem::last_write_time(native_path(file_path), ec);
    if (ec)
        throw_system_error(ec, file_path);
    return format_local_timestamp(to_system_time(written));
}

ImportedData import_txt_bytes(QByteArrayView bytes, const QString& file_path, ModifiedTimestamp modified)
{
    ImportedData result;
    std::optional<QString> timestamp;
    if (!read_txt_text(bytes.data(), bytes.data() + bytes.size(), result, timestamp)) {
        result = ImportedData();
        timestamp.reset();
        const QString text = decode_utf8(bytes);
        read_txt_text(units(text), units(text) + text.size(), result, timestamp);
    }
    if (result.data_points.empty())
        throw ImportError(NO_POINTS);
    result.timestamp = timestamp ? *timestamp : modified(file_path);
    result.x_axis_label = SPECTRUM_X_LABEL;
    result.y_axis_label = Y_LABEL;
    result.file_path = file_path;
    return result;
}

ImportedData import_dat_bytes(QByteArrayView bytes, const QString& file_path, ModifiedTimestamp modified)
{
    try {
        return import_txt_bytes(bytes, file_path, modified);
    } catch (const ImportError&) {
        // Not a text table: the bytes may still be binary pairs.
    }
    ImportedData result;
    result.timestamp = modified(file_path);
    if (bytes.isEmpty() || bytes.size() % 8 != 0)
        throw ImportError(DAT_FAILED);
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const auto little_endian_float = [](const unsigned char* b) {
        const std::uint32_t bits = std::uint32_t(b[0]) | std::uint32_t(b[1]) << 8 | std::uint32_t(b[2]) << 16 |
                                   std::uint32_t(b[3]) << 24;
        return static_cast<double>(std::bit_cast<float>(bits));
    };
    result.data_points.reserve(static_cast<std::size_t>(bytes.size() / 8));
    for (qsizetype i = 0; i < bytes.size(); i += 8)
        result.data_points.push_back({little_endian_float(p + i), little_endian_float(p + i + 4)});
    result.x_axis_label = SPECTRUM_X_LABEL;
    result.y_axis_label = Y_LABEL;
    result.file_path = file_path;
    return result;
}

ImportedData import_inf_bytes(QByteArrayView bytes, const QString& file_path, ModifiedTimestamp modified)
{
    const QString text = decode_utf8(bytes);
    const char16_t* p = units(text);
    const char16_t* const end = p + text.size();

    ImportedData result;
    QString out;
    out.reserve(text.size() + text.size() / 8);
    json::Object& parameters = result.parameters;
    QHash<QString, qsizetype> index;  // key -> place in parameters
    const auto put = [&](const QString& key, QStringView value) {
        const auto found = index.constFind(key);
        if (found != index.cend()) {
            parameters[*found].second = json::Value(value.toString());
        } else {
            index.insert(key, static_cast<qsizetype>(parameters.size()));
            parameters.emplace_back(key, json::Value(value.toString()));
        }
    };
    const auto add_line = [&](QStringView line) {
        if (!out.isEmpty())
            out += u'\n';
        out += line;
    };
    const auto emit_pair = [&](QStringView key, QStringView value) {
        if (!out.isEmpty())
            out += u'\n';
        out += key;
        out += u" = ";
        out += value;
    };

    QString section;
    bool in_section = false;
    while (p < end) {
        const char16_t* e = find_line_end(p, end);
        const char16_t* next = skip_line_end(e, end);
        const char16_t* b = p;
        p = next;
        while (e > b && space(e[-1]))
            --e;
        const QStringView line = view(b, e);
        if (line.isEmpty())
            continue;
        if (line.startsWith(u'[') && line.endsWith(u']')) {
            add_line(line);
            section = line.toString();
            in_section = true;
            continue;
        }
        if (const qsizetype eq = line.indexOf(u'='); eq >= 0) {
            const QStringView key = line.left(eq).trimmed();
            const QStringView value = line.mid(eq + 1).trimmed();
            emit_pair(key, value);
            QString full_key;
            if (in_section) {
                full_key.reserve(section.size() + 1 + key.size());
                full_key += section;
                full_key += u'.';
            }
            full_key += key;
            put(full_key, value);
            continue;
        }
        // Column line: cut at the first run of two or more whitespace
        // characters that begins after the first character.
        const qsizetype n = line.size();
        for (qsizetype i = 1; i + 1 < n; ++i) {
            if (space(line[i].unicode()) && space(line[i + 1].unicode())) {
                qsizetype j = i + 2;
                while (j < n && space(line[j].unicode()))
                    ++j;
                // The line ends in a non-blank, so the value is never empty.
                const QStringView key = line.left(i).trimmed();
                const QStringView value = line.mid(j);
                emit_pair(key, value);
                put(key.toString(), value);
                break;
            }
        }
    }
    result.parameters_text = std::move(out);
    result.timestamp = modified(file_path);
    result.x_axis_label = INF_X_LABEL;
    result.y_axis_label = Y_LABEL;
    result.file_path = file_path;
    return result;
}

// ---- the importer

const QStringList& SpectrometerImporter::supported_formats() const
{
    static const QStringList formats = {QStringLiteral(".txt"), QStringLiteral(".dat"), QStringLiteral(".inf")};
    return formats;
}

namespace {

// From the last full stop of the file name on, lower-cased; leading full
// stops of the name do not count.
QString file_extension(const QString& file_path)
{
    qsizetype name_start = 0;
    for (qsizetype i = 0; i < file_path.size(); ++i) {
        const QChar c = file_path[i];
#ifdef _WIN32
        if (c == u'/' || c == u'\\' || (i == 1 && c == u':'))
#else
        if (c == u'/')
#endif
            name_start = i + 1;
    }
    const QStringView name = QStringView(file_path).mid(name_start);
    qsizetype first_real = 0;
    while (first_real < name.size() && name[first_real] == u'.')
        ++first_real;
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot <= first_real)
        return QString();
    return name.mid(dot).toString().toLower();
}

bool path_exists(const QString& file_path)
{
    if (file_path.isEmpty() || file_path.contains(QChar(0)))
        return false;
    std::error_code ec;
    return std::filesystem::exists(native_path(file_path), ec) && !ec;
}

}  // namespace

ImportedData SpectrometerImporter::import_file(const QString& file_path) const
{
    if (!path_exists(file_path))
        throw ImportError("File not found: " + file_path.toStdString());
    const QString ext = file_extension(file_path);
    if (ext == u".txt")
        return _import_txt(file_path);
    if (ext == u".dat")
        return _import_dat(file_path);
    if (ext == u".inf")
        return _import_inf(file_path);
    throw ImportError("Unsupported file format: " + ext.toStdString());
}

ImportedData SpectrometerImporter::_import_txt(const QString& file_path) const
{
    FileBytes bytes;
    read_file_or_throw(file_path, bytes);
    return import_txt_bytes(bytes.view(), file_path);
}

ImportedData SpectrometerImporter::_import_dat(const QString& file_path) const
{
    FileBytes bytes;
    std::error_code ec;
    if (read_whole_file(file_path, bytes, ec))
        return import_dat_bytes(bytes.view(), file_path);
    // Unreadable: neither the text nor the binary reading gives a pair. The
    // modification time is still taken first, and its failure reaches the caller.
    (void)file_modification_timestamp(file_path);
    throw ImportError(DAT_FAILED);
}

ImportedData SpectrometerImporter::_import_inf(const QString& file_path) const
{
    FileBytes bytes;
    read_file_or_throw(file_path, bytes);
    return import_inf_bytes(bytes.view(), file_path);
}

Points SpectrometerImporter::_parse_alternative_format(const QStringList& lines) const
{
    Points points;
    for (const QString& line : lines)
        alternative_line(units(line), units(line) + line.size(), points);
    return points;
}

bool SpectrometerImporter::validate_data(const json::Object& data)
{
    if (json::find(data, u"parameters_text") || json::find(data, u"parameters"))
        return true;
    const json::Value* points = json::find(data, u"data_points");
    return points && points->is_array() && !points->as_array().empty();
}

bool SpectrometerImporter::validate_data(const ImportedData&)
{
    // Every result carries its parameters mapping.
    return true;
}

json::Object to_json(const ImportedData& data)
{
    json::Array points;
    points.reserve(data.data_points.size());
    for (const Point& p : data.data_points)
        points.push_back(json::Array{json::Value(p.x), json::Value(p.y)});
    json::Object obj;
    obj.emplace_back(QStringLiteral("data_points"), json::Value(std::move(points)));
    obj.emplace_back(QStringLiteral("parameters"), json::Value(data.parameters));
    if (data.parameters_text)
        obj.emplace_back(QStringLiteral("parameters_text"), json::Value(*data.parameters_text));
    obj.emplace_back(QStringLiteral("timestamp"), json::Value(data.timestamp));
    obj.emplace_back(QStringLiteral("x_axis_label"), json::Value(data.x_axis_label));
    obj.emplace_back(QStringLiteral("y_axis_label"), json::Value(data.y_axis_label));
    obj.emplace_back(QStringLiteral("file_path"), json::Value(data.file_path));
    return obj;
}

}  // namespace veltrano
