#include "double_integration.h"

#include "database.h"
#include "report_parser.h"

#include <QStringList>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>

namespace veltrano::analysis {

namespace {

constexpr int MAX_TERMS = MAX_INTEGRAL_BASELINE_ORDER + 1;

// A polynomial in t = (x - centre) / half_span: on [-1, 1] the normal
// equations of a cubic stay well conditioned whatever the field values are.
struct Polynomial {
    std::array<double, MAX_TERMS> c{};
    int order = 0;
    double centre = 0.0;
    double half_span = 1.0;

    double operator()(double x) const
    {
        const double t = (x - centre) / half_span;
        double v = c[static_cast<std::size_t>(order)];
        for (int k = order - 1; k >= 0; --k)
            v = v * t + c[static_cast<std::size_t>(k)];
        return v;
    }
};

void add_sums(std::array<double, 2 * MAX_TERMS>& powers, std::array<double, MAX_TERMS>& moments, int order, double t,
              double y)
{
    double p = 1.0;
    for (int k = 0; k <= 2 * order; ++k) {
        powers[static_cast<std::size_t>(k)] += p;
        if (k <= order)
            moments[static_cast<std::size_t>(k)] += p * y;
        p *= t;
    }
}

// Least squares over the points [0, left) and [right_begin, n).
Polynomial fit_edges(const std::vector<double>& x, const std::vector<double>& y, std::size_t left,
                     std::size_t right_begin, int order)
{
    Polynomial poly;
    poly.order = order;
    poly.centre = 0.5 * (x.front() + x.back());
    poly.half_span = 0.5 * (x.back() - x.front());
    std::array<double, 2 * MAX_TERMS> powers{};
    std::array<double, MAX_TERMS> moments{};
    for (std::size_t i = 0; i < left; ++i)
        add_sums(powers, moments, order, (x[i] - poly.centre) / poly.half_span, y[i]);
    for (std::size_t i = right_begin; i < x.size(); ++i)
        add_sums(powers, moments, order, (x[i] - poly.centre) / poly.half_span, y[i]);

    const int n = order + 1;
    double a[MAX_TERMS][MAX_TERMS + 1];
    for (int r = 0; r < n; ++r) {
        for (int col = 0; col < n; ++col)
            a[r][col] = powers[static_cast<std::size_t>(r + col)];
        a[r][n] = moments[static_cast<std::size_t>(r)];
    }
    for (int col = 0; col < n; ++col) {
        int pivot = col;
        for (int r = col + 1; r < n; ++r)
            if (std::abs(a[r][col]) > std::abs(a[pivot][col]))
                pivot = r;
        if (a[pivot][col] == 0.0)
            throw IntegrationError("Базовую линию нельзя вписать: на краях слишком мало разных точек.");
        std::swap(a[col], a[pivot]);
        for (int r = col + 1; r < n; ++r) {
            const double f = a[r][col] / a[col][col];
            for (int k = col; k <= n; ++k)
                a[r][k] -= f * a[col][k];
        }
    }
    for (int r = n - 1; r >= 0; --r) {
        double v = a[r][n];
        for (int k = r + 1; k < n; ++k)
            v -= a[r][k] * poly.c[static_cast<std::size_t>(k)];
        poly.c[static_cast<std::size_t>(r)] = v / a[r][r];
    }
    return poly;
}

void check_settings(const IntegrationSettings& settings)
{
    if (settings.baseline_order < 0 || settings.baseline_order > MAX_BASELINE_ORDER)
        throw IntegrationError("Порядок базовой линии производной должен быть 0 или 1.");
    if (settings.integral_baseline_order < 0 || settings.integral_baseline_order > MAX_INTEGRAL_BASELINE_ORDER)
        throw IntegrationError("Порядок базовой линии интеграла должен быть от 0 до 3.");
    if (!std::isfinite(settings.edge_fraction) || settings.edge_fraction <= 0.0 ||
        settings.edge_fraction > MAX_EDGE_FRACTION)
        throw IntegrationError("Доля краёв должна быть больше 0 и не больше 0,45.");
}

QString superscript(int exponent)
{
    static const char16_t DIGITS[] = u"⁰¹²³⁴⁵⁶⁷⁸⁹";
    QString text;
    const QString digits = QString::number(std::abs(exponent));
    if (exponent < 0)
        text += QChar(u'⁻');
    for (const QChar d : digits)
        text += QChar(DIGITS[d.unicode() - u'0']);
    return text;
}

}  // namespace

DoubleIntegration integrate_double(const Points& points, const IntegrationSettings& settings)
{
    check_settings(settings);
    const std::size_t n = points.size();
    if (n < 3)
        throw IntegrationError("Для двойного интегрирования нужно не меньше 3 точек.");

    DoubleIntegration result;
    result.x.resize(n);
    result.derivative.resize(n);
    // A sweep recorded downwards is read from its end.
    const bool downwards = points[1].x < points[0].x;
    // A value that is no number is named before the order it breaks.
    bool ordered = true;
    for (std::size_t i = 0; i < n; ++i) {
        const Point& p = points[downwards ? n - 1 - i : i];
        if (!std::isfinite(p.x) || !std::isfinite(p.y))
            throw IntegrationError("Спектр содержит нечисловые или бесконечные значения.");
        result.x[i] = p.x;
        result.derivative[i] = p.y;
        ordered = ordered && (i == 0 || result.x[i] > result.x[i - 1]);
    }
    if (!ordered)
        throw IntegrationError("Значения по оси X должны строго возрастать или строго убывать.");
    const std::vector<double>& x = result.x;
    const double span = x.back() - x.front();
    if (!std::isfinite(span))
        throw IntegrationError("Диапазон по оси X слишком велик.");

    result.left = {x.front(), x.front() + settings.edge_fraction * span};
    result.right = {x.back() - settings.edge_fraction * span, x.back()};
    const auto left = static_cast<std::size_t>(std::upper_bound(x.begin(), x.end(), result.left.to) - x.begin());
    const auto right_begin = static_cast<std::size_t>(std::lower_bound(x.begin(), x.end(), result.right.from) -
                                                      x.begin());
    if (right_begin <= left)
        throw IntegrationError("Края занимают весь спектр: между ними не остаётся сигнала.");
    const std::size_t edge_points = left + (n - right_begin);
    const int order = std::max(settings.baseline_order, settings.integral_baseline_order);
    if (edge_points < static_cast<std::size_t>(order) + 1)
        throw IntegrationError(QStringLiteral("Для базовой линии порядка %1 на краях нужно не меньше %2 точек.")
                                   .arg(order)
                                   .arg(order + 1)
                                   .toStdString());

    const Polynomial derivative_fit = fit_edges(x, result.derivative, left, right_begin, settings.baseline_order);
    result.derivative_baseline.resize(n);
    std::vector<double> raw_absorption(n);
    double previous = result.derivative[0] - (result.derivative_baseline[0] = derivative_fit(x[0]));
    raw_absorption[0] = 0.0;
    for (std::size_t i = 1; i < n; ++i) {
        const double current = result.derivative[i] - (result.derivative_baseline[i] = derivative_fit(x[i]));
        raw_absorption[i] = raw_absorption[i - 1] + 0.5 * (previous + current) * (x[i] - x[i - 1]);
        previous = current;
    }

    const Polynomial absorption_fit = fit_edges(x, raw_absorption, left, right_begin, settings.integral_baseline_order);
    result.absorption_baseline.resize(n);
    result.absorption.resize(n);
    result.double_integral.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        result.absorption_baseline[i] = absorption_fit(x[i]);
        result.absorption[i] = raw_absorption[i] - result.absorption_baseline[i];
    }
    result.double_integral[0] = 0.0;
    for (std::size_t i = 1; i < n; ++i)
        result.double_integral[i] = result.double_integral[i - 1] +
                                    0.5 * (result.absorption[i - 1] + result.absorption[i]) * (x[i] - x[i - 1]);
    result.value = result.double_integral.back();
    if (!std::isfinite(result.value))
        throw IntegrationError("Двойной интеграл выходит за пределы представимых чисел.");
    return result;
}

