/*
 * Removes baselines from a first-derivative spectrum and integrates it twice, giving the double
 * integral either with every intermediate curve or as the final number alone. Points are put in
 * increasing x, checked to be finite and strictly ordered, and split into left and right edge
 * windows of settings.edge_fraction of the span. Edge points fit polynomial baselines through
 * NormalSums and solve, in the frame t = (x - centre) / half_span that frame sets. The derivative
 * minus its baseline is integrated by trapezoids, a second baseline fitted to that absorption's
 * edges is removed, and the rest is integrated again; double_integral_value reaches the same
 * number in one pass without storing curves, and the remaining functions judge whether a spectrum
 * can be integrated and format the result.
 */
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

// Coefficient count for the highest allowed integral baseline order; every fixed array below is
// sized by it, and check_settings bounds both orders before any fit runs.
constexpr int MAX_TERMS = MAX_INTEGRAL_BASELINE_ORDER + 1;

// A polynomial in t = (x - centre) / half_span: on [-1, 1] the normal
// equations of a cubic stay well conditioned whatever the field values are.
struct Polynomial {
    std::array<double, MAX_TERMS> c{};
    int order = 0;
    double centre = 0.0;
    double half_span = 1.0;

    double operator()(double x) const { return at_t((x - centre) / half_span); }

    // Horner's rule from the highest coefficient: with order 1 and c = {2, 3}, at_t(0.5) gives
    // 3·0.5 + 2 = 3.5; coefficients above order are ignored.
    double at_t(double t) const
    {
        double v = c[static_cast<std::size_t>(order)];
        for (int k = order - 1; k >= 0; --k)
            v = v * t + c[static_cast<std::size_t>(k)];
        return v;
    }
};

// The sums of the normal equations of a least-squares polynomial.
struct NormalSums {
    // The Gram matrix of an order-k fit reads t^0 through t^(2k), hence twice as many entries as
    // moments.
    std::array<double, 2 * MAX_TERMS> powers{};
    std::array<double, MAX_TERMS> moments{};

    // powers[k] gathers t^k for k up to 2·order and moments[k] gathers t^k·y for k up to order; a
    // point with y = 0 still adds its powers and so still shapes the fit.
    void add(int order, double t, double y)
    {
        double p = 1.0;
        for (int k = 0; k <= 2 * order; ++k) {
            powers[static_cast<std::size_t>(k)] += p;
            if (k <= order)
                moments[static_cast<std::size_t>(k)] += p * y;
            p *= t;
        }
    }
};

// Maps x_front to t = -1 and x_back to t = 1: with 3300 and 3500 the centre is 3400, half_span
// 100, and x = 3450 gives t = 0.5. Callers pass the ends of strictly increasing data, so half_span
// is positive.
Polynomial frame(double x_front, double x_back, int order)
{
    Polynomial poly;
    poly.order = order;
    poly.centre = 0.5 * (x_front + x_back);
    poly.half_span = 0.5 * (x_back - x_front);
    return poly;
}

// Solves the normal equations into poly's coefficients (partial pivoting).
void solve(const NormalSums& sums, Polynomial& poly)
{
    // Row r of the augmented matrix is powers[r] to powers[r + order] followed by moments[r].
    const int n = poly.order + 1;
    double a[MAX_TERMS][MAX_TERMS + 1];
    for (int r = 0; r < n; ++r) {
        for (int col = 0; col < n; ++col)
            a[r][col] = sums.powers[static_cast<std::size_t>(r + col)];
        a[r][n] = sums.moments[static_cast<std::size_t>(r)];
    }
    for (int col = 0; col < n; ++col) {
        int pivot = col;
        for (int r = col + 1; r < n; ++r)
            if (std::abs(a[r][col]) > std::abs(a[pivot][col]))
                pivot = r;
        // After choosing the largest entry in the column, an exactly zero pivot means the system
        // is singular and the fit is refused rather than dividing by zero.
        if (a[pivot][col] == 0.0)
            throw IntegrationError("Базовую линию нельзя вписать: на краях слишком мало разных точек.");
        std::swap(a[col], a[pivot]);
        for (int r = col + 1; r < n; ++r) {
            const double f = a[r][col] / a[col][col];
            for (int k = col; k <= n; ++k)
                a[r][k] -= f * a[col][k];
        }
    }
    // Back substitution fills c from the highest term down; coefficients above order keep the
    // zeros frame left them.
    for (int r = n - 1; r >= 0; --r) {
        double v = a[r][n];
        for (int k = r + 1; k < n; ++k)
            v -= a[r][k] * poly.c[static_cast<std::size_t>(k)];
        poly.c[static_cast<std::size_t>(r)] = v / a[r][r];
    }
}

