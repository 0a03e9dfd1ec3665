// Axis kinds, unit codes, their display names, factors and axis labels.
#pragma once

#include <QString>

#include <optional>
#include <utility>
#include <vector>

namespace veltrano::json {
class Value;
}

namespace veltrano::units {

// The kinds of x axis. Records and the pages keep them as text; see axis_kind_text.
// GFactor draws a magnetic field spectrum against g = h·ν / (μB·B): its
// values stay in gauss and its unit family is the magnetic field's.
enum class AxisKind { MagneticField, MagneticFieldGauss, Time, Wavelength, GFactor };

// "magnetic_field", "magnetic_field_gauss", "time", "wavelength" or "g_factor".
QString axis_kind_text(AxisKind kind);
// Nothing for any other text.
std::optional<AxisKind> axis_kind_from_text(QStringView text);

// One unit of a kind's family. Stored x values are in gauss, nanoseconds or
// nanometres: factor turns them into this unit.
struct XUnit {
    QString code;  // "mT"
    QString display;  // "мТл", as the unit lists show it
    QString name;  // "мТл", as the axis label and the report write it
    double factor = 1.0;
    double size = 1.0;  // one of this unit in stored units: 1 / factor, both exact
    QString label;  // "Магнитное поле (мТл)"
};

// In every lookup by kind, no kind (an unknown text) is a magnetic field.

// The unit of this code in the kind's family, if the family has it.
std::optional<XUnit> find_x_unit(std::optional<AxisKind> kind, QStringView code);
// The family's first unit, its fallback ("mT" even for magnetic_field_gauss).
XUnit first_x_unit(std::optional<AxisKind> kind);
// The unit the values are stored in: "Gauss", "ns" or "nm".
QString stored_x_unit(std::optional<AxisKind> kind);
// "ns" for time, "nm" for wavelength, "Gauss" for magnetic_field_gauss, else "mT".
QString default_x_unit(std::optional<AxisKind> kind);
// The code of a display name of any family ("Гс" -> "Gauss"; "гаусс" too).
std::optional<QString> x_unit_code_of_display(QStringView display);

// The same rules for an axis kind as stored.
QString get_default_x_unit(const QString& x_axis);

// Code -> display name of the kind's family, in table order.
std::vector<std::pair<QString, QString>> get_x_unit_display_map(const QString& x_axis);
QString x_unit_to_display(const QString& x_axis, const QString& unit_code);
QString x_unit_from_display(const QString& x_axis, const QString& unit_display);
// (factor, axis label) of the unit in the kind's family.
std::pair<double, QString> get_x_unit_multiplier_and_label(const QString& x_axis, const QString& x_unit);
// "Интенсивность (отн. ед.)", with " x{factor}" unless the factor is 1.
QString get_y_label(double y_scale);
// A stored scale: a number as is, a text through the decimal-literal reader,
// anything else (or a text that does not convert) as 1.
QString get_y_label(const json::Value& y_scale);

}  // namespace veltrano::units
