/*
 * Tests that the program's user-facing error texts say in Russian what went wrong while keeping
 * the library's or system's own words after a colon. The store tests cause real SQLite failures on
 * a journal file in a temporary directory, catch the DatabaseError, and check its primary code and
 * what describe_store_error and describe_error make of it. The file tests pass errno codes,
 * QFileDevice errors and system texts to describe_failed_write and describe_file_error. The writer
 * and general tests pass exceptions to describe_write_error and describe_error. The last test
 * checks that for_experiment wraps a failure in an ExperimentError that names the innermost
 * experiment. Most tests loop over a case table and compare the start, the end or the whole text.
 */
#include "damaged_journal.h"
#include "database.h"
#include "json.h"
#include "user_errors.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

using namespace veltrano;

namespace {

// The platform's own text for an errno code, converted from the local 8-bit encoding, so the
// expectations follow the system's wording rather than a fixed English phrase.
QString system_text(int code)
{
    return QString::fromLocal8Bit(std::generic_category().message(code));
}

// Runs SQL on a raw handle, bypassing Database. ASSERT_EQ inside a void helper returns only from
// this helper, so the calling test carries on after a failed statement.
void raw_exec(sqlite3* db, const char* sql)
{
    ASSERT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sql << ": " << sqlite3_errmsg(db);
}

// Gives each test a fresh temporary directory; path() is the journal file inside it, which the
// file does not have to contain yet.
class UserErrorsStore : public ::testing::Test {
public:
    QString path() const { return dir_.filePath(QStringLiteral("experiments.db")); }

    // What the failing operation threw; fails the test when it threw nothing.
    static DatabaseError caught(const std::function<void()>& operation)
    {
        // Only a DatabaseError is caught and returned as a copy; any other exception leaves this
        // function and gtest fails the test. When nothing is thrown, a failure is recorded and an
        // error with an empty message is returned, so the caller's checks still run and report
        // their mismatches.
        try {
            operation();
        } catch (const DatabaseError& e) {
            return e;
        }
        ADD_FAILURE() << "no DatabaseError";
        return DatabaseError("");
    }

protected:
    // Without a valid directory, path() would not point at a usable location and every case would
    // fail for a reason unrelated to the error texts.
    void SetUp() override { ASSERT_TRUE(dir_.isValid()); }

