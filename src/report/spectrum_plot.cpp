#include "spectrum_plot.h"

#include "png_encoding.h"

#include "qcp.h"

#include <QApplication>
#include <QBuffer>
#include <QFileInfo>
#include <QPageSize>
#include <QPdfWriter>
#include <QSaveFile>
#include <QSvgGenerator>
#include <QPaintEngine>
#include <QVarLengthArray>

#include <algorithm>
#include <array>
#include <functional>
#include <cmath>
#include <exception>
#include <limits>
#include <stdexcept>
#include <thread>
#include <vector>

namespace veltrano::plot {

namespace {

constexpr double NOT_A_NUMBER = std::numeric_limits<double>::quiet_NaN();
constexpr double INF = std::numeric_limits<double>::infinity();

// The first colour of the usual scientific palette, for a record without one.
const QColor DEFAULT_LINE_COLOR(0x1f, 0x77, 0xb4);
const QColor GRID_COLOR(0xb0, 0xb0, 0xb0);
const QColor LEGEND_EDGE_COLOR(0xcc, 0xcc, 0xcc);

// A wide antialiased line is filled as one outline, and Qt's rasteriser goes
// over the whole outline again for every band of rows it renders: a
// thousand-vertex line of a figure costs tens of milliseconds that way. Where
// detail::paint_wide_line cannot draw it (a scaled painter, as on a
// high-density screen), the line is therefore stroked in pieces of
// PIECE_SEGMENTS segments, each piece ending in the middle of a segment, so
// that the square caps of neighbouring pieces overlap on a straight stretch
// of the same line; only a few edge pixels at each joint differ from one long
// stroke. Vector output keeps one path per run, and thin (cosmetic) pens are
// fast as they are.
constexpr qsizetype PIECE_SEGMENTS = 128;

// Vector output (SVG, PDF) draws every point of a line up to this many, and
// reduces longer ones at this resolution.
constexpr qsizetype VECTOR_FULL_POINTS = 200'000;
constexpr double VECTOR_REDUCTION_DPI = 600.0;

bool is_gap(const QPointF& p)
{
    return std::isnan(p.x()) || std::isnan(p.y()) || std::isinf(p.y());
}

void stroke_run_in_pieces(QCPPainter* painter, const QPointF* points, qsizetype count)
{
    if (count <= PIECE_SEGMENTS + 1) {
        painter->drawPolyline(points, static_cast<int>(count));
        return;
    }
    QVarLengthArray<QPointF, PIECE_SEGMENTS + 2> piece;
    qsizetype next = 1;  // first point after the piece's start
    QPointF start = points[0];
    while (next < count) {
        piece.clear();
        piece.append(start);
        const qsizetype end = std::min(count, next + PIECE_SEGMENTS - 1);
        for (qsizetype i = next; i < end; ++i)
            piece.append(points[i]);
        if (end < count) {
            start = (points[end - 1] + points[end]) / 2.0;
            piece.append(start);
        }
        painter->drawPolyline(piece.constData(), static_cast<int>(piece.size()));
        next = end;
    }
}

// Returns false when the library's own drawing should be used.
bool stroke_in_pieces(QCPPainter* painter, const QVector<QPointF>& lines)
{
    if (painter->modes().testFlag(QCPPainter::pmVectorized) || painter->pen().widthF() <= 1.0 ||
        painter->pen().style() != Qt::SolidLine)
        return false;
    // Gaps as the library makes them: NaN coordinates and infinite values.
    const QPointF* data = lines.constData();
    const qsizetype n = lines.size();
    qsizetype begin = 0;
    for (qsizetype i = 0; i <= n; ++i) {
        if (i < n && !is_gap(data[i]))
            continue;
        if (i > begin)
            stroke_run_in_pieces(painter, data + begin, i - begin);
        begin = i + 1;
    }
    return true;
}

bool draws_a_line(const QCPPainter* painter)
{
    return painter->pen().style() != Qt::NoPen && painter->pen().color().alpha() != 0;
}

// The width of a reduction column in the painter's own units, or nothing when
// every point is to be drawn. A raster is reduced at its real resolution (the
// device pixel ratio and any scaling of the painter included); vector output
// keeps every point of all but huge lines, which are reduced as if printed at
// VECTOR_REDUCTION_DPI.
std::optional<double> column_width(const QCPPainter* painter, qsizetype points, double figure_dpi)
{
    if (painter->modes().testFlag(QCPPainter::pmVectorized)) {
        if (points <= VECTOR_FULL_POINTS)
            return std::nullopt;
        return figure_dpi / VECTOR_REDUCTION_DPI;
    }
    // The device transform holds the device pixel ratio too.
    const QTransform t = painter->deviceTransform();
    double scale = std::hypot(t.m11(), t.m12());
    if (!(scale > 0) || !std::isfinite(scale))
        scale = 1.0;
    return 1.0 / (scale * detail::COLUMNS_PER_PIXEL);
}

// The stroke of a line, after the reduction the painter's resolution allows.
QVector<QPointF> drawn_points(const QCPPainter* painter, const QVector<QPointF>& lines, double figure_dpi)
{
    const std::optional<double> column = column_width(painter, lines.size(), figure_dpi);
    if (!column)
        return lines;
    return detail::reduce_columns(lines, *column);
}

// The library's graph and curve draw through these two: the line reduced for
// the output's resolution, wide lines stroked in pieces.
void stroke_line(QCPPainter* painter, const QVector<QPointF>& lines, double figure_dpi,
                 const std::function<void(const QVector<QPointF>&)>& library_stroke)
{
    if (!draws_a_line(painter))
        return;
    const QVector<QPointF> kept = drawn_points(painter, lines, figure_dpi);
    if (!detail::paint_wide_line(painter, kept) && !stroke_in_pieces(painter, kept))
        library_stroke(kept);
}

class PiecewiseGraph : public QCPGraph {
public:
    using QCPGraph::QCPGraph;
    void set_figure_dpi(double dpi) { figure_dpi_ = dpi; }

protected:
    void draw(QCPPainter* painter) override
    {
        column_ = column_width(painter, data()->size(), figure_dpi_);
        QCPGraph::draw(painter);
        column_.reset();
    }

