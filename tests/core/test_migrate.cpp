// Moving a whole journal between a file and a server, both ways, through the
// library and through veltrano-cli.
#include "database.h"
#include "pg_test_server.h"
#include "store/migrate.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

using namespace veltrano;

namespace {

// Every row of a journal through the store's own operations, as one text.
std::string contents(Database& db)
{
    std::string out;
    // Quoting present text and writing NULL for absent text keeps an empty string apart from a
    // missing one. The '|' after every field keeps neighbouring fields from running together.
    const auto add = [&out](const std::optional<QString>& text) {
        out += text ? "'" + text->toStdString() + "'" : std::string("NULL");
        out += '|';
    };
    for (const ExperimentRecord& e : db.get_all_experiments()) {
        out += "E" + std::to_string(e.id) + "|";
        // Plain-string fields are wrapped in optionals so every field goes through the same
        // formatter in a fixed order; two journals match only if every field matches.
        for (const auto& text : {std::optional<QString>(e.title), e.description, std::optional(e.created_date),
                                 std::optional(e.modified_date), e.parameters, e.notes, e.metadata})
            add(text);
        for (const AttachmentRecord& a : db.get_attachments(e.id)) {
            out += "\n A" + std::to_string(a.id) + "|";
            for (const auto& text :
                 {std::optional(a.file_path), a.file_type, a.description, std::optional(a.created_date)})
                add(text);
        }
        for (const SpectrumRecord& s : db.get_spectrometer_data(e.id)) {
            // Points and parameters are compared as dumped JSON text, so a NaN point still
            // compares equal to itself.
            out += "\n S" + std::to_string(s.id) + "|" + json::dump_points(s.data_points) + "|" +
                   json::dump(json::Value(s.measurement_params)) + "|";
            for (const auto& text : {s.x_axis_label, s.y_axis_label, s.timestamp})
                add(text);
        }
        out += '\n';
    }
    for (const CalendarEventRecord& c : db.get_calendar_events()) {
        out += "C" + std::to_string(c.id) + "|";
        for (const auto& text : {std::optional(c.title), c.description, std::optional(c.event_date), c.event_time})
            add(text);
        // Null numeric columns print as NULL, so a missing link or reminder differs from a zero.
        for (const auto& number : {c.experiment_id, c.reminder_minutes, c.notified})
            out += number ? std::to_string(*number) + "|" : std::string("NULL|");
        out += '\n';
    }
    return out;
}

// A journal with what a real one holds: Cyrillic and non-BMP text, nulls,
// NaN points, gaps in the ids, a linked and a notified event.
void fill(Database& db)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    json::Object meta{{QStringLiteral("Образец"), json::Value(QStringLiteral("MnO 😀"))}};
    const auto a = db.create_experiment(QStringLiteral("Опыт 1"), QStringLiteral("описание"),
                                        QStringLiteral("[s]\nk = v"), QStringLiteral("n"), meta);
    // Deleting this experiment leaves a gap: a gets id 1 and b gets id 3, which the id check after
    // migration relies on.
    const auto gone = db.create_experiment(QStringLiteral("gone"));
    // A quote and a semicolon in a title check that text is carried as data through both stores.
    const auto b = db.create_experiment(QStringLiteral("O'Brien; DROP TABLE x"));
    db.delete_experiment(gone);
    db.add_attachment(a, QStringLiteral("attachments/1_спектр.txt"), QStringLiteral(".txt"), QStringLiteral("Спектр"));
    db.add_attachment(b, QStringLiteral("attachments/2_b.pdf"));
    Points points;
    // 2000 points make the spectrum row large, and the single NaN at i == 7 must survive both
    // ways.
    for (int i = 0; i < 2000; ++i)
        points.push_back({3300.0 + i * 0.25, i == 7 ? nan : std::sin(i * 0.01)});
    db.add_spectrometer_data(a, points, QStringLiteral("Поле"), QStringLiteral("Интенсивность"),
                             json::Object{{QStringLiteral("Температура"), json::Value(QStringLiteral("77 К"))}});
    // The second spectrum has no parameters and an explicit timestamp, so null and set values of
    // these columns are both covered.
    db.add_spectrometer_data(b, {{1, 2}}, QStringLiteral("B"), QStringLiteral("I"), std::nullopt,
                             QStringLiteral("2024-01-01T10:00:00"));
    db.add_calendar_event(QStringLiteral("Событие"), QStringLiteral("2024-02-29"), QStringLiteral("09:00"),
                          QStringLiteral("d"), a, 15);
    // An event with no time, description or experiment, marked notified, so the notified column is
    // non-null in one row.
    const auto seen = db.add_calendar_event(QStringLiteral("seen"), QStringLiteral("2024-02-29"), {}, {}, std::nullopt,
                                            5);
    db.mark_reminder_notified(seen);
}

class MigrateTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Needs a temporary folder for the file journals; without a server URI the test is
        // skipped, not failed.
        ASSERT_TRUE(dir_.isValid());
        const auto server = veltrano::testing::test_server_uri();
        if (!server)
            GTEST_SKIP() << "VELTRANO_TEST_PG_URI is not set: no PostgreSQL server for this run";
        schema_ = std::make_unique<veltrano::testing::ServerSchema>(*server);
    }
    // Every file journal and attachment lives under this test's temporary folder.
    QString file(const char* name) const { return dir_.filePath(QString::fromLatin1(name)); }

    QTemporaryDir dir_;
    std::unique_ptr<veltrano::testing::ServerSchema> schema_;
};

TEST_F(MigrateTest, FileToServerAndBackKeepsEveryRow)
{
    // Stored attachment paths are relative to the working folder, where the
    // journal is: one of the two files is there.
    ASSERT_TRUE(QDir().mkpath(file("here/attachments")));
    std::string original;
    {
        // The inner scope closes the source journal before it is migrated.
        Database source(file("here/source.db"));
        fill(source);
        original = contents(source);
    }
    const QString old_cwd = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(file("here")));
    // Written at the relative path stored in a's attachment row; b's attachment file never exists,
    // so only one file is copied.
    QFile attached(QStringLiteral("attachments/1_спектр.txt"));
    ASSERT_TRUE(attached.open(QIODevice::WriteOnly));
    attached.write("330.5 0.012\n");
    attached.close();
    // Entry 1 counts attachment rows, entry 2 carries the spectrum bytes, and entry 4 counts
    // attachment files. Its 12 bytes are exactly the line written above.
    const auto to_server = store::migrate_journal(file("here/source.db"), schema_->uri());
    ASSERT_EQ(to_server.size(), 5u);
    EXPECT_EQ(to_server[4].rows, 1);
    EXPECT_EQ(to_server[4].bytes, 12);
    const std::vector<std::int64_t> counts{2, 2, 2, 2};
    for (std::size_t i = 0; i < counts.size(); ++i)
        EXPECT_EQ(to_server[i].rows, counts[i]) << to_server[i].table.toStdString();
    // 2000 points at well over ten bytes each give more than 20000 bytes.
    EXPECT_GT(to_server[2].bytes, 2000 * 10);
    {
        Database server(schema_->uri());
        EXPECT_EQ(contents(server), original);
        // The server's counters follow the copied ids: a new row never takes an old id.
        EXPECT_EQ(server.create_experiment(QStringLiteral("next")), 4);
        server.delete_experiment(4);
    }
    // Out of the server, on another PC: the file comes back under its stored path.
    ASSERT_TRUE(QDir().mkpath(file("there")));
    ASSERT_TRUE(QDir::setCurrent(file("there")));
    // The working folder is now one that never held the attachment, so the file read below can
    // only come from the bytes stored on the server.
    const auto to_file = store::migrate_journal(schema_->uri(), file("there/back.db"));
    QFile returned(QStringLiteral("attachments/1_спектр.txt"));
    EXPECT_TRUE(returned.open(QIODevice::ReadOnly));
    EXPECT_EQ(returned.readAll(), QByteArray("330.5 0.012\n"));
    QDir::setCurrent(old_cwd);
    ASSERT_EQ(to_file.size(), 5u);
    EXPECT_EQ(to_file[4].rows, 1);
    Database back(file("there/back.db"));
    EXPECT_EQ(contents(back), original);
}

