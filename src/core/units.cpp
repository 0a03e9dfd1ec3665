/*
 * Maps axis kinds to three fixed unit tables and derives every lookup, display name, factor and
 * label from them. A kind picks a family: time, wavelength, or the magnetic field family for every
 * other kind and for no kind. A code or display name then picks a row, and unit_of turns a row
 * into an XUnit whose factor is the inverse of its size. Failed lookups fall back to
 * default_x_unit or to the family's first row, and these differ for magnetic_field_gauss. Stored
 * kind texts pass through KIND_TEXTS in both directions.
 */
#include "units.h"

#include "json.h"
#include "numbers.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace veltrano::units {

namespace {

// code is what records keep, display is what unit lists show, and name is what labels write.
struct UnitRow {
    const char16_t* code;
    const char16_t* display;
    const char16_t* name;
    double size;  // one unit in stored units; the factor is its inverse
};

// Stored x values are in gauss, nanoseconds or nanometres. The first row of
// each family is its fallback.
constexpr UnitRow MAGNETIC_FIELD[] = {
    {u"mT", u"мТл", u"мТл", 10.0},
    {u"T", u"Тл", u"Тл", 10000.0},
    {u"Gauss", u"Гс", u"Гаусс", 1.0},
};
constexpr UnitRow TIME[] = {
    {u"ns", u"нс", u"нс", 1.0},
    {u"us", u"мкс", u"мкс", 1000.0},
    {u"ms", u"мс", u"мс", 1e6},
    {u"s", u"с", u"с", 1e9},
};
constexpr UnitRow WAVELENGTH[] = {
    {u"nm", u"нм", u"нм", 1.0},
    {u"um", u"мкм", u"мкм", 1000.0},
    {u"m", u"м", u"м", 1e9},
};

// Read like a display name as well: gauss written out.
constexpr const char16_t* GAUSS_WRITTEN_OUT = u"гаусс";

struct Family {
    const char16_t* quantity;
    const UnitRow* begin;
    const UnitRow* end;
};

// family_of picks from this array by index: 0 for magnetic field, 1 for time, 2 for wavelength.
// Reordering it changes which kinds get which units.
constexpr Family FAMILIES[] = {
    {u"Магнитное поле", std::begin(MAGNETIC_FIELD), std::end(MAGNETIC_FIELD)},
    {u"Время", std::begin(TIME), std::end(TIME)},
    {u"Длина волны", std::begin(WAVELENGTH), std::end(WAVELENGTH)},
};

struct KindText {
    AxisKind kind;
    const char* text;
};

// Both axis_kind_text and axis_kind_from_text scan this table. A kind missing here would give an
// empty text, and its text would read back as no kind.
constexpr KindText KIND_TEXTS[] = {
    {AxisKind::MagneticField, "magnetic_field"},
    {AxisKind::MagneticFieldGauss, "magnetic_field_gauss"},
    {AxisKind::Time, "time"},
    {AxisKind::Wavelength, "wavelength"},
    {AxisKind::GFactor, "g_factor"},
};

// MagneticField, MagneticFieldGauss, GFactor and an absent kind all fall through to the magnetic
// field family.
const Family& family_of(std::optional<AxisKind> kind)
{
    if (kind == AxisKind::Time)
        return FAMILIES[1];
    if (kind == AxisKind::Wavelength)
        return FAMILIES[2];
    return FAMILIES[0];
}

// Codes are compared exactly and case-sensitively: "MT" or "gauss" finds nothing.
const UnitRow* find_code(const Family& family, QStringView code)
{
    for (const UnitRow* row = family.begin; row != family.end; ++row) {
        if (code == QStringView(row->code))
            return row;
    }
    return nullptr;
}

QString text(const char16_t* s)
{
    return QString::fromUtf16(s);
}

// Example: the mT row has size 10, so its factor is 0.1. A stored 500 G is then drawn as 50 mT,
// under the label "Магнитное поле (мТл)".
XUnit unit_of(const Family& family, const UnitRow& row)
{
    return XUnit{text(row.code), text(row.display),
                 text(row.name), 1.0 / row.size,
                 row.size,       text(family.quantity) + QStringLiteral(" (") + text(row.name) + u')'};
}

}  // namespace

QString axis_kind_text(AxisKind kind)
{
    for (const KindText& entry : KIND_TEXTS) {
        if (entry.kind == kind)
            return QString::fromLatin1(entry.text);
    }
    // Empty only for a kind that has no entry in KIND_TEXTS.
    return QString();
}

std::optional<AxisKind> axis_kind_from_text(QStringView text)
{
    for (const KindText& entry : KIND_TEXTS) {
        if (text == QLatin1StringView(entry.text))
            return entry.kind;
    }
    return std::nullopt;
}

std::optional<XUnit> find_x_unit(std::optional<AxisKind> kind, QStringView code)
{
    const Family& family = family_of(kind);
    const UnitRow* row = find_code(family, code);
    if (!row)
        return std::nullopt;
    return unit_of(family, *row);
}

XUnit first_x_unit(std::optional<AxisKind> kind)
{
    const Family& family = family_of(kind);
    return unit_of(family, *family.begin);
}

