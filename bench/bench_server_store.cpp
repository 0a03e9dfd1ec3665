// A shared journal on a local PostgreSQL server: the workspace list of a big
// journal, a million-point spectrum, and moving a large SQLite journal there.
// The server is VELTRANO_TEST_PG_URI (scripts/pg_test_server.sh start DIR
// writes it to DIR/uri); without it these report an error and measure nothing.
#include "database.h"
#include "json.h"
#include "pg_test_server.h"
#include "store/migrate.h"

#include <benchmark/benchmark.h>

#include <QFileInfo>
#include <QTemporaryDir>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <optional>

using namespace veltrano;

namespace {

// Reads the server URI. When there is none, it marks the benchmark as failed with an error and
// returns the empty optional, so every caller must return before entering its state loop.
std::optional<std::string> server(benchmark::State& state)
{
    const auto uri = veltrano::testing::test_server_uri();
    if (!uri)
        state.SkipWithError("VELTRANO_TEST_PG_URI is not set: no PostgreSQL server");
    return uri;
}

// Builds n points whose x rises by 0.0001 from 3300, so n = 1,000,000 ends at x = 3399.9999. y is
// a sine of x plus a cosine ripple indexed by i, so every run gets the same data.
Points sweep(std::size_t n)
{
    Points p;
    p.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        const double x = 3300.0 + static_cast<double>(i) * 0.0001;
        p.push_back({x, std::sin(x * 0.37) * 1.5e4 + std::cos(static_cast<double>(i) * 1.7) * 120.0});
    }
    return p;
}

void BM_ServerExperimentList(benchmark::State& state)
{
    const auto uri = server(state);
    if (!uri)
        return;
    // Each benchmark works in its own ServerSchema, which is filled here before any timing starts.
    veltrano::testing::ServerSchema schema(*uri);
    {
        Database db(schema.uri());
        // All 10,000 inserts share one transaction, so setup pays for a single commit.
        db.run_in_transaction([&] {
            for (int i = 0; i < 10'000; ++i)
                db.create_experiment(QStringLiteral("Образец %1, 77 К").arg(i),
                                     QStringLiteral("Описание опыта номер %1 с ЭПР-спектром").arg(i));
        });
    }
    Database db(schema.uri());
    for (auto _ : state) {
        auto rows = db.get_experiment_list();
        benchmark::DoNotOptimize(rows.data());
    }
}
BENCHMARK(BM_ServerExperimentList)->Unit(benchmark::kMillisecond);

void BM_ServerAddMillionPoints(benchmark::State& state)
{
    const auto uri = server(state);
    if (!uri)
        return;
    veltrano::testing::ServerSchema schema(*uri);
    Database db(schema.uri());
    const auto id = db.create_experiment(QStringLiteral("e"));
    // The million points are built once, outside the loop, so only the store's write of them is
    // timed.
    const Points points = sweep(1'000'000);
    for (auto _ : state)
        benchmark::DoNotOptimize(db.add_spectrometer_data(id, points));
}
BENCHMARK(BM_ServerAddMillionPoints)->Unit(benchmark::kMillisecond)->Iterations(3);

// A SQLite journal of about MEGABYTES (VELTRANO_BENCH_MIGRATE_MB, 300 by
// default) moved into an empty schema; bytes/s is the file's size per second.
void BM_MigrateFileToServer(benchmark::State& state)
{
    const auto uri = server(state);
    if (!uri)
        return;
    const char* wanted = std::getenv("VELTRANO_BENCH_MIGRATE_MB");
    // std::atof gives 0 for text that is not a number, and then spectra below becomes 0 and the
    // journal holds no experiments.
    const double megabytes = wanted ? std::atof(wanted) : 300.0;
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("large.db"));
    {
        Database db(file);
        const json::PointsText text(sweep(200'000));
        // The count of copies needed to reach the target size, truncated by the cast. For example,
        // if the 200,000-point text came to 6,000,000 bytes, the default 300 MB gives 50 spectra.
        const auto spectra = static_cast<int>(megabytes * 1e6 / static_cast<double>(text.view().size()));
        db.run_in_transaction([&] {
            for (int i = 0; i < spectra; ++i) {
                const auto id = db.create_experiment(QStringLiteral("Образец %1").arg(i));
                db.add_spectrometer_text(id, text.view(), QStringLiteral("Field [G]"), QStringLiteral("Intensity"),
                                         std::nullopt, std::nullopt);
            }
        });
    }
    // The size is taken after the writing Database has gone out of scope, and this figure drives
    // both bytes/s and the MB counter.
    const auto bytes = QFileInfo(file).size();
    for (auto _ : state) {
        state.PauseTiming();
        auto schema = std::make_unique<veltrano::testing::ServerSchema>(*uri);
        // A temporary Database is opened and dropped on the new schema while timing is paused, so
        // its cost stays outside the measured migration.
        Database{schema->uri()};
        state.ResumeTiming();
        store::migrate_journal(file, schema->uri());
        // Dropping the schema is also left out of the timing, so each iteration measures only
        // migrate_journal.
        state.PauseTiming();
        schema.reset();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * bytes);
    state.counters["MB"] = static_cast<double>(bytes) / 1e6;
}
BENCHMARK(BM_MigrateFileToServer)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