    // The column reduction applied to the data themselves, before the
    // library turns every point into a pixel position: a huge spectrum
    // costs one pass over its points and no copy of them.
    void getOptimizedLineData(QVector<QCPGraphData>* line_data, const QCPGraphDataContainer::const_iterator& begin,
                              const QCPGraphDataContainer::const_iterator& end) const override
    {
        const qsizetype n = end - begin;
        if (!line_data || !column_ || n < 2) {
            QCPGraph::getOptimizedLineData(line_data, begin, end);
            return;
        }
        const QCPAxis* key_axis = keyAxis();
        const double span = std::fabs(key_axis->coordToPixel((end - 1)->key) - key_axis->coordToPixel(begin->key));
        if (!std::isfinite(span) || static_cast<double>(n) < detail::MIN_POINTS_PER_PIXEL *
                                                                 (span / *column_ / detail::COLUMNS_PER_PIXEL + 1.0)) {
            QCPGraph::getOptimizedLineData(line_data, begin, end);
            return;
        }
        line_data->clear();
        line_data->reserve(static_cast<qsizetype>(4.0 * (span / *column_ + 2.0)));
        auto i = begin;
        while (i != end) {
            if (std::isnan(i->value)) {
                line_data->append(*i++);
                continue;
            }
            const double column = std::floor(key_axis->coordToPixel(i->key) / *column_);
            auto low = i;
            auto high = i;
            auto last = i;
            auto j = i + 1;
            for (; j != end; ++j) {
                if (std::isnan(j->value) || std::floor(key_axis->coordToPixel(j->key) / *column_) != column)
                    break;
                if (j->value < low->value)
                    low = j;
                if (j->value > high->value)
                    high = j;
                last = j;
            }
            const QCPGraphDataContainer::const_iterator picks[4] = {i, std::min(low, high), std::max(low, high), last};
            for (int k = 0; k < 4; ++k) {
                if (k == 0 || picks[k] != picks[k - 1])
                    line_data->append(*picks[k]);
            }
            i = j;
        }
    }

