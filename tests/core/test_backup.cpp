#include "backup.h"
#include "damaged_journal.h"
#include "database.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <zip.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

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
    while (it.hasNext())
        files[QDir(dir).relativeFilePath(it.next())] = read_file(it.filePath());
    return files;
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
    };
    for (const Case& c : cases) {
        try {
            c.run();
            ADD_FAILURE() << c.what;
        } catch (const backup::BackupError& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << c.what << ": " << e.what();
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

}  // namespace

// A killed backup leaves its working folder beside the archive; the next
// backup there removes it, and nothing that is not such a leftover.
TEST_F(BackupTest, NextBackupRemovesAKilledRunsWorkingFolder)
{
    fill_journal();
    QProcess ended;
    ended.start(QStringLiteral("true"), {});
    ASSERT_TRUE(ended.waitForStarted());
    const QString dead = QString::number(ended.processId());
    ASSERT_TRUE(ended.waitForFinished());

    struct Case {
        QString name;
        bool removed;
    };
    const Case cases[] = {
        {QStringLiteral(".veltrano-backup-") + dead + QStringLiteral("-Ab12Cd"), true},
        {QStringLiteral(".veltrano-backup-1-Ab12Cd"), false},  // a running process's
        {QStringLiteral(".veltrano-backup-notes"), false},
        {QStringLiteral("veltrano-backup-") + dead + QStringLiteral("-Ab12Cd"), false},
    };
    for (const Case& c : cases) {
        write_file(path(c.name.toUtf8().constData()) + QStringLiteral("/experiments.db"), "partial copy");
        std::filesystem::last_write_time(QFile::encodeName(path(c.name.toUtf8().constData())).toStdString(),
                                         std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));
    }

    backup::create_backup(db_path(), attachments(), path("b.zip"));

    for (const Case& c : cases)
        EXPECT_EQ(QFileInfo::exists(path(c.name.toUtf8().constData())), !c.removed) << c.name.toStdString();
    EXPECT_TRUE(QFile::exists(path("b.zip")));
}
