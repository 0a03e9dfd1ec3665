#include "database.h"
#include "json.h"
#include "report_parser.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

using namespace veltrano;

namespace {

struct CliRun {
    int status = -1;
    std::string out;
    std::string err;
    std::string raw_err;  // everything, Qt's own lines too
};

CliRun run_cli(const QStringList& args, const QString& working_dir = {},
               const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment())
{
    QProcess p;
    if (!working_dir.isEmpty())
        p.setWorkingDirectory(working_dir);
    p.setProcessEnvironment(env);
    p.start(QString::fromUtf8(VELTRANO_CLI_PATH), args);
    CliRun r;
    if (!p.waitForFinished(30000) || p.exitStatus() != QProcess::NormalExit)
        return r;
    r.status = p.exitCode();
    r.out = p.readAllStandardOutput().toStdString();
    const QByteArray err = p.readAllStandardError();
    r.raw_err = err.toStdString();
    // Qt's note on a missing runtime folder is no output of ours.
    for (const QByteArray& l : err.split('\n'))
        if (!l.isEmpty() && !l.startsWith("QStandardPaths: "))
            r.err += l.toStdString() + "\n";
    return r;
}

// The program in a mount namespace of its own, with a tmpfs mounted with options
// at {dir}/disk (which must exist); status 97 when no such namespace can be made.
CliRun run_on_tmpfs(const QString& dir, const char* options, const QStringList& args,
                    const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment())
{
    QProcess p;
    p.setWorkingDirectory(dir);
    p.setProcessEnvironment(environment);
    p.start(QStringLiteral("unshare"),
            QStringList{QStringLiteral("-rm"), QStringLiteral("/bin/sh"), QStringLiteral("-c"),
                        QStringLiteral("mount -t tmpfs -o %1 tmpfs disk || exit 97; exec \"$0\" \"$@\"")
                            .arg(QString::fromLatin1(options)),
                        QString::fromUtf8(VELTRANO_CLI_PATH)} +
                args);
    CliRun r;
    if (!p.waitForFinished(60000))
        return r;
    r.status = p.exitCode();
    r.err = p.readAllStandardError().toStdString();
    return r;
}

void exec(Database& db, const char* sql)
{
    ASSERT_EQ(sqlite3_exec(db.handle(), sql, nullptr, nullptr, nullptr), SQLITE_OK) << sql;
}

class CliTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir_.isValid()); }
    QString db_path() const { return dir_.filePath(QStringLiteral("experiments.db")); }
    QTemporaryDir dir_;
};

TEST_F(CliTest, ListOnEmptyDatabasePrintsNothing)
{
    Database(db_path()).close();
    const CliRun r = run_cli({QStringLiteral("list"), QStringLiteral("--db"), db_path()});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
}

TEST_F(CliTest, ListPrintsRowsNewestFirstAsStoredJson)
{
    {
        Database db(db_path());
        db.create_experiment(QStringLiteral("First"), QStringLiteral("d"), QStringLiteral("[s]\nk = v"));
        json::Object meta{{QStringLiteral("experiment_date"), json::Value(QStringLiteral("2024-3-5"))}};
        db.create_experiment(QStringLiteral("Второй"), {}, {}, QStringLiteral("n\"q"), meta);
        exec(db, "UPDATE experiments SET created_date = '2024-05-01T09:00:00', modified_date = "
                 "'2024-05-01T09:30:00.250000' WHERE id = 1");
        exec(db, "UPDATE experiments SET created_date = '2024-05-02T08:00:00', modified_date = "
                 "'2024-05-02T08:00:00', parameters = NULL WHERE id = 2");
    }
    const std::string expected =
        "{\"id\": 2, \"title\": \"\\u0412\\u0442\\u043e\\u0440\\u043e\\u0439\", \"description\": \"\", "
        "\"created_date\": \"2024-05-02T08:00:00\", \"modified_date\": \"2024-05-02T08:00:00\", "
        "\"parameters\": null, \"notes\": \"n\\\"q\", "
        "\"metadata\": \"{\\\"experiment_date\\\": \\\"2024-3-5\\\"}\"}\n"
        "{\"id\": 1, \"title\": \"First\", \"description\": \"d\", \"created_date\": \"2024-05-01T09:00:00\", "
        "\"modified_date\": \"2024-05-01T09:30:00.250000\", \"parameters\": \"[s]\\nk = v\", \"notes\": \"\", "
        "\"metadata\": \"{}\"}\n";

    CliRun r = run_cli({QStringLiteral("list"), QStringLiteral("--db=") + db_path()});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, expected);

    // Without --db the file in the working directory is used.
    r = run_cli({QStringLiteral("list")}, dir_.path());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, expected);
}

TEST_F(CliTest, UsageErrorsExitWithTwo)
{
    const QStringList cases[] = {
        {},
        {QStringLiteral("frobnicate")},
        {QStringLiteral("list"), QStringLiteral("--db")},
        {QStringLiteral("list"), QStringLiteral("--verbose")},
        {QStringLiteral("list"), QStringLiteral("extra")},
    };
    for (const auto& args : cases) {
        const CliRun r = run_cli(args, dir_.path());
        EXPECT_EQ(r.status, 2) << args.join(u' ').toStdString();
        EXPECT_NE(r.err.find("usage: veltrano-cli"), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
    }
    EXPECT_FALSE(QFile::exists(db_path()));  // nothing was opened
}

TEST_F(CliTest, DamagedDatabaseExitsWithOneAndSqliteText)
{
    QFile f(db_path());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(2048, 'z'));
    f.close();
    const CliRun r = run_cli({QStringLiteral("list"), QStringLiteral("--db"), db_path()});
    EXPECT_EQ(r.status, 1);
    // What happened and to which file, in Russian; SQLite's own text after it.
    EXPECT_EQ(r.err.rfind("Файл '", 0), 0u) << r.err;
    EXPECT_NE(r.err.find("experiments.db' не является журналом экспериментов или повреждён: "), std::string::npos)
        << r.err;
    EXPECT_EQ(r.err.substr(r.err.size() - std::string(": file is not a database\n").size()),
              ": file is not a database\n");
    EXPECT_EQ(r.out, "");
}

TEST_F(CliTest, DatabaseOfAnotherProgramIsRefusedAndLeftAsItWas)
{
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(db_path().toUtf8().constData(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "CREATE TABLE songs (id INTEGER PRIMARY KEY, name TEXT)", nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(other);
    QFile file(db_path());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray before = file.readAll();
    file.close();
    QFile spectrum(dir_.filePath(QStringLiteral("s.txt")));
    ASSERT_TRUE(spectrum.open(QIODevice::WriteOnly));
    spectrum.write("Wavelength Intensity\n400 1.5\n401 2.5\n");
    spectrum.close();

    const std::string said = "Файл '" + db_path().toStdString() +
                             "' — база данных другой программы, а не журнал экспериментов: в нём нет таблиц журнала, "
                             "только свои («songs»). Файл оставлен без изменений.\n";
    for (const QStringList& args :
         {QStringList{QStringLiteral("list")}, QStringList{QStringLiteral("add"), QStringLiteral("s.txt")}}) {
        const CliRun r = run_cli(QStringList(args) << QStringLiteral("--db") << db_path(), dir_.path());
        EXPECT_EQ(r.status, 1) << args.join(u' ').toStdString();
        EXPECT_EQ(r.err, said);
        EXPECT_EQ(r.out, "");
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), before);
        file.close();
    }
    EXPECT_FALSE(QFile::exists(dir_.filePath(QStringLiteral("attachments"))));
}

