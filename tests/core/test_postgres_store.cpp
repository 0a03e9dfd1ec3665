// What only a server journal has: its schema version, its refusals, several
// clients at once, change notifications and a connection that can drop.
#include "database.h"
#include "pg_test_server.h"
#include "store/journal_watcher.h"
#include "store/postgres_backend.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace veltrano;

namespace {

class PostgresStoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const auto server = veltrano::testing::test_server_uri();
        if (!server)
            GTEST_SKIP() << "VELTRANO_TEST_PG_URI is not set: no PostgreSQL server for this run";
        schema_ = std::make_unique<veltrano::testing::ServerSchema>(*server);
    }

    QString uri() const { return schema_->uri(); }
    std::vector<std::vector<std::string>> query(const std::string& sql) const
    {
        return veltrano::testing::server_query(schema_->uri().toStdString(), sql);
    }
    // Every table of the schema with its row count: what "nothing changed" means.
    std::vector<std::vector<std::string>> tables() const
    {
        return query("SELECT table_name, (xpath('/row/c/text()', query_to_xml(format('SELECT count(*) AS c FROM "
                     "%I.%I', table_schema, table_name), false, true, '')))[1]::text FROM information_schema.tables "
                     "WHERE table_schema = current_schema() ORDER BY table_name");
    }

    std::unique_ptr<veltrano::testing::ServerSchema> schema_;
};

// A port of 127.0.0.1 that nothing listens on: bound once, then let go.
int closed_port()
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    bind(fd, reinterpret_cast<sockaddr*>(&address), size);
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
    close(fd);
    return ntohs(address.sin_port);
}

QCoreApplication& application()
{
    static int argc = 1;
    static char name[] = "store_tests";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app = QCoreApplication::instance() ? nullptr : new QCoreApplication(argc, argv);
    return app ? *app : *QCoreApplication::instance();
}

TEST_F(PostgresStoreTest, SchemaHasTheFilesColumnsIdentitiesAndDeleteActions)
{
    Database db(uri());
    const auto columns = [&](const std::string& table) {
        std::vector<std::string> names;
        for (const auto& row : query("SELECT column_name FROM information_schema.columns WHERE table_schema = "
                                     "current_schema() AND table_name = '" +
                                     table + "' ORDER BY ordinal_position"))
            names.push_back(row[0]);
        return names;
    };
    struct Table {
        std::string name;
        std::vector<std::string> columns;
    };
    const Table expected[] = {
        {"experiments",
         {"id", "title", "description", "created_date", "modified_date", "parameters", "notes", "metadata",
          "row_version"}},
        {"attachments", {"id", "experiment_id", "file_path", "file_type", "description", "created_date"}},
        {"spectrometer_data",
         {"id", "experiment_id", "data_points", "x_axis_label", "y_axis_label", "measurement_params", "timestamp"}},
        {"calendar_events",
         {"id", "title", "description", "event_date", "event_time", "experiment_id", "reminder_minutes", "notified"}},
        {"attachment_contents", {"attachment_id", "chunk", "bytes"}},
    };
    for (const Table& t : expected) {
        EXPECT_EQ(columns(t.name), t.columns) << t.name;
        if (t.name != "attachment_contents") {
            EXPECT_EQ(query("SELECT is_identity FROM information_schema.columns WHERE table_schema = current_schema() "
                            "AND table_name = '" +
                            t.name + "' AND column_name = 'id'")[0][0],
                      "YES")
                << t.name;
        }
    }
    EXPECT_EQ(query("SELECT version FROM veltrano_schema"), (std::vector<std::vector<std::string>>{{"1"}}));
    EXPECT_EQ(query("SELECT tc.table_name, rc.delete_rule FROM information_schema.referential_constraints rc "
                    "JOIN information_schema.table_constraints tc ON tc.constraint_name = rc.constraint_name AND "
                    "tc.constraint_schema = rc.constraint_schema WHERE rc.constraint_schema = current_schema() "
                    "ORDER BY tc.table_name"),
              (std::vector<std::vector<std::string>>{{"attachment_contents", "CASCADE"},
                                                     {"attachments", "CASCADE"},
                                                     {"calendar_events", "SET NULL"},
                                                     {"spectrometer_data", "CASCADE"}}));
    EXPECT_EQ(query("SELECT column_default FROM information_schema.columns WHERE table_schema = current_schema() "
                    "AND table_name = 'calendar_events' AND column_name = 'notified'")[0][0],
              "0");

    // A second client finds the schema and changes nothing.
    const auto before = tables();
    Database again(uri());
    EXPECT_EQ(tables(), before);
}