// Least squares over the points [0, left) and [right_begin, n) of x_at, y_at.
template <class XAt, class YAt>
Polynomial fit_edges(XAt x_at, YAt y_at, std::size_t n, std::size_t left, std::size_t right_begin, int order)
{
    // The frame spans the whole spectrum, not just the edges, so the fit evaluated between the
    // windows stays within t in [-1, 1] and both fits of double_integral_value share one t.
    Polynomial poly = frame(x_at(0), x_at(n - 1), order);
    NormalSums sums;
    const double scale = 1.0 / poly.half_span;
    for (std::size_t i = 0; i < left; ++i)
        sums.add(order, (x_at(i) - poly.centre) * scale, y_at(i));
    for (std::size_t i = right_begin; i < n; ++i)
        sums.add(order, (x_at(i) - poly.centre) * scale, y_at(i));
    solve(sums, poly);
    return poly;
}

Polynomial fit_edges(const std::vector<double>& x, const std::vector<double>& y, std::size_t left,
                     std::size_t right_begin, int order)
{
    return fit_edges([&x](std::size_t i) { return x[i]; }, [&y](std::size_t i) { return y[i]; }, x.size(), left,
                     right_begin, order);
}

// The points in increasing x: a sweep recorded downwards is read from its end.
struct Layout {
    const Points& points;
    bool downwards = false;

    // i counts from the lowest x: for a downward sweep of 5 points, at(0) is points[4].
    const Point& at(std::size_t i) const { return points[downwards ? points.size() - 1 - i : i]; }
};

void check_settings(const IntegrationSettings& settings)
{
    // NaN and infinities in edge_fraction are caught by isfinite before the range comparisons.
    if (settings.baseline_order < 0 || settings.baseline_order > MAX_BASELINE_ORDER)
        throw IntegrationError("Порядок базовой линии производной должен быть 0 или 1.");
    if (settings.integral_baseline_order < 0 || settings.integral_baseline_order > MAX_INTEGRAL_BASELINE_ORDER)
        throw IntegrationError("Порядок базовой линии интеграла должен быть от 0 до 3.");
    if (!std::isfinite(settings.edge_fraction) || settings.edge_fraction <= 0.0 ||
        settings.edge_fraction > MAX_EDGE_FRACTION)
        throw IntegrationError("Доля краёв должна быть больше 0 и не больше 0,45.");
}

void check_edges(std::size_t left, std::size_t right_begin, std::size_t n, const IntegrationSettings& settings)
{
    // right_begin <= left means the two windows meet or overlap, leaving no interior point for the
    // signal.
    if (right_begin <= left)
        throw IntegrationError("Края занимают весь спектр: между ними не остаётся сигнала.");
    const std::size_t edge_points = left + (n - right_begin);
    const int order = std::max(settings.baseline_order, settings.integral_baseline_order);
    // A polynomial of order k needs k + 1 points and both fits use the same edge points, so the
    // larger order decides: order 3 needs four edge points counted over both windows.
    if (edge_points < static_cast<std::size_t>(order) + 1)
        throw IntegrationError(QStringLiteral("Для базовой линии порядка %1 на краях нужно не меньше %2 точек.")
                                   .arg(order)
                                   .arg(order + 1)
                                   .toStdString());
}

QString superscript(int exponent)
{
    // Each decimal digit is replaced by the character at its offset from '0' in DIGITS, and a
    // superscript minus leads negative exponents: -5 gives ⁻⁵, 12 gives ¹².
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
        // Direction comes from the first two points alone, so any later step back fails here;
        // equal first two x values fail at i = 1.
        ordered = ordered && (i == 0 || result.x[i] > result.x[i - 1]);
    }
    if (!ordered)
        throw IntegrationError("Значения по оси X должны строго возрастать или строго убывать.");
    const std::vector<double>& x = result.x;
    // Finite ends can still overflow: from -1e308 to 1e308 the difference is infinite, which would
    // make every edge bound and t meaningless.
    const double span = x.back() - x.front();
    if (!std::isfinite(span))
        throw IntegrationError("Диапазон по оси X слишком велик.");

    // Both windows are closed: for x = 0..10 with edge_fraction 0.2, left.to is 2 and upper_bound
    // gives left = 3 (points 0 to 2), while right.from is 8 and lower_bound gives right_begin = 8
    // (points 8 to 10).
    result.left = {x.front(), x.front() + settings.edge_fraction * span};
    result.right = {x.back() - settings.edge_fraction * span, x.back()};
    const auto left = static_cast<std::size_t>(std::upper_bound(x.begin(), x.end(), result.left.to) - x.begin());
    const auto right_begin = static_cast<std::size_t>(std::lower_bound(x.begin(), x.end(), result.right.from) -
                                                      x.begin());
    check_edges(left, right_begin, n, settings);

    const Polynomial derivative_fit = fit_edges(x, result.derivative, left, right_begin, settings.baseline_order);
    result.derivative_baseline.resize(n);
    std::vector<double> raw_absorption(n);
    // The assignment inside the expression stores the baseline at point 0 while taking the
    // corrected derivative; the first integral starts at 0 at the lowest x and each step adds one
    // trapezoid of the corrected derivative.
    double previous = result.derivative[0] - (result.derivative_baseline[0] = derivative_fit(x[0]));
    raw_absorption[0] = 0.0;
    for (std::size_t i = 1; i < n; ++i) {
        const double current = result.derivative[i] - (result.derivative_baseline[i] = derivative_fit(x[i]));
        raw_absorption[i] = raw_absorption[i - 1] + 0.5 * (previous + current) * (x[i] - x[i - 1]);
        previous = current;
    }

    // Fitted at the same edge indices, the second baseline removes the offset and slope the first
    // integral still carries outside the signal before it is integrated again.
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