    QTemporaryDir dir_;
};

// One store failure: name labels the SCOPED_TRACE, primary_code is compared with the low byte of
// the thrown code, text_start is the expected start of the description, and names_file says
// whether the journal's file name appears in it.
struct StoreCase {
    const char* name;
    int primary_code;
    const char* text_start;
    bool names_file;
    std::function<void(UserErrorsStore&, std::function<void()>&)> make;  // sets the failing operation
};

TEST_F(UserErrorsStore, RealSqliteFailuresReadAsWhatHappened)
{
    // Each make builds the state that leads to one SQLite failure and stores in op the call that
    // should throw.
    const std::vector<StoreCase> cases = {
        {"another program holds the write lock", SQLITE_BUSY, "База данных занята другой программой", false,
         [](UserErrorsStore& t, std::function<void()>& op) {
             // The Database is opened before the second connection takes its lock, so only the
             // create_experiment call inside op meets the lock and fails with SQLITE_BUSY.
             auto db = std::make_shared<Database>(t.path());
             // The raw handle lives in a shared_ptr so that op can carry a copy of it after make
             // has returned.
             auto other = std::make_shared<sqlite3*>(nullptr);
             ASSERT_EQ(sqlite3_open(t.path().toUtf8().constData(), other.get()), SQLITE_OK);
             raw_exec(*other, "BEGIN IMMEDIATE");
             op = [db, other] {
                 // Release closes the second connection when op ends, whether it returns or
                 // throws, which also ends its open transaction before the next case removes the
                 // file.
                 struct Release {
                     sqlite3* handle;
                     ~Release() { sqlite3_close(handle); }
                 } release{*other};
                 db->create_experiment(QStringLiteral("заблокировано"));
             };
         }},
        {"the journal may grow no further", SQLITE_FULL, "Недостаточно места на диске для журнала", true,
         [](UserErrorsStore& t, std::function<void()>& op) {
             auto db = std::make_shared<Database>(t.path());
             // The 8-page limit lets a small write fail with SQLITE_FULL without filling the real
             // disk; a 2,000,000-character title is far larger than 8 pages.
             raw_exec(db->handle(), "PRAGMA max_page_count = 8");
             op = [db] { db->create_experiment(QString(2'000'000, u'я')); };
         }},
        {"a file that is no journal", SQLITE_NOTADB, "Файл '", true,
         [](UserErrorsStore& t, std::function<void()>& op) {
             // 4096 bytes of 'z' have no SQLite header, so opening the file is the call that
             // fails. op captures t by reference, which holds because the fixture outlives the
             // loop.
             QFile f(t.path());
             ASSERT_TRUE(f.open(QIODevice::WriteOnly));
             f.write(QByteArray(4096, 'z'));
             f.close();
             op = [&t] { Database db(t.path()); };
         }},
        {"a damaged table page", SQLITE_CORRUPT, "Файл журнала '", true,
         [](UserErrorsStore& t, std::function<void()>& op) {
             {
                 Database db(t.path());
                 for (int i = 0; i < 200; ++i)
                     db.create_experiment(QStringLiteral("строка %1").arg(i), QString(300, u'ж'));
             }
             damage_second_page(t.path());
             // The reopening in make has to succeed; only the listing, which reads the table, is
             // expected to meet the damage and fail with SQLITE_CORRUPT.
             auto db = std::make_shared<Database>(t.path());
             op = [db] { db->get_experiment_list(); };
         }},
        {"a journal of an older program without a column", SQLITE_ERROR, "Структура журнала '", true,
         [](UserErrorsStore& t, std::function<void()>& op) {
             // The table has only id and title. Database still opens the file, and the listing,
             // which needs more columns, fails with plain SQLITE_ERROR.
             sqlite3* raw = nullptr;
             ASSERT_EQ(sqlite3_open(t.path().toUtf8().constData(), &raw), SQLITE_OK);
             raw_exec(raw, "CREATE TABLE experiments (id INTEGER PRIMARY KEY AUTOINCREMENT, title TEXT NOT NULL)");
             sqlite3_close(raw);
             auto db = std::make_shared<Database>(t.path());
             op = [db] { db->get_experiment_list(); };
         }},
        {"a spectrum for an experiment that does not exist", SQLITE_CONSTRAINT, "Журнал отклонил запись", false,
         [](UserErrorsStore& t, std::function<void()>& op) {
             // In a fresh journal no experiment 42 exists, so the store rejects the spectrum with
             // SQLITE_CONSTRAINT, and the description does not name the file.
             auto db = std::make_shared<Database>(t.path());
             op = [db] { db->add_spectrometer_data(42, {{1.0, 2.0}}); };
         }},
    };
    for (const StoreCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Removing the previous case's journal lets the cases that write their own file, or rely
        // on no file existing, start clean.
        QFile::remove(path());
        std::function<void()> operation;
        c.make(*this, operation);
        // If an ASSERT inside make fails, the lambda returns before op is set; this stops the
        // empty function from being called.
        ASSERT_TRUE(operation);
        const DatabaseError error = caught(operation);
        // Extended result codes keep the primary code in the low byte. For example,
        // SQLITE_BUSY_SNAPSHOT & 0xff is SQLITE_BUSY.
        EXPECT_EQ(error.code() & 0xff, c.primary_code) << error.what();
        const QString text = describe_store_error(error);
        EXPECT_TRUE(text.startsWith(QString::fromUtf8(c.text_start))) << text.toStdString();
        // SQLite's own text stays, after the Russian one.
        EXPECT_TRUE(text.endsWith(QStringLiteral(": ") + QString::fromUtf8(error.what()))) << text.toStdString();
        // The journal's file name appears exactly in the cases marked names_file; busy and
        // constraint texts leave it out.
        EXPECT_EQ(text.contains(QStringLiteral("experiments.db")), c.names_file) << text.toStdString();
        // describe_error, given a DatabaseError, must give the same text as the store-specific
        // function.
        EXPECT_EQ(describe_error(error), text);
    }
}

TEST_F(UserErrorsStore, MessageTextStaysSqlitesOwn)
{
    // A 2048-byte non-database file. The exception keeps SQLite's English message word for word,
    // and its code is the plain primary SQLITE_NOTADB.
    QFile f(path());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(2048, 'z'));
    f.close();
    const DatabaseError error = caught([this] { Database db(path()); });
    EXPECT_STREQ(error.what(), "file is not a database");
    EXPECT_EQ(error.code(), SQLITE_NOTADB);
}

