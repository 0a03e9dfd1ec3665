/*
 * Tests the CSV export of spectrum records. csv_text renders one record's points under a header
 * chosen by the axis kind, and csv_paths derives one target path per record by numbering the
 * second and later names before the extension. export_csv writes those files and returns their
 * paths. The file tests run in a fresh temporary directory per test. They check that a refused or
 * failing export leaves existing files, the database among them, unchanged, and that no other file
 * is left behind.
 */
#include "analysis/csv_export.h"

#include "database.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/resource.h>
#endif

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

using namespace veltrano;
using namespace veltrano::analysis;

namespace {

// Only the points are set; every other field keeps SpectrumRecord's defaults.
SpectrumRecord row_of(Points points)
{
    SpectrumRecord row;
    row.data_points = std::move(points);
    return row;
}

// Returns "<missing>" instead of failing when the file cannot be opened, so a test can assert that
// a file was never created.
std::string read_all(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return "<missing>";
    return file.readAll().toStdString();
}

// ASSERT_TRUE in a void helper only returns from the helper on failure; the calling test goes on
// running.
void write_all(const QString& path, const std::string& text)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text.data(), qint64(text.size()));
}

// The "x,y" lines of a CSV text, read back with strtod.
Points parse_back(const std::string& text)
{
    Points points;
    // Skips the header line; every text parsed here starts with one.
    std::size_t line_start = text.find('\n') + 1;
    while (line_start < text.size()) {
        // Each line, the last included, ends with '\n', so end + 1 steps past the text after the
        // last row and ends the loop.
        const std::size_t end = text.find('\n', line_start);
        const std::string line = text.substr(line_start, end - line_start);
        const std::size_t comma = line.find(',');
        // The cell before the comma is x and the rest of the line is y, both read with strtod.
        points.push_back({std::strtod(line.substr(0, comma).c_str(), nullptr),
                          std::strtod(line.substr(comma + 1).c_str(), nullptr)});
        line_start = end + 1;
    }
    return points;
}

