// The spectrometers' own data sets through the command line and into the store.
#include "bruker_fixture.h"

#include "database.h"
#include "experiment_import.h"
#include "json.h"
#include "metadata.h"
#include "spectrometer_importer.h"

#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <string>

using namespace veltrano;

namespace {

using bruker_fixture::Bes3tSet;

struct CliRun {
    int status = -1;
    QStringList out;  // lines
    std::string err;
};

// Waits at most 60000 ms; on a timeout or a crash the result keeps status -1 and empty output, so
// any later check on status fails.
CliRun run_cli(const QStringList& args, const QString& working_dir)
{
    QProcess p;
    p.setWorkingDirectory(working_dir);
    p.start(QString::fromUtf8(VELTRANO_CLI_PATH), args);
    CliRun r;
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit)
        return r;
    r.status = p.exitCode();
    r.out = QString::fromUtf8(p.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    // Lines starting with "QStandardPaths: " are dropped, so a warning about the environment's
    // standard paths cannot break the exact comparisons on err.
    for (const QByteArray& l : p.readAllStandardError().split('\n'))
        if (!l.isEmpty() && !l.startsWith("QStandardPaths: "))
            r.err += l.toStdString() + "\n";
    return r;
}

class BrukerImport : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        // A complex power series of two slices: four rows.
        Bes3tSet set;
        set.ikkf = {"CPLX"};
        set.ypts = 2;
        set.xuni = "mT";
        // With xmin 340 and xwid 1 in mT, the tests expect stored x values 3400 and 3410.
        set.xmin = 340;
        set.xwid = 1;
        set.numbers = {1, -1, 2, -2, 3, -3, 4, -4};
        // The extra #SPL section should reach every row's parameters as MWFQ.
        set.extra = "#SPL\nMWFQ\t9.5e9\n";
        bruker_fixture::write_bes3t(dir_.path(), QStringLiteral("series"), set);

        Bes3tSet many;
        // 513 slices is one more than the 512 the import keeps; the tests expect the cut and a
        // notice.
        many.ypts = 513;
        many.numbers.assign(513, 0.5);
        bruker_fixture::write_bes3t(dir_.path(), QStringLiteral("many"), many);

        Bes3tSet bad = set;
        // The descriptor now claims 1000 points, but the data file still holds the 8 values of 8
        // bytes, which is 64 bytes. 1000 points × 2 slices × 2 parts × 8 bytes = 32000, the size
        // the error message names.
        bad.xpts = 1000;
        bruker_fixture::write_bes3t(dir_.path(), QStringLiteral("bad"), bad);

        bruker_fixture::EspSet esp;
        // Two points centred on 3400 with a width of 100 are expected at 3350 and 3450.
        esp.par = {{"RES", "2"}, {"HCF", "3400"}, {"HSW", "100"}, {"MF", "9.4"}};
        esp.numbers = {0.25, -0.5};
        bruker_fixture::write_esp(dir_.path(), QStringLiteral("esp"), esp);
    }

    QString path(const char* name) const { return dir_.filePath(QString::fromLatin1(name)); }

    // Every data set is written here, and the command line runs with this as its working
    // directory, so the bare file names resolve.
    QTemporaryDir dir_;
};

TEST_F(BrukerImport, CommandLineImportPrintsOneLinePerRow)
{
    const CliRun r = run_cli({QStringLiteral("import"), QStringLiteral("series.DSC")}, dir_.path());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    ASSERT_EQ(r.out.size(), 4);
    // Rows go slice by slice, with the real part before the imaginary part.
    const QStringList parts = {QStringLiteral("real"), QStringLiteral("imaginary"), QStringLiteral("real"),
                               QStringLiteral("imaginary")};
    for (qsizetype i = 0; i < r.out.size(); ++i) {
        const QByteArray bytes = r.out[i].toUtf8();
        const json::Value row = json::parse(std::string_view(bytes.constData(), std::size_t(bytes.size())));
        ASSERT_TRUE(row.is_object());
        QStringList keys;
        for (const auto& [k, v] : row.as_object())
            keys << k;
        // The key order is compared as well, so the order in which the printed object lists its
        // keys matters.
        EXPECT_EQ(keys,
                  QStringList({"data_points", "parameters", "timestamp", "x_axis_label", "y_axis_label", "file_path"}));
        const json::Object& parameters = json::find(row.as_object(), u"parameters")->as_object();
        EXPECT_EQ(json::find(parameters, u"part")->as_string(), parts[i]);
        EXPECT_EQ(json::find(parameters, u"MWFQ")->as_string(), QStringLiteral("9.5e9"));
    }
    // Row 0 is the real part of slice 0 (values 1 and 2), and row 3 is the imaginary part of slice
    // 1 (values -3 and -4).
    EXPECT_TRUE(r.out[0].startsWith(QStringLiteral("{\"data_points\": [[3400.0, 1.0], [3410.0, 2.0]]")))
        << r.out[0].toStdString();
    EXPECT_TRUE(r.out[3].startsWith(QStringLiteral("{\"data_points\": [[3400.0, -3.0], [3410.0, -4.0]]")))
        << r.out[3].toStdString();

    // Truncation is not a failure: the status stays 0, 512 rows are printed and the notice goes to
    // stderr.
    const CliRun cut = run_cli({QStringLiteral("import"), QStringLiteral("many.DSC")}, dir_.path());
    EXPECT_EQ(cut.status, 0);
    EXPECT_EQ(cut.out.size(), 512);
    EXPECT_EQ(cut.err, "Набор данных содержит 513 срезов; импортированы первые 512.\n");
}