TEST_F(PostgresStoreTest, UnreachableOrWrongLocationsFailWithAClearText)
{
    const std::string server = schema_->server_uri();
    const std::string no_database = server.substr(0, server.rfind('/')) + "/veltrano_no_such_database";
    struct Case {
        std::string what;
        QString location;
        std::string reason;  // a part of libpq's own text
    };
    const Case cases[] = {
        {"refusing server", QStringLiteral("postgresql://veltrano@127.0.0.1:%1/veltrano_test").arg(closed_port()),
         "Connection refused"},
        {"unknown database", QString::fromStdString(no_database), "veltrano_no_such_database"},
        {"malformed URI", QStringLiteral("postgresql://127.0.0.1:notaport/x"), "invalid"},
        {"unknown service", QStringLiteral("service=veltrano_no_such_service"), "veltrano_no_such_service"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            Database db(c.location);
            ADD_FAILURE() << "opened";
        } catch (const DatabaseError& e) {
            const std::string text = e.what();
            EXPECT_EQ(text.rfind("Не удалось подключиться к серверу журнала: ", 0), 0u) << text;
            EXPECT_NE(text.find(c.reason), std::string::npos) << text;
        }
    }
}

// libpq quotes the part of a location it cannot read, which may be the password.
TEST_F(PostgresStoreTest, ConnectionErrorsNeverShowThePassword)
{
    const QString port = QString::number(closed_port());
    const QString locations[] = {
        QStringLiteral("postgresql://veltrano:Sekr%zzet@127.0.0.1:%1/veltrano_test").arg(port),
        QStringLiteral("postgresql://127.0.0.1:%1/veltrano_test?password=Sekr%zzet").arg(port),
        QStringLiteral("postgresql://veltrano:Sekret@127.0.0.1:%1/veltrano_test").arg(port),
        QStringLiteral("service=veltrano_no_such_service password='Sekr\\'et'"),
    };
    for (const QString& location : locations) {
        SCOPED_TRACE(location.toStdString());
        try {
            Database db(location);
            ADD_FAILURE() << "opened";
        } catch (const DatabaseError& e) {
            const std::string text = e.what();
            EXPECT_EQ(text.rfind("Не удалось подключиться к серверу журнала: ", 0), 0u) << text;
            EXPECT_EQ(text.find("Sekr"), std::string::npos) << text;
            EXPECT_EQ(text.find("et'"), std::string::npos) << text;
        }
        // libpq is loaded now: its own reading agrees.
        EXPECT_EQ(masked_location(location).indexOf(QStringLiteral("Sekr")), -1);
    }
}

