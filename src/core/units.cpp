#include "units.h"

#include "json.h"
#include "numbers.h"

#include <cmath>
#include <string>

namespace veltrano::units {

namespace {

struct UnitRow {
    const char16_t* code;
    const char16_t* display;
    double factor;
    const char16_t* label;
};

// Stored x values are in gauss, nanoseconds or nanometres; the factor turns them
// into the shown unit. The first row of each family is its fallback.
constexpr UnitRow MAGNETIC_FIELD[] = {
    {u"mT", u"мТл", 0.1, u"Магнитное поле (мТл)"},
    {u"T", u"Тл", 0.0001, u"Магнитное поле (Тл)"},
    {u"Gauss", u"Гс", 1.0, u"Магнитное поле (Гаусс)"},
};
constexpr UnitRow TIME[] = {
    {u"ns", u"нс", 1.0, u"Время (нс)"},
    {u"us", u"мкс", 0.001, u"Время (мкс)"},
    {u"ms", u"мс", 1e-06, u"Время (мс)"},
    {u"s", u"с", 1e-09, u"Время (с)"},
};
constexpr UnitRow WAVELENGTH[] = {
    {u"nm", u"нм", 1.0, u"Длина волны (нм)"},
    {u"um", u"мкм", 0.001, u"Длина волны (мкм)"},
    {u"m", u"м", 1e-09, u"Длина волны (м)"},
};

struct Family {
    const UnitRow* begin;
    const UnitRow* end;
};

// Any kind other than time and wavelength, absent included, is a magnetic field.
Family family_of(const QString& x_axis)
{
    if (x_axis == u"time")
        return {std::begin(TIME), std::end(TIME)};
    if (x_axis == u"wavelength")
        return {std::begin(WAVELENGTH), std::end(WAVELENGTH)};
    return {std::begin(MAGNETIC_FIELD), std::end(MAGNETIC_FIELD)};
}

const UnitRow* find_code(Family family, QStringView code)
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

}  // namespace

QString _get_default_x_unit(const QString& x_axis)
{
    if (x_axis == u"time")
        return QStringLiteral("ns");
    if (x_axis == u"wavelength")
        return QStringLiteral("nm");
    if (x_axis == u"magnetic_field_gauss")
        return QStringLiteral("Gauss");
    return QStringLiteral("mT");
}

std::vector<std::pair<QString, QString>> _get_x_unit_display_map(const QString& x_axis)
{
    const Family family = family_of(x_axis);
    std::vector<std::pair<QString, QString>> map;
    for (const UnitRow* row = family.begin; row != family.end; ++row)
        map.emplace_back(text(row->code), text(row->display));
    return map;
}

QString _x_unit_to_display(const QString& x_axis, const QString& unit_code)
{
    const Family family = family_of(x_axis);
    const UnitRow* row = find_code(family, unit_code);
    if (!row)
        row = find_code(family, _get_default_x_unit(x_axis));
    return text(row->display);
}

QString _x_unit_from_display(const QString& x_axis, const QString& unit_display)
{
    const Family family = family_of(x_axis);
    if (find_code(family, unit_display))
        return unit_display;
    for (const UnitRow* row = family.begin; row != family.end; ++row) {
        if (unit_display == QStringView(row->display))
            return text(row->code);
    }
    return _get_default_x_unit(x_axis);
}

std::pair<double, QString> _get_x_unit_multiplier_and_label(const QString& x_axis, const QString& x_unit)
{
    const Family family = family_of(x_axis);
    const UnitRow* row = find_code(family, x_unit);
    // The fallback is the family's first row ("mT" even for magnetic_field_gauss).
    if (!row)
        row = family.begin;
    return {row->factor, text(row->label)};
}

QString _get_y_label(double y_scale)
{
    const QString plain = QStringLiteral("Интенсивность (отн. ед.)");
    if (std::fabs(y_scale - 1.0) < 1e-12)
        return plain;
    std::string s;
    if (std::isnan(y_scale)) {
        s = "nan";
    } else if (std::isinf(y_scale)) {
        s = y_scale > 0 ? "inf" : "-inf";
    } else {
        s = json::format_double(y_scale);
        // "10.0" -> "10". Only a positional text is trimmed: the zeros of an
        // exponent ("2.5e-10") are digits of the exponent, not trailing zeros.
        if (s.find('.') != std::string::npos && s.find('e') == std::string::npos) {
            while (s.back() == '0')
                s.pop_back();
            if (s.back() == '.')
                s.pop_back();
        }
    }
    return plain + QStringLiteral(" x") + QString::fromStdString(s);
}

QString _get_y_label(const json::Value& y_scale)
{
    double factor = 1.0;
    if (y_scale.is_number()) {
        factor = y_scale.as_double();
    } else if (y_scale.is_string()) {
        if (const std::optional<double> d = parse_float_literal(y_scale.as_string()))
            factor = *d;
    }
    return _get_y_label(factor);
}

}  // namespace veltrano::units
