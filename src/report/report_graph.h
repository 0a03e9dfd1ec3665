// The spectrum figures of a report: display settings read from an
// experiment's metadata, the unit normalisation, the figure sentence and the
// figure images.
#pragma once

#include "database.h"
#include "json.h"
#include "plot_options.h"
#include "report_parser.h"
#include "spectrum_plot.h"

#include <QByteArray>
#include <QImage>
#include <QString>

#include <optional>

namespace veltrano::report {

// Resolved once per experiment; a key present with null counts as present.
struct ReportDisplaySettings {
    std::optional<QString> axis_kind;  // null only when stored as null
    std::optional<QString> color;  // null: the plotting library's default colour
    QString unit;  // a unit code, after detail::normalize_x_unit
    double y_scale = 1.0;
    std::optional<json::Value> x_limits;  // the stored value, honoured when min and max convert
    std::optional<json::Value> y_limits;
    plot::MeasurementDisplay measurement;  // the g-factor axis and the normalization, when the report sets them
};

// current_x_axis is the writers' axis argument ("magnetic_field").
ReportDisplaySettings resolve_display_settings(const std::optional<QString>& metadata_text,
                                               const QString& current_x_axis = QStringLiteral("magnetic_field"));

// "На рисунке представлен ..." or empty text when there is no range.
QString figure_sentence(const report_parser::ReportContext& context, const ReportDisplaySettings& settings);

// Deletes the listed images; a failure writes the warning line and goes on.
void delete_temporary_images(const std::vector<QString>& paths);

// The figure steps behind the writers, shared by this module's files.
// The zlib level of the figures' PNG files inside reports: these are written
// anew for every report, so speed counts for more than size.
inline constexpr int REPORT_PNG_LEVEL = 1;

namespace detail {

// A unit code from a stored unit (a code or a Russian label) for an axis kind.
QString normalize_x_unit(const std::optional<QString>& axis_kind, const std::optional<QString>& unit);

// What the report figure of one experiment draws with: unit row, labels,
// colour, y factor and the limits that convert. Throws for a colour text the
// plot does not accept.
plot::PlotOptions report_plot_options(const ReportDisplaySettings& settings);

// Draws one record into "temp_spectrum_{id}_{pid}.png" in the process's
// private folder of the system's temporary directory (temp_files); returns the absolute path, or nothing after writing
// "Ошибка создания графика: {error}" and the trace to the console. A record
// without points gets no image (and no message). Needs a QApplication.
std::optional<QString> create_spectrum_graph(const SpectrumRecord& spectrum, const ReportDisplaySettings& settings);

// The figure of create_spectrum_graph as an image, drawn through the
// writer's renderer, which serves every figure of one report. The writers
// embed it from memory: nothing would read a temporary file, so none is
// written. Failures give the same console lines.
std::optional<QImage> create_spectrum_figure(const SpectrumRecord& spectrum, const ReportDisplaySettings& settings,
                                             plot::FigureRenderer& renderer);

}  // namespace detail

}  // namespace veltrano::report