// A shared journal's rows may name any file, planted by anyone who may write
// to it: a migration reads and writes only inside the file journal's own
// attachments folder, copies every row as it is and says what it left out.
TEST_F(MigrateTest, AttachmentsOutsideTheJournalAreNeitherReadNorWritten)
{
    // A symbolic link inside attachments points outside the journal, so one planted path stays
    // lexically inside the folder but resolves outside it.
    const QString here = file("here");
    const QString outside = file("outside");
    ASSERT_TRUE(QDir().mkpath(here + QStringLiteral("/attachments")));
    ASSERT_TRUE(QDir().mkpath(outside));
    ASSERT_TRUE(QFile::link(outside, here + QStringLiteral("/attachments/link")));
    struct Planted {
        const char* what;
        QString path;  // as the row names it
        QString file;  // where that is
        QByteArray bytes;
        std::int64_t id = 0;
    };
    // The planted files hold 1, 2 and 3 bytes, so any of them that get copied show up in the byte
    // totals.
    std::vector<Planted> planted = {
        {"absolute path", outside + QStringLiteral("/absolute.txt"), outside + QStringLiteral("/absolute.txt"), "A"},
        {"dot-dot", QStringLiteral("attachments/../escaped.txt"), here + QStringLiteral("/escaped.txt"), "BB"},
        {"through a link", QStringLiteral("attachments/link/linked.txt"), outside + QStringLiteral("/linked.txt"),
         "CCC"},
    };
    const auto write = [](const QString& path, const QByteArray& bytes) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
        f.write(bytes);
    };
    const auto read = [](const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<none>");
    };
    const QString old_cwd = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(here));
    std::int64_t own_id = 0;
    {
        Database source(here + QStringLiteral("/source.db"));
        const std::int64_t experiment = source.create_experiment(QStringLiteral("Опыт"));
        own_id = source.add_attachment(experiment, QStringLiteral("attachments/own.txt"));
        write(QStringLiteral("attachments/own.txt"), "own");
        for (Planted& p : planted) {
            p.id = source.add_attachment(experiment, p.path);
            write(p.file, p.bytes);
        }
    }

    // Into the server: the files outside stay unread.
    QStringList notices;
    // Four attachment rows are copied, but only own.txt (3 bytes) is read. Each planted row yields
    // one notice, in row order, naming its path.
    const auto to_server = store::migrate_journal(here + QStringLiteral("/source.db"), schema_->uri(), &notices);
    ASSERT_EQ(to_server.size(), 5u);
    EXPECT_EQ(to_server[1].rows, 4);
    EXPECT_EQ(to_server[4].rows, 1);
    EXPECT_EQ(to_server[4].bytes, 3);
    ASSERT_EQ(notices.size(), static_cast<qsizetype>(planted.size())) << notices.join(u'\n').toStdString();
    std::string copied;
    {
        Database server(schema_->uri());
        EXPECT_TRUE(server.fetch_attachment_bytes(own_id, file("fetched")));
        for (qsizetype i = 0; i < notices.size(); ++i) {
            const Planted& p = planted[static_cast<std::size_t>(i)];
            SCOPED_TRACE(p.what);
            EXPECT_TRUE(notices[i].contains(p.path)) << notices[i].toStdString();
            // A planted row has no bytes on the server after the migration.
            EXPECT_FALSE(server.fetch_attachment_bytes(p.id, file("fetched")));
            // What a hostile writer of the shared journal puts there instead.
            write(file("planted"), p.bytes);
            // Bytes now stored on the server for each planted row, with the original file removed,
            // so anything appearing later at that path must come from the migration.
            server.store_attachment_bytes(p.id, file("planted"));
            ASSERT_TRUE(QFile::remove(p.file));
        }
        copied = contents(server);
    }

    // Out of the server through the program: nothing is written outside the
    // attachments folder, the bytes stay inside it under names of their own.
    ASSERT_TRUE(QFile::remove(QStringLiteral("attachments/own.txt")));
    QProcess cli;
    cli.setWorkingDirectory(here);
    cli.start(QStringLiteral(VELTRANO_CLI_PATH),
              {QStringLiteral("migrate"), schema_->uri(), QStringLiteral("target.db")});
    ASSERT_TRUE(cli.waitForFinished(60000));
    const QString out = QString::fromUtf8(cli.readAllStandardOutput());
    const QStringList said = QString::fromUtf8(cli.readAllStandardError()).split(u'\n', Qt::SkipEmptyParts);
    EXPECT_EQ(cli.exitCode(), 0) << said.join(u'\n').toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("attachments: 4 row(s)"))) << out.toStdString();
    // 9 bytes are own.txt's 3 plus the planted 1, 2 and 3: every stored file is written, the
    // planted ones under new names.
    EXPECT_TRUE(out.contains(QStringLiteral("attachment files: 4 row(s), 9 bytes\n"))) << out.toStdString();
    // The outside folder, hidden entries included, stays empty, and no escaped file appears next
    // to the journal.
    EXPECT_EQ(QDir(outside).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
    EXPECT_FALSE(QFileInfo::exists(here + QStringLiteral("/escaped.txt")));
    EXPECT_EQ(read(QStringLiteral("attachments/own.txt")), QByteArray("own"));
    ASSERT_EQ(said.size(), static_cast<qsizetype>(planted.size())) << said.join(u'\n').toStdString();
    for (qsizetype i = 0; i < said.size(); ++i) {
        const Planted& p = planted[static_cast<std::size_t>(i)];
        SCOPED_TRACE(p.what);
        const QString name = QStringLiteral("attachment-%1-%2").arg(p.id).arg(QFileInfo(p.file).fileName());
        EXPECT_TRUE(said[i].contains(p.path)) << said[i].toStdString();
        EXPECT_TRUE(said[i].contains(name)) << said[i].toStdString();
        EXPECT_EQ(read(here + QStringLiteral("/attachments/") + name), p.bytes);
    }
    {
        Database target(here + QStringLiteral("/target.db"));
        // Rows are copied as they are, planted paths included; only where their bytes land
        // changes.
        EXPECT_EQ(contents(target), copied);
    }
    QDir::setCurrent(old_cwd);
}