TEST_F(CliTest, StoreErrorsAreSaidInRussianWithSqlitesText)
{
    const struct {
        const char* name;
        const char* setup;  // run by another connection, which keeps its transaction open
        QStringList args;
        std::string start;
        std::string end;
    } cases[] = {
        {"another program holds the write lock",
         "BEGIN IMMEDIATE",
         {QStringLiteral("add"), QStringLiteral("s.txt")},
         "База данных занята другой программой",
         ": database is locked\n"},
        {"a journal of another program",
         "DROP TABLE spectrometer_data; CREATE TABLE spectrometer_data (id INTEGER)",
         {QStringLiteral("context"), QStringLiteral("1")},
         "Структура журнала '",
         ": no such column: experiment_id\n"},
    };
    QFile spectrum(dir_.filePath(QStringLiteral("s.txt")));
    ASSERT_TRUE(spectrum.open(QIODevice::WriteOnly));
    spectrum.write("Wavelength Intensity\n400 1.5\n401 2.5\n");
    spectrum.close();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(db_path());
        {
            Database db(db_path());
            db.create_experiment(QStringLiteral("Опыт"));
        }
        sqlite3* other = nullptr;
        ASSERT_EQ(sqlite3_open(db_path().toUtf8().constData(), &other), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(other, c.setup, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(other);
        const CliRun r = run_cli(c.args, dir_.path());
        sqlite3_close(other);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err.rfind(c.start, 0), 0u) << r.err;
        ASSERT_GE(r.err.size(), c.end.size()) << r.err;
        EXPECT_EQ(r.err.substr(r.err.size() - c.end.size()), c.end) << r.err;
    }
}

// ---- the other commands, run in a folder with a few input files

constexpr const char* USAGE = "<usage>";  // stderr holds the usage text

struct Case {
    QStringList args;
    int status;
    std::string out;
    std::string err;
};

class CliCommandTest : public CliTest {
protected:
    void SetUp() override
    {
        CliTest::SetUp();
        write(QStringLiteral("a.txt"), "Integration Time: 100\n"
                                       "Resolution: 0.5\n"
                                       "Measured 2024-03-05 14:30:00\n"
                                       "Wavelength (nm) Intensity\n"
                                       "400 1.5\n"
                                       "401,2.5\n");
        write(QStringLiteral("p.inf"), "[Elexsys680par]\nName = T1 6H-SiC 50K\nCenterField = 3480,5\nXNAM = Time\n");
        write(QStringLiteral("emx.par"), "ER032M center field (Gauss)   3480.000\nMicrowave frequency (GHz)  9.5\n");
        write(QStringLiteral("x.csv"), "1,2\n");
        // Invalid UTF-8 inside the name is dropped, as the importer drops it.
        write(QStringLiteral("bad-utf8.txt"), "[Elexsys680par]\nName = T1\xff\xfe sample\n");
        write(QStringLiteral("flat.json"), "{\"[Elexsys680par].CenterField\": \"3480\", \"x\": 1}");
        write(QStringLiteral("list.json"), "[1, 2]");
        write(QStringLiteral("broken.json"), "{\"a\": ");
    }

    void write(const QString& name, const QByteArray& bytes)
    {
        QFile f(dir_.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        f.write(bytes);
        ASSERT_TRUE(f.flush());  // a later flush would move the time again
        // INF timestamps are modification times.
        ASSERT_TRUE(f.setFileTime(QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5)), QFileDevice::FileModificationTime));
    }

    void check(const std::vector<Case>& cases)
    {
        for (const Case& c : cases) {
            const CliRun r = run_cli(c.args, dir_.path());
            const std::string what = c.args.join(u' ').toStdString();
            EXPECT_EQ(r.status, c.status) << what << "\n" << r.err;
            EXPECT_EQ(r.out, c.out) << what;
            if (c.err == USAGE)
                EXPECT_NE(r.err.find("usage: veltrano-cli"), std::string::npos) << what << "\n" << r.err;
            else
                EXPECT_EQ(r.err, c.err) << what;
        }
    }
};

std::string line(const json::Value& value)
{
    return json::dump(value) + "\n";
}

std::string parsed(const std::optional<const char*>& text, const std::optional<json::Object>& measurement)
{
    std::optional<QString> t;
    if (text)
        t = QString::fromUtf8(*text);
    return line(json::Value(report_parser::parse_parameters(t, measurement)));
}

TEST_F(CliCommandTest, ImportCommands)
{
    const std::string txt =
        "{\"data_points\": [[400.0, 1.5], [401.0, 2.5]], \"parameters\": {\"integration_time\": \"100\", "
        "\"resolution\": \"0.5\"}, \"timestamp\": \"2024-03-05T14:30:00\", \"x_axis_label\": \"Wavelength (nm)\", "
        "\"y_axis_label\": \"Intensity\", \"file_path\": \"a.txt\"}\n";
    const std::string inf =
        "{\"data_points\": [], \"parameters\": {\"[Elexsys680par].Name\": \"T1 6H-SiC 50K\", "
        "\"[Elexsys680par].CenterField\": \"3480,5\", \"[Elexsys680par].XNAM\": \"Time\"}, "
        "\"parameters_text\": \"[Elexsys680par]\\nName = T1 6H-SiC 50K\\nCenterField = 3480,5\\nXNAM = Time\", "
        "\"timestamp\": \"2024-01-02T03:04:05\", \"x_axis_label\": \"Field (G)\", \"y_axis_label\": \"Intensity\", "
        "\"file_path\": \"p.inf\"}\n";
    const std::string emx =
        "{\"data_points\": [], \"parameters\": {\"ER032M center field (Gauss)\": \"3480.000\", "
        "\"Microwave frequency (GHz)\": \"9.5\"}, "
        "\"parameters_text\": \"ER032M center field (Gauss) = 3480.000\\nMicrowave frequency (GHz) = 9.5\", "
        "\"timestamp\": \"2024-01-02T03:04:05\", \"x_axis_label\": \"Field (G)\", \"y_axis_label\": \"Intensity\", "
        "\"file_path\": \"emx.par\"}\n";
    check({
        {{"import", "a.txt"}, 0, txt, ""},
        {{"import", "p.inf"}, 0, inf, ""},
        {{"import", "--", "a.txt"}, 0, txt, ""},
        {{"import", "missing.txt"}, 1, "", "File not found: missing.txt\n"},
        {{"import", "x.csv"}, 1, "", "Unsupported file format: .csv\n"},
        {{"import", "emx.par"}, 1, "", "Не найден файл данных ESP/WinEPR emx.spc\n"},
        {{"import-inf", "emx.par"}, 0, emx, ""},
        {{"import"}, 2, "", USAGE},
        {{"import", "a.txt", "p.inf"}, 2, "", USAGE},
        {{"import", "--db", "x", "a.txt"}, 2, "", USAGE},
        {{"import-inf"}, 2, "", USAGE},
    });
}

