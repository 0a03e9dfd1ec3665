#include "json.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

using namespace veltrano;

TEST(JsonDouble, ShortestRoundTripForms)
{
    struct Case {
        double value;
        const char* text;
    };
    const Case cases[] = {
        {2.0, "2.0"},
        {0.012, "0.012"},
        {1e-05, "1e-05"},
        {1e16, "1e+16"},
        {1e15, "1000000000000000.0"},
        {0.0001, "0.0001"},
        {330.5, "330.5"},
        {-2.0, "-2.0"},
        {0.1, "0.1"},
        {1.5e-05, "1.5e-05"},
        {123456789012345680.0, "1.2345678901234568e+17"},
        {-0.0, "-0.0"},
        {0.0, "0.0"},
        {1e100, "1e+100"},
        {5e-324, "5e-324"},
        {1.7976931348623157e308, "1.7976931348623157e+308"},
        {std::numeric_limits<double>::quiet_NaN(), "NaN"},
        {std::numeric_limits<double>::infinity(), "Infinity"},
        {-std::numeric_limits<double>::infinity(), "-Infinity"},
        {0.30000000000000004, "0.30000000000000004"},
        {100.0, "100.0"},
        {1234.5678, "1234.5678"},
        // Where the shortest digits or the layout change.
        {1e23, "1e+23"},
        {1e22, "1e+22"},
        {9007199254740993.0, "9007199254740992.0"},
        {9999999999999998.0, "9999999999999998.0"},
        {9.999999999999999e-05, "9.999999999999999e-05"},
        {0.001, "0.001"},
        {123456.0, "123456.0"},
        {123456789.12345679, "123456789.12345679"},
        {2.2250738585072014e-308, "2.2250738585072014e-308"},
        {2.225073858507201e-308, "2.225073858507201e-308"},
        {1.5e-323, "1.5e-323"},
        {-1.5e-300, "-1.5e-300"},
        {3300.0001, "3300.0001"},
        {0.7999999999999999, "0.7999999999999999"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(json::format_double(c.value), c.text) << c.text;
}

// The layout over std::to_chars' shortest digits, as the store has always
// written doubles: the formatter must give the same text for every double.
static std::string reference_text(double d)
{
    if (std::isnan(d))
        return "NaN";
    if (std::isinf(d))
        return d > 0 ? "Infinity" : "-Infinity";
    char sci[40];
    const auto end = std::to_chars(sci, sci + sizeof sci, d, std::chars_format::scientific).ptr;
    const std::string text(sci, end);
    const std::size_t e = text.find('e');
    const bool negative = text[0] == '-';
    std::string digits;
    for (std::size_t i = negative ? 1 : 0; i < e; ++i)
        if (text[i] != '.')
            digits += text[i];
    const int exponent = std::stoi(text.substr(e + 1));
    std::string out = negative ? "-" : "";
    const int n = static_cast<int>(digits.size());
    if (exponent < -4 || exponent > 15) {
        out += digits.substr(0, 1);
        if (n > 1)
            out += "." + digits.substr(1);
        const std::string mag = std::to_string(std::abs(exponent));
        return out + (exponent < 0 ? "e-" : "e+") + (mag.size() < 2 ? "0" : "") + mag;
    }
    if (exponent < 0)
        return out + "0." + std::string(static_cast<std::size_t>(-exponent - 1), '0') + digits;
    if (n <= exponent + 1)
        return out + digits + std::string(static_cast<std::size_t>(exponent + 1 - n), '0') + ".0";
    return out + digits.substr(0, static_cast<std::size_t>(exponent + 1)) + "." +
           digits.substr(static_cast<std::size_t>(exponent + 1));
}

TEST(JsonDouble, SameTextAsTheReferenceForManyDoubles)
{
    std::vector<double> values;
    // Powers of ten and their neighbours, where the layout and the digits turn.
    for (int e = -325; e <= 308; ++e) {
        for (int m = 1; m <= 9; ++m) {
            const double d = m * std::pow(10.0, e);
            for (double v : {d, std::nextafter(d, 0.0), std::nextafter(d, HUGE_VAL)})
                values.insert(values.end(), {v, -v});
        }
    }
    for (double v : {std::numeric_limits<double>::min(), std::numeric_limits<double>::denorm_min(),
                     std::numeric_limits<double>::max(), std::numeric_limits<double>::epsilon(), 0x1p53, 0x1p53 + 2,
                     0x1p-1074 * 3, 0.0, -0.0})
        values.push_back(v);
    // Any bit pattern, and instrument-like values with few and with all digits.
    std::uint64_t state = 0x243f6a8885a308d3ull;
    for (int i = 0; i < 300000; ++i) {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        double bits = 0.0;
        std::memcpy(&bits, &state, sizeof bits);
        const double unit = static_cast<double>(state >> 11) * 0x1p-53;
        values.insert(values.end(), {bits, 3300.0 + i * 0.0002, std::round(unit * 3e8) / 1e4, (unit - 0.5) * 3e4});
    }
    int mismatches = 0;
    for (double v : values) {
        const std::string text = json::format_double(v);
        if (text != reference_text(v) && ++mismatches <= 10)
            ADD_FAILURE() << text << " != " << reference_text(v);
    }
    EXPECT_EQ(mismatches, 0) << "of " << values.size();
}

TEST(JsonDump, TextForm)
{
    json::Object obj;
    json::set(obj, "b", json::Value(1));
    json::set(obj, "a", json::Value(QStringLiteral("Образец")));
    json::set(obj, "b", json::Value(2.5));
    json::set(obj, "n", json::Value());
    json::set(obj, "list", json::Array{json::Value(true), json::Value(false)});
    EXPECT_EQ(json::dump(obj), "{\"b\": 2.5, \"a\": \"\\u041e\\u0431\\u0440\\u0430\\u0437\\u0435\\u0446\", "
                               "\"n\": null, \"list\": [true, false]}");
    EXPECT_EQ(json::dump(json::Value(QString::fromUtf8("\"q\\\n\t\x01\x7f 😀"))),
              "\"\\\"q\\\\\\n\\t\\u0001\\u007f \\ud83d\\ude00\"");
    EXPECT_EQ(json::dump_points({{330.5, 0.012}, {1e-05, std::nan("")}, {1e16, -2.0}}),
              "[[330.5, 0.012], [1e-05, NaN], [1e+16, -2.0]]");
}

TEST(JsonParse, AcceptsSpecialTokensAndRoundTrips)
{
    const auto v = json::parse("{\"x\": [NaN, Infinity, -Infinity, 1, 2.5], \"\\u041e\": \"\\u041e\"}");
    ASSERT_TRUE(v.is_object());
    const auto& arr = json::find(v.as_object(), u"x")->as_array();
    EXPECT_TRUE(std::isnan(arr[0].as_double()));
    EXPECT_EQ(arr[1].as_double(), std::numeric_limits<double>::infinity());
    EXPECT_EQ(arr[2].as_double(), -std::numeric_limits<double>::infinity());
    EXPECT_TRUE(arr[3].is_int());
    EXPECT_EQ(json::find(v.as_object(), u"О")->as_string(), QStringLiteral("О"));
    EXPECT_THROW(json::parse("{bad}"), json::ParseError);
    EXPECT_THROW(json::parse("[1] 2"), json::ParseError);
    const Points pts = json::parse_points("[[330.5, 0.012], [1e-05, NaN], [1, -2]]");
    ASSERT_EQ(pts.size(), 3u);
    EXPECT_EQ(pts[2].x, 1.0);
    EXPECT_THROW(json::parse_points("[[1, 2, 3]]"), json::ParseError);
    EXPECT_THROW(json::parse_points("{\"a\": 1}"), json::ParseError);
}

TEST(JsonParse, NumbersAgreeWithThePointReader)
{
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        const char* text;
        json::Value value;
    } accepted[] = {
        {"0e+160", json::Value(0.0)},
        {"-0e+300", json::Value(-0.0)},
        {"0.0000e-400", json::Value(0.0)},
        {"1e-400", json::Value(0.0)},
        {"-1e-400", json::Value(-0.0)},
        {"1.7976931348623157e308", json::Value(1.7976931348623157e308)},
        {"123456789012345678901234567890", json::Value(1.2345678901234568e29)},
        {"-9223372036854775808", json::Value(std::numeric_limits<std::int64_t>::min())},
        {"9223372036854775808", json::Value(9223372036854775808.0)},
        {"-0", json::Value(0)},
        {"3300.0001", json::Value(3300.0001)},
        {"-Infinity", json::Value(-inf)},
    };
    for (const auto& c : accepted) {
        const json::Value v = json::parse(c.text);
        EXPECT_EQ(v, c.value) << c.text;
        EXPECT_EQ(json::dump(v), json::dump(c.value)) << c.text;  // sign of zero, whole or not
    }
    const char* rejected[] = {"1000e306", "1e400", "-1e400", "NaN.5", "NaNe+03", "Infe5", "Inf", "-Inf", "-NaN", "nan"};
    for (const char* text : rejected)
        EXPECT_THROW(json::parse(text), json::ParseError) << text;
}

TEST(JsonParse, DeepNestingIsRefused)
{
    const auto nested = [](std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
    EXPECT_NO_THROW(json::parse(nested(1000)));
    EXPECT_THROW(json::parse(nested(1001)), json::ParseError);
    EXPECT_THROW(json::parse(nested(1000000)), json::ParseError);  // would overflow the stack
}

TEST(JsonPoints, ReaderAcceptsJsonNumbersAndRejectsTheRest)
{
    struct Case {
        const char* text;
        double x, y;
    };
    const double inf = std::numeric_limits<double>::infinity();
    const Case accepted[] = {
        {" \t\r\n[ [ -0 ,\n1E+2 ] ] \n", -0.0, 100.0},
        {"[[5e-324, 1e-400]]", 5e-324, 0.0},  // subnormal kept, underflow gives zero
        {"[[-1e-400, 1.7976931348623157e308]]", -0.0, 1.7976931348623157e308},
        {"[[0.000001e-320, 123456789012345678901234567890]]", 0.0, 1.2345678901234568e29},
        {"[[Infinity, -Infinity]]", inf, -inf},
        {"[[3300.0001, 0.30000000000000004]]", 3300.0001, 0.30000000000000004},
        {"[[1, 2]]", 1.0, 2.0},
    };
    for (const auto& c : accepted) {
        const Points pts = json::parse_points(c.text);
        ASSERT_EQ(pts.size(), 1u) << c.text;
        EXPECT_EQ(pts[0].x, c.x) << c.text;
        EXPECT_EQ(std::signbit(pts[0].x), std::signbit(c.x)) << c.text;
        EXPECT_EQ(pts[0].y, c.y) << c.text;
    }
    EXPECT_TRUE(std::isnan(json::parse_points("[[NaN, 0]]")[0].x));
    EXPECT_TRUE(json::parse_points(" [ ] ").empty());

    const char* rejected[] = {
        "",
        "[",
        "[[1, 2]",
        "[[1, 2],]",
        "[[1, 2] [3, 4]]",
        "[[1, 2]] x",
        "[[01, 2]]",
        "[[1., 2]]",
        "[[.5, 2]]",
        "[[+1, 2]]",
        "[[-, 2]]",
        "[[1e, 2]]",
        "[[Inf, 2]]",
        "[[-NaN, 2]]",
        "[[nan, 2]]",
        "[[1, 2, 3]]",
        "[[1]]",
        "[[\"1\", 2]]",
        "[[null, 2]]",
        "[1, 2]",
        "{\"a\": 1}",
        "[[1e400, 2]]",
        "[[-1e400, 2]]",
        "[[0x10, 2]]",
        "[[1,\v2]]",
    };
    for (const char* text : rejected)
        EXPECT_THROW(json::parse_points(text), json::ParseError) << text;
}

TEST(JsonPoints, RandomDoublesRoundTripExactly)
{
    Points points;
    std::uint64_t state = 12345;
    for (int i = 0; i < 20000; ++i) {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        double x = 0.0, y = 0.0;
        std::memcpy(&x, &state, sizeof x);  // any bit pattern, subnormals included
        y = static_cast<double>(state >> 11) * 0x1p-53 * std::pow(10.0, i % 40 - 20);
        points.push_back({std::isnan(x) ? 0.5 : x, -y});
    }
    EXPECT_EQ(json::parse_points(json::dump_points(points)), points);
}

namespace {

std::uint64_t bits_of(double d)
{
    std::uint64_t b = 0;
    std::memcpy(&b, &d, sizeof b);
    return b;
}

double reference_double(const std::string& text)
{
    double d = 0.0;
    std::from_chars(text.data(), text.data() + text.size(), d);
    return d;
}

// Every text as both coordinates of a point; each must read as the very double
// from_chars gives (bit for bit, so signed zeros count).
void expect_same_doubles_as_from_chars(const std::vector<std::string>& texts)
{
    std::string list = "[";
    for (const std::string& t : texts)
        list += (list.size() > 1 ? ", [" : "[") + t + ", " + t + "]";
    list += "]";
    const Points points = json::parse_points(list);
    ASSERT_EQ(points.size(), texts.size());
    for (std::size_t i = 0; i < texts.size(); ++i) {
        const std::uint64_t expected = bits_of(reference_double(texts[i]));
        ASSERT_EQ(bits_of(points[i].x), expected) << texts[i];
        ASSERT_EQ(bits_of(points[i].y), expected) << texts[i];
    }
}

}  // namespace

TEST(JsonPoints, NumbersAreTheDoublesOfFromChars)
{
    // Edges of the exact short path (digits that fit 2^53, powers of ten up to 22)
    // and classic hard cases on either side of them.
    expect_same_doubles_as_from_chars({
        "0",
        "-0",
        "0.0",
        "-0.0",
        "0.000",
        "0e+22",
        "-0e-300",
        "1",
        "-1",
        "1e0",
        "-1e-0",
        "1E5",
        "1e+05",
        "0.1",
        "0.2",
        "0.3",
        "0.30000000000000004",
        "-1.5e-3",
        "7.7e-1",
        "3300.0002",
        "-1234.567891",
        "2.718281828459045",
        "9007199254740991",
        "9007199254740992",
        "9007199254740993",
        "9007199254740995",
        "9007199254740993e-22",
        "9007199254740991e22",
        "9007199254740991e-22",
        "9007199254740992e-23",
        "4503599627370497.5",
        "1e22",
        "1e-22",
        "1e23",
        "1e-23",
        "12345e18",
        "12345e-27",
        "0.00000000000000000000001",
        "0.0000000000000000000001",
        "123456789012345678",
        "12345678901234567890",
        "1.00000000000000000000",
        "100000000000000000000",
        "8.98846567431158e307",
        "1.7976931348623157e308",
        "2.2250738585072014e-308",
        "2.2250738585072011e-308",
        "4.9e-324",
        "5e-324",
        "1e-320",
        "179769313486231570000000000000e279",
        "0.1e1",
        "10e-1",
        "1e-5",
        "1e-05",
        "1e+16",
        "123.456e2",
        "3.0000000000000004",
        "1.7976931348623157e308",
        "0.9999999999999999",
        "999999999999999.9",
    });
}

TEST(JsonPoints, RandomDecimalTextsAreTheDoublesOfFromChars)
{
    // A million texts: decimals of 1 to 20 digits with the point anywhere and an
    // optional exponent, and the shortest texts of random doubles.
    std::vector<std::string> texts;
    std::uint64_t state = 2024;
    const auto next = [&state] {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return state;
    };
    char buf[64];
    for (int i = 0; i < 1000000; ++i) {
        const std::uint64_t r = next();
        if (i % 4 == 3) {
            double d = 0.0;
            const std::uint64_t b = next();
            std::memcpy(&d, &b, sizeof d);
            if (!std::isfinite(d))
                d = static_cast<double>(r >> 11) * 0x1p-40;
            texts.emplace_back(buf, std::to_chars(buf, buf + sizeof buf, d).ptr);
            continue;
        }
        std::string digits = std::to_string(next() % 10000000000000000000ull);
        digits.resize(std::min<std::size_t>(digits.size(), 1 + r % 20));
        std::string t = (r >> 8) % 3 == 0 ? "-" : "";
        const std::size_t point = (r >> 16) % (digits.size() + 1);
        if (point == 0 && (r >> 40) % 2 == 0)
            t += "0." + std::string((r >> 44) % 25, '0') + digits;  // leading zeros of a small fraction
        else if (point == 0 || point == digits.size())
            t += digits;
        else
            t += digits.substr(0, point) + "." + digits.substr(point);
        if ((r >> 24) % 2 == 0)
            t += "e" + std::to_string(static_cast<int>((r >> 32) % 61) - 30);
        texts.push_back(t);
    }
    expect_same_doubles_as_from_chars(texts);
}

TEST(JsonPoints, EachPointIsTheTextOfItsTwoNumbers)
{
    // Every layout and sign, and the values written apart (zeros, NaN, the
    // infinities) as x, as y and as both.
    std::vector<double> values = {0.0,     -0.0, std::nan(""), HUGE_VAL, -HUGE_VAL, 5e-324, -1.7976931348623157e308,
                                  1e16,    1e15, 123456.0,     0.0001,   0.00001,   -2.5,   3300.0002000002,
                                  1.5e-300};
    std::uint64_t state = 0x9e3779b97f4a7c15ull;
    for (int i = 0; i < 20000; ++i) {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        double bits = 0.0;
        std::memcpy(&bits, &state, sizeof bits);
        values.insert(values.end(), {bits, 3300.0 + i * 0.0002, (static_cast<double>(state >> 11) * 0x1p-53 - 0.5)});
    }
    Points points;
    for (std::size_t i = 0; i < values.size(); ++i)
        for (std::size_t j : {i, (i + 1) % values.size(), (i * 7 + 3) % values.size()})
            points.push_back({values[i], values[j]});
    std::string expected = "[";
    for (const Point& p : points)
        expected += (expected.size() > 1 ? ", [" : "[") + json::format_double(p.x) + ", " + json::format_double(p.y) +
                    "]";
    EXPECT_EQ(json::dump_points(points), expected + "]");
}

TEST(JsonPoints, LargeSpectrumTextIsThePointsInOrder)
{
    // Large enough to be written by several threads a chunk at a time: at the
    // threshold, a whole number of chunks, and one point past a chunk.
    for (const int size : {200000, 8192 * 25, 8192 * 30 + 1, 450001}) {
        SCOPED_TRACE(size);
        Points points;
        std::string expected = "[";
        for (int i = 0; i < size; ++i) {
            points.push_back({3300.0 + i * 0.0001, std::sin(i * 0.001) * (i % 7 == 0 ? 1e-7 : 1e4)});
            expected += (i ? ", [" : "[") + json::format_double(points.back().x) + ", " +
                        json::format_double(points.back().y) + "]";
        }
        EXPECT_EQ(json::dump_points(points), expected + "]");
    }
}

// A text handed out in pieces of at most `piece` bytes, as a stored value is read.
class PiecewiseSource : public json::PointsSource {
public:
    explicit PiecewiseSource(std::string text) : PointsSource(text.size()), text_(std::move(text)) {}
    void read(std::size_t offset, char* out, std::size_t n) override
    {
        ASSERT_LE(offset + n, text_.size());
        std::memcpy(out, text_.data() + offset, n);
        ++reads;
    }
    int reads = 0;

private:
    std::string text_;
};

TEST(JsonPoints, ReadInWindowsGivesTheSamePointsOrTheSameError)
{
    Points many;
    for (int i = 0; i < 40000; ++i)
        many.push_back({3300.0 + i * 0.0001, std::sin(i * 0.01) * 1e4 + 1.0 / (i + 3)});
    const std::string big = json::dump_points(many);
    std::string spaced = big;
    spaced.insert(262000, std::string(9000, ' '));  // a run of blanks across a window's end
    std::string cut = big;
    cut.insert(300000, "[1, \"2\"], ");
    // Large enough to be read in two parts at once.
    Points more;
    for (int i = 0; i < 150000; ++i)
        more.push_back({3300.0 + i * 0.0001, std::cos(i * 0.01) * 1e4 - 1.0 / (i + 7)});
    const std::string huge = json::dump_points(more);
    std::string bad_head = huge, bad_tail = huge;
    bad_head.replace(1000000, 1, "x");
    bad_tail.replace(4000000, 1, "x");
    const std::string texts[] = {
        huge,
        bad_head,
        bad_tail,
        huge + "]",
        huge.substr(0, huge.size() - 1) + ",]",
        big,
        spaced,
        cut,
        big + std::string(600000, '\n'),
        big + " x",
        big.substr(0, big.size() - 1),
        "[]",
        " [ [1,2] , [3 ,4]] ",
        "[[-0.0, -Infinity]]",
        "",
        "[",
        "[[1, 2]",
        "[[1, 2]]]",
        "[[1e400, 2]]",
        "[[1, 2], [3, 4],]",
        "{\"a\": 1}",
    };
    for (const std::string& text : texts) {
        PiecewiseSource source(text);
        std::string expected_error, error;
        Points expected, points;
        try {
            expected = json::parse_points(text);
        } catch (const json::ParseError& e) {
            expected_error = e.what();
        }
        try {
            points = json::parse_points(source);
        } catch (const json::ParseError& e) {
            error = e.what();
        }
        EXPECT_EQ(error, expected_error) << text.substr(0, 40);
        EXPECT_EQ(points, expected) << text.substr(0, 40);
    }
    PiecewiseSource source(big);
    EXPECT_EQ(json::parse_points(source), many);
    PiecewiseSource two_parts(huge);
    EXPECT_EQ(json::parse_points(two_parts), more);
    EXPECT_GT(source.reads, 1);  // read a window at a time
}

TEST(JsonParse, RepeatedKeyKeepsItsFirstPlaceAndTakesTheLastValue)
{
    const auto v = json::parse("{\"a\": 1, \"b\": 2, \"a\": 3}");
    EXPECT_EQ(json::dump(v), "{\"a\": 3, \"b\": 2}");
    // Many keys stay fast: the lookup of repeated keys is indexed.
    std::string big = "{";
    for (int i = 0; i < 50000; ++i)
        big += (i ? ", \"k" : "\"k") + std::to_string(i) + "\": " + std::to_string(i);
    big += ", \"k7\": -1}";
    const auto parsed = json::parse(big);
    ASSERT_EQ(parsed.as_object().size(), 50000u);
    EXPECT_EQ(json::find(parsed.as_object(), u"k7")->as_int(), -1);
}
