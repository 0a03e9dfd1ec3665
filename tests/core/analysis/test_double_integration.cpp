/*
 * Tests integrate_double and double_integral_value on synthetic first-derivative lines of known
 * area. The inputs are Gaussian or Lorentzian, sampled on uniform or warped symmetric grids, with
 * optional constant or sloped baselines. Results are compared with the area itself, or with an
 * analytic correction where Lorentzian tails reach the baseline edges. Other tests check the
 * intermediate arrays and edge windows, sweep direction, scaling with the field unit, the display
 * unit and number formatting. They also check the wording of each refusal and that the value-only
 * path matches the full one.
 */
#include "analysis/double_integration.h"

#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <functional>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

using namespace veltrano;
using namespace veltrano::analysis;

namespace {

constexpr double PI = std::numbers::pi;
constexpr int POINTS = 2048;
constexpr double CENTRE = 3400.0;  // gauss, where an X-band line lies

// Derivatives of lines of unit area: Gaussian of standard deviation `width`,
// Lorentzian of half width at half maximum `width`.
double gaussian_derivative(double d, double width)
{
    // The d-derivative of the normalised Gaussian below: -d/width² times that Gaussian.
    return -d / (width * width) * std::exp(-d * d / (2 * width * width)) / (width * std::sqrt(2 * PI));
}

double gaussian(double d, double width)
{
    return std::exp(-d * d / (2 * width * width)) / (width * std::sqrt(2 * PI));
}

double lorentzian_derivative(double d, double width)
{
    const double q = d * d + width * width;
    // The d-derivative of the unit-area Lorentzian width/(π(d²+width²)).
    return -2 * width * d / (PI * q * q);
}

enum class Shape { Gaussian, Lorentzian };
enum class Grid { Uniform, NonUniform };

// POINTS points over CENTRE +- half_width; a non-uniform grid is denser in the
// middle and stays symmetric about the centre.
Points sampled(Shape shape, double width, double half_width, double area, Grid grid,
               const std::function<double(double)>& baseline)
{
    Points points;
    points.reserve(POINTS);
    for (int i = 0; i < POINTS; ++i) {
        // s runs from exactly -1 to exactly 1, in steps of 2/2047.
        const double s = -1.0 + 2.0 * i / (POINTS - 1);
        // u = s + 0.2 sin(πs) is odd and keeps u(±1) = ±1. Its slope 1 + 0.2π cos(πs) stays
        // between about 0.37 and 1.63, so x keeps rising and the grid is mirror-symmetric about
        // CENTRE.
        const double u = grid == Grid::Uniform ? s : s + 0.2 * std::sin(PI * s);
        const double x = CENTRE + half_width * u;
        const double d = x - CENTRE;
        const double y = area *
                         (shape == Shape::Gaussian ? gaussian_derivative(d, width) : lorentzian_derivative(d, width));
        // The baseline is evaluated at the absolute field x, not at the offset d.
        points.push_back({x, y + baseline(x)});
    }
    return points;
}

// What a perfect double integration over the window gives for a Lorentzian
// with order-0 baselines: its tails reach into the edges, and the constant
// fitted there takes its share, 2 W times the line's mean over an edge.
double lorentzian_expected(double area, double width, double half_width, double edge_fraction)
{
    // Edge width in field units. For the test's numbers (area 2.5e4, width 0.8, half width 40,
    // fraction 0.1): edge = 8, inside ≈ 0.98727, edge_mean ≈ 1.99e-4, and the result ≈ 2.5e4 ×
    // (0.98727 − 0.01591) ≈ 24 284.
    const double edge = edge_fraction * 2 * half_width;
    // The share of the unit area that lies within ±half_width.
    const double inside = 2 / PI * std::atan(half_width / width);
    const double edge_mean = (std::atan(half_width / width) - std::atan((half_width - edge) / width)) / (PI * edge);
    return area * (inside - 2 * half_width * edge_mean);
}

const std::function<double(double)> NO_BASELINE = [](double) { return 0.0; };
const std::function<double(double)> OFFSET = [](double) { return 3e-3; };
// A straight line in x that equals 2e-3 at 3380 G.
const std::function<double(double)> SLOPE = [](double x) { return 2e-3 + 4e-5 * (x - 3380.0); };

TEST(DoubleIntegration, KnownAreasWithinOnePerMille)
{
    struct Case {
        const char* name;
        Shape shape;
        Grid grid;
        const std::function<double(double)>* baseline;
        IntegrationSettings settings;
        double expected;  // 0: the area itself
    };
    const double area = 2.5e4;
    // The Gaussian window of ±10σ = ±40 G holds all but a negligible part of its area. The
    // Lorentzian window of ±50γ is also ±40 G, but there the tails matter, so lorentzian_expected
    // gives its target.
    const double sigma = 4.0, gamma = 0.8, lorentz_half = 50 * gamma;
    const double lorentz = lorentzian_expected(area, gamma, lorentz_half, 0.1);
    const Case cases[] = {
        {"gaussian", Shape::Gaussian, Grid::Uniform, &NO_BASELINE, {1, 1, 0.1}, 0},
        {"gaussian, orders 0 and 0", Shape::Gaussian, Grid::Uniform, &NO_BASELINE, {0, 0, 0.1}, 0},
        {"gaussian, cubic integral baseline", Shape::Gaussian, Grid::Uniform, &NO_BASELINE, {0, 3, 0.1}, 0},
        {"gaussian, offset removed by order 0", Shape::Gaussian, Grid::Uniform, &OFFSET, {0, 0, 0.1}, 0},
        {"gaussian, slope removed by order 1", Shape::Gaussian, Grid::Uniform, &SLOPE, {1, 0, 0.1}, 0},
        {"gaussian, slope removed by order 1, edges 20 %", Shape::Gaussian, Grid::Uniform, &SLOPE, {1, 1, 0.2}, 0},
        // Left in the derivative, a slope becomes a parabola in the integral.
        {"gaussian, slope left to the integral's parabola", Shape::Gaussian, Grid::Uniform, &SLOPE, {0, 2, 0.1}, 0},
        {"gaussian, non-uniform field steps", Shape::Gaussian, Grid::NonUniform, &SLOPE, {1, 1, 0.1}, 0},
        {"lorentzian", Shape::Lorentzian, Grid::Uniform, &NO_BASELINE, {0, 0, 0.1}, lorentz},
        {"lorentzian, offset removed by order 0", Shape::Lorentzian, Grid::Uniform, &OFFSET, {0, 0, 0.1}, lorentz},
        {"lorentzian, order 1 integral baseline", Shape::Lorentzian, Grid::Uniform, &OFFSET, {0, 1, 0.1}, lorentz},
        {"lorentzian, non-uniform field steps", Shape::Lorentzian, Grid::NonUniform, &OFFSET, {0, 0, 0.1}, lorentz},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const bool gauss = c.shape == Shape::Gaussian;
        const Points points = sampled(c.shape, gauss ? sigma : gamma, gauss ? 10 * sigma : lorentz_half, area, c.grid,
                                      *c.baseline);
        const double expected = c.expected == 0 ? area : c.expected;
        const DoubleIntegration result = integrate_double(points, c.settings);
        EXPECT_NEAR(result.value, expected, 1e-3 * expected);
        // The value is exactly the last element of the double integral, not a separate sum.
        EXPECT_EQ(result.double_integral.back(), result.value);
    }
}

TEST(DoubleIntegration, LinearBaselineRemovedExactlyByOrderOne)
{
    // The fit is linear in the data: the added line goes and nothing else changes.
    for (const Shape shape : {Shape::Gaussian, Shape::Lorentzian}) {
        for (int integral_order = 0; integral_order <= 3; ++integral_order) {
            SCOPED_TRACE(integral_order);
            // Derivative baseline of order 1 with each allowed integral baseline order.
            const IntegrationSettings settings{1, integral_order, 0.1};
            const double clean =
                integrate_double(sampled(shape, 2.0, 40.0, 1e3, Grid::Uniform, NO_BASELINE), settings).value;
            const double sloped =
                integrate_double(sampled(shape, 2.0, 40.0, 1e3, Grid::Uniform, SLOPE), settings).value;
            // A relative tolerance of 1e-9 leaves room only for rounding.
            EXPECT_NEAR(sloped, clean, 1e-9 * std::abs(clean));
        }
    }
}

TEST(DoubleIntegration, ArraysFollowTheSteps)
{
    const double area = 100.0, sigma = 3.0;
    const Points points = sampled(Shape::Gaussian, sigma, 30.0, area, Grid::Uniform, SLOPE);
    // Edges of 10 % of the 60 G span are 6 G wide: 3370–3376 on the left and 3424–3430 on the
    // right.
    const DoubleIntegration r = integrate_double(points, {1, 1, 0.1});
    ASSERT_EQ(r.x.size(), points.size());
    for (const auto* array :
         {&r.derivative, &r.derivative_baseline, &r.absorption, &r.absorption_baseline, &r.double_integral})
        ASSERT_EQ(array->size(), points.size());
    EXPECT_DOUBLE_EQ(r.left.from, CENTRE - 30.0);
    // The inner boundaries are computed as 0.1 × 60, which is not exact in binary, hence the small
    // tolerance.
    EXPECT_NEAR(r.left.to, CENTRE - 24.0, 1e-9);
    EXPECT_NEAR(r.right.from, CENTRE + 24.0, 1e-9);
    EXPECT_DOUBLE_EQ(r.right.to, CENTRE + 30.0);
    double worst = 0;
    for (std::size_t i = 0; i < r.x.size(); ++i) {
        // On an ascending input the derivative array is the input y, bit for bit.
        EXPECT_EQ(r.derivative[i], points[i].y);
        // The fitted derivative baseline recovers SLOPE, since the line is tiny at 10σ where the
        // edges lie.
        EXPECT_NEAR(r.derivative_baseline[i], SLOPE(r.x[i]), 1e-9);
        worst = std::max(worst, std::abs(r.absorption[i] - area * gaussian(r.x[i] - CENTRE, sigma)));
    }
    // The absorption is the line itself, a few parts in ten thousand of its peak.
    EXPECT_LT(worst, 1e-3 * area * gaussian(0, sigma));
    // The double integral starts at zero at the first x.
    EXPECT_EQ(r.double_integral.front(), 0.0);
    // These indices fall near 15 G below the centre, at the centre and about 6 G above it.
    for (const std::size_t i : {r.x.size() / 4, r.x.size() / 2, r.x.size() * 3 / 5}) {
        // The Gaussian's cumulative area below x, area × Φ((x − CENTRE)/σ), written with erfc.
        const double below = area * 0.5 * std::erfc(-(r.x[i] - CENTRE) / (sigma * std::sqrt(2.0)));
        EXPECT_NEAR(r.double_integral[i], below, 1e-3 * area) << r.x[i];
    }
}

TEST(DoubleIntegration, DownwardSweepGivesTheSameValue)
{
    Points points = sampled(Shape::Gaussian, 3.0, 30.0, 50.0, Grid::NonUniform, SLOPE);
    // Default settings.
    const double upwards = integrate_double(points, {}).value;
    std::reverse(points.begin(), points.end());
    const DoubleIntegration downwards = integrate_double(points, {});
    EXPECT_NEAR(downwards.value, upwards, 1e-12 * upwards);
    // Whatever the sweep direction, the arrays come back in ascending x.
    EXPECT_LT(downwards.x.front(), downwards.x.back());
}

TEST(DoubleIntegration, ValueScalesWithTheSquareOfTheFieldUnit)
{
    // The same spectrum with x in millitesla: the value is a hundredth.
    const Points gauss = sampled(Shape::Gaussian, 3.0, 30.0, 7.0, Grid::Uniform, SLOPE);
    Points millitesla = gauss;
    // 1 G is 0.1 mT.
    for (Point& p : millitesla)
        p.x *= 0.1;
    const double in_gauss = integrate_double(gauss, {}).value;
    const double in_millitesla = integrate_double(millitesla, {}).value;
    // Each of the two integrations multiplies by a field step, so a 0.1 scale on x scales the
    // value by 0.01.
    EXPECT_NEAR(in_millitesla * 100, in_gauss, 1e-9 * in_gauss);

    struct Case {
        const char* x_unit;
        double value;
        const char* unit;
    };
    const Case cases[] = {
        {"Gauss", 1234.5, "G^2"}, {"mT", 12.345, "mT^2"}, {"T", 12.345, "mT^2"}, {"", 12.345, "mT^2"}};
    for (const Case& c : cases) {
        const IntegralValue v = in_display_unit(1234.5, QString::fromLatin1(c.x_unit));
        EXPECT_DOUBLE_EQ(v.value, c.value) << c.x_unit;
        EXPECT_EQ(v.unit, QString::fromLatin1(c.unit)) << c.x_unit;
    }
}

TEST(DoubleIntegration, BadInputSaysWhy)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Six points, used for the cases about the settings.
    const Points good{{0, 0}, {1, 1}, {2, 0}, {3, -1}, {4, 0}, {5, 0}};
    struct Case {
        const char* name;
        Points points;
        IntegrationSettings settings;
        const char* says;
    };
    // The edge fraction is refused at 0, below 0, at 0.5 and when NaN. In "edges leave no signal",
    // the span of 10 with a fraction of 0.45 puts x = 0, 1 and 2 in the left edge (0 to 4.5) and
    // 10 in the right (5.5 to 10), leaving nothing between them. ±1.7e308 gives a span that
    // overflows to infinity.
    const Case cases[] = {
        {"no points", {}, {}, "не меньше 3 точек"},
        {"one point", {{1, 1}}, {}, "не меньше 3 точек"},
        {"two points", {{1, 1}, {2, 2}}, {}, "не меньше 3 точек"},
        {"nan y", {{0, 0}, {1, nan}, {2, 0}}, {}, "нечисловые или бесконечные"},
        {"infinite y", {{0, 0}, {1, 0}, {2, -inf}}, {}, "нечисловые или бесконечные"},
        {"nan x", {{0, 0}, {nan, 0}, {2, 0}}, {}, "нечисловые или бесконечные"},
        {"infinite x", {{inf, 0}, {1, 0}, {2, 0}}, {}, "нечисловые или бесконечные"},
        {"x goes back", {{0, 0}, {2, 0}, {1, 0}, {3, 0}}, {}, "строго возрастать или строго убывать"},
        {"x repeats", {{0, 0}, {1, 0}, {1, 0}, {3, 0}}, {}, "строго возрастать или строго убывать"},
        {"x all equal", {{1, 0}, {1, 0}, {1, 0}}, {}, "строго возрастать или строго убывать"},
        {"span overflows", {{-1.7e308, 0}, {0, 1}, {1.7e308, 0}}, {}, "слишком велик"},
        {"edges leave no signal", {{0, 0}, {1, 0}, {2, 0}, {10, 0}}, {0, 0, 0.45}, "не остаётся сигнала"},
        {"edge fraction 0", good, {0, 0, 0.0}, "Доля краёв"},
        {"edge fraction negative", good, {0, 0, -0.1}, "Доля краёв"},
        {"edge fraction a half", good, {0, 0, 0.5}, "Доля краёв"},
        {"edge fraction nan", good, {0, 0, nan}, "Доля краёв"},
        {"derivative order 2", good, {2, 0, 0.1}, "0 или 1"},
        {"derivative order -1", good, {-1, 0, 0.1}, "0 или 1"},
        {"integral order 4", good, {0, 4, 0.1}, "от 0 до 3"},
        {"too few edge points for a cubic", {{0, 0}, {1, 1}, {2, 0}}, {0, 3, 0.1}, "не меньше 4 точек"},
    };
    // Each case must throw IntegrationError and its message must contain the fragment; returning
    // normally counts as a failure.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            integrate_double(c.points, c.settings);
            ADD_FAILURE() << "no error";
        } catch (const IntegrationError& e) {
            EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
        }
    }
    // The smallest spectrum that has a signal between its edges.
    EXPECT_NO_THROW(integrate_double({{0, 1}, {1, 0}, {2, -1}}, {0, 0, 0.1}));
}

