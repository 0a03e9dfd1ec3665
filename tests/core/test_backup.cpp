#include "backup.h"
#include "damaged_journal.h"
#include "database.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <zip.h>

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <chrono>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#ifndef _WIN32
#include <unistd.h>
#endif

using namespace veltrano;

namespace {

void write_file(const QString& path, const QByteArray& bytes)
{
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

QByteArray read_file(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Every row of every table, each value with its storage class, in rowid order.
std::map<std::string, std::vector<std::string>> table_contents(const QString& db_path)
{
    std::map<std::string, std::vector<std::string>> tables;
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open_v2(db_path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    std::vector<std::string> names;
    sqlite3_stmt* list = nullptr;
    sqlite3_prepare_v2(db, "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name", -1, &list, nullptr);
    while (sqlite3_step(list) == SQLITE_ROW)
        names.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(list, 0)));
    sqlite3_finalize(list);
    tables["sqlite_master"] = {};
    sqlite3_stmt* schema = nullptr;
    sqlite3_prepare_v2(db, "SELECT type, name, sql FROM sqlite_master ORDER BY name", -1, &schema, nullptr);
    while (sqlite3_step(schema) == SQLITE_ROW) {
        std::string row;
        for (int c = 0; c < 3; ++c) {
            const auto* text = sqlite3_column_text(schema, c);
            row += text ? reinterpret_cast<const char*>(text) : "NULL";
            row += '|';
        }
        tables["sqlite_master"].push_back(row);
    }
    sqlite3_finalize(schema);
    for (const std::string& name : names) {
        sqlite3_stmt* rows = nullptr;
        const std::string sql = "SELECT * FROM \"" + name + "\" ORDER BY rowid";
        EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &rows, nullptr), SQLITE_OK) << sql;
        auto& out = tables[name];
        while (sqlite3_step(rows) == SQLITE_ROW) {
            std::string row;
            for (int c = 0; c < sqlite3_column_count(rows); ++c) {
                row += std::to_string(sqlite3_column_type(rows, c)) + ':';
                const auto* bytes = static_cast<const char*>(sqlite3_column_blob(rows, c));
                row.append(bytes ? bytes : "", std::size_t(sqlite3_column_bytes(rows, c)));
                row += '|';
            }
            out.push_back(row);
        }
        sqlite3_finalize(rows);
    }
    sqlite3_close(db);
    return tables;
}

// Relative path to contents of every file under dir.
std::map<QString, QByteArray> files_under(const QString& dir)
{
    std::map<QString, QByteArray> files;
    QDirIterator it(dir, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        files[QDir(dir).relativeFilePath(file)] = read_file(file);
    }
    return files;
}

// The id of a process that has ended, which no running process has yet.
QString dead_pid()
{
    QProcess ended;
    ended.start(QStringLiteral("true"), {});
    EXPECT_TRUE(ended.waitForStarted());
    const QString pid = QString::number(ended.processId());
    EXPECT_TRUE(ended.waitForFinished());
    return pid;
}

// The names in dir that start with prefix.
QStringList entries_starting(const QString& dir, const QString& prefix)
{
    return QDir(dir).entryList({prefix + u'*'}, QDir::AllEntries | QDir::Hidden | QDir::System);
}

// Sets the uncompressed size an archive declares for one entry, in its local
// header and in the central directory alike, leaving the data as they are.
void declare_size(QByteArray& zip, const QByteArray& name, quint32 size)
{
    const auto put = [&](qsizetype at) {
        for (int i = 0; i < 4; ++i)
            zip[at + i] = char((size >> (8 * i)) & 0xff);
    };
    int patched = 0;
    for (qsizetype at = zip.indexOf("PK\x03\x04"); at >= 0; at = zip.indexOf("PK\x03\x04", at + 4)) {
        if (zip.mid(at + 30, name.size()) == name) {
            put(at + 22);
            ++patched;
        }
    }
    for (qsizetype at = zip.indexOf("PK\x01\x02"); at >= 0; at = zip.indexOf("PK\x01\x02", at + 4)) {
        if (zip.mid(at + 46, name.size()) == name) {
            put(at + 24);
            ++patched;
        }
    }
    EXPECT_EQ(patched, 2) << name.constData();
}

class BackupTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        journal_ = dir_.filePath(QStringLiteral("journal"));
        ASSERT_TRUE(QDir().mkpath(journal_));
    }

    QString db_path() const { return journal_ + QStringLiteral("/experiments.db"); }
    QString attachments() const { return journal_ + QStringLiteral("/attachments"); }
    QString path(const char* name) const { return dir_.filePath(QString::fromUtf8(name)); }

    // A journal with a row in every table and attachments in nested folders.
    void fill_journal()
    {
        Database db(db_path());
        const auto id = db.create_experiment(QStringLiteral("ЭПР 6H-SiC"), QStringLiteral("описание"),
                                             QStringLiteral("[Elexsys680par]\nCenterField = 3480"), QString());
        db.add_spectrometer_data(id, {{3400.0, 0.1}, {3401.0, -2.5}, {3402.5, 1e-9}});
        db.add_attachment(id, QStringLiteral("attachments/1/спектр.png"), QStringLiteral("png"));
        db.add_calendar_event(QStringLiteral("Замер"), QStringLiteral("2026-12-20"), QStringLiteral("10:30"), QString(),
                              id, 15);
        db.close();
        QByteArray binary(70000, Qt::Uninitialized);
        for (int i = 0; i < binary.size(); ++i)
            binary[i] = char((i * 7919) >> 3);
        write_file(attachments() + QStringLiteral("/1/спектр.png"), binary);
        write_file(attachments() + QStringLiteral("/1/notes.txt"), "заметки\n");
        write_file(attachments() + QStringLiteral("/.hidden"), "");
        write_file(attachments() + QStringLiteral("/2/deep/data.DTA"), QByteArray(5000, '\0'));
    }

    QTemporaryDir dir_;
    QString journal_;
};

TEST_F(BackupTest, RestoresEveryTableAndFileAsTheyWere)
{
    fill_journal();
    std::vector<std::pair<std::int64_t, std::int64_t>> steps;
    const backup::BackupSummary made = backup::create_backup(db_path(), attachments(), path("копия.zip"),
                                                             [&](std::int64_t done, std::int64_t total) {
                                                                 steps.emplace_back(done, total);
                                                                 return true;
                                                             });
    EXPECT_EQ(made.attachment_files, 4);
    EXPECT_EQ(made.attachment_bytes, 70000 + 15 + 5000);
    ASSERT_FALSE(steps.empty());
    EXPECT_EQ(steps.back().first, steps.back().second);

    const QString restored = path("restored/journal");
    const backup::BackupSummary back = backup::restore_backup(path("копия.zip"), restored);
    EXPECT_EQ(back.attachment_files, made.attachment_files);
    EXPECT_EQ(back.attachment_bytes, made.attachment_bytes);
    EXPECT_EQ(back.database_bytes, made.database_bytes);

    const auto before = table_contents(db_path());
    EXPECT_EQ(before.size(), 6u);  // sqlite_master, sqlite_sequence and the four tables
    EXPECT_EQ(table_contents(restored + QStringLiteral("/experiments.db")), before);
    const auto files = files_under(attachments());
    EXPECT_EQ(files.size(), 4u);
    EXPECT_EQ(files_under(restored + QStringLiteral("/attachments")), files);
    EXPECT_EQ(QDir(restored).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
              (QStringList{QStringLiteral("attachments"), QStringLiteral("experiments.db")}));
}

TEST_F(BackupTest, JournalWithoutAttachmentsFolder)
{
    Database(db_path()).close();
    const auto made = backup::create_backup(db_path(), attachments(), path("b.zip"));
    EXPECT_EQ(made.attachment_files, 0);
    backup::restore_backup(path("b.zip"), path("r"));
    EXPECT_EQ(table_contents(path("r/experiments.db")), table_contents(db_path()));
}

TEST_F(BackupTest, BackupWhileAnotherConnectionWrites)
{
    fill_journal();
    Database writer(db_path());
    int calls = 0;
    backup::create_backup(db_path(), attachments(), path("b.zip"), [&](std::int64_t, std::int64_t) {
        // A write between two steps: the copy is still one consistent state.
        if (calls++ == 0)
            writer.create_experiment(QStringLiteral("во время копии"));
        return true;
    });
    writer.close();
    backup::restore_backup(path("b.zip"), path("r"));
    Database copy(path("r/experiments.db"));
    EXPECT_GE(copy.get_all_experiments().size(), 1u);
    copy.close();
}