TEST_F(CliCommandTest, ImportInfOfAMissingFileFails)
{
    const CliRun r = run_cli({QStringLiteral("import-inf"), QStringLiteral("missing.inf")}, dir_.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_FALSE(r.err.empty());
}

TEST_F(CliCommandTest, ParseParameters)
{
    const json::Object flat{{QStringLiteral("[Elexsys680par].CenterField"), json::Value("3480")},
                            {QStringLiteral("x"), json::Value(1)}};
    const std::string from_text = parsed("[Elexsys680par]\nName = T1 6H-SiC 50K\nCenterField = 3480,5\nXNAM = Time",
                                         std::nullopt);
    // The file is read whole: the trailing line feed is part of the text.
    ASSERT_EQ(from_text,
              parsed("[Elexsys680par]\nName = T1 6H-SiC 50K\nCenterField = 3480,5\nXNAM = Time\n", std::nullopt));
    EXPECT_NE(from_text.find("\"centerfield\": 3480.5"), std::string::npos) << from_text;
    const std::string dropped = parsed("[Elexsys680par]\nName = T1 sample\n", std::nullopt);
    EXPECT_NE(dropped.find("\"name\": \"T1 sample\""), std::string::npos) << dropped;

    check({
        {{"parse-parameters"}, 0, "{}\n", ""},
        {{"parse-parameters", "--text", "p.inf"}, 0, from_text, ""},
        {{"parse-parameters", "--text=p.inf"}, 0, from_text, ""},
        {{"parse-parameters", "--text", "emx.par"},
         0,
         parsed("ER032M center field (Gauss)   3480.000\nMicrowave frequency (GHz)  9.5\n", std::nullopt),
         ""},
        {{"parse-parameters", "--text", "bad-utf8.txt"}, 0, dropped, ""},
        // Measurement parameters come first.
        {{"parse-parameters", "--text", "p.inf", "--measurement-params", "flat.json"}, 0, parsed("ignored", flat), ""},
        {{"parse-parameters", "--measurement-params=flat.json"}, 0, parsed(std::nullopt, flat), ""},
        {{"parse-parameters", "--measurement-params", "list.json"},
         1,
         "",
         "measurement parameters are not a JSON object\n"},
        {{"parse-parameters", "--text", "p.inf", "extra"}, 2, "", USAGE},
        {{"parse-parameters", "--text"}, 2, "", USAGE},
        {{"parse-parameters", "--name", "x"}, 2, "", USAGE},
    });
    for (const char* file : {"broken.json", "missing.json"}) {
        const CliRun r = run_cli(
            {QStringLiteral("parse-parameters"), QStringLiteral("--measurement-params"), QString::fromUtf8(file)},
            dir_.path());
        EXPECT_EQ(r.status, 1) << file;
        EXPECT_EQ(r.out, "") << file;
        EXPECT_FALSE(r.err.empty()) << file;
    }
}

TEST_F(CliCommandTest, ParseNameAndClassify)
{
    check({
        {{"parse-name", "T2 echo 300K"}, 0, "{\"temperature_k\": 2.0, \"material\": null}\n", ""},
        {{"parse-name", "NV 300 K 532nm"}, 0, "{\"temperature_k\": 300.0, \"material\": null}\n", ""},
        {{"parse-name", "6h-sic"}, 0, "{\"temperature_k\": null, \"material\": \"6H-SiC\"}\n", ""},
        {{"parse-name", ""}, 0, "{\"temperature_k\": null, \"material\": null}\n", ""},
        {{"parse-name"}, 0, "{\"temperature_k\": null, \"material\": null}\n", ""},
        {{"parse-name", "a", "b"}, 2, "", USAGE},
        {{"classify"}, 0, "\"cw\"\n", ""},
        {{"classify", "--comments", "diamond NV", "--xnam", "Time", "--name", "T1"}, 0, "\"odmr\"\n", ""},
        {{"classify", "--name", "T1 run", "--xnam", "Field", "--modulation", "1.0"}, 0, "\"cw\"\n", ""},
        {{"classify", "--name=T1 run", "--xnam=Time"}, 0, "\"t1\"\n", ""},
        {{"classify", "--xnam=Field"}, 0, "\"field_sweep\"\n", ""},
        {{"classify", "--xnam=Field", "--modulation=0"}, 0, "\"field_sweep\"\n", ""},
        {{"classify", "--xnam", "Field", "--modulation", "-1"}, 0, "\"cw\"\n", ""},
        {{"classify", "--xnam", "Field", "--modulation", " nan "}, 0, "\"cw\"\n", ""},
        {{"classify", "--xnam", "Time"}, 0, "\"ese\"\n", ""},
        {{"classify", "--xnam", "Wavelength"}, 0, "\"cw\"\n", ""},
        {{"classify", "--modulation", "1,5"}, 2, "", USAGE},
        {{"classify", "--modulation"}, 2, "", USAGE},
        {{"classify", "Field"}, 2, "", USAGE},
        {{"classify", "--x=1"}, 2, "", USAGE},
    });
}

TEST_F(CliCommandTest, AddImportsEachFileAndGoesOnAfterAFailure)
{
    const QString db = dir_.filePath(QStringLiteral("other.db"));
    check({
        {{"add", "--db", db, "a.txt", "missing.txt", "x.csv", "p.inf"},
         1,
         "1\n2\n",
         "File not found: missing.txt\nUnsupported file format: .csv\n"},
        {{"add", "--db=" + db, "a.txt"}, 0, "3\n", ""},
        {{"add", "a.txt"}, 0, "1\n", ""},  // experiments.db of the working directory
        {{"add"}, 2, "", USAGE},
        {{"add", "--db", db}, 2, "", USAGE},
    });
    Database store(db);
    EXPECT_EQ(store.get_all_experiments().size(), 3u);
    const auto inf = store.get_experiment(2);
    const auto txt = store.get_experiment(1);
    ASSERT_TRUE(inf && txt);
    EXPECT_EQ(inf->title, QStringLiteral("Импорт спектра — p.inf"));
    EXPECT_EQ(inf->notes.value_or(QString()).toStdString(),
              std::string("Время импорта: 2024-01-02T03:04:05\nПараметры: "
                          "{'[Elexsys680par].Name': 'T1 6H-SiC 50K', "
                          "'[Elexsys680par].CenterField': '3480,5', '[Elexsys680par].XNAM': 'Time'}"));
    EXPECT_EQ(txt->description, QStringLiteral("Импортировано из a.txt"));
    EXPECT_EQ(store.get_spectrometer_data(1).size(), 1u);
    Database local(db_path());
    EXPECT_EQ(local.get_all_experiments().size(), 1u);
}

TEST_F(CliCommandTest, ContextOfAStoredExperiment)
{
    std::int64_t id = 0;
    {
        Database db(db_path());
        db.create_experiment(QStringLiteral("first"));
        id = db.create_experiment(QStringLiteral("Образец 6H-SiC T=77.5K"), {},
                                  QStringLiteral("[Elexsys680par]\nXNAM = Field\nXMIN = 3300\nXWID = 200"));
        db.add_spectrometer_data(id, Points{{1, 2}}, QStringLiteral("Field (G)"), QStringLiteral("Intensity"),
                                 json::Object{{QStringLiteral("temperature"), json::Value("10")}});
    }
    Database db(db_path());
    const auto record = db.get_experiment(id);
    ASSERT_TRUE(record);
    const std::string expected = line(json::Value(
        report_parser::to_json(report_parser::build_report_context(*record, db.get_spectrometer_data(id)))));
    db.close();
    EXPECT_NE(expected.find("\"temperature_str\": \"78\""), std::string::npos) << expected;
    EXPECT_NE(expected.find("\"axis_range\": \"\\u043e\\u0442 3300,0"), std::string::npos) << expected;

    const QString sid = QString::number(id);
    check({
        {{"context", sid}, 0, expected, ""},
        {{"context", "--db", db_path(), sid}, 0, expected, ""},
        {{"context", sid, "--db=" + db_path()}, 0, expected, ""},
        {{"context", "99"}, 1, "", "Эксперимент 99 не найден\n"},
        {{"context"}, 2, "", USAGE},
        {{"context", "x"}, 2, "", USAGE},
        {{"context", "1", "2"}, 2, "", USAGE},
    });
}

// ---- drawing commands: figures and reports over a small store

class CliDrawingTest : public CliCommandTest {
protected:
    void SetUp() override
    {
        CliCommandTest::SetUp();
        Database db(db_path());
        Points points;
        for (int i = 0; i < 200; ++i)
            points.push_back({3300.0 + i, (i - 100) * (i - 100) * 1.0});
        first_ = db.create_experiment(QStringLiteral("Первый"), {},
                                      QStringLiteral("[Elexsys680par]\nName = DPPH T=300K\nXNAM = Field\n"));
        db.add_spectrometer_data(first_, points, QStringLiteral("Field (G)"), QStringLiteral("Intensity"));
        ExperimentUpdate red;
        red.metadata = json::Object{{QStringLiteral("spectrum_color"), json::Value(QStringLiteral("#ff0000"))}};
        db.update_experiment(first_, red);
        second_ = db.create_experiment(QStringLiteral("Второй"));
    }

    QString id(std::int64_t v) const { return QString::number(v); }
    QByteArray head(const QString& name, int bytes) const
    {
        QFile f(dir_.filePath(name));
        return f.open(QIODevice::ReadOnly) ? f.read(bytes) : QByteArray();
    }

    std::int64_t first_ = 0;
    std::int64_t second_ = 0;
};

TEST_F(CliDrawingTest, PlotFollowsTheGFactorAxisAndTheNormalization)
{
    check({{{"plot", id(first_), "field.svg"}, 0, "", ""}});
    {
        Database db(db_path());
        ExperimentUpdate update;
        update.parameters = QStringLiteral("[Elexsys680par]\nName = DPPH T=300K\nFrequency = 9.5\n"
                                           "Number of Scan = 4\nXNAM = Field\n");
        update.metadata = json::Object{
            {QStringLiteral("spectrum_x_axis"), json::Value(QStringLiteral("g_factor"))},
            {QStringLiteral("spectrum_normalization"), json::Value(json::Array{json::Value(QStringLiteral("scans"))})}};
        db.update_experiment(first_, update);
    }
    check({{{"plot", id(first_), "g.svg"}, 0, "", ""}});
    const QString field = QString::fromUtf8(head(QStringLiteral("field.svg"), 1 << 24));
    const QString g = QString::fromUtf8(head(QStringLiteral("g.svg"), 1 << 24));
    EXPECT_TRUE(field.contains(QStringLiteral("Магнитное поле (мТл)")));
    EXPECT_FALSE(field.contains(QStringLiteral("норм.")));
    // The SVG writes a label in runs of one script: "g-", then "фактор".
    EXPECT_TRUE(g.contains(QStringLiteral(">фактор<")));
    EXPECT_FALSE(field.contains(QStringLiteral(">фактор<")));
    EXPECT_TRUE(g.contains(QStringLiteral("Интенсивность (отн. ед., норм.)")));
    EXPECT_FALSE(g.contains(QStringLiteral("Магнитное поле")));
}

TEST_F(CliDrawingTest, PlotWritesTheFigureInTheStoredColour)
{
    check({
        {{"plot", id(first_), "fig.png"}, 0, "", ""},
        {{"plot", "--db", db_path(), id(first_), "fig.svg"}, 0, "", ""},
        {{"plot", id(first_), "fig.pdf"}, 0, "", ""},
        {{"plot", "99", "x.png"}, 1, "", "Эксперимент 99 не найден\n"},
        {{"plot", id(first_), "fig.xyz"},
         1,
         "",
         "Не удалось сохранить спектр: формат \"xyz\" не поддерживается (поддерживаются: png, jpg, svg, pdf)\n"},
        {{"plot", id(first_)}, 2, "", USAGE},
        {{"plot", "x", "fig.png"}, 2, "", USAGE},
    });
    const QImage image(dir_.filePath(QStringLiteral("fig.png")));
    ASSERT_FALSE(image.isNull());
    // 10 x 7 in at 100 dpi, cut to the drawing with a small pad.
    EXPECT_GT(image.width(), 900);
    EXPECT_LE(image.width(), 1000);
    EXPECT_LE(image.height(), 700);
    bool red = false;
    for (int y = 0; y < image.height() && !red; ++y)
        for (int x = 0; x < image.width() && !red; ++x) {
            const QColor c = image.pixelColor(x, y);
            red = c.red() > 200 && c.green() < 60 && c.blue() < 60;
        }
    EXPECT_TRUE(red);
    EXPECT_TRUE(head(QStringLiteral("fig.svg"), 200).contains("<svg"));
    EXPECT_EQ(head(QStringLiteral("fig.pdf"), 5), QByteArray("%PDF-"));
    EXPECT_FALSE(QFile::exists(dir_.filePath(QStringLiteral("x.png"))));
}

TEST_F(CliDrawingTest, ReportInEitherFormat)
{
    check({
        {{"report", "--pdf", "all.pdf", "--all"}, 0, "", ""},
        {{"report", "--docx", "two.docx", id(second_), id(first_)}, 0, "", ""},
        {{"report", "--db", db_path(), "--pdf", "missing.pdf", "99"}, 0, "", ""},
        {{"report", "--pdf", "x.pdf"}, 2, "", USAGE},
        {{"report", "--pdf", "x.pdf", "--all", "1"}, 2, "", USAGE},
        {{"report", "--pdf", "x.pdf", "--docx", "x.docx", "1"}, 2, "", USAGE},
        {{"report", "--all"}, 2, "", USAGE},
        {{"report", "--pdf", "x.pdf", "one"}, 2, "", USAGE},
    });
    EXPECT_EQ(head(QStringLiteral("all.pdf"), 5), QByteArray("%PDF-"));
    EXPECT_EQ(head(QStringLiteral("two.docx"), 2), QByteArray("PK"));
    EXPECT_EQ(head(QStringLiteral("missing.pdf"), 5), QByteArray("%PDF-"));  // an empty report, one blank page
    EXPECT_FALSE(QFile::exists(dir_.filePath(QStringLiteral("x.pdf"))));
    // The figure's temporary image does not stay behind.
    EXPECT_EQ(QDir(dir_.path()).entryList({QStringLiteral("*.png")}, QDir::Files), QStringList());

    const CliRun r = run_cli({QStringLiteral("report"), QStringLiteral("--pdf"),
                              dir_.filePath(QStringLiteral("no/such/folder/r.pdf")), id(first_)},
                             dir_.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("Ошибка при создании PDF: "), std::string::npos) << r.out;
}

}  // namespace

