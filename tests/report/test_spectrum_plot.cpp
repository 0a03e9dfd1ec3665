/*
 * Tests the spectrum plotting. draw_spectra fills a QCustomPlot from records and PlotOptions,
 * render_figure and save_figure draw a figure off screen at a size in inches and a dpi, and
 * parse_color reads stored colour texts. The later tests check two drawing aids underneath:
 * detail::reduce_columns thins dense device-space polylines column by column, and
 * detail::paint_wide_line draws wide antialiased solid strokes itself. Both are compared with a
 * reference stroke measured by supersampling. DrawnPlot draws into one widget several times in a
 * test, so each draw_spectra call has to replace what the previous call left.
 */
#include "qcp.h"
#include "spectrum_plot.h"

#include <QFile>
#include <QPainter>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string_view>
#include <vector>

using namespace veltrano;
using namespace veltrano::plot;

namespace {

using Records = std::vector<SpectrumRecord>;

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double INF = std::numeric_limits<double>::infinity();

SpectrumRecord record(std::int64_t id, Points points)
{
    SpectrumRecord r;
    r.id = id;
    r.data_points = std::move(points);
    return r;
}

// A first-derivative line around 3350 G, as a cw EPR spectrometer writes it.
SpectrumRecord derivative_spectrum(std::int64_t id, int n)
{
    Points points;
    for (int i = 0; i < n; ++i) {
        // n must be at least 2, since n - 1 divides. The points run evenly from 3250 to 3450 G.
        const double x = 3250.0 + 200.0 * i / (n - 1);
        const double d = x - 3350.0;
        // The derivative of a Gaussian centred at 3350, scaled by 1e4. It is zero at the centre,
        // with peaks of opposite sign about 5.7 G either side, where d squared is 32.
        points.push_back({x, -2.0 * d / 64.0 * std::exp(-d * d / 64.0) * 1e4});
    }
    return record(id, points);
}

// Both axis labels, the gauss-to-mT factor 0.1 and the blue line: the setup most figure tests
// share.
PlotOptions labelled()
{
    PlotOptions o;
    o.x_label = QStringLiteral("Магнитное поле (мТл)");
    o.y_label = QStringLiteral("Интенсивность (отн. ед.)");
    o.x_factor = 0.1;
    o.color = QColor(QStringLiteral("#2196F3"));
    return o;
}

bool is_white(QRgb pixel)
{
    // The alpha byte is forced to full before comparing, so white counts as white whatever its
    // alpha.
    return (pixel | 0xff000000u) == 0xffffffffu;
}

QRect non_white_box(const QImage& image)
{
    // Starts empty and grows by each non-white pixel. An all-white image returns an empty QRect,
    // which callers assert against.
    QRect box;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (!is_white(image.pixel(x, y)))
                box = box.united(QRect(x, y, 1, 1));
        }
    }
    return box;
}

// A plot widget of panel size, as the workspace holds one.
class DrawnPlot : public ::testing::Test {
protected:
    DrawnPlot()
    {
        // 700 x 400 is what a 7 x 4 in figure gives at 100 dpi, the dpi most tests here pass to
        // draw_spectra.
        plot.resize(700, 400);
        plot.setViewport(QRect(0, 0, 700, 400));
    }
    std::vector<QCPAbstractPlottable*> plottables()
    {
        std::vector<QCPAbstractPlottable*> all;
        for (int i = 0; i < plot.plottableCount(); ++i)
            all.push_back(plot.plottable(i));
        return all;
    }
    QCustomPlot plot;
};

}  // namespace

// ---- geometry

TEST(SpectrumPlotGeometry, FigurePixelsAreInchesTimesDpi)
{
    struct Case {
        FigureSize size;
        QSize pixels;
    };
    const Case cases[] = {
        {{8.0, 5.0, 150.0}, {1200, 750}},
        {{7.0, 4.0, 100.0}, {700, 400}},
        {{10.0, 7.0, 100.0}, {1000, 700}},
    };
    // Pixels are inches times dpi, 8 x 150 = 1200. The image also carries the dpi as dots per
    // metre, turned back into dots per inch with 0.0254 m per inch; without a crop the size is
    // exact.
    for (const Case& c : cases) {
        const QImage image = render_figure(Records{derivative_spectrum(1, 200)}, labelled(), c.size, false);
        EXPECT_EQ(image.size(), c.pixels);
        EXPECT_NEAR(image.dotsPerMeterX() * 0.0254, c.size.dpi, 0.05);
    }
}

TEST_F(DrawnPlot, PointSizesScaleWithTheDpi)
{
    PlotOptions o = labelled();
    // Each size in points becomes pixels as pt x dpi / 72, fonts rounded to whole pixels. 12 pt
    // gives 25, 11 pt gives 22.92 rounded to 23, and 10 pt gives 20.83 rounded to 21.
    draw_spectra(&plot, Records{derivative_spectrum(1, 50)}, o, 150.0);
    ASSERT_EQ(plot.plottableCount(), 1);
    EXPECT_DOUBLE_EQ(plot.plottable(0)->pen().widthF(), 3.125);  // 1.5 pt at 150 dpi
    // The title is the layout's first element, in the row above the plot area.
    auto* title = qobject_cast<QCPTextElement*>(plot.plotLayout()->element(0, 0));
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->text(), QStringLiteral("Экспериментальный спектр"));
    EXPECT_EQ(title->font().pixelSize(), 25);  // 12 pt
    EXPECT_EQ(plot.xAxis->labelFont().pixelSize(), 23);  // 11 pt
    EXPECT_EQ(plot.yAxis->labelFont().pixelSize(), 23);
    EXPECT_EQ(plot.xAxis->tickLabelFont().pixelSize(), 21);  // 10 pt
    EXPECT_EQ(plot.xAxis->label(), o.x_label);
    EXPECT_EQ(plot.yAxis->label(), o.y_label);

    // At 72 dpi a point is a pixel, so the same 1.5 pt pen is 1.5 px wide.
    draw_spectra(&plot, Records{derivative_spectrum(1, 50)}, o, 72.0);
    EXPECT_DOUBLE_EQ(plot.plottable(0)->pen().widthF(), 1.5);
}

// ---- data