    void drawLinePlot(QCPPainter* painter, const QVector<QPointF>& lines) const override
    {
        if (!draws_a_line(painter))
            return;
        applyDefaultAntialiasingHint(painter);
        stroke_line(painter, lines, figure_dpi_,
                    [&](const QVector<QPointF>& kept) { QCPGraph::drawLinePlot(painter, kept); });
    }

private:
    double figure_dpi_ = 100.0;
    std::optional<double> column_;  // while drawing
};

// A record whose x values do not run one way keeps its stored order in a
// curve; the same column reduction applies, a loop simply passing a column
// more than once.
class StoredOrderCurve : public QCPCurve {
public:
    using QCPCurve::QCPCurve;
    void set_figure_dpi(double dpi) { figure_dpi_ = dpi; }

protected:
    void drawCurveLine(QCPPainter* painter, const QVector<QPointF>& lines) const override
    {
        if (!draws_a_line(painter))
            return;
        applyDefaultAntialiasingHint(painter);
        stroke_line(painter, lines, figure_dpi_,
                    [&](const QVector<QPointF>& kept) { QCPCurve::drawCurveLine(painter, kept); });
    }

private:
    double figure_dpi_ = 100.0;
};

// Points and the figure's dots per inch give device pixels, as in a printed figure.
struct Scale {
    double dpi;
    double pxf(double pt) const { return pt * dpi / 72.0; }
    int px(double pt) const { return std::max(0, static_cast<int>(std::lround(pxf(pt)))); }
    QFont font(double pt) const
    {
        QFont f;
        f.setFamilies({QStringLiteral("DejaVu Sans"), QStringLiteral("Arial"), QStringLiteral("Helvetica")});
        f.setPixelSize(std::max(1, px(pt)));
        return f;
    }
};

struct Bounds {
    double x_lo = INF, x_hi = -INF, y_lo = INF, y_hi = -INF;
    void add(double x, double y)
    {
        x_lo = std::min(x_lo, x);
        x_hi = std::max(x_hi, x);
        y_lo = std::min(y_lo, y);
        y_hi = std::max(y_hi, y);
    }
};

// One record as QCustomPlot data. A graph keeps its data sorted by key, which
// draws the stored line only when the stored x values run one way; any other
// order goes into a curve, which keeps the stored order.
struct Series {
    QSharedPointer<QCPGraphDataContainer> graph;
    QSharedPointer<QCPCurveDataContainer> curve;
    QVector<QPointF> sample;  // a few points of the line, for placing the legend
};

// Non-finite values draw as gaps (NaN). A point without a finite x keeps its
// place in a graph as a gap at the previous key, so the keys stay sorted.
Series build_series(const Points& points, const CurveTransform& transform, Bounds& bounds)
{
    const double x_factor = transform.x_factor;
    const double y_factor = transform.y_factor;
    const double reciprocal = transform.x_reciprocal;
    const auto shown_x = [&](double x) {
        if (reciprocal == 0.0)
            return x * x_factor;
        return x > 0 ? reciprocal / x : NOT_A_NUMBER;
    };
    const qsizetype n = static_cast<qsizetype>(points.size());
    QVector<QCPGraphData> data;
    data.resize(n);
    QCPGraphData* d = data.data();
    bool ascending = true;
    bool descending = true;
    bool have_key = false;
    double last_key = 0.0;
    for (qsizetype i = 0; i < n; ++i) {
        const double x = shown_x(points[static_cast<std::size_t>(i)].x);
        double y = points[static_cast<std::size_t>(i)].y * y_factor;
        if (!std::isfinite(y))
            y = NOT_A_NUMBER;
        if (std::isfinite(x)) {
            if (have_key) {
                ascending = ascending && x >= last_key;
                descending = descending && x <= last_key;
            } else {
                for (qsizetype j = 0; j < i; ++j)
                    d[j].key = x;  // gaps before the first finite x
                have_key = true;
            }
            last_key = x;
            d[i].key = x;
            d[i].value = y;
            if (!std::isnan(y))
                bounds.add(x, y);
        } else {
            d[i].key = last_key;
            d[i].value = NOT_A_NUMBER;
        }
    }

    Series series;
    const qsizetype stride = std::max<qsizetype>(1, n / 2000);
    for (qsizetype i = 0; i < n; i += stride) {
        if (!std::isnan(d[i].value))
            series.sample.append(QPointF(d[i].key, d[i].value));
    }
    if (ascending || descending) {
        if (!ascending)
            std::reverse(data.begin(), data.end());  // the same line, drawn from its other end
        series.graph.reset(new QCPGraphDataContainer);
        series.graph->set(data, true);
        return series;
    }
    data = QVector<QCPGraphData>();
    QVector<QCPCurveData> curve(n);
    QCPCurveData* c = curve.data();
    for (qsizetype i = 0; i < n; ++i) {
        const double x = shown_x(points[static_cast<std::size_t>(i)].x);
        const double y = points[static_cast<std::size_t>(i)].y * y_factor;
        const bool finite = std::isfinite(x) && std::isfinite(y);
        c[i].t = static_cast<double>(i);
        c[i].key = finite ? x : NOT_A_NUMBER;
        c[i].value = finite ? y : NOT_A_NUMBER;
    }
    series.curve.reset(new QCPCurveDataContainer);
    series.curve->set(curve, true);
    return series;
}

// Automatic range: the data with 5 % margins; a single value is widened.
QCPRange auto_range(double lo, double hi)
{
    if (!(lo <= hi))
        return QCPRange(0.0, 1.0);
    if (hi - lo <= std::max(std::fabs(lo), std::fabs(hi)) * 1e-15) {
        const double d = lo == 0.0 ? 0.05 : 0.05 * std::fabs(lo);
        return QCPRange(lo - d, hi + d);
    }
    const double margin = (hi - lo) * 0.05;
    return QCPRange(lo - margin, hi + margin);
}

// A range given from high to low runs the axis backwards.
void set_axis_range(QCPAxis* axis, const std::optional<std::pair<double, double>>& given, double lo, double hi)
{
    axis->setRangeReversed(false);
    if (given && std::isfinite(given->first) && std::isfinite(given->second)) {
        double a = given->first;
        double b = given->second;
        if (a == b) {
            const double d = a == 0.0 ? 0.05 : 0.05 * std::fabs(a);
            a -= d;
            b += d;
        }
        axis->setRange(std::min(a, b), std::max(a, b));
        axis->setRangeReversed(a > b);
        return;
    }
    axis->setRange(auto_range(lo, hi));
}

void style_axis(QCPAxis* axis, const Scale& s, double tick_font_pt, bool ticked)
{
    const QPen frame(Qt::black, s.pxf(0.8), Qt::SolidLine, Qt::SquareCap);
    axis->setVisible(true);
    axis->setBasePen(frame);
    axis->setTickPen(frame);
    axis->setSubTicks(false);
    axis->setTicks(ticked);
    axis->setTickLabels(ticked);
    axis->setTickLength(0, s.px(3.5));
    axis->setTickLabelFont(s.font(tick_font_pt));
    axis->setTickLabelColor(Qt::black);
    axis->setTickLabelPadding(s.px(3.5));
    axis->setLabelPadding(s.px(4.0));
    axis->setPadding(0);
    axis->setOffset(0);
    axis->setNumberFormat(QStringLiteral("gbc"));
    axis->setNumberPrecision(6);
    axis->grid()->setVisible(false);
    axis->grid()->setSubGridVisible(false);
}

// Tick labels centred on the ends of an axis reach past the plot area: keep
// room for half of the widest one.
int half_widest_tick_label(QCPAxis* axis, const QLocale& locale)
{
    QVector<double> ticks;
    QVector<QString> labels;
    axis->ticker()->generate(axis->range(), locale, QLatin1Char('g'), axis->numberPrecision(), ticks, nullptr, &labels);
    const QFontMetrics metrics(axis->tickLabelFont());
    int widest = 0;
    for (const QString& label : labels)
        widest = std::max(widest, metrics.horizontalAdvance(label));
    return (widest + 1) / 2;
}

// The corner or side of the plot area that the fewest points of the lines
// fall under, in the order of preference of the usual "best" placement.
Qt::Alignment best_legend_place(QCPAxisRect* rect, QCPLegend* legend, const std::vector<Series>& series)
{
    static const Qt::Alignment PLACES[] = {
        Qt::AlignRight | Qt::AlignTop,      Qt::AlignLeft | Qt::AlignTop,     Qt::AlignLeft | Qt::AlignBottom,
        Qt::AlignRight | Qt::AlignBottom,   Qt::AlignLeft | Qt::AlignVCenter, Qt::AlignRight | Qt::AlignVCenter,
        Qt::AlignHCenter | Qt::AlignBottom, Qt::AlignHCenter | Qt::AlignTop,  Qt::AlignCenter,
    };
    const QRect area = rect->rect();
    const QSize size = legend->minimumOuterSizeHint();
    const QMargins m = rect->insetLayout()->margins();
    QCPAxis* x_axis = rect->axis(QCPAxis::atBottom);
    QCPAxis* y_axis = rect->axis(QCPAxis::atLeft);

    std::vector<QPointF> pixels;
    for (const Series& s : series) {
        for (const QPointF& p : s.sample)
            pixels.emplace_back(x_axis->coordToPixel(p.x()), y_axis->coordToPixel(p.y()));
    }
    Qt::Alignment best = PLACES[0];
    std::size_t fewest = std::numeric_limits<std::size_t>::max();
    for (Qt::Alignment place : PLACES) {
        const QRect inner = area.marginsRemoved(m);
        int left = inner.left();
        if (place & Qt::AlignRight)
            left = inner.right() - size.width();
        else if (place & Qt::AlignHCenter)
            left = inner.center().x() - size.width() / 2;
        int top = inner.top();
        if (place & Qt::AlignBottom)
            top = inner.bottom() - size.height();
        else if (place & Qt::AlignVCenter)
            top = inner.center().y() - size.height() / 2;
        const QRectF box(left, top, size.width(), size.height());
        const auto count = static_cast<std::size_t>(
            std::count_if(pixels.begin(), pixels.end(), [&](const QPointF& p) { return box.contains(p); }));
        if (count < fewest) {
            fewest = count;
            best = place;
            if (count == 0)
                break;
        }
    }
    return best;
}

void lay_out(QCustomPlot* plot)
{
    plot->plotLayout()->setOuterRect(plot->viewport());
    plot->plotLayout()->update(QCPLayoutElement::upPreparation);
    plot->plotLayout()->update(QCPLayoutElement::upMargins);
    plot->plotLayout()->update(QCPLayoutElement::upLayout);
}

void require_application()
{
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        throw std::runtime_error("drawing a spectrum needs a QApplication");
}

QSize figure_pixels(const FigureSize& size)
{
    const double w = size.width_in * size.dpi;
    const double h = size.height_in * size.dpi;
    if (!(w >= 1 && h >= 1 && w <= 30000 && h <= 30000))
        throw std::runtime_error("invalid figure size");
    return QSize(static_cast<int>(std::lround(w)), static_cast<int>(std::lround(h)));
}

// The rectangle of non-white pixels, or an empty one.
QRect content_box(const QImage& image)
{
    const int w = image.width();
    const int h = image.height();
    int left = w, right = -1, top = h, bottom = -1;
    for (int y = 0; y < h; ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        int first = 0;
        while (first < w && (row[first] | 0xff000000u) == 0xffffffffu)
            ++first;
        if (first == w)
            continue;
        int last = w - 1;
        while ((row[last] | 0xff000000u) == 0xffffffffu)
            --last;
        left = std::min(left, first);
        right = std::max(right, last);
        top = std::min(top, y);
        bottom = y;
    }
    if (right < 0)
        return QRect();
    return QRect(QPoint(left, top), QPoint(right, bottom));
}

// The part of the figure to keep: the content plus the pad, which may reach
// past the figure's edge (that part is white).
QRect crop_rect(const QImage& image, bool tight_crop, double pad_in, double dpi)
{
    const QRect whole = image.rect();
    if (!tight_crop)
        return whole;
    const QRect box = content_box(image);
    if (box.isEmpty())
        return whole;
    const int pad = std::max(0, static_cast<int>(std::lround(pad_in * dpi)));
    return box.adjusted(-pad, -pad, pad, pad);
}

// Into the given canvas when it has the size (a renderer keeps one), else a new one.
void raster_into(QImage& image, QCustomPlot& plot, QSize pixels)
{
    if (image.size() != pixels || image.format() != QImage::Format_RGB32)
        image = QImage(pixels, QImage::Format_RGB32);
    image.fill(Qt::white);
    QCPPainter painter(&image);
    plot.toPainter(&painter, pixels.width(), pixels.height());
    painter.end();
}

QImage raster(QCustomPlot& plot, QSize pixels)
{
    QImage image;
    raster_into(image, plot, pixels);
    return image;
}

QImage cut(const QImage& image, const QRect& rect)
{
    if (rect == image.rect())
        return image;
    if (image.rect().contains(rect))
        return image.copy(rect);
    QImage out(rect.size(), QImage::Format_RGB32);
    out.fill(Qt::white);
    QPainter painter(&out);
    painter.drawImage(QPoint(0, 0), image, rect);
    painter.end();
    return out;
}

void set_dpi(QImage& image, double dpi)
{
    const int dpm = static_cast<int>(std::lround(dpi / 0.0254));
    image.setDotsPerMeterX(dpm);
    image.setDotsPerMeterY(dpm);
}

struct OffscreenPlot {
    QCustomPlot plot;
    QSize pixels;
    OffscreenPlot(std::span<const SpectrumRecord> spectra, const PlotOptions& options, const FigureSize& size)
        : pixels(figure_pixels(size))
    {
        plot.resize(pixels);
        plot.setViewport(QRect(QPoint(0, 0), pixels));
        draw_spectra(&plot, spectra, options, size.dpi);
    }
};

void write_vector(QPaintDevice* device, QCustomPlot& plot, QSize pixels, const QRect& keep)
{
    QCPPainter painter;
    if (!painter.begin(device))
        throw std::runtime_error("cannot start drawing into the file");
    painter.fillRect(QRect(QPoint(0, 0), keep.size()), Qt::white);
    painter.translate(-keep.topLeft());
    painter.setMode(QCPPainter::pmVectorized);
    plot.toPainter(&painter, pixels.width(), pixels.height());
    painter.end();
}

}  // namespace

namespace {

// The covered heights of one sample column of a wide line, as intervals.
struct Extent {
    double lo;
    double hi;
};

// Coverage of a union of convex pieces, gathered per sample column: each
// piece gives one interval per column it crosses, and overlapping intervals
// merge, so that no part of the line counts twice.
class ColumnCoverage {
public:
    ColumnCoverage(const QRect& box, int samples)
        : box_(box), samples_(samples), columns_(static_cast<std::size_t>(box.width()) * samples)
    {}

