// JSON values with ordered objects, the store's exact text form, and a reader
// that also accepts NaN, Infinity and -Infinity.
#pragma once

#include <QString>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace veltrano {

// One spectrum point; stored x values are in gauss, nanoseconds or nanometres.
struct Point {
    double x = 0.0;
    double y = 0.0;
    bool operator==(const Point&) const = default;
};
using Points = std::vector<Point>;

namespace json {

class Value;
using Array = std::vector<Value>;
// Members keep the order in which their keys were first added.
using Object = std::vector<std::pair<QString, Value>>;

class ParseError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class Value {
public:
    enum class Type { Null, Bool, Int, Double, String, Array, Object };

    Value() = default;
    Value(std::nullptr_t) {}
    Value(bool b) : v_(b) {}
    Value(int i) : v_(static_cast<std::int64_t>(i)) {}
    Value(std::int64_t i) : v_(i) {}
    Value(double d) : v_(d) {}
    Value(const QString& s) : v_(s) {}
    Value(const char* utf8) : v_(QString::fromUtf8(utf8)) {}
    Value(Array a) : v_(std::move(a)) {}
    Value(Object o) : v_(std::move(o)) {}

    Type type() const { return static_cast<Type>(v_.index()); }
    bool is_null() const { return type() == Type::Null; }
    bool is_bool() const { return type() == Type::Bool; }
    bool is_int() const { return type() == Type::Int; }
    bool is_double() const { return type() == Type::Double; }
    bool is_number() const { return is_int() || is_double(); }
    bool is_string() const { return type() == Type::String; }
    bool is_array() const { return type() == Type::Array; }
    bool is_object() const { return type() == Type::Object; }

    // Accessors assume the matching type (checked with the is_ functions).
    bool as_bool() const { return std::get<bool>(v_); }
    std::int64_t as_int() const { return std::get<std::int64_t>(v_); }
    // Any number as a double.
    double as_double() const;
    const QString& as_string() const { return std::get<QString>(v_); }
    const Array& as_array() const { return std::get<Array>(v_); }
    Array& as_array() { return std::get<Array>(v_); }
    const Object& as_object() const { return std::get<Object>(v_); }
    Object& as_object() { return std::get<Object>(v_); }

    bool operator==(const Value& other) const;

private:
    std::variant<std::monostate, bool, std::int64_t, double, QString, Array, Object> v_;
};

// Object helpers: lookups by key, and set() that keeps an existing key's place.
const Value* find(const Object& obj, QStringView key);
Value* find(Object& obj, QStringView key);
void set(Object& obj, const QString& key, Value value);
bool remove(Object& obj, QStringView key);

// The store's text form: one line, ", " and ": " separators, non-ASCII as
// lower-case \uXXXX escapes, doubles in their shortest round-trip form.
std::string dump(const Value& value);
void dump_to(std::string& out, const Value& value);
// Shortest round-trip text of a double: 2.0, 0.012, 1e-05, 1e+16, NaN, Infinity.
std::string format_double(double d);
void append_double(std::string& out, double d);
void append_string(std::string& out, QStringView s);

// Standard JSON plus the bare tokens NaN, Infinity and -Infinity.
Value parse(std::string_view text);

// Fast paths for spectra: [[x, y], ...] without building a Value tree.
std::string dump_points(const Points& points);
// The most text one point takes there: two doubles of up to 24 characters,
// its brackets and the ", " before the next one.
inline constexpr std::size_t LONGEST_POINT_TEXT = 54;

// The same text as dump_points, written straight into one buffer of its own
// that is handed on as it is (the store binds it without a copy).
class PointsText {
public:
    explicit PointsText(const Points& points);
    PointsText(const PointsText&) = delete;
    PointsText& operator=(const PointsText&) = delete;
    ~PointsText();
    std::string_view view() const { return {data_, size_}; }

private:
    void release();

    char* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t pages_ = 0;  // the size of a block of whole pages; 0: from malloc
};
Points parse_points(std::string_view text);

// A text of known size that is read in pieces (a large stored value).
class PointsSource {
public:
    explicit PointsSource(std::size_t text_size) : size(text_size) {}
    virtual ~PointsSource() = default;
    // Copies `n` bytes from `offset` into `out`; throws on failure.
    virtual void read(std::size_t offset, char* out, std::size_t n) = 0;
    const std::size_t size;
};
// parse_points over such a text, a window at a time: the same points or the same error.
Points parse_points(PointsSource& source);

}  // namespace json
}  // namespace veltrano
