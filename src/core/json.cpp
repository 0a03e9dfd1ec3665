#include "json.h"

#include <rapidjson/error/en.h>
#include <rapidjson/encodedstream.h>
#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>

#include <charconv>
#include <cmath>
#include <cstring>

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

void append_double(std::string& out, double d)
{
    if (std::isnan(d)) {
        out += "NaN";
        return;
    }
    if (std::isinf(d)) {
        out += d > 0 ? "Infinity" : "-Infinity";
        return;
    }
    // Shortest round-trip digits in scientific form, e.g. "-1.2345e+02".
    char sci[64];
    auto res = std::to_chars(sci, sci + sizeof sci, d, std::chars_format::scientific);
    const char* p = sci;
    const char* end = res.ptr;
    bool negative = false;
    if (*p == '-') {
        negative = true;
        ++p;
    }
    char digits[32];
    int ndigits = 0;
    while (p < end && *p != 'e') {
        if (*p != '.')
            digits[ndigits++] = *p;
        ++p;
    }
    int exponent = 0;
    if (p < end && *p == 'e') {
        ++p;
        std::from_chars(*p == '+' ? p + 1 : p, end, exponent);
    }
    if (negative)
        out += '-';
    if (exponent >= -4 && exponent <= 15) {
        if (exponent < 0) {
            out += "0.";
            out.append(static_cast<std::size_t>(-exponent - 1), '0');
            out.append(digits, static_cast<std::size_t>(ndigits));
        } else {
            const int int_digits = exponent + 1;
            if (ndigits <= int_digits) {
                out.append(digits, static_cast<std::size_t>(ndigits));
                out.append(static_cast<std::size_t>(int_digits - ndigits), '0');
                out += ".0";
            } else {
                out.append(digits, static_cast<std::size_t>(int_digits));
                out += '.';
                out.append(digits + int_digits, static_cast<std::size_t>(ndigits - int_digits));
            }
        }
    } else {
        out += digits[0];
        if (ndigits > 1) {
            out += '.';
            out.append(digits + 1, static_cast<std::size_t>(ndigits - 1));
        }
        out += 'e';
        out += exponent < 0 ? '-' : '+';
        const int mag = exponent < 0 ? -exponent : exponent;
        if (mag < 10)
            out += '0';
        char eb[8];
        auto er = std::to_chars(eb, eb + sizeof eb, mag);
        out.append(eb, er.ptr);
    }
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
            const char esc[6] = {'\\', 'u', hex[(c >> 12) & 0xf], hex[(c >> 8) & 0xf],
                                 hex[(c >> 4) & 0xf], hex[c & 0xf]};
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
    std::string out;
    out.reserve(points.size() * 28 + 2);
    out += '[';
    bool first = true;
    for (const Point& p : points) {
        if (!first)
            out += ", ";
        first = false;
        out += '[';
        append_double(out, p.x);
        out += ", ";
        append_double(out, p.y);
        out += ']';
    }
    out += ']';
    return out;
}

// ---------------------------------------------------------------- reading

namespace {

constexpr unsigned PARSE_FLAGS =
    rapidjson::kParseNanAndInfFlag | rapidjson::kParseFullPrecisionFlag | rapidjson::kParseValidateEncodingFlag;

// Builds a Value tree; a repeated key keeps its first place and takes the last value.
class TreeBuilder : public rapidjson::BaseReaderHandler<rapidjson::UTF8<>, TreeBuilder> {
public:
    bool Null() { return put(Value()); }
    bool Bool(bool b) { return put(Value(b)); }
    bool Int(int i) { return put(Value(static_cast<std::int64_t>(i))); }
    bool Uint(unsigned u) { return put(Value(static_cast<std::int64_t>(u))); }
    bool Int64(std::int64_t i) { return put(Value(i)); }
    bool Uint64(std::uint64_t u)
    {
        if (u <= static_cast<std::uint64_t>(INT64_MAX))
            return put(Value(static_cast<std::int64_t>(u)));
        return put(Value(static_cast<double>(u)));
    }
    bool Double(double d) { return put(Value(d)); }
    bool String(const char* s, rapidjson::SizeType len, bool)
    {
        return put(Value(QString::fromUtf8(s, static_cast<qsizetype>(len))));
    }
    bool StartObject()
    {
        stack_.push_back(Frame{Value(Object{}), {}});
        return true;
    }
    bool Key(const char* s, rapidjson::SizeType len, bool)
    {
        stack_.back().key = QString::fromUtf8(s, static_cast<qsizetype>(len));
        return true;
    }
    bool EndObject(rapidjson::SizeType) { return finish(); }
    bool StartArray()
    {
        stack_.push_back(Frame{Value(Array{}), {}});
        return true;
    }
    bool EndArray(rapidjson::SizeType) { return finish(); }