TEST_F(BrukerImport, AddStoresEveryRowUnderOneExperiment)
{
    const QString db = path("store.db");
    // bad.DSC fails between two good files. The good ones still get ids 1 and 2, with no id spent
    // on the failure, and the exit status of 1 reports the failure.
    const CliRun r = run_cli({QStringLiteral("add"), QStringLiteral("--db"), db, QStringLiteral("series.DSC"),
                              QStringLiteral("bad.DSC"), QStringLiteral("esp.spc")},
                             dir_.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, QStringList({QStringLiteral("1"), QStringLiteral("2")}));
    EXPECT_EQ(r.err, "Файл данных BES3T короче, чем указано в описании: нужно 32000 байт, в файле 64\n");

    Database store(db);
    ASSERT_EQ(store.get_all_experiments().size(), 2u);
    const auto series = store.get_experiment(1);
    ASSERT_TRUE(series);
    EXPECT_EQ(series->title, QStringLiteral("Импорт спектра — series.DSC"));
    // The parameters text is the raw descriptor, starting at its #DESC section.
    EXPECT_TRUE(series->parameters.value_or(QString()).startsWith(QStringLiteral("[#DESC]\nBSEQ = BIG\n")));
    const metadata::DisplaySettings display = metadata::display_settings(series->metadata);
    EXPECT_EQ(display.x_axis, QStringLiteral("magnetic_field"));
    EXPECT_EQ(display.x_unit, QStringLiteral("mT"));
    const std::vector<SpectrumRecord> spectra = store.get_spectrometer_data(1);
    ASSERT_EQ(spectra.size(), 4u);
    // Row 1 is the imaginary part of slice 0, with the label Imag.
    EXPECT_EQ(spectra[1].data_points, Points({{3400, -1}, {3410, -2}}));
    EXPECT_EQ(spectra[1].y_axis_label, QStringLiteral("Imag"));

    const auto esp = store.get_experiment(2);
    ASSERT_TRUE(esp);
    EXPECT_TRUE(esp->parameters.value_or(QString()).endsWith(
        QStringLiteral("spc_format = WinEPR/EMX: float32, little-endian (есть ключ DOS)")));
    // ESP field axes are kept in gauss, while the BES3T set above keeps mT.
    EXPECT_EQ(metadata::display_settings(esp->metadata).x_axis, QStringLiteral("magnetic_field_gauss"));
    const std::vector<SpectrumRecord> esp_rows = store.get_spectrometer_data(2);
    ASSERT_EQ(esp_rows.size(), 1u);
    // Centre 3400 ± half of the width 100.
    EXPECT_EQ(esp_rows[0].data_points, Points({{3350, 0.25}, {3450, -0.5}}));
}

TEST_F(BrukerImport, BadDataSetStoresNothing)
{
    Database store(path("nothing.db"));
    const SpectrometerImporter importer;
    // The import fails as a whole: no experiment is left behind by a data set that throws.
    EXPECT_THROW(import_as_new_experiment(store, importer, path("bad.DSC")), ImportError);
    EXPECT_TRUE(store.get_all_experiments().empty());

    QStringList notices;
    // The truncation notice is handed back through notices rather than printed, and all 512 kept
    // rows are stored.
    const std::int64_t id = import_as_new_experiment(store, importer, path("many.DSC"), &notices);
    EXPECT_EQ(store.get_spectrometer_data(id).size(), 512u);
    EXPECT_EQ(notices.size(), 1);
}

}  // namespace
