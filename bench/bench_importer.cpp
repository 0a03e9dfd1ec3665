// Spectrometer file import: a million-line TXT spectrum and a long INF file,
// read from disk (page cache) as the workspace reads them.
#include "database.h"
#include "experiment_import.h"
#include "spectrometer_importer.h"

#include <benchmark/benchmark.h>

#include <QFile>
#include <QTemporaryDir>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>

using namespace veltrano;

namespace {

// Data lines written; the import check below expects exactly this many points, so the four header
// lines must yield none.
constexpr int TXT_LINES = 1'000'000;
constexpr int INF_LINES = 10'000;

// Shared by both files, made on first call and kept until exit.
QTemporaryDir& temp_dir()
{
    static QTemporaryDir dir;
    return dir;
}

// Returns the full path inside the shared directory; throws on a failed open or a short write.
QString write_file(const QString& name, const std::string& content)
{
    const QString path = temp_dir().filePath(name);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) ||
        f.write(content.data(), static_cast<qint64>(content.size())) != static_cast<qint64>(content.size()))
        throw std::runtime_error("cannot write the benchmark file");
    return path;
}

// "3300.123456\t-0.00123456789" style lines under a short header.
const QString& txt_file()
{
    static const QString path = [] {
        std::string text = "Spectrometer export 2024-03-05 14:30:00\nTemperature: 77.0 K\nAverages: 4\n"
                           "Wavelength (nm)\tIntensity\n";
        // Lines run to about 27 bytes (an x like 3423.455877, a tab, 13 or 14 characters of
        // intensity, a newline), so about 27 MB fits the 33,554,432 bytes reserved without
        // regrowth.
        text.reserve(32u << 20);
        char line[64];
        // A fixed seed, so every run writes the same text.
        std::uint64_t state = 0x9e3779b97f4a7c15ull;
        for (int i = 0; i < TXT_LINES; ++i) {
            state = state * 6364136223846793005ull + 1442695040888963407ull;
            const double noise = static_cast<double>(state >> 11) / 9007199254740992.0 - 0.5;
            const double x = 3300.0 + i * 0.000123456;
            // snprintf returns the length it wrote, and only those bytes are appended, without the
            // terminator.
            const int n = std::snprintf(line, sizeof line, "%.6f\t%.11f\n", x, std::sin(x) * 0.002 + noise * 1e-4);
            text.append(line, static_cast<std::size_t>(n));
        }
        return write_file(QStringLiteral("spectrum.txt"), text);
    }();
    return path;
}

// Elexsys sections with assignments and EMXplus column lines.
const QString& inf_file()
{
    static const QString path = [] {
        std::string text;
        for (int i = 0; i < INF_LINES; ++i) {
            // Of the 10,000 lines, 100 are section headers, the other 4,900 even ones assignments
            // and the 5,000 odd ones column lines with runs of blanks.
            if (i % 100 == 0)
                text += "[Section" + std::to_string(i / 100) + "]\n";
            else if (i % 2 == 0)
                text += "Parameter" + std::to_string(i) + " = " + std::to_string(i * 0.5) + "\n";
            else
                text += "ER032M parameter number " + std::to_string(i) + " (Gauss)     " + std::to_string(i) + ".000\n";
        }
        return write_file(QStringLiteral("params.inf"), text);
    }();
    return path;
}

void BM_ImportTxtMillionLines(benchmark::State& state)
{
    const QString& path = txt_file();
    // The size is taken once, outside the loop, for the MB counter and the throughput.
    const auto bytes = QFile(path).size();
    const SpectrometerImporter importer;
    for (auto _ : state) {
        // Read from disk each iteration; after the first pass the file comes from the page cache.
        ImportedData data = importer.import_file(path);
        if (data.data_points.size() != static_cast<std::size_t>(TXT_LINES))
            state.SkipWithError("wrong number of points");
        benchmark::DoNotOptimize(data.data_points.data());
    }
    state.counters["MB"] = static_cast<double>(bytes) / 1e6;
    state.SetBytesProcessed(state.iterations() * bytes);
}
BENCHMARK(BM_ImportTxtMillionLines)->Unit(benchmark::kMillisecond);

// The same text already in memory: decoding, header and data scan alone.
void BM_ImportTxtBytesInMemory(benchmark::State& state)
{
    // Read once before the loop, so disk reads stay outside the timing.
    QFile file(txt_file());
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read the benchmark file");
    const QByteArray bytes = file.readAll();
    // Returns a default QString without looking at the file, so no file system query happens in
    // the loop.
    const auto no_mtime = [](const QString&) { return QString(); };
    for (auto _ : state) {
        // txt_file() returns the path built on the first call, without rewriting the file.
        ImportedData data = import_txt_bytes(bytes, txt_file(), no_mtime);
        benchmark::DoNotOptimize(data.data_points.data());
    }
    state.SetBytesProcessed(state.iterations() * bytes.size());
}
BENCHMARK(BM_ImportTxtBytesInMemory)->Unit(benchmark::kMillisecond);

void BM_ImportInfTenThousandLines(benchmark::State& state)
{
    const QString& path = inf_file();
    const auto bytes = QFile(path).size();
    const SpectrometerImporter importer;
    for (auto _ : state) {
        ImportedData data = importer.import_file(path);
        // No point count is checked here; only the parameters are kept alive.
        benchmark::DoNotOptimize(data.parameters.data());
    }
    state.SetBytesProcessed(state.iterations() * bytes);
}
BENCHMARK(BM_ImportInfTenThousandLines)->Unit(benchmark::kMillisecond);

// What `veltrano-cli add` does with the file: read, store as a new experiment in
// a fresh database file (one transaction), the row's JSON text included.
void BM_AddTxtMillionLines(benchmark::State& state)
{
    const QString& path = txt_file();
    const SpectrometerImporter importer;
    for (auto _ : state) {
        // Only the directory is made untimed; opening the new database file is inside the timing,
        // unlike the BES3T add.
        state.PauseTiming();
        auto dir = std::make_unique<QTemporaryDir>();
        state.ResumeTiming();
        Database db(dir->filePath(QStringLiteral("experiments.db")));
        benchmark::DoNotOptimize(import_as_new_experiment(db, importer, path));
        // Closing is timed as part of the add.
        db.close();
        state.PauseTiming();
        dir.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_AddTxtMillionLines)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
