// Drawing a million-point spectrum: the report figure (8 x 5 in, 150 dpi,
// cropped), the panel-size figure (7 x 4 in, 100 dpi), and the whole report
// figure step with its PNG file. A report of 50 experiments draws 50 figures
// of 10,000 points, and its wide line is most of each.
#include "report_graph.h"
#include "spectrum_plot.h"

#include <benchmark/benchmark.h>

#include <QImage>
#include <QPainter>

#include <cmath>
#include <cstdint>
#include <span>
#include <stdexcept>

using namespace veltrano;

namespace {

constexpr std::size_t SPECTRUM_POINTS = 1'000'000;

// A cw EPR field sweep: a first-derivative line on noise, stored in gauss.
SpectrumRecord sweep_of(std::size_t points)
{
    // x runs evenly from 3300 up to just under 3400 whatever the count: at 10,000 points the step
    // is 0.01 and the last x is 3399.99; the line is centred at 3350.
    SpectrumRecord r;
    r.id = 1;
    r.data_points.reserve(points);
    // The same seed for every count, so the 10k and million sweeps share one noise sequence from
    // the first point on.
    std::uint64_t state = 0x9e3779b97f4a7c15ull;
    for (std::size_t i = 0; i < points; ++i) {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        const double noise = static_cast<double>(state >> 11) / 9007199254740992.0 - 0.5;
        const double x = 3300.0 + 100.0 * static_cast<double>(i) / static_cast<double>(points);
        const double d = x - 3350.0;
        r.data_points.push_back({x, -2.0 * d / 16.0 * std::exp(-d * d / 16.0) * 1.5e4 + noise * 120.0});
    }
    return r;
}

const SpectrumRecord& field_sweep()
{
    // Built on first call and kept, so later benchmarks reuse the million points.
    static const SpectrumRecord record = sweep_of(SPECTRUM_POINTS);
    return record;
}

// The same number of points going round a loop: stored order is not x order.
const SpectrumRecord& loop()
{
    static const SpectrumRecord record = [] {
        SpectrumRecord r;
        r.id = 2;
        r.data_points.reserve(SPECTRUM_POINTS);
        // One full turn: x falls from 3400 to 3300 and rises back, so each x comes twice; at an
        // eighth of the turn x is about 3385.4 and y reaches 1e4.
        for (std::size_t i = 0; i < SPECTRUM_POINTS; ++i) {
            const double t = 6.283185307179586 * static_cast<double>(i) / SPECTRUM_POINTS;
            r.data_points.push_back({3350.0 + 50.0 * std::cos(t), 1e4 * std::sin(2.0 * t)});
        }
        return r;
    }();
    return record;
}

const report::ReportDisplaySettings& report_settings()
{
    // Resolved once from the JSON text {} and shared by every figure benchmark.
    static const report::ReportDisplaySettings settings = report::resolve_display_settings(QStringLiteral("{}"));
    return settings;
}

void BM_ReportFigure(benchmark::State& state)
{
    // Called first so building the sweep is not in the first timed iteration.
    field_sweep();
    const plot::PlotOptions options = report::detail::report_plot_options(report_settings());
    for (auto _ : state) {
        // 8 x 5 in at 150 dpi is 1200 x 750 pixels; the last argument is true here and false for
        // the panel figure.
        const QImage image = plot::render_figure(std::span(&field_sweep(), 1), options,
                                                 plot::FigureSize{8.0, 5.0, 150.0}, true);
        benchmark::DoNotOptimize(image.constBits());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * SPECTRUM_POINTS));
}
BENCHMARK(BM_ReportFigure)->Unit(benchmark::kMillisecond);

void BM_ReportFigure10k(benchmark::State& state)
{
    const SpectrumRecord record = sweep_of(10'000);
    const plot::PlotOptions options = report::detail::report_plot_options(report_settings());
    // One renderer object serves every iteration, where the million-point benchmarks call
    // render_figure afresh.
    plot::FigureRenderer renderer;
    for (auto _ : state) {
        const QImage image = renderer.render(std::span(&record, 1), options, plot::FigureSize{8.0, 5.0, 150.0}, true);
        benchmark::DoNotOptimize(image.constBits());
    }
}
BENCHMARK(BM_ReportFigure10k)->Unit(benchmark::kMillisecond);

// The line of that figure alone: 10,000 points across 1,100 pixels, 1.5 pt at 150 dpi.
void BM_WideLine10k(benchmark::State& state)
{
    const SpectrumRecord record = sweep_of(10'000);
    QVector<QPointF> line;
    for (const Point& p : record.data_points)
        line.append(QPointF(50.0 + (p.x - 3300.0) * 11.0, 375.0 - p.y * 0.03));
    // The same 1200 x 750 as the report figure's 8 x 5 in at 150 dpi.
    QImage image(1200, 750, QImage::Format_RGB32);
    for (auto _ : state) {
        // Cleared each time so every iteration paints the whole line on white.
        image.fill(Qt::white);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        // 3.125 pixels is 1.5 pt at 150 dpi: 1.5 / 72 × 150.
        painter.setPen(QPen(QColor(0x1f, 0x77, 0xb4), 3.125, Qt::SolidLine, Qt::SquareCap, Qt::RoundJoin));
        // A false return throws and ends the run.
        if (!plot::detail::paint_wide_line(&painter, line))
            throw std::runtime_error("not drawn");
    }
}
BENCHMARK(BM_WideLine10k)->Unit(benchmark::kMillisecond);

void BM_PanelFigure(benchmark::State& state)
{
    field_sweep();
    const plot::PlotOptions options = report::detail::report_plot_options(report_settings());
    for (auto _ : state) {
        // 7 x 4 in at 100 dpi is 700 x 400 pixels.
        const QImage image = plot::render_figure(std::span(&field_sweep(), 1), options,
                                                 plot::FigureSize{7.0, 4.0, 100.0}, false);
        benchmark::DoNotOptimize(image.constBits());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * SPECTRUM_POINTS));
}
BENCHMARK(BM_PanelFigure)->Unit(benchmark::kMillisecond);

void BM_ReportFigureOfALoop(benchmark::State& state)
{
    // The loop is built before timing; its x order turns back halfway round.
    loop();
    const plot::PlotOptions options = report::detail::report_plot_options(report_settings());
    for (auto _ : state) {
        const QImage image = plot::render_figure(std::span(&loop(), 1), options, plot::FigureSize{8.0, 5.0, 150.0},
                                                 true);
        benchmark::DoNotOptimize(image.constBits());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * SPECTRUM_POINTS));
}
BENCHMARK(BM_ReportFigureOfALoop)->Unit(benchmark::kMillisecond);

// What a report spends on one figure: drawing, cropping and the PNG file.
void BM_CreateSpectrumGraph(benchmark::State& state)
{
    field_sweep();
    // Kept outside the loop so the last figure's path is still there for deletion.
    std::optional<QString> path;
    for (auto _ : state) {
        // An empty optional throws and ends the run.
        path = report::detail::create_spectrum_graph(field_sweep(), report_settings());
        if (!path)
            throw std::runtime_error("no figure");
    }
    // Only the path from the last iteration is handed for deletion.
    report::delete_temporary_images({*path});
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * SPECTRUM_POINTS));
}
BENCHMARK(BM_CreateSpectrumGraph)->Unit(benchmark::kMillisecond);

}  // namespace