// Compares object representations, so -0.0 and 0.0 differ here although == calls them equal.
bool same_bits(double a, double b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

TEST(CsvExport, PointsReadBackBitForBit)
{
    // A denormal, negative zero, the largest finite magnitudes and decimals that need 17
    // significant digits: the round trip passes only if the export writes enough digits for strtod
    // to restore every bit.
    const Points points{{3480.123456789012, 0.1},
                        {1.0 / 3.0, -2.0 / 3.0},
                        {5e-324, -0.0},
                        {std::numeric_limits<double>::max(), std::numeric_limits<double>::lowest()},
                        {1e-300, 1e22},
                        {0.30000000000000004, 123456789012345678.0},
                        {2.0, -1e-05}};
    const std::string text = csv_text(row_of(points), units::AxisKind::MagneticField);
    const Points back = parse_back(text);
    ASSERT_EQ(back.size(), points.size());
    for (std::size_t i = 0; i < points.size(); ++i) {
        EXPECT_TRUE(same_bits(back[i].x, points[i].x)) << i;
        EXPECT_TRUE(same_bits(back[i].y, points[i].y)) << i;
    }
    // A decimal point, never a comma inside a number: two cells on every line.
    EXPECT_NE(text.find("\n3480.123456789012,0.1\n"), std::string::npos);
    // The exact text also shows that a whole number keeps ".0" and that a small value uses
    // exponent form, as in 2.0 and -1e-05.
    EXPECT_NE(text.find("\n2.0,-1e-05\n"), std::string::npos);
}

TEST(CsvExport, HeaderNamesTheAxisInItsStoredUnit)
{
    struct Case {
        std::optional<units::AxisKind> kind;
        const char* header;
    };
    // Each header ends with a newline and names a second, intensity column. MagneticFieldGauss and
    // an absent kind get the same header as MagneticField.
    const Case cases[] = {
        {units::AxisKind::MagneticField, "Магнитное поле (Гаусс),Интенсивность (отн. ед.)\n"},
        {units::AxisKind::MagneticFieldGauss, "Магнитное поле (Гаусс),Интенсивность (отн. ед.)\n"},
        {units::AxisKind::Time, "Время (нс),Интенсивность (отн. ед.)\n"},
        {units::AxisKind::Wavelength, "Длина волны (нм),Интенсивность (отн. ед.)\n"},
        {std::nullopt, "Магнитное поле (Гаусс),Интенсивность (отн. ед.)\n"},
    };
    // With no points the text is the header alone.
    for (const Case& c : cases)
        EXPECT_EQ(csv_text(row_of({}), c.kind), c.header);
    // 2500 comes out as 2500.0, so whole values keep their decimal point after a real header too.
    EXPECT_EQ(csv_text(row_of({{2500, 1}}), units::AxisKind::Time),
              "Время (нс),Интенсивность (отн. ед.)\n2500.0,1.0\n");
}

TEST(CsvExport, SecondAndLaterRowsNumberedBeforeTheExtension)
{
    struct Case {
        const char* path;
        std::vector<const char*> names;
    };
    // A dot only in a folder name is no extension, and only the last dot of the name counts.
    // "/tmp/.csv" gets the number at the end, Cyrillic names keep their text, and a count of zero
    // gives no paths.
    const Case cases[] = {
        {"/tmp/a.csv", {"/tmp/a.csv", "/tmp/a (2).csv", "/tmp/a (3).csv"}},
        {"a.csv", {"a.csv", "a (2).csv"}},
        {"/tmp/spectrum", {"/tmp/spectrum", "/tmp/spectrum (2)"}},
        {"/tmp/run.d/spectrum", {"/tmp/run.d/spectrum", "/tmp/run.d/spectrum (2)"}},
        {"/tmp/a.b.csv", {"/tmp/a.b.csv", "/tmp/a.b (2).csv"}},
        {"/tmp/.csv", {"/tmp/.csv", "/tmp/.csv (2)"}},
        {"/tmp/спектр.csv", {"/tmp/спектр.csv", "/tmp/спектр (2).csv"}},
        {"/tmp/a.csv", {}},
    };
    for (const Case& c : cases) {
        std::vector<QString> expected;
        for (const char* name : c.names)
            expected.push_back(QString::fromUtf8(name));
        // expected.size() is also the count asked for, so each case checks how many paths come
        // back.
        EXPECT_EQ(csv_paths(QString::fromUtf8(c.path), expected.size()), expected) << c.path;
    }
}

// Each test gets its own QTemporaryDir, which is removed with its contents when the fixture is
// destroyed.
class CsvExportFiles : public ::testing::Test {
protected:
    QString path(const char* name) const { return dir_.filePath(QString::fromUtf8(name)); }
    // Passed to export_csv as the database path; it exists only where a test writes it.
    QString db_path() const { return path("experiments.db"); }
    QTemporaryDir dir_;
};

TEST_F(CsvExportFiles, WritesOneFilePerRow)
{
    // The empty middle record still gets a file holding just the header.
    const std::vector<SpectrumRecord> rows{row_of({{1, 2}}), row_of({}), row_of({{3, 4}, {5, 6}})};
    const std::vector<QString> written = export_csv(rows, units::AxisKind::MagneticField, path("out.csv"), db_path());
    ASSERT_EQ(written, csv_paths(path("out.csv"), 3));
    EXPECT_EQ(read_all(path("out.csv")), csv_text(rows[0], units::AxisKind::MagneticField));
    EXPECT_EQ(read_all(path("out (2).csv")), "Магнитное поле (Гаусс),Интенсивность (отн. ед.)\n");
    EXPECT_EQ(read_all(path("out (3).csv")), csv_text(rows[2], units::AxisKind::MagneticField));
    // Exactly three files, so nothing else is left in the folder.
    EXPECT_EQ(QDir(dir_.path()).entryList(QDir::Files).size(), 3);
}

TEST_F(CsvExportFiles, RefusesTheJournalsOwnFiles)
{
    const std::vector<SpectrumRecord> rows{row_of({{1, 2}}), row_of({{3, 4}})};
    // Real files sit at the database path and at the second row's name "experiments (2).db", so
    // any write before the refusal would show up as changed content.
    write_all(db_path(), "database");
    write_all(path("experiments (2).db"), "old");
    struct Case {
        const char* target;
        const char* db;
    };
    // The second row's name may hit the database as well.
    const Case cases[] = {{"experiments.db", "experiments.db"},
                          {"experiments.db-wal", "experiments.db"},
                          {"sub/../experiments.db", "experiments.db"},
                          {"experiments.db", "experiments (2).db"}};
    // The cases are the database itself, its -wal companion, a path whose ".." resolves to the
    // database, and a first target whose second-row name is the database.
    for (const Case& c : cases) {
        EXPECT_THROW(export_csv(rows, units::AxisKind::Time, path(c.target), path(c.db)), std::runtime_error)
            << c.target;
    }
    // After all four refusals neither file has changed and no -wal file exists, so the checks run
    // before anything is written.
    EXPECT_EQ(read_all(db_path()), "database");
    EXPECT_EQ(read_all(path("experiments (2).db")), "old");
    EXPECT_EQ(read_all(path("experiments.db-wal")), "<missing>");
}

TEST_F(CsvExportFiles, FailedRowReplacesNoFile)
{
    // The second row's target is a folder: the first file keeps its old text.
    write_all(path("out.csv"), "old");
    // A folder with the second row's name makes that row fail.
    ASSERT_TRUE(QDir(dir_.path()).mkdir(QStringLiteral("out (2).csv")));
    const std::vector<SpectrumRecord> rows{row_of({{1, 2}}), row_of({{3, 4}})};
    EXPECT_THROW(export_csv(rows, units::AxisKind::Time, path("out.csv"), db_path()), std::runtime_error);
    // The first row could have been written, yet out.csv keeps its old text, so no file is
    // replaced until every row has succeeded.
    EXPECT_EQ(read_all(path("out.csv")), "old");
    // QDir::Hidden also lists hidden files, so this proves no partial file of either row remains.
    EXPECT_EQ(QDir(dir_.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("out.csv")});
}

#ifndef _WIN32
TEST_F(CsvExportFiles, FailingWriteKeepsTheOldFile)
{
    // A file size limit makes the writes themselves fail part way.
    write_all(path("out.csv"), "old");
    // At about 31 characters a line, 20000 rows come to roughly 620 KB, far past the 64 KiB limit
    // set below.
    Points points(20000, Point{3480.123456789, -0.000123456789});
    const std::vector<SpectrumRecord> rows{row_of(points)};
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // By default, exceeding RLIMIT_FSIZE sends SIGXFSZ, which ends the process. With the signal
    // ignored, the write fails with an error that the export can report.
    const auto previous_handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    // Only the soft limit is lowered, so the saved limits can be set back afterwards.
    small.rlim_cur = 64 * 1024;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    bool threw = false;
    try {
        export_csv(rows, units::AxisKind::MagneticField, path("out.csv"), db_path());
    } catch (const std::runtime_error& e) {
        threw = true;
        // The file and the system's reason.
        EXPECT_NE(
            std::string(e.what()).find("Файл '" + path("out.csv").toStdString() + "' больше, чем позволяет система"),
            std::string::npos)
            << e.what();
    }
    // The limit and the handler are restored before the checks, so later tests run without them.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous_handler);
    EXPECT_TRUE(threw);
    EXPECT_EQ(read_all(path("out.csv")), "old");
    EXPECT_EQ(QDir(dir_.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("out.csv")});
}
#endif  // _WIN32

}  // namespace
