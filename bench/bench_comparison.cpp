// The comparison window over ten experiments of 100,000 points each: read from
// the store, opened and drawn on screen (the target is under 200 ms).
#include "comparison_window.h"
#include "database.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <stdexcept>

using namespace veltrano;

namespace {

constexpr int EXPERIMENTS = 10;
constexpr std::size_t POINTS = 100'000;

// A cw EPR derivative line on noise, shifted per experiment.
Points field_sweep(int shift)
{
    Points points;
    points.reserve(POINTS);
    std::uint64_t state = 0x9e3779b97f4a7c15ull + static_cast<std::uint64_t>(shift);
    for (std::size_t i = 0; i < POINTS; ++i) {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        const double noise = static_cast<double>(state >> 11) / 9007199254740992.0 - 0.5;
        const double x = 3300.0 + static_cast<double>(i) * 0.001;
        const double d = x - 3340.0 - shift;
        points.push_back({x, -2.0 * d / 16.0 * std::exp(-d * d / 16.0) * 1.5e4 + noise * 120.0});
    }
    return points;
}

struct Store {
    QTemporaryDir dir;
    std::unique_ptr<Database> db;
    std::vector<std::int64_t> ids;

    Store()
    {
        if (!dir.isValid())
            throw std::runtime_error("no temporary folder");
        db = std::make_unique<Database>(dir.filePath(QStringLiteral("experiments.db")));
        for (int i = 0; i < EXPERIMENTS; ++i) {
            const std::int64_t id = db->create_experiment(
                QStringLiteral("Образец %1").arg(i + 1), QString(),
                QStringLiteral("[Elexsys680par]\nFrequency = 9.5\nNumber of Scan = %1\nXNAM = Field\n").arg(i + 1));
            db->add_spectrometer_data(id, field_sweep(i));
            ExperimentUpdate update;
            update.metadata = json::Object{{QStringLiteral("spectrum_x_axis"), json::Value(QStringLiteral("g_factor"))},
                                           {QStringLiteral("spectrum_normalization"),
                                            json::Value(json::Array{json::Value(QStringLiteral("scans"))})}};
            db->update_experiment(id, update);
            ids.push_back(id);
        }
    }
};

Store& shared_store()
{
    static Store s;
    return s;
}

// From the command to the drawn window: the reads, the common axis, the
// normalization, the plot and its first paint.
void BM_ComparisonOpenAndDraw(benchmark::State& state)
{
    Store& store = shared_store();
    for (auto _ : state) {
        std::unique_ptr<gui::ComparisonWindow> window(gui::open_comparison_window(nullptr, *store.db, store.ids));
        if (!window)
            throw std::runtime_error("the comparison did not open");
        // Laid out, replotted at its size and painted.
        QCoreApplication::processEvents();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * EXPERIMENTS * POINTS));
}
BENCHMARK(BM_ComparisonOpenAndDraw)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