TEST_F(CliDrawingTest, WritersRefuseTheJournalAsTarget)
{
    ASSERT_TRUE(QDir(dir_.path()).mkdir(QStringLiteral("sub")));
    ASSERT_TRUE(QFile::link(db_path(), dir_.filePath(QStringLiteral("link.pdf"))));
    QFile db_file(db_path());
    ASSERT_TRUE(db_file.open(QIODevice::ReadOnly));
    const QByteArray before = db_file.readAll();
    db_file.close();
    const auto refused = [](const char* target) {
        return "Нельзя записать файл поверх базы данных журнала: '" + std::string(target) + "'\n";
    };
    check({
        {{"report", "--pdf", "experiments.db", "--all"}, 1, "", refused("experiments.db")},
        {{"report", "--docx", "experiments.db", id(first_)}, 1, "", refused("experiments.db")},
        {{"report", "--pdf", "sub/../experiments.db-journal", "--all"},
         1,
         "",
         refused("sub/../experiments.db-journal")},
        {{"report", "--pdf", "link.pdf", "--all"}, 1, "", refused("link.pdf")},
        {{"report", "--db", db_path(), "--pdf", "experiments.db-wal", "--all"}, 1, "", refused("experiments.db-wal")},
        {{"plot", id(first_), "experiments.db"}, 1, "", refused("experiments.db")},
        {{"plot", id(first_), "link.pdf"}, 1, "", refused("link.pdf")},
        {{"plot", "--db", db_path(), id(first_), "experiments.db-wal"}, 1, "", refused("experiments.db-wal")},
    });
    ASSERT_TRUE(db_file.open(QIODevice::ReadOnly));
    EXPECT_EQ(db_file.readAll(), before);
    EXPECT_FALSE(QFile::exists(dir_.filePath(QStringLiteral("experiments.db-wal"))));
    EXPECT_EQ(run_cli({QStringLiteral("list")}, dir_.path()).status, 0);
}