TEST_F(PostgresStoreTest, ForeignSchemaIsRefusedAndLeftUnchanged)
{
    struct Case {
        std::string what;
        std::string setup;
        std::string text;
    };
    const Case cases[] = {
        {"another program's experiments",
         "CREATE TABLE experiments (id integer, name text); "
         "INSERT INTO experiments VALUES (1, 'theirs')",
         "созданные не журналом Veltrano (experiments)"},
        {"a lone calendar", "CREATE TABLE calendar_events (x integer)", "(calendar_events)"},
        {"a newer journal",
         "CREATE TABLE veltrano_schema (version integer); INSERT INTO veltrano_schema VALUES (2); "
         "CREATE TABLE experiments (id integer)",
         "версия схемы 2, ожидается 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        veltrano::testing::ServerSchema fresh(schema_->server_uri());
        veltrano::testing::server_exec(fresh.uri().toStdString(), c.setup);
        const auto tables_of = [&] {
            return veltrano::testing::server_query(
                fresh.uri().toStdString(),
                "SELECT table_name FROM information_schema.tables WHERE table_schema = current_schema() "
                "ORDER BY table_name");
        };
        const auto before = tables_of();
        try {
            Database db(fresh.uri());
            ADD_FAILURE() << "opened";
        } catch (const DatabaseError& e) {
            EXPECT_NE(std::string(e.what()).find(c.text), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find("ничего не изменено"), std::string::npos) << e.what();
        }
        EXPECT_EQ(tables_of(), before);
    }
    veltrano::testing::server_exec(uri().toStdString(), cases[0].setup);
    EXPECT_THROW(Database{uri()}, DatabaseError);
    EXPECT_EQ(query("SELECT name FROM experiments"), (std::vector<std::vector<std::string>>{{"theirs"}}));
}

TEST_F(PostgresStoreTest, TwoWritersNeverLoseAnUpdate)
{
    Database first(uri());
    Database second(uri());
    const auto id = first.create_experiment(QStringLiteral("Опыт"), QStringLiteral("d"));
    ASSERT_TRUE(second.get_experiment(id));

    ExperimentUpdate title;
    title.title = QStringLiteral("Первый");
    first.update_experiment(id, title);
    ExperimentUpdate notes;
    notes.notes = QStringLiteral("второй");
    EXPECT_THROW(second.update_experiment(id, notes), ConcurrentChangeError);
    auto stored = *first.get_experiment(id);
    EXPECT_EQ(stored.title, QStringLiteral("Первый"));
    EXPECT_EQ(stored.notes, QString());

    // Reloaded, the second writer's change goes in on top of the first one's.
    ASSERT_TRUE(second.get_experiment(id));
    EXPECT_NO_THROW(second.update_experiment(id, notes));
    EXPECT_NO_THROW(second.update_experiment(id, notes));  // its own change is no conflict
    stored = *second.get_experiment(id);
    EXPECT_EQ(stored.title, QStringLiteral("Первый"));
    EXPECT_EQ(stored.notes, QStringLiteral("второй"));
    // The first writer now holds the older version; reading the row again
    // before the save (as the editor does for the metadata) does not hide that.
    ASSERT_TRUE(first.get_experiment(id));
    EXPECT_THROW(first.update_experiment(id, title), ConcurrentChangeError);
    // A row someone deleted is no conflict: there is nothing to overwrite.
    first.delete_experiment(id);
    EXPECT_NO_THROW(second.update_experiment(id, notes));
    EXPECT_FALSE(second.get_experiment(id));
}

TEST_F(PostgresStoreTest, InsertsFromSeveralClientsNeverCollide)
{
    Database{uri()};  // the schema exists before the writers race
    constexpr int PER_WRITER = 150;
    std::vector<std::vector<std::int64_t>> ids(3);
    std::vector<std::thread> writers;
    for (auto& out : ids)
        writers.emplace_back([&out, location = uri()] {
            Database db(location);
            for (int i = 0; i < PER_WRITER; ++i)
                out.push_back(db.create_experiment(QStringLiteral("e%1").arg(i)));
        });
    for (auto& w : writers)
        w.join();
    std::set<std::int64_t> all;
    for (const auto& list : ids)
        all.insert(list.begin(), list.end());
    EXPECT_EQ(all.size(), 3u * PER_WRITER);
    EXPECT_EQ(Database(uri()).get_experiment_list().size(), 3u * PER_WRITER);
}

TEST_F(PostgresStoreTest, WatcherHearsEveryChangeOfAnotherClient)
{
    application();
    JournalWatcher watcher(uri());
    ASSERT_TRUE(watcher.is_listening());
    Database other(uri());
    std::int64_t id = 0;
    const std::vector<std::pair<std::string, std::function<void()>>> changes = {
        {"add", [&] { id = other.create_experiment(QStringLiteral("new")); }},
        {"change",
         [&] {
             ExperimentUpdate u;
             u.title = QStringLiteral("changed");
             other.update_experiment(id, u);
         }},
        {"delete", [&] { other.delete_experiment(id); }},
    };
    for (const auto& [what, change] : changes) {
        QSignalSpy spy(&watcher, &JournalWatcher::journal_changed);
        change();
        EXPECT_TRUE(spy.count() > 0 || spy.wait(1000)) << what;
    }
    // Spectra and events leave the list alone.
    QSignalSpy added(&watcher, &JournalWatcher::journal_changed);
    const auto kept = other.create_experiment(QStringLiteral("kept"));
    ASSERT_TRUE(added.wait(1000));
    QSignalSpy quiet(&watcher, &JournalWatcher::journal_changed);
    other.add_calendar_event(QStringLiteral("ev"), QStringLiteral("2024-01-01"));
    other.add_spectrometer_data(kept, {{1, 2}});
    EXPECT_FALSE(quiet.wait(300));

    JournalWatcher file_watcher(QStringLiteral("experiments.db"));
    EXPECT_FALSE(file_watcher.is_listening());
}

TEST_F(PostgresStoreTest, AttachmentBytesTravelInChunksThroughTheServer)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    Database db(uri());
    Database other(uri());  // another workplace, with a cache folder of its own
    const auto experiment = db.create_experiment(QStringLiteral("e"));
    const QString stored_path = QStringLiteral("attachments/1_спектр.dat");
    const auto attachment = db.add_attachment(experiment, stored_path, QStringLiteral(".dat"),
                                              QStringLiteral("Спектр"));
    constexpr qint64 CHUNK = store::PostgresBackend::ATTACHMENT_CHUNK_BYTES;
    struct Case {
        qint64 size;
        int chunks;
    };
    const Case cases[] = {{0, 1}, {1, 1}, {CHUNK, 1}, {CHUNK + 1, 2}, {3 * CHUNK + 12345, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        QByteArray bytes(c.size, Qt::Uninitialized);
        for (char& b : bytes)
            b = static_cast<char>(QRandomGenerator::global()->generate());
        const QString source = dir.filePath(QStringLiteral("source.dat"));
        QFile out(source);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(bytes);
        out.close();

        db.store_attachment_bytes(attachment, source);
        EXPECT_EQ(query("SELECT count(*) FROM attachment_contents")[0][0], std::to_string(c.chunks));
        const QString cached = dir.filePath(QStringLiteral("cache/1_спектр.dat"));
        ASSERT_TRUE(QDir().mkpath(dir.filePath(QStringLiteral("cache"))));
        ASSERT_TRUE(other.fetch_attachment_bytes(attachment, cached));
        QFile in(cached);
        ASSERT_TRUE(in.open(QIODevice::ReadOnly));
        EXPECT_TRUE(in.readAll() == bytes);
    }
    // The row keeps its relative path, as reports and the details show it.
    EXPECT_EQ(other.get_attachments(experiment).at(0).file_path, stored_path);

    // A file that cannot be read stores nothing and keeps what was there.
    EXPECT_THROW(db.store_attachment_bytes(attachment, dir.filePath(QStringLiteral("missing.dat"))), DatabaseError);
    EXPECT_EQ(query("SELECT count(*) FROM attachment_contents")[0][0], "4");

    // Without bytes in the server there is nothing to fetch, and no file is made.
    const auto bare = db.add_attachment(experiment, QStringLiteral("attachments/2_b.txt"));
    EXPECT_FALSE(other.fetch_attachment_bytes(bare, dir.filePath(QStringLiteral("bare.txt"))));
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("bare.txt"))));

    db.delete_attachment(attachment);
    EXPECT_EQ(query("SELECT count(*) FROM attachment_contents")[0][0], "0");

    // A file journal keeps only paths: nothing to store or fetch.
    Database file(dir.filePath(QStringLiteral("experiments.db")));
    const auto local = file.add_attachment(file.create_experiment(QStringLiteral("e")), QStringLiteral("a.txt"));
    EXPECT_NO_THROW(file.store_attachment_bytes(local, dir.filePath(QStringLiteral("source.dat"))));
    EXPECT_FALSE(file.fetch_attachment_bytes(local, dir.filePath(QStringLiteral("copy.dat"))));
}

