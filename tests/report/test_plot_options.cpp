#include "plot_options.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace veltrano;

namespace {

QString q(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

TEST(PlotOptionsFor, UnitScaleAndColourOfTheSettings)
{
    const struct {
        metadata::DisplaySettings settings;
        double x_factor;
        const char* x_label;
        const char* y_label;
        const char* color;
    } cases[] = {
        {{}, 0.1, "Магнитное поле (мТл)", "Интенсивность (отн. ед.)", "#2196f3"},
        {{q("time"), q("us"), 10.0, q("#4CAF50")}, 0.001, "Время (мкс)", "Интенсивность (отн. ед.) x10", "#4caf50"},
        // A code the family does not hold: the family's first unit.
        {{q("magnetic_field_gauss"), q("ns"), 1.0, q("red")},
         0.1,
         "Магнитное поле (мТл)",
         "Интенсивность (отн. ед.)",
         "#ff0000"},
        {{q("wavelength"), q("m"), 0.5, q("#000")},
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
        EXPECT_EQ(options.y_factor, c.settings.y_scale);
        EXPECT_EQ(options.y_label, q(c.y_label));
        EXPECT_EQ(options.color.name(), q(c.color));
        EXPECT_EQ(options.title, plot::PlotOptions().title);
        EXPECT_FALSE(options.x_range.has_value());
    }
}

TEST(PlotOptionsFor, AColourThePlotDoesNotAcceptIsRefused)
{
    metadata::DisplaySettings settings;
    settings.color = q("не цвет");
    try {
        plot::plot_options_for(settings);
        FAIL() << "no exception";
    } catch (const std::invalid_argument& e) {
        EXPECT_EQ(QString::fromUtf8(e.what()), q("недопустимый цвет линии: \"не цвет\""));
    }
}

}  // namespace