TEST_F(CliDrawingTest, FailedPlotLeavesTheOldFileWhole)
{
    check({{{"plot", id(first_), "fig.png"}, 0, "", ""}});
    const QByteArray old_png = head(QStringLiteral("fig.png"), 1 << 24);
    ASSERT_FALSE(old_png.isEmpty());
    // A folder in the target's place: the writer cannot put its file there.
    ASSERT_TRUE(QDir(dir_.path()).mkdir(QStringLiteral("folder.png")));
    const CliRun r = run_cli({QStringLiteral("plot"), id(first_), QStringLiteral("folder.png")}, dir_.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.rfind("Не удалось сохранить спектр: folder.png: ", 0), 0u) << r.err;
    EXPECT_EQ(head(QStringLiteral("fig.png"), 1 << 24), old_png);
    EXPECT_EQ(QDir(dir_.path()).entryList({QStringLiteral("*.png*")}, QDir::Files),
              QStringList{QStringLiteral("fig.png")});
}

TEST_F(CliDrawingTest, PlotOnAFullDiskFailsAndKeepsTheOldFile)
{
    // A file size limit makes every write past 4 KiB fail as a full disk does.
    for (const char* name : {"fig.png", "fig.svg", "fig.pdf"}) {
        SCOPED_TRACE(name);
        check({{{"plot", id(first_), name}, 0, "", ""}});
        const QByteArray old_file = head(QString::fromLatin1(name), 1 << 24);
        ASSERT_GT(old_file.size(), 4096);
        QProcess p;
        p.setWorkingDirectory(dir_.path());
        p.start(QStringLiteral("/bin/sh"),
                {QStringLiteral("-c"), QStringLiteral("trap '' XFSZ; ulimit -f 4; exec \"$0\" \"$@\""),
                 QString::fromUtf8(VELTRANO_CLI_PATH), QStringLiteral("plot"), id(first_), QString::fromLatin1(name)});
        ASSERT_TRUE(p.waitForFinished(30000));
        EXPECT_EQ(p.exitCode(), 1);
        EXPECT_TRUE(p.readAllStandardError().contains("Не удалось сохранить спектр: "));
        EXPECT_EQ(head(QString::fromLatin1(name), 1 << 24), old_file);
    }
    EXPECT_EQ(QDir(dir_.path()).entryList({QStringLiteral("fig.*")}, QDir::Files),
              (QStringList{QStringLiteral("fig.pdf"), QStringLiteral("fig.png"), QStringLiteral("fig.svg")}));
}

TEST_F(CliDrawingTest, ReportOverADamagedSpectrumNamesTheExperimentAndWritesNothing)
{
    {
        Database db(db_path());
        db.add_spectrometer_data(second_, {{1.0, 2.0}});
        ASSERT_EQ(sqlite3_exec(db.handle(),
                               ("UPDATE spectrometer_data SET data_points = '[[1, 2], [3' WHERE experiment_id = " +
                                std::to_string(second_))
                                   .c_str(),
                               nullptr, nullptr, nullptr),
                  SQLITE_OK);
    }
    const std::string named = "Эксперимент " + std::to_string(second_) +
                              " «Второй»: Сохранённые данные повреждены и не читаются: JSON: ";
    for (const char* format : {"--pdf", "--docx"}) {
        SCOPED_TRACE(format);
        for (const QStringList& which : {QStringList{QStringLiteral("--all")}, QStringList{id(first_), id(second_)}}) {
            const CliRun r = run_cli(
                QStringList{QStringLiteral("report"), QString::fromLatin1(format), QStringLiteral("r.out")} + which,
                dir_.path());
            EXPECT_EQ(r.status, 1) << r.err;
            EXPECT_EQ(r.err.rfind(named, 0), 0u) << r.err;
            EXPECT_EQ(r.out, "");
            EXPECT_FALSE(QFile::exists(dir_.filePath(QStringLiteral("r.out"))));
        }
    }
    // Without it the report is written.
    check({{{"report", "--pdf", "r.pdf", id(first_)}, 0, "", ""}});
}

TEST_F(CliDrawingTest, WritersOnAFullOrReadOnlyDiskNameTheirFile)
{
    // A tmpfs of 8 KiB (or a read-only one) in a mount namespace of the program's own.
    const auto run_on = [this](const char* options, const QStringList& args) {
        return run_on_tmpfs(dir_.path(), options, args);
    };
    ASSERT_TRUE(QDir(dir_.path()).mkdir(QStringLiteral("disk")));
    if (run_on("size=8k", {QStringLiteral("--version")}).status != 0)
        GTEST_SKIP() << "no mount namespace for a small tmpfs here";
    ASSERT_EQ(run_cli({QStringLiteral("backup"), QStringLiteral("b.zip")}, dir_.path()).status, 0);
    const struct {
        QStringList args;
        const char* file;
    } writers[] = {
        {{QStringLiteral("report"), QStringLiteral("--pdf"), QStringLiteral("disk/r.pdf"), QStringLiteral("--all")},
         "disk/r.pdf"},
        {{QStringLiteral("report"), QStringLiteral("--docx"), QStringLiteral("disk/r.docx"), QStringLiteral("--all")},
         "disk/r.docx"},
        {{QStringLiteral("plot"), id(first_), QStringLiteral("disk/p.png")}, "disk/p.png"},
        {{QStringLiteral("plot"), id(first_), QStringLiteral("disk/p.svg")}, "disk/p.svg"},
        {{QStringLiteral("backup"), QStringLiteral("disk/b.zip")}, "disk/b.zip"},
        {{QStringLiteral("restore"), QStringLiteral("b.zip"), QStringLiteral("disk/r")}, "disk/r"},
    };
    const struct {
        const char* options;
        const char* said;
    } disks[] = {
        {"size=8k", "Недостаточно места на диске"},
        {"ro", "только для чтения"},
    };
    for (const auto& disk : disks) {
        for (const auto& w : writers) {
            SCOPED_TRACE(std::string(disk.options) + " " + w.args.join(u' ').toStdString());
            const CliRun r = run_on(disk.options, w.args);
            EXPECT_EQ(r.status, 1) << r.err;
            EXPECT_NE(r.err.find(disk.said), std::string::npos) << r.err;
            EXPECT_NE(r.err.find(w.file), std::string::npos) << r.err;
            EXPECT_EQ(r.err.find("Unknown error"), std::string::npos) << r.err;
        }
    }
}