    // The columns whose sample lies in [x_lo, x_hi], as indexes (none for
    // coordinates that are not numbers).
    std::pair<qsizetype, qsizetype> columns_between(double x_lo, double x_hi) const
    {
        const double end = static_cast<double>(columns_.size()) - 1.0;
        const double first = std::ceil((x_lo - box_.left()) * samples_ - 0.5);
        const double last = std::floor((x_hi - box_.left()) * samples_ - 0.5);
        if (!(first <= last))
            return {0, -1};
        return {static_cast<qsizetype>(std::clamp(first, 0.0, end + 1.0)),
                static_cast<qsizetype>(std::clamp(last, -1.0, end))};
    }
    double sample_x(qsizetype column) const { return box_.left() + (static_cast<double>(column) + 0.5) / samples_; }

    void add(qsizetype column, double lo, double hi)
    {
        lo = std::max(lo, static_cast<double>(box_.top()));
        hi = std::min(hi, static_cast<double>(box_.top() + box_.height()));
        if (!(lo < hi))
            return;
        std::vector<Extent>& c = columns_[static_cast<std::size_t>(column)];
        if (!c.empty() && lo <= c.back().hi && hi >= c.back().lo) {
            c.back().lo = std::min(c.back().lo, lo);
            c.back().hi = std::max(c.back().hi, hi);
            return;
        }
        c.push_back({lo, hi});
    }

    void add_disc(QPointF centre, double radius)
    {
        const auto [first, last] = columns_between(centre.x() - radius, centre.x() + radius);
        for (qsizetype i = first; i <= last; ++i) {
            const double dx = sample_x(i) - centre.x();
            const double h2 = radius * radius - dx * dx;
            if (h2 >= 0) {
                const double h = std::sqrt(h2);
                add(i, centre.y() - h, centre.y() + h);
            }
        }
    }

    // A convex quadrilateral, its corners in order.
    void add_quad(const std::array<QPointF, 4>& corners)
    {
        struct Edge {
            double x_lo, x_hi, x0, y0, slope;
        };
        std::array<Edge, 4> edges;
        double x_lo = INF;
        double x_hi = -INF;
        for (std::size_t e = 0; e < 4; ++e) {
            const QPointF& p = corners[e];
            const QPointF& q = corners[(e + 1) % 4];
            const double dx = q.x() - p.x();
            // A vertical edge adds nothing that its neighbours do not reach.
            edges[e] = {std::min(p.x(), q.x()), std::max(p.x(), q.x()), p.x(), p.y(),
                        dx != 0 ? (q.y() - p.y()) / dx : NOT_A_NUMBER};
            x_lo = std::min(x_lo, p.x());
            x_hi = std::max(x_hi, p.x());
        }
        const auto [first, last] = columns_between(x_lo, x_hi);
        for (qsizetype i = first; i <= last; ++i) {
            const double x = sample_x(i);
            double lo = INF;
            double hi = -INF;
            for (const Edge& e : edges) {
                if (x < e.x_lo || x > e.x_hi || std::isnan(e.slope))
                    continue;
                const double y = e.y0 + e.slope * (x - e.x0);
                lo = std::min(lo, y);
                hi = std::max(hi, y);
            }
            if (lo <= hi)
                add(i, lo, hi);
        }
    }