std::vector<const SpectrumRecord*> integrable_rows(const std::vector<SpectrumRecord>& spectra)
{
    std::vector<const SpectrumRecord*> rows;
    for (const SpectrumRecord& row : spectra)
        if (row.data_points.size() >= 3)
            rows.push_back(&row);
    return rows;
}

std::optional<QString> not_integrable_reason(std::optional<units::AxisKind> kind, const ExperimentRecord& experiment,
                                             const std::vector<SpectrumRecord>& spectra)
{
    const QString field_only = QStringLiteral("Двойное интегрирование возможно только для спектра по магнитному полю.");
    if (kind == units::AxisKind::Time || kind == units::AxisKind::Wavelength)
        return field_only;
    const report_parser::NormalizedParams params = report_parser::parse_parameters(
        experiment.parameters, spectra.empty() ? json::Object() : spectra.front().measurement_params);
    if (const json::Value* xnam = json::find(params, u"xnam"); xnam && xnam->is_string()) {
        if (xnam->as_string().trimmed() == u"Time")
            return field_only;
    }
    if (const json::Value* modulation = json::find(params, u"modulation")) {
        const std::optional<double> amplitude = report_parser::norm_float(*modulation);
        if (amplitude && *amplitude == 0.0)
            return QStringLiteral("Спектр записан без модуляции поля: это не первая производная.");
    }
    if (integrable_rows(spectra).empty())
        return QStringLiteral("Нет спектра хотя бы из трёх точек.");
    return std::nullopt;
}

IntegralValue in_display_unit(double value_gauss_squared, const QString& x_unit_code)
{
    if (x_unit_code == u"Gauss")
        return {value_gauss_squared, QString::fromLatin1(UNIT_GAUSS_SQUARED)};
    return {value_gauss_squared / 100.0, QString::fromLatin1(UNIT_MILLITESLA_SQUARED)};
}

QString format_integral(double value, const QString& unit)
{
    QString number;
    if (value == 0.0 || !std::isfinite(value)) {
        number = QString::number(value);
    } else {
        // "1.234e+05": the mantissa already rounded, 9.9996 becoming 1.000e+01.
        const QString e_form = QString::number(value, 'e', 3);
        const qsizetype at = e_form.indexOf(u'e');
        number = e_form.left(at);
        const int exponent = e_form.mid(at + 1).toInt();
        if (exponent != 0)
            number += QStringLiteral("·10") + superscript(exponent);
    }
    number.replace(u'.', u',');
    if (number.startsWith(u'-'))
        number[0] = QChar(u'−');
    QString unit_name = unit;
    if (unit == QLatin1String(UNIT_GAUSS_SQUARED))
        unit_name = QStringLiteral("Гс²");
    else if (unit == QLatin1String(UNIT_MILLITESLA_SQUARED))
        unit_name = QStringLiteral("мТл²");
    return number + QChar(u' ') + unit_name;
}

}  // namespace veltrano::analysis
