#include "plot_options.h"

#include "units.h"

#include <stdexcept>

namespace veltrano::plot {

PlotOptions plot_options_for(const metadata::DisplaySettings& settings)
{
    PlotOptions options;
    const auto [factor, x_label] = units::get_x_unit_multiplier_and_label(settings.x_axis, settings.x_unit);
    options.x_factor = factor;
    options.x_label = x_label;
    options.y_factor = settings.y_scale;
    options.y_label = units::get_y_label(settings.y_scale);
    const std::optional<QColor> color = parse_color(settings.color);
    if (!color)
        throw std::invalid_argument(
            QStringLiteral("недопустимый цвет линии: \"%1\"").arg(settings.color).toStdString());
    options.color = *color;
    return options;
}

}  // namespace veltrano::plot