TEST_F(MigrateTest, RefusalsLeaveTheTargetAsItWas)
{
    {
        Database source(file("source.db"));
        fill(source);
        Database busy(file("busy.db"));
        // busy.db holds one calendar event, so it is a non-empty target.
        busy.add_calendar_event(QStringLiteral("mine"), QStringLiteral("2024-01-01"));
    }
    struct Case {
        std::string what;
        QString from, to;
        std::string text;
    };
    // Each case gives a fragment of the refusal message it must raise.
    const Case cases[] = {
        {"missing source", file("missing.db"), schema_->uri(), "Журнал-источник не найден"},
        {"target not empty", file("source.db"), file("busy.db"), "не пуст (таблица calendar_events)"},
        {"same journal", file("source.db"), file("source.db"), "один и тот же журнал"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string before;
        // The server is not read here; whether it stayed untouched is checked by the copy into it
        // after the loop.
        if (c.to != schema_->uri()) {
            Database target(c.to);
            before = contents(target);
        }
        try {
            store::migrate_journal(c.from, c.to);
            ADD_FAILURE() << "migrated";
        } catch (const DatabaseError& e) {
            EXPECT_NE(std::string(e.what()).find(c.text), std::string::npos) << e.what();
        }
        if (c.to != schema_->uri()) {
            Database target(c.to);
            EXPECT_EQ(contents(target), before);
        }
    }
    // The refused case with a missing source must not create that file as a side effect.
    EXPECT_FALSE(QFileInfo::exists(file("missing.db")));
    // The server was never touched: the copy into it still works.
    EXPECT_NO_THROW(store::migrate_journal(file("source.db"), schema_->uri()));
    // A server journal with rows refuses too, and keeps them.
    EXPECT_THROW(store::migrate_journal(file("busy.db"), schema_->uri()), DatabaseError);
    Database server(schema_->uri());
    // The 2 events are the ones copied from source.db; busy.db's event was not added.
    EXPECT_EQ(server.get_calendar_events().size(), 2u);
}

TEST_F(MigrateTest, CommandLineMovesAJournalAndEveryCommandTakesTheServer)
{
    {
        Database source(file("source.db"));
        fill(source);
    }
    const auto run = [](const QStringList& args) {
        QProcess p;
        p.start(QStringLiteral(VELTRANO_CLI_PATH), args);
        p.waitForFinished(60000);
        // Merges stdout and stderr so a failing check prints everything the command said.
        return std::make_pair(p.exitCode(), QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError()));
    };
    const auto [status, out] = run({QStringLiteral("migrate"), file("source.db"), schema_->uri()});
    EXPECT_EQ(status, 0) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("spectrometer_data: 2 row(s)"))) << out.toStdString();
    const auto from_file = run({QStringLiteral("list"), QStringLiteral("--db"), file("source.db")});
    // list and context must print the same thing whether --db names a file or a server URI.
    const auto from_server = run({QStringLiteral("list"), QStringLiteral("--db"), schema_->uri()});
    EXPECT_EQ(from_server.first, 0) << from_server.second.toStdString();
    EXPECT_EQ(from_server.second, from_file.second);
    const auto context = run({QStringLiteral("context"), QStringLiteral("--db"), schema_->uri(), QStringLiteral("1")});
    EXPECT_EQ(context.first, 0) << context.second.toStdString();
    EXPECT_EQ(context.second,
              run({QStringLiteral("context"), QStringLiteral("--db"), file("source.db"), QStringLiteral("1")}).second);

    // A second migration into the now-filled server is refused with a non-zero exit and the
    // not-empty message.
    const auto again = run({QStringLiteral("migrate"), file("source.db"), schema_->uri()});
    EXPECT_NE(again.first, 0);
    EXPECT_TRUE(again.second.contains(QStringLiteral("не пуст"))) << again.second.toStdString();
}

}  // namespace