// A valid SQLite file whose only tables belong to something else. Opening it must be refused with
// SQLITE_NOTADB, and the description lists the tables it does have.
TEST_F(UserErrorsStore, AnotherProgramsDatabaseIsNamedWithItsOwnTables)
{
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open(path().toUtf8().constData(), &raw), SQLITE_OK);
    raw_exec(raw, "CREATE TABLE songs (id INTEGER); CREATE TABLE albums (id INTEGER)");
    sqlite3_close(raw);
    // The file name is shown with native separators and in single quotes, after a space.
    const QString file = QStringLiteral(" '") + QDir::toNativeSeparators(path()) + u'\'';
    const QString start = QStringLiteral("Файл") + file +
                          QStringLiteral(" — база данных другой программы, а не журнал экспериментов: в нём нет "
                                         "таблиц журнала, только свои (");
    const QString end = QStringLiteral("). Файл оставлен без изменений.");

    const DatabaseError opened = caught([this] { Database db(path()); });
    EXPECT_EQ(opened.code(), SQLITE_NOTADB);

    // Table names are quoted in «», and at most five are listed, followed by "…" when there are
    // more: six names give five and an ellipsis. A name is cut to 79 characters plus "…", so a
    // 200-character name shows as 79 of them.
    const struct {
        const char* name;
        std::vector<QString> tables;
        QString listed;
    } cases[] = {
        {"the file's own tables",
         {QStringLiteral("albums"), QStringLiteral("songs")},
         QStringLiteral("«albums», «songs»")},
        {"five at most",
         {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d"), QStringLiteral("e"),
          QStringLiteral("f")},
         QStringLiteral("«a», «b», «c», «d», «e», …")},
        {"a long name is cut", {QString(200, u'я')}, QStringLiteral("«") + QString(79, u'я') + QStringLiteral("…»")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The error is built directly, so the listing rules are checked for any table list, not
        // only what the file holds.
        const ForeignDatabaseError error("the database has tables but none of the journal's", SQLITE_NOTADB, path(),
                                         c.tables);
        EXPECT_EQ(describe_store_error(error), start + c.listed + end);
        EXPECT_EQ(describe_error(error), start + c.listed + end);
    }
    // What the store throws reads the same.
    try {
        Database db(path());
        ADD_FAILURE() << "opened";
    } catch (const DatabaseError& e) {
        EXPECT_EQ(describe_error(e), start + cases[0].listed + end);
    }
}

