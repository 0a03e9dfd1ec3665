#include "json.h"

#include "page_memory.h"

#include <rapidjson/error/en.h>
#include <rapidjson/encodedstream.h>
#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <charconv>
#include <condition_variable>
#include <QHash>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>
#include <limits>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

namespace veltrano::json {

double Value::as_double() const
{
    if (is_int())
        return static_cast<double>(std::get<std::int64_t>(v_));
    return std::get<double>(v_);
}

bool Value::operator==(const Value& other) const
{
    if (is_number() && other.is_number()) {
        if (is_int() && other.is_int())
            return as_int() == other.as_int();
        if (is_double() && other.is_double()) {
            const double a = as_double(), b = other.as_double();
            return a == b || (std::isnan(a) && std::isnan(b));
        }
        return false;
    }
    return v_ == other.v_;
}

const Value* find(const Object& obj, QStringView key)
{
    for (const auto& [k, v] : obj)
        if (k == key)
            return &v;
    return nullptr;
}

Value* find(Object& obj, QStringView key)
{
    for (auto& [k, v] : obj)
        if (k == key)
            return &v;
    return nullptr;
}

void set(Object& obj, const QString& key, Value value)
{
    if (Value* existing = find(obj, key))
        *existing = std::move(value);
    else
        obj.emplace_back(key, std::move(value));
}

bool remove(Object& obj, QStringView key)
{
    for (auto it = obj.begin(); it != obj.end(); ++it) {
        if (it->first == key) {
            obj.erase(it);
            return true;
        }
    }
    return false;
}

// ---------------------------------------------------------------- writing

namespace {

// Longest text of a double is 24 characters ("-1.2345678901234567e-308").
constexpr std::size_t MAX_DOUBLE_CHARS = 24;

char* copy_chars(char* out, const char* text, std::size_t n)
{
    std::memcpy(out, text, n);
    return out + n;
}

// "00" to "99", so that digits are written two at a time.
constexpr char DIGIT_PAIRS[] = "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
                               "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
                               "8081828384858687888990919293949596979899";

constexpr auto POWERS_OF_TEN = [] {
    std::array<std::uint64_t, 20> powers{1};
    for (std::size_t i = 1; i < powers.size(); ++i)
        powers[i] = powers[i - 1] * 10;
    return powers;
}();

// Decimal digits of v: from its bit length (log10(2) ~ 1233 / 4096), corrected by one compare.
int digit_count(std::uint64_t v)
{
    const int guess = (64 - std::countl_zero(v | 1)) * 1233 >> 12;
    return guess + 1 - (v < POWERS_OF_TEN[static_cast<std::size_t>(guess)] ? 1 : 0);
}

// The n lowest decimal digits of v at out (zeros in front where v has fewer);
// returns the digits above them. Dividing only by constants keeps this to
// multiplications, and the digits go straight to their place: copying them on
// from a scratch buffer stalls on the just-written bytes.
std::uint64_t write_low_digits(char* out, std::uint64_t v, int n)
{
    char* p = out + n;
    for (; n >= 2; n -= 2) {
        p -= 2;
        std::memcpy(p, DIGIT_PAIRS + 2 * (v % 100), 2);
        v /= 100;
    }
    if (n == 1) {
        *--p = static_cast<char>('0' + v % 10);
        v /= 10;
    }
    return v;
}

struct Decimal {
    std::uint64_t significand;
    int exponent;  // d = significand * 10^exponent
};

// The shortest digits that read back as d (positive and finite). {fmt} 9 and 10
// hand out their Dragonbox directly (its general formatter is most of the cost
// of a large spectrum); with any other version the standard library's shortest
// scientific text is taken apart instead.
Decimal shortest_decimal(double d)
{
#if FMT_VERSION >= 90000 && FMT_VERSION < 110000
    const auto decimal = fmt::detail::dragonbox::to_decimal(d);
    return {decimal.significand, decimal.exponent};
#else
    char text[32];
    const char* const end = std::to_chars(text, text + sizeof text, d, std::chars_format::scientific).ptr;
    Decimal decimal{0, 0};
    const char* p = text;
    int fraction_digits = 0;
    bool in_fraction = false;
    for (; *p != 'e'; ++p) {
        if (*p == '.') {
            in_fraction = true;
            continue;
        }
        decimal.significand = decimal.significand * 10 + static_cast<unsigned>(*p - '0');
        fraction_digits += in_fraction;
    }
    int exponent = 0;
    std::from_chars(p + (p[1] == '+' ? 2 : 1), end, exponent);
    decimal.exponent = exponent - fraction_digits;
    return decimal;
#endif
}

// The 8 decimal digits of v (< 10^8) as characters, the first in the lowest
// byte: both halves, then the four pairs, then the eight digits are split at
// once, each lane of the word divided by a multiply and a shift.
std::uint64_t eight_digits(std::uint32_t v)
{
    const std::uint64_t halves = (v / 10000) | (std::uint64_t(v % 10000) << 32);
    const std::uint64_t hundreds = ((halves * 10486) >> 20) & 0x0000007F0000007FULL;  // lane / 100, lane < 10^4
    const std::uint64_t pairs = hundreds | ((halves - hundreds * 100) << 16);
    const std::uint64_t tens = ((pairs * 103) >> 10) & 0x000F000F000F000FULL;  // lane / 10, lane < 100
    return (tens | ((pairs - tens * 10) << 8)) | 0x3030303030303030ULL;
}

void store_word(char* out, std::uint64_t word)
{
    std::memcpy(out, &word, sizeof word);
}

// Writes the n digits of v (n = digit_count(v) <= 17) at out and returns its
// first eight characters as a word (fewer digits: zero bytes after them). May
// write zero bytes up to out + 8.
std::uint64_t write_digits(char* out, std::uint64_t v, int n)
{
    const std::uint64_t high = v / 100000000;
    const std::uint64_t low = eight_digits(static_cast<std::uint32_t>(v - high * 100000000));
    if (n <= 8) {
        const std::uint64_t first = low >> (8 * (8 - n));
        store_word(out, first);
        return first;
    }
    const auto top = static_cast<std::uint32_t>(high / 100000000);  // the 17th digit, if any
    const std::uint64_t middle = eight_digits(static_cast<std::uint32_t>(high - top * std::uint64_t(100000000)));
    if (n == 17) {
        out[0] = static_cast<char>('0' + top);
        store_word(out + 1, middle);
        store_word(out + 9, low);
        return (static_cast<std::uint64_t>('0' + top)) | (middle << 8);
    }
    const std::uint64_t first = n == 16 ? middle : (middle >> (8 * (16 - n))) | (low << (8 * (n - 8)));
    store_word(out, first);
    store_word(out + n - 8, low);
    return first;
}

// The text "digits[0, point) '.' digits[point, n)" at out, for 1 <= point <= 7
// and point < n: the digits go one place right, then one word puts the first
// ones back before the point.
char* write_with_point(char* out, std::uint64_t v, int n, int point)
{
    const std::uint64_t first = write_digits(out + 1, v, n);
    const std::uint64_t before = (std::uint64_t(1) << (8 * point)) - 1;
    store_word(out, (first & before) | (std::uint64_t('.') << (8 * point)) | ((first << 8) & ~(before << 8 | 0xFF)));
    return out + n + 1;
}

constexpr bool WORD_DIGITS = std::endian::native == std::endian::little;

char* write_decimal(char* out, Decimal decimal);

// A finite nonzero d at out, from the shortest digits of its magnitude.
char* write_nonzero(char* out, double d, const Decimal& digits)
{
    if (std::signbit(d))
        *out++ = '-';
    return write_decimal(out, digits);
}

// Writes the store's form of d at out and returns the end. Writes nothing at
// or after out + MAX_DOUBLE_CHARS, but may write past the end it returns.
// The shortest round-trip digits in Python's repr layout: plain form for decimal exponents -4 to 15, else exponent form
// with a sign and two or more digits; whole numbers as "2.0".
char* write_double(char* out, double d)
{
    if (std::isnan(d))
        return copy_chars(out, "NaN", 3);
    if (std::isinf(d))
        return d > 0 ? copy_chars(out, "Infinity", 8) : copy_chars(out, "-Infinity", 9);
    if (d == 0.0)
        return std::signbit(d) ? copy_chars(out, "-0.0", 4) : copy_chars(out, "0.0", 3);
    return write_nonzero(out, d, shortest_decimal(std::abs(d)));
}

// The digits of a positive finite d at out, laid out as write_double does.
char* write_decimal(char* out, const Decimal decimal)
{
    const std::uint64_t significand = decimal.significand;
    const int n = digit_count(significand);
    const int point = decimal.exponent + n;  // digits before the decimal point
    const int exponent = point - 1;
    if (exponent < -4 || exponent > 15) {
        if (n > 1) {
            if constexpr (WORD_DIGITS) {
                out = write_with_point(out, significand, n, 1);
            } else {
                out[1] = '.';
                out[0] = static_cast<char>('0' + write_low_digits(out + 2, significand, n - 1));
                out += n + 1;
            }
        } else {
            *out++ = static_cast<char>('0' + significand);
        }
        *out++ = 'e';
        *out++ = exponent < 0 ? '-' : '+';
        int magnitude = std::abs(exponent);
        if (magnitude >= 100) {
            *out++ = static_cast<char>('0' + magnitude / 100);
            magnitude %= 100;
        }
        return copy_chars(out, DIGIT_PAIRS + 2 * magnitude, 2);
    }
    if (point <= 0) {
        if constexpr (WORD_DIGITS) {
            store_word(out, 0x3030303030302E30ULL);  // "0.000000"
            write_digits(out + 2 - point, significand, n);
        } else {
            out = copy_chars(out, "0.", 2);
            write_low_digits(out, significand, n - point);  // the zeros after the point included
            return out + (n - point);
        }
        return out + 2 + (n - point);
    }
    if (point >= n) {
        if constexpr (WORD_DIGITS)
            write_digits(out, significand, n);
        else
            write_low_digits(out, significand, n);
        out += n;
        std::memset(out, '0', static_cast<std::size_t>(point - n));
        return copy_chars(out + (point - n), ".0", 2);
    }
    if (WORD_DIGITS && point <= 7)
        return write_with_point(out, significand, n, point);
    out[point] = '.';
    write_low_digits(out, write_low_digits(out + point + 1, significand, n - point), point);
    return out + n + 1;
}

}  // namespace

void append_double(std::string& out, double d)
{
    char buf[MAX_DOUBLE_CHARS];
    out.append(buf, write_double(buf, d));
}

std::string format_double(double d)
{
    std::string s;
    append_double(s, d);
    return s;
}

void append_string(std::string& out, QStringView s)
{
    static const char hex[] = "0123456789abcdef";
    out += '"';
    for (QChar qc : s) {
        const char16_t c = qc.unicode();
        switch (c) {
        case u'"': out += "\\\""; continue;
        case u'\\': out += "\\\\"; continue;
        case u'\n': out += "\\n"; continue;
        case u'\r': out += "\\r"; continue;
        case u'\t': out += "\\t"; continue;
        case u'\b': out += "\\b"; continue;
        case u'\f': out += "\\f"; continue;
        default: break;
        }
        if (c >= 0x20 && c <= 0x7e) {
            out += static_cast<char>(c);
        } else {
            const char esc[6] = {'\\',        'u', hex[(c >> 12) & 0xf], hex[(c >> 8) & 0xf], hex[(c >> 4) & 0xf],
                                 hex[c & 0xf]};
            out.append(esc, 6);
        }
    }
    out += '"';
}

void dump_to(std::string& out, const Value& value)
{
    switch (value.type()) {
    case Value::Type::Null: out += "null"; break;
    case Value::Type::Bool: out += value.as_bool() ? "true" : "false"; break;
    case Value::Type::Int: {
        char buf[24];
        auto r = std::to_chars(buf, buf + sizeof buf, value.as_int());
        out.append(buf, r.ptr);
        break;
    }
    case Value::Type::Double: append_double(out, value.as_double()); break;
    case Value::Type::String: append_string(out, value.as_string()); break;
    case Value::Type::Array: {
        out += '[';
        bool first = true;
        for (const auto& item : value.as_array()) {
            if (!first)
                out += ", ";
            first = false;
            dump_to(out, item);
        }
        out += ']';
        break;
    }
    case Value::Type::Object: {
        out += '{';
        bool first = true;
        for (const auto& [k, v] : value.as_object()) {
            if (!first)
                out += ", ";
            first = false;
            append_string(out, k);
            out += ": ";
            dump_to(out, v);
        }
        out += '}';
        break;
    }
    }
}

std::string dump(const Value& value)
{
    std::string out;
    dump_to(out, value);
    return out;
}

namespace {

static_assert(LONGEST_POINT_TEXT == 2 * MAX_DOUBLE_CHARS + 6);  // ", [x, y]"
// Below this more threads cost more than they save.
constexpr std::size_t POINTS_PER_THREAD = 100000;
constexpr unsigned MOST_THREADS = 4;
// A chunk's text stays in the writing thread's cache until it is copied out.
constexpr std::size_t CHUNK_POINTS = 8192;

// The points as "[x, y], [x, y]" (no outer brackets) at out; returns the end.
char* write_points(char* out, const Point* first, const Point* last)
{
    for (const Point* p = first; p != last; ++p) {
        if (p != first)
            out = copy_chars(out, ", ", 2);
        *out++ = '[';
        if (std::isfinite(p->x) && std::isfinite(p->y) && p->x != 0.0 && p->y != 0.0) {
            // Both digit searches first: they do not wait for each other, so
            // the processor runs them at once.
            const Decimal x = shortest_decimal(std::abs(p->x));
            const Decimal y = shortest_decimal(std::abs(p->y));
            out = write_nonzero(out, p->x, x);
            out = copy_chars(out, ", ", 2);
            out = write_nonzero(out, p->y, y);
        } else {
            out = write_double(out, p->x);
            out = copy_chars(out, ", ", 2);
            out = write_double(out, p->y);
        }
        *out++ = ']';
    }
    return out;
}

// Several threads write the points a chunk at a time. Each formats its chunk
// into a small buffer of its own, waits until the chunk before has taken its
// place, takes the next place and copies the text there. Only the final text
// is ever touched in full: no second large buffer, no serial copy at the end.
class ChunkedWriter {
public:
    ChunkedWriter(const Point* points, std::size_t n, char* out)
        : points_(points), n_(n), chunks_((n + CHUNK_POINTS - 1) / CHUNK_POINTS), out_(out)
    {}

