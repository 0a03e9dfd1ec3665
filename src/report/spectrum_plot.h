// The one spectrum drawing of the program, on QCustomPlot: the workspace
// panel, the zoom window, the PNG export, the spectrum editor and the report
// figures all draw through it. Stored points are never sorted; a line is
// only reduced to the points that decide its pixels (detail::reduce_columns).
#pragma once

#include "database.h"

#include <QColor>
#include <QImage>
#include <QPointF>
#include <QVector>
#include <QString>

#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

class QCustomPlot;
class QPainter;

namespace veltrano::plot {

// How one record's stored values become the drawn ones.
struct CurveTransform {
    double x_factor = 1.0;  // multiplies every stored x
    // When not zero, a stored x is drawn at x_reciprocal / x instead (the
    // g-factor of a field); a field that is not positive is a gap.
    double x_reciprocal = 0.0;
    double y_factor = 1.0;  // multiplies every stored y
};

// A record's own legend text, colour and transform, for figures whose lines
// differ (spectra of several experiments compared).
struct CurveStyle {
    QString name;
    QColor color;
    CurveTransform transform;
};

struct PlotOptions {
    QString title = QStringLiteral("Экспериментальный спектр");
    QString x_label;
    QString y_label;
    double x_factor = 1.0;  // multiplies every stored x
    double y_factor = 1.0;  // multiplies every stored y
    double x_reciprocal = 0.0;  // see CurveTransform
    bool x_reversed = false;  // the x axis runs from high to low values
    // One per record, in their order, or none: each record then draws with
    // its own style, and the legend shows their names whatever their number.
    std::vector<CurveStyle> curves;
    QColor color;  // invalid: the library's first default colour
    double line_width_pt = 1.5;
    double grid_opacity = 0.3;
    double tick_font_pt = 10.0;
    double title_font_pt = 12.0;
    double label_font_pt = 11.0;
    double legend_font_pt = 11.0;
    bool legend_when_several = true;  // legend "Спектр {id}" when more than one record
    std::optional<std::pair<double, double>> x_range;  // in shown units
    std::optional<std::pair<double, double>> y_range;
    // Shown instead of everything else when there is no record.
    QString empty_text = QStringLiteral("Нет данных спектра");
};

// Figure geometry: inches and dots per inch; fonts and line widths in points
// scale with the dpi, as in a printed figure.
struct FigureSize {
    double width_in = 7.0;
    double height_in = 4.0;
    double dpi = 100.0;
};

// A line colour as the plot accepts it: "#RGB", "#RGBA", "#RRGGBB",
// "#RRGGBBAA" (alpha last) or a named colour; nothing for other text.
std::optional<QColor> parse_color(const QString& text);

// The records are read in place (a vector converts; one record is a span of
// one): a huge spectrum is never copied for drawing.

// Why a figure of the records draws fewer points than they hold: stored
// values that are not numbers or infinite are gaps. Empty when every point
// can be drawn; the figure shows it inside itself.
QString undrawn_points_text(std::span<const SpectrumRecord> spectra);

// Draws the records into an existing plot widget (replacing what it showed).
void draw_spectra(QCustomPlot* plot, std::span<const SpectrumRecord> spectra, const PlotOptions& options, double dpi);

// Renders off screen on a white background. With tight_crop the image is cut
// to the bounding box of what is drawn plus pad_in inches on every side.
// QCustomPlot is a widget: a QApplication must exist (throws otherwise).
QImage render_figure(std::span<const SpectrumRecord> spectra, const PlotOptions& options, const FigureSize& size,
                     bool tight_crop, double pad_in = 0.1);

// render_figure for figure after figure (a report's): one off-screen plot and
// one canvas serve them all. The images it returns are its callers' own.
class FigureRenderer {
public:
    FigureRenderer();
    ~FigureRenderer();
    FigureRenderer(const FigureRenderer&) = delete;
    FigureRenderer& operator=(const FigureRenderer&) = delete;

    QImage render(std::span<const SpectrumRecord> spectra, const PlotOptions& options, const FigureSize& size,
                  bool tight_crop, double pad_in = 0.1);

private:
    std::unique_ptr<QCustomPlot> plot_;  // made on the first figure
    QImage canvas_;
};

// Writes the figure in the format of the path's extension (letter case
// ignored): "png", "jpg" or "jpeg", or the vector formats "svg" and "pdf". Throws
// std::runtime_error for any other extension and when the file cannot be
// written. Needs a QApplication, as render_figure.
void save_figure(const QString& path, std::span<const SpectrumRecord> spectra, const PlotOptions& options,
                 const FigureSize& size, bool tight_crop, double pad_in = 0.1);

namespace detail {

// A line drawn at its output's resolution keeps, per column of pixels, the
// first, last, lowest and highest point of each run of consecutive points in
// that column (the M4 aggregation): every other point lies inside the column
// and between those, so the stroke through them covers the same pixels.
// Columns are a fraction of a pixel wide, which keeps the antialiased edges
// too; lines with fewer than MIN_POINTS_PER_PIXEL points per pixel are drawn
// whole.
constexpr double COLUMNS_PER_PIXEL = 4.0;
constexpr double MIN_POINTS_PER_PIXEL = 4.0;

// line holds device points, NaN coordinates mark gaps (kept); column_width
// is in the same units. The points may come in any order.
QVector<QPointF> reduce_columns(const QVector<QPointF>& line, double column_width);

// A wide line on a raster, drawn as the union of its round-joined,
// square-capped outline (NaN coordinates and infinite values split it into
// runs): the coverage of every pixel is measured once, in
// WIDE_LINE_SAMPLES columns per pixel with exact heights, and blended in
// the pen's colour. Qt's stroker spends most of a dense figure on the round
// joins of every vertex. Returns false, drawing nothing, where the painter's
// own stroke is needed: vector output, no antialiasing, a pen that is not
// solid or at most a pixel wide, or a transform other than a move.
// halves 2 measures the two halves of the box at once (a second thread), 1
// the whole box here, 0 decides by size: lines of WIDE_LINE_SHARED_POINTS
// points on at least twice WIDE_LINE_SHARED_WIDTH pixels are shared.
constexpr int WIDE_LINE_SAMPLES = 8;
constexpr qsizetype WIDE_LINE_SHARED_POINTS = 2000;
constexpr int WIDE_LINE_SHARED_WIDTH = 64;
bool paint_wide_line(QPainter* painter, const QVector<QPointF>& line, int halves = 0);

}  // namespace detail

}  // namespace veltrano::plot