TEST_F(PostgresStoreTest, DroppedConnectionMidSaveWritesNothingAndReconnects)
{
    Database db(uri());
    const auto kept = db.create_experiment(QStringLiteral("before"));
    const std::string schema = schema_->name();
    try {
        db.run_in_transaction([&] {
            db.create_experiment(QStringLiteral("half"));
            // The server ends this client's session, as a restart or a network fault would.
            veltrano::testing::server_exec(
                schema_->server_uri(),
                "SELECT pg_terminate_backend(l.pid) FROM pg_locks l JOIN pg_class c ON c.oid = l.relation "
                "JOIN pg_namespace n ON n.oid = c.relnamespace WHERE n.nspname = '" +
                    schema + "' AND c.relname = 'experiments' AND l.pid <> pg_backend_pid()");
            db.add_spectrometer_data(kept, {{1, 2}});
        });
        FAIL() << "the save went through without its server";
    } catch (const ConnectionLostError& e) {
        EXPECT_EQ(std::string(e.what()).rfind("Связь с сервером журнала потеряна", 0), 0u) << e.what();
    }
    // The next operation connects anew; the half-done save left nothing.
    const auto list = db.get_experiment_list();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].id, kept);
    EXPECT_TRUE(db.get_spectrometer_data(kept).empty());
    EXPECT_GT(db.create_experiment(QStringLiteral("after")), kept);
}