    Value result;

private:
    struct Frame {
        Value container;
        QString key;
    };

    bool put(Value v)
    {
        if (stack_.empty()) {
            result = std::move(v);
            return true;
        }
        Frame& top = stack_.back();
        if (top.container.is_array())
            top.container.as_array().push_back(std::move(v));
        else
            set(top.container.as_object(), top.key, std::move(v));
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

[[noreturn]] void throw_parse_error(const rapidjson::Reader& reader)
{
    throw ParseError(std::string("JSON: ") + rapidjson::GetParseError_En(reader.GetParseErrorCode()) +
                     " (offset " + std::to_string(reader.GetErrorOffset()) + ")");
}

// Reads [[x, y], ...] straight into points.
class PointsHandler : public rapidjson::BaseReaderHandler<rapidjson::UTF8<>, PointsHandler> {
public:
    explicit PointsHandler(Points& out) : out_(out) {}

    bool Default() { return false; }
    bool Int(int i) { return number(i); }
    bool Uint(unsigned u) { return number(u); }
    bool Int64(std::int64_t i) { return number(static_cast<double>(i)); }
    bool Uint64(std::uint64_t u) { return number(static_cast<double>(u)); }
    bool Double(double d) { return number(d); }
    bool StartArray()
    {
        if (depth_ == 0) {
            depth_ = 1;
            return true;
        }
        if (depth_ == 1) {
            depth_ = 2;
            count_ = 0;
            return true;
        }
        return false;
    }
    bool EndArray(rapidjson::SizeType)
    {
        if (depth_ == 2) {
            if (count_ != 2)
                return false;
            out_.push_back(current_);
            depth_ = 1;
            return true;
        }
        depth_ = 0;
        return true;
    }

private:
    bool number(double d)
    {
        if (depth_ != 2 || count_ >= 2)
            return false;
        (count_ == 0 ? current_.x : current_.y) = d;
        ++count_;
        return true;
    }

    Points& out_;
    Point current_;
    int depth_ = 0;
    int count_ = 0;
};

}  // namespace

Value parse(std::string_view text)
{
    rapidjson::MemoryStream bytes(text.data(), text.size());
    rapidjson::EncodedInputStream<rapidjson::UTF8<>, rapidjson::MemoryStream> stream(bytes);
    rapidjson::Reader reader;
    TreeBuilder builder;
    if (!reader.Parse<PARSE_FLAGS>(stream, builder))
        throw_parse_error(reader);
    return std::move(builder.result);
}

Points parse_points(std::string_view text)
{
    rapidjson::MemoryStream bytes(text.data(), text.size());
    rapidjson::EncodedInputStream<rapidjson::UTF8<>, rapidjson::MemoryStream> stream(bytes);
    rapidjson::Reader reader;
    Points points;
    PointsHandler handler(points);
    if (!reader.Parse<PARSE_FLAGS>(stream, handler)) {
        if (reader.GetParseErrorCode() == rapidjson::kParseErrorTermination)
            throw ParseError("JSON: data points are not a list of [x, y] pairs");
        throw_parse_error(reader);
    }
    return points;
}

}  // namespace veltrano::json
