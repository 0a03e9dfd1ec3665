/*
 * Runs the built veltrano-cli program as a child process against a database in a per-test
 * temporary directory, then checks its exit status, standard output and standard error. run_cli
 * gathers those three into a CliRun. exec lets a test rewrite rows straight through the Database's
 * SQLite handle, so clock-set dates and NULL columns become fixed values the expected text can
 * name. The tests cover an empty list, the JSON-lines output and its order, usage errors and a
 * damaged file.
 */
#include "database.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <string>

using namespace veltrano;

namespace {

// A status of -1 means the program did not reach a normal exit, so any status check on it fails.
struct CliRun {
    int status = -1;
    std::string out;
    std::string err;
};

CliRun run_cli(const QStringList& args, const QString& working_dir = {})
{
    QProcess p;
    if (!working_dir.isEmpty())
        p.setWorkingDirectory(working_dir);
    p.start(QString::fromUtf8(VELTRANO_CLI_PATH), args);
    CliRun r;
    // On a 30-second timeout or a crash, the default CliRun is returned, with status -1 and empty
    // output.
    if (!p.waitForFinished(30000) || p.exitStatus() != QProcess::NormalExit)
        return r;
    r.status = p.exitCode();
    r.out = p.readAllStandardOutput().toStdString();
    r.err = p.readAllStandardError().toStdString();
    return r;
}

void exec(Database& db, const char* sql)
{
    // ASSERT in a void helper returns only from exec, not from the calling test; the failing SQL
    // is printed with the error.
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
    // Opens and closes a Database at the path before the program runs, so the list reads a
    // database with no experiments.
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
        // These UPDATEs replace the clock-set dates so the expected text is fixed. Row 2 gets the
        // later created_date (2024-05-02 against 2024-05-01), so it must print first. Its
        // parameters become NULL to check null output.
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
    // None of these argument lists is a valid command line: no command, an unknown command, --db
    // without a value, an unknown option, and an extra word.
    const QStringList cases[] = {
        {},
        {QStringLiteral("frobnicate")},
        {QStringLiteral("list"), QStringLiteral("--db")},
        {QStringLiteral("list"), QStringLiteral("--verbose")},
        {QStringLiteral("list"), QStringLiteral("extra")},
    };
    for (const auto& args : cases) {
        // The run happens in dir_, so a database opened by default in the working directory would
        // show up at db_path().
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
    // 2048 bytes of one repeated letter carry no SQLite header. SQLite's own error text must reach
    // stderr unchanged, followed by a newline.
    f.write(QByteArray(2048, 'z'));
    f.close();
    const CliRun r = run_cli({QStringLiteral("list"), QStringLiteral("--db"), db_path()});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "file is not a database\n");
    EXPECT_EQ(r.out, "");
}

}  // namespace