TEST_F(BackupTest, CancelLeavesAnEarlierArchiveUntouched)
{
    fill_journal();
    write_file(path("b.zip"), "older backup");
    for (int stop_at : {0, 1, 3}) {
        int calls = 0;
        EXPECT_THROW(backup::create_backup(db_path(), attachments(), path("b.zip"),
                                           [&](std::int64_t, std::int64_t) { return calls++ < stop_at; }),
                     backup::BackupCancelled)
            << stop_at;
        EXPECT_EQ(read_file(path("b.zip")), QByteArray("older backup"));
        EXPECT_EQ(QDir(dir_.path()).entryList(QDir::Files), QStringList{QStringLiteral("b.zip")});
    }
}

TEST_F(BackupTest, Failures)
{
    fill_journal();
    backup::create_backup(db_path(), attachments(), path("b.zip"));
    write_file(path("full/x.txt"), "x");
    write_file(path("plain-file"), "x");

    struct Case {
        const char* what;
        std::function<void()> run;
        const char* message;
    };
    const Case cases[] = {
        {"missing database", [&] { backup::create_backup(path("none.db"), attachments(), path("c.zip")); },
         "база данных не найдена"},
        {"target not empty", [&] { backup::restore_backup(path("b.zip"), path("full")); }, "не пуста"},
        {"target a file", [&] { backup::restore_backup(path("b.zip"), path("plain-file")); }, "не является папкой"},
        {"not a zip", [&] { backup::restore_backup(path("plain-file"), path("r1")); }, "не удалось открыть"},
        {"the journal itself", [&] { backup::create_backup(db_path(), attachments(), db_path()); },
         "поверх базы данных журнала"},
        {"the journal's companion", [&] { backup::create_backup(db_path(), attachments(), db_path() + "-wal"); },
         "поверх базы данных журнала"},
        {"a server journal",
         [&] {
             backup::create_backup(QStringLiteral("postgresql://lab:secret@db.example/journal"), attachments(),
                                   path("c.zip"));
         },
         "pg_dump"},
    };
    for (const Case& c : cases) {
        try {
            c.run();
            ADD_FAILURE() << c.what;
        } catch (const backup::BackupError& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << c.what << ": " << e.what();
            EXPECT_EQ(std::string(e.what()).find("secret"), std::string::npos) << c.what << ": " << e.what();
        }
    }
    EXPECT_FALSE(QFile::exists(path("c.zip")));
    EXPECT_FALSE(QFile::exists(path("r1")));
    EXPECT_EQ(read_file(path("full/x.txt")), QByteArray("x"));
    EXPECT_FALSE(QFile::exists(db_path() + "-wal"));
    EXPECT_EQ(table_contents(db_path()).count("experiments"), 1u);
}

// Archives that are not backups of a journal, or that would write outside the target.
TEST_F(BackupTest, RestoreRefusesForeignArchives)
{
    const std::vector<std::vector<const char*>> archives = {
        {"attachments/a.txt"},  // no database
        {"experiments.db", "../evil.txt"},  // outside the target
        {"experiments.db", "attachments/../../x"},  // outside through the folder
        {"experiments.db", "/etc/passwd"},  // absolute
        {"experiments.db", "other.txt"},  // not a part of a journal
    };
    Database(db_path()).close();
    const QByteArray db = read_file(db_path());
    int n = 0;
    for (const auto& names : archives) {
        const QString zip_path = path("foreign.zip");
        QFile::remove(zip_path);
        int error = 0;
        zip_t* archive = zip_open(zip_path.toUtf8().constData(), ZIP_CREATE, &error);
        ASSERT_TRUE(archive);
        for (const char* name : names) {
            const QByteArray& bytes = std::string_view(name) == "experiments.db" ? db : QByteArray("x");
            zip_source_t* source = zip_source_buffer(archive, bytes.constData(), zip_uint64_t(bytes.size()), 0);
            ASSERT_GE(zip_file_add(archive, name, source, 0), 0) << name;
        }
        ASSERT_EQ(zip_close(archive), 0);
        const QString target = path("t") + QString::number(n++);
        EXPECT_THROW(backup::restore_backup(zip_path, target), backup::BackupError) << names.back();
        EXPECT_FALSE(QFile::exists(target));
        EXPECT_FALSE(QFile::exists(path("evil.txt")));
    }
}