    static constexpr std::size_t LOCAL_SIZE = CHUNK_POINTS * LONGEST_POINT_TEXT + 2;

    // local: LOCAL_SIZE bytes of the calling thread's own.
    void run(char* local)
    {
        for (std::size_t k = next_.fetch_add(1); k < chunks_; k = next_.fetch_add(1)) {
            char* w = local;
            if (k > 0)
                w = copy_chars(w, ", ", 2);
            const Point* first = points_ + k * CHUNK_POINTS;
            w = write_points(w, first, points_ + std::min(n_, (k + 1) * CHUNK_POINTS));
            const std::size_t length = static_cast<std::size_t>(w - local);
            // Chunks are taken in order and each is finished by its taker, so
            // the one before is always on its way.
            std::size_t at = 0;
            {
                std::unique_lock lock(mutex_);
                placed_changed_.wait(lock, [&] { return placed_ == k; });
                at = end_;
                end_ = at + length;
                placed_ = k + 1;
            }
            placed_changed_.notify_all();
            // Its fresh pages in one call rather than a fault each.
            page_memory::populate(out_ + at, length);
            std::memcpy(out_ + at, local, length);
        }
    }

    // After every run() has returned.
    std::size_t size() const { return end_; }

private:
    const Point* const points_;
    const std::size_t n_;
    const std::size_t chunks_;
    char* const out_;
    std::atomic<std::size_t> next_{0};
    std::mutex mutex_;
    std::condition_variable placed_changed_;
    std::size_t placed_ = 0;  // chunks whose place is known
    std::size_t end_ = 0;
};

}  // namespace

namespace {

// The text of the points at begin (room for the longest text); returns its size.
std::size_t write_points_text(char* const begin, const Points& points)
{
    const Point* const first = points.data();
    const Point* const last = first + points.size();
    char* w = begin;
    *w++ = '[';
    const unsigned threads = std::min(
        {MOST_THREADS, std::max(1u, std::thread::hardware_concurrency()),
         static_cast<unsigned>(std::min<std::size_t>(points.size() / POINTS_PER_THREAD, MOST_THREADS))});
    if (threads < 2) {
        w = write_points(w, first, last);
    } else {
        // Formatting is most of the cost of storing a large spectrum.
        ChunkedWriter writer(first, points.size(), w);
        // Allocated here, so that a helper thread has nothing left to fail.
        std::vector<std::unique_ptr<char[]>> locals;
        for (unsigned i = 0; i < threads; ++i)
            locals.emplace_back(new char[ChunkedWriter::LOCAL_SIZE]);
        std::vector<std::thread> helpers;
        helpers.reserve(threads);
        try {
            for (unsigned i = 1; i < threads; ++i)
                helpers.emplace_back([&writer, local = locals[i].get()] { writer.run(local); });
        } catch (const std::system_error&) {
            // Fewer threads only means slower.
        }
        writer.run(locals[0].get());
        for (std::thread& t : helpers)
            t.join();
        w += writer.size();
    }
    *w++ = ']';
    return static_cast<std::size_t>(w - begin);
}

}  // namespace

PointsText::PointsText(const Points& points)
{
    // Room for the longest possible text: pages never written are never touched,
    // so this costs address space, not memory, and the text is never moved.
    const std::size_t room = points.size() * LONGEST_POINT_TEXT + 2;
    if (room >= page_memory::LARGE && (data_ = static_cast<char*>(page_memory::allocate(room))))
        pages_ = page_memory::rounded(room);
    else if (!(data_ = static_cast<char*>(std::malloc(room))))
        throw std::bad_alloc();
    try {
        size_ = write_points_text(data_, points);
    } catch (...) {
        release();
        throw;
    }
}

PointsText::~PointsText()
{
    release();
}

void PointsText::release()
{
    if (pages_ > 0)
        page_memory::release_in_background(data_, pages_);
    else
        std::free(data_);
}

std::string dump_points(const Points& points)
{
    return std::string(PointsText(points).view());
}

// ---------------------------------------------------------------- reading

namespace {

// Numbers come as text and are converted here: rapidjson's own conversion reads
// "0e+160" as 2e+118 and "1000e306" as a tiny negative number, and lets "NaN.5"
// and "NaNe3" through.
constexpr unsigned PARSE_FLAGS = rapidjson::kParseNanAndInfFlag | rapidjson::kParseNumbersAsStringsFlag |
                                 rapidjson::kParseValidateEncodingFlag;

// Deeper documents are refused rather than overflowing the stack of the
// recursive reader, writer and destructor.
constexpr std::size_t MAX_DEPTH = 1000;

// Whether an out-of-range literal is too big rather than too small: the
// decimal exponent of its first non-zero digit decides.
bool overflows(const char* first, const char* last)
{
    const char* digits = *first == '-' ? first + 1 : first;
    const char* mantissa_end = std::find_if(digits, last, [](char c) { return c == 'e' || c == 'E'; });
    const char* point = std::find(digits, mantissa_end, '.');
    const char* nonzero = std::find_if(digits, mantissa_end, [](char c) { return c >= '1' && c <= '9'; });
    if (nonzero == mantissa_end)
        return false;
    long long magnitude = nonzero < point ? point - nonzero : -(nonzero - point - 1);
    if (mantissa_end < last) {
        const char* p = mantissa_end + 1;
        const bool minus = *p == '-';
        if (*p == '+' || *p == '-')
            ++p;
        long long exponent = 0;
        // A huge exponent saturates; only its sign matters then.
        for (; p < last && exponent < 1000000000; ++p)
            exponent = exponent * 10 + (*p - '0');
        magnitude += minus ? -exponent : exponent;
    }
    return magnitude > 0;
}

// A JSON number literal (already checked by the reader, apart from what follows
// NaN and Infinity), NaN, Infinity or -Infinity. Whole numbers that fit stay
// whole; an underflow gives a signed zero. Null on failure, with *error set.
std::optional<Value> number_value(std::string_view text, const char** error)
{
    if (text == "NaN")
        return Value(std::numeric_limits<double>::quiet_NaN());
    if (text == "Infinity" || text == "-Infinity")
        return Value(text[0] == '-' ? -std::numeric_limits<double>::infinity()
                                    : std::numeric_limits<double>::infinity());
    const char* first = text.data();
    const char* last = first + text.size();
    const char* digits = first + (first < last && *first == '-' ? 1 : 0);
    if (digits == last || *digits < '0' || *digits > '9') {
        *error = "Invalid value.";
        return std::nullopt;
    }
    if (std::find_if(first, last, [](char c) { return c == '.' || c == 'e' || c == 'E'; }) == last) {
        std::int64_t i = 0;
        const auto res = std::from_chars(first, last, i);
        if (res.ec == std::errc() && res.ptr == last)
            return Value(i);
    }
    double d = 0.0;
    const auto res = std::from_chars(first, last, d);
    if (res.ec == std::errc::result_out_of_range) {
        if (overflows(first, last)) {
            *error = "Number too big to be stored in double.";
            return std::nullopt;
        }
        return Value(*first == '-' ? -0.0 : 0.0);
    }
    if (res.ec != std::errc() || res.ptr != last) {
        *error = "Invalid value.";
        return std::nullopt;
    }
    return Value(d);
}

// Builds a Value tree; a repeated key keeps its first place and takes the last value.
class TreeBuilder : public rapidjson::BaseReaderHandler<rapidjson::UTF8<>, TreeBuilder> {
public:
    bool Null() { return put(Value()); }
    bool Bool(bool b) { return put(Value(b)); }
    // Every number arrives here (kParseNumbersAsStringsFlag).
    bool RawNumber(const char* s, rapidjson::SizeType len, bool)
    {
        std::optional<Value> v = number_value(std::string_view(s, len), &error);
        return v && put(std::move(*v));
    }
    bool String(const char* s, rapidjson::SizeType len, bool)
    {
        return put(Value(QString::fromUtf8(s, static_cast<qsizetype>(len))));
    }
    bool StartObject() { return open(Value(Object{})); }
    bool Key(const char* s, rapidjson::SizeType len, bool)
    {
        stack_.back().key = QString::fromUtf8(s, static_cast<qsizetype>(len));
        return true;
    }
    bool EndObject(rapidjson::SizeType) { return finish(); }
    bool StartArray() { return open(Value(Array{})); }
    bool EndArray(rapidjson::SizeType) { return finish(); }

