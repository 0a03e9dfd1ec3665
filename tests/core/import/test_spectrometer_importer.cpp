/*
 * Runs SpectrometerImporter end to end on real files. The tests cover extension dispatch and its
 * case rules, and the error texts for missing, unreadable, directory and unsupported paths. They
 * also cover file names that are not UTF-8, modification times to the microsecond, the member
 * order of a result's JSON, the store's size limits checked against SQLite, and validate_data's
 * rules. The fixture writes bytes into a temporary directory and returns the path; failures are
 * compared through error_of's message text.
 */
#include "bruker_fixture.h"
#include "import_test_support.h"

#include "file_names.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>
#include <system_error>

#ifndef _WIN32
#include <unistd.h>
#endif

namespace {

using namespace import_test;

class SpectrometerImporterFiles : public ::testing::Test {
protected:
    QString write(const QString& name, const std::string& content)
    {
        const QString path = dir.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        // The length is given explicitly, so content with embedded NUL bytes is written whole.
        f.write(content.data(), static_cast<qint64>(content.size()));
        return path;
    }
    QTemporaryDir dir;
    SpectrometerImporter importer;
};

TEST_F(SpectrometerImporterFiles, FailuresAndFormats)
{
    const std::string comments = "# comment\n# another one\n";  // 24 bytes: binary for DAT
    const std::string odd_comments = "# comment\n";
    struct Case {
        QString name;
        std::string content;
        const char* error;  // nullptr: imports
    };
    // Only the last suffix picks the reader, and its case is ignored. A name whose only dot begins
    // it, like ".txt" or "..txt", has no suffix, and a trailing dot reports ".". An empty INF
    // imports, while empty TXT and DAT files fail.
    const Case cases[] = {
        {QStringLiteral("c.txt"), comments, "No valid data points found in file"},
        {QStringLiteral("c.dat"), odd_comments, "Could not parse DAT file"},
        {QStringLiteral("empty.txt"), "", "No valid data points found in file"},
        {QStringLiteral("empty.dat"), "", "Could not parse DAT file"},
        {QStringLiteral("e.inf"), "", nullptr},
        {QStringLiteral("UPPER.TXT"), "1 2", nullptr},
        {QStringLiteral("mixed.Dat"), "1 2", nullptr},
        {QStringLiteral("p.INF"), "a=b", nullptr},
        {QStringLiteral("s.csv"), "1,2", "Unsupported file format: .csv"},
        {QStringLiteral("noext"), "1 2", "Unsupported file format: "},
        {QStringLiteral(".txt"), "1 2", "Unsupported file format: "},
        {QStringLiteral("..txt"), "1 2", "Unsupported file format: "},
        {QStringLiteral("a.txt.bak"), "1 2", "Unsupported file format: .bak"},
        {QStringLiteral("trailing."), "1 2", "Unsupported file format: ."},
        {QString::fromUtf8("\xd0\xa1.\xd0\xa2XT"), "1 2", "Unsupported file format: .\xd1\x82xt"},
    };
    for (const Case& c : cases) {
        const QString path = write(c.name, c.content);
        if (c.error) {
            EXPECT_EQ(error_of([&] { importer.import_file(path); }), c.error) << c.name.toStdString();
        } else {
            // For files that import, success is checked only by file_path echoing the given path.
            const ImportedData data = importer.import_file(path);
            EXPECT_EQ(data.file_path, path);
        }
    }
    // The 24 comment bytes that give no points in c.txt are read by the DAT reader as binary and
    // give 3 points, while the 10-byte odd_comments fail to parse.
    const ImportedData binary = importer.import_file(write(QStringLiteral("b.dat"), comments));
    EXPECT_EQ(binary.data_points.size(), 3u);

    const QString missing = dir.filePath(QStringLiteral("missing.txt"));
    // import_file checks existence first, so even an empty path gets "File not found" rather than
    // a system error.
    EXPECT_EQ(error_of([&] { importer.import_file(missing); }), "File not found: " + missing.toStdString());
    EXPECT_EQ(error_of([&] { importer.import_file(QString()); }), "File not found: ");
    // The readers themselves have no existence check: the system's text.
    const std::string no_such = std::make_error_code(std::errc::no_such_file_or_directory).message();
    EXPECT_EQ(error_of([&] { importer.import_inf(missing); }), no_such + ": " + missing.toStdString());
    EXPECT_EQ(error_of([&] { importer.import_txt(missing); }), no_such + ": " + missing.toStdString());
    EXPECT_EQ(error_of([&] { importer.import_dat(missing); }), no_such + ": " + missing.toStdString());
    // The experiment editor reads any file as INF.
    EXPECT_EQ(*importer.import_inf(write(QStringLiteral("params.txt"), "a=b")).parameters_text,
              QStringLiteral("a = b"));
}

TEST_F(SpectrometerImporterFiles, Directories)
{
    const std::string is_dir = std::make_error_code(std::errc::is_a_directory).message();
    for (const char* name : {"d.txt", "d.inf"}) {
        const QString path = dir.filePath(QString::fromLatin1(name));
        ASSERT_TRUE(QDir().mkdir(path));
        // A directory named like a TXT or INF file reaches its reader, which fails on opening with
        // the system's is-a-directory text and the path.
        EXPECT_EQ(error_of([&] { importer.import_file(path); }), is_dir + ": " + path.toStdString());
    }
    const QString dat_dir = dir.filePath(QStringLiteral("d.dat"));
    ASSERT_TRUE(QDir().mkdir(dat_dir));
    // The same directory case with .dat reports only the DAT parse failure, without the path.
    EXPECT_EQ(error_of([&] { importer.import_file(dat_dir); }), "Could not parse DAT file");
    // With a trailing slash the name has no suffix, so the format check fails before any read.
    EXPECT_EQ(error_of([&] { importer.import_file(dir.path() + QStringLiteral("/d.txt/")); }),
              "Unsupported file format: ");
}

TEST_F(SpectrometerImporterFiles, UnreadableFile)
{
#ifndef _WIN32
    // Permissions do not stop root, so the denied case cannot be made and the test is skipped.
    if (::geteuid() == 0)
        GTEST_SKIP() << "root reads every file";
    const QString locked = write(QStringLiteral("locked.txt"), "1 2\n");
    // An empty permission set removes read access for everyone; the importer passes on the
    // system's permission-denied text with the path.
    ASSERT_TRUE(QFile::setPermissions(locked, QFileDevice::Permissions()));
    const std::string denied = std::make_error_code(std::errc::permission_denied).message();
    EXPECT_EQ(error_of([&] { importer.import_file(locked); }), denied + ": " + locked.toStdString());
#endif
}

#ifndef _WIN32
TEST_F(SpectrometerImporterFiles, NamesThatAreNotUtf8AreOpenedByTheirBytes)
{
    // Writing through std::ofstream with the encoded directory keeps the raw name bytes on disk,
    // without going through QString.
    const auto write_raw = [&](const std::string& name, const std::string& content) {
        std::ofstream(QFile::encodeName(dir.path()).toStdString() + "/" + name, std::ios::binary) << content;
    };
    const auto path_of = [&](const std::string& name) {
        // decode_file_name turns the raw bytes into the QString the importer receives. The
        // importer must map it back to the same bytes to open the file, and file_path must equal
        // this same QString.
        return decode_file_name(QFile::encodeName(dir.path()) + '/' + QByteArray::fromStdString(name));
    };
    write_raw("spectre \xe9t\xe9.txt", "1 2\n3 4\n");
    bruker_fixture::Bes3tSet set;
    set.numbers = {1, 2};
    // The descriptor and its data file share a base name containing a byte that is not valid
    // UTF-8, so finding the partner file must work on such names; the .par and .spc pair is the
    // same.
    write_raw("cw\xff.DSC", bruker_fixture::bes3t_descriptor(set));
    write_raw("cw\xff.dta", bruker_fixture::encode(set.numbers, 'D', true));
    bruker_fixture::EspSet esp;
    esp.par = {{"RES", "2"}};
    esp.numbers = {1, 2};
    write_raw("esp\xd0.par", bruker_fixture::esp_parameters(esp));
    write_raw("esp\xd0.spc", bruker_fixture::encode(esp.numbers, 'F', false));

    const struct {
        std::string name;
        std::size_t points;
    } cases[] = {{"spectre \xe9t\xe9.txt", 2}, {"cw\xff.DSC", 2}, {"cw\xff.dta", 2}, {"esp\xd0.spc", 2}};
    for (const auto& c : cases) {
        const ImportedSpectra spectra = importer.import_spectra(path_of(c.name));
        ASSERT_EQ(spectra.rows.size(), 1u) << c.name;
        EXPECT_EQ(spectra.rows[0].data_points.size(), c.points) << c.name;
        EXPECT_EQ(spectra.rows[0].file_path, path_of(c.name)) << c.name;
    }
    // A name that really names nothing keeps its text.
    EXPECT_EQ(error_of([&] { importer.import_file(path_of("missing\xe9.txt")); }),
              "File not found: " + path_of("missing\xe9.txt").toStdString());
}
#endif

TEST_F(SpectrometerImporterFiles, ModificationTimeWithMicroseconds)
{
    using namespace std::chrono;
    // check sets the file's modification time to a whole second plus a fraction in microseconds.
    // It expects local ISO time plus the fraction padded to six digits, and no suffix at all when
    // the fraction is zero: 123456 µs gives ".123456", 5 µs gives ".000005".
    const auto check = [&](const QString& path, microseconds fraction, const char* suffix) {
        const sys_seconds whole{seconds(1709649000)};  // 2024-03-05 14:30:00 UTC
        const auto moment = time_point_cast<system_clock::duration>(whole + fraction);
        // QFile::encodeName gives the bytes the file system uses, so std::filesystem touches the
        // same file Qt opens.
        std::filesystem::last_write_time(std::filesystem::path(QFile::encodeName(path).toStdString()),
                                         file_clock::from_sys(moment));
        const QString expected =
            QDateTime::fromSecsSinceEpoch(whole.time_since_epoch().count()).toString(u"yyyy-MM-dd'T'HH:mm:ss") +
            QString::fromLatin1(suffix);
        EXPECT_EQ(importer.import_file(path).timestamp, expected) << path.toStdString();
        // file_modification_timestamp must agree with the importer's timestamp for every format
        // tried.
        EXPECT_EQ(file_modification_timestamp(path), expected);
    };
    check(write(QStringLiteral("t.txt"), "1 2\n"), microseconds(123456), ".123456");
    check(write(QStringLiteral("t.inf"), "a=b\n"), microseconds(5), ".000005");
    check(write(QStringLiteral("t.dat"), std::string(16, '\x01')), microseconds(0), "");
    // A header timestamp takes precedence.
    const QString stamped = write(QStringLiteral("s.txt"), "2024-03-05 14:30:00\n\n1 2\n");
    // The header's time has no fraction part even though the file's modification time may have
    // one.
    EXPECT_EQ(importer.import_file(stamped).timestamp, QStringLiteral("2024-03-05T14:30:00"));
}

TEST_F(SpectrometerImporterFiles, ResultMapping)
{
    const QString path = write(QStringLiteral("r.txt"), "Temperature: 77\n\n1 2.5\n-3 nan\n");
    const ImportedData data = importer.import_file(path);
    // to_json keeps a fixed member order, so obj[0] is data_points, obj[1] parameters and obj[5]
    // file_path. "Temperature" comes out as the key "temperature", whole numbers dump as "1.0",
    // and NaN is written as NaN.
    const json::Object obj = to_json(data);
    QStringList keys;
    for (const auto& [k, v] : obj)
        keys << k;
    EXPECT_EQ(keys,
              QStringList({"data_points", "parameters", "timestamp", "x_axis_label", "y_axis_label", "file_path"}));
    EXPECT_EQ(json::dump(obj[0].second), "[[1.0, 2.5], [-3.0, NaN]]");
    EXPECT_EQ(json::dump(obj[1].second), "{\"temperature\": \"77\"}");
    EXPECT_EQ(obj[5].second.as_string(), path);

    const json::Object inf_obj = to_json(inf("a=b"));
    // An INF result has seven members, because parameters_text is added in third place.
    ASSERT_EQ(inf_obj.size(), 7u);
    EXPECT_EQ(inf_obj[2].first, QStringLiteral("parameters_text"));
    EXPECT_EQ(inf_obj[2].second.as_string(), QStringLiteral("a = b"));

    // Formats are listed in lower case with leading dots, including .dta and .spc.
    EXPECT_EQ(importer.supported_formats(), QStringList({".txt", ".dat", ".inf", ".dsc", ".dta", ".par", ".spc"}));
}

TEST(SpectrometerImporterLimits, TheStoreHoldsTheLongestTextOfTheLargestSpectrum)
{
    // The readers' limit rests on these: the longest point text, and SQLite's
    // longest text or blob (a server's is larger).
    const double longest = -1.2345678901234567e-308;
    // Two points of this value dump to exactly twice LONGEST_POINT_TEXT, which ties that constant
    // to the real dump.
    EXPECT_EQ(json::dump_points({{longest, longest}, {longest, longest}}).size(), 2 * json::LONGEST_POINT_TEXT);
    // Worked numbers: 18,518,518 points times 54 bytes is 999,999,972 bytes, plus 2 makes
    // 999,999,974, which is within the 10^9-byte stored text.
    EXPECT_LE(MAX_SPECTRUM_POINTS * json::LONGEST_POINT_TEXT + 2, MAX_STORED_TEXT_BYTES);
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
    // A negative value makes sqlite3_limit only report SQLITE_LIMIT_LENGTH, the longest string or
    // blob; the cast keeps the comparison unsigned.
    EXPECT_GE(static_cast<unsigned long long>(sqlite3_limit(db, SQLITE_LIMIT_LENGTH, -1)), MAX_STORED_TEXT_BYTES);
    sqlite3_close(db);
}

TEST(SpectrometerImporterValidate, Mappings)
{
    // obj builds a json::Object with its members in the order given.
    const auto obj = [](std::initializer_list<std::pair<const char*, json::Value>> members) {
        json::Object o;
        for (const auto& [k, v] : members)
            o.emplace_back(QString::fromLatin1(k), v);
        return o;
    };
    const json::Array one_point = {json::Value(json::Array{json::Value(1.0), json::Value(2.0)})};
    struct Case {
        json::Object data;
        bool valid;
    };
    // A valid object needs parameters (null is enough), parameters_text, or a non-empty
    // data_points array. An empty array, a string or an object in data_points is rejected.
    const Case cases[] = {
        {obj({}), false},
        {obj({{"parameters", json::Value()}}), true},
        {obj({{"parameters_text", json::Value(QString())}}), true},
        {obj({{"data_points", json::Value(json::Array{})}}), false},
        {obj({{"data_points", json::Value(one_point)}}), true},
        {obj({{"data_points", json::Value(QStringLiteral("[[1, 2]]"))}}), false},
        {obj({{"data_points", json::Value(json::Object{})}, {"timestamp", json::Value(QString())}}), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SpectrometerImporter::validate_data(c.data), c.valid) << describe(c.data);
    // validate_data also takes an ImportedData directly; a default one passes, unlike the empty
    // JSON object in the first case.
    EXPECT_TRUE(SpectrometerImporter::validate_data(ImportedData{}));
}

}  // namespace