TEST_F(BackupTest, DamagedDatabaseFailsTheIntegrityCheck)
{
    fill_journal();
    {
        Database db(db_path());
        for (int i = 0; i < 200; ++i)
            db.create_experiment(QStringLiteral("строка %1").arg(i), QString(300, u'ж'));
        db.close();
    }
    ASSERT_NO_FATAL_FAILURE(damage_second_page(db_path()));
    backup::create_backup(db_path(), attachments(), path("b.zip"));
    EXPECT_THROW(backup::restore_backup(path("b.zip"), path("r")), backup::BackupError);
    EXPECT_FALSE(QFile::exists(path("r")));
}

// Whatever stops a restore between two files (a kill, a full disk), the target
// holds no part of the journal: it is as it was until the whole journal moves in.
TEST_F(BackupTest, RestoreStoppedBetweenFilesLeavesNothingInTheTarget)
{
    fill_journal();
    backup::create_backup(db_path(), attachments(), path("b.zip"));
    const QString own_folder = QStringLiteral(".veltrano-restore-") +
                               QString::number(QCoreApplication::applicationPid()) + u'-';
    const QString target = path("restored");
    ASSERT_TRUE(QDir().mkdir(path("probe")));
    const QFile::Permissions fresh = QFileInfo(path("probe")).permissions();
    const QFile::Permissions chosen = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadUser |
                                      QFile::WriteUser | QFile::ExeUser | QFile::ReadGroup | QFile::ExeGroup;
    // After the database, after a file in the middle, after the last file, after the check.
    const char* stops[] = {"experiments.db", "attachments/1/notes.txt", "attachments/2/deep/data.DTA", ""};
    for (const bool existing : {false, true}) {
        for (const char* stop : stops) {
            SCOPED_TRACE(std::string(existing ? "empty target, stop after " : "no target, stop after ") + stop);
            if (existing) {
                ASSERT_TRUE(QDir().mkdir(target));
                ASSERT_TRUE(QFile::setPermissions(target, chosen));
            }
            int stopped = 0;
            backup::detail::RestoreOptions options;
            options.after_step = [&](const QString& entry) {
                // What a kill at this moment would leave.
                EXPECT_EQ(QFileInfo::exists(target), existing);
                if (existing) {
                    EXPECT_TRUE(QDir(target).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
                }
                EXPECT_EQ(entries_starting(dir_.path(), own_folder).size(), 1);
                if (entry == QString::fromUtf8(stop)) {
                    ++stopped;
                    throw std::runtime_error("stopped");
                }
            };
            EXPECT_THROW(backup::detail::restore_backup(path("b.zip"), target, {}, options), std::runtime_error);
            EXPECT_EQ(stopped, 1);
            EXPECT_EQ(QFileInfo::exists(target), existing);
            EXPECT_EQ(entries_starting(dir_.path(), own_folder), QStringList());

            // Done again, the whole journal arrives, in a folder like one made by hand.
            backup::restore_backup(path("b.zip"), target);
            EXPECT_EQ(files_under(target + QStringLiteral("/attachments")), files_under(attachments()));
            EXPECT_EQ(table_contents(target + QStringLiteral("/experiments.db")), table_contents(db_path()));
            EXPECT_EQ(QFileInfo(target).permissions(), existing ? chosen : fresh);
            EXPECT_EQ(entries_starting(dir_.path(), own_folder), QStringList());
            ASSERT_TRUE(QDir(target).removeRecursively());
        }
    }
}

// The archive is written in the working folder (libzip's own temporary file
// too) and only the complete archive appears beside it.
TEST_F(BackupTest, BackupWritesNothingBesideTheArchiveButItsWorkingFolder)
{
    fill_journal();
    write_file(path("b.zip"), "older backup");
    const QString work = QStringLiteral(".veltrano-backup-") + QString::number(QCoreApplication::applicationPid()) +
                         u'-';
    int calls = 0;
    backup::create_backup(db_path(), attachments(), path("b.zip"), [&](std::int64_t, std::int64_t) {
        ++calls;
        for (const QString& name :
             QDir(dir_.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot))
            EXPECT_TRUE(name == u"journal" || name == u"b.zip" || name.startsWith(work)) << name.toStdString();
        return true;
    });
    EXPECT_GT(calls, 2);
    EXPECT_EQ(QDir(dir_.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
              (QStringList{QStringLiteral("b.zip"), QStringLiteral("journal")}));
    EXPECT_NE(read_file(path("b.zip")), QByteArray("older backup"));
    backup::restore_backup(path("b.zip"), path("r"));
    EXPECT_EQ(files_under(path("r/attachments")), files_under(attachments()));
}

// An entry whose data run past what the archive declares, or stop short of it.
TEST_F(BackupTest, RestoreHoldsAnArchiveToTheSizesItDeclares)
{
    Database(db_path()).close();
    const QByteArray db = read_file(db_path());
    const QByteArray data(100000, 'a');
    {
        int error = 0;
        zip_t* archive = zip_open(path("honest.zip").toUtf8().constData(), ZIP_CREATE, &error);
        ASSERT_TRUE(archive);
        for (const auto& [name, bytes] : {std::pair{"experiments.db", &db}, std::pair{"attachments/big.txt", &data}})
            ASSERT_GE(zip_file_add(archive, name,
                                   zip_source_buffer(archive, bytes->constData(), zip_uint64_t(bytes->size()), 0), 0),
                      0);
        ASSERT_EQ(zip_close(archive), 0);
    }
    const QByteArray honest = read_file(path("honest.zip"));
    const struct {
        quint32 declared;
        const char* said;
    } cases[] = {
        {1000, "запись attachments/big.txt длиннее объявленных архивом 1000 байт"},
        {99999, "запись attachments/big.txt длиннее объявленных архивом 99999 байт"},
        {200000, "attachments/big.txt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.declared);
        QByteArray lie = honest;
        declare_size(lie, "attachments/big.txt", c.declared);
        QFile::remove(path("lie.zip"));
        write_file(path("lie.zip"), lie);
        try {
            backup::restore_backup(path("lie.zip"), path("t"));
            ADD_FAILURE() << "restored";
        } catch (const backup::BackupError& e) {
            EXPECT_NE(std::string(e.what()).find(c.said), std::string::npos) << e.what();
        }
        EXPECT_FALSE(QFileInfo::exists(path("t")));
        EXPECT_EQ(entries_starting(dir_.path(), QStringLiteral(".veltrano-restore-")), QStringList());
    }
    const backup::BackupSummary back = backup::restore_backup(path("honest.zip"), path("t"));
    EXPECT_EQ(back.attachment_bytes, data.size());
}

// Refused before anything is written: more than the disk has free, more than any journal.
TEST_F(BackupTest, RestoreRefusesWhatCannotFit)
{
    fill_journal();
    backup::create_backup(db_path(), attachments(), path("b.zip"));
    const auto little_free = [](const QString&) { return std::optional<std::int64_t>(1000); };
    const struct {
        const char* what;
        backup::detail::RestoreOptions options;
        const char* said;
    } cases[] = {
        {"free space", {{}, little_free, backup::MAX_RESTORE_BYTES}, "Недостаточно места на диске"},
        {"free space", {{}, little_free, backup::MAX_RESTORE_BYTES}, "свободно 1000 байт"},
        {"limit", {{}, {}, 1000}, "больше 1000 байт"},
        {"limit", {{}, {}, 1000}, "предела"},
    };
    for (const auto& c : cases) {
        try {
            backup::detail::restore_backup(path("b.zip"), path("t"), {}, c.options);
            ADD_FAILURE() << c.what;
        } catch (const backup::BackupError& e) {
            EXPECT_NE(std::string(e.what()).find(c.said), std::string::npos) << c.what << ": " << e.what();
        }
        EXPECT_FALSE(QFileInfo::exists(path("t")));
        EXPECT_EQ(entries_starting(dir_.path(), QStringLiteral(".veltrano-restore-")), QStringList());
    }
}

// The journal is moved to the folder the user meant, however it is named.
TEST_F(BackupTest, RestoreTargetNamedWithASlashOrThroughALink)
{
    fill_journal();
    backup::create_backup(db_path(), attachments(), path("b.zip"));
    ASSERT_TRUE(QDir().mkdir(path("real")));
    ASSERT_TRUE(QFile::link(path("real"), path("link")));
    ASSERT_TRUE(QFile::link(path("nowhere"), path("dangling")));
    const struct {
        const char* given;
        const char* journal;  // where the journal must be, empty for a refusal
    } cases[] = {
        {"slash/", "slash"},
        {"link", "real"},
        {"dangling", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.given);
        if (*c.journal == 0) {
            EXPECT_THROW(backup::restore_backup(path("b.zip"), path(c.given)), backup::BackupError);
            EXPECT_FALSE(QFileInfo::exists(path("nowhere")));
            continue;
        }
        backup::restore_backup(path("b.zip"), path(c.given));
        EXPECT_EQ(files_under(path(c.journal) + QStringLiteral("/attachments")), files_under(attachments()));
    }
    EXPECT_TRUE(QFileInfo(path("link")).isSymLink());
}

// Another program's exclusive transaction: the backup waits as long as the
// other commands do, then says the journal is busy and leaves nothing.
TEST_F(BackupTest, BackupOfALockedJournalSaysItIsBusy)
{
    fill_journal();
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open_v2(db_path().toUtf8().constData(), &other, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    try {
        backup::create_backup(db_path(), attachments(), path("b.zip"));
        ADD_FAILURE() << "no error";
    } catch (const backup::BackupError& e) {
        EXPECT_NE(std::string(e.what()).find("База данных занята другой программой"), std::string::npos) << e.what();
    }
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    EXPECT_EQ(QDir(dir_.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("journal")});
}

}  // namespace

// A killed backup or restore leaves its working folder beside the archive or
// the target; the next run there removes it, and nothing that is not such a
// leftover of a process that has ended.
TEST_F(BackupTest, NextRunRemovesAKilledRunsWorkingFolder)
{
    fill_journal();
    backup::create_backup(db_path(), attachments(), path("b.zip"));
    const QString dead = dead_pid();
    const QString own = QString::number(QCoreApplication::applicationPid());
#ifdef _WIN32
    const QString parent = own;
#else
    const QString parent = QString::number(::getppid());
#endif

    const struct {
        const char* prefix;
        std::function<void()> run;
        const char* made;
    } runs[] = {
        {".veltrano-backup-", [&] { backup::create_backup(db_path(), attachments(), path("c.zip")); }, "c.zip"},
        {".veltrano-restore-", [&] { backup::restore_backup(path("b.zip"), path("r")); }, "r"},
    };
    for (const auto& run : runs) {
        SCOPED_TRACE(run.prefix);
        const QString prefix = QString::fromLatin1(run.prefix);
        struct Case {
            QString name;
            bool removed;
        };
        const Case cases[] = {
            {prefix + dead + QStringLiteral("-Ab12Cd"), true},
            {prefix + QStringLiteral("1-Ab12Cd"), false},  // a running process's
            {prefix + own + QStringLiteral("-Ef34Gh"), false},
            {prefix + parent + QStringLiteral("-Ij56Kl"), false},
            {prefix + QStringLiteral("notes"), false},
            {prefix.mid(1) + dead + QStringLiteral("-Ab12Cd"), false},
        };
        for (const Case& c : cases) {
            const QString folder = dir_.filePath(c.name);
            write_file(folder + QStringLiteral("/experiments.db"), "partial copy");
            write_file(folder + QStringLiteral("/archive.zip.Qw78Er"), "libzip's unfinished archive");
            std::filesystem::last_write_time(QFile::encodeName(folder).toStdString(),
                                             std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));
        }

        run.run();

        for (const Case& c : cases)
            EXPECT_EQ(QFileInfo::exists(dir_.filePath(c.name)), !c.removed) << c.name.toStdString();
        EXPECT_TRUE(QFileInfo::exists(path(run.made)));
        for (const Case& c : cases)
            QDir(dir_.filePath(c.name)).removeRecursively();
    }
}
