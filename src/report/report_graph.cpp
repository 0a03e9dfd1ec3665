/*
 * Turns an experiment's stored metadata into ReportDisplaySettings, composes the figure sentence
 * from a parsed context, and draws a report figure into memory or into a temporary PNG.
 * resolve_display_settings feeds normalize_x_unit and later report_plot_options, whose options
 * draw_figure hands to a FigureRenderer. create_spectrum_graph and create_spectrum_figure both go
 * through draw_figure, so a failure in either only writes console lines and yields nothing.
 * Temporary images are named by record id and process id in the private folder, and
 * delete_temporary_images removes them.
 */
#include "report_graph.h"

#include "console.h"
#include "metadata.h"
#include "numbers.h"
#include "plot_options.h"
#include "png_encoding.h"
#include "spectrum_plot.h"
#include "temp_files.h"
#include "units.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cmath>
#include <exception>
#include <stdexcept>
#include <typeinfo>

#ifdef __GNUG__
#include <cxxabi.h>

#include <cstdlib>
#endif

namespace veltrano::report {

namespace {

// A stored setting that is text, or the text form of another value; null stays null.
std::optional<QString> text_setting(const json::Value& value)
{
    // A stored null stays null, so a key present with null differs from an absent key.
    if (value.is_null())
        return std::nullopt;
    if (value.is_string())
        return value.as_string();
    // Numbers, booleans and other non-text values take report_parser::text_form.
    return report_parser::text_form(value);
}

// Null and any text that names no kind are no kind.
std::optional<units::AxisKind> kind_of(const std::optional<QString>& axis_kind)
{
    return axis_kind ? units::axis_kind_from_text(*axis_kind) : std::nullopt;
}

// The unit when the key is absent: the kind's default, nanoseconds for no kind.
QString absent_unit(const std::optional<QString>& axis_kind)
{
    const std::optional<units::AxisKind> kind = kind_of(axis_kind);
    // When the kind text is null or names no kind, the result is "ns". normalize_x_unit then
    // treats it like any stored code.
    return kind ? units::default_x_unit(*kind) : QStringLiteral("ns");
}

// Accepts a JSON number or a text that parse_float_literal accepts; any other type gives nothing.
std::optional<double> limit_number(const json::Value* value)
{
    if (!value || value->is_null())
        return std::nullopt;
    if (value->is_number())
        return value->as_double();
    if (value->is_string())
        return parse_float_literal(value->as_string());
    return std::nullopt;
}

// {min, max} with both set and converted to finite numbers; anything else
// leaves the automatic range.
std::optional<std::pair<double, double>> limits_from(const std::optional<json::Value>& stored)
{
    if (!stored || !stored->is_object())
        return std::nullopt;
    const std::optional<double> lo = limit_number(json::find(stored->as_object(), u"min"));
    const std::optional<double> hi = limit_number(json::find(stored->as_object(), u"max"));
    // Both ends are required and must be finite. A min greater than max is passed on as given, and
    // set_axis_range then runs the axis backwards.
    if (!lo || !hi || !std::isfinite(*lo) || !std::isfinite(*hi))
        return std::nullopt;
    return std::make_pair(*lo, *hi);
}

// Only JSON numbers count here. A numeric text under xmin or xwid gives nothing, which sends
// figure_sentence to context.axis_range.
std::optional<double> param_number(const report_parser::NormalizedParams& params, QStringView key)
{
    const json::Value* value = json::find(params, key);
    if (value && value->is_number())
        return value->as_double();
    return std::nullopt;
}

QString type_name(const std::exception& e)
{
    // This is the implementation's type name. Under GCC-style ABIs it is demangled, and the
    // demangler's buffer is released with free.
    const char* name = typeid(e).name();
#ifdef __GNUG__
    int status = 0;
    char* readable = abi::__cxa_demangle(name, nullptr, nullptr, &status);
    if (status == 0 && readable) {
        const QString text = QString::fromLatin1(readable);
        std::free(readable);
        return text;
    }
#endif
    return QString::fromLatin1(name);
}

// Made anew, never opened through whatever stands at the name: an earlier
// figure (or a link) is unlinked first, then the file is created exclusively.
void write_new_file(const QString& path, const QByteArray& bytes)
{
    // A regular file or a link at the name is removed first, so the NewOnly open can create the
    // file. A directory at the name is left, and the open then fails.
    if (QFileInfo(path).isSymLink() || QFileInfo(path).isFile())
        QFile::remove(path);
    QFile file(path);
    // Once the file is open, a failure removes the partial file before throwing, so no cut image
    // is left at the path.
    const auto fail = [&] {
        const QString error = file.errorString();
        file.close();
        if (file.exists())
            file.remove();
        throw std::runtime_error(QStringLiteral("не удалось записать файл %1: %2").arg(path, error).toStdString());
    };
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        throw std::runtime_error(
            QStringLiteral("не удалось записать файл %1: %2").arg(path, file.errorString()).toStdString());
    if (file.write(bytes) != bytes.size() || !file.flush())
        fail();
    file.close();
    // Errors that only appear when the file is closed are caught here as well.
    if (file.error() != QFileDevice::NoError)
        fail();
}

// In the process's private folder, which no other program can write to.
QString temp_image_path(std::int64_t id)
{
    // The process id keeps concurrent processes apart. The same record id within one process
    // reuses the name, and write_new_file replaces the earlier file.
    const QString name = QStringLiteral("temp_spectrum_%1_%2.png").arg(id).arg(QCoreApplication::applicationPid());
    return QFileInfo(QDir(temp_files::private_dir()).filePath(name)).absoluteFilePath();
}

}  // namespace

ReportDisplaySettings resolve_display_settings(const std::optional<QString>& metadata_text,
                                               const QString& current_x_axis)
{
    ReportDisplaySettings settings;
    const std::optional<json::Object> obj = metadata::parse(metadata_text);
    // Without parseable metadata, every setting falls back: the default axis and colour, unit
    // "mT", y scale 1 and no limits.
    if (!obj) {
        settings.axis_kind = QString::fromLatin1(metadata::DEFAULT_X_AXIS);
        settings.color = QString::fromLatin1(metadata::DEFAULT_COLOR);
        settings.unit = QStringLiteral("mT");
        return settings;
    }
    const auto member = [&](const char* key) { return json::find(*obj, QString::fromLatin1(key)); };

    const json::Value* axis = member(metadata::SPECTRUM_X_AXIS);
    // An absent axis key takes the writers' current_x_axis, while a key stored as null stays null.
    settings.axis_kind = axis ? text_setting(*axis) : std::optional<QString>(current_x_axis);

    const json::Value* color = member(metadata::SPECTRUM_COLOR);
    // A colour stored as null is kept null, which means the plotting library's default. An absent
    // key means DEFAULT_COLOR.
    settings.color = color ? text_setting(*color) : QString::fromLatin1(metadata::DEFAULT_COLOR);

    const json::Value* unit = member(metadata::SPECTRUM_X_UNIT);
    // The unit is normalised for the axis kind resolved just above. An absent key starts from
    // absent_unit for that kind.
    settings.unit = detail::normalize_x_unit(settings.axis_kind,
                                             unit ? text_setting(*unit) : absent_unit(settings.axis_kind));

    // The member may be null here; y_scale_from receives the pointer as it is.
    settings.y_scale = metadata::y_scale_from(member(metadata::SPECTRUM_Y_SCALE));

    // The limits are copied as stored. They are only checked by limits_from when the plot options
    // are built.
    if (const json::Value* x_limits = member(metadata::SPECTRUM_X_LIMITS))
        settings.x_limits = *x_limits;
    if (const json::Value* y_limits = member(metadata::SPECTRUM_Y_LIMITS))
        settings.y_limits = *y_limits;
    return settings;
}

namespace detail {

QString normalize_x_unit(const std::optional<QString>& axis_kind, const std::optional<QString>& unit)
{
    // No unit: the family's first, nanometres for no kind.
    if (!unit || unit->isEmpty()) {
        const std::optional<units::AxisKind> kind = kind_of(axis_kind);
        return kind ? units::first_x_unit(*kind).code : QStringLiteral("nm");
    }
    // A text that x_unit_code_of_display does not map is returned trimmed, so " xyz " becomes
    // "xyz".
    const QString trimmed = unit->trimmed();
    return units::x_unit_code_of_display(trimmed).value_or(trimmed);
}

}  // namespace detail

QString figure_sentence(const report_parser::ReportContext& context, const ReportDisplaySettings& settings)
{
    // Without a sample name, the sentence uses the generic word "образца".
    const QString sample = context.sample_rod.isEmpty() ? QStringLiteral("образца") : context.sample_rod;
    const std::optional<double> xmin = param_number(context.params, u"xmin");
    const std::optional<double> xwid = param_number(context.params, u"xwid");

    QString axis_desc;
    if (xmin && xwid) {
        // A unit the family does not hold counts as the family's first here,
        // whatever the graph draws it in; no kind, no range.
        if (const std::optional<units::AxisKind> kind = kind_of(settings.axis_kind)) {
            const units::XUnit unit = units::find_x_unit(*kind, settings.unit).value_or(units::first_x_unit(*kind));
            // For example, xmin 3300, xwid 200 and a unit of size 10 read "от 330 до 350" followed
            // by that unit's name. A unit of size 1 keeps the stored numbers.
            double start = *xmin;
            double end = *xmin + *xwid;
            if (unit.size != 1.0) {
                start /= unit.size;
                end /= unit.size;
            }
            axis_desc = QStringLiteral("от %1 до %2 %3")
                            .arg(report_parser::format_field(start), report_parser::format_field(end), unit.name);
        }
    } else {
        // Without both numbers, the parser's own axis_range text is used, and it may be empty.
        axis_desc = context.axis_range;
    }
    // No range gives no sentence at all, not a sentence without a range.
    if (axis_desc.isEmpty())
        return QString();
    // The temperature clause appears only when the context carries a temperature text.
    if (!context.temperature_str.isEmpty())
        return QStringLiteral("На рисунке представлен %1 %2 при температуре %3 К в диапазоне %4.")
            .arg(context.spectrum_type_label, sample, context.temperature_str, axis_desc);
    return QStringLiteral("На рисунке представлен %1 %2 в диапазоне %3.")
        .arg(context.spectrum_type_label, sample, axis_desc);
}

namespace {

// The figure of one record, handed to keep; any failure writes the console
// lines of a figure that cannot be drawn and gives nothing.
template <typename Result, typename Keep>
std::optional<Result> draw_figure(const SpectrumRecord& spectrum, const ReportDisplaySettings& settings,
                                  plot::FigureRenderer& renderer, Keep keep)
{
    // The writers leave records without points out; nothing to draw.
    if (spectrum.data_points.empty())
        return std::nullopt;
    // Building the options (which throws for a rejected colour) and rendering both sit inside the
    // try, so neither exception reaches the writer.
    try {
        const plot::PlotOptions options = detail::report_plot_options(settings);
        // The figure is 8 × 5 inches at 150 dpi, which is 1200 × 750 pixels before the tight crop.
        // The pad of 0.1 inch is 15 pixels.
        return keep(renderer.render(std::span(&spectrum, 1), options, plot::FigureSize{8.0, 5.0, 150.0}, true, 0.1));
    } catch (const std::exception& e) {
        const QString error = QString::fromUtf8(e.what());
        console_line(QStringLiteral("Ошибка создания графика: ") + error);
        // The second line names the exception's type and message and goes through
        // console_error_line.
        console_error_line(QStringLiteral("Traceback: _create_spectrum_graph(spectrum id %1): %2: %3")
                               .arg(spectrum.id)
                               .arg(type_name(e), error));
    } catch (...) {
        console_line(QStringLiteral("Ошибка создания графика: неизвестная ошибка"));
        console_error_line(
            QStringLiteral("Traceback: _create_spectrum_graph(spectrum id %1): unknown exception").arg(spectrum.id));
    }
    return std::nullopt;
}

}  // namespace

namespace detail {

plot::PlotOptions report_plot_options(const ReportDisplaySettings& settings)
{
    // A code the family does not hold is drawn in the stored unit here, not in the family's first.
    const std::optional<units::AxisKind> kind = kind_of(settings.axis_kind);
    // The unit is normalised again here, so settings built by hand get the same codes as resolved
    // ones.
    const QString unit = normalize_x_unit(settings.axis_kind, settings.unit);
    metadata::DisplaySettings shown;
    shown.x_axis = settings.axis_kind.value_or(QString());
    shown.x_unit = units::find_x_unit(kind, unit) ? unit : units::stored_x_unit(kind);
    shown.y_scale = settings.y_scale;
    if (settings.color)
        shown.color = *settings.color;

    // Labels, factors and the measurement display come from the shared plot options. The report
    // then overrides the title, line width, grid and legend.
    plot::PlotOptions options = plot::plot_options_for(shown, settings.measurement);
    if (!settings.color)
        options.color = QColor();  // the plotting library's default colour
    options.title = QStringLiteral("Экспериментальный спектр");
    options.line_width_pt = 1.5;
    options.grid_opacity = 0.3;
    options.legend_when_several = false;
    // Limits that do not convert leave the automatic range, which is the data with 5 % margins.
    options.x_range = limits_from(settings.x_limits);
    options.y_range = limits_from(settings.y_limits);
    return options;
}

std::optional<QString> create_spectrum_graph(const SpectrumRecord& spectrum, const ReportDisplaySettings& settings)
{
    // Each call makes its own renderer, so every temporary image builds a fresh plot.
    plot::FigureRenderer renderer;
    return draw_figure<QString>(spectrum, settings, renderer, [&](QImage image) {
        const QString path = temp_image_path(spectrum.id);
        write_new_file(path, plot::encode_png(image, REPORT_PNG_LEVEL));
        // write_new_file already throws on failure, and draw_figure turns that into console lines.
        // The path is returned only when the file is present afterwards.
        return QFileInfo::exists(path) ? std::optional<QString>(path) : std::nullopt;
    });
}

std::optional<QImage> create_spectrum_figure(const SpectrumRecord& spectrum, const ReportDisplaySettings& settings,
                                             plot::FigureRenderer& renderer)
{
    // The image is moved out and returned from memory, with no file touched.
    return draw_figure<QImage>(spectrum, settings, renderer,
                               [](QImage image) { return std::optional<QImage>(std::move(image)); });
}

}  // namespace detail

void delete_temporary_images(const std::vector<QString>& paths)
{
    for (const QString& path : paths) {
        // A path that is already gone is skipped without a message. Only a failed removal warns,
        // and the loop goes on with the rest.
        if (!QFileInfo::exists(path))
            continue;
        QFile file(path);
        if (!file.remove())
            console_line(QStringLiteral("Предупреждение: не удалось удалить временный файл %1: %2")
                             .arg(path, file.errorString()));
    }
}

}  // namespace veltrano::report