QString stored_x_unit(std::optional<AxisKind> kind)
{
    // Each family holds one unit of size one.
    const Family& family = family_of(kind);
    // The tables hold one such row each: Gauss, ns and nm.
    const UnitRow* row = std::find_if(family.begin, family.end, [](const UnitRow& r) { return r.size == 1.0; });
    return text(row->code);
}

// Unlike first_x_unit, this gives "Gauss" for magnetic_field_gauss; GFactor and unknown kinds get
// "mT".
QString default_x_unit(std::optional<AxisKind> kind)
{
    if (kind == AxisKind::Time)
        return QStringLiteral("ns");
    if (kind == AxisKind::Wavelength)
        return QStringLiteral("nm");
    if (kind == AxisKind::MagneticFieldGauss)
        return QStringLiteral("Gauss");
    return QStringLiteral("mT");
}

// Searches every family in table order. "гаусс" is accepted beyond the tables' own display names.
std::optional<QString> x_unit_code_of_display(QStringView display)
{
    for (const Family& family : FAMILIES) {
        for (const UnitRow* row = family.begin; row != family.end; ++row) {
            if (display == QStringView(row->display))
                return text(row->code);
        }
    }
    if (display == QStringView(GAUSS_WRITTEN_OUT))
        return QStringLiteral("Gauss");
    return std::nullopt;
}

QString get_default_x_unit(const QString& x_axis)
{
    return default_x_unit(axis_kind_from_text(x_axis));
}

std::vector<std::pair<QString, QString>> get_x_unit_display_map(const QString& x_axis)
{
    const Family& family = family_of(axis_kind_from_text(x_axis));
    std::vector<std::pair<QString, QString>> map;
    for (const UnitRow* row = family.begin; row != family.end; ++row)
        map.emplace_back(text(row->code), text(row->display));
    return map;
}

// An unknown code shows the default unit's display name: a time axis with "xyz" gives "нс". Each
// default code is in its own family, so the second lookup always finds a row.
QString x_unit_to_display(const QString& x_axis, const QString& unit_code)
{
    const std::optional<AxisKind> kind = axis_kind_from_text(x_axis);
    const Family& family = family_of(kind);
    const UnitRow* row = find_code(family, unit_code);
    if (!row)
        row = find_code(family, default_x_unit(kind));
    return text(row->display);
}

// Accepts either a code or a display name of the family. For example, "мкс" on a time axis gives
// "us"; text that is neither gives the default code.
QString x_unit_from_display(const QString& x_axis, const QString& unit_display)
{
    const std::optional<AxisKind> kind = axis_kind_from_text(x_axis);
    const Family& family = family_of(kind);
    if (find_code(family, unit_display))
        return unit_display;
    for (const UnitRow* row = family.begin; row != family.end; ++row) {
        if (unit_display == QStringView(row->display))
            return text(row->code);
    }
    return default_x_unit(kind);
}

std::pair<double, QString> get_x_unit_multiplier_and_label(const QString& x_axis, const QString& x_unit)
{
    const std::optional<AxisKind> kind = axis_kind_from_text(x_axis);
    // The fallback is the family's first row ("mT" even for magnetic_field_gauss).
    const XUnit unit = find_x_unit(kind, x_unit).value_or(first_x_unit(kind));
    // Example: a time axis with "us" gives factor 0.001 and the label "Время (мкс)".
    return {unit.factor, unit.label};
}

QString get_y_label(double y_scale)
{
    const QString plain = QStringLiteral("Интенсивность (отн. ед.)");
    // Scales within 1e-12 of 1 count as 1 and add no suffix.
    if (std::fabs(y_scale - 1.0) < 1e-12)
        return plain;
    std::string s;
    // NaN and infinities are spelled out here instead of being passed to json::format_double.
    if (std::isnan(y_scale)) {
        s = "nan";
    } else if (std::isinf(y_scale)) {
        s = y_scale > 0 ? "inf" : "-inf";
    } else {
        s = json::format_double(y_scale);
        // "10.0" -> "10". Only a positional text is trimmed: the zeros of an
        // exponent ("2.5e-10") are digits of the exponent, not trailing zeros.
        if (s.find('.') != std::string::npos && s.find('e') == std::string::npos) {
            // The text holds a '.', so the loop stops there at the latest: "2.50" becomes "2.5"
            // and "10.0" becomes "10".
            while (s.back() == '0')
                s.pop_back();
            if (s.back() == '.')
                s.pop_back();
        }
    }
    return plain + QStringLiteral(" x") + QString::fromStdString(s);
}

QString get_y_label(const json::Value& y_scale)
{
    // A value that is neither a number nor a convertible text keeps factor 1, so the label gets no
    // suffix.
    double factor = 1.0;
    if (y_scale.is_number()) {
        factor = y_scale.as_double();
    } else if (y_scale.is_string()) {
        if (const std::optional<double> d = parse_float_literal(y_scale.as_string()))
            factor = *d;
    }
    return get_y_label(factor);
}

}  // namespace veltrano::units