double double_integral_value(const Points& points, const IntegrationSettings& settings)
{
    check_settings(settings);
    const std::size_t n = points.size();
    if (n < 3)
        throw IntegrationError("Для двойного интегрирования нужно не меньше 3 точек.");
    // Layout reverses the index instead of copying, with direction taken from the first two points
    // as in integrate_double.
    Layout layout{points, points[1].x < points[0].x};
    bool ordered = true;
    double previous_x = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        const Point& p = layout.at(i);
        if (!std::isfinite(p.x) || !std::isfinite(p.y))
            throw IntegrationError("Спектр содержит нечисловые или бесконечные значения.");
        ordered = ordered && (i == 0 || p.x > previous_x);
        previous_x = p.x;
    }
    if (!ordered)
        throw IntegrationError("Значения по оси X должны строго возрастать или строго убывать.");
    const double front = layout.at(0).x, back = layout.at(n - 1).x;
    const double span = back - front;
    if (!std::isfinite(span))
        throw IntegrationError("Диапазон по оси X слишком велик.");
    const double left_to = front + settings.edge_fraction * span;
    const double right_from = back - settings.edge_fraction * span;
    // Binary searches over the increasing order.
    const auto first_index = [&](auto beyond) {
        std::size_t low = 0, high = n;
        while (low < high) {
            const std::size_t mid = low + (high - low) / 2;
            if (beyond(layout.at(mid).x))
                high = mid;
            else
                low = mid + 1;
        }
        return low;
    };
    const std::size_t left = first_index([left_to](double x) { return x > left_to; });
    const std::size_t right_begin = first_index([right_from](double x) { return x >= right_from; });
    check_edges(left, right_begin, n, settings);

    const auto x_at = [&layout](std::size_t i) { return layout.at(i).x; };
    const Polynomial derivative_fit = fit_edges(
        x_at, [&layout](std::size_t i) { return layout.at(i).y; }, n, left, right_begin, settings.baseline_order);

    // One pass: the first integral, its edge sums, its own trapezoid sum and
    // the trapezoid sums of the powers of t, which integrate its baseline
    // once that is known: the value is sum(A) - sum_k c_k sum(t^k).
    const int order = settings.integral_baseline_order;
    // frame(front, back) is the frame fit_edges gave the derivative fit, which is what lets
    // derivative_fit.at_t take the same t.
    Polynomial absorption_fit = frame(front, back, order);
    const double scale = 1.0 / absorption_fit.half_span;
    NormalSums sums;
    std::array<double, MAX_TERMS> power_sums{};
    std::array<double, MAX_TERMS> previous_powers{};
    const auto powers_at = [order](double t, std::array<double, MAX_TERMS>& out) {
        double p = 1.0;
        for (int k = 0; k <= order; ++k, p *= t)
            out[static_cast<std::size_t>(k)] = p;
    };
    double previous_d = layout.at(0).y - derivative_fit(front);
    double absorption = 0.0, absorption_sum = 0.0;
    previous_x = front;
    double t = (front - absorption_fit.centre) * scale;
    powers_at(t, previous_powers);
    // The first point always lies in the left window because front never exceeds left_to, so its
    // raw absorption of 0 enters the sums unconditionally.
    sums.add(order, t, 0.0);
    for (std::size_t i = 1; i < n; ++i) {
        const Point& p = layout.at(i);
        const double dx = p.x - previous_x;
        // Both fits share one frame: one t serves them both.
        t = (p.x - absorption_fit.centre) * scale;
        const double d = p.y - derivative_fit.at_t(t);
        // next is the raw absorption at i. The trapezoid rule is linear, so integrating A and each
        // t^k separately and subtracting c_k times power_sums[k] after solving equals integrating
        // the corrected curve point by point, as integrate_double does, up to rounding.
        const double next = absorption + 0.5 * (previous_d + d) * dx;
        absorption_sum += 0.5 * (absorption + next) * dx;
        std::array<double, MAX_TERMS> powers;
        powers_at(t, powers);
        for (int k = 0; k <= order; ++k) {
            const auto kk = static_cast<std::size_t>(k);
            power_sums[kk] += 0.5 * (previous_powers[kk] + powers[kk]) * dx;
        }
        // Only edge points enter the second fit; the loop starts at 1 because point 0 was added
        // before it.
        if (i < left || i >= right_begin)
            sums.add(order, t, next);
        previous_powers = powers;
        absorption = next;
        previous_d = d;
        previous_x = p.x;
    }
    // The fit can be solved only after the pass, since it needs the right window's points, which
    // come last.
    solve(sums, absorption_fit);
    double value = absorption_sum;
    for (int k = 0; k <= order; ++k)
        value -= absorption_fit.c[static_cast<std::size_t>(k)] * power_sums[static_cast<std::size_t>(k)];
    if (!std::isfinite(value))
        throw IntegrationError("Двойной интеграл выходит за пределы представимых чисел.");
    return value;
}