    Value result;
    const char* error = nullptr;  // why a handler stopped the reader

private:
    struct Frame {
        Value container;
        QString key;
        // Key -> member position, so that repeated keys are found without a scan.
        QHash<QString, std::size_t> index;
    };

    bool open(Value container)
    {
        if (stack_.size() >= MAX_DEPTH) {
            error = "Too deeply nested.";
            return false;
        }
        stack_.push_back(Frame{std::move(container), {}, {}});
        return true;
    }
    bool put(Value v)
    {
        if (stack_.empty()) {
            result = std::move(v);
            return true;
        }
        Frame& top = stack_.back();
        if (top.container.is_array()) {
            top.container.as_array().push_back(std::move(v));
            return true;
        }
        Object& members = top.container.as_object();
        const auto it = top.index.constFind(top.key);
        if (it == top.index.constEnd()) {
            top.index.insert(top.key, members.size());
            members.emplace_back(std::move(top.key), std::move(v));
        } else {
            members[it.value()].second = std::move(v);
        }
        return true;
    }
    bool finish()
    {
        Value done = std::move(stack_.back().container);
        stack_.pop_back();
        return put(std::move(done));
    }

    std::vector<Frame> stack_;
};

[[noreturn]] void throw_parse_error(const rapidjson::Reader& reader, const char* handler_error)
{
    const char* what = handler_error && reader.GetParseErrorCode() == rapidjson::kParseErrorTermination
                           ? handler_error
                           : rapidjson::GetParseError_En(reader.GetParseErrorCode());
    throw ParseError(std::string("JSON: ") + what + " (offset " + std::to_string(reader.GetErrorOffset()) + ")");
}

// Reads [[x, y], ...] straight into points: the numbers of a large spectrum are
// most of the work, so they go to from_chars without an event layer between.
class PointsScanner {
public:
    explicit PointsScanner(std::string_view text)
        : begin_(text.data()), p_(text.data()), end_(text.data() + text.size())
    {}
    // Over a text read in windows; any failure here is only a reason to read
    // it whole (a token may have been cut at a window's end).
    explicit PointsScanner(PointsSource* source) : source_(source)
    {
        window_.resize(WINDOW + SLACK);
        begin_ = p_ = end_ = window_.data();
        refill();
    }

