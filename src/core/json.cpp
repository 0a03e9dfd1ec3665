#include "json.h"

#include <rapidjson/error/en.h>
#include <rapidjson/encodedstream.h>
#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>

#include <algorithm>
#include <charconv>
#include <QHash>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>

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

// Longest text of a double is 24 characters ("-1.2345678901234567e-308"); the
// buffers leave some slack.
constexpr std::size_t LONGEST_DOUBLE_TEXT = 24;
constexpr std::size_t MAX_DOUBLE_CHARS = 32;

char* copy_chars(char* out, const char* text, std::size_t n)
{
    std::memcpy(out, text, n);
    return out + n;
}

// Writes the store's form of d at out (at most MAX_DOUBLE_CHARS) and returns the end.
char* write_double(char* out, double d)
{
    if (std::isnan(d))
        return copy_chars(out, "NaN", 3);
    if (std::isinf(d))
        return d > 0 ? copy_chars(out, "Infinity", 8) : copy_chars(out, "-Infinity", 9);
    // Shortest round-trip digits in scientific form, e.g. "-1.2345e+02".
    char sci[40];
    const auto res = std::to_chars(sci, sci + sizeof sci, d, std::chars_format::scientific);
    const char* p = sci;
    const char* end = res.ptr;
    if (*p == '-') {
        *out++ = '-';
        ++p;
    }
    char digits[24];
    int ndigits = 0;
    while (p < end && *p != 'e') {
        if (*p != '.')
            digits[ndigits++] = *p;
        ++p;
    }
    int exponent = 0;
    if (p < end) {  // at 'e'; to_chars always writes a sign and at least two digits
        const bool negative_exponent = p[1] == '-';
        for (p += 2; p < end; ++p)
            exponent = exponent * 10 + (*p - '0');
        if (negative_exponent)
            exponent = -exponent;
    }
    if (exponent >= -4 && exponent <= 15) {
        if (exponent < 0) {
            out = copy_chars(out, "0.", 2);
            std::memset(out, '0', static_cast<std::size_t>(-exponent - 1));
            out += -exponent - 1;
            return copy_chars(out, digits, static_cast<std::size_t>(ndigits));
        }
        const int int_digits = exponent + 1;
        if (ndigits <= int_digits) {
            out = copy_chars(out, digits, static_cast<std::size_t>(ndigits));
            std::memset(out, '0', static_cast<std::size_t>(int_digits - ndigits));
            out += int_digits - ndigits;
            return copy_chars(out, ".0", 2);
        }
        out = copy_chars(out, digits, static_cast<std::size_t>(int_digits));
        *out++ = '.';
        return copy_chars(out, digits + int_digits, static_cast<std::size_t>(ndigits - int_digits));
    }
    *out++ = digits[0];
    if (ndigits > 1) {
        *out++ = '.';
        out = copy_chars(out, digits + 1, static_cast<std::size_t>(ndigits - 1));
    }
    *out++ = 'e';
    *out++ = exponent < 0 ? '-' : '+';
    const int mag = exponent < 0 ? -exponent : exponent;
    if (mag < 10)
        *out++ = '0';
    return std::to_chars(out, out + 4, mag).ptr;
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

std::string dump_points(const Points& points)
{
    // Room for the longest possible text: pages never written are never touched,
    // so this costs address space, not memory, and the text is never moved.
    constexpr std::size_t LONGEST_POINT_TEXT = 2 * LONGEST_DOUBLE_TEXT + 6;  // ", [x, y]"
    std::string out;
    out.reserve(points.size() * LONGEST_POINT_TEXT + 2);
    out += '[';
    // Points are formatted into a small buffer that stays in cache and is
    // appended in large pieces.
    constexpr std::size_t CHUNK = 16384;
    char chunk[CHUNK + 2 * MAX_DOUBLE_CHARS + 6];
    char* w = chunk;
    bool first = true;
    for (const Point& p : points) {
        if (!first)
            w = copy_chars(w, ", ", 2);
        first = false;
        *w++ = '[';
        w = write_double(w, p.x);
        w = copy_chars(w, ", ", 2);
        w = write_double(w, p.y);
        *w++ = ']';
        if (static_cast<std::size_t>(w - chunk) >= CHUNK) {
            out.append(chunk, w);
            w = chunk;
        }
    }
    out.append(chunk, w);
    out += ']';
    return out;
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

    Points run()
    {
        Points points;
        skip_space();
        if (!consume('['))
            fail(NOT_PAIRS);
        skip_space();
        if (!consume(']')) {
            points.reserve(count_points());
            for (;;) {
                skip_space();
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
                if (consume(']'))
                    break;
                fail("Missing a comma or ']' after an array element.");
            }
        }
        skip_space();
        if (p_ != end_)
            fail("The document root must not be followed by other values.");
        return points;
    }

private:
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
    void skip_digits()
    {
        while (at_digit())
            ++p_;
    }

    // Upper bound of the points still to come (each opens one bracket), so the
    // vector is allocated once; capped so that odd text cannot ask for much.
    std::size_t count_points() const
    {
        const auto brackets = static_cast<std::size_t>(std::count(p_, end_, '['));
        return std::min(brackets, static_cast<std::size_t>(end_ - p_) / 5 + 1);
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
        if (!consume('0')) {  // no leading zeros
            if (!at_digit())
                fail(p_ < end_ && (*p_ == '"' || *p_ == '[' || *p_ == '{' || *p_ == 't' || *p_ == 'f' || *p_ == 'n')
                         ? NOT_PAIRS
                         : "Invalid value.");
            skip_digits();
        }
        if (consume('.')) {
            if (!at_digit())
                fail("Missing fraction part in number.");
            skip_digits();
        }
        if (consume('e') || consume('E')) {
            if (!consume('+'))
                consume('-');
            if (!at_digit())
                fail("Missing exponent in number.");
            skip_digits();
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

    const char* begin_;
    const char* p_;
    const char* end_;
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

}  // namespace veltrano::json