    // Coverage times the colour, premultiplied, over the box.
    QImage image(QRgb colour)
    {
        const QRgb premultiplied = qPremultiply(colour);
        QImage out(box_.size(), QImage::Format_ARGB32_Premultiplied);
        out.fill(Qt::transparent);
        std::vector<float> cover(static_cast<std::size_t>(box_.height()), 0.0f);
        const double top = box_.top();
        const float weight = 1.0f / static_cast<float>(samples_);
        for (int x = 0; x < box_.width(); ++x) {
            int touched_lo = box_.height();
            int touched_hi = -1;
            for (int s = 0; s < samples_; ++s) {
                std::vector<Extent>& c = columns_[static_cast<std::size_t>(x) * samples_ + s];
                if (c.empty())
                    continue;
                std::sort(c.begin(), c.end(), [](const Extent& a, const Extent& b) { return a.lo < b.lo; });
                double lo = c.front().lo;
                double hi = c.front().hi;
                auto cover_rows = [&](double a, double b) {
                    a -= top;
                    b -= top;
                    const int first = static_cast<int>(std::floor(a));
                    const int last = std::min(static_cast<int>(std::ceil(b)) - 1, box_.height() - 1);
                    for (int row = std::max(first, 0); row <= last; ++row) {
                        const double part = std::min(b, row + 1.0) - std::max(a, static_cast<double>(row));
                        cover[static_cast<std::size_t>(row)] += static_cast<float>(part) * weight;
                    }
                    touched_lo = std::min(touched_lo, std::max(first, 0));
                    touched_hi = std::max(touched_hi, last);
                };
                for (std::size_t k = 1; k < c.size(); ++k) {
                    if (c[k].lo <= hi) {
                        hi = std::max(hi, c[k].hi);
                        continue;
                    }
                    cover_rows(lo, hi);
                    lo = c[k].lo;
                    hi = c[k].hi;
                }
                cover_rows(lo, hi);
                c.clear();
            }
            for (int row = touched_lo; row <= touched_hi; ++row) {
                float& f = cover[static_cast<std::size_t>(row)];
                const int a = static_cast<int>(std::lround(std::min(f, 1.0f) * 255.0f));
                f = 0.0f;
                if (a == 0)
                    continue;
                auto scale = [a](int channel) { return (channel * a + 127) / 255; };
                reinterpret_cast<QRgb*>(out.scanLine(row))[x] = qRgba(
                    scale(qRed(premultiplied)), scale(qGreen(premultiplied)), scale(qBlue(premultiplied)),
                    scale(qAlpha(premultiplied)));
            }
        }
        return out;
    }

private:
    QRect box_;
    int samples_;
    std::vector<std::vector<Extent>> columns_;
};

// One run of points without gaps: a disc at every vertex (the round joins)
// and a band along every segment, the ends of the run pushed out by half
// the width (the square caps).
void cover_run(ColumnCoverage& coverage, const QPointF* p, qsizetype count, QPointF shift, double half)
{
    for (qsizetype i = 0; i < count; ++i) {
        coverage.add_disc(p[i] + shift, half);
        if (i + 1 == count)
            break;
        QPointF a = p[i] + shift;
        QPointF b = p[i + 1] + shift;
        const QPointF d = b - a;
        const double length = std::hypot(d.x(), d.y());
        if (!(length > 0))
            continue;
        const QPointF along = d * (half / length);
        const QPointF across(-along.y(), along.x());
        if (i == 0)
            a -= along;
        if (i + 2 == count)
            b += along;
        coverage.add_quad({a + across, b + across, b - across, a - across});
    }
}

}  // namespace

namespace detail {

bool paint_wide_line(QPainter* painter, const QVector<QPointF>& line, int halves)
{
    const QPen pen = painter->pen();
    QPaintEngine* engine = painter->paintEngine();
    if (!engine || engine->type() != QPaintEngine::Raster || !painter->testRenderHint(QPainter::Antialiasing) ||
        pen.style() != Qt::SolidLine || pen.brush().style() != Qt::SolidPattern || !(pen.widthF() > 1.0) ||
        pen.capStyle() != Qt::SquareCap || pen.joinStyle() != Qt::RoundJoin)
        return false;
    // Coverage is measured on the device's pixels (the library's painter
    // is moved by half a pixel for antialiasing).
    const QTransform t = painter->deviceTransform();
    if (t.type() > QTransform::TxTranslate)
        return false;
    const QPointF shift(t.dx(), t.dy());
    const double half = pen.widthF() / 2.0;

    // The box of the drawn points, within the device and the clip, in device
    // pixels.
    double x_lo = INF, x_hi = -INF, y_lo = INF, y_hi = -INF;
    for (const QPointF& p : line) {
        if (is_gap(p) || std::isinf(p.x()))
            continue;
        x_lo = std::min(x_lo, p.x());
        x_hi = std::max(x_hi, p.x());
        y_lo = std::min(y_lo, p.y());
        y_hi = std::max(y_hi, p.y());
    }
    if (!(x_lo <= x_hi))
        return true;
    const double reach = half * std::sqrt(2.0) + 1.0;  // a square cap's corner
    QRectF drawn(QPointF(x_lo - reach, y_lo - reach) + shift, QPointF(x_hi + reach, y_hi + reach) + shift);
    drawn &= QRectF(0, 0, painter->device()->width(), painter->device()->height());
    if (painter->hasClipping())
        drawn &= painter->clipBoundingRect().translated(shift);
    const QRect box = drawn.toAlignedRect();
    if (box.isEmpty())
        return true;

    const QPointF* data = line.constData();
    const qsizetype n = line.size();
    // The coverage of the box's columns from `left` to `right`: every piece
    // adds to each column in the same order whatever the columns measured.
    const auto covered = [&](int left, int right) {
        ColumnCoverage coverage(QRect(left, box.top(), right - left, box.height()), WIDE_LINE_SAMPLES);
        qsizetype begin = 0;
        for (qsizetype i = 0; i <= n; ++i) {
            if (i < n && !is_gap(data[i]) && !std::isinf(data[i].x()))
                continue;
            if (i - begin >= 2)
                cover_run(coverage, data + begin, i - begin, shift, half);
            begin = i + 1;
        }
        return coverage.image(pen.color().rgba());
    };
    if (halves == 0)
        halves = n >= WIDE_LINE_SHARED_POINTS && box.width() >= 2 * WIDE_LINE_SHARED_WIDTH ? 2 : 1;
    if (halves == 1) {
        painter->drawImage(QPointF(box.topLeft()) - shift, covered(box.left(), box.left() + box.width()));
    } else {
        // The right half is measured on a thread of its own, the pixels the same.
        const int middle = box.left() + box.width() / 2;
        QImage right;
        std::exception_ptr failed;
        std::thread other([&] {
            try {
                right = covered(middle, box.left() + box.width());
            } catch (...) {
                failed = std::current_exception();
            }
        });
        QImage left;
        try {
            left = covered(box.left(), middle);
        } catch (...) {
            other.join();
            throw;
        }
        other.join();
        if (failed)
            std::rethrow_exception(failed);
        painter->drawImage(QPointF(box.topLeft()) - shift, left);
        painter->drawImage(QPointF(middle, box.top()) - shift, right);
    }
    // A point between gaps is the painter's own dot.
    for (qsizetype i = 0; i < n; ++i) {
        const bool alone = !is_gap(data[i]) && !std::isinf(data[i].x()) &&
                           (i == 0 || is_gap(data[i - 1]) || std::isinf(data[i - 1].x())) &&
                           (i + 1 == n || is_gap(data[i + 1]) || std::isinf(data[i + 1].x()));
        if (alone)
            painter->drawPolyline(data + i, 1);
    }
    return true;
}

}  // namespace detail

namespace detail {

QVector<QPointF> reduce_columns(const QVector<QPointF>& line, double column_width)
{
    const qsizetype n = line.size();
    if (n < 2 || !(column_width > 0) || !std::isfinite(column_width))
        return line;
    // Few points for the width they cover: every one is drawn.
    double lo = INF;
    double hi = -INF;
    for (const QPointF& p : line) {
        if (!std::isnan(p.x())) {
            lo = std::min(lo, p.x());
            hi = std::max(hi, p.x());
        }
    }
    if (!(lo <= hi) ||
        static_cast<double>(n) < MIN_POINTS_PER_PIXEL * ((hi - lo) / column_width / COLUMNS_PER_PIXEL + 1.0))
        return line;

    QVector<QPointF> kept;
    kept.reserve(std::min<qsizetype>(n, static_cast<qsizetype>(4.0 * ((hi - lo) / column_width + 2.0))));
    const QPointF* p = line.constData();
    qsizetype i = 0;
    while (i < n) {
        if (is_gap(p[i]) || std::isinf(p[i].x())) {
            kept.append(p[i++]);
            continue;
        }
        // The run of consecutive points in one column: its first, lowest,
        // highest and last point, in stored order.
        const double column = std::floor(p[i].x() / column_width);
        qsizetype low = i;
        qsizetype high = i;
        qsizetype j = i + 1;
        for (; j < n; ++j) {
            const QPointF& q = p[j];
            if (is_gap(q) || std::floor(q.x() / column_width) != column)
                break;
            if (q.y() < p[low].y())
                low = j;
            if (q.y() > p[high].y())
                high = j;
        }
        const qsizetype picks[4] = {i, std::min(low, high), std::max(low, high), j - 1};
        qsizetype last = -1;
        for (const qsizetype k : picks) {
            if (k != last)
                kept.append(p[k]);
            last = k;
        }
        i = j;
    }
    return kept;
}

}  // namespace detail

std::optional<QColor> parse_color(const QString& text)
{
    const QString t = text.trimmed();
    if (t.startsWith(u'#')) {
        const QString hex = t.mid(1);
        for (QChar c : hex) {
            if (!c.isDigit() && !(c.toLower() >= u'a' && c.toLower() <= u'f'))
                return std::nullopt;
        }
        auto digit = [&](int i) { return hex.mid(i, 1).toInt(nullptr, 16); };
        auto pair = [&](int i) { return hex.mid(i, 2).toInt(nullptr, 16); };
        switch (hex.size()) {
        case 3: return QColor(digit(0) * 17, digit(1) * 17, digit(2) * 17);
        case 4: return QColor(digit(0) * 17, digit(1) * 17, digit(2) * 17, digit(3) * 17);
        case 6: return QColor(pair(0), pair(2), pair(4));
        case 8: return QColor(pair(0), pair(2), pair(4), pair(6));
        default: return std::nullopt;
        }
    }
    // Named colours only; QColor's other text forms are not colours here.
    if (t.isEmpty() || !std::all_of(t.begin(), t.end(), [](QChar c) { return c.isLetter() && c.unicode() < 128; }))
        return std::nullopt;
    const QColor named = QColor::fromString(t);
    if (!named.isValid())
        return std::nullopt;
    return named;
}

QString undrawn_points_text(std::span<const SpectrumRecord> spectra)
{
    std::size_t total = 0;
    std::size_t undrawn = 0;
    for (const SpectrumRecord& record : spectra) {
        total += record.data_points.size();
        for (const Point& p : record.data_points)
            undrawn += !(std::isfinite(p.x) && std::isfinite(p.y));
    }
    if (undrawn == 0)
        return QString();
    // Worded so that no count has to agree with its noun.
    if (undrawn == total)
        return QStringLiteral("Ничего не нарисовано: значения всех точек спектра (%1) — не числа или бесконечности")
            .arg(total);
    return QStringLiteral("Не нарисовано точек спектра: %1 из %2, их значения — не числа или бесконечности")
        .arg(undrawn)
        .arg(total);
}

void draw_spectra(QCustomPlot* plot, std::span<const SpectrumRecord> spectra, const PlotOptions& options, double dpi)
{
    const Scale s{dpi > 0 && std::isfinite(dpi) ? dpi : 100.0};
    const QLocale locale = QLocale::c();

    // Empty the figure and give it one plot area.
    plot->clearItems();
    plot->clearPlottables();
    plot->plotLayout()->clear();
    plot->setLocale(locale);
    plot->setBackground(Qt::white);
    plot->setAutoAddPlottableToLegend(false);
    auto* rect = new QCPAxisRect(plot, true);
    plot->plotLayout()->addElement(0, 0, rect);
    plot->plotLayout()->setRowSpacing(0);
    plot->xAxis = rect->axis(QCPAxis::atBottom);
    plot->yAxis = rect->axis(QCPAxis::atLeft);
    plot->xAxis2 = rect->axis(QCPAxis::atTop);
    plot->yAxis2 = rect->axis(QCPAxis::atRight);
    for (QCPAxis* axis : {plot->xAxis, plot->yAxis, plot->xAxis2, plot->yAxis2})
        axis->setLayer(QStringLiteral("axes"));
    style_axis(plot->xAxis, s, options.tick_font_pt, true);
    style_axis(plot->yAxis, s, options.tick_font_pt, true);
    style_axis(plot->xAxis2, s, options.tick_font_pt, false);
    style_axis(plot->yAxis2, s, options.tick_font_pt, false);
    // About one tick per ten (x) or five (y) tick-label heights of the figure.
    const double tick_font_px = s.pxf(options.tick_font_pt);
    const auto ticks = [](double length, double spacing) {
        return std::clamp(static_cast<int>(length / spacing), 3, 8);
    };
    plot->xAxis->ticker()->setTickCount(ticks(plot->viewport().width(), tick_font_px * 10));
    plot->yAxis->ticker()->setTickCount(ticks(plot->viewport().height(), tick_font_px * 5));
    const int edge = s.px(7.0);
    plot->plotLayout()->setMargins(QMargins(edge, edge, edge, edge));
    rect->setAutoMargins(QCP::msAll);
    rect->setMinimumMargins(QMargins(0, 0, 0, 0));
    rect->insetLayout()->setMargins(QMargins(s.px(5.5), s.px(5.5), s.px(5.5), s.px(5.5)));

    if (spectra.empty()) {
        plot->xAxis->setRange(0.0, 1.0);
        plot->yAxis->setRange(0.0, 1.0);
        plot->xAxis2->setRange(0.0, 1.0);
        plot->yAxis2->setRange(0.0, 1.0);
        auto* text = new QCPItemText(plot);
        text->setClipToAxisRect(false);
        text->position->setType(QCPItemPosition::ptAxisRectRatio);
        text->position->setAxisRect(rect);
        text->position->setCoords(0.5, 0.5);
        text->setPositionAlignment(Qt::AlignCenter);
        text->setFont(s.font(12.0));
        text->setColor(Qt::black);
        text->setText(options.empty_text);
        const int half_label = half_widest_tick_label(plot->xAxis, locale);
        const int half_height = s.px(options.tick_font_pt) / 2 + 1;
        rect->setMinimumMargins(QMargins(0, half_height, half_label, 0));
        if (plot->isVisible())
            plot->replot();
        return;
    }

    // Title above the plot area.
    if (!options.title.isEmpty()) {
        plot->plotLayout()->insertRow(0);
        auto* title = new QCPTextElement(plot, options.title, s.font(options.title_font_pt));
        title->setTextColor(Qt::black);
        title->setMargins(QMargins(0, 0, 0, s.px(6.0)));
        plot->plotLayout()->addElement(0, 0, title);
    }
    plot->xAxis->setLabel(options.x_label);
    plot->yAxis->setLabel(options.y_label);
    plot->xAxis->setLabelFont(s.font(options.label_font_pt));
    plot->yAxis->setLabelFont(s.font(options.label_font_pt));
    plot->xAxis->setLabelColor(Qt::black);
    plot->yAxis->setLabelColor(Qt::black);

    QColor grid = GRID_COLOR;
    grid.setAlphaF(static_cast<float>(std::clamp(options.grid_opacity, 0.0, 1.0)));
    for (QCPAxis* axis : {plot->xAxis, plot->yAxis}) {
        axis->grid()->setVisible(true);
        axis->grid()->setPen(QPen(grid, s.pxf(0.8), Qt::SolidLine, Qt::FlatCap));
        axis->grid()->setZeroLinePen(Qt::NoPen);
        axis->grid()->setAntialiased(true);
    }

    const QColor color = options.color.isValid() ? options.color : DEFAULT_LINE_COLOR;
    const QPen pen(color, s.pxf(options.line_width_pt), Qt::SolidLine, Qt::SquareCap, Qt::RoundJoin);
    const bool styled = !options.curves.empty() && options.curves.size() == spectra.size();
    const bool legend = styled || (options.legend_when_several && spectra.size() > 1);
    const CurveTransform shared{options.x_factor, options.x_reciprocal, options.y_factor};

    Bounds bounds;
    std::vector<Series> series;
    series.reserve(spectra.size());
    std::vector<QCPAbstractPlottable*> plottables;
    for (std::size_t index = 0; index < spectra.size(); ++index) {
        const SpectrumRecord& record = spectra[index];
        const CurveStyle* style = styled ? &options.curves[index] : nullptr;
        series.push_back(build_series(record.data_points, style ? style->transform : shared, bounds));
        const Series& sr = series.back();
        QCPAbstractPlottable* plottable = nullptr;
        if (sr.curve) {
            auto* curve = new StoredOrderCurve(plot->xAxis, plot->yAxis);
            curve->setData(sr.curve);
            curve->setLineStyle(QCPCurve::lsLine);
            curve->set_figure_dpi(s.dpi);
            plottable = curve;
        } else {
            auto* graph = new PiecewiseGraph(plot->xAxis, plot->yAxis);
            graph->setData(sr.graph);
            graph->setLineStyle(QCPGraph::lsLine);
            // The library's sampling thins to about two points per pixel and
            // notches steep flanks; the exact column reduction replaces it.
            graph->setAdaptiveSampling(false);
            graph->set_figure_dpi(s.dpi);
            plottable = graph;
        }
        QPen own = pen;
        if (style)
            own.setColor(style->color.isValid() ? style->color : color);
        plottable->setPen(own);
        plottable->setAntialiased(true);
        plottable->setName(style ? style->name : QStringLiteral("Спектр %1").arg(record.id));
        plottables.push_back(plottable);
    }

    set_axis_range(plot->xAxis, options.x_range, bounds.x_lo, bounds.x_hi);
    if (options.x_reversed)
        plot->xAxis->setRangeReversed(!plot->xAxis->rangeReversed());
    set_axis_range(plot->yAxis, options.y_range, bounds.y_lo, bounds.y_hi);
    plot->xAxis2->setRange(plot->xAxis->range());
    plot->xAxis2->setRangeReversed(plot->xAxis->rangeReversed());
    plot->yAxis2->setRange(plot->yAxis->range());
    plot->yAxis2->setRangeReversed(plot->yAxis->rangeReversed());
    rect->setMinimumMargins(QMargins(0, 0, half_widest_tick_label(plot->xAxis, locale), 0));

    // Said inside the figure, so that an empty or broken line explains itself
    // wherever the figure goes (screen, file, report).
    if (const QString why = undrawn_points_text(spectra); !why.isEmpty()) {
        const bool nothing = !(bounds.x_lo <= bounds.x_hi);
        auto* text = new QCPItemText(plot);
        text->setObjectName(QStringLiteral("undrawn_points"));
        text->setClipToAxisRect(false);
        text->position->setType(QCPItemPosition::ptAxisRectRatio);
        text->position->setAxisRect(rect);
        text->position->setCoords(0.5, nothing ? 0.5 : 0.03);
        text->setPositionAlignment(nothing ? Qt::AlignCenter : Qt::AlignHCenter | Qt::AlignTop);
        text->setFont(s.font(options.tick_font_pt));
        text->setColor(Qt::black);
        text->setBrush(QColor(255, 255, 255, 204));
        text->setPadding(QMargins(s.px(3.0), s.px(2.0), s.px(3.0), s.px(2.0)));
        // Two lines, so that it stays inside the narrow plot of a panel too.
        text->setTextAlignment(Qt::AlignCenter);
        text->setText(QString(why).replace(QStringLiteral(": "), QStringLiteral(":\n")));
    }

    if (legend) {
        auto* box = new QCPLegend;
        rect->insetLayout()->addElement(box, Qt::AlignRight | Qt::AlignTop);
        box->setLayer(QStringLiteral("legend"));
        plot->legend = box;
        const QFont font = s.font(options.legend_font_pt);
        const double fs = s.pxf(options.legend_font_pt);
        box->setFont(font);
        box->setTextColor(Qt::black);
        box->setBorderPen(QPen(LEGEND_EDGE_COLOR, s.pxf(0.8)));
        box->setBrush(QColor(255, 255, 255, 204));
        box->setIconSize(static_cast<int>(std::lround(2.0 * fs)), static_cast<int>(std::lround(0.7 * fs)));
        box->setIconTextPadding(static_cast<int>(std::lround(0.8 * fs)));
        box->setRowSpacing(static_cast<int>(std::lround(0.5 * fs)));
        const int pad = static_cast<int>(std::lround(0.5 * fs));
        box->setMargins(QMargins(pad, pad, pad, pad));
        box->setVisible(true);
        for (QCPAbstractPlottable* p : plottables)
            p->addToLegend(box);
        lay_out(plot);
        rect->insetLayout()->setInsetAlignment(0, best_legend_place(rect, box, series));
    }
    if (plot->isVisible())
        plot->replot();
}

QImage render_figure(std::span<const SpectrumRecord> spectra, const PlotOptions& options, const FigureSize& size,
                     bool tight_crop, double pad_in)
{
    return FigureRenderer().render(spectra, options, size, tight_crop, pad_in);
}

FigureRenderer::FigureRenderer() = default;
FigureRenderer::~FigureRenderer() = default;

QImage FigureRenderer::render(std::span<const SpectrumRecord> spectra, const PlotOptions& options,
                              const FigureSize& size, bool tight_crop, double pad_in)
{
    require_application();
    const QSize pixels = figure_pixels(size);
    if (!plot_)
        plot_ = std::make_unique<QCustomPlot>();
    plot_->resize(pixels);
    plot_->setViewport(QRect(QPoint(0, 0), pixels));
    draw_spectra(plot_.get(), spectra, options, size.dpi);
    raster_into(canvas_, *plot_, pixels);
    QImage out = cut(canvas_, crop_rect(canvas_, tight_crop, pad_in, size.dpi));
    set_dpi(out, size.dpi);
    return out;
}

// zlib's level 3: the best ratio of its fast levels, for files that users keep.
constexpr int PNG_LEVEL = 3;

void save_figure(const QString& path, std::span<const SpectrumRecord> spectra, const PlotOptions& options,
                 const FigureSize& size, bool tight_crop, double pad_in)
{
    const QString ext = QFileInfo(path).suffix().toLower();
    const bool jpeg = ext == u"jpg" || ext == u"jpeg";
    if (ext != u"png" && ext != u"svg" && ext != u"pdf" && !jpeg)
        throw std::runtime_error(QStringLiteral("формат \"%1\" не поддерживается (поддерживаются: png, jpg, svg, pdf)")
                                     .arg(ext)
                                     .toStdString());
    require_application();
    OffscreenPlot figure(spectra, options, size);
    const QImage image = raster(figure.plot, figure.pixels);
    const QRect keep = crop_rect(image, tight_crop, pad_in, size.dpi);

    // Drawn in memory, then written beside the target and renamed over it
    // only when every byte is down: a kill or a full disk leaves the old file
    // as it was, never a cut or empty one.
    QByteArray bytes;
    {
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        if (ext == u"png") {
            QImage out = cut(image, keep);
            set_dpi(out, size.dpi);
            buffer.write(encode_png(out, PNG_LEVEL));
        } else if (jpeg) {
            QImage out = cut(image, keep);
            set_dpi(out, size.dpi);
            if (!out.save(&buffer, "JPEG", 95))
                throw std::runtime_error(QStringLiteral("%1: ошибка кодирования изображения").arg(path).toStdString());
        } else if (ext == u"svg") {
            QSvgGenerator svg;
            svg.setOutputDevice(&buffer);
            svg.setSize(keep.size());
            svg.setViewBox(QRect(QPoint(0, 0), keep.size()));
            svg.setResolution(static_cast<int>(std::lround(size.dpi)));
            svg.setTitle(options.title);
            write_vector(&svg, figure.plot, figure.pixels, keep);
        } else {
            QPdfWriter pdf(&buffer);
            pdf.setResolution(static_cast<int>(std::lround(size.dpi)));
            pdf.setPageMargins(QMarginsF(0, 0, 0, 0));
            pdf.setPageSize(QPageSize(QSizeF(keep.width() / size.dpi, keep.height() / size.dpi), QPageSize::Inch,
                                      QString(), QPageSize::ExactMatch));
            pdf.setCreator(QStringLiteral("Veltrano"));
            pdf.setTitle(options.title);
            write_vector(&pdf, figure.plot, figure.pixels, keep);
        }
    }
    if (bytes.isEmpty())
        throw std::runtime_error(QStringLiteral("%1: ошибка записи").arg(path).toStdString());

    // Unbuffered, so that a short write shows in the count; the write after
    // it brings the system's reason (a full disk, a size limit).
    QSaveFile file(path);
    bool written = file.open(QIODevice::WriteOnly | QIODevice::Unbuffered);
    for (qint64 done = 0; written && done < bytes.size();) {
        const qint64 n = file.write(bytes.constData() + done, bytes.size() - done);
        written = n > 0;
        done += std::max<qint64>(n, 0);
    }
    if (!written || !file.commit()) {
        const QString reason = file.error() != QFileDevice::NoError ? file.errorString()
                                                                    : QStringLiteral("файл записан не полностью");
        file.cancelWriting();
        throw std::runtime_error(QStringLiteral("%1: %2").arg(path, reason).toStdString());
    }
}

}  // namespace veltrano::plot
