// What the workspace shows: the experiment in the details and the display
// settings its spectrum is drawn with.
#pragma once

#include "units.h"

#include <QString>

#include <cstdint>
#include <optional>

namespace veltrano::gui {

struct DisplayState {
    std::optional<std::int64_t> current_exp_id;
    // A stored text that is no kind is the magnetic field here, as it is in
    // every unit lookup the spectrum is drawn with.
    units::AxisKind current_x_axis = units::AxisKind::MagneticField;
    QString current_x_unit = QStringLiteral("mT");
    double current_y_scale = 1.0;
    QString spectrum_color = QStringLiteral("#2196F3");
};

}  // namespace veltrano::gui