TEST_F(CliDrawingTest, FullDisksAreNamedWithTheSpaceLeft)
{
    // A CSV of 2,000 points does not fit on 8 KiB; neither does a DOCX
    // report's temporary folder, which is named, not the report beside it.
    std::int64_t large = 0;
    {
        Database db(db_path());
        Points points;
        for (int i = 0; i < 2000; ++i)
            points.push_back({3300.0 + i * 0.123456789, std::sin(i * 0.01)});
        large = db.create_experiment(QStringLiteral("Большой"));
        db.add_spectrometer_data(large, points);
    }
    ASSERT_TRUE(QDir(dir_.path()).mkdir(QStringLiteral("disk")));
    if (run_on_tmpfs(dir_.path(), "size=8k", {QStringLiteral("--version")}).status != 0)
        GTEST_SKIP() << "no mount namespace for a small tmpfs here";
    const QString disk = dir_.filePath(QStringLiteral("disk"));
    QProcessEnvironment full_temp = QProcessEnvironment::systemEnvironment();
    full_temp.insert(QStringLiteral("TMPDIR"), disk);
    const struct {
        QStringList args;
        QProcessEnvironment environment;
        std::string names;
        const char* not_named;
    } cases[] = {
        {{QStringLiteral("export-csv"), id(large), QStringLiteral("disk/s.csv")},
         QProcessEnvironment::systemEnvironment(),
         "'disk/s.csv'",
         nullptr},
        {{QStringLiteral("report"), QStringLiteral("--docx"), QStringLiteral("r.docx"), id(first_), id(large)},
         full_temp,
         "'" + disk.toStdString() + "/",
         "r.docx"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.join(u' ').toStdString());
        const CliRun r = run_on_tmpfs(dir_.path(), "size=8k", c.args, c.environment);
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_NE(r.err.find("Недостаточно места на диске для файла " + c.names), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("(свободно "), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("Unknown error"), std::string::npos) << r.err;
        if (c.not_named) {
            EXPECT_EQ(r.err.find(c.not_named), std::string::npos) << r.err;
        }
    }
    EXPECT_FALSE(QFile::exists(dir_.filePath(QStringLiteral("r.docx"))));
}

TEST_F(CliDrawingTest, PlotSaysWhyPointsAreNotDrawn)
{
    {
        Database db(db_path());
        db.add_spectrometer_data(second_, {{1, 2}, {std::nan(""), 3}, {2, INFINITY}, {3, 4}});
    }
    check({{{"plot", id(second_), "gaps.png"},
            0,
            "",
            "Эксперимент " + std::to_string(second_) +
                ": Не нарисовано точек спектра: 2 из 4, их значения — не числа или бесконечности\n"},
           {{"plot", id(first_), "whole.png"}, 0, "", ""}});
}

TEST_F(CliCommandTest, AddOpensAFileWhoseNameIsNotUtf8)
{
    // The shell passes the bytes as they are; QProcess would not.
    std::ofstream(QFile::encodeName(dir_.path()).toStdString() + "/spectre \xe9t\xe9.txt") << "1 2\n3 4\n";
    QProcess p;
    p.setWorkingDirectory(dir_.path());
    p.start(QStringLiteral("/bin/sh"),
            {QStringLiteral("-c"),
             QStringLiteral("exec \"$0\" add --db experiments.db \"$(printf 'spectre \\351t\\351.txt')\" "
                            "\"$(printf 'missing\\351.txt')\""),
             QString::fromUtf8(VELTRANO_CLI_PATH)});
    ASSERT_TRUE(p.waitForFinished(30000));
    const std::string err = p.readAllStandardError().toStdString();
    EXPECT_EQ(p.exitCode(), 1) << err;
    EXPECT_EQ(p.readAllStandardOutput().toStdString(), "1\n");
    // A file that really is not there keeps the words it always had.
    EXPECT_EQ(err.rfind("File not found: missing", 0), 0u) << err;
    Database db(db_path());
    ASSERT_EQ(db.get_spectrometer_data(1).size(), 1u);
    EXPECT_EQ(db.get_spectrometer_data(1)[0].data_points, (Points{{1, 2}, {3, 4}}));
}

TEST_F(CliTest, BackupAndRestoreCommands)
{
    {
        Database db(db_path());
        db.create_experiment(QStringLiteral("Опыт"));
        db.close();
    }
    ASSERT_TRUE(QDir(dir_.path()).mkpath(QStringLiteral("attachments/1")));
    QFile attachment(dir_.filePath(QStringLiteral("attachments/1/a.txt")));
    ASSERT_TRUE(attachment.open(QIODevice::WriteOnly));
    attachment.write("вложение");
    attachment.close();

    const QString zip = dir_.filePath(QStringLiteral("copy.zip"));
    CliRun r = run_cli({QStringLiteral("backup"), zip}, dir_.path());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("1 attachment file(s) (16 bytes)"), std::string::npos) << r.out;

    const QString target = dir_.filePath(QStringLiteral("restored"));
    r = run_cli({QStringLiteral("restore"), zip, target});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("integrity ok"), std::string::npos) << r.out;
    r = run_cli({QStringLiteral("list"), QStringLiteral("--db"), target + QStringLiteral("/experiments.db")});
    EXPECT_NE(r.out.find("\\u041e\\u043f\\u044b\\u0442"), std::string::npos) << r.out;

    // Into a folder that is not empty: status 1 and the reason.
    r = run_cli({QStringLiteral("restore"), zip, target});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("не пуста"), std::string::npos) << r.err;
    // A server journal is the server's to copy; its password is not repeated.
    r = run_cli({QStringLiteral("backup"), QStringLiteral("--db"),
                 QStringLiteral("postgresql://lab:secret@db.example/journal"), QStringLiteral("server.zip")},
                dir_.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("pg_dump"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("secret"), std::string::npos) << r.err;
    EXPECT_FALSE(QFileInfo::exists(dir_.filePath(QStringLiteral("server.zip"))));
    for (const QStringList& args :
         {QStringList{QStringLiteral("backup")}, QStringList{QStringLiteral("restore"), zip}}) {
        r = run_cli(args, dir_.path());
        EXPECT_EQ(r.status, 2) << args.join(u' ').toStdString();
        EXPECT_NE(r.err.find("usage: veltrano-cli"), std::string::npos);
    }
}

