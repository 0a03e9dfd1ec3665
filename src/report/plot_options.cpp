/*
 * Turns an experiment's display settings and measurement into PlotOptions. Every
 * measurement_display overload goes through display_of. display_of looks up the microwave
 * frequency only when asked, and the normalization divisor only when names are stored.
 * plot_options_for first builds field-axis options from the settings and then passes them to
 * apply_measurement. apply_measurement overwrites the x factor, reciprocal and label for the
 * g-factor axis and divides the y factor, so it expects options still made for the field axis.
 */
#include "plot_options.h"

#include "analysis/g_factor.h"
#include "units.h"

#include <stdexcept>

namespace veltrano::plot {

namespace {

// Leaves frequency_ghz empty when with_frequency is false, and leaves the normalization
// default-constructed when the name list is empty, so neither lookup runs for nothing.
MeasurementDisplay display_of(const std::optional<QString>& parameters_text, std::span<const SpectrumRecord> spectra,
                              const QStringList& normalization, bool with_frequency)
{
    MeasurementDisplay display;
    if (with_frequency)
        display.frequency_ghz = analysis::g_axis_frequency(parameters_text, spectra).value;
    if (!normalization.isEmpty())
        display.normalization = analysis::normalization_divisor(
            analysis::normalization_factors(parameters_text, analysis::first_measurement_params(spectra)),
            normalization);
    return display;
}

}  // namespace

MeasurementDisplay measurement_display(const std::optional<QString>& parameters_text,
                                       std::span<const SpectrumRecord> spectra, const QStringList& normalization)
{
    return display_of(parameters_text, spectra, normalization, true);
}

MeasurementDisplay measurement_display(const ExperimentRecord& experiment, std::span<const SpectrumRecord> spectra)
{
    return display_of(experiment.parameters, spectra, metadata::display_settings(experiment.metadata).normalization,
                      true);
}

// Only a shown axis of GFactor asks for the frequency. An empty axis or any other kind leaves it
// unset, so apply_measurement later keeps the field axis.
MeasurementDisplay measurement_display(const ExperimentRecord& experiment, std::span<const SpectrumRecord> spectra,
                                       std::optional<units::AxisKind> shown_axis)
{
    return display_of(experiment.parameters, spectra, metadata::display_settings(experiment.metadata).normalization,
                      shown_axis == units::AxisKind::GFactor);
}

CurveTransform g_factor_transform(double frequency_ghz)
{
    // Stored fields are in gauss, ten to the millitesla.
    const double gauss_per_mt = units::find_x_unit(units::AxisKind::MagneticField, u"mT")->size;
    // The middle value is the reciprocal numerator: dividing it by a field in gauss gives g, the
    // way g_figure_sentence uses it for the range ends.
    return CurveTransform{1.0, analysis::G_TIMES_MT_PER_GHZ * frequency_ghz * gauss_per_mt, 1.0};
}

// When the label holds the plain relative-units marker, the marker is replaced in place, so any
// scale suffix after it survives. Otherwise the normalization suffix is just appended.
QString normalized_y_label(const QString& y_label)
{
    const QString plain = QStringLiteral("(отн. ед.)");
    QString label = y_label;
    if (label.contains(plain))
        return label.replace(plain, QStringLiteral("(отн. ед., норм.)"));
    return label + QStringLiteral(", норм.");
}

void apply_measurement(PlotOptions& options, const QString& x_axis, const MeasurementDisplay& measurement)
{
    // Needs both the g-factor axis and a known frequency. A g-factor axis without a frequency
    // leaves the options on the field axis with its labels.
    if (units::axis_kind_from_text(x_axis) == units::AxisKind::GFactor && measurement.frequency_ghz) {
        const CurveTransform g = g_factor_transform(*measurement.frequency_ghz);
        options.x_factor = g.x_factor;
        options.x_reciprocal = g.x_reciprocal;
        options.x_label = G_FACTOR_LABEL;
        // The field still grows to the right, as EPR spectra are drawn.
        options.x_reversed = true;
    }
    // Divides rather than assigns, so the y scale from the settings is kept: y_scale 1000 with
    // divisor 4 gives a y_factor of 250.
    if (measurement.normalization.applied) {
        options.y_factor /= measurement.normalization.divisor;
        options.y_label = normalized_y_label(options.y_label);
    }
}

PlotOptions plot_options_for(const metadata::DisplaySettings& settings, const MeasurementDisplay& measurement)
{
    PlotOptions options;
    const auto [factor, x_label] = units::get_x_unit_multiplier_and_label(settings.x_axis, settings.x_unit);
    options.x_factor = factor;
    options.x_label = x_label;
    options.y_factor = settings.y_scale;
    options.y_label = units::get_y_label(settings.y_scale);
    // An unparsable colour throws before any measurement is applied, and the message quotes the
    // stored text.
    const std::optional<QColor> color = parse_color(settings.color);
    if (!color)
        throw std::invalid_argument(
            QStringLiteral("недопустимый цвет линии: \"%1\"").arg(settings.color).toStdString());
    options.color = *color;
    apply_measurement(options, settings.x_axis, measurement);
    return options;
}

}  // namespace veltrano::plot
