/*
 * Checks how the metadata helpers read and rewrite a stored JSON object text. parse yields the
 * object, or nothing when the text is not a JSON object. The readers (display_settings,
 * y_scale_from, experiment_date, double_integral and double_integral_settings) give defaults or
 * empty results for any missing, mistyped or out-of-range value. Writing starts from for_writing,
 * which yields an editable object keeping the stored keys in their stored order; json::set or
 * set_normalization then changes it and json::dump turns it back into text. Most tests are case
 * tables that attach the stored text to each failure message.
 */
#include "metadata.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>

using namespace veltrano;

namespace {

// Wraps UTF-8 in an engaged optional, so the cases below reach the path where text is present, as
// opposed to std::nullopt.
std::optional<QString> text(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

TEST(Metadata, BadOrMissingTextGivesDefaults)
{
    // A missing text, a null QString and an empty object all parse to an empty object, so parse is
    // engaged for them, unlike the bad cases below.
    const std::optional<QString> empty_cases[] = {std::nullopt, QString(), text("{}")};
    for (const auto& t : empty_cases) {
        ASSERT_TRUE(metadata::parse(t));
        EXPECT_TRUE(metadata::parse(t)->empty());
    }
    // Arrays, bare strings, numbers, JSON null, truncated objects and whitespace-only text all
    // count as unreadable. Each reader must then fall back to the same defaults a record with no
    // metadata gets.
    const std::optional<QString> bad_cases[] = {text("[1, 2]"),    text("not json"), text("\"text\""), text("3"),
                                                text("{\"a\": 1"), text("null"),     text("  ")};
    for (const auto& t : bad_cases) {
        // Every bad case is engaged, so dereferencing t for the message is sound.
        EXPECT_FALSE(metadata::parse(t)) << t->toStdString();
        EXPECT_TRUE(metadata::for_writing(t).empty());
        const auto s = metadata::display_settings(t);
        EXPECT_EQ(s.x_axis, QStringLiteral("magnetic_field"));
        EXPECT_EQ(s.x_unit, QStringLiteral("mT"));
        EXPECT_EQ(s.y_scale, 1.0);
        EXPECT_EQ(s.color, QStringLiteral("#2196F3"));
        EXPECT_EQ(metadata::experiment_date(t), QString());
    }
}

TEST(Metadata, WriterKeepsStoredKeysInTheirPlaces)
{
    // The custom value holds a NaN inside an array, and the date is not zero-padded; neither may
    // be rewritten by the round trip.
    const auto stored = text("{\"experiment_date\": \"2024-3-5\", \"spectrum_x_axis\": \"time\", "
                             "\"custom\": {\"z\": [1, NaN]}, \"spectrum_y_scale\": 10.0}");
    // json::set replaces existing keys where they stand and appends new ones at the end. So
    // spectrum_color comes last, and spectrum_y_scale 10.0 becomes 1.0 in the same place, still
    // dumped with its decimal point.
    json::Object obj = metadata::for_writing(stored);
    json::set(obj, QString::fromLatin1(metadata::SPECTRUM_X_AXIS), json::Value(QStringLiteral("wavelength")));
    json::set(obj, QString::fromLatin1(metadata::SPECTRUM_COLOR), json::Value(QStringLiteral("#F44336")));
    json::set(obj, QString::fromLatin1(metadata::SPECTRUM_Y_SCALE), json::Value(1.0));
    EXPECT_EQ(json::dump(json::Value(obj)),
              "{\"experiment_date\": \"2024-3-5\", \"spectrum_x_axis\": \"wavelength\", "
              "\"custom\": {\"z\": [1, NaN]}, \"spectrum_y_scale\": 1.0, \"spectrum_color\": \"#F44336\"}");
}

TEST(Metadata, YScaleConversions)
{
    struct Case {
        const char* stored;  // the value of spectrum_y_scale, as JSON text
        double expected;
    };
    // Numbers pass through, negatives included. Strings are read as decimals after trimming
    // whitespace, so "\t2.5\n" gives 2.5, and "1_000" gives 1000. A decimal comma, an empty
    // string, a non-number string and every non-number JSON type give the default 1.0.
    const Case cases[] = {
        {"10.0", 10.0},        {"0.01", 0.01},         {"1000", 1000.0}, {"\"10\"", 10.0},
        {"\" 1e-3 \"", 0.001}, {"\"\\t2.5\\n\"", 2.5}, {"\"abc\"", 1.0}, {"\"\"", 1.0},
        {"\"1,5\"", 1.0},      {"null", 1.0},          {"true", 1.0},    {"false", 1.0},
        {"{\"v\": 2}", 1.0},   {"[2]", 1.0},           {"-3", -3.0},     {"\"1_000\"", 1000.0},
    };
    for (const auto& c : cases) {
        // The stored value is spliced in as raw JSON text, so a case can hold any JSON type, not
        // only strings.
        const std::string record = std::string("{\"spectrum_y_scale\": ") + c.stored + "}";
        EXPECT_EQ(metadata::display_settings(QString::fromStdString(record)).y_scale, c.expected) << c.stored;
    }
    // With no value at all the scale is 1.0; an infinite number is passed through unchanged rather
    // than replaced.
    EXPECT_EQ(metadata::y_scale_from(nullptr), 1.0);
    const json::Value infinite(std::numeric_limits<double>::infinity());
    EXPECT_TRUE(std::isinf(metadata::y_scale_from(&infinite)));
}

TEST(Metadata, ParseDecimal)
{
    // Surrounding spaces are trimmed, a leading plus sign and a missing integer part are accepted,
    // and "NaN" gives an engaged NaN. Hex notation, inner whitespace and an empty string give
    // nothing.
    EXPECT_EQ(metadata::parse_decimal(QStringLiteral(" 1e-3 ")), 0.001);
    EXPECT_EQ(metadata::parse_decimal(QStringLiteral("+.5")), 0.5);
    EXPECT_TRUE(std::isnan(*metadata::parse_decimal(QStringLiteral("NaN"))));
    EXPECT_FALSE(metadata::parse_decimal(QStringLiteral("0x10")));
    EXPECT_FALSE(metadata::parse_decimal(QStringLiteral("1 2")));
    EXPECT_FALSE(metadata::parse_decimal(QString()));
}

TEST(Metadata, DisplaySettingsUseStoredValuesAndAxisDefaultUnit)
{
    struct Case {
        const char* stored;
        const char* axis;
        const char* unit;
        const char* color;
    };
    // When no unit is stored, the unit follows the axis: magnetic_field gives mT, time gives ns,
    // wavelength gives nm, magnetic_field_gauss gives Gauss. A stored unit or colour wins. A
    // non-string axis (5) or a null colour falls back to the defaults, and the unit then follows
    // the default axis.
    const Case cases[] = {
        {"{}", "magnetic_field", "mT", "#2196F3"},
        {"{\"spectrum_x_axis\": \"time\"}", "time", "ns", "#2196F3"},
        {"{\"spectrum_x_axis\": \"wavelength\"}", "wavelength", "nm", "#2196F3"},
        {"{\"spectrum_x_axis\": \"magnetic_field_gauss\"}", "magnetic_field_gauss", "Gauss", "#2196F3"},
        {"{\"spectrum_x_axis\": \"time\", \"spectrum_x_unit\": \"us\", \"spectrum_color\": \"#4CAF50\"}", "time", "us",
         "#4CAF50"},
        // Unknown values stand as they are; how they show is the panel's business.
        {"{\"spectrum_x_axis\": \"energy\", \"spectrum_x_unit\": \"eV\", \"spectrum_color\": \"#123456\"}", "energy",
         "eV", "#123456"},
        {"{\"spectrum_x_axis\": 5, \"spectrum_color\": null}", "magnetic_field", "mT", "#2196F3"},
    };
    for (const auto& c : cases) {
        const auto s = metadata::display_settings(QString::fromUtf8(c.stored));
        EXPECT_EQ(s.x_axis, QString::fromLatin1(c.axis)) << c.stored;
        EXPECT_EQ(s.x_unit, QString::fromLatin1(c.unit)) << c.stored;
        EXPECT_EQ(s.color, QString::fromLatin1(c.color)) << c.stored;
    }
}

TEST(Metadata, ExperimentDateAsTyped)
{
    // The date comes back exactly as typed, not reformatted; no key or no text gives an empty
    // string.
    EXPECT_EQ(metadata::experiment_date(text("{\"experiment_date\": \"2024-3-5\"}")), QStringLiteral("2024-3-5"));
    EXPECT_EQ(metadata::experiment_date(text("{\"spectrum_color\": \"#000000\"}")), QString());
    EXPECT_EQ(metadata::experiment_date(std::nullopt), QString());
}

TEST(Metadata, NormalizationAsStored)
{
    // Only an array counts as a normalization list. Its string members are kept in stored order
    // and others dropped, while a string, an object or unreadable text gives an empty list.
    const struct {
        const char* stored;
        QStringList names;
    } cases[] = {
        {"{}", {}},
        {"{\"spectrum_normalization\": []}", {}},
        {"{\"spectrum_normalization\": [\"scans\", \"power\"]}", {"scans", "power"}},
        // Unknown names are kept for whoever wrote them; other members are not names.
        {"{\"spectrum_normalization\": [\"temperature\", 3, null, \"gain\"]}", {"temperature", "gain"}},
        {"{\"spectrum_normalization\": \"scans\"}", {}},
        {"{\"spectrum_normalization\": {\"scans\": true}}", {}},
        {"not json", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(metadata::display_settings(QString::fromUtf8(c.stored)).normalization, c.names) << c.stored;
}

TEST(Metadata, NormalizationWritten)
{
    // The known names decide which stored names the user's choice replaces; any stored name
    // outside this list is kept.
    const QStringList known = {"scans", "gain", "power", "conversion_time"};
    const struct {
        const char* stored;
        QStringList chosen;
        const char* written;
    } cases[] = {
        // A record that never had the key and gets no choice stays as it was.
        {"{\"spectrum_color\": \"#000000\"}", {}, "{\"spectrum_color\": \"#000000\"}"},
        {"{}", {"gain", "scans"}, "{\"spectrum_normalization\": [\"gain\", \"scans\"]}"},
        {"{\"spectrum_normalization\": [\"power\"], \"spectrum_color\": \"#000000\"}",
         {},
         "{\"spectrum_color\": \"#000000\"}"},
        {"{\"spectrum_normalization\": [\"temperature\", \"power\"], \"spectrum_color\": \"#000000\"}",
         {"scans"},
         "{\"spectrum_normalization\": [\"scans\", \"temperature\"], \"spectrum_color\": \"#000000\"}"},
        {"{\"spectrum_normalization\": [\"temperature\"]}", {}, "{\"spectrum_normalization\": [\"temperature\"]}"},
    };
    for (const auto& c : cases) {
        json::Object record = metadata::for_writing(QString::fromUtf8(c.stored));
        metadata::set_normalization(record, c.chosen, known);
        EXPECT_EQ(json::dump(json::Value(record)), std::string(c.written)) << c.stored;
    }
}

TEST(Metadata, DoubleIntegralAsStored)
{
    // A double integral needs an object whose value is a number and whose unit is G^2 or mT^2. A
    // string value, NaN, the unit T^2, a missing unit, an array or a non-object record give
    // nothing. Extra keys such as baseline_order are ignored, and the integer 3 reads as 3.0.
    const struct {
        const char* stored;
        std::optional<double> value;
        const char* unit;
    } cases[] = {
        {"{\"spectrum_double_integral\": {\"value\": 12.5, \"unit\": \"G^2\", \"baseline_order\": 1}}", 12.5, "G^2"},
        {"{\"spectrum_double_integral\": {\"value\": 3, \"unit\": \"mT^2\"}}", 3.0, "mT^2"},
        {"{}", std::nullopt, ""},
        {"{\"spectrum_double_integral\": {\"value\": \"12.5\", \"unit\": \"G^2\"}}", std::nullopt, ""},
        {"{\"spectrum_double_integral\": {\"value\": NaN, \"unit\": \"G^2\"}}", std::nullopt, ""},
        {"{\"spectrum_double_integral\": {\"value\": 1, \"unit\": \"T^2\"}}", std::nullopt, ""},
        {"{\"spectrum_double_integral\": {\"value\": 1}}", std::nullopt, ""},
        {"{\"spectrum_double_integral\": [1, \"G^2\"]}", std::nullopt, ""},
        {"[]", std::nullopt, ""},
    };
    for (const auto& c : cases) {
        const std::optional<metadata::DoubleIntegral> got = metadata::double_integral(QString::fromUtf8(c.stored));
        ASSERT_EQ(got.has_value(), c.value.has_value()) << c.stored;
        if (got) {
            EXPECT_EQ(got->value, *c.value) << c.stored;
            EXPECT_EQ(got->unit, QString::fromLatin1(c.unit)) << c.stored;
        }
    }
}

}  // namespace

namespace {

TEST(Metadata, DoubleIntegralOnlyWhenValueAndUnitAreSound)
{
    struct Case {
        const char* stored;
        std::optional<double> value;
        const char* unit;
    };
    // Key order inside the object does not matter, and a negative value is accepted. An infinite
    // value, a null entry, no entry, unreadable text and an empty string all give nothing.
    const Case cases[] = {
        {R"({"spectrum_double_integral": {"value": 1234.5, "unit": "G^2", "baseline_order": 1}})", 1234.5, "G^2"},
        {R"({"spectrum_double_integral": {"unit": "mT^2", "value": -2}})", -2.0, "mT^2"},
        {R"({"spectrum_double_integral": {"value": 1.0, "unit": "T^2"}})", std::nullopt, ""},
        {R"({"spectrum_double_integral": {"value": "1.0", "unit": "G^2"}})", std::nullopt, ""},
        {R"({"spectrum_double_integral": {"value": NaN, "unit": "G^2"}})", std::nullopt, ""},
        {R"({"spectrum_double_integral": {"value": Infinity, "unit": "G^2"}})", std::nullopt, ""},
        {R"({"spectrum_double_integral": {"value": 1.0}})", std::nullopt, ""},
        {R"({"spectrum_double_integral": [1.0, "G^2"]})", std::nullopt, ""},
        {R"({"spectrum_double_integral": null})", std::nullopt, ""},
        {R"({"spectrum_x_axis": "time"})", std::nullopt, ""},
        {"not json", std::nullopt, ""},
        {"", std::nullopt, ""},
    };
    for (const Case& c : cases) {
        const auto integral = metadata::double_integral(text(c.stored));
        ASSERT_EQ(integral.has_value(), c.value.has_value()) << c.stored;
        if (integral) {
            EXPECT_EQ(integral->value, *c.value) << c.stored;
            EXPECT_EQ(integral->unit, QString::fromLatin1(c.unit)) << c.stored;
        }
    }
}

TEST(Metadata, DoubleIntegralSettingsEachInItsRange)
{
    // Each setting is judged on its own value: baseline_order 0, edge_fraction 0.15,
    // integral_baseline_order 3.0 (read as the integer 3) and a numeric spectrum_id 7 are
    // accepted.
    const auto full = metadata::double_integral_settings(
        text(R"({"spectrum_double_integral": {"value": 1.0, "unit": "G^2", "baseline_order": 0, )"
             R"("edge_fraction": 0.15, "integral_baseline_order": 3.0, "spectrum_id": 7}})"));
    EXPECT_EQ(full.baseline_order, 0);
    EXPECT_EQ(full.edge_fraction, 0.15);
    EXPECT_EQ(full.integral_baseline_order, 3);
    EXPECT_EQ(full.spectrum_id, 7);

    // Here baseline_order 2, edge_fraction 0.5, a fractional integral_baseline_order and a string
    // spectrum_id are each rejected, leaving every field empty.
    const auto bad = metadata::double_integral_settings(
        text(R"({"spectrum_double_integral": {"baseline_order": 2, "edge_fraction": 0.5, )"
             R"("integral_baseline_order": 1.5, "spectrum_id": "7"}})"));
    EXPECT_FALSE(bad.baseline_order);
    EXPECT_FALSE(bad.edge_fraction);
    EXPECT_FALSE(bad.integral_baseline_order);
    EXPECT_FALSE(bad.spectrum_id);

    const auto none = metadata::double_integral_settings(text("{}"));
    EXPECT_FALSE(none.baseline_order || none.edge_fraction || none.integral_baseline_order || none.spectrum_id);
}

}  // namespace