// Without a file name the sentence names no file. A BUSY_SNAPSHOT code reads as busy through its
// primary code. SQLITE_ERROR gets the schema sentence only for a "no such table" message, while a
// syntax error falls back to the generic prefix.
TEST(UserErrorsStoreText, ErrorsWithoutCodeOrFileStayReadable)
{
    const struct {
        DatabaseError error;
        const char* expected;
    } cases[] = {
        {DatabaseError("Cannot operate on a closed database."),
         "Ошибка базы данных: Cannot operate on a closed database."},
        {DatabaseError("database is locked", SQLITE_BUSY_SNAPSHOT),
         "База данных занята другой программой, действие не выполнено; повторите его позже: database is locked"},
        {DatabaseError("database or disk is full", SQLITE_FULL, QStringLiteral("/data/experiments.db")),
         "Недостаточно места на диске для журнала '/data/experiments.db': database or disk is full"},
        {DatabaseError("attempt to write a readonly database", SQLITE_READONLY, QStringLiteral("j.db")),
         "Нет прав на запись в журнал 'j.db': attempt to write a readonly database"},
        {DatabaseError("no such table: calendar_events", SQLITE_ERROR),
         "Структура журнала не подходит программе (журнал старой версии или чужой): no such table: calendar_events"},
        {DatabaseError("near \"x\": syntax error", SQLITE_ERROR), "Ошибка базы данных: near \"x\": syntax error"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(describe_store_error(c.error).toStdString(), c.expected);
}

// A full disk is recognized from the ENOSPC code or from a system text equal to ENOSPC's text, and
// only then is the free space added in " (свободно ". Qt's "Unknown error" must never reach the
// user; another system text is kept as it is, and EACCES gets the access sentence.
TEST(UserErrorsFile, FailedWritesNameTheFileAndTheSpaceLeftOnAFullDisk)
{
    QTemporaryDir dir;  // on a disk with room: an unknown reason stays unknown
    const QString path = dir.filePath(QStringLiteral("out.csv"));
    const QString file = QStringLiteral(" '%1'").arg(path);
    // The platform's ENOSPC text, used both as input and as the expected reason.
    const QString no_space = QString::fromLocal8Bit(std::generic_category().message(ENOSPC));
    const struct {
        int code;
        QString system;
        QString starts;
        bool space_left;
    } cases[] = {
        {ENOSPC, QString(),
         QStringLiteral("Недостаточно места на диске для файла") + file + QStringLiteral(": ") + no_space, true},
        {0, no_space, QStringLiteral("Недостаточно места на диске для файла") + file + QStringLiteral(": ") + no_space,
         true},
        {0, QStringLiteral("Unknown error"),
         QStringLiteral("Не удалось записать файл") + file + QStringLiteral(": система не сообщила причину"), false},
        {0, QStringLiteral("No such file or directory"),
         QStringLiteral("Не удалось записать файл") + file + QStringLiteral(": No such file or directory"), false},
        {EACCES, QString(), QStringLiteral("Нет доступа к файлу") + file, false},
    };
    for (const auto& c : cases) {
        const QString text = describe_failed_write(path, c.code, c.system);
        EXPECT_TRUE(text.startsWith(c.starts)) << text.toStdString();
        EXPECT_EQ(text.contains(QStringLiteral(" (свободно ")), c.space_left) << text.toStdString();
        EXPECT_FALSE(text.contains(QStringLiteral("Unknown error"))) << text.toStdString();
    }
}

// For an errno code, an empty system text or Qt's "Unknown error" is replaced by the code's own
// text. Only code 0 with no real reason ends in the no-reason phrase. EACCES and EPERM share one
// sentence, and EBADF falls back to the generic one.
TEST(UserErrorsFile, SystemCodesNameTheFileAndKeepTheSystemText)
{
    const struct {
        int code;
        QString system;
        QString expected;
    } cases[] = {
        {ENOSPC, system_text(ENOSPC),
         QStringLiteral("Недостаточно места на диске для файла '/r/a.pdf': ") + system_text(ENOSPC)},
        // Qt's placeholder for a missing reason gives way to the code's own text.
        {ENOSPC, QStringLiteral("Unknown error"),
         QStringLiteral("Недостаточно места на диске для файла '/r/a.pdf': ") + system_text(ENOSPC)},
        {ENOSPC, {}, QStringLiteral("Недостаточно места на диске для файла '/r/a.pdf': ") + system_text(ENOSPC)},
        {EACCES, system_text(EACCES), QStringLiteral("Нет доступа к файлу '/r/a.pdf': ") + system_text(EACCES)},
        {EPERM, system_text(EPERM), QStringLiteral("Нет доступа к файлу '/r/a.pdf': ") + system_text(EPERM)},
        {EFBIG, system_text(EFBIG),
         QStringLiteral("Файл '/r/a.pdf' больше, чем позволяет система: ") + system_text(EFBIG)},
        {EROFS, system_text(EROFS),
         QStringLiteral("Файл '/r/a.pdf' лежит на диске только для чтения: ") + system_text(EROFS)},
        {EISDIR, system_text(EISDIR),
         QStringLiteral("На месте файла '/r/a.pdf' находится папка: ") + system_text(EISDIR)},
        {EBADF, system_text(EBADF), QStringLiteral("Ошибка при работе с файлом '/r/a.pdf': ") + system_text(EBADF)},
        {0, QStringLiteral("Unknown error"),
         QStringLiteral("Ошибка при работе с файлом '/r/a.pdf': система не сообщила причину")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(describe_file_error(QStringLiteral("/r/a.pdf"), c.code, c.system), c.expected)
            << c.code << " " << c.system.toStdString();
}

// Qt file errors are mapped together with their text. A ResourceError, or a WriteError whose text
// is ENOSPC's, reads as a full disk. A PermissionsError with no text gets EACCES's text, and a
// ReadError keeps the text it was given.
TEST(UserErrorsFile, QtFileErrorsSayWhatHappened)
{
    const QString full = QStringLiteral("Недостаточно места на диске для файла 'x.png': ") + system_text(ENOSPC);
    const struct {
        QFileDevice::FileError error;
        QString system;
        QString expected;
    } cases[] = {
        {QFileDevice::ResourceError, QStringLiteral("Unknown error"), full},
        {QFileDevice::WriteError, system_text(ENOSPC), full},
        {QFileDevice::WriteError, QStringLiteral("Unknown error"),
         QStringLiteral("Не удалось записать файл 'x.png': система не сообщила причину")},
        {QFileDevice::OpenError, system_text(EACCES),
         QStringLiteral("Нет доступа к файлу 'x.png': ") + system_text(EACCES)},
        {QFileDevice::PermissionsError, QString(),
         QStringLiteral("Нет доступа к файлу 'x.png': ") + system_text(EACCES)},
        {QFileDevice::ReadError, QStringLiteral("Input/output trouble"),
         QStringLiteral("Не удалось прочитать файл 'x.png': Input/output trouble")},
    };
    for (const auto& c : cases) {
        const QString text = describe_file_error(QStringLiteral("x.png"), c.error, c.system);
        EXPECT_EQ(text, c.expected) << c.error;
        EXPECT_FALSE(text.contains(QStringLiteral("Unknown error")));
    }
}

// On Linux, every write to /dev/full fails with ENOSPC. Unbuffered makes the write itself fail
// instead of a later flush, and the test is skipped where the device cannot be opened.
TEST(UserErrorsFile, AFullDeviceReadsAsAFullDisk)
{
    QFile full(QStringLiteral("/dev/full"));
    if (!full.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        GTEST_SKIP() << "no /dev/full here";
    // A write of 4096 bytes must report -1, so that error() and errorString() describe a real
    // failure.
    EXPECT_EQ(full.write(QByteArray(4096, 'x')), -1);
    const QString text = describe_file_error(QStringLiteral("/dev/full"), full.error(), full.errorString());
    EXPECT_TRUE(text.startsWith(QStringLiteral("Недостаточно места на диске для файла '/dev/full': ")))
        << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("Unknown error")));
}

// describe_write_error judges a writer's exception by its what() text.
TEST(UserErrorsWrite, WriterFailuresNameTheirFile)
{
    const QString target = QStringLiteral("/r/out.pdf");
    const struct {
        std::runtime_error error;
        QString expected;
    } cases[] = {
        {std::runtime_error(system_text(ENOSPC).toStdString()),
         QStringLiteral("Недостаточно места на диске для файла '/r/out.pdf': ") + system_text(ENOSPC)},
        // A text that names the file already is not given it twice.
        {std::runtime_error(("/r/out.pdf: " + system_text(EFBIG)).toStdString()),
         QStringLiteral("Файл больше, чем позволяет система: /r/out.pdf: ") + system_text(EFBIG)},
        {std::runtime_error(system_text(EACCES).toStdString()),
         QStringLiteral("Нет доступа к файлу '/r/out.pdf': ") + system_text(EACCES)},
        {std::runtime_error("Unknown error"),
         QStringLiteral("Не удалось записать файл '/r/out.pdf': система не сообщила причину")},
        {std::runtime_error("Unknown error: '/r/out.pdf'"),
         QStringLiteral("Не удалось записать файл '/r/out.pdf': система не сообщила причину")},
        {std::runtime_error(""), QStringLiteral("Не удалось записать файл '/r/out.pdf': система не сообщила причину")},
        // The program's own texts keep their words; a bare library text gets the file.
        {std::runtime_error("формат \"xyz\" не поддерживается"), QStringLiteral("формат \"xyz\" не поддерживается")},
        {std::runtime_error("zip: cannot close"),
         QStringLiteral("Не удалось записать файл '/r/out.pdf': zip: cannot close")},
        // SQLite's words for a full disk, from a writer that copies the journal.
        {std::runtime_error("не удалось скопировать базу данных: database or disk is full"),
         QStringLiteral("Недостаточно места на диске для файла '/r/out.pdf': не удалось скопировать базу данных: "
                        "database or disk is full")},
        // Described once, never twice.
        {std::runtime_error(("Недостаточно места на диске: /r/out.pdf: " + system_text(ENOSPC)).toStdString()),
         QStringLiteral("Недостаточно места на диске: /r/out.pdf: ") + system_text(ENOSPC)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(describe_write_error(target, c.error), c.expected) << c.error.what();
    // A DatabaseError passed as a writer failure is described as a store error, with no file
    // sentence around it.
    EXPECT_EQ(describe_write_error(target, DatabaseError("database is locked", SQLITE_BUSY)),
              describe_store_error(DatabaseError("database is locked", SQLITE_BUSY)));
}

// A JSON ParseError reads as damaged stored data. A filesystem_error supplies its own path and
// error code. An English text that is not a system text, such as "File not found", passes
// unchanged.
TEST(UserErrorsGeneral, DamagedDataAndFileSystemErrors)
{
    EXPECT_EQ(describe_error(json::ParseError("JSON: unexpected end")),
              QStringLiteral("Сохранённые данные повреждены и не читаются: JSON: unexpected end"));
    const std::filesystem::filesystem_error fs("copy", std::filesystem::path("/a/b.txt"),
                                               std::make_error_code(std::errc::no_space_on_device));
    EXPECT_EQ(describe_error(fs),
              QStringLiteral("Недостаточно места на диске для файла '/a/b.txt': ") + system_text(ENOSPC));
    EXPECT_EQ(describe_error(std::runtime_error("File not found: a.txt")), QStringLiteral("File not found: a.txt"));
    // A system text alone gets its sentence; a Russian text says what happened already.
    EXPECT_EQ(describe_error(std::runtime_error((system_text(EACCES) + QStringLiteral(": 'a.txt'")).toStdString())),
              QStringLiteral("Нет доступа к файлу: ") + system_text(EACCES) + QStringLiteral(": 'a.txt'"));
    // A text that starts in Russian already says what happened and comes back unchanged.
    const QString russian = QStringLiteral("Ошибка удаления файла: ") + system_text(EACCES);
    EXPECT_EQ(describe_error(std::runtime_error(russian.toStdString())), russian);
}

// for_experiment runs the callable and rethrows its failure as an ExperimentError. Its what() is
// "Эксперимент <id> «<title>»: " followed by the already-described cause, so describe_error and
// describe_write_error return it as it is.
TEST(UserErrorsExperiment, FailuresNameTheExperiment)
{
    try {
        for_experiment(7, QStringLiteral("Опыт"), []() -> int { throw json::ParseError("JSON: bad number"); });
        ADD_FAILURE() << "nothing thrown";
    } catch (const ExperimentError& e) {
        EXPECT_EQ(e.experiment_id(), 7);
        EXPECT_EQ(
            QString::fromUtf8(e.what()),
            QStringLiteral("Эксперимент 7 «Опыт»: Сохранённые данные повреждены и не читаются: JSON: bad number"));
        EXPECT_EQ(describe_error(e), QString::fromUtf8(e.what()));
        EXPECT_EQ(describe_write_error(QStringLiteral("r.pdf"), e), QString::fromUtf8(e.what()));
    }
    // The innermost experiment is the one named; a value passes through.
    try {
        // The inner call wraps the DatabaseError first; the outer call lets that ExperimentError
        // through without a second prefix, so id 2 is kept.
        for_experiment(1, QStringLiteral("внешний"), [] {
            for_experiment(2, QStringLiteral("внутренний"),
                           []() -> int { throw DatabaseError("disk I/O error", SQLITE_IOERR); });
        });
        ADD_FAILURE() << "nothing thrown";
    } catch (const ExperimentError& e) {
        EXPECT_EQ(e.experiment_id(), 2);
        EXPECT_EQ(QString::fromUtf8(e.what()),
                  QStringLiteral("Эксперимент 2 «внутренний»: Ошибка чтения или записи файла журнала: disk I/O error"));
    }
    // Nothing thrown: the callable's value is returned, and an empty title is allowed.
    EXPECT_EQ(for_experiment(3, QString(), [] { return 42; }), 42);
    // A title of any length leaves the reason in view.
    try {
        // A 5000-character title is cut and ends in "…", so the whole text stays under 200
        // characters and ends with the reason.
        for_experiment(4, QString(5000, u'ы'), []() -> int { throw std::runtime_error("причина"); });
    } catch (const ExperimentError& e) {
        const QString text = QString::fromUtf8(e.what());
        EXPECT_LT(text.size(), 200);
        EXPECT_TRUE(text.endsWith(QStringLiteral("…»: причина"))) << text.toStdString();
    }
}

}  // namespace
