// Double integration of a first-derivative EPR spectrum (spin counting):
// baseline of the derivative, first integral, baseline of the integral,
// second integral.
#pragma once

#include "json.h"
#include "units.h"

#include <QString>

#include <optional>
#include <stdexcept>
#include <vector>

namespace veltrano {
struct ExperimentRecord;
struct SpectrumRecord;
}  // namespace veltrano

namespace veltrano::analysis {

// Why a spectrum cannot be integrated; the text is a Russian sentence.
class IntegrationError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct IntegrationSettings {
    int baseline_order = 1;  // polynomial of the derivative's baseline: 0 or 1
    int integral_baseline_order = 1;  // polynomial of the first integral's baseline: 0 to 3
    double edge_fraction = 0.1;  // share of the sweep on each side where the baselines are fitted
};

inline constexpr int MAX_BASELINE_ORDER = 1;
inline constexpr int MAX_INTEGRAL_BASELINE_ORDER = 3;
inline constexpr double MAX_EDGE_FRACTION = 0.45;

// An x range of the fitted edge, both ends included.
struct EdgeWindow {
    double from = 0.0;
    double to = 0.0;
};

// Every array has one value per point, in increasing x: a sweep recorded
// downwards is turned round first, so that the value keeps its sign.
struct DoubleIntegration {
    std::vector<double> x;
    std::vector<double> derivative;  // as given
    std::vector<double> derivative_baseline;  // the fitted polynomial at each x
    std::vector<double> absorption;  // first integral of the corrected derivative, its own baseline removed
    std::vector<double> absorption_baseline;  // the polynomial removed from the raw first integral
    std::vector<double> double_integral;  // running second integral; its last value is `value`
    EdgeWindow left;
    EdgeWindow right;
    double value = 0.0;  // in (x unit)^2 times the y unit
};

// x must be finite and strictly monotonic, y finite, at least 3 points, and
// the edges must leave signal points between them; else IntegrationError.
// The x values are taken in the unit they are given in.
DoubleIntegration integrate_double(const Points& points, const IntegrationSettings& settings);

// The value of integrate_double alone, in two passes over the points and
// without their arrays; the same checks and errors.
double double_integral_value(const Points& points, const IntegrationSettings& settings);

// The value of a spectrum stored in gauss, in the unit its axis is shown in:
// "G^2" when the axis shows gauss, else "mT^2"; as 1 mT = 10 G, a value in
// mT^2 is the value in G^2 divided by 100.
struct IntegralValue {
    double value = 0.0;
    QString unit;  // "G^2" or "mT^2"
};
inline constexpr const char* UNIT_GAUSS_SQUARED = "G^2";
inline constexpr const char* UNIT_MILLITESLA_SQUARED = "mT^2";
IntegralValue in_display_unit(double value_gauss_squared, const QString& x_unit_code);

// Why an experiment's spectrum is no first-derivative field spectrum with
// points to integrate, as a Russian sentence; nothing when it is one. Its
// parameters decide only when they say so: a time axis or no modulation.
std::optional<QString> not_integrable_reason(std::optional<units::AxisKind> kind, const ExperimentRecord& experiment,
                                             const std::vector<SpectrumRecord>& spectra);

// The rows that can be integrated: those with at least 3 points.
std::vector<const SpectrumRecord*> integrable_rows(const std::vector<SpectrumRecord>& spectra);

// "1,234·10⁵ Гс²": four significant digits, decimal comma, a power of ten
// unless it is 10⁰; the unit code "G^2" reads "Гс²", "mT^2" "мТл²".
QString format_integral(double value, const QString& unit);

}  // namespace veltrano::analysis
