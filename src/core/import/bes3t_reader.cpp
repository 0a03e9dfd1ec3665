/*
 * Reads one BES3T data set into rows of points. The descriptor is wrapped in a Bes3tLayout that
 * answers typed lookups, and from it come the byte order, the per-point record layout and the
 * XPTS/YPTS/ZPTS counts. The data file's size is checked against those counts before anything is
 * allocated. The x axis is then built once, and every slice, value and real or imaginary part
 * becomes one row, read at a stride of the record size. import_bes3t_file finds the partner files,
 * checks the row size before reading the data, and hands every problem up as ImportError.
 */
#include "bes3t_reader.h"

#include "axis_units.h"
#include "bes3t_descriptor.h"
#include "companion_files.h"
#include "instrument_text.h"
#include "spectrum_rows.h"

#include <QStringList>

#include <cmath>
#include <utility>
#include <vector>

namespace veltrano {

namespace {

using detail::NumberType;

// Every refusal in this file leaves through here as an ImportError that carries the message.
[[noreturn]] void fail(const QString& text)
{
    throw ImportError(text.toStdString());
}

NumberType number_type(const QString& key, const QString& letter)
{
    const QString l = letter.trimmed().toUpper();
    if (l == u"C")
        return NumberType::Int8;
    if (l == u"S")
        return NumberType::Int16;
    if (l == u"I")
        return NumberType::Int32;
    if (l == u"F")
        return NumberType::Float32;
    if (l == u"D")
        return NumberType::Float64;
    fail(QStringLiteral("Неизвестный тип чисел BES3T: ") + key + u' ' + letter);
}

// One value stored at each point: its number type, whether it is a real/imaginary pair, and its
// byte offset within the point's record.
struct PointValue {
    NumberType type;
    bool complex;
    std::size_t offset;  // within one point's record
};

// Typed lookups on a descriptor that it only refers to, so the descriptor must outlive the layout.
class Bes3tLayout {
public:
    explicit Bes3tLayout(const Bes3tDescriptor& d) : d_(d) {}

    QString text(QStringView key, const QString& fallback = {}) const { return d_.find(key).value_or(fallback); }

    // An absent key counts as 1, so a missing YPTS or ZPTS means a single slice. A present value
    // must parse to at least 1, or the import stops.
    long long count(QStringView key) const
    {
        const std::optional<QString> value = d_.find(key);
        if (!value)
            return 1;
        const std::optional<long long> n = detail::lenient_count(*value);
        if (!n || *n < 1)
            fail(QStringLiteral("Неверное число точек BES3T: ") + key.toString() + u' ' + *value);
        return *n;
    }

    std::optional<double> number(QStringView key) const
    {
        // An absent key gives nullopt, but a present value that cannot be parsed throws rather
        // than being ignored.
        const std::optional<QString> value = d_.find(key);
        if (!value)
            return std::nullopt;
        const std::optional<double> n = detail::lenient_number(*value);
        if (!n)
            fail(QStringLiteral("Неверное число в описании BES3T: ") + key.toString() + u' ' + *value);
        return n;
    }