// The test server stopped with SIGSTOP: its connections stay open and say
// nothing. Every wait ends with the clear text within the session's limits,
// shortened here through the location, and what was sent is dropped when the
// server wakes.
class FrozenServerTest : public PostgresStoreTest {
protected:
    void SetUp() override
    {
        PostgresStoreTest::SetUp();
        if (IsSkipped())
            return;
        if (!veltrano::testing::FrozenServer::available())
            GTEST_SKIP()
                << "the test server's processes are unknown (no VELTRANO_TEST_PG_URI_FILE): it cannot be frozen";
    }
    // One second for a statement, two for the connection.
    QString short_waits_uri() const
    {
        return uri() + QStringLiteral("%20-cstatement_timeout%3D1000&connect_timeout=2");
    }
    // Once the woken server is done with what it was sent.
    void thawed() const { veltrano::testing::wait_until_program_disconnected(schema_->server_uri()); }
};

TEST_F(FrozenServerTest, ListAndAddOfAnOpenJournalEndWithConnectionLostAndWriteNothing)
{
    using Freeze = std::function<void()>;
    struct Case {
        const char* name;
        std::function<void(Database&, std::int64_t kept, const Freeze&)> action;
    };
    const Case cases[] = {
        {"list",
         [](Database& db, std::int64_t, const Freeze& freeze) {
             freeze();
             db.get_experiment_list();
         }},
        {"add",
         [](Database& db, std::int64_t, const Freeze& freeze) {
             freeze();
             db.create_experiment(QStringLiteral("half"));
         }},
        {"spectrum of a stored experiment",
         [](Database& db, std::int64_t kept, const Freeze& freeze) {
             freeze();
             db.add_spectrometer_data(kept, {{1, 2}});
         }},
        {"save frozen between its statements",
         [](Database& db, std::int64_t, const Freeze& freeze) {
             db.run_in_transaction([&] {
                 const auto half = db.create_experiment(QStringLiteral("half"));
                 freeze();
                 db.add_spectrometer_data(half, {{1, 2}});
             });
         }},
    };
    const std::int64_t kept = Database(uri()).create_experiment(QStringLiteral("before"));
    const auto before = tables();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Database db(short_waits_uri());
        std::optional<veltrano::testing::FrozenServer> frozen;
        try {
            c.action(db, kept, [&] { frozen.emplace(); });
            ADD_FAILURE() << "the call came back from a stopped server";
        } catch (const ConnectionLostError& e) {
            const std::string text = e.what();
            EXPECT_EQ(text.rfind("Связь с сервером журнала потеряна", 0), 0u) << text;
            EXPECT_NE(text.find("сервер не отвечает 2 с"), std::string::npos) << text;
        }
        frozen.reset();
        thawed();
        EXPECT_EQ(tables(), before);
        // The next call connects anew.
        const auto list = db.get_experiment_list();
        ASSERT_EQ(list.size(), 1u);
        EXPECT_EQ(list[0].id, kept);
    }
}

