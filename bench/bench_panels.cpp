// The workspace's spectrum panel with a million-point spectrum: drawing the
// rows into the panel on screen (the target is under 100 ms), and the whole
// refresh including the read from the store.
#include "database.h"
#include "spectrum_panel.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <stdexcept>

using namespace veltrano;

namespace {

constexpr std::size_t PANEL_POINTS = 1'000'000;

// A cw EPR field sweep in gauss: a first-derivative line on noise.
Points field_sweep_points()
{
    Points points;
    points.reserve(PANEL_POINTS);
    std::uint64_t state = 0x2545f4914f6cdd1dull;
    for (std::size_t i = 0; i < PANEL_POINTS; ++i) {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        const double noise = static_cast<double>(state >> 11) / 9007199254740992.0 - 0.5;
        const double x = 3300.0 + static_cast<double>(i) * 0.0001;
        const double d = x - 3350.0;
        points.push_back({x, -2.0 * d / 16.0 * std::exp(-d * d / 16.0) * 1.5e4 + noise * 120.0});
    }
    return points;
}

// A store holding one experiment of one million-point spectrum, written once
// for all benchmarks; it holds no widgets, so it may outlive the QApplication.
struct Store {
    QTemporaryDir dir;
    std::shared_ptr<Database> db;
    gui::DisplayState state;
    std::vector<SpectrumRecord> rows;

    Store()
    {
        if (!dir.isValid())
            throw std::runtime_error("no temporary folder");
        db = std::make_shared<Database>(dir.filePath(QStringLiteral("experiments.db")));
        state.current_exp_id = db->create_experiment(QStringLiteral("Образец"));
        db->add_spectrometer_data(*state.current_exp_id, field_sweep_points());
        rows = db->get_spectrometer_data(*state.current_exp_id);
    }
};

Store& shared_store()
{
    static Store s;
    return s;
}

// A panel of the workspace's size on screen (offscreen platform), built for
// one benchmark and gone with it, while the QApplication still runs.
struct PanelFixture {
    Store& store = shared_store();
    std::unique_ptr<gui::SpectrumPanel> panel;

    PanelFixture()
    {
        const gui::DisplayState state = store.state;
        panel = std::make_unique<gui::SpectrumPanel>(
            store.db, gui::IconSet{}, [state] { return state; }, nullptr);
        panel->resize(800, 480);
        panel->show();
        QCoreApplication::processEvents();
    }
};

void BM_PanelDrawMillionPoints(benchmark::State& state)
{
    PanelFixture f;
    for (auto _ : state)
        f.panel->plot_spectra(f.store.rows);
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * PANEL_POINTS));
}
BENCHMARK(BM_PanelDrawMillionPoints)->Unit(benchmark::kMillisecond)->UseRealTime();

// What showing an experiment costs the panel: the store read and the drawing.
void BM_PanelUpdateFromStore(benchmark::State& state)
{
    PanelFixture f;
    for (auto _ : state)
        f.panel->update_spectrum_view();
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * PANEL_POINTS));
}
BENCHMARK(BM_PanelUpdateFromStore)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