std::vector<const SpectrumRecord*> integrable_rows(const std::vector<SpectrumRecord>& spectra)
{
    // The pointers refer into spectra and stay valid only while that vector is neither resized nor
    // destroyed; three points is the minimum both integrators accept.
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
    // Checks run in order and the first failing one gives the message; an absent axis kind passes
    // this one and is judged by the parameters.
    if (kind == units::AxisKind::Time || kind == units::AxisKind::Wavelength)
        return field_only;
    // Parameters combine the experiment's with those of the first spectrum, or with an empty
    // object when there are no spectra.
    const report_parser::NormalizedParams params = report_parser::parse_parameters(
        experiment.parameters, spectra.empty() ? json::Object() : spectra.front().measurement_params);
    if (const json::Value* xnam = json::find(params, u"xnam"); xnam && xnam->is_string()) {
        if (xnam->as_string().trimmed() == u"Time")
            return field_only;
    }
    if (const json::Value* modulation = json::find(params, u"modulation")) {
        const std::optional<double> amplitude = report_parser::norm_float(*modulation);
        // Only a modulation that parses to exactly zero refuses; a missing or unparsable value
        // lets the spectrum through.
        if (amplitude && *amplitude == 0.0)
            return QStringLiteral("Спектр записан без модуляции поля: это не первая производная.");
    }
    if (integrable_rows(spectra).empty())
        return QStringLiteral("Нет спектра хотя бы из трёх точек.");
    return std::nullopt;
}

IntegralValue in_display_unit(double value_gauss_squared, const QString& x_unit_code)
{
    // Any code other than Gauss is taken as millitesla: 1 mT is 10 G, so a G² value divides by
    // 100, 2500 G² becoming 25 mT².
    if (x_unit_code == u"Gauss")
        return {value_gauss_squared, QString::fromLatin1(UNIT_GAUSS_SQUARED)};
    return {value_gauss_squared / 100.0, QString::fromLatin1(UNIT_MILLITESLA_SQUARED)};
}

QString format_integral(double value, const QString& unit)
{
    QString number;
    // Zero and non-finite values skip scientific form, so zero prints as "0" rather than as a
    // mantissa with an exponent.
    if (value == 0.0 || !std::isfinite(value)) {
        number = QString::number(value);
    } else {
        // "1.234e+05": the mantissa already rounded, 9.9996 becoming 1.000e+01.
        const QString e_form = QString::number(value, 'e', 3);
        const qsizetype at = e_form.indexOf(u'e');
        number = e_form.left(at);
        // toInt reads the signed exponent after 'e', "+04" giving 4; an exponent of 0 leaves the
        // bare mantissa, so 5.0 prints as "5,000".
        const int exponent = e_form.mid(at + 1).toInt();
        if (exponent != 0)
            number += QStringLiteral("·10") + superscript(exponent);
    }
    // Decimal comma and a true minus sign come last: -12345.6 goes through "-1.235e+04" and
    // "-1,235·10⁴" to "−1,235·10⁴".
    number.replace(u'.', u',');
    if (number.startsWith(u'-'))
        number[0] = QChar(u'−');
    QString unit_name = unit;
    // Only the two known unit constants get display names; any other unit string is shown as
    // given.
    if (unit == QLatin1String(UNIT_GAUSS_SQUARED))
        unit_name = QStringLiteral("Гс²");
    else if (unit == QLatin1String(UNIT_MILLITESLA_SQUARED))
        unit_name = QStringLiteral("мТл²");
    return number + QChar(u' ') + unit_name;
}

}  // namespace veltrano::analysis