    Points run()
    {
        Points points;
        skip_space();
        if (!consume('['))
            fail(NOT_PAIRS);
        skip_space();
        if (!consume(']')) {
            points.reserve(count_points());
            if (elements(points, true))
                fail("Missing a comma or ']' after an array element.");
        }
        finish();
        return points;
    }

    // The points of a part of a text cut just after the comma behind a point:
    // the first part opens the array, the last one closes it.
    Points run_part(bool opens, std::size_t room_after = 0)
    {
        room_after_ = room_after;
        Points points;
        if (opens) {
            skip_space();
            if (!consume('['))
                fail(NOT_PAIRS);
        }
        points.reserve(count_points());
        if (opens ? !elements(points, false) : elements(points, true))
            fail("Missing a comma or ']' after an array element.");
        if (!opens)
            finish();
        return points;
    }

private:
    // Points up to the array's closing bracket (false) or, when `closes` is not
    // asked for, up to the text's end right after a comma (true).
    bool elements(Points& points, bool closes)
    {
        for (;;) {
            if (source_ && static_cast<std::size_t>(end_ - p_) < SLACK)
                refill();
            skip_space();
            if (!closes && p_ == end_)
                return true;
            if (!consume('['))
                fail(NOT_PAIRS);
            Point point;
            skip_space();
            point.x = number();
            skip_space();
            if (!consume(','))
                fail(NOT_PAIRS);
            skip_space();
            point.y = number();
            skip_space();
            if (!consume(']'))
                fail(NOT_PAIRS);
            points.push_back(point);
            skip_space();
            if (consume(','))
                continue;
            if (closes && consume(']'))
                return false;
            fail("Missing a comma or ']' after an array element.");
        }
    }

