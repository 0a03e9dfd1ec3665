/*
 * Checks how plot options are derived. plot_options_for turns stored display settings, optionally
 * with a MeasurementDisplay, into axis factors, labels, colour, a reciprocal g-factor axis and a y
 * factor. measurement_display derives that measurement from an experiment's parameter text,
 * metadata and spectra. Each table test runs its rows in a loop under SCOPED_TRACE, so a failure
 * names its row. The last test feeds both paths the same stored record and requires identical
 * labels, factors and rendered figures, so measurement data that no stored key asks for changes
 * nothing.
 */
#include "plot_options.h"

#include <gtest/gtest.h>

#include <QApplication>

#include <stdexcept>
#include <vector>

using namespace veltrano;

namespace {

// Builds a QString from UTF-8, so the Cyrillic expected labels compare as text rather than as the
// literal's bytes.
QString q(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

TEST(PlotOptionsFor, UnitScaleAndColourOfTheSettings)
{
    // Empty settings expect the magnetic field in millitesla with factor 0.1. A y_scale of 10 or
    // 0.5 appends " x10" or " x0.5" to the y label, while a scale of 1 appends nothing. Colours
    // are compared through QColor::name(), which gives lower-case "#rrggbb": "#4CAF50" becomes
    // "#4caf50", "red" becomes "#ff0000" and "#000" becomes "#000000".
    const struct {
        metadata::DisplaySettings settings;
        double x_factor;
        const char* x_label;
        const char* y_label;
        const char* color;
    } cases[] = {
        {{}, 0.1, "Магнитное поле (мТл)", "Интенсивность (отн. ед.)", "#2196f3"},
        {{q("time"), q("us"), 10.0, q("#4CAF50"), {}}, 0.001, "Время (мкс)", "Интенсивность (отн. ед.) x10", "#4caf50"},
        // A code the family does not hold: the family's first unit.
        {{q("magnetic_field_gauss"), q("ns"), 1.0, q("red"), {}},
         0.1,
         "Магнитное поле (мТл)",
         "Интенсивность (отн. ед.)",
         "#ff0000"},
        {{q("wavelength"), q("m"), 0.5, q("#000"), {}},
         1e-09,
         "Длина волны (м)",
         "Интенсивность (отн. ед.) x0.5",
         "#000000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.x_label);
        const plot::PlotOptions options = plot::plot_options_for(c.settings);
        EXPECT_EQ(options.x_factor, c.x_factor);
        EXPECT_EQ(options.x_label, q(c.x_label));
        // Without a measurement, the y factor is the stored y_scale unchanged, since no divisor
        // applies.
        EXPECT_EQ(options.y_factor, c.settings.y_scale);
        EXPECT_EQ(options.y_label, q(c.y_label));
        EXPECT_EQ(options.color.name(), q(c.color));
        // The settings never supply a title, so it stays at the default PlotOptions value, and no
        // x range is set either.
        EXPECT_EQ(options.title, plot::PlotOptions().title);
        EXPECT_FALSE(options.x_range.has_value());
    }
}

TEST(PlotOptionsFor, AColourThePlotDoesNotAcceptIsRefused)
{
    // Only the colour is set; the refusal comes as std::invalid_argument whose message quotes the
    // rejected text.
    metadata::DisplaySettings settings;
    settings.color = q("не цвет");
    try {
        plot::plot_options_for(settings);
        FAIL() << "no exception";
    } catch (const std::invalid_argument& e) {
        EXPECT_EQ(QString::fromUtf8(e.what()), q("недопустимый цвет линии: \"не цвет\""));
    }
}

TEST(PlotOptionsFor, GFactorAxisAndNormalization)
{
    const double g_numerator = 71.44773505804311 * 9.5 * 10.0;  // g of a field in gauss at 9.5 GHz
    analysis::NormalizationDivisor by_four;
    by_four.divisor = 4.0;
    by_four.applied = true;
    // A g-factor axis needs a frequency. With 9.5 GHz it keeps x_factor 1, sets x_reciprocal to
    // g_numerator and reverses the axis. Without one it falls back to the field in the stored
    // unit, here tesla with factor 0.0001. On other axes a frequency changes nothing. An applied
    // divisor divides the scale, 10 / 4 = 2.5, and adds ", норм." inside the label's brackets,
    // before " x10".
    const struct {
        const char* name;
        metadata::DisplaySettings settings;
        plot::MeasurementDisplay measurement;
        double x_factor;
        double x_reciprocal;
        bool reversed;
        const char* x_label;
        double y_factor;
        const char* y_label;
    } cases[] = {
        {"g axis with a frequency",
         {q("g_factor"), q("mT"), 1.0, q("#2196F3"), {}},
         {9.5, {}},
         1.0,
         g_numerator,
         true,
         "g-фактор",
         1.0,
         "Интенсивность (отн. ед.)"},
        {"g axis without a frequency: the field",
         {q("g_factor"), q("T"), 1.0, q("#2196F3"), {}},
         {std::nullopt, {}},
         0.0001,
         0.0,
         false,
         "Магнитное поле (Тл)",
         1.0,
         "Интенсивность (отн. ед.)"},
        {"a frequency does not change a field axis",
         {q("magnetic_field"), q("mT"), 1.0, q("#2196F3"), {}},
         {9.5, {}},
         0.1,
         0.0,
         false,
         "Магнитное поле (мТл)",
         1.0,
         "Интенсивность (отн. ед.)"},
        {"normalized and scaled",
         {q("magnetic_field"), q("mT"), 10.0, q("#2196F3"), {}},
         {std::nullopt, by_four},
         0.1,
         0.0,
         false,
         "Магнитное поле (мТл)",
         2.5,
         "Интенсивность (отн. ед., норм.) x10"},
        {"a divisor that was not applied",
         {q("time"), q("us"), 1.0, q("#2196F3"), {}},
         {9.5, {4.0, false}},
         0.001,
         0.0,
         false,
         "Время (мкс)",
         1.0,
         "Интенсивность (отн. ед.)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const plot::PlotOptions o = plot::plot_options_for(c.settings, c.measurement);
        EXPECT_DOUBLE_EQ(o.x_factor, c.x_factor);
        // The reciprocal is a product of three doubles, so it is compared with a tolerance instead
        // of exactly.
        EXPECT_NEAR(o.x_reciprocal, c.x_reciprocal, 1e-9);
        EXPECT_EQ(o.x_reversed, c.reversed);
        EXPECT_EQ(o.x_label, q(c.x_label));
        EXPECT_DOUBLE_EQ(o.y_factor, c.y_factor);
        EXPECT_EQ(o.y_label, q(c.y_label));
    }
}

TEST(PlotOptionsFor, MeasurementOfAStoredExperiment)
{
    ExperimentRecord experiment;
    experiment.parameters = q("[Elexsys680par]\nFrequency = 9,5\nNumber of Scan = 4\nGain = 20 dB\nXNAM = Field\n");
    experiment.metadata = q("{\"spectrum_normalization\": [\"scans\", \"temperature\", \"power\"]}");
    SpectrumRecord row;
    row.data_points = {{3300, 1}, {3400, -1}};
    const std::vector<SpectrumRecord> spectra = {row};

    const plot::MeasurementDisplay m = plot::measurement_display(experiment, spectra);
    EXPECT_EQ(m.frequency_ghz, std::optional(9.5));
    // Scans only: no power is stored and "temperature" is no factor.
    EXPECT_DOUBLE_EQ(m.normalization.divisor, 4.0);
    EXPECT_TRUE(m.normalization.applied);
    // For one figure the frequency is looked for only on the g-factor axis;
    // the normalization is the same on every axis.
    for (const auto axis : {std::optional(units::AxisKind::GFactor), std::optional(units::AxisKind::MagneticField),
                            std::optional<units::AxisKind>()}) {
        // Passing an axis limits the frequency to the g-factor axis. An empty optional also gives
        // none, unlike the two-argument call above, which reported 9.5.
        const plot::MeasurementDisplay shown = plot::measurement_display(experiment, spectra, axis);
        EXPECT_EQ(shown.frequency_ghz, axis == units::AxisKind::GFactor ? m.frequency_ghz : std::nullopt);
        EXPECT_DOUBLE_EQ(shown.normalization.divisor, m.normalization.divisor);
        EXPECT_EQ(shown.normalization.applied, m.normalization.applied);
    }

    // No normalization stored, and a spectrum that cannot take the g axis.
    experiment.metadata = q("{}");
    // The field values are out of order (3300, 3200, 3400). With "{}" as metadata no factor is
    // requested, so the divisor stays 1 and is not applied, even though the parameters still hold
    // Frequency and Number of Scan.
    row.data_points = {{3300, 1}, {3200, -1}, {3400, 0}};
    const plot::MeasurementDisplay none = plot::measurement_display(experiment, std::vector{row});
    EXPECT_FALSE(none.frequency_ghz);
    EXPECT_FALSE(none.normalization.applied);
    EXPECT_DOUBLE_EQ(none.normalization.divisor, 1.0);
}

// A record saved before these keys existed draws exactly as before, whatever
// its parameters allow.
TEST(PlotOptionsFor, AnOldRecordDrawsAsBefore)
{
    // Stops the test unless the running application object is a QApplication, under which the
    // render_figure calls below then run.
    ASSERT_NE(qobject_cast<QApplication*>(QCoreApplication::instance()), nullptr);
    ExperimentRecord experiment;
    experiment.parameters = q("[Elexsys680par]\nFrequency = 9.5\nNumber of Scan = 4\nPower = 0.002\n");
    SpectrumRecord row;
    row.id = 1;
    for (int i = 0; i < 200; ++i)
        row.data_points.push_back({3300.0 + i, std::sin(i / 10.0)});
    const std::vector<SpectrumRecord> spectra = {row};
    // Neither stored text asks for a g-factor axis or normalization. The first holds no keys; the
    // second sets only the field axis, colour, unit and y scale. So the Frequency, Number of Scan
    // and Power in the parameters must leave every option as before.
    for (const char* stored : {"{}", "{\"spectrum_x_axis\": \"magnetic_field\", \"spectrum_color\": \"#4CAF50\", "
                                     "\"spectrum_x_unit\": \"T\", \"spectrum_y_scale\": 10.0}"}) {
        SCOPED_TRACE(stored);
        experiment.metadata = q(stored);
        const metadata::DisplaySettings settings = metadata::display_settings(experiment.metadata);
        const plot::PlotOptions before = plot::plot_options_for(settings);
        const plot::PlotOptions now = plot::plot_options_for(settings, plot::measurement_display(experiment, spectra));
        EXPECT_EQ(now.x_label, before.x_label);
        EXPECT_EQ(now.y_label, before.y_label);
        EXPECT_EQ(now.x_factor, before.x_factor);
        EXPECT_EQ(now.y_factor, before.y_factor);
        EXPECT_EQ(now.x_reciprocal, 0.0);
        EXPECT_FALSE(now.x_reversed);
        const plot::FigureSize size{8.0, 5.0, 100.0};
        // Comparing the two render results extends the check past the compared fields to every
        // other option the figure uses.
        EXPECT_EQ(plot::render_figure(spectra, now, size, true), plot::render_figure(spectra, before, size, true));
    }
}

}  // namespace
