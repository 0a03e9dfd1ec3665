// Axis kinds, unit codes, their display names, factors and axis labels.
#pragma once

#include <QString>

namespace veltrano::units {

// "ns" for time, "nm" for wavelength, "Gauss" for magnetic_field_gauss, else "mT".
QString _get_default_x_unit(const QString& x_axis);

}  // namespace veltrano::units