// The declared sizes fit the free space, but every small file takes a whole
// page of the disk: the file that could not be written is named with the
// system's reason and the space left.
TEST_F(CliTest, RestoreOnAFullDiskNamesTheFile)
{
    Database(db_path()).close();
    for (int i = 0; i < 64; ++i) {
        ASSERT_TRUE(QDir(dir_.path()).mkpath(QStringLiteral("attachments")));
        QFile f(dir_.filePath(QStringLiteral("attachments/a%1.txt").arg(i)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("x");
    }
    ASSERT_EQ(run_cli({QStringLiteral("backup"), QStringLiteral("b.zip")}, dir_.path()).status, 0);
    ASSERT_TRUE(QDir(dir_.path()).mkdir(QStringLiteral("disk")));
    const QByteArray size = "size=" + QByteArray::number(QFileInfo(db_path()).size() / 1024 + 8) + "k";
    const CliRun r = run_on_tmpfs(dir_.path(), size.constData(),
                                  {QStringLiteral("restore"), QStringLiteral("b.zip"), QStringLiteral("disk/r")});
    if (r.status == 97)
        GTEST_SKIP() << "no mount namespace for a small tmpfs here";
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("Недостаточно места на диске для файла 'disk/r/attachments/a"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("свободно "), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("Unknown error"), std::string::npos) << r.err;
}

// A killed backup or restore in the working folder leaves a folder there that
// the next start removes, and only when its process has ended.
TEST_F(CliTest, StartRemovesWhatKilledBackupsAndRestoresLeft)
{
    QProcess ended;
    ended.start(QStringLiteral("true"), {});
    ASSERT_TRUE(ended.waitForStarted());
    const QString dead = QString::number(ended.processId());
    ASSERT_TRUE(ended.waitForFinished());
    const struct {
        QString name;
        bool removed;
    } cases[] = {
        {QStringLiteral(".veltrano-backup-") + dead + QStringLiteral("-Ab12Cd"), true},
        {QStringLiteral(".veltrano-restore-") + dead + QStringLiteral("-Ab12Cd"), true},
        {QStringLiteral(".veltrano-backup-1-Ab12Cd"), false},  // a running process's
        {QStringLiteral(".veltrano-restore-1-Ab12Cd"), false},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(QDir(dir_.path()).mkpath(c.name));
        QFile f(dir_.filePath(c.name + QStringLiteral("/archive.zip.Xy12Zw")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.close();
        // Older than the program that looks at it.
        std::filesystem::last_write_time(QFile::encodeName(dir_.filePath(c.name)).toStdString(),
                                         std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));
    }
    EXPECT_EQ(run_cli({QStringLiteral("--version")}, dir_.path()).status, 0);
    for (const auto& c : cases)
        EXPECT_EQ(QFileInfo::exists(dir_.filePath(c.name)), !c.removed) << c.name.toStdString();
}

// A location that cannot be used, whichever way it fails, is named with its
// password hidden by every command that takes one.
TEST_F(CliTest, NoCommandPrintsThePasswordOfALocation)
{
    Database(db_path()).close();
    struct Location {
        const char* what;
        QString location;
        std::vector<const char*> secrets;  // as written and as meant
    };
    const Location locations[] = {
        {"refused", QStringLiteral("postgresql://veltrano:Sekr1tPw@127.0.0.1:1/journal"), {"Sekr1tPw"}},
        {"percent-encoded",
         QStringLiteral("postgres://veltrano:Sekr%31tPw@127.0.0.1:1/journal"),
         {"Sekr%31tPw", "Sekr1tPw"}},
        {"libpq cannot parse it",
         QStringLiteral("postgresql://veltrano:Sekr%zz1tPw@127.0.0.1:1/journal"),
         {"Sekr%zz1tPw", "zz1tPw"}},
        {"in the parameters",
         QStringLiteral("postgresql://127.0.0.1:1/journal?user=v&password=Sekr1tPw"),
         {"Sekr1tPw"}},
        {"no such service", QStringLiteral("service=veltrano_none password='Sekr 1t\\'Pw'"), {"Sekr 1t", "1t'Pw"}},
        {"mistyped scheme", QStringLiteral("postgresql:/veltrano:Sekr1tPw@127.0.0.1:1/journal"), {"Sekr1tPw"}},
    };
    const QString zip = dir_.filePath(QStringLiteral("out.zip"));
    for (const Location& l : locations) {
        const QString& db = l.location;
        const QStringList commands[] = {
            {QStringLiteral("list"), QStringLiteral("--db"), db},
            {QStringLiteral("list"), QStringLiteral("--db=") + db},
            {QStringLiteral("context"), QStringLiteral("--db"), db, QStringLiteral("1")},
            {QStringLiteral("add"), QStringLiteral("--db"), db, QStringLiteral("none.txt")},
            {QStringLiteral("export-csv"), QStringLiteral("--db"), db, QStringLiteral("1"), QStringLiteral("o.csv")},
            {QStringLiteral("integrate"), QStringLiteral("--db"), db, QStringLiteral("1")},
            {QStringLiteral("plot"), QStringLiteral("--db"), db, QStringLiteral("1"), QStringLiteral("o.png")},
            {QStringLiteral("report"), QStringLiteral("--db"), db, QStringLiteral("--pdf"), QStringLiteral("o.pdf"),
             QStringLiteral("--all")},
            {QStringLiteral("backup"), QStringLiteral("--db"), db, zip},
            {QStringLiteral("migrate"), db, dir_.filePath(QStringLiteral("copy.db"))},
            {QStringLiteral("migrate"), db_path(), db},
            {QStringLiteral("list"), db},
            {db},
        };
        for (const QStringList& args : commands) {
            const std::string what = std::string(l.what) + ": " + args.first().toStdString();
            const CliRun r = run_cli(args, dir_.path());
            EXPECT_NE(r.status, 0) << what;
            const std::string all = r.out + r.raw_err;
            EXPECT_EQ(all.find("Sekr"), std::string::npos) << what << "\n" << all;
            for (const char* secret : l.secrets)
                EXPECT_EQ(all.find(secret), std::string::npos) << what << "\n" << all;
            // Where the location itself is named, it is named masked.
            if (args.size() <= 2 && args.last() == db) {
                EXPECT_NE(all.find("***"), std::string::npos) << what << "\n" << all;
            }
        }
    }
    EXPECT_FALSE(QFile::exists(zip));
    EXPECT_FALSE(QFile::exists(dir_.filePath(QStringLiteral("copy.db"))));
}

// Qt's complaint about a missing runtime folder is not the program's to print.
TEST_F(CliTest, DrawingWithoutARuntimeFolderPrintsOnlyItsOwnLines)
{
    {
        Database db(db_path());
        const std::int64_t id = db.create_experiment(QStringLiteral("Опыт"));
        db.add_spectrometer_data(id, Points{{3300, 1}, {3301, 2}, {3302, 0}}, QStringLiteral("Field (G)"),
                                 QStringLiteral("Intensity"));
    }
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
    const QStringList commands[] = {
        {QStringLiteral("plot"), QStringLiteral("1"), QStringLiteral("figure.png")},
        {QStringLiteral("report"), QStringLiteral("--pdf"), QStringLiteral("report.pdf"), QStringLiteral("1")},
    };
    for (const QStringList& args : commands) {
        const CliRun r = run_cli(args, dir_.path(), env);
        EXPECT_EQ(r.status, 0) << args.first().toStdString() << "\n" << r.raw_err;
        EXPECT_EQ(r.raw_err, "") << args.first().toStdString();
    }
    EXPECT_TRUE(QFile::exists(dir_.filePath(QStringLiteral("figure.png"))));
    // A failure still says why, and nothing else.
    const CliRun failed = run_cli({QStringLiteral("plot"), QStringLiteral("7"), QStringLiteral("none.png")},
                                  dir_.path(), env);
    EXPECT_EQ(failed.status, 1);
    EXPECT_EQ(failed.raw_err, "Эксперимент 7 не найден\n");
}

TEST_F(CliTest, VersionAndHelp)
{
    CliRun r = run_cli({QStringLiteral("--version")});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.rfind("veltrano-cli ", 0), 0u) << r.out;
    r = run_cli({QStringLiteral("--help")});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    for (const char* command : {"list", "import", "add", "plot", "report", "backup", "restore", "--version"})
        EXPECT_NE(r.out.find(std::string("  ") + command + " "), std::string::npos) << command;
}

namespace {

// A Gaussian derivative of the given area at 3400 G on a sloping baseline.
Points derivative_line(double area, double slope)
{
    Points points;
    const double sigma = 4.0;
    for (int i = 0; i < 2048; ++i) {
        const double x = 3360.0 + 80.0 * i / 2047;
        const double d = x - 3400.0;
        const double g = std::exp(-d * d / (2 * sigma * sigma)) / (sigma * std::sqrt(2 * 3.141592653589793));
        points.push_back({x, -d / (sigma * sigma) * g * area + slope * d});
    }
    return points;
}

json::Object parsed_line(const std::string& out)
{
    json::Value value = json::parse(out);
    return value.is_object() ? value.as_object() : json::Object();
}

TEST_F(CliTest, IntegratePrintsTheDoubleIntegralAsJson)
{
    std::int64_t gauss = 0, millitesla = 0, stored = 0, time = 0, empty = 0;
    {
        Database db(db_path());
        const auto meta = [](const char* text) { return json::parse(text).as_object(); };
        gauss = db.create_experiment(QStringLiteral("G"), {}, {}, {}, meta(R"({"spectrum_x_unit": "Gauss"})"));
        millitesla = db.create_experiment(QStringLiteral("mT"));
        // Orders 0 and 0 leave the slope's parabola in: far off unless overridden.
        stored = db.create_experiment(
            QStringLiteral("stored"), {}, {}, {},
            meta(R"({"spectrum_double_integral": {"value": 1.0, "unit": "mT^2", "baseline_order": 0, )"
                 R"("edge_fraction": 0.1, "integral_baseline_order": 0}})"));
        time = db.create_experiment(QStringLiteral("time"), {}, {}, {}, meta(R"({"spectrum_x_axis": "time"})"));
        empty = db.create_experiment(QStringLiteral("empty"));
        for (const std::int64_t id : {gauss, millitesla, stored, time})
            db.add_spectrometer_data(id, derivative_line(5000.0, 2e-3));
    }
    struct Case {
        std::int64_t id;
        QStringList options;
        double value;  // 0: only the unit is checked, the value is off
        const char* unit;
    };
    const Case cases[] = {
        {gauss, {}, 5000.0, "G^2"},
        {millitesla, {}, 50.0, "mT^2"},
        {millitesla, {QStringLiteral("--order"), QStringLiteral("1"), QStringLiteral("--edge=0.2")}, 50.0, "mT^2"},
        {millitesla, {QStringLiteral("--integral-order"), QStringLiteral("3")}, 50.0, "mT^2"},
        {stored, {}, 0.0, "mT^2"},
        {stored, {QStringLiteral("--order"), QStringLiteral("1")}, 50.0, "mT^2"},
        {stored, {QStringLiteral("--integral-order"), QStringLiteral("2")}, 50.0, "mT^2"},
    };
    for (const Case& c : cases) {
        const QStringList args = QStringList{QStringLiteral("integrate"), QStringLiteral("--db"), db_path(),
                                             QString::number(c.id)} +
                                 c.options;
        const CliRun r = run_cli(args);
        SCOPED_TRACE(args.join(u' ').toStdString());
        ASSERT_EQ(r.status, 0) << r.err;
        const json::Object result = parsed_line(r.out);
        ASSERT_EQ(result.size(), 2u) << r.out;
        EXPECT_EQ(result[0].first, QStringLiteral("value"));
        EXPECT_EQ(result[1], (std::pair<QString, json::Value>(QStringLiteral("unit"), json::Value(c.unit))));
        const double value = result[0].second.as_double();
        if (c.value != 0)
            EXPECT_NEAR(value, c.value, 1e-3 * c.value);
        else
            EXPECT_GT(std::abs(value - 50.0), 0.01 * 50.0);
    }

    struct Failure {
        QStringList args;
        int status;
        const char* says;
    };
    const QString id = QString::number(millitesla);
    const Failure failures[] = {
        {{QString::number(time)}, 1, "только для спектра по магнитному полю"},
        {{QString::number(empty)}, 1, "хотя бы из трёх точек"},
        {{QStringLiteral("9999")}, 1, "не найден"},
        {{id, QStringLiteral("--order"), QStringLiteral("2")}, 1, "0 или 1"},
        {{id, QStringLiteral("--edge"), QStringLiteral("0.5")}, 1, "Доля краёв"},
        {{id, QStringLiteral("--order"), QStringLiteral("one")}, 2, "usage: veltrano-cli"},
        {{id, QStringLiteral("--edge"), QStringLiteral("10%")}, 2, "usage: veltrano-cli"},
        {{QStringLiteral("x")}, 2, "usage: veltrano-cli"},
        {{}, 2, "usage: veltrano-cli"},
    };
    for (const Failure& f : failures) {
        const CliRun r = run_cli(QStringList{QStringLiteral("integrate"), QStringLiteral("--db"), db_path()} + f.args);
        SCOPED_TRACE(f.args.join(u' ').toStdString());
        EXPECT_EQ(r.status, f.status);
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find(f.says), std::string::npos) << r.err;
    }
}

TEST_F(CliTest, ExportCsvWritesOneFilePerRow)
{
    std::int64_t id = 0, none = 0;
    {
        Database db(db_path());
        id = db.create_experiment(QStringLiteral("two rows"), {}, {}, {},
                                  json::parse(R"({"spectrum_x_axis": "wavelength"})").as_object());
        db.add_spectrometer_data(id, Points{{500.25, 0.1}, {501.0, 1.0 / 3.0}});
        db.add_spectrometer_data(id, Points{{1e-7, -2.5}});
        none = db.create_experiment(QStringLiteral("no rows"));
    }
    const QString out = dir_.filePath(QStringLiteral("spectrum.csv"));
    CliRun r = run_cli({QStringLiteral("export-csv"), QStringLiteral("--db"), db_path(), QString::number(id), out});
    ASSERT_EQ(r.status, 0) << r.err;
    const QString second = dir_.filePath(QStringLiteral("spectrum (2).csv"));
    EXPECT_EQ(r.out, (out + u'\n' + second + u'\n').toStdString());
    const auto read = [](const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : std::string("<missing>");
    };
    EXPECT_EQ(read(out), "Длина волны (нм),Интенсивность (отн. ед.)\n500.25,0.1\n501.0,0.3333333333333333\n");
    EXPECT_EQ(read(second), "Длина волны (нм),Интенсивность (отн. ед.)\n1e-07,-2.5\n");

    struct Failure {
        QStringList args;
        int status;
        const char* says;
    };
    const Failure failures[] = {
        {{QString::number(id), db_path()}, 1, "поверх базы данных"},
        {{QString::number(none), out}, 1, "нет данных спектра"},
        {{QStringLiteral("9999"), out}, 1, "не найден"},
        {{QString::number(id)}, 2, "usage: veltrano-cli"},
    };
    for (const Failure& f : failures) {
        r = run_cli(QStringList{QStringLiteral("export-csv"), QStringLiteral("--db"), db_path()} + f.args);
        SCOPED_TRACE(f.args.join(u' ').toStdString());
        EXPECT_EQ(r.status, f.status);
        EXPECT_NE(r.err.find(f.says), std::string::npos) << r.err;
    }
    // The failures replaced nothing.
    EXPECT_EQ(read(second), "Длина волны (нм),Интенсивность (отн. ед.)\n1e-07,-2.5\n");
    Database db(db_path());
    EXPECT_EQ(db.get_spectrometer_data(id).size(), 2u);
}

TEST_F(CliTest, HelpNamesTheAnalysisCommands)
{
    const CliRun r = run_cli({QStringLiteral("--help")});
    EXPECT_EQ(r.status, 0);
    for (const char* command :
         {"export-csv [--db PATH] ID OUT", "integrate [--db PATH] ID [--order N] [--edge FRACTION]"})
        EXPECT_NE(r.out.find(std::string("  ") + command), std::string::npos) << command;
}

}  // namespace
