// Bruker BES3T data sets: the reader on a million-point float64 file from the
// page cache, and a whole add (read, new experiment, spectrum row) into a
// fresh store, as `veltrano-cli add` does it.
#include "database.h"
#include "experiment_import.h"
#include "spectrometer_importer.h"

#include <benchmark/benchmark.h>

#include <QFile>
#include <QTemporaryDir>

#include <bit>
#include <cmath>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

using namespace veltrano;

namespace {

// Written into the descriptor as XPTS and used as the count of 8-byte samples, the expected row
// size and the byte total, so one change keeps all of them in step.
constexpr int BES3T_POINTS = 1'000'000;

// One directory per process, made on first call; its files last until the static is destroyed at
// exit, and both benchmarks read the same pair.
QTemporaryDir& temp_dir()
{
    static QTemporaryDir dir;
    return dir;
}

// A failed open or a short write throws, so a benchmark never reads a truncated file.
void write_file(const QString& path, const std::string& content)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) ||
        f.write(content.data(), static_cast<qint64>(content.size())) != static_cast<qint64>(content.size()))
        throw std::runtime_error("cannot write the benchmark file");
}

// A CW spectrum as Xepr writes it: big-endian float64, x from XMIN and XWID.
const QString& bes3t_file()
{
    // The lambda runs once, on the first call, so neither benchmark times the writing of the
    // files.
    static const QString path = [] {
        const QString stem = temp_dir().filePath(QStringLiteral("cw"));
        write_file(stem + QStringLiteral(".DSC"),
                   "#DESC\t1.2 * DESCRIPTOR INFORMATION\nBSEQ\tBIG\nIKKF\tREAL\nXTYP\tIDX\nYTYP\tNODATA\n"
                   "IRFMT\tD\nXPTS\t" +
                       std::to_string(BES3T_POINTS) +
                       "\nXMIN\t3300.0\nXWID\t200.0\nTITL\t'Benchmark'\nXNAM\t'Field'\nXUNI\t'G'\n"
                       "#SPL\t1.2 * STANDARD PARAMETER LAYER\nMWFQ\t9.5e9\nMWPW\t0.002\nA1CT\t0.34\nA1SW\t0.02\n");
        std::string data;
        data.reserve(std::size_t(BES3T_POINTS) * 8);
        for (int i = 0; i < BES3T_POINTS; ++i) {
            const double y = std::sin(i * 1e-3) * 1e-3 + i * 1e-12;
            const std::uint64_t bits = std::bit_cast<std::uint64_t>(y);
            // Bytes go out from the most significant down, big-endian whatever the host order: 1.0
            // gives 3F first, then F0, then six zero bytes.
            for (int k = 7; k >= 0; --k)
                data += static_cast<char>((bits >> (8 * k)) & 0xFF);
        }
        write_file(stem + QStringLiteral(".DTA"), data);
        // The reader is handed the .DSC path; the .DTA beside it shares its stem.
        return stem + QStringLiteral(".DSC");
    }();
    return path;
}

void BM_ReadBes3tMillionPoints(benchmark::State& state)
{
    const QString& path = bes3t_file();
    const SpectrometerImporter importer;
    for (auto _ : state) {
        ImportedSpectra spectra = importer.import_spectra(path);
        if (spectra.rows.size() != 1 || spectra.rows[0].data_points.size() != std::size_t(BES3T_POINTS))
            state.SkipWithError("wrong number of points");
        benchmark::DoNotOptimize(spectra.rows[0].data_points.data());
    }
    // Throughput counts the 8,000,000 sample bytes only, not the descriptor text.
    state.SetBytesProcessed(state.iterations() * std::int64_t(BES3T_POINTS) * 8);
}
BENCHMARK(BM_ReadBes3tMillionPoints)->Unit(benchmark::kMillisecond);

void BM_AddBes3tMillionPoints(benchmark::State& state)
{
    const QString& path = bes3t_file();
    const SpectrometerImporter importer;
    for (auto _ : state) {
        // A fresh directory and database each time, untimed, so every add writes into an empty
        // store.
        state.PauseTiming();
        auto dir = std::make_unique<QTemporaryDir>();
        auto db = std::make_unique<Database>(dir->filePath(QStringLiteral("experiments.db")));
        state.ResumeTiming();
        benchmark::DoNotOptimize(import_as_new_experiment(*db, importer, path));
        // Closing stays inside the timed part, so whatever the close writes out is counted.
        db->close();
        state.PauseTiming();
        // The database goes before its directory, and both teardowns are untimed.
        db.reset();
        dir.reset();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * std::int64_t(BES3T_POINTS) * 8);
}
// Wall time, so file writing that uses little CPU still counts.
BENCHMARK(BM_AddBes3tMillionPoints)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
