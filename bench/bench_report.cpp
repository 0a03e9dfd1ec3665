// PDF and DOCX reports end to end: store reads, report texts, spectrum
// figures, layout and the written file. Targets for either format: 50
// experiments of 10,000 points each under 0.8 s with a peak under 150 MB
// (peak_MB is the whole process's, benchmarks run before included), one
// experiment of a million points under 2 s. Streaming: a report over 300
// experiments of 100,000 points each peaks under 300 MB (report_peak_MB: the
// peak of the report alone; run it by itself with --benchmark_filter), and a
// journal like the 20,000-experiment one (one experiment in ten with a
// spectrum of 100,000 points), at 2,000 experiments, in under 18 s, so that
// the whole journal takes under 3 minutes. The figure samples of a PDF report
// (one 10,000-point figure) are deflated beside what Qt's PDF engine does with
// them (RGB unpacked, zlib at its default level).
#include "database.h"
#include "pdf_writer.h"
#include "report_font.h"
#include "report_generator.h"
#include "report_graph.h"

#include <benchmark/benchmark.h>

#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <cmath>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <vector>

using namespace veltrano;

namespace {

const char* ELEXSYS_TEXT = "[Elexsys680par]\n"
                           "Name = NV Diamond T=77K\n"
                           "Date = 12/05/21\n"
                           "Time = 14:32:10\n"
                           "Frequency = 9.4\n"
                           "Power = 0.002\n"
                           "Power in dB. = 20 dB\n"
                           "CenterField = 3350\n"
                           "SweepWidth = 200\n"
                           "Gain = 60 dB\n"
                           "Npoint = 10000\n"
                           "Time of sweep = 1.5\n"
                           "Number of Scan = 4\n"
                           "Modulation = 1\n"
                           "XNAM = Field\n"
                           "XMIN = 3250\n"
                           "XWID = 200\n";

Points field_sweep(std::size_t count)
{
    Points points;
    points.reserve(count);
    std::uint64_t state = 0x9e3779b97f4a7c15ull;
    for (std::size_t i = 0; i < count; ++i) {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        const double noise = static_cast<double>(state >> 11) / 9007199254740992.0 - 0.5;
        const double x = 3250.0 + 200.0 * static_cast<double>(i) / static_cast<double>(count);
        const double d = (x - 3350.0) / 4.0;
        points.push_back({x, -2 * d / ((1 + d * d) * (1 + d * d)) * 1e4 + noise * 50.0});
    }
    return points;
}

struct ReportFixture {
    QTemporaryDir dir;
    std::shared_ptr<Database> db;
    std::vector<std::int64_t> ids;

    // Every experiment_per_spectrum-th experiment has a spectrum.
    ReportFixture(int experiments, std::size_t points_each, int experiments_per_spectrum = 1)
    {
        db = std::make_shared<Database>(dir.filePath(QStringLiteral("experiments.db")));
        const Points points = field_sweep(points_each);
        db->run_in_transaction([&] {
            for (int i = 0; i < experiments; ++i) {
                const std::int64_t id = db->create_experiment(QStringLiteral("Эксперимент %1").arg(i + 1), QString(),
                                                              QString::fromUtf8(ELEXSYS_TEXT));
                if (i % experiments_per_spectrum == 0)
                    db->add_spectrometer_data(id, points);
                ids.push_back(id);
            }
        });
        register_report_font();
    }
};

// The resident peak since the last reset, in MB; the reset lets a benchmark
// measure its report alone, not the store it filled first.
void reset_peak()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

double peak_mb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').front().toDouble() / 1024.0;
    }
    return 0;
}

enum class Format { Pdf, Docx };