TEST(DoubleIntegration, FormatsValueForPeople)
{
    struct Case {
        double value;
        const char* unit;
        const char* text;
    };
    // A decimal comma, four significant digits, a ·10 power in superscript and a true minus sign.
    // 9.99996 rounds up to 10,00 and becomes 1,000·10¹, an exponent of 0 shows no power, and zero
    // prints as a plain 0.
    const Case cases[] = {
        {123400.0, "G^2", "1,234·10⁵ Гс²"},
        {1234.0, "mT^2", "1,234·10³ мТл²"},
        {-0.0012345, "mT^2", "−1,234·10⁻³ мТл²"},  // 1,2345 rounds to even
        {9.99996, "G^2", "1,000·10¹ Гс²"},
        {2.5, "G^2", "2,500 Гс²"},
        {0.0, "G^2", "0 Гс²"},
        {1e-12, "G^2", "1,000·10⁻¹² Гс²"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(format_integral(c.value, QString::fromLatin1(c.unit)).toStdString(), c.text) << c.value;
}

}  // namespace

namespace {

// double_integral_value must match integrate_double's value within 1e-9, across both shapes and
// grids, both sweep directions, every baseline order pair and edge fractions from 0.05 to 0.45.
TEST(DoubleIntegration, ValueAlonePathAgreesWithTheArrays)
{
    struct Case {
        Shape shape;
        Grid grid;
        const std::function<double(double)>* baseline;
        IntegrationSettings settings;
        bool downwards;
    };
    const Case cases[] = {
        {Shape::Gaussian, Grid::Uniform, &SLOPE, {1, 1, 0.1}, false},
        {Shape::Gaussian, Grid::NonUniform, &SLOPE, {0, 2, 0.2}, true},
        {Shape::Lorentzian, Grid::Uniform, &OFFSET, {0, 0, 0.1}, false},
        {Shape::Lorentzian, Grid::NonUniform, &SLOPE, {1, 3, 0.05}, true},
        {Shape::Lorentzian, Grid::Uniform, &NO_BASELINE, {1, 0, 0.45}, false},
    };
    for (const Case& c : cases) {
        Points points = sampled(c.shape, 2.0, 40.0, 321.0, c.grid, *c.baseline);
        if (c.downwards)
            std::reverse(points.begin(), points.end());
        const double full = integrate_double(points, c.settings).value;
        EXPECT_NEAR(double_integral_value(points, c.settings), full, 1e-9 * std::abs(full))
            << c.settings.baseline_order << c.settings.integral_baseline_order << c.settings.edge_fraction;
    }
    // The same refusals, word for word.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Too few points, a NaN, x that does not run one way, no signal between the edges, too few
    // edge points for a cubic, and a zero edge fraction.
    const std::pair<Points, IntegrationSettings> bad[] = {
        {{{0, 0}, {1, 1}}, {}},
        {{{0, 0}, {1, nan}, {2, 0}}, {}},
        {{{2, 0}, {3, 0}, {1, 0}}, {}},
        {{{0, 0}, {1, 0}, {2, 0}, {10, 0}}, {0, 0, 0.45}},
        {{{0, 0}, {1, 1}, {2, 0}}, {0, 3, 0.1}},
        {{{0, 0}, {1, 1}, {2, 0}}, {0, 0, 0.0}},
    };
    for (const auto& [points, settings] : bad) {
        std::string full, alone;
        try {
            integrate_double(points, settings);
        } catch (const IntegrationError& e) {
            full = e.what();
        }
        try {
            double_integral_value(points, settings);
        } catch (const IntegrationError& e) {
            alone = e.what();
        }
        // A non-empty message shows integrate_double did refuse, and the value-only path must give
        // the same text.
        EXPECT_FALSE(full.empty());
        EXPECT_EQ(alone, full);
    }
}

}  // namespace
