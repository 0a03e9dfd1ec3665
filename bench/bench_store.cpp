// The store's large-spectrum path: JSON text of a million points, and its
// trip through the database file and back.
#include "database.h"
#include "json.h"

#include <benchmark/benchmark.h>

#include <QTemporaryDir>

#include <cmath>
#include <cstdint>
#include <memory>
#include <stdexcept>

using namespace veltrano;

namespace {

constexpr std::size_t SPECTRUM_POINTS = 1'000'000;

// A field sweep with a noisy signal: full-precision doubles, as instruments write them.
const Points& spectrum()
{
    static const Points points = [] {
        Points p;
        p.reserve(SPECTRUM_POINTS);
        std::uint64_t state = 0x9e3779b97f4a7c15ull;
        for (std::size_t i = 0; i < SPECTRUM_POINTS; ++i) {
            state = state * 6364136223846793005ull + 1442695040888963407ull;
            const double noise = static_cast<double>(state >> 11) / 9007199254740992.0 - 0.5;
            const double x = 3300.0 + static_cast<double>(i) * 0.0001;
            p.push_back({x, std::sin(x * 0.37) * 1.5e4 + noise * 120.0});
        }
        return p;
    }();
    return points;
}

void BM_DumpPoints(benchmark::State& state)
{
    const Points& points = spectrum();
    std::size_t bytes = 0;
    for (auto _ : state) {
        std::string text = json::dump_points(points);
        bytes = text.size();
        benchmark::DoNotOptimize(text.data());
    }
    state.counters["MB"] = static_cast<double>(bytes) / 1e6;
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_DumpPoints)->Unit(benchmark::kMillisecond);

// The same text from one thread (a spectrum below the size that takes helpers):
// the cost of formatting itself, without thread start or first-touch pages.
void BM_PointsTextOneThread(benchmark::State& state)
{
    constexpr std::size_t POINTS = 50'000;
    const Points points(spectrum().begin(), spectrum().begin() + POINTS);
    for (auto _ : state) {
        const json::PointsText text(points);
        benchmark::DoNotOptimize(text.view().data());
    }
    state.counters["ns_per_number"] = benchmark::Counter(
        static_cast<double>(2 * POINTS), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_PointsTextOneThread)->Unit(benchmark::kMicrosecond);

// One double in the store's text form: the shortest round-trip digits.
void BM_FormatDouble(benchmark::State& state)
{
    const Points& points = spectrum();
    std::string out;
    out.reserve(64);
    std::size_t i = 0;
    for (auto _ : state) {
        out.clear();
        json::append_double(out, points[i].y);
        benchmark::DoNotOptimize(out.data());
        i = i + 1 == points.size() ? 0 : i + 1;
    }
}
BENCHMARK(BM_FormatDouble)->Unit(benchmark::kNanosecond);

void BM_ParsePoints(benchmark::State& state)
{
    const std::string text = json::dump_points(spectrum());
    for (auto _ : state) {
        Points points = json::parse_points(text);
        benchmark::DoNotOptimize(points.data());
        if (points.size() != SPECTRUM_POINTS)
            state.SkipWithError("wrong point count");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParsePoints)->Unit(benchmark::kMillisecond);

// Each iteration works on a fresh database file with one experiment.
class StoreFixture : public benchmark::Fixture {
public:
    void SetUp(const benchmark::State&) override { spectrum(); }

    void open_fresh()
    {
        db_.reset();
        dir_ = std::make_unique<QTemporaryDir>();
        if (!dir_->isValid())
            throw std::runtime_error("no temporary directory");
        db_ = std::make_unique<Database>(dir_->filePath(QStringLiteral("experiments.db")));
        experiment_id_ = db_->create_experiment(QStringLiteral("Benchmark"));
    }

    void TearDown(const benchmark::State&) override
    {
        db_.reset();
        dir_.reset();
    }

protected:
    std::unique_ptr<QTemporaryDir> dir_;
    std::unique_ptr<Database> db_;
    std::int64_t experiment_id_ = 0;
};

BENCHMARK_DEFINE_F(StoreFixture, SpectrumRoundTrip)(benchmark::State& state)
{
    const Points& points = spectrum();
    for (auto _ : state) {
        state.PauseTiming();
        open_fresh();
        state.ResumeTiming();

        db_->add_spectrometer_data(experiment_id_, points, QStringLiteral("Field [G]"), QStringLiteral("Intensity"));
        const std::vector<SpectrumRecord> rows = db_->get_spectrometer_data(experiment_id_);
        if (rows.size() != 1 || rows[0].data_points.size() != SPECTRUM_POINTS ||
            rows[0].data_points.back() != points.back())
            state.SkipWithError("spectrum did not come back unchanged");
        benchmark::DoNotOptimize(rows.data());
    }
}
BENCHMARK_REGISTER_F(StoreFixture, SpectrumRoundTrip)->Unit(benchmark::kMillisecond)->UseRealTime();

// Reading a stored million-point spectrum back: the text goes a window at a
// time from SQLite to the parser.
BENCHMARK_DEFINE_F(StoreFixture, ReadStoredSpectrum)(benchmark::State& state)
{
    open_fresh();
    db_->add_spectrometer_data(experiment_id_, spectrum(), QStringLiteral("Field [G]"), QStringLiteral("Intensity"));
    for (auto _ : state) {
        const std::vector<SpectrumRecord> rows = db_->get_spectrometer_data(experiment_id_);
        if (rows.size() != 1 || rows[0].data_points.size() != SPECTRUM_POINTS)
            state.SkipWithError("spectrum did not come back whole");
        benchmark::DoNotOptimize(rows.data());
    }
}
BENCHMARK_REGISTER_F(StoreFixture, ReadStoredSpectrum)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