TEST_F(FrozenServerTest, CommandLineListAndAddEndWithAClearTextAndWriteNothing)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString spectrum = dir.filePath(QStringLiteral("spectrum.txt"));
    QFile out(spectrum);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write("3300 0.5\n3301 0.7\n");
    out.close();
    Database(uri()).create_experiment(QStringLiteral("before"));
    const auto before = tables();
    const QString location = short_waits_uri();
    const std::vector<QStringList> commands = {
        {QStringLiteral("list"), QStringLiteral("--db"), location},
        {QStringLiteral("add"), QStringLiteral("--db"), location, spectrum},
    };
    for (const QStringList& command : commands) {
        SCOPED_TRACE(command.first().toStdString());
        QProcess p;
        {
            const veltrano::testing::FrozenServer frozen;
            p.start(QStringLiteral(VELTRANO_CLI_PATH), command);
            const bool finished = p.waitForFinished(30000);
            if (!finished)
                p.kill();
            EXPECT_TRUE(finished) << "the command waited on a stopped server";
        }
        p.waitForFinished();
        const QString text = QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError());
        EXPECT_NE(p.exitCode(), 0) << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("Не удалось подключиться к серверу журнала"))) << text.toStdString();
        thawed();
        EXPECT_EQ(tables(), before);
    }
}

// The program's busy window gives a wait up when the user cancels: the
// connection attempt and the query both end at once with their texts, and the
// observer hears of the end of every wait it was told of.
TEST_F(FrozenServerTest, CancelledWaitsEndAtOnce)
{
    class Cancelling final : public store::ServerWaitObserver {
    public:
        bool waiting(int waited_ms) override
        {
            ++waits;
            return waited_ms < 300;
        }
        void finished() override { ++ends; }
        int waits = 0;
        int ends = 0;
    };
    struct Case {
        const char* name;
        bool open_first;  // the connection is open before the server stops
        std::string text;
    };
    const Case cases[] = {
        {"connecting", false, "Не удалось подключиться к серверу журнала: подключение прервано."},
        {"reading the list", true, "ожидание ответа сервера прервано"},
    };
    Database(uri()).create_experiment(QStringLiteral("before"));
    const auto before = tables();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto observer = std::make_shared<Cancelling>();
        std::optional<Database> db;
        if (c.open_first)
            db.emplace(uri());
        store::set_server_wait_observer(observer);
        try {
            const veltrano::testing::FrozenServer frozen;
            if (!db)
                db.emplace(uri());
            db->get_experiment_list();
            ADD_FAILURE() << "the call came back from a stopped server";
        } catch (const DatabaseError& e) {
            EXPECT_NE(std::string(e.what()).find(c.text), std::string::npos) << e.what();
        }
        store::set_server_wait_observer(nullptr);
        EXPECT_GE(observer->waits, 3);
        EXPECT_EQ(observer->ends, 1);
        db.reset();
        thawed();
        EXPECT_EQ(tables(), before);
    }
}

// The watcher's retries after a lost connection meet a stopped server: each
// attempt runs on a thread of its own, and the first one after the server
// wakes listens again.
TEST_F(FrozenServerTest, WatcherReconnectsOnceTheServerWakes)
{
    application();
    JournalWatcher watcher(short_waits_uri());
    ASSERT_TRUE(watcher.is_listening());
    QSignalSpy lost(&watcher, &JournalWatcher::connection_lost);
    QSignalSpy reconnected(&watcher, &JournalWatcher::reconnected);
    veltrano::testing::server_exec(schema_->server_uri(),
                                   "SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE application_name = "
                                   "'veltrano' AND query LIKE 'LISTEN%'");
    ASSERT_TRUE(lost.count() > 0 || lost.wait(10000));
    {
        const veltrano::testing::FrozenServer frozen;
        EXPECT_FALSE(reconnected.wait(3 * JournalWatcher::RECONNECT_INTERVAL_MS));
    }
    ASSERT_TRUE(reconnected.count() > 0 || reconnected.wait(30000));
    EXPECT_TRUE(watcher.is_listening());
    QSignalSpy changed(&watcher, &JournalWatcher::journal_changed);
    Database(uri()).create_experiment(QStringLiteral("after"));
    EXPECT_TRUE(changed.count() > 0 || changed.wait(5000));
}

}  // namespace