    // An axis field: its values are drawn and stored, so it must be finite.
    std::optional<double> axis_number(QStringView key) const
    {
        const std::optional<double> n = number(key);
        if (n && !std::isfinite(*n))
            fail(QStringLiteral("Ось BES3T задана не конечным числом: ") + key.toString() + u' ' + *d_.find(key));
        return n;
    }

private:
    const Bes3tDescriptor& d_;
};

bool is_big_endian(const Bes3tLayout& layout)
{
    // An absent BSEQ means big-endian. Only BIG and LIT are accepted, after trimming and
    // upper-casing.
    const QString order = layout.text(u"BSEQ", QStringLiteral("BIG")).trimmed().toUpper();
    if (order == u"BIG")
        return true;
    if (order == u"LIT")
        return false;
    fail(QStringLiteral("Неизвестный порядок байтов BES3T: BSEQ ") + order);
}

QStringList list_of(const QString& text)
{
    // Empty items are kept, for example from a trailing comma, and they fail later as unknown
    // kinds or types.
    QStringList items = text.split(u',');
    for (QString& item : items)
        item = item.trimmed();
    return items;
}

// Builds the per-point record from IKKF and the type lists. For example, IKKF "REAL,CPLX" with
// IRFMT "F" gives offsets 0 and 4 and record_size 12.
std::vector<PointValue> point_values(const Bes3tLayout& layout, std::size_t& record_size)
{
    const QStringList kinds = list_of(layout.text(u"IKKF", QStringLiteral("REAL")));
    // No default: the type differs between instruments and programs.
    const QString irfmt = layout.text(u"IRFMT").trimmed();
    if (irfmt.isEmpty())
        fail(QStringLiteral("В описании BES3T нет типа чисел (IRFMT)"));
    const QStringList real_types = list_of(irfmt);
    const QString iifmt = layout.text(u"IIFMT");
    const QStringList imag_types = iifmt.isEmpty() ? real_types : list_of(iifmt);
    // A one-item list applies to every value, and otherwise the i-th item is used. Past the end of
    // the list, QStringList::value gives an empty string, which number_type refuses.
    const auto nth = [](const QStringList& list, qsizetype i) { return list.size() == 1 ? list[0] : list.value(i); };
    // Only IRFMT is checked here. A short IIFMT list fails later through nth as an unknown type.
    if (real_types.size() != 1 && real_types.size() != kinds.size())
        fail(QStringLiteral("Число типов IRFMT не совпадает с IKKF: ") + irfmt);

    std::vector<PointValue> values;
    record_size = 0;
    for (qsizetype i = 0; i < kinds.size(); ++i) {
        const QString kind = kinds[i].toUpper();
        if (kind == u"NTUP")
            fail(QStringLiteral("Данные BES3T из кортежей (IKKF NTUP) не поддерживаются"));
        if (kind != u"REAL" && kind != u"CPLX")
            fail(QStringLiteral("Неизвестный вид значений BES3T: IKKF ") + kinds[i]);
        PointValue v{number_type(QStringLiteral("IRFMT"), nth(real_types, i)), kind == u"CPLX", record_size};
        // The imaginary half must share the real half's type, because it is read right after the
        // real half at the same width.
        if (v.complex && number_type(QStringLiteral("IIFMT"), nth(imag_types, i)) != v.type)
            fail(QStringLiteral("Типы чисел IIFMT и IRFMT различаются: ") + iifmt + QStringLiteral(" и ") + irfmt);
        // For example, a Float64 complex value adds 16 bytes and a Float32 real value adds 4.
        record_size += detail::number_size(v.type) * (v.complex ? 2 : 1);
        values.push_back(v);
    }
    return values;
}

// Every value of an axis in order, handed to put(i, value): linear from its
// minimum and width, or read from its axis file when the type is IGD and the
// file exists.
template <typename Put>
void put_axis_values(const Bes3tLayout& layout, QChar axis, long long n, const std::optional<QByteArrayView>& axis_file,
                     bool big_endian, double to_base, Put put)
{
    // A missing type counts as IDX. Only IGD with an axis file present reads the file, and every
    // other case falls through to the linear axis.
    const QString type = layout.text(QString(axis) + QStringLiteral("TYP"), QStringLiteral("IDX")).trimmed().toUpper();
    if (type == u"NTUP")
        fail(QStringLiteral("Оси BES3T из кортежей (") + axis + QStringLiteral("TYP NTUP) не поддерживаются"));
    const auto count = static_cast<std::size_t>(n);
    if (type == u"IGD" && axis_file) {
        const QString format_key = QString(axis) + QStringLiteral("FMT");
        const NumberType t = number_type(format_key, layout.text(format_key, QStringLiteral("D")));
        const std::size_t size = detail::number_size(t);
        // Dividing the file size, rather than multiplying count by size, cannot overflow. Bytes
        // past count values are ignored.
        if (static_cast<std::size_t>(axis_file->size()) / size < count)
            fail(QStringLiteral("Файл оси BES3T (.") + axis + QStringLiteral("GF) короче, чем указано в описании"));
        const auto* p = reinterpret_cast<const unsigned char*>(axis_file->data());
        for (std::size_t i = 0; i < count; ++i) {
            // The unit factor is applied before the finiteness check, so a value that overflows
            // only after scaling is still refused.
            const double value = detail::load_number(p + i * size, t, big_endian) * to_base;
            if (!std::isfinite(value)) {
                fail(QStringLiteral("Файл оси BES3T (.") + axis + QStringLiteral("GF): значение ") +
                     QString::number(i + 1) + QStringLiteral(" не является конечным числом"));
            }
            put(i, value);
        }
        return;
    }
    const QString min_key = QString(axis) + QStringLiteral("MIN");
    const QString width_key = QString(axis) + QStringLiteral("WID");
    const double min = layout.axis_number(min_key).value_or(0.0);
    // With no XWID, the width is n-1, so with no XMIN either the axis is simply 0, 1, …, n-1.
    const double width = layout.axis_number(width_key).value_or(double(n - 1));
    for (std::size_t i = 0; i < count; ++i) {
        // For example, min 3000, width 100 and n 5 give 3000, 3025, 3050, 3075 and 3100. A single
        // point sits at min.
        const double value = (n > 1 ? min + width * double(i) / double(n - 1) : min) * to_base;
        // Finite fields may still run past the largest number.
        if (!std::isfinite(value)) {
            fail(QStringLiteral("Ось BES3T выходит за пределы чисел: ") + min_key + u' ' + layout.text(min_key) +
                 QStringLiteral(", ") + width_key + u' ' + layout.text(width_key));
        }
        put(i, value);
    }
}

std::vector<double> axis_values(const Bes3tLayout& layout, QChar axis, long long n,
                                const std::optional<QByteArrayView>& axis_file, bool big_endian, double to_base)
{
    // The vector is sized straight from n, so n must already have been checked by the caller.
    std::vector<double> values(static_cast<std::size_t>(n));
    put_axis_values(layout, axis, n, axis_file, big_endian, to_base, [&](std::size_t i, double v) { values[i] = v; });
    return values;
}

// Points with the x axis in place and every y zero: each row starts from them.
Points points_on_x_axis(const Bes3tLayout& layout, long long n, const std::optional<QByteArrayView>& axis_file,
                        bool big_endian, double to_base)
{
    // Each point's y is left at its default until fill_values writes the row's numbers.
    Points points(static_cast<std::size_t>(n));
    put_axis_values(layout, u'X', n, axis_file, big_endian, to_base, [&](std::size_t i, double v) { points[i].x = v; });
    return points;
}

// The points of one row, refused before anything is read or allocated from
// them when the store could not hold such a row.
long long row_points(const Bes3tLayout& layout, const QString& file_path)
{
    // XPTS is refused here when a row could not be stored, before any axis or row is allocated
    // from it.
    const long long nx = layout.count(u"XPTS");
    check_spectrum_points(static_cast<unsigned long long>(nx), file_path);
    return nx;
}

// For example, name "Field" and unit "G" give "Field (G)". An empty name takes the fallback, and
// an empty unit drops the brackets.
QString axis_label(const QString& name, const QString& unit, const QString& fallback)
{
    const QString shown = name.isEmpty() ? fallback : name;
    return unit.isEmpty() ? shown : shown + QStringLiteral(" (") + unit + u')';
}

QString default_axis_name(const AxisUnit& unit)
{
    // This covers both the magnetic_field and magnetic_field_gauss kinds. Wavelength and unknown
    // units fall through to "X".
    if (unit.kind.startsWith(QStringLiteral("magnetic_field")))
        return QStringLiteral("Field");
    if (unit.kind == u"time")
        return QStringLiteral("Time");
    return QStringLiteral("X");
}

QString number_text(double value)
{
    return QString::fromStdString(json::format_double(value));
}

}  // namespace

ImportedSpectra read_bes3t(const Bes3tFiles& files, const QString& file_path, ModifiedTimestamp modified)
{
    const Bes3tDescriptor descriptor = parse_bes3t_descriptor(files.descriptor);
    const Bes3tLayout layout(descriptor);
    // The byte order, the record layout and the counts are all taken before the data bytes are
    // touched, and any of them can throw.
    const bool big_endian = is_big_endian(layout);
    std::size_t record_size = 0;
    const std::vector<PointValue> values = point_values(layout, record_size);
    const long long nx = row_points(layout, file_path);
    const long long ny = layout.count(u"YPTS");
    const long long nz = layout.count(u"ZPTS");

    // The counts are checked against the file before anything is allocated
    // from them: a descriptor may claim any number of points.
    unsigned long long slices = 0;
    unsigned long long points = 0;
    unsigned long long needed = 0;
    // slices = ny·nz, points = slices·nx and needed = points·record_size, and any step that
    // overflows is refused. For example, nx 1024, ny 1, nz 1 and record 8 need 8192 bytes.
    const bool overflow = !detail::multiply(static_cast<unsigned long long>(ny), static_cast<unsigned long long>(nz),
                                            slices) ||
                          !detail::multiply(slices, static_cast<unsigned long long>(nx), points) ||
                          !detail::multiply(points, static_cast<unsigned long long>(record_size), needed);
    // Bytes past the needed ones are ignored.
    const auto available = static_cast<unsigned long long>(files.data.size());
    if (overflow || needed > available) {
        fail(QStringLiteral("Файл данных BES3T короче, чем указано в описании: нужно ") +
             (overflow ? QStringLiteral("больше 2⁶⁴") : QString::number(needed)) + QStringLiteral(" байт, в файле ") +
             QString::number(available));
    }

    // Only the x axis is scaled to a stored unit. The y axis values are taken as written, with
    // factor 1.0.
    const AxisUnit x_unit = axis_unit(layout.text(u"XUNI"));
    // The last row takes these points over; the others copy them.
    Points x_points = points_on_x_axis(layout, nx, files.x_axis, big_endian, x_unit.to_base);
    // Y positions are computed only when there is more than one y point, and only to label slices.
    const std::vector<double> y = ny > 1 ? axis_values(layout, u'Y', ny, files.y_axis, big_endian, 1.0)
                                         : std::vector<double>{};

    ImportedSpectra result;
    result.parameters_text = descriptor.parameters_text();
    result.x_axis_kind = x_unit.kind;
    result.x_unit = x_unit.unit_code;
    // Rows stop after MAX_SLICES slices, and the notice reports both the full and the imported
    // count.
    const unsigned long long kept = std::min<unsigned long long>(slices, MAX_SLICES);
    if (kept < slices) {
        result.notices.append(QStringLiteral("Набор данных содержит ") + QString::number(slices) +
                              QStringLiteral(" срезов; импортированы первые ") + QString::number(kept) + u'.');
    }

    const json::Object parameters = descriptor.parameters();
    const QString timestamp = modified(file_path);
    const QString x_label = axis_label(layout.text(u"XNAM"), x_unit.stored_unit, default_axis_name(x_unit));
    const QString real_label = axis_label(layout.text(u"IRNAM"), layout.text(u"IRUNI"), QStringLiteral("Intensity"));
    const QString imag_label = axis_label(layout.text(u"IINAM"), layout.text(u"IIUNI"),
                                          QStringLiteral("Intensity (imaginary)"));
    const QString y_unit = layout.text(u"YUNI");
    // Rows are told apart by parameters only when the set yields more than one of them. The values
    // list always holds at least one entry, because point_values either fills it or throws.
    const bool several = slices > 1 || values.size() > 1 || values.front().complex;
    const auto* data = reinterpret_cast<const unsigned char*>(files.data.data());
    for (unsigned long long s = 0; s < kept; ++s) {
        // Bounded by the size check above: s < slices, so the slice start plus nx records stays
        // within needed.
        const unsigned char* slice = data + s * static_cast<unsigned long long>(nx) * record_size;
        for (std::size_t v = 0; v < values.size(); ++v) {
            for (int part = 0; part < (values[v].complex ? 2 : 1); ++part) {
                ImportedData row;
                // The final row takes over x_points by move, while earlier rows copy it.
                const bool last = s + 1 == kept && v + 1 == values.size() && part + 1 == (values[v].complex ? 2 : 1);
                row.data_points = last ? std::move(x_points) : x_points;
                detail::fill_values(row.data_points,
                                    slice + values[v].offset + part * detail::number_size(values[v].type), record_size,
                                    values[v].type, big_endian);
                row.parameters = parameters;
                if (several) {
                    if (slices > 1) {
                        row.parameters.emplace_back(QStringLiteral("slice"), json::Value(QString::number(s + 1)));
                        if (!y.empty()) {
                            // Slices run over y first, so s % ny is the y index. For example, with
                            // ny 3 and nz 2, slice 4 (s = 3) is at y[0] again.
                            const QString at = number_text(y[s % static_cast<unsigned long long>(ny)]);
                            row.parameters.emplace_back(QStringLiteral("slice_y"),
                                                        json::Value(y_unit.isEmpty() ? at : at + u' ' + y_unit));
                        }
                    }
                    if (values.size() > 1)
                        row.parameters.emplace_back(QStringLiteral("value"), json::Value(QString::number(v + 1)));
                    const QString part_name = part == 0 ? QStringLiteral("real") : QStringLiteral("imaginary");
                    row.parameters.emplace_back(QStringLiteral("part"), json::Value(part_name));
                }
                row.timestamp = timestamp;
                row.x_axis_label = x_label;
                row.y_axis_label = part == 0 ? real_label : imag_label;
                row.file_path = file_path;
                result.rows.push_back(std::move(row));
            }
        }
    }
    // Rows can only be absent when no slice is kept.
    if (result.rows.empty())
        fail(QStringLiteral("В наборе данных BES3T нет значений"));
    return result;
}

ImportedSpectra import_bes3t_file(const QString& file_path)
{
    // A .dta ending in any letter case means the data file was picked, and any other name is taken
    // as the descriptor.
    const bool picked_data = file_path.endsWith(QStringLiteral(".dta"), Qt::CaseInsensitive);
    const std::optional<QString> descriptor_path = picked_data
                                                       ? detail::find_companion(file_path, QStringLiteral("DSC"))
                                                       : std::optional(file_path);
    if (!descriptor_path)
        fail(QStringLiteral("Не найден файл описания BES3T (.DSC) рядом с ") + file_path);
    const std::optional<QString> data_path = picked_data ? std::optional(file_path)
                                                         : detail::find_companion(file_path, QStringLiteral("DTA"));
    if (!data_path)
        fail(QStringLiteral("Не найден файл данных BES3T (.DTA) рядом с ") + file_path);

    detail::FileBytes descriptor;
    detail::FileBytes data;
    detail::FileBytes x_axis;
    detail::FileBytes y_axis;
    detail::read_file_or_throw(*descriptor_path, descriptor);
    // The descriptor is parsed here only to refuse an oversized row before the data file is read.
    // read_bes3t parses it again.
    row_points(Bes3tLayout(parse_bes3t_descriptor(descriptor.view())), file_path);
    detail::read_file_or_throw(*data_path, data);
    Bes3tFiles files{descriptor.view(), data.view(), std::nullopt, std::nullopt};
    // Axis files are optional and are looked for beside the picked path. When found, they are read
    // before any parsing uses them.
    if (const auto path = detail::find_companion(file_path, QStringLiteral("XGF"))) {
        detail::read_file_or_throw(*path, x_axis);
        files.x_axis = x_axis.view();
    }
    if (const auto path = detail::find_companion(file_path, QStringLiteral("YGF"))) {
        detail::read_file_or_throw(*path, y_axis);
        files.y_axis = y_axis.view();
    }
    return read_bes3t(files, file_path, file_modification_timestamp);
}

}  // namespace veltrano