void run_report(benchmark::State& state, Format format, int experiments, std::size_t points_each,
                int experiments_per_spectrum = 1)
{
    ReportFixture fixture(experiments, points_each, experiments_per_spectrum);
    reset_peak();
    const QString out = fixture.dir.filePath(format == Format::Pdf ? QStringLiteral("report.pdf")
                                                                   : QStringLiteral("report.docx"));
    ReportGenerator generator(fixture.db);
    for (auto _ : state) {
        try {
            if (format == Format::Pdf)
                generator.generate_pdf(fixture.ids, out);
            else
                generator.generate_docx(fixture.ids, out);
        } catch (const std::exception& e) {
            state.SkipWithError(e.what());
            return;
        }
    }
    state.counters["MB"] = static_cast<double>(QFileInfo(out).size()) / 1e6;
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["peak_MB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
    state.counters["report_peak_MB"] = peak_mb();
}

void BM_PdfReport50x10k(benchmark::State& state)
{
    run_report(state, Format::Pdf, 50, 10'000);
}
BENCHMARK(BM_PdfReport50x10k)->Unit(benchmark::kMillisecond)->Iterations(3);

// One report figure of a 10,000-point sweep, as the PDF writer embeds it.
QImage report_figure()
{
    SpectrumRecord spectrum;
    spectrum.id = 1;
    spectrum.data_points = field_sweep(10'000);
    plot::FigureRenderer renderer;
    const std::optional<QImage> figure = report::detail::create_spectrum_figure(
        spectrum, report::resolve_display_settings(QStringLiteral("{}")), renderer);
    return figure ? *figure : QImage();
}

void BM_PdfFigureSamples(benchmark::State& state)
{
    const QImage figure = report_figure();
    qsizetype size = 0;
    for (auto _ : state)
        size = report::detail::deflated_rgb(figure).size();
    state.counters["KB"] = static_cast<double>(size) / 1e3;
}
BENCHMARK(BM_PdfFigureSamples)->Unit(benchmark::kMillisecond);

void BM_PdfFigureSamplesQtDefault(benchmark::State& state)
{
    const QImage figure = report_figure();
    qsizetype size = 0;
    for (auto _ : state) {
        QByteArray rgb(qsizetype(3) * figure.width() * figure.height(), Qt::Uninitialized);
        auto* out = reinterpret_cast<uchar*>(rgb.data());
        for (int y = 0; y < figure.height(); ++y) {
            const auto* row = reinterpret_cast<const QRgb*>(figure.constScanLine(y));
            for (int x = 0; x < figure.width(); ++x) {
                *out++ = static_cast<uchar>(qRed(row[x]));
                *out++ = static_cast<uchar>(qGreen(row[x]));
                *out++ = static_cast<uchar>(qBlue(row[x]));
            }
        }
        size = qCompress(rgb).size() - 4;
    }
    state.counters["KB"] = static_cast<double>(size) / 1e3;
}
BENCHMARK(BM_PdfFigureSamplesQtDefault)->Unit(benchmark::kMillisecond);

void BM_PdfReport1x1M(benchmark::State& state)
{
    run_report(state, Format::Pdf, 1, 1'000'000);
}
BENCHMARK(BM_PdfReport1x1M)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_DocxReport50x10k(benchmark::State& state)
{
    run_report(state, Format::Docx, 50, 10'000);
}
BENCHMARK(BM_DocxReport50x10k)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_DocxReport1x1M(benchmark::State& state)
{
    run_report(state, Format::Docx, 1, 1'000'000);
}
BENCHMARK(BM_DocxReport1x1M)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_PdfReport300x100k(benchmark::State& state)
{
    run_report(state, Format::Pdf, 300, 100'000);
}
BENCHMARK(BM_PdfReport300x100k)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_DocxReport300x100k(benchmark::State& state)
{
    run_report(state, Format::Docx, 300, 100'000);
}
BENCHMARK(BM_DocxReport300x100k)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_PdfReportJournal2000(benchmark::State& state)
{
    run_report(state, Format::Pdf, 2000, 100'000, 10);
}
BENCHMARK(BM_PdfReportJournal2000)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_DocxReportJournal2000(benchmark::State& state)
{
    run_report(state, Format::Docx, 2000, 100'000, 10);
}
BENCHMARK(BM_DocxReportJournal2000)->Unit(benchmark::kMillisecond)->Iterations(1);

// An experiment titled with 800,000 characters, of words or of one word
// without blanks: under 3 s.
void run_long_title(benchmark::State& state, Format format, bool words)
{
    QTemporaryDir dir;
    auto db = std::make_shared<Database>(dir.filePath(QStringLiteral("experiments.db")));
    QString title;
    for (int i = 0; title.size() < 800'000; ++i)
        title += words ? QStringLiteral("Образец %1 мг облучённый ").arg(i) : QStringLiteral("Образец");
    const std::int64_t id = db->create_experiment(title.left(800'000), QString(), QString::fromUtf8(ELEXSYS_TEXT));
    register_report_font();
    const QString out = dir.filePath(format == Format::Pdf ? QStringLiteral("long.pdf") : QStringLiteral("long.docx"));
    ReportGenerator generator(db);
    for (auto _ : state) {
        if (format == Format::Pdf)
            generator.generate_pdf({id}, out);
        else
            generator.generate_docx({id}, out);
    }
}

void BM_PdfReportLongTitle(benchmark::State& state)
{
    run_long_title(state, Format::Pdf, true);
}
BENCHMARK(BM_PdfReportLongTitle)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_PdfReportLongWordTitle(benchmark::State& state)
{
    run_long_title(state, Format::Pdf, false);
}
BENCHMARK(BM_PdfReportLongWordTitle)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_DocxReportLongTitle(benchmark::State& state)
{
    run_long_title(state, Format::Docx, true);
}
BENCHMARK(BM_DocxReportLongTitle)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
