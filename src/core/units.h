// Axis kinds, unit codes, their display names, factors and axis labels.
#pragma once

#include <QString>

#include <utility>
#include <vector>

namespace veltrano::json {
class Value;
}

namespace veltrano::units {

// "ns" for time, "nm" for wavelength, "Gauss" for magnetic_field_gauss, else "mT".
QString _get_default_x_unit(const QString& x_axis);

// Code -> display name of the kind's family, in table order.
std::vector<std::pair<QString, QString>> _get_x_unit_display_map(const QString& x_axis);
QString _x_unit_to_display(const QString& x_axis, const QString& unit_code);
QString _x_unit_from_display(const QString& x_axis, const QString& unit_display);
// (factor, axis label) of the unit in the kind's family.
std::pair<double, QString> _get_x_unit_multiplier_and_label(const QString& x_axis, const QString& x_unit);
// "Интенсивность (отн. ед.)", with " x{factor}" unless the factor is 1.
QString _get_y_label(double y_scale);
// A stored scale: a number as is, a text through the decimal-literal reader,
// anything else (or a text that does not convert) as 1.
QString _get_y_label(const json::Value& y_scale);

}  // namespace veltrano::units