TEST_F(DrawnPlot, StoredOrderDecidesBetweenGraphAndCurve)
{
    struct Case {
        const char* name;
        Points points;
        bool curve;
        std::vector<std::pair<double, double>> drawn;  // (key, value) in container order
    };
    // Keys are x times 0.1, values y times 2. Stored x that never falls, repeats allowed, becomes
    // a QCPGraph. So does x that never rises, reversed into ascending keys with the values carried
    // along. Any other order becomes a QCPCurve, which keeps the stored order.
    const Case cases[] = {
        {"ascending with a repeated x", {{10, 1}, {20, 2}, {20, 3}, {30, 4}}, false, {{1, 2}, {2, 4}, {2, 6}, {3, 8}}},
        {"descending: the same line from its other end", {{30, 1}, {20, 2}, {10, 3}}, false, {{1, 6}, {2, 4}, {3, 2}}},
        {"back and forth keeps stored order",
         {{10, 1}, {30, 2}, {20, 3}, {40, 4}},
         true,
         {{1, 2}, {3, 4}, {2, 6}, {4, 8}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PlotOptions o;
        o.x_factor = 0.1;
        o.y_factor = 2.0;
        draw_spectra(&plot, Records{record(1, c.points)}, o, 100.0);
        ASSERT_EQ(plot.plottableCount(), 1);
        std::vector<std::pair<double, double>> drawn;
        if (c.curve) {
            auto* curve = qobject_cast<QCPCurve*>(plot.plottable(0));
            ASSERT_NE(curve, nullptr);
            for (auto it = curve->data()->constBegin(); it != curve->data()->constEnd(); ++it)
                drawn.emplace_back(it->key, it->value);
        } else {
            auto* graph = qobject_cast<QCPGraph*>(plot.plottable(0));
            ASSERT_NE(graph, nullptr);
            EXPECT_FALSE(graph->adaptiveSampling());  // the column reduction replaces it
            for (auto it = graph->data()->constBegin(); it != graph->data()->constEnd(); ++it)
                drawn.emplace_back(it->key, it->value);
        }
        ASSERT_EQ(drawn.size(), c.drawn.size());
        for (std::size_t i = 0; i < drawn.size(); ++i) {
            EXPECT_NEAR(drawn[i].first, c.drawn[i].first, 1e-12) << i;
            EXPECT_NEAR(drawn[i].second, c.drawn[i].second, 1e-12) << i;
        }
    }
}

TEST_F(DrawnPlot, NonFiniteValuesAreGapsAndStayOutOfTheRanges)
{
    // Monotonic apart from the gaps: still a graph, with sorted keys.
    const Points monotonic = {{NaN, 1}, {1, 2}, {2, INF}, {INF, 3}, {3, 4}, {4, -INF}};
    // Default options leave x and y unscaled, so keys and values are the stored numbers.
    draw_spectra(&plot, Records{record(1, monotonic)}, PlotOptions{}, 100.0);
    auto* graph = qobject_cast<QCPGraph*>(plot.plottable(0));
    ASSERT_NE(graph, nullptr);
    // No point is dropped. A point with a non-finite x or y is kept as a gap: a NaN value at a
    // finite key that keeps the keys sorted. Four of the six are gaps here.
    ASSERT_EQ(graph->data()->size(), 6);
    int gaps = 0;
    double previous = -INF;
    for (auto it = graph->data()->constBegin(); it != graph->data()->constEnd(); ++it) {
        EXPECT_FALSE(std::isinf(it->value));
        EXPECT_TRUE(std::isfinite(it->key));
        EXPECT_GE(it->key, previous);
        previous = it->key;
        gaps += std::isnan(it->value) ? 1 : 0;
    }
    EXPECT_EQ(gaps, 4);
    EXPECT_NEAR(plot.xAxis->range().lower, 0.9, 1e-12);  // 1..3 with 5 % margins
    EXPECT_NEAR(plot.xAxis->range().upper, 3.1, 1e-12);
    // Only the finite points (1, 2) and (3, 4) count for the ranges. Values 2 to 4 widen by 5 % of
    // 2 to 1.9 to 4.1.
    EXPECT_NEAR(plot.yAxis->range().lower, 1.9, 1e-12);
    EXPECT_NEAR(plot.yAxis->range().upper, 4.1, 1e-12);

    // Drawing them, as a graph, a curve or nothing finite at all, ends normally.
    const std::vector<Points> drawings = {
        monotonic,
        {{1, 1}, {3, NaN}, {2, INF}, {NaN, 1}, {0, 0}, {-INF, 2}, {5, 5}},
        {{NaN, NaN}, {INF, 1}, {1, -INF}},
    };
    for (const Points& points : drawings) {
        const QImage image = render_figure(Records{record(1, points)}, labelled(), FigureSize{}, true);
        EXPECT_FALSE(image.isNull());
    }
}

TEST_F(DrawnPlot, PointsThatAreNotNumbersAreExplainedInsideTheFigure)
{
    // Finds the explanation by its object name among the plot's items, or returns null when
    // draw_spectra added none.
    const auto undrawn_text = [this]() -> const QCPItemText* {
        for (int i = 0; i < plot.itemCount(); ++i) {
            if (plot.item(i)->objectName() == u"undrawn_points")
                return qobject_cast<QCPItemText*>(plot.item(i));
        }
        return nullptr;
    };
    const struct {
        const char* name;
        std::vector<Points> records;
        const char16_t* text;  // nullptr: no text
    } cases[] = {
        {"all finite", {{{1, 2}, {2, 3}}}, nullptr},
        {"some gaps",
         {{{1, 2}, {NaN, 3}, {2, INF}, {3, 4}}},
         u"Не нарисовано точек спектра: 2 из 4, их значения — не числа или бесконечности"},
        {"nothing finite",
         {{{NaN, NaN}, {INF, 1}, {1, -INF}}},
         u"Ничего не нарисовано: значения всех точек спектра (3) — не числа или бесконечности"},
        {"counted over every record",
         {{{1, 2}, {2, 3}}, {{NaN, 1}}},
         u"Не нарисовано точек спектра: 1 из 3, их значения — не числа или бесконечности"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Records records;
        for (std::size_t i = 0; i < c.records.size(); ++i)
            records.push_back(record(static_cast<std::int64_t>(i + 1), c.records[i]));
        draw_spectra(&plot, records, labelled(), 100.0);
        const QCPItemText* text = undrawn_text();
        // undrawn_points_text builds the same message without drawing. It counts points whose x or
        // y is not finite against all points of all records: 2 of 4 here, 1 of 3 over two records.
        EXPECT_EQ(undrawn_points_text(records), c.text ? QString::fromUtf16(c.text) : QString());
        if (!c.text) {
            EXPECT_EQ(text, nullptr);
            continue;
        }
        ASSERT_NE(text, nullptr);
        // The figure breaks it after the colon.
        EXPECT_EQ(text->text(), QString::fromUtf16(c.text).replace(QStringLiteral(": "), QStringLiteral(":\n")));
        EXPECT_EQ(text->position->type(), QCPItemPosition::ptAxisRectRatio);
        // In the middle of an empty plot area, else along its top edge.
        const bool nothing = std::u16string_view(c.text).starts_with(u"Ничего");
        EXPECT_EQ(text->position->coords().y(), nothing ? 0.5 : 0.03);
    }

    // The text is in the rendered figure itself: the middle of a plot area
    // with nothing to draw is not blank.
    const QImage blank = render_figure(Records{record(1, {{1, 1}, {2, 2}})}, PlotOptions{}, FigureSize{}, false);
    // Neither point is finite, so the plot area holds only the centred explanation.
    const QImage explained = render_figure(Records{record(1, {{NaN, 1}, {2, NaN}})}, PlotOptions{}, FigureSize{},
                                           false);
    // Counts pixels darker than gray 100 in the middle fifth of the height and the middle half of
    // the width, where the centred text falls.
    const auto dark_in_middle = [](const QImage& image) {
        int dark = 0;
        for (int y = image.height() * 2 / 5; y < image.height() * 3 / 5; ++y)
            for (int x = image.width() / 4; x < image.width() * 3 / 4; ++x)
                dark += qGray(image.pixel(x, y)) < 100;
        return dark;
    };
    EXPECT_GT(dark_in_middle(explained), 50);
    // Comparing with a figure that has a line but no text shows the extra dark pixels come from
    // the text.
    EXPECT_LT(dark_in_middle(blank), dark_in_middle(explained));
}

TEST_F(DrawnPlot, RangesAreAutomaticUnlessGiven)
{
    const SpectrumRecord r = record(1, {{100, -1}, {200, 1}});
    PlotOptions o;
    o.x_factor = 0.1;
    draw_spectra(&plot, Records{r}, o, 100.0);
    // Data 100 to 200 times 0.1 is 10 to 20, widened by 5 % of 10 on each side to 9.5 to 20.5. y
    // -1 to 1 widens by 0.1 to -1.1 to 1.1.
    EXPECT_NEAR(plot.xAxis->range().lower, 9.5, 1e-12);
    EXPECT_NEAR(plot.xAxis->range().upper, 20.5, 1e-12);
    EXPECT_NEAR(plot.yAxis->range().lower, -1.1, 1e-12);
    EXPECT_NEAR(plot.yAxis->range().upper, 1.1, 1e-12);

    o.x_range = std::make_pair(12.0, 14.0);
    o.y_range = std::make_pair(0.5, -0.5);  // given high to low: the axis runs backwards
    draw_spectra(&plot, Records{r}, o, 100.0);
    // A given range is used exactly, with no margins.
    EXPECT_DOUBLE_EQ(plot.xAxis->range().lower, 12.0);
    EXPECT_DOUBLE_EQ(plot.xAxis->range().upper, 14.0);
    EXPECT_FALSE(plot.xAxis->rangeReversed());
    EXPECT_DOUBLE_EQ(plot.yAxis->range().lower, -0.5);
    EXPECT_DOUBLE_EQ(plot.yAxis->range().upper, 0.5);
    EXPECT_TRUE(plot.yAxis->rangeReversed());
}

TEST_F(DrawnPlot, AllLinesShareOneColourAndTheGridHasTheOpacity)
{
    PlotOptions o;
    o.color = QColor(QStringLiteral("#F44336"));
    o.grid_opacity = 0.3;
    draw_spectra(&plot, Records{derivative_spectrum(1, 20), derivative_spectrum(2, 30)}, o, 100.0);
    for (QCPAbstractPlottable* p : plottables())
        EXPECT_EQ(p->pen().color(), QColor(0xF4, 0x43, 0x36));
    for (QCPAxis* axis : {plot.xAxis, plot.yAxis}) {
        EXPECT_TRUE(axis->grid()->visible());
        // The grid pen's alpha is the opacity. The tolerance allows for alpha held in 8 bits, 0.3
        // x 255 = 76.5.
        EXPECT_NEAR(axis->grid()->pen().color().alphaF(), 0.3, 0.005);
    }

    o.color = QColor();  // none stored: the default colour, still one for all
    draw_spectra(&plot, Records{derivative_spectrum(1, 20), derivative_spectrum(2, 30)}, o, 100.0);
    EXPECT_TRUE(plot.plottable(0)->pen().color().isValid());
    EXPECT_EQ(plot.plottable(0)->pen().color(), plot.plottable(1)->pen().color());
}

TEST_F(DrawnPlot, GFactorAxisRunsFromHighToLowValues)
{
    // Fields in gauss at 9.5 GHz: DPPH (g = 2.0036) lies at 338.77 mT.
    const double numerator = 71.44773505804311 * 9.5 * 10.0;
    PlotOptions o;
    // With x_reciprocal set, each field x becomes the key x_reciprocal / x, the g value, and
    // x_factor is not applied.
    o.x_reciprocal = numerator;
    o.x_reversed = true;
    o.x_factor = 0.1;  // not applied on a g axis
    const Points points = {{0, 5}, {3300, 1}, {3387.7, 2}, {3500, 3}};
    draw_spectra(&plot, Records{record(1, points)}, o, 100.0);
    auto* graph = qobject_cast<QCPGraph*>(plot.plottable(0));
    ASSERT_NE(graph, nullptr);
    // Rising field, falling g: the graph holds the line from its other end;
    // a zero field has no g and is a gap.
    std::vector<std::pair<double, double>> drawn;
    for (auto it = graph->data()->constBegin(); it != graph->data()->constEnd(); ++it)
        drawn.emplace_back(it->key, it->value);
    ASSERT_EQ(drawn.size(), 4u);
    // Keys ascend in g, so the field points come in from 3500 down. The zero-field point, whose
    // value was 5, ends last as a gap with a NaN value.
    EXPECT_NEAR(drawn[0].first, numerator / 3500, 1e-12);
    EXPECT_EQ(drawn[0].second, 3.0);
    EXPECT_NEAR(drawn[1].first, 2.0036, 5e-5);
    EXPECT_EQ(drawn[1].second, 2.0);
    EXPECT_NEAR(drawn[2].first, numerator / 3300, 1e-12);
    EXPECT_TRUE(std::isnan(drawn[3].second));
    // High g on the left, so the field still grows to the right.
    EXPECT_TRUE(plot.xAxis->rangeReversed());
    EXPECT_TRUE(plot.xAxis2->rangeReversed());
    EXPECT_LT(plot.xAxis->range().lower, numerator / 3500);
    EXPECT_GT(plot.xAxis->range().upper, numerator / 3300);
    plot.replot();
    // After replot the axis maps coordinates to pixels. The larger g of the lower field lies
    // further left.
    EXPECT_LT(plot.xAxis->coordToPixel(numerator / 3300), plot.xAxis->coordToPixel(numerator / 3500));

    // A given range keeps its own direction, turned round as well.
    o.x_range = std::make_pair(1.9, 2.1);
    draw_spectra(&plot, Records{record(1, points)}, o, 100.0);
    EXPECT_TRUE(plot.xAxis->rangeReversed());
    // Given high to low, the two turns cancel and the axis runs forward.
    o.x_range = std::make_pair(2.1, 1.9);
    draw_spectra(&plot, Records{record(1, points)}, o, 100.0);
    EXPECT_FALSE(plot.xAxis->rangeReversed());
}

TEST_F(DrawnPlot, CurvesOfTheirOwnStyle)
{
    PlotOptions o;
    o.color = QColor(QStringLiteral("#2196F3"));
    // Each style pairs a name and a colour with three numbers. The cases show the first as a
    // factor on x, the second as a reciprocal numerator as on a g axis, and the third as a factor
    // on y. So {0.1, 0, 2} takes (3000, 1) to (300, 2), and {1, 6787.5, 0.5} takes (4000, 8) to
    // (6787.5 / 4000, 4).
    o.curves = {{QStringLiteral("Образец А"), QColor(QStringLiteral("#D62728")), {0.1, 0.0, 2.0}},
                {QStringLiteral("Образец Б"), QColor(), {1.0, 6787.5, 0.5}}};
    draw_spectra(&plot, Records{record(1, {{3000, 1}, {4000, 2}}), record(2, {{3000, 4}, {4000, 8}})}, o, 100.0);
    ASSERT_EQ(plot.plottableCount(), 2);
    const auto values = [](QCPAbstractPlottable* p) {
        std::vector<std::pair<double, double>> out;
        auto* graph = qobject_cast<QCPGraph*>(p);
        for (auto it = graph->data()->constBegin(); it != graph->data()->constEnd(); ++it)
            out.emplace_back(it->key, it->value);
        return out;
    };
    EXPECT_EQ(values(plot.plottable(0)), (std::vector<std::pair<double, double>>{{300, 2}, {400, 4}}));
    const auto second = values(plot.plottable(1));
    ASSERT_EQ(second.size(), 2u);
    EXPECT_NEAR(second[0].first, 6787.5 / 4000, 1e-12);
    EXPECT_EQ(second[0].second, 4.0);
    EXPECT_EQ(plot.plottable(0)->pen().color(), QColor(0xD6, 0x27, 0x28));
    // A curve without a colour takes the figure's.
    EXPECT_EQ(plot.plottable(1)->pen().color(), QColor(0x21, 0x96, 0xF3));
    // Named curves always have a legend, even a single one.
    ASSERT_TRUE(plot.legend && plot.legend->visible());
    EXPECT_EQ(plot.legend->itemCount(), 2);
    EXPECT_EQ(qobject_cast<QCPPlottableLegendItem*>(plot.legend->item(1))->plottable()->name(),
              QStringLiteral("Образец Б"));
    o.curves.resize(1);
    draw_spectra(&plot, Records{record(1, {{3000, 1}, {4000, 2}})}, o, 100.0);
    ASSERT_TRUE(plot.legend && plot.legend->visible());
    EXPECT_EQ(plot.legend->itemCount(), 1);
    // Styles that do not match the records one to one are not used.
    draw_spectra(&plot, Records{record(1, {{3000, 1}, {4000, 2}}), record(2, {{3000, 4}, {4000, 8}})}, o, 100.0);
    // The mismatched styles are dropped, so the first line takes the default name built from its
    // record id.
    EXPECT_EQ(plot.plottable(0)->name(), QStringLiteral("Спектр 1"));
}

// ---- legend

TEST_F(DrawnPlot, LegendOnlyForSeveralRecords)
{
    struct Case {
        const char* name;
        std::vector<SpectrumRecord> spectra;
        bool legend_when_several;
        QStringList entries;  // empty: no legend
    };
    // A legend appears only with legend_when_several set and two or more records. Records without
    // points count toward that, and entries are named from the record ids.
    const Case cases[] = {
        {"one record", {derivative_spectrum(7, 10)}, true, {}},
        {"two records",
         {derivative_spectrum(7, 10), derivative_spectrum(8, 10)},
         true,
         {QStringLiteral("Спектр 7"), QStringLiteral("Спектр 8")}},
        {"a record without points counts",
         {derivative_spectrum(7, 10), record(9, {})},
         true,
         {QStringLiteral("Спектр 7"), QStringLiteral("Спектр 9")}},
        {"legend switched off", {derivative_spectrum(7, 10), derivative_spectrum(8, 10)}, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PlotOptions o;
        o.legend_when_several = c.legend_when_several;
        draw_spectra(&plot, c.spectra, o, 100.0);
        // Every record gets a plottable, including the one with no points.
        EXPECT_EQ(plot.plottableCount(), static_cast<int>(c.spectra.size()));
        QStringList entries;
        if (plot.legend && plot.legend->visible()) {
            for (int i = 0; i < plot.legend->itemCount(); ++i) {
                auto* item = qobject_cast<QCPPlottableLegendItem*>(plot.legend->item(i));
                ASSERT_NE(item, nullptr);
                entries << item->plottable()->name();
            }
        }
        EXPECT_EQ(entries, c.entries);
    }
}

// ---- no records

TEST_F(DrawnPlot, NoRecordsShowOnlyTheText)
{
    // Drawn over a full plot: the title, labels, grid and lines go.
    draw_spectra(&plot, Records{derivative_spectrum(1, 10), derivative_spectrum(2, 10)}, labelled(), 100.0);
    draw_spectra(&plot, Records{}, labelled(), 100.0);

    EXPECT_EQ(plot.plottableCount(), 0);
    EXPECT_EQ(plot.plotLayout()->elementCount(), 1);  // the plot area alone, no title
    EXPECT_TRUE(plot.legend == nullptr || !plot.legend->visible());
    EXPECT_TRUE(plot.xAxis->label().isEmpty());
    EXPECT_TRUE(plot.yAxis->label().isEmpty());
    EXPECT_FALSE(plot.xAxis->grid()->visible());
    EXPECT_FALSE(plot.yAxis->grid()->visible());
    // The axes keep their ticks and tick labels even with nothing to show.
    EXPECT_TRUE(plot.xAxis->visible() && plot.xAxis->ticks() && plot.xAxis->tickLabels());
    EXPECT_TRUE(plot.yAxis->visible() && plot.yAxis->ticks() && plot.yAxis->tickLabels());

    ASSERT_EQ(plot.itemCount(), 1);
    auto* text = qobject_cast<QCPItemText*>(plot.item(0));
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->text(), QStringLiteral("Нет данных спектра"));
    EXPECT_EQ(text->font().pixelSize(), 17);  // 12 pt at 100 dpi
    EXPECT_EQ(text->position->type(), QCPItemPosition::ptAxisRectRatio);
    EXPECT_EQ(text->position->coords(), QPointF(0.5, 0.5));
    EXPECT_EQ(text->positionAlignment(), Qt::AlignCenter);
}

// ---- off screen

TEST(SpectrumPlotImage, TightCropKeepsThePadAroundTheDrawing)
{
    const FigureSize size{7.0, 4.0, 100.0};
    // Runs once with a line and once with no records, where only the axes and the text make
    // non-white pixels.
    for (const std::vector<SpectrumRecord>& spectra :
         {std::vector<SpectrumRecord>{derivative_spectrum(1, 500)}, std::vector<SpectrumRecord>{}}) {
        const QImage whole = render_figure(spectra, labelled(), size, false);
        // true asks for the crop, and 0.1 is the pad in inches.
        const QImage cropped = render_figure(spectra, labelled(), size, true, 0.1);
        const QRect drawn = non_white_box(whole);
        ASSERT_FALSE(drawn.isEmpty());
        // 0.1 in at 100 dpi: ten white pixels on every side of the drawing.
        EXPECT_EQ(cropped.size(), drawn.size() + QSize(20, 20));
        EXPECT_EQ(non_white_box(cropped), QRect(QPoint(10, 10), drawn.size()));
        EXPECT_EQ(cropped.pixel(0, 0), QColor(Qt::white).rgb());

        // With a zero pad the crop is exactly the drawing's box.
        const QImage no_pad = render_figure(spectra, labelled(), size, true, 0.0);
        EXPECT_EQ(no_pad.size(), drawn.size());
    }
}

TEST(SpectrumPlotImage, TheFigureIsDrawnInTheLineColour)
{
    PlotOptions o = labelled();
    o.color = QColor(255, 0, 0);
    o.line_width_pt = 3.0;
    // With antialiasing only pixels well inside the 3 pt line keep pure red. More than 500 exact
    // matches show the line is drawn in the given colour.
    const QImage image = render_figure(Records{derivative_spectrum(1, 300)}, o, FigureSize{}, true);
    int red = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            red += image.pixel(x, y) == qRgb(255, 0, 0) ? 1 : 0;
    }
    EXPECT_GT(red, 500);
}

TEST(SpectrumPlotImage, SaveFigureWritesTheFormatOfTheExtension)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::vector<SpectrumRecord> spectra = {derivative_spectrum(1, 400)};
    const FigureSize size{10.0, 7.0, 100.0};
    struct Case {
        const char* name;
        QByteArray magic;
    };
    // The format follows the extension, in any letter case, and each file is recognised by its
    // leading bytes.
    const Case cases[] = {{"a.png", "\x89PNG"}, {"b.PNG", "\x89PNG"}, {"c.svg", "<?xml"}, {"d.pdf", "%PDF"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(QString::fromLatin1(c.name));
        save_figure(path, spectra, labelled(), size, true);
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        EXPECT_TRUE(bytes.startsWith(c.magic));
    }
    // The PNG is the cropped figure, and the vector forms keep its size.
    const QImage png(dir.filePath(QStringLiteral("a.png")));
    const QImage drawn = render_figure(spectra, labelled(), size, true);
    EXPECT_EQ(png.size(), drawn.size());
    // Both images are converted to one pixel format first, because the loaded file may come back
    // in another.
    EXPECT_EQ(png.convertToFormat(QImage::Format_RGB32), drawn.convertToFormat(QImage::Format_RGB32));
    QFile svg(dir.filePath(QStringLiteral("c.svg")));
    ASSERT_TRUE(svg.open(QIODevice::ReadOnly));
    const QByteArray svg_text = svg.readAll();
    // The SVG's viewBox has the PNG's pixel size, and the line is written as a polyline.
    EXPECT_TRUE(svg_text.contains(QStringLiteral("viewBox=\"0 0 %1 %2\"").arg(png.width()).arg(png.height()).toUtf8()));
    EXPECT_TRUE(svg_text.contains("<polyline"));

    // An unknown extension, none at all, or a known one not at the end throws runtime_error and
    // leaves no file.
    for (const char* bad : {"e.bmp", "f", "g.png.txt"}) {
        const QString path = dir.filePath(QString::fromLatin1(bad));
        EXPECT_THROW(save_figure(path, spectra, labelled(), size, true), std::runtime_error) << bad;
        EXPECT_FALSE(QFile::exists(path)) << bad;
    }
    // A missing parent folder throws as well.
    EXPECT_THROW(save_figure(dir.filePath(QStringLiteral("missing/h.png")), spectra, labelled(), size, true),
                 std::runtime_error);
}

TEST(SpectrumPlotColour, ParsesHexFormsAndNames)
{
    struct Case {
        const char* text;
        std::optional<QColor> colour;
    };
    // Hex forms of 3, 4, 6 and 8 digits are read as RGB and RGBA with alpha last, each short digit
    // doubled. Colour names are accepted. A wrong length, a non-hex digit or unknown text gives no
    // colour.
    const Case cases[] = {
        {"#2196F3", QColor(0x21, 0x96, 0xF3)},
        {"#2196f3", QColor(0x21, 0x96, 0xF3)},
        {"#abc", QColor(0xaa, 0xbb, 0xcc)},
        {"#2196F380", QColor(0x21, 0x96, 0xF3, 0x80)},  // alpha last
        {"#abcd", QColor(0xaa, 0xbb, 0xcc, 0xdd)},
        {"red", QColor(255, 0, 0)},
        {"#2196F", std::nullopt},
        {"#21G6F3", std::nullopt},
        {"not a colour", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(parse_color(QString::fromUtf8(c.text)), c.colour) << c.text;
}

// ---- the column reduction

namespace {

// A noisy derivative line over the whole width of an image, and a loop, as
// device points of an image of the given logical size.
QVector<QPointF> dense_line(int points, QSizeF size)
{
    QVector<QPointF> line;
    // A fixed seed and a 64-bit linear congruential step give the same noise on every run.
    std::uint64_t state = 0x9e3779b97f4a7c15ull;
    for (int i = 0; i < points; ++i) {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        // The top 53 bits are scaled into [0, 1) and shifted into [-0.5, 0.5).
        const double noise = static_cast<double>(state >> 11) / 9007199254740992.0 - 0.5;
        const double t = static_cast<double>(i) / (points - 1);
        // d runs from -20 to 20, so the swing of the derivative stays within a few units of the
        // middle, between long flat noisy stretches.
        const double d = (t - 0.5) * 40.0;
        const double y = -2.0 * d * std::exp(-d * d / 4.0) * 0.4 + noise * 0.05;
        // x spans 5 % to 95 % of the width and y stays around half the height, in logical
        // coordinates.
        line.append(QPointF(0.05 * size.width() + 0.9 * size.width() * t, size.height() * (0.5 - 0.4 * y)));
    }
    return line;
}

QVector<QPointF> loop_line(int points, QSizeF size)
{
    QVector<QPointF> line;
    for (int i = 0; i < points; ++i) {
        // One full turn with y at twice the frequency traces a figure-eight. The line crosses
        // itself and doubles back in x.
        const double t = 6.283185307179586 * i / points;
        line.append(QPointF(size.width() * (0.5 + 0.4 * std::cos(t)), size.height() * (0.5 + 0.4 * std::sin(2 * t))));
    }
    return line;
}

// The coverage of the stroke's outline, sampled samples x samples times per
// device pixel without antialiasing and averaged. Qt's own antialiasing adds
// up the coverage of overlapping pieces of a wide stroke, so a line through
// thousands of points per pixel comes out darker at its edges than the same
// outline through fewer points; sampling counts every part of the outline
// once, which makes it the measure of what the two lines cover.
constexpr int SAMPLES = 4;
constexpr int FINE_SAMPLES = 16;  // for measuring a single line

QImage stroke(const QVector<QPointF>& line, QSize size, double dpr, double width_px, int samples = SAMPLES)
{
    // Device size is the logical size times the device pixel ratio. The drawing is made samples
    // times finer still.
    const QSize device = (QSizeF(size) * dpr).toSize();
    QImage fine(device * samples, QImage::Format_RGB32);
    fine.fill(Qt::white);
    QPainter painter(&fine);
    // Coordinates and the non-cosmetic pen scale together, so a pen of width_px covers width_px x
    // dpr device pixels.
    painter.scale(dpr * samples, dpr * samples);
    // Without antialiasing every fine sample is either fully black or white.
    painter.setPen(QPen(Qt::black, width_px, Qt::SolidLine, Qt::SquareCap, Qt::RoundJoin));
    painter.drawPolyline(line.constData(), static_cast<int>(line.size()));
    painter.end();
    QImage coverage(device, QImage::Format_Grayscale8);
    for (int y = 0; y < device.height(); ++y) {
        uchar* out = coverage.scanLine(y);
        for (int x = 0; x < device.width(); ++x) {
            int inked = 0;
            for (int sy = 0; sy < samples; ++sy) {
                const auto* row = reinterpret_cast<const QRgb*>(fine.constScanLine(y * samples + sy));
                for (int sx = 0; sx < samples; ++sx)
                    inked += qRed(row[x * samples + sx]) == 0 ? 1 : 0;
            }
            out[x] = static_cast<uchar>(255 * inked / (samples * samples));
        }
    }
    return coverage;
}

// What a reader sees, and what the library's sampling got wrong, is the
// extent of the line in each pixel column.
struct ColumnExtent {
    // -1 marks a column with no inked pixel.
    int top = -1;
    int bottom = -1;
};

constexpr int INK_THRESHOLD = 64;  // a quarter covered, of 255

std::vector<ColumnExtent> column_extents(const QImage& image)
{
    std::vector<ColumnExtent> columns(static_cast<std::size_t>(image.width()));
    for (int y = 0; y < image.height(); ++y) {
        const uchar* row = image.constScanLine(y);
        for (int x = 0; x < image.width(); ++x) {
            // Pixels under a quarter of coverage are skipped, so faint edges do not widen the
            // extent.
            if (row[x] < INK_THRESHOLD)
                continue;
            ColumnExtent& c = columns[static_cast<std::size_t>(x)];
            if (c.top < 0)
                c.top = y;
            // Rows are scanned top to bottom, so the first hit sets the top and the last one the
            // bottom.
            c.bottom = y;
        }
    }
    return columns;
}

// The largest difference of coverage of any pixel, 0..255.
int largest_difference(const QImage& a, const QImage& b)
{
    // Both images must have the same size and 8-bit gray format. The size of a is the one walked.
    int largest = 0;
    for (int y = 0; y < a.height(); ++y) {
        const uchar* ra = a.constScanLine(y);
        const uchar* rb = b.constScanLine(y);
        for (int x = 0; x < a.width(); ++x)
            largest = std::max(largest, std::abs(ra[x] - rb[x]));
    }
    return largest;
}

}  // namespace

TEST(SpectrumPlotReduction, ReducedLinesDrawTheSamePixelsAsEveryPoint)
{
    struct Case {
        const char* name;
        QSize size;
        double dpr;
        double width_px;  // 1.5 pt at 100 and 150 dpi, and a thin line
    };
    const Case cases[] = {
        {"thin", {160, 100}, 1.0, 1.0},
        {"panel line", {240, 150}, 1.0, 2.083},
        {"high density screen", {120, 80}, 2.0, 2.083},
        {"report line", {240, 150}, 1.0, 3.125},
    };
    for (const Case& c : cases) {
        for (const bool loop : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (loop ? ", loop" : ""));
            // 40 points per device pixel of width, 80 for the loop, far denser than a column
            // keeps.
            const int points = static_cast<int>(c.size.width() * c.dpr * (loop ? 80 : 40));
            const QVector<QPointF> line = loop ? loop_line(points, c.size) : dense_line(points, c.size);
            // One reduction column in logical units: a device pixel split COLUMNS_PER_PIXEL ways.
            const QVector<QPointF> reduced = detail::reduce_columns(line, 1.0 / (c.dpr * detail::COLUMNS_PER_PIXEL));
            // The reduced line must have under half the points, so what is compared below is a
            // line really thinned.
            ASSERT_LT(reduced.size(), line.size() / 2);
            const QImage all = stroke(line, c.size, c.dpr, c.width_px);
            const QImage kept = stroke(reduced, c.size, c.dpr, c.width_px);
            const std::vector<ColumnExtent> a = column_extents(all);
            const std::vector<ColumnExtent> b = column_extents(kept);
            int worst = 0;
            for (std::size_t x = 0; x < a.size(); ++x) {
                // A column inked by one line must be inked by the other.
                ASSERT_EQ(a[x].top < 0, b[x].top < 0) << "column " << x;
                worst = std::max({worst, std::abs(a[x].top - b[x].top), std::abs(a[x].bottom - b[x].bottom)});
            }
            // In every column the top and bottom may move by one pixel at most.
            EXPECT_LE(worst, 1);
            // The outlines differ by less than a column, a quarter of a pixel:
            // at most one row or column of samples of a pixel changes (one more
            // level for the rounding of the averages).
            EXPECT_LE(largest_difference(all, kept), 255 * SAMPLES / (SAMPLES * SAMPLES) + 1);
        }
    }
}

// The coverage paint_wide_line gives a black line on white.
QImage wide_line_coverage(const QVector<QPointF>& line, QSize size, double width_px, QPointF shift = {}, int halves = 0)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    // Antialiasing is one of the conditions paint_wide_line needs before it draws the stroke
    // itself.
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(shift);
    painter.setPen(QPen(Qt::black, width_px, Qt::SolidLine, Qt::SquareCap, Qt::RoundJoin));
    // Fails the calling test if paint_wide_line declines the stroke and leaves it to the painter.
    EXPECT_TRUE(detail::paint_wide_line(&painter, line, halves));
    painter.end();
    QImage coverage(size, QImage::Format_Grayscale8);
    for (int y = 0; y < size.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        uchar* out = coverage.scanLine(y);
        for (int x = 0; x < size.width(); ++x)
            out[x] = static_cast<uchar>(255 - qRed(row[x]));
    }
    return coverage;
}

TEST(SpectrumPlotWideLine, CoversThePixelsOfTheRoundJoinedStroke)
{
    struct Case {
        const char* name;
        QVector<QPointF> line;
        double width_px;
    };
    QVector<QPointF> zigzag;
    for (int i = 0; i < 40; ++i)
        zigzag.append(QPointF(20.0 + 5.0 * i, i % 2 == 0 ? 30.0 : 120.0 - i));
    const Case cases[] = {
        {"dense panel line", dense_line(9600, QSizeF(240, 150)), 2.083},
        {"dense report line", dense_line(9600, QSizeF(240, 150)), 3.125},
        {"loop", loop_line(19200, QSizeF(240, 150)), 3.125},
        {"sharp turns", zigzag, 3.125},
        {"few points, wide", {{10.3, 10.7}, {200.2, 140.1}, {60.5, 75.25}}, 9.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QSize size(240, 150);
        // The reference is the unantialiased stroke sampled 16 x 16 times per pixel.
        const QImage reference = stroke(c.line, size, 1.0, c.width_px, FINE_SAMPLES);
        const QImage drawn = wide_line_coverage(c.line, size, c.width_px);
        const std::vector<ColumnExtent> a = column_extents(reference);
        const std::vector<ColumnExtent> b = column_extents(drawn);
        int worst = 0;
        for (std::size_t x = 0; x < a.size(); ++x) {
            ASSERT_EQ(a[x].top < 0, b[x].top < 0) << "column " << x;
            worst = std::max({worst, std::abs(a[x].top - b[x].top), std::abs(a[x].bottom - b[x].bottom)});
        }
        EXPECT_LE(worst, 1);
        // Both measure the same outline: each misses at most one of its
        // sample columns of a pixel.
        EXPECT_LE(largest_difference(reference, drawn), 255 / detail::WIDE_LINE_SAMPLES + 255 / FINE_SAMPLES + 1);
    }
}

TEST(SpectrumPlotWideLine, GapsSplitTheLineAndMovesKeepThePixels)
{
    const QSize size(240, 150);
    QVector<QPointF> left;
    QVector<QPointF> right;
    for (int i = 0; i < 50; ++i) {
        left.append(QPointF(10.0 + 2.0 * i, 75.0 + 40.0 * std::sin(i * 0.3)));
        right.append(QPointF(130.0 + 2.0 * i, 75.0 + 40.0 * std::cos(i * 0.2)));
    }
    QVector<QPointF> both = left;
    // The NaN point between the two runs must break the line.
    both.append(QPointF(NaN, NaN));
    both.append(right);
    const QImage split = wide_line_coverage(both, size, 3.125);
    QImage apart = wide_line_coverage(left, size, 3.125);
    const QImage second = wide_line_coverage(right, size, 3.125);
    for (int y = 0; y < size.height(); ++y) {
        for (int x = 0; x < size.width(); ++x)
            apart.scanLine(y)[x] = std::max(apart.scanLine(y)[x], second.constScanLine(y)[x]);
    }
    // Zero difference: the split drawing equals the two runs drawn apart and merged by taking the
    // darker pixel, so no segment joins them.
    EXPECT_EQ(largest_difference(split, apart), 0);

    // Points far outside the image draw what falls inside it.
    const QVector<QPointF> far{{-1e300, 75.0}, {120.0, 75.0}, {1e300, 75.0}, {1e308, -1e308}, {-1e308, 1e308}};
    const QImage through = wide_line_coverage(far, size, 3.125);
    // Full coverage on the line's row and none 15 rows above it. The huge coordinates neither lose
    // the line nor smear it.
    EXPECT_EQ(through.pixelColor(120, 75).value(), 255);
    EXPECT_EQ(through.pixelColor(120, 60).value(), 0);

    // A whole-pixel move of the painter moves the same pixels.
    QVector<QPointF> back;
    // The points move back by (7, 3) and the painter forward by as much, which must give identical
    // pixels.
    for (const QPointF& p : left)
        back.append(p - QPointF(7, 3));
    EXPECT_EQ(
        largest_difference(wide_line_coverage(back, size, 3.125, QPoint(7, 3)), wide_line_coverage(left, size, 3.125)),
        0);
}

TEST(SpectrumPlotWideLine, TwoHalvesMeasuredApartGiveThePixelsOfOne)
{
    QVector<QPointF> gaps = dense_line(3000, QSizeF(240, 150));
    // A NaN point and an infinite x split the dense line in two places.
    gaps[1000] = QPointF(NaN, NaN);
    gaps[2000] = QPointF(INFINITY, 70.0);
    const struct {
        const char* name;
        QVector<QPointF> line;
        double width_px;
        QPointF shift;
    } cases[] = {
        {"dense report line", dense_line(9600, QSizeF(240, 150)), 3.125, {0.5, 0.5}},
        {"loop", loop_line(19200, QSizeF(240, 150)), 3.125, {}},
        {"gaps", gaps, 2.083, {0.5, 0.5}},
        {"few points, wide", {{10.3, 10.7}, {200.2, 140.1}, {60.5, 75.25}}, 9.0, {3, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A width of 241 is odd, so it cannot split into two equal whole-pixel halves. halves 2
        // must still give exactly the pixels of halves 1, under half-pixel and whole-pixel shifts.
        const QSize size(241, 150);
        EXPECT_EQ(largest_difference(wide_line_coverage(c.line, size, c.width_px, c.shift, 1),
                                     wide_line_coverage(c.line, size, c.width_px, c.shift, 2)),
                  0);
    }
}

TEST(SpectrumPlotWideLine, LeavesOtherStrokesToThePainter)
{
    const QVector<QPointF> line{{1, 1}, {50, 40}, {90, 10}};
    QImage image(100, 50, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Qt::black, 1.0));
    EXPECT_FALSE(detail::paint_wide_line(&painter, line));  // thin
    // A dashed pen is declined.
    painter.setPen(QPen(Qt::black, 3.0, Qt::DashLine, Qt::SquareCap, Qt::RoundJoin));
    EXPECT_FALSE(detail::paint_wide_line(&painter, line));
    painter.setPen(QPen(Qt::black, 3.0, Qt::SolidLine, Qt::SquareCap, Qt::RoundJoin));
    // A scaling transform is declined, while a translation is accepted as shown above. A painter
    // without antialiasing is declined as well.
    painter.scale(1.5, 1.5);
    EXPECT_FALSE(detail::paint_wide_line(&painter, line));
    painter.resetTransform();
    painter.setRenderHint(QPainter::Antialiasing, false);
    EXPECT_FALSE(detail::paint_wide_line(&painter, line));
    // Each refusal returns false without painting anything.
    painter.end();
    EXPECT_EQ(image.pixel(50, 25), qRgb(255, 255, 255));  // nothing drawn
}

TEST(SpectrumPlotReduction, SparseLinesGapsAndTurnsAreKept)
{
    // Fewer than four points per pixel: all of them.
    QVector<QPointF> sparse;
    for (int i = 0; i < 300; ++i)
        sparse.append(QPointF(i * 0.5, std::sin(i)));
    // At 0.5 apart, with columns of width 0.25, no column holds more than one point, so the line
    // comes back unchanged.
    EXPECT_EQ(detail::reduce_columns(sparse, 0.25), sparse);

    // Dense columns keep first, lowest, highest and last in stored order;
    // a gap splits a column, and a column passed twice is reduced twice.
    QVector<QPointF> dense;
    for (int i = 0; i < 40; ++i)
        dense.append(QPointF(0.01 * i, i == 7 ? 5.0 : i == 30 ? -5.0 : 0.1 * (i % 3)));
    const QVector<QPointF> once = detail::reduce_columns(dense, 1.0);
    // The highest point at i = 7 comes before the lowest at i = 30 because stored order is kept.
    EXPECT_EQ(once, (QVector<QPointF>{dense[0], dense[7], dense[30], dense[39]}));

    QVector<QPointF> with_gap = dense;
    with_gap.insert(20, QPointF(NaN, NaN));
    const QVector<QPointF> split = detail::reduce_columns(with_gap, 1.0);
    // Seven points: three from the first run, the NaN, three from the second, because each run's
    // first point is already its lowest or highest.
    ASSERT_EQ(split.size(), 7);
    EXPECT_TRUE(std::isnan(split[3].x()));

    QVector<QPointF> back_and_forth = dense;
    // The reversed run lies from 2 to 2.39, in another column, with every y 0. The dense run then
    // follows again, and its column is reduced a second time.
    for (int i = 39; i >= 0; --i)
        back_and_forth.append(QPointF(0.01 * i + 2.0, 0.0));
    back_and_forth.append(dense);
    const QVector<QPointF> twice = detail::reduce_columns(back_and_forth, 1.0);
    // The first pass and the last pass each reduce to the same four points as the single run.
    EXPECT_EQ(twice.mid(0, 4), once);
    EXPECT_EQ(twice.mid(twice.size() - 4), once);
}