    void finish()
    {
        for (;;) {
            skip_space();
            if (p_ != end_)
                fail("The document root must not be followed by other values.");
            if (!source_ || !refill())
                break;
        }
    }

    static constexpr std::size_t WINDOW = 256 * 1024;
    // Longer than any point a writer produces; a longer one fails and is read again whole.
    static constexpr std::size_t SLACK = 4096;

    // Moves what is left to the window's start and reads on; false at the end of the text.
    bool refill()
    {
        const std::size_t left = static_cast<std::size_t>(end_ - p_);
        std::memmove(window_.data(), p_, left);
        const std::size_t wanted = std::min(WINDOW + SLACK - left, source_->size - read_);
        if (wanted > 0)
            source_->read(read_, window_.data() + left, wanted);
        read_ += wanted;
        begin_ = p_ = window_.data();
        end_ = p_ + left + wanted;
        return wanted > 0;
    }

    static constexpr const char* NOT_PAIRS = "data points are not a list of [x, y] pairs";

    [[noreturn]] void fail(const char* what) const
    {
        throw ParseError(std::string("JSON: ") + what + " (offset " + std::to_string(p_ - begin_) + ")");
    }

    void skip_space()
    {
        while (p_ < end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t'))
            ++p_;
    }
    bool consume(char c)
    {
        if (p_ < end_ && *p_ == c) {
            ++p_;
            return true;
        }
        return false;
    }
    bool consume_word(std::string_view word)
    {
        if (static_cast<std::size_t>(end_ - p_) < word.size() || std::memcmp(p_, word.data(), word.size()) != 0)
            return false;
        p_ += word.size();
        return true;
    }
    bool at_digit() const { return p_ < end_ && *p_ >= '0' && *p_ <= '9'; }

    // Upper bound of the points still to come (each opens one bracket), so the
    // vector is allocated once; capped so that odd text cannot ask for much.
    std::size_t count_points() const
    {
        const auto brackets = static_cast<std::size_t>(std::count(p_, end_, '['));
        const auto limit = std::min(brackets, static_cast<std::size_t>(end_ - p_) / 5 + 1);
        const std::size_t rest = source_ ? source_->size - read_ + room_after_ : 0;
        if (rest == 0 || p_ == end_)
            return limit;
        // Only a window is at hand: the rest is judged by it, a little generously.
        const double per_byte = static_cast<double>(brackets) / static_cast<double>(end_ - p_);
        return limit + static_cast<std::size_t>(per_byte * 1.05 * static_cast<double>(rest)) + 16;
    }

    // A JSON number, or one of NaN, Infinity, -Infinity.
    double number()
    {
        const char* start = p_;
        const bool negative = consume('-');
        if (!negative && consume_word("NaN"))
            return std::numeric_limits<double>::quiet_NaN();
        if (consume_word("Infinity"))
            return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
        // The digits as one integer while they fit, for the exact fast path below.
        std::uint64_t mantissa = 0;
        bool all_digits = true;
        // Locals, so that the loop keeps them in registers.
        const auto take_digits = [&] {
            const char* q = p_;
            const char* const end = end_;
            std::uint64_t m = mantissa;
            for (; q < end && static_cast<unsigned char>(*q - '0') <= 9; ++q) {
                if (m < MANTISSA_ROOM)
                    m = m * 10 + static_cast<unsigned>(*q - '0');
                else
                    all_digits = false;
            }
            p_ = q;
            mantissa = m;
        };
        if (!consume('0')) {  // no leading zeros
            if (!at_digit())
                fail(p_ < end_ && (*p_ == '"' || *p_ == '[' || *p_ == '{' || *p_ == 't' || *p_ == 'f' || *p_ == 'n')
                         ? NOT_PAIRS
                         : "Invalid value.");
            take_digits();
        }
        long long exponent = 0;
        if (consume('.')) {
            if (!at_digit())
                fail("Missing fraction part in number.");
            const char* fraction = p_;
            take_digits();
            exponent = -(p_ - fraction);
        }
        if (consume('e') || consume('E')) {
            const bool minus = consume('-');
            if (!minus)
                consume('+');
            if (!at_digit())
                fail("Missing exponent in number.");
            long long written = 0;
            for (; at_digit(); ++p_) {
                if (written < 1000000)
                    written = written * 10 + (*p_ - '0');
            }
            exponent += minus ? -written : written;
        }
        // Clinger's fast path: the integer and the power of ten are both exact
        // doubles, so one correctly rounded multiply or divide gives the same
        // double as from_chars. Our own writer's texts mostly land here.
        if (all_digits && mantissa <= EXACT_MANTISSA && exponent >= -EXACT_POW10 && exponent <= EXACT_POW10) {
            double value = static_cast<double>(mantissa);
            value = exponent < 0 ? value / POW10[-exponent] : value * POW10[exponent];
            return negative ? -value : value;
        }
        double value = 0.0;
        const auto res = std::from_chars(start, p_, value);
        if (res.ec == std::errc::result_out_of_range) {
            if (overflows(start, p_))
                fail("Number too big to be stored in double.");
            return negative ? -0.0 : 0.0;
        }
        if (res.ec != std::errc() || res.ptr != p_)
            fail("Invalid value.");
        return value;
    }

    static constexpr std::uint64_t MANTISSA_ROOM = 100000000000000000ull;  // 1e17: ten times more still fits
    static constexpr std::uint64_t EXACT_MANTISSA = 1ull << 53;
    static constexpr int EXACT_POW10 = 22;
    static constexpr double POW10[EXACT_POW10 + 1] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                                      1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                                      1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

    const char* begin_ = nullptr;
    const char* p_ = nullptr;
    const char* end_ = nullptr;
    PointsSource* source_ = nullptr;
    std::string window_;
    std::size_t read_ = 0;
    std::size_t room_after_ = 0;  // bytes of later parts whose points are appended to these
};

}  // namespace

Value parse(std::string_view text)
{
    rapidjson::MemoryStream bytes(text.data(), text.size());
    rapidjson::EncodedInputStream<rapidjson::UTF8<>, rapidjson::MemoryStream> stream(bytes);
    rapidjson::Reader reader;
    TreeBuilder builder;
    if (!reader.Parse<PARSE_FLAGS>(stream, builder))
        throw_parse_error(reader, builder.error);
    return std::move(builder.result);
}

Points parse_points(std::string_view text)
{
    return PointsScanner(text).run();
}

namespace {

// Above this the text is read in two parts on two threads: the numbers are most
// of the cost of reading a large spectrum.
constexpr std::size_t TWO_PARTS_BYTES = 4u << 20;

// Bytes [offset, offset + size) of a source.
class PartSource : public PointsSource {
public:
    PartSource(PointsSource& whole, std::size_t offset, std::size_t size)
        : PointsSource(size), whole_(whole), offset_(offset)
    {}
    void read(std::size_t offset, char* out, std::size_t n) override { whole_.read(offset_ + offset, out, n); }

private:
    PointsSource& whole_;
    std::size_t offset_;
};

// Where to cut: just after the first "]," from the middle on; 0 when there is none near.
std::size_t cut_point(PointsSource& source)
{
    const std::size_t middle = source.size / 2;
    std::string probe(std::min<std::size_t>(4096, source.size - middle), '\0');
    source.read(middle, probe.data(), probe.size());
    const std::size_t at = probe.find("],");
    return at == std::string::npos ? 0 : middle + at + 2;
}

std::optional<Points> parse_in_two_parts(PointsSource& source)
{
    const std::size_t cut = cut_point(source);
    if (cut == 0)
        return std::nullopt;
    PartSource head(source, 0, cut), tail(source, cut, source.size - cut);
    Points tail_points;
    std::exception_ptr tail_error;
    std::thread worker;
    const auto read_tail = [&] {
        try {
            tail_points = PointsScanner(&tail).run_part(false);
        } catch (...) {
            tail_error = std::current_exception();
        }
    };
    try {
        worker = std::thread(read_tail);
    } catch (const std::system_error&) {
        read_tail();
    }
    std::exception_ptr head_error;
    Points points;
    try {
        points = PointsScanner(&head).run_part(true, tail.size);
    } catch (...) {
        head_error = std::current_exception();
    }
    if (worker.joinable())
        worker.join();
    if (head_error)
        std::rethrow_exception(head_error);
    if (tail_error)
        std::rethrow_exception(tail_error);
    points.insert(points.end(), tail_points.begin(), tail_points.end());
    return points;
}

}  // namespace

Points parse_points(PointsSource& source)
{
    try {
        if (source.size >= TWO_PARTS_BYTES && std::thread::hardware_concurrency() >= 2) {
            if (std::optional<Points> points = parse_in_two_parts(source))
                return std::move(*points);
        }
        return PointsScanner(&source).run();
    } catch (const ParseError&) {
    }
    // Bad or odd text: read whole, it fails (or not) exactly as parse_points says.
    std::string text(source.size, '\0');
    if (!text.empty())
        source.read(0, text.data(), text.size());
    return parse_points(text);
}

}  // namespace veltrano::json
