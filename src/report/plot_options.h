// What a spectrum is drawn with, from an experiment's display settings: the
// workspace panel, the spectrum editor, the report figures and the command
// line all take their options from here.
#pragma once

#include "analysis/normalization.h"
#include "metadata.h"
#include "spectrum_plot.h"
#include "units.h"

#include <optional>
#include <span>
#include <vector>

namespace veltrano::plot {

// What an experiment's measurement adds to its display settings: the
// microwave frequency that the g-factor axis needs (none when the spectra
// cannot take that axis) and the divisor of the chosen normalization.
struct MeasurementDisplay {
    std::optional<double> frequency_ghz;
    analysis::NormalizationDivisor normalization;
};

// From the parameters text, the experiment's spectra (the first row's
// measurement parameters, the field values) and the stored normalization names.
MeasurementDisplay measurement_display(const std::optional<QString>& parameters_text,
                                       std::span<const SpectrumRecord> spectra, const QStringList& normalization);
// The same for a stored experiment and its spectra.
MeasurementDisplay measurement_display(const ExperimentRecord& experiment, std::span<const SpectrumRecord> spectra);
// The same for one figure on the axis it is shown on: the frequency, which
// takes a pass over every point, is only looked for on the g-factor axis.
MeasurementDisplay measurement_display(const ExperimentRecord& experiment, std::span<const SpectrumRecord> spectra,
                                       std::optional<units::AxisKind> shown_axis);

// The unit of the axis kind's family (its first unit for a code the family
// does not hold) with its factor and label, the y scale with its label, and
// the line colour; with a measurement, the g-factor axis and the
// normalization. Throws std::invalid_argument for a colour text the plot
// does not accept.
PlotOptions plot_options_for(const metadata::DisplaySettings& settings, const MeasurementDisplay& measurement = {});

// The g-factor axis (when the kind is g_factor and there is a frequency) and
// the normalization, applied to options made for the field axis.
void apply_measurement(PlotOptions& options, const QString& x_axis, const MeasurementDisplay& measurement);

// The x transform of the g-factor axis for values stored in gauss.
CurveTransform g_factor_transform(double frequency_ghz);

// "Интенсивность (отн. ед., норм.)", the scale's " x{factor}" kept.
QString normalized_y_label(const QString& y_label);

inline const QString G_FACTOR_LABEL = QStringLiteral("g-фактор");

}  // namespace veltrano::plot
