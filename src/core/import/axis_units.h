// Axis units as the spectrometers write them (G, mT, T, s, ms, us, ns, ...),
// mapped onto the display kinds and unit codes of the units module. Stored x
// values are in gauss, nanoseconds or nanometres, so a unit carries the factor
// that takes its values there.
#pragma once

#include <QString>

namespace veltrano {

struct AxisUnit {
    double to_base = 1.0;  // stored value = file value * to_base
    QString kind;  // spectrum_x_axis, empty when the unit has no kind
    QString unit_code;  // spectrum_x_unit
    QString stored_unit;  // the unit of the stored values: "G", "ns", "nm" or the file's own
};

AxisUnit axis_unit(const QString& unit_text);

}  // namespace veltrano
