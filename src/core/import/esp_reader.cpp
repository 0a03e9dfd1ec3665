/*
 * Turns an ESP/WinEPR parameter text and its binary data into spectrum rows. import_esp_file
 * locates the .par/.spc pair, reads the parameters, and checks the point count before it loads the
 * data, then hands both buffers to read_esp. read_esp derives the grid (points per row, slices,
 * complex or real) through dimensions and checks that the data is long enough. It then builds the
 * x axis from whichever field pair is present and emits one row per slice and per real or
 * imaginary part. Each row carries the shared parameters plus its own slice and part keys.
 */
#include "esp_reader.h"

#include "axis_units.h"
#include "companion_files.h"
#include "esp_parameters.h"
#include "instrument_text.h"
#include "binary_numbers.h"
#include "spectrum_rows.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <vector>

namespace veltrano {

namespace {

using detail::NumberType;

[[noreturn]] void fail(const QString& text)
{
    throw ImportError(text.toStdString());
}

constexpr long long JSS_COMPLEX = 0x10;
constexpr long long JSS_TWO_D = 0x1000;
constexpr long long DEFAULT_POINTS = 1024;
constexpr double DEFAULT_GST = 3455.0;
constexpr double DEFAULT_GSI = 50.0;

// An absent key gives 0, which callers read as "not given". A present value that is no count, or
// is below 1, raises ImportError, so a zero from the file can never pass as absence.
long long count_of(const EspParameters& par, QStringView key)
{
    const std::optional<QString> value = par.find(key);
    if (!value)
        return 0;
    const std::optional<long long> n = detail::lenient_count(*value);
    if (!n || *n < 1)
        fail(QStringLiteral("Неверное число точек ESP/WinEPR: ") + key.toString() + u' ' + *value);
    return *n;
}

struct Dimensions {
    long long nx = DEFAULT_POINTS;
    long long ny = 1;
    bool complex = false;
    bool two_d = false;
};

// Start from 1024 values; JSS tells complex and 2D data; ANZ (all values),
// then RES, REY and XPLS override what came before.
Dimensions dimensions(const EspParameters& par)
{
    Dimensions d;
    long long flags = 0;
    // A JSS value that is no count leaves the flags at 0: real, one-dimensional.
    if (const auto jss = par.find(u"JSS"))
        flags = detail::lenient_count(*jss).value_or(0);
    d.complex = (flags & JSS_COMPLEX) != 0;
    d.two_d = (flags & JSS_TWO_D) != 0;
    const long long per_point = d.complex ? 2 : 1;
    // The default 1024 values hold 512 points when each point is a real/imaginary pair.
    d.nx = DEFAULT_POINTS / per_point;
    const long long ssx = count_of(par, u"SSX");
    const long long ssy = count_of(par, u"SSY");
    if (d.two_d) {
        if (ssx)
            d.nx = std::max(1LL, ssx / per_point);
        if (ssy)
            d.ny = ssy;
    }
    // ANZ counts all values. Without 2D it sets the row length, e.g. ANZ 2048 complex gives 1024
    // points. With 2D and no SSY it sets the slice count, e.g. ANZ 40960 with 1024 real points
    // gives 40 slices.
    if (const long long anz = count_of(par, u"ANZ")) {
        if (!d.two_d)
            d.nx = std::max(1LL, anz / per_point);
        else if (!ssy)
            d.ny = std::max(1LL, anz / (d.nx * per_point));
    }
    if (const long long res = count_of(par, u"RES"))
        d.nx = res;
    if (const long long rey = count_of(par, u"REY"); rey && d.two_d)
        d.ny = rey;
    if (const long long xpls = count_of(par, u"XPLS"))
        d.nx = xpls;
    return d;
}

// The dimensions, refused before anything is read or allocated from them
// when the store could not hold a row of them.
Dimensions row_dimensions(const EspParameters& par, const QString& file_path)
{
    const Dimensions d = dimensions(par);
    // Only the row length is checked here; the slice count is bounded later by MAX_SLICES.
    check_spectrum_points(static_cast<unsigned long long>(d.nx), file_path);
    return d;
}

// An axis field: its values are drawn and stored, so it must be finite.
std::optional<double> axis_number(const EspParameters& par, QStringView key)
{
    const std::optional<double> n = par.number(key);
    // An absent key passes as nothing; a present but infinite or NaN value raises ImportError.
    if (n && !std::isfinite(*n))
        fail(QStringLiteral("Ось ESP/WinEPR задана не конечным числом: ") + key.toString() + u' ' + *par.find(key));
    return n;
}

// `fields` names what the axis was made from, for when finite fields still
// run past the largest number.
std::vector<double> linear(double start, double width, long long n, double to_base, const QString& fields)
{
    std::vector<double> values(static_cast<std::size_t>(n));
    for (std::size_t i = 0; i < values.size(); ++i) {
        // Width is the span of the whole axis, not a step. With start 3455, width 50 and 1024
        // points, values run 3455, about 3455.05, …, 3505, each scaled by to_base; a single point
        // gets only the start.
        values[i] = (n > 1 ? start + width * double(i) / double(n - 1) : start) * to_base;
        if (!std::isfinite(values[i]))
            fail(QStringLiteral("Ось ESP/WinEPR выходит за пределы чисел: ") + fields);
    }
    return values;
}

QString fields_text(const EspParameters& par, std::initializer_list<QStringView> keys)
{
    QStringList parts;
    for (QStringView key : keys)
        parts.append(key.toString() + u' ' + par.find(key).value_or(QString()));
    return parts.join(QStringLiteral(", "));
}

struct Axis {
    std::vector<double> x;
    QString label;
    AxisUnit unit;
    QString name;  // Field, RF or Time
};

Axis x_axis(const EspParameters& par, const Dimensions& d)
{
    const QString experiment = par.find(u"JEX").value_or(QString()).trimmed();
    Axis axis;
    if (experiment.contains(QStringLiteral("time"), Qt::CaseInsensitive)) {
        // The receiver time constant is the sampling step, in ms.
        axis.unit = axis_unit(QStringLiteral("s"));
        // Without RCT the step is 1 ms; RCT 5.12 gives 0.00512 s. The width spans nx-1 steps, so
        // point i sits at i times the step.
        const double step = axis_number(par, u"RCT").value_or(1.0) / 1000.0;
        axis.x = linear(0.0, step * double(d.nx - 1), d.nx, axis.unit.to_base, fields_text(par, {u"RCT"}));
        axis.name = QStringLiteral("Time");
    } else {
        axis.unit = experiment.contains(QStringLiteral("ENDOR"), Qt::CaseInsensitive) ? axis_unit(QStringLiteral("MHz"))
                                                                                      : axis_unit(QStringLiteral("G"));
        axis.name = axis.unit.kind.isEmpty() ? QStringLiteral("RF") : QStringLiteral("Field");
        const auto gst = axis_number(par, u"GST");
        const auto gsi = axis_number(par, u"GSI");
        const auto hcf = axis_number(par, u"HCF");
        const auto hsw = axis_number(par, u"HSW");
        // The XXLB/XXWI pair is consulted only for 2D data.
        const auto xxlb = d.two_d ? axis_number(par, u"XXLB") : std::nullopt;
        const auto xxwi = d.two_d ? axis_number(par, u"XXWI") : std::nullopt;
        const double to_base = axis.unit.to_base;
        // Precedence: XXLB/XXWI, then GST/GSI, then HCF/HSW as centre and sweep (HCF 3480, HSW 50
        // gives 3455 to 3505). Otherwise GST and GSI each fall back to their own default.
        if (xxlb && xxwi)
            axis.x = linear(*xxlb, *xxwi, d.nx, to_base, fields_text(par, {u"XXLB", u"XXWI"}));
        else if (gst && gsi)
            axis.x = linear(*gst, *gsi, d.nx, to_base, fields_text(par, {u"GST", u"GSI"}));
        else if (hcf && hsw)
            axis.x = linear(*hcf - *hsw / 2.0, *hsw, d.nx, to_base, fields_text(par, {u"HCF", u"HSW"}));
        else
            axis.x = linear(gst.value_or(DEFAULT_GST), gsi.value_or(DEFAULT_GSI), d.nx, to_base,
                            fields_text(par, {u"GST", u"GSI"}));
    }
    axis.label = axis.name + QStringLiteral(" (") + axis.unit.stored_unit + u')';
    return axis;
}

}  // namespace

ImportedSpectra read_esp(QByteArrayView parameters, QByteArrayView data, const QString& file_path,
                         ModifiedTimestamp modified)
{
    const EspParameters par = parse_esp_parameters(parameters);
    const Dimensions d = row_dimensions(par, file_path);
    // WinEPR writes a DOS key; nothing else tells its files from the ESP's.
    const bool winepr = par.has(u"DOS");
    // WinEPR data is float32 little-endian and other data is int32 big-endian; both are four bytes
    // per value, as the size check assumes.
    const NumberType type = winepr ? NumberType::Float32 : NumberType::Int32;
    const bool big_endian = !winepr;
    const QString format = winepr ? QStringLiteral("WinEPR/EMX: float32, little-endian (есть ключ DOS)")
                                  : QStringLiteral("ESP/ECS: int32, big-endian (нет ключа DOS)");

    const unsigned long long per_point = d.complex ? 2 : 1;
    unsigned long long slices_points = 0;
    unsigned long long needed = 0;
    // Needed bytes are nx × ny × values per point × 4, e.g. 1024 complex points in one slice need
    // 8192. An overflow in either multiplication is refused like a short file.
    const bool overflow = !detail::multiply(static_cast<unsigned long long>(d.nx),
                                            static_cast<unsigned long long>(d.ny), slices_points) ||
                          !detail::multiply(slices_points, per_point * 4, needed);
    const auto available = static_cast<unsigned long long>(data.size());
    if (overflow || needed > available) {
        fail(QStringLiteral("Файл данных ESP/WinEPR (.spc) короче, чем указано в параметрах: нужно ") +
             (overflow ? QStringLiteral("больше 2⁶⁴") : QString::number(needed)) + QStringLiteral(" байт, в файле ") +
             QString::number(available));
    }

    const Axis axis = x_axis(par, d);
    ImportedSpectra result;
    result.parameters_text = par.parameters_text() + QStringLiteral("\nspc_format = ") + format;
    result.x_axis_kind = axis.unit.kind;
    result.x_unit = axis.unit.unit_code;
    // Slices beyond MAX_SLICES are dropped, with a notice naming both counts.
    const long long kept = std::min<long long>(d.ny, MAX_SLICES);
    if (kept < d.ny) {
        result.notices.append(QStringLiteral("Набор данных содержит ") + QString::number(d.ny) +
                              QStringLiteral(" срезов; импортированы первые ") + QString::number(kept) + u'.');
    }
    std::optional<std::vector<double>> y;
    // A slice coordinate axis exists only for 2D data with more than one slice and both XYLB and
    // XYWI; it is left unscaled.
    if (d.two_d && d.ny > 1) {
        if (const auto lb = axis_number(par, u"XYLB"), wi = axis_number(par, u"XYWI"); lb && wi)
            y = linear(*lb, *wi, d.ny, 1.0, fields_text(par, {u"XYLB", u"XYWI"}));
    }

    json::Object common = par.parameters();
    common.emplace_back(QStringLiteral("spc_format"), json::Value(format));
    // The timestamp is taken once for every row; a failing `modified` throws before any row is
    // built.
    const QString timestamp = modified(file_path);
    const auto* bytes = reinterpret_cast<const unsigned char*>(data.data());
    // Real and imaginary values are interleaved, so a point spans `stride` bytes, with the
    // imaginary value starting 4 bytes in. Slice s starts s × nx × stride bytes into the data.
    const std::size_t stride = 4 * per_point;
    for (long long s = 0; s < kept; ++s) {
        const unsigned char* slice = bytes + static_cast<std::size_t>(s) * static_cast<std::size_t>(d.nx) * stride;
        for (unsigned long long part = 0; part < per_point; ++part) {
            ImportedData row;
            detail::fill_points(row.data_points, axis.x, slice + 4 * part, stride, type, big_endian);
            row.parameters = common;
            if (d.ny > 1) {
                // Slice numbers are 1-based and are added only when there is more than one slice.
                row.parameters.emplace_back(QStringLiteral("slice"), json::Value(QString::number(s + 1)));
                if (y)
                    row.parameters.emplace_back(QStringLiteral("slice_y"),
                                                json::Value(QString::fromStdString(json::format_double((*y)[s]))));
            }
            if (d.complex) {
                const QString part_name = part == 0 ? QStringLiteral("real") : QStringLiteral("imaginary");
                row.parameters.emplace_back(QStringLiteral("part"), json::Value(part_name));
            }
            row.timestamp = timestamp;
            row.x_axis_label = axis.label;
            row.y_axis_label = part == 0 ? QStringLiteral("Intensity") : QStringLiteral("Intensity (imaginary)");
            row.file_path = file_path;
            result.rows.push_back(std::move(row));
        }
    }
    return result;
}

ImportedSpectra import_esp_file(const QString& file_path)
{
    // A .spc path seeks its .par; any other path is taken as the .par and seeks its .spc.
    const bool picked_data = file_path.endsWith(QStringLiteral(".spc"), Qt::CaseInsensitive);
    const std::optional<QString> par_path = picked_data ? detail::find_companion(file_path, QStringLiteral("par"))
                                                        : std::optional(file_path);
    if (!par_path) {
        fail(QStringLiteral("Не найден файл параметров ESP/WinEPR ") + detail::path_stem(file_path) +
             QStringLiteral(".par: без него файл .spc не читается"));
    }
    const std::optional<QString> data_path = picked_data ? std::optional(file_path)
                                                         : detail::find_companion(file_path, QStringLiteral("spc"));
    if (!data_path)
        fail(QStringLiteral("Не найден файл данных ESP/WinEPR ") + detail::path_stem(file_path) +
             QStringLiteral(".spc"));
    detail::FileBytes par;
    detail::FileBytes data;
    detail::read_file_or_throw(*par_path, par);
    // Checking the dimensions before the data file is read refuses an oversized point count
    // without loading the .spc; read_esp then parses the parameters again.
    row_dimensions(parse_esp_parameters(par.view()), file_path);
    detail::read_file_or_throw(*data_path, data);
    return read_esp(par.view(), data.view(), file_path, file_modification_timestamp);
}

}  // namespace veltrano
