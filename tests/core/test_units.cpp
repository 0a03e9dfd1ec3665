/*
 * Tests the x-axis unit tables. Each axis kind has a family of unit codes, each with a display
 * name, a scale factor and an axis label. The tests also cover each kind's default and stored
 * unit, conversion between codes and display names, and the y-axis label with its scale suffix.
 * Most lookups fall back rather than fail: unknown kinds count as magnetic fields, and unknown
 * codes resolve to the family's first row or to the kind's default. Kinds match only as exact
 * lowercase text.
 */
#include "json.h"
#include "units.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace veltrano;
using namespace veltrano::units;

namespace {

// Builds a QString from UTF-8 so Cyrillic literals compare as written.
QString q(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

TEST(Units, DefaultUnitPerKind)
{
    // Matching is exact and case-sensitive, so Time, unknown kinds, and empty or null text all get
    // mT.
    const struct {
        const char* kind;
        const char* unit;
    } cases[] = {
        {"time", "ns"}, {"wavelength", "nm"}, {"magnetic_field_gauss", "Gauss"}, {"magnetic_field", "mT"}, {"", "mT"},
        {"Time", "mT"}, {"frequency", "mT"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(get_default_x_unit(q(c.kind)), q(c.unit)) << c.kind;
    EXPECT_EQ(get_default_x_unit(QString()), q("mT"));
}

TEST(Units, DisplayMapIsTheKindsFamilyInOrder)
{
    using Map = std::vector<std::pair<QString, QString>>;
    // magnetic_field_gauss, unknown kinds and null all share the magnetic family in this row
    // order.
    const Map magnetic{{q("mT"), q("мТл")}, {q("T"), q("Тл")}, {q("Gauss"), q("Гс")}};
    const Map time{{q("ns"), q("нс")}, {q("us"), q("мкс")}, {q("ms"), q("мс")}, {q("s"), q("с")}};
    const Map wavelength{{q("nm"), q("нм")}, {q("um"), q("мкм")}, {q("m"), q("м")}};
    EXPECT_EQ(get_x_unit_display_map(q("magnetic_field")), magnetic);
    EXPECT_EQ(get_x_unit_display_map(q("magnetic_field_gauss")), magnetic);
    EXPECT_EQ(get_x_unit_display_map(q("unknown")), magnetic);
    EXPECT_EQ(get_x_unit_display_map(QString()), magnetic);
    EXPECT_EQ(get_x_unit_display_map(q("time")), time);
    EXPECT_EQ(get_x_unit_display_map(q("wavelength")), wavelength);
}

TEST(Units, MultiplierAndLabel)
{
    // Factors convert from the stored unit. Magnetic values are kept in gauss, so mT is ×0.1 and T
    // is ×0.0001. Time is kept in ns, so s is ×1e-9. Wavelength is kept in nm, so m is ×1e-9.
    const struct {
        const char* kind;
        const char* unit;
        double factor;
        const char* label;
    } cases[] = {
        {"magnetic_field", "mT", 0.1, "Магнитное поле (мТл)"},
        {"magnetic_field", "T", 0.0001, "Магнитное поле (Тл)"},
        {"magnetic_field", "Gauss", 1.0, "Магнитное поле (Гаусс)"},
        {"magnetic_field_gauss", "Gauss", 1.0, "Магнитное поле (Гаусс)"},
        {"time", "ns", 1.0, "Время (нс)"},
        {"time", "us", 0.001, "Время (мкс)"},
        {"time", "ms", 1e-06, "Время (мс)"},
        {"time", "s", 1e-09, "Время (с)"},
        {"wavelength", "nm", 1.0, "Длина волны (нм)"},
        {"wavelength", "um", 0.001, "Длина волны (мкм)"},
        {"wavelength", "m", 1e-09, "Длина волны (м)"},
        // Codes outside the family fall back to the family's first row, even
        // where that is not the kind's default unit.
        {"magnetic_field_gauss", "ns", 0.1, "Магнитное поле (мТл)"},
        {"magnetic_field_gauss", "", 0.1, "Магнитное поле (мТл)"},
        {"magnetic_field", "nm", 0.1, "Магнитное поле (мТл)"},
        {"time", "mT", 1.0, "Время (нс)"},
        {"wavelength", "Gauss", 1.0, "Длина волны (нм)"},
        // A display name is no code.
        {"time", "мкс", 1.0, "Время (нс)"},
        {"magnetic_field", "Тл", 0.1, "Магнитное поле (мТл)"},
        // Foreign kinds are magnetic fields.
        {"", "T", 0.0001, "Магнитное поле (Тл)"},
        {"spectrum", "us", 0.1, "Магнитное поле (мТл)"},
    };
    for (const auto& c : cases) {
        // Factors are compared exactly, so the tables must hold these very double values.
        const auto [factor, label] = get_x_unit_multiplier_and_label(q(c.kind), q(c.unit));
        EXPECT_EQ(factor, c.factor) << c.kind << " " << c.unit;
        EXPECT_EQ(label, q(c.label)) << c.kind << " " << c.unit;
    }
}

TEST(Units, ShownValues)
{
    // 3480 G on a magnetic_field axis in mT.
    auto [f, label] = get_x_unit_multiplier_and_label(q("magnetic_field"), q("mT"));
    // 3480 G × 0.1 gives 348 mT. It is compared within a few ulps because the product need not be
    // exact.
    EXPECT_DOUBLE_EQ(3480 * f, 348.0);
    EXPECT_EQ(label, q("Магнитное поле (мТл)"));

    // magnetic_field_gauss without a stored unit.
    const QString unit = get_default_x_unit(q("magnetic_field_gauss"));
    std::tie(f, label) = get_x_unit_multiplier_and_label(q("magnetic_field_gauss"), unit);
    EXPECT_EQ(3480 * f, 3480.0);
    EXPECT_EQ(label, q("Магнитное поле (Гаусс)"));

    // 2500 ns shown in microseconds.
    std::tie(f, label) = get_x_unit_multiplier_and_label(q("time"), q("us"));
    // 2500 ns × 0.001 gives 2.5 µs.
    EXPECT_DOUBLE_EQ(2500 * f, 2.5);
    EXPECT_EQ(label, q("Время (мкс)"));
}

TEST(Units, ToAndFromDisplayNames)
{
    // An unknown code maps to the family's first display name, and an unknown kind maps into the
    // magnetic family. A display name given as a code, such as мкм, counts as unknown.
    const struct {
        const char* kind;
        const char* code;
        const char* display;
    } to_cases[] = {
        {"time", "mT", "нс"},
        {"time", "us", "мкс"},
        {"magnetic_field", "T", "Тл"},
        {"magnetic_field_gauss", "ns", "Гс"},
        {"magnetic_field", "ns", "мТл"},
        {"wavelength", "m", "м"},
        {"wavelength", "мкм", "нм"},
        {"other", "Gauss", "Гс"},
    };
    for (const auto& c : to_cases)
        EXPECT_EQ(x_unit_to_display(q(c.kind), q(c.code)), q(c.display)) << c.kind << " " << c.code;

    // A display name or the code itself maps back to the code. Anything else maps to the kind's
    // default unit, not to its first row: magnetic_field_gauss with нс gives Gauss, not mT.
    const struct {
        const char* kind;
        const char* display;
        const char* code;
    } from_cases[] = {
        {"wavelength", "мкм", "um"},
        {"wavelength", "um", "um"},
        {"wavelength", "Гс", "nm"},
        {"magnetic_field_gauss", "мТл", "mT"},
        {"magnetic_field_gauss", "нс", "Gauss"},
        {"magnetic_field_gauss", "T", "T"},
        {"time", "с", "s"},
        {"time", "", "ns"},
        {"", "Гс", "Gauss"},
    };
    for (const auto& c : from_cases)
        EXPECT_EQ(x_unit_from_display(q(c.kind), q(c.display)), q(c.code)) << c.kind << " " << c.display;
}

TEST(Units, YLabel)
{
    const QString plain = q("Интенсивность (отн. ед.)");
    // A scale within 9e-13 of 1 gives the plain label, while one 2e-12 off does not. Other scales
    // append " x" and the shortest text that round-trips, with no trailing zeros. Exponent form
    // starts at 1e16 and below 1e-4.
    const struct {
        double scale;
        const char* suffix;  // nullptr: the plain label
    } cases[] = {
        {0.01, "0.01"},
        {0.1, "0.1"},
        {10, "10"},
        {100, "100"},
        {1000, "1000"},
        {2.0, "2"},
        {0.5, "0.5"},
        {0.00001, "1e-05"},
        {0.0001, "0.0001"},
        {1e16, "1e+16"},
        {1e15, "1000000000000000"},
        {-3.0, "-3"},
        {0.0, "0"},
        {1.2345678901234567, "1.2345678901234567"},
        // Exponent digits are not trailing zeros.
        {2.5e-10, "2.5e-10"},
        {1.5e20, "1.5e+20"},
        {1.0, nullptr},
        {1.0 + 5e-13, nullptr},
        {1.0 - 9e-13, nullptr},
        {1.0 + 2e-12, "1.000000000002"},
    };
    for (const auto& c : cases) {
        const QString expected = c.suffix ? plain + q(" x") + q(c.suffix) : plain;
        EXPECT_EQ(get_y_label(c.scale).toStdString(), expected.toStdString());
    }
    // NaN and infinities are not rejected: they print as nan and -inf.
    EXPECT_EQ(get_y_label(std::numeric_limits<double>::quiet_NaN()), plain + q(" xnan"));
    EXPECT_EQ(get_y_label(-std::numeric_limits<double>::infinity()), plain + q(" x-inf"));
}

TEST(Units, YLabelOfAStoredValue)
{
    const QString plain = q("Интенсивность (отн. ед.)");
    // Numbers and trimmed numeric strings are used as the scale. Comma decimals, words, null,
    // booleans and arrays give the plain label.
    EXPECT_EQ(get_y_label(json::Value(10)), plain + q(" x10"));
    EXPECT_EQ(get_y_label(json::Value(0.5)), plain + q(" x0.5"));
    EXPECT_EQ(get_y_label(json::Value("1e-3")), plain + q(" x0.001"));
    EXPECT_EQ(get_y_label(json::Value(" 100 ")), plain + q(" x100"));
    EXPECT_EQ(get_y_label(json::Value("ten")), plain);
    EXPECT_EQ(get_y_label(json::Value("0,5")), plain);
    EXPECT_EQ(get_y_label(json::Value()), plain);
    EXPECT_EQ(get_y_label(json::Value(true)), plain);
    EXPECT_EQ(get_y_label(json::Value(json::Array{json::Value(2)})), plain);
}

TEST(Units, AxisKindsAsStored)
{
    // Enum and stored text must round-trip. Case, leading spaces and hyphen variants give nullopt.
    const struct {
        AxisKind kind;
        const char* text;
    } cases[] = {
        {AxisKind::MagneticField, "magnetic_field"},
        {AxisKind::MagneticFieldGauss, "magnetic_field_gauss"},
        {AxisKind::Time, "time"},
        {AxisKind::Wavelength, "wavelength"},
        {AxisKind::GFactor, "g_factor"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(axis_kind_text(c.kind), q(c.text));
        EXPECT_EQ(axis_kind_from_text(q(c.text)), c.kind) << c.text;
    }
    for (const char* other : {"", "Time", "frequency", " time", "g-factor", "G_factor"})
        EXPECT_EQ(axis_kind_from_text(q(other)), std::nullopt) << other;
}

TEST(Units, UnitRowsOfAFamily)
{
    // For seconds, factor is 1e-9 and size is 1e9. Unlike the label lookups, find_x_unit gives
    // nullopt for a code outside the family.
    const std::optional<XUnit> second = find_x_unit(AxisKind::Time, u"s");
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(second->display, q("с"));
    EXPECT_EQ(second->factor, 1e-09);
    EXPECT_EQ(second->size, 1e9);
    EXPECT_FALSE(find_x_unit(AxisKind::Time, u"mT").has_value());
    // A null kind searches the magnetic family.
    EXPECT_EQ(find_x_unit(std::nullopt, u"T")->label, q("Магнитное поле (Тл)"));
    EXPECT_EQ(find_x_unit(AxisKind::MagneticField, u"Gauss")->name, q("Гаусс"));

    // The first row of magnetic_field_gauss is mT, even though its default is Gauss.
    EXPECT_EQ(first_x_unit(AxisKind::MagneticFieldGauss).code, q("mT"));
    EXPECT_EQ(first_x_unit(AxisKind::Wavelength).code, q("nm"));
    // The stored unit is the one the data is kept in. It differs from the default unit shown.
    EXPECT_EQ(stored_x_unit(AxisKind::MagneticField), q("Gauss"));
    EXPECT_EQ(stored_x_unit(AxisKind::Time), q("ns"));
    EXPECT_EQ(stored_x_unit(std::nullopt), q("Gauss"));
    EXPECT_EQ(default_x_unit(std::nullopt), q("mT"));
    // The g-factor axis keeps its values in gauss and the field's units.
    EXPECT_EQ(stored_x_unit(AxisKind::GFactor), q("Gauss"));
    EXPECT_EQ(default_x_unit(AxisKind::GFactor), q("mT"));
    EXPECT_EQ(find_x_unit(AxisKind::GFactor, u"T")->label, q("Магнитное поле (Тл)"));
}

TEST(Units, CodeOfADisplayNameOfAnyFamily)
{
    // Searches every family. гаусс is found while ГС is not, and a code such as mT is not accepted
    // as a display name.
    EXPECT_EQ(x_unit_code_of_display(u"Гс"), q("Gauss"));
    EXPECT_EQ(x_unit_code_of_display(u"гаусс"), q("Gauss"));
    EXPECT_EQ(x_unit_code_of_display(u"мкс"), q("us"));
    EXPECT_EQ(x_unit_code_of_display(u"м"), q("m"));
    EXPECT_EQ(x_unit_code_of_display(u"ГС"), std::nullopt);
    EXPECT_EQ(x_unit_code_of_display(u"mT"), std::nullopt);
}

}  // namespace
