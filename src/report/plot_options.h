// What a spectrum is drawn with, from an experiment's display settings: the
// workspace panel, the spectrum editor, the report figures and the command
// line all take their options from here.
#pragma once

#include "metadata.h"
#include "spectrum_plot.h"

namespace veltrano::plot {

// The unit of the axis kind's family (its first unit for a code the family
// does not hold) with its factor and label, the y scale with its label, and
// the line colour. Throws std::invalid_argument for a colour text the plot
// does not accept.
PlotOptions plot_options_for(const metadata::DisplaySettings& settings);

}  // namespace veltrano::plot
