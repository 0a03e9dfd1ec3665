/*
 * Tests the experiment journal store (the Database class) through its public operations, and
 * checks what those operations leave behind by running raw SQL beside them. The query and exec
 * helpers send SQL either to the instance's own SQLite connection or to the test PostgreSQL
 * server, depending on which one the instance uses. StoreFixture gives each test a fresh journal:
 * a file in a temporary folder, or a schema of its own on the server. DatabaseTest runs each case
 * on both engines, and the PostgreSQL run is skipped when no server URI is configured.
 * SqliteDatabaseTest covers what only a file has: page size, locks, foreign files, open handles
 * and the attachments folder beside the journal.
 */
#include "console.h"
#include "database.h"
#include "metadata.h"
#include "pg_test_server.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <memory>
#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

using namespace veltrano;

namespace {

// Every row of a statement as texts, "<null>" for a null.
std::vector<std::vector<std::string>> sqlite_rows(sqlite3* db, const std::string& sql)
{
    // The length -1 tells SQLite to read the SQL up to its terminating NUL; when the SQL does not
    // prepare, SQLite's own error text is thrown.
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK)
        throw std::runtime_error(sqlite3_errmsg(db));
    std::vector<std::vector<std::string>> rows;
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        std::vector<std::string> row;
        for (int c = 0; c < sqlite3_column_count(stmt); ++c) {
            // Every value is read as text, so numbers come back in SQLite's text form (the integer
            // 1 as "1"), and only an SQL NULL gives a null pointer.
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, c));
            row.push_back(text ? text : "<null>");
        }
        rows.push_back(row);
    }
    // The statement is finalized only once all rows have been copied out, because the text
    // pointers stay valid only until the next step or the finalize.
    sqlite3_finalize(stmt);
    return rows;
}

// Raw SQL on the instance's own connection (a file) or on the instance's
// server, for what the API does not show.
std::vector<std::vector<std::string>> query(Database& db, const std::string& sql)
{
    // The server form passes the instance's path() on as the server URI; this is the same string
    // that the fixture built the instance from.
    if (db.is_server())
        return veltrano::testing::server_query(db.path().toStdString(), sql);
    return sqlite_rows(db.handle(), sql);
}

std::string query_one(Database& db, const std::string& sql)
{
    const auto rows = query(db, sql);
    if (rows.empty() || rows[0].empty())
        throw std::runtime_error("no row: " + sql);
    return rows[0][0];
}

// Runs a statement for its side effects only, on the same route as query, so that a test can
// change rows behind the API.
void exec(Database& db, const std::string& sql)
{
    if (db.is_server()) {
        veltrano::testing::server_exec(db.path().toStdString(), sql);
        return;
    }
    // sqlite3_exec allocates its error text with SQLite's allocator; the text is copied into a
    // std::string first and then freed with sqlite3_free, so nothing leaks when the throw leaves
    // the function.
    char* error = nullptr;
    if (sqlite3_exec(db.handle(), sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
        const std::string message = error ? error : "?";
        sqlite3_free(error);
        throw std::runtime_error(message);
    }
}

std::vector<std::string> column_names(Database& db, const std::string& table)
{
    std::vector<std::string> names;
    for (const auto& row : query(db, "PRAGMA table_info(" + table + ")"))
        names.push_back(row[1]);
    return names;
}

// A file that cannot be opened reads as an empty string. A missing write-ahead log therefore
// compares equal to another missing one.
std::string file_bytes(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll().toStdString();
}

// ASSERT_TRUE can only be used in a function that returns void, and on failure it returns from
// this helper only. Opening WriteOnly truncates the file, so an empty byte array leaves an empty
// file.
void write_file(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

bool exists(const QString& path)
{
    // The path is built from UTF-16 so that std::filesystem converts names such as the Cyrillic
    // ones below, rather than going through a narrow string in some other encoding.
    return std::filesystem::exists(std::filesystem::path(path.toStdU16String()));
}

// A connection of another program (or of an older one) to a file, without the program's opening.
class RawFile {
public:
    // The default flags create the file if it is missing. A failed open is recorded as a test
    // failure instead of a throw, so the case goes on and its later expectations report what else
    // went wrong.
    explicit RawFile(const QString& path, int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE)
    {
        if (sqlite3_open_v2(path.toUtf8().constData(), &db_, flags, nullptr) != SQLITE_OK)
            ADD_FAILURE() << "cannot open " << path.toStdString();
    }
    // SQLite normally hands back a connection handle even when the open fails, and closing a null
    // handle does nothing, so closing here is right in both cases; copying is deleted so that each
    // handle is closed once.
    ~RawFile() { sqlite3_close(db_); }
    RawFile(const RawFile&) = delete;
    RawFile& operator=(const RawFile&) = delete;

    void exec(const char* sql)
    {
        // The connection's last error message is printed beside a failed statement, so a case that
        // builds a foreign file shows which SQL did not run.
        EXPECT_EQ(sqlite3_exec(db_, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db_);
    }
    // The write-ahead log keeps its changes when this connection closes.
    void keep_log()
    {
        // With no checkpoint on close and automatic checkpoints turned off, committed changes stay
        // in the -wal file when the connection closes. Both must be set before the writes, or the
        // log would already have been copied into the main file.
        sqlite3_db_config(db_, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
        exec("PRAGMA wal_autocheckpoint = 0");
    }
    // Errors become test failures with the SQL in the message and an empty result, so a case that
    // reads a foreign file keeps running.
    std::vector<std::vector<std::string>> query(const std::string& sql)
    {
        try {
            return sqlite_rows(db_, sql);
        } catch (const std::exception& e) {
            ADD_FAILURE() << sql << ": " << e.what();
            return {};
        }
    }

private:
    // Owned handle, closed only by the destructor.
    sqlite3* db_ = nullptr;
};

const std::vector<std::string> EXPERIMENT_COLUMNS{"id",         "title", "description", "created_date", "modified_date",
                                                  "parameters", "notes", "metadata"};
const std::vector<std::string> ATTACHMENT_COLUMNS{"id",        "experiment_id", "file_path",
                                                  "file_type", "description",   "created_date"};
const std::vector<std::string> SPECTRUM_COLUMNS{"id",           "experiment_id",      "data_points", "x_axis_label",
                                                "y_axis_label", "measurement_params", "timestamp"};
const std::vector<std::string> EVENT_COLUMNS{"id",         "title",         "description",      "event_date",
                                             "event_time", "experiment_id", "reminder_minutes", "notified"};

// A text column as SQLite's quote() shows it, in SQL both engines understand.
std::string quoted(const std::string& column)
{
    // Gives SQLite's quote() rendering with plain CASE and ||, which both engines understand: a
    // NULL becomes the four characters NULL, and empty text becomes two single quotes ('').
    // Concatenating three empty columns therefore gives six quotes, while any NULL among them
    // would show up as the word.
    return "CASE WHEN " + column + " IS NULL THEN 'NULL' ELSE '''' || " + column + " || '''' END";
}

// Which store a fixture opens. DatabaseTest takes it from the test parameter.
enum class Engine { Sqlite, Postgres };

// A fresh journal per test: a file in a temporary folder, or a schema of its
// own on the test server.
class StoreFixture : public ::testing::Test {
protected:
    // Each subclass decides the engine, and SetUp reads it before anything else is made.
    virtual Engine engine() const = 0;

    void SetUp() override
    {
        // The temporary folder is needed on both engines, because the attachment tests write their
        // files into it even when the journal lives on the server.
        ASSERT_TRUE(dir_.isValid());
        if (engine() == Engine::Postgres) {
            const auto server = veltrano::testing::test_server_uri();
            // GTEST_SKIP inside SetUp also stops the test body, so a skipped server run never
            // reaches db() with an empty pointer.
            if (!server)
                GTEST_SKIP() << "VELTRANO_TEST_PG_URI is not set: no PostgreSQL server for this run";
            // The schema is made before the Database, so the instance opens into a schema that
            // already exists on the server.
            schema_ = std::make_unique<veltrano::testing::ServerSchema>(*server);
        }
        db_ = std::make_unique<Database>(db_path());
    }
    void TearDown() override
    {
        // The connection is released before the schema object that it points into.
        db_.reset();
        schema_.reset();
    }

    bool server() const { return engine() == Engine::Postgres; }
    // On the server the journal's "path" is the schema's URI; for a file it is experiments.db in
    // the temporary folder. Tests open a second instance of the same journal through this path.
    QString db_path() const { return schema_ ? schema_->uri() : dir_.filePath(QStringLiteral("experiments.db")); }
    QString path_in_dir(const QString& name) const { return dir_.filePath(name); }
    Database& db() { return *db_; }

    // Everything the journal holds: the file's bytes, or every row of the server's tables.
    std::string snapshot()
    {
        // For a file, every byte counts, so even a header rewrite with no change to any row makes
        // the snapshot differ.
        if (!server())
            return file_bytes(db_path());
        std::string out;
        // Rows are read ordered by id, so the result does not depend on the server's scan order.
        // Each value ends with the 0x1f unit separator, so adjacent values cannot run together
        // into the same string.
        for (const char* table : {"experiments", "attachments", "spectrometer_data", "calendar_events"})
            for (const auto& row : veltrano::testing::server_query(
                     db_path().toStdString(), std::string("SELECT * FROM ") + table + " ORDER BY id"))
                for (const auto& value : row)
                    out += value + "\x1f";
        return out;
    }

    // Removed with its contents when the fixture is destroyed, after TearDown.
    QTemporaryDir dir_;
    // Empty for the SQLite engine; db_path() uses whether it is set to pick the URI or the file.
    std::unique_ptr<veltrano::testing::ServerSchema> schema_;
    std::unique_ptr<Database> db_;
};

// The operations of the store, run on both engines.
class DatabaseTest : public StoreFixture, public ::testing::WithParamInterface<Engine> {
protected:
    // The engine comes from the suite's parameter, so each TEST_P runs once for each value listed
    // below.
    Engine engine() const override { return GetParam(); }
};

// The name generator turns the test names into forms such as
// Engines/DatabaseTest.IdsAreNeverReused/Sqlite instead of a numeric index.
INSTANTIATE_TEST_SUITE_P(Engines, DatabaseTest, ::testing::Values(Engine::Sqlite, Engine::Postgres),
                         [](const ::testing::TestParamInfo<Engine>& info) {
                             return info.param == Engine::Sqlite ? "Sqlite" : "Postgres";
                         });

// What only the embedded file has: its pages, its locks, its attachment folder.
class SqliteDatabaseTest : public StoreFixture {
protected:
    // Fixed to the embedded engine, so these tests never skip.
    Engine engine() const override { return Engine::Sqlite; }
};

// ---------------------------------------------------------------- schema and opening

TEST_F(SqliteDatabaseTest, FreshFileGetsFourTablesInTableOrder)
{
    // Column order is compared exactly. An extra, missing or moved column would fail here.
    EXPECT_EQ(column_names(db(), "experiments"), EXPERIMENT_COLUMNS);
    EXPECT_EQ(column_names(db(), "attachments"), ATTACHMENT_COLUMNS);
    EXPECT_EQ(column_names(db(), "spectrometer_data"), SPECTRUM_COLUMNS);
    EXPECT_EQ(column_names(db(), "calendar_events"), EVENT_COLUMNS);

    // Declared types, NOT NULL flags and defaults as created.
    const auto events = query(db(), "PRAGMA table_info(calendar_events)");
    // In table_info rows, index 2 is the declared type, 3 the NOT NULL flag and 4 the default; row
    // 7 is notified, row 3 event_date and row 4 event_time.
    EXPECT_EQ(events[7][2], "INTEGER");
    EXPECT_EQ(events[7][4], "0");
    EXPECT_EQ(events[3][3], "1");  // event_date NOT NULL
    EXPECT_EQ(events[4][3], "0");  // event_time nullable

    // Foreign keys with their delete actions.
    EXPECT_EQ(query(db(), "PRAGMA foreign_key_list(attachments)")[0][6], "CASCADE");
    EXPECT_EQ(query(db(), "PRAGMA foreign_key_list(spectrometer_data)")[0][6], "CASCADE");
    EXPECT_EQ(query(db(), "PRAGMA foreign_key_list(calendar_events)")[0][6], "SET NULL");
    // Foreign keys are enforced per connection in SQLite; a value of 1 means the program turned
    // them on for its own connection.
    EXPECT_EQ(query_one(db(), "PRAGMA foreign_keys"), "1");
    // AUTOINCREMENT keeps its counters in sqlite_sequence.
    EXPECT_EQ(query_one(db(), "SELECT count(*) FROM sqlite_master WHERE name = 'sqlite_sequence'"), "1");
}

TEST_P(DatabaseTest, ReopeningLeavesFileTablesAndRowsUnchanged)
{
    // One experiment and one event give the snapshot rows in two tables.
    const auto id = db().create_experiment(QStringLiteral("A"), QStringLiteral("d"));
    db().add_calendar_event(QStringLiteral("E"), QStringLiteral("2024-01-01"));
    // The instance is closed before the snapshot, so the file holds all committed pages and
    // nothing is still being written.
    db().close();
    const std::string before = snapshot();
    // Guards against two empty reads comparing equal.
    ASSERT_FALSE(before.empty());

    // Opening an existing journal writes nothing, so the snapshot taken with the second instance
    // open still equals the one taken before.
    Database again(db_path());
    EXPECT_EQ(snapshot(), before);
    ASSERT_TRUE(again.get_experiment(id));
    EXPECT_EQ(again.get_experiment(id)->description, QStringLiteral("d"));
    EXPECT_EQ(again.get_calendar_events().size(), 1u);
}

TEST_F(SqliteDatabaseTest, NewFileGetsLargePagesAndAnExistingOneKeepsItsOwn)
{
    // A new file gets 65536-byte pages.
    EXPECT_EQ(query_one(db(), "PRAGMA page_size"), "65536");
    db().close();
    QFile::remove(db_path());
    sqlite3* raw = nullptr;
    // A raw connection builds a file with 4096-byte pages before the program ever opens it.
    ASSERT_EQ(sqlite3_open(db_path().toUtf8().constData(), &raw), SQLITE_OK);
    // An older journal with one of the tables: a file with none of them would be refused.
    ASSERT_EQ(sqlite3_exec(raw, "PRAGMA page_size = 4096; CREATE TABLE calendar_events (id INTEGER PRIMARY KEY)",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    // The raw connection is closed, so the program's open sees the file as complete.
    sqlite3_close(raw);
    const std::string before = file_bytes(db_path());
    {
        Database existing(db_path());
        EXPECT_EQ(query_one(existing, "PRAGMA page_size"), "4096");
        // A large spectrum goes in and comes back whole, text in a text column.
        const auto id = existing.create_experiment(QStringLiteral("e"));
        Points points;
        // 30000 points, with x stepping by 0.01 from 3300 and y following a cosine scaled to
        // ±1000.
        for (int i = 0; i < 30000; ++i)
            points.push_back({3300.0 + i * 0.01, std::cos(i * 0.003) * 1e3});
        existing.add_spectrometer_data(id, points);
        // The points are stored as a JSON text, and typeof shows it is kept as text, not as a
        // blob.
        EXPECT_EQ(query_one(existing, "SELECT typeof(data_points) FROM spectrometer_data"), "text");
        // The stored text must equal json::dump_points exactly, so the reading side and the
        // writing side share one format.
        EXPECT_EQ(query_one(existing, "SELECT data_points FROM spectrometer_data"), json::dump_points(points));
        EXPECT_EQ(existing.get_spectrometer_data(id).at(0).data_points, points);
    }
    EXPECT_NE(file_bytes(db_path()), before);  // the tables were added, the page size kept
}

TEST_F(SqliteDatabaseTest, ExistingTableIsNeverAltered)
{
    // The fixture's journal is replaced by a hand-made file, which holds an experiments table with
    // only two columns and one row.
    db().close();
    QFile::remove(db_path());
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open(db_path().toUtf8().constData(), &raw), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(raw,
                           "CREATE TABLE experiments (id INTEGER PRIMARY KEY, title TEXT);"
                           "INSERT INTO experiments (title) VALUES ('old');",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(raw);

    Database db2(db_path());
    // The existing table keeps its two columns and its row: opening adds no columns.
    EXPECT_EQ(column_names(db2, "experiments"), (std::vector<std::string>{"id", "title"}));
    EXPECT_EQ(query_one(db2, "SELECT title FROM experiments"), "old");
    // Tables that were missing are created in full beside the old one.
    EXPECT_EQ(column_names(db2, "calendar_events"), EVENT_COLUMNS);
    // The list-order index needs created_date: this file simply goes without it.
    EXPECT_EQ(query_one(db2, "SELECT count(*) FROM sqlite_master WHERE type = 'index' AND tbl_name = 'experiments'"),
              "0");
}

// What SQLite means to do for a query, one line per step.
std::string query_plan(Database& db, const std::string& sql)
{
    // Rows of EXPLAIN QUERY PLAN are (id, parent, notused, detail); index 3 is the readable step
    // text, collected one per line.
    std::string plan;
    for (const auto& row : query(db, "EXPLAIN QUERY PLAN " + sql))
        plan += row[3] + "\n";
    return plan;
}

// The list order, and one experiment's spectra and attachments, are read
// through an index: neither sorts nor scans the whole table.
void expect_reads_through_indexes(Database& db)
{
    // Each entry pairs a statement with the index its plan must name. The plan alone is checked,
    // so whether any row has the given id does not matter.
    const struct {
        const char* sql;
        const char* index;
    } reads[] = {
        {"SELECT * FROM experiments ORDER BY created_date DESC, id DESC", "experiments_by_created"},
        {"SELECT * FROM spectrometer_data WHERE experiment_id = 7 ORDER BY id", "spectrometer_data_by_experiment"},
        {"SELECT * FROM attachments WHERE experiment_id = 7 ORDER BY id", "attachments_by_experiment"},
        {"DELETE FROM spectrometer_data WHERE experiment_id = 7", "spectrometer_data_by_experiment"},
    };
    for (const auto& read : reads) {
        SCOPED_TRACE(read.sql);
        // SCOPED_TRACE puts the SQL beside any failure inside the loop.
        const std::string plan = query_plan(db, read.sql);
        // The plan must name the expected index, which shows that SQLite searches or orders
        // through it.
        EXPECT_NE(plan.find(read.index), std::string::npos) << plan;
        // SQLite reports a sort step as a TEMP B-TREE. Its absence means the ORDER BY is served by
        // the index's own order.
        EXPECT_EQ(plan.find("TEMP B-TREE"), std::string::npos) << plan;
    }
}

// Every schema entry as SQLite keeps it (type, name, table, the SQL that made it).
std::vector<std::vector<std::string>> schema_entries(Database& db)
{
    // Ordered by name, so two schemas can be compared entry by entry.
    return query(db, "SELECT type, name, tbl_name, sql FROM sqlite_master ORDER BY name");
}

TEST_F(SqliteDatabaseTest, NewFileReadsThroughIndexesOfTheServersNames)
{
    // A new file must take each read through its index.
    expect_reads_through_indexes(db());
    // Indexes that SQLite makes by itself have a NULL sql, so filtering on sql keeps only the
    // three made by CREATE INDEX, and their SQL text must match exactly.
    EXPECT_EQ(query(db(), "SELECT name, tbl_name, sql FROM sqlite_master WHERE type = 'index' AND sql IS NOT NULL "
                          "ORDER BY name"),
              (std::vector<std::vector<std::string>>{
                  {"attachments_by_experiment", "attachments",
                   "CREATE INDEX attachments_by_experiment ON attachments (experiment_id)"},
                  {"experiments_by_created", "experiments",
                   "CREATE INDEX experiments_by_created ON experiments (created_date, id)"},
                  {"spectrometer_data_by_experiment", "spectrometer_data",
                   "CREATE INDEX spectrometer_data_by_experiment ON spectrometer_data (experiment_id)"},
              }));
}

// A journal made by the program before the experiment indexes: the four
// tables and the list index, with rows in each.
constexpr const char* JOURNAL_WITHOUT_EXPERIMENT_INDEXES =
    "PRAGMA page_size = 65536;"
    "CREATE TABLE IF NOT EXISTS experiments (id INTEGER PRIMARY KEY AUTOINCREMENT, title TEXT NOT NULL, "
    "description TEXT, created_date TEXT NOT NULL, modified_date TEXT NOT NULL, parameters TEXT, notes TEXT, "
    "metadata TEXT);"
    "CREATE TABLE IF NOT EXISTS attachments (id INTEGER PRIMARY KEY AUTOINCREMENT, experiment_id INTEGER NOT NULL, "
    "file_path TEXT NOT NULL, file_type TEXT, description TEXT, created_date TEXT NOT NULL, "
    "FOREIGN KEY (experiment_id) REFERENCES experiments (id) ON DELETE CASCADE);"
    "CREATE TABLE IF NOT EXISTS spectrometer_data (id INTEGER PRIMARY KEY AUTOINCREMENT, "
    "experiment_id INTEGER NOT NULL, data_points TEXT NOT NULL, x_axis_label TEXT, y_axis_label TEXT, "
    "measurement_params TEXT, timestamp TEXT, "
    "FOREIGN KEY (experiment_id) REFERENCES experiments (id) ON DELETE CASCADE);"
    "CREATE TABLE IF NOT EXISTS calendar_events (id INTEGER PRIMARY KEY AUTOINCREMENT, title TEXT NOT NULL, "
    "description TEXT, event_date TEXT NOT NULL, event_time TEXT, experiment_id INTEGER, reminder_minutes INTEGER, "
    "notified INTEGER DEFAULT 0, FOREIGN KEY (experiment_id) REFERENCES experiments (id) ON DELETE SET NULL);"
    "CREATE INDEX IF NOT EXISTS experiments_by_created ON experiments (created_date, id);"
    "INSERT INTO experiments (title, description, created_date, modified_date, parameters, notes, metadata) "
    "VALUES ('Образец', NULL, '2024-01-02T03:04:05', '2024-01-02T03:04:05', 'Power = 2', '', '{}'), "
    "('Второй', 'd', '2024-02-02T03:04:05', '2024-02-03T03:04:05', NULL, NULL, NULL);"
    "INSERT INTO attachments (experiment_id, file_path, file_type, description, created_date) "
    "VALUES (2, 'attachments/a.png', 'png', NULL, '2024-02-02T03:04:06');"
    "INSERT INTO spectrometer_data (experiment_id, data_points, x_axis_label, y_axis_label, measurement_params, "
    "timestamp) VALUES (1, '[[1.0, 2.0]]', 'Field (G)', 'Intensity', '{}', '2024-01-02T03:04:05'), "
    "(2, '[[3.0, 4.5], [5.0, -1.0]]', NULL, NULL, NULL, NULL);"
    "INSERT INTO calendar_events (title, event_date, experiment_id, reminder_minutes) "
    "VALUES ('Событие', '2024-03-01', 1, 15);";

TEST_F(SqliteDatabaseTest, OlderJournalGetsTheExperimentIndexesAndNothingElse)
{
    // The fixture's journal is deleted, so the older layout can be written in its place.
    db().close();
    QFile::remove(db_path());
    {
        // The raw connection is closed at the end of this block, before anything reads the file.
        RawFile old(db_path());
        old.exec(JOURNAL_WITHOUT_EXPERIMENT_INDEXES);
    }
    // sqlite_sequence is included so that the AUTOINCREMENT counters must stay the same too.
    const char* const tables[] = {"experiments", "attachments", "spectrometer_data", "calendar_events",
                                  "sqlite_sequence"};
    std::vector<std::vector<std::vector<std::string>>> rows_before;
    std::vector<std::vector<std::string>> schema_before;
    {
        // The old schema and rows are read read-only, so reading them cannot change the file.
        RawFile old(db_path(), SQLITE_OPEN_READONLY);
        schema_before = old.query("SELECT type, name, tbl_name, sql FROM sqlite_master ORDER BY name");
        for (const char* table : tables)
            rows_before.push_back(old.query(std::string("SELECT * FROM ") + table + " ORDER BY rowid"));
    }

    // Opening the older journal must add the two per-experiment indexes, after which all four
    // reads go through indexes.
    Database opened(db_path());
    expect_reads_through_indexes(opened);
    // The expected schema is the old one plus exactly the two new indexes, sorted by name like
    // schema_entries. Any other new or changed entry fails the comparison.
    std::vector<std::vector<std::string>> expected_schema = schema_before;
    expected_schema.push_back({"index", "attachments_by_experiment", "attachments",
                               "CREATE INDEX attachments_by_experiment ON attachments (experiment_id)"});
    expected_schema.push_back({"index", "spectrometer_data_by_experiment", "spectrometer_data",
                               "CREATE INDEX spectrometer_data_by_experiment ON spectrometer_data (experiment_id)"});
    std::sort(expected_schema.begin(), expected_schema.end(), [](const auto& a, const auto& b) { return a[1] < b[1]; });
    EXPECT_EQ(schema_entries(opened), expected_schema);
    // Every row of every table, read in rowid order, must be the same as before the open.
    for (std::size_t t = 0; t < std::size(tables); ++t)
        EXPECT_EQ(query(opened, std::string("SELECT * FROM ") + tables[t] + " ORDER BY rowid"), rows_before[t])
            << tables[t];
    // Experiment 2's stored text '[[3.0, 4.5], [5.0, -1.0]]' decodes into two points through the
    // normal read.
    EXPECT_EQ(opened.get_spectrometer_data(2).at(0).data_points, (Points{{3.0, 4.5}, {5.0, -1.0}}));
    // Closing writes everything out before the file is read as bytes.
    opened.close();

    // Added once: the next open finds them and writes nothing.
    const std::string after_first_open = file_bytes(db_path());
    Database again(db_path());
    again.close();
    // Compared with == inside EXPECT_TRUE, so a failure does not print megabytes of page bytes.
    EXPECT_TRUE(file_bytes(db_path()) == after_first_open) << "the second open wrote";
}

// The other program's file: each case makes it, and whether the program takes it for a journal.
struct ForeignFileCase {
    // Shown through SCOPED_TRACE when a case fails.
    const char* name;
    const char* sql;  // nullptr: an empty file
    bool writes_ahead;  // WAL mode with changes still in the log, as a killed writer leaves it
    // True when opening must throw ForeignDatabaseError and leave the file as it was.
    bool refused;
    std::vector<std::string> own_tables;  // the tables named when refused, or kept when opened
};

TEST_F(SqliteDatabaseTest, DatabaseOfAnotherProgramIsRefusedAndLeftByteForByte)
{
    // Five foreign files, each paired with its expected outcome: an empty file is taken as a new
    // journal; files holding only another program's tables, or in WAL mode with an unflushed log,
    // are refused; one of the journal's tables beside foreign ones, or a journal table whose name
    // differs only in case, is opened.
    const std::vector<ForeignFileCase> cases = {
        {"an empty file", nullptr, false, false, {}},
        {"only tables of another program",
         "CREATE TABLE songs (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT); CREATE TABLE albums (id INTEGER);"
         "CREATE INDEX songs_by_name ON songs (name); CREATE VIEW named AS SELECT name FROM songs;"
         "INSERT INTO songs (name) VALUES ('Первая'), ('Вторая');",
         false,
         true,
         {"albums", "named", "songs"}},
        {"another program writing ahead",
         "PRAGMA journal_mode = WAL; CREATE TABLE cache (k TEXT PRIMARY KEY, v BLOB);"
         "INSERT INTO cache VALUES ('a', x'00ff');",
         true,
         true,
         {"cache"}},
        {"another program's tables beside one of the journal's",
         "CREATE TABLE songs (id INTEGER PRIMARY KEY, name TEXT); INSERT INTO songs (name) VALUES ('Первая');"
         "CREATE TABLE calendar_events (id INTEGER PRIMARY KEY AUTOINCREMENT, title TEXT NOT NULL, "
         "description TEXT, event_date TEXT NOT NULL, event_time TEXT, experiment_id INTEGER, "
         "reminder_minutes INTEGER, notified INTEGER DEFAULT 0)",
         false,
         false,
         {"songs"}},
        {"a journal's table written in capitals",
         "CREATE TABLE Experiments (id INTEGER PRIMARY KEY, title TEXT)",
         false,
         false,
         {}},
    };
    // Closing the fixture's own journal leaves other.db as the only file under test.
    db().close();
    for (const ForeignFileCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case reuses the same path, so the file and its log are removed first and no case
        // sees what the one before it left.
        const QString path = path_in_dir(QStringLiteral("other.db"));
        const QString log = path + QStringLiteral("-wal");
        QFile::remove(path);
        QFile::remove(log);
        // The file starts out empty; SQLite turns it into a database only when a case runs SQL on
        // it.
        write_file(path, {});
        if (c.sql) {
            RawFile other(path);
            // The log must be kept before the SQL runs, so the case's changes stay in the -wal
            // file, as a killed writer leaves them.
            if (c.writes_ahead)
                other.keep_log();
            other.exec(c.sql);
        }
        // This check confirms the setup itself: a log must exist exactly in the write-ahead case.
        ASSERT_EQ(exists(log), c.writes_ahead);
        // For cases without a log, log_before is the empty string that file_bytes returns for a
        // missing file.
        const std::string before = file_bytes(path);
        const std::string log_before = file_bytes(log);

        if (c.refused) {
            try {
                // The constructor is expected to throw. If it returns, the case is marked as
                // failed, and the instance is destroyed when the try block ends.
                Database refused(path);
                ADD_FAILURE() << "opened";
            } catch (const ForeignDatabaseError& e) {
                // The error carries SQLite's SQLITE_NOTADB code, the path that was refused, and
                // the foreign file's own names. As the expected lists show, tables and views are
                // named in sorted order, but indexes such as songs_by_name are not.
                EXPECT_EQ(e.code(), SQLITE_NOTADB);
                EXPECT_EQ(e.path(), path);
                std::vector<std::string> named;
                for (const QString& table : e.tables())
                    named.push_back(table.toStdString());
                EXPECT_EQ(named, c.own_tables);
            }
            // Compared whole, not printed: a page of bytes says nothing.
            EXPECT_TRUE(file_bytes(path) == before) << "the file changed";
            EXPECT_TRUE(file_bytes(log) == log_before) << "its log changed";
            // A read-only connection confirms that no experiments table was created, which a
            // changed file would already have shown.
            RawFile other(path, SQLITE_OPEN_READONLY);
            EXPECT_EQ(other.query("SELECT count(*) FROM sqlite_master WHERE name = 'experiments'"),
                      (std::vector<std::vector<std::string>>{{"0"}}));
            // A refused case ends here; the file is removed again at the start of the next case.
            continue;
        }
        Database opened(path);
        // Each journal table must now exist. COLLATE NOCASE lets the capitalised Experiments count
        // as experiments, which shows that the open reuses it instead of creating a second table.
        for (const char* table : {"experiments", "attachments", "spectrometer_data", "calendar_events"})
            EXPECT_EQ(query_one(opened, std::string("SELECT count(*) FROM sqlite_master WHERE name = '") + table +
                                            "' COLLATE NOCASE"),
                      "1")
                << table;
        // Each foreign table kept in an opened file still holds its single row.
        for (const std::string& table : c.own_tables)
            EXPECT_EQ(query_one(opened, "SELECT count(*) FROM " + table), "1") << table;
    }
}

TEST_F(SqliteDatabaseTest, DamagedFileThrowsSqliteTextWithoutLeakingTheConnection)
{
    const QString damaged = path_in_dir(QStringLiteral("damaged.db"));
    // 4096 bytes of 'x' have no valid SQLite header.
    write_file(damaged, QByteArray(4096, 'x'));
    // Counts this process's open file descriptors through /proc/self/fd, which exists only on
    // Linux. The iterator's own descriptor is included in both counts, so it cancels out.
    const auto open_files = [] {
        std::size_t n = 0;
        for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/fd"))
            ++n;
        return n;
    };
    const std::size_t before = open_files();
    // Five failed opens: if each one left a handle open, the count would grow by at least five.
    for (int i = 0; i < 5; ++i) {
        try {
            Database bad(damaged);
            FAIL() << "opened a damaged file";
        } catch (const DatabaseError& e) {
            // The message is SQLite's own text for a file that is not a database, passed on
            // without change.
            EXPECT_STREQ(e.what(), "file is not a database");
        }
    }
    EXPECT_EQ(open_files(), before);
    // A failed open must not write to the damaged file.
    EXPECT_EQ(file_bytes(damaged), std::string(4096, 'x'));
}

TEST_F(SqliteDatabaseTest, UnopenablePathThrows)
{
    // SQLite cannot create a file inside a folder that does not exist, and the constructor reports
    // this as a DatabaseError.
    EXPECT_THROW(Database(path_in_dir(QStringLiteral("missing-folder/experiments.db"))), DatabaseError);
}

TEST_P(DatabaseTest, CloseTwiceAndClosedInstanceThrows)
{
    db().close();
    // A second close on a closed instance does nothing and throws nothing.
    EXPECT_NO_THROW(db().close());
    EXPECT_FALSE(db().is_open());

    // One call for each public operation, including create_tables, run_in_transaction and handle.
    // All of them must refuse to run on a closed instance.
    const std::vector<std::function<void(Database&)>> operations{
        [](Database& d) { d.create_tables(); },
        [](Database& d) { d.create_experiment(QStringLiteral("x")); },
        [](Database& d) { d.update_experiment(1, {}); },
        [](Database& d) { d.delete_experiment(1); },
        [](Database& d) { d.get_experiment(1); },
        [](Database& d) { d.get_all_experiments(); },
        [](Database& d) { d.add_attachment(1, QStringLiteral("f")); },
        [](Database& d) { d.get_attachments(1); },
        [](Database& d) { d.delete_attachment(1); },
        [](Database& d) { d.add_spectrometer_data(1, {}); },
        [](Database& d) { d.get_spectrometer_data(1); },
        [](Database& d) { d.delete_spectrometer_data_for_experiment(1); },
        [](Database& d) { d.add_calendar_event(QStringLiteral("t"), QStringLiteral("2024-01-01")); },
        [](Database& d) { d.get_calendar_events(); },
        [](Database& d) { d.get_upcoming_reminders(); },
        [](Database& d) { d.mark_reminder_notified(1); },
        [](Database& d) { d.delete_calendar_event(1); },
        [](Database& d) { d.run_in_transaction([] {}); },
        [](Database& d) { d.handle(); },
    };
    for (std::size_t i = 0; i < operations.size(); ++i)
        EXPECT_THROW(operations[i](db()), DatabaseError) << "operation " << i;
}

// ---------------------------------------------------------------- experiments

TEST_P(DatabaseTest, CreateExperimentStoresColumnsAndEmptyMetadataAsBraces)
{
    // An experiment with no metadata argument and one with an empty object both store "{}".
    const auto plain = db().create_experiment(QStringLiteral("Plain"));
    const auto empty = db().create_experiment(QStringLiteral("Empty"), {}, {}, {}, json::Object{});
    json::Object meta;
    json::set(meta, QStringLiteral("experiment_date"), json::Value(QStringLiteral("2024-3-5")));
    json::set(meta, QStringLiteral("spectrum_y_scale"), json::Value(10.0));
    // The title holds a quote and a semicolon. Reading it back unchanged shows that values are
    // bound as parameters, not pasted into SQL.
    const auto full = db().create_experiment(QStringLiteral("O'Brien; DROP TABLE x"), QStringLiteral("desc"),
                                             QStringLiteral("[s]\nk = v"), QStringLiteral("n"), meta);

    for (auto id : {plain, empty})
        EXPECT_EQ(db().get_experiment(id)->metadata, QStringLiteral("{}"));

    const auto plain_row = *db().get_experiment(plain);
    // Defaults are empty text, not NULL.
    EXPECT_EQ(plain_row.description, QString());
    // Empty text stored as '' in each column concatenates to six quotes. A NULL in any of them
    // would print as NULL instead.
    EXPECT_EQ(query_one(db(), "SELECT " + quoted("description") + " || " + quoted("parameters") + " || " +
                                  quoted("notes") + " FROM experiments WHERE id = " + std::to_string(plain)),
              "''''''");
    // An insert sets both dates from the same clock reading.
    EXPECT_EQ(plain_row.created_date, plain_row.modified_date);
    // Timestamps are ISO dates with seconds and an optional six-digit fraction.
    EXPECT_TRUE(std::regex_match(plain_row.created_date.toStdString(),
                                 std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{6})?)")));

    const auto r = *db().get_experiment(full);
    EXPECT_EQ(r.title, QStringLiteral("O'Brien; DROP TABLE x"));
    EXPECT_EQ(r.parameters, QStringLiteral("[s]\nk = v"));
    // Metadata is written with ", " and ": " separators and in key order, and 10.0 keeps its
    // decimal point.
    EXPECT_EQ(r.metadata, QStringLiteral("{\"experiment_date\": \"2024-3-5\", \"spectrum_y_scale\": 10.0}"));
    // A missing id gives an empty optional, not a throw.
    EXPECT_FALSE(db().get_experiment(full + 100));
}

TEST_P(DatabaseTest, UpdateWithOnlyIdChangesOnlyModifiedDate)
{
    const auto id = db().create_experiment(QStringLiteral("T"), QStringLiteral("D"), QStringLiteral("P"),
                                           QStringLiteral("N"), json::Object{{QStringLiteral("k"), json::Value(1)}});
    // The stored modified_date is set far in the past first, so the update's new timestamp must
    // differ even if it runs within the same second as the insert.
    exec(db(), "UPDATE experiments SET modified_date = '2000-01-01T00:00:00'");
    const auto before = *db().get_experiment(id);
    db().update_experiment(id, {});
    const auto after = *db().get_experiment(id);
    EXPECT_NE(after.modified_date, before.modified_date);
    EXPECT_EQ(after.title, before.title);
    EXPECT_EQ(after.description, before.description);
    EXPECT_EQ(after.parameters, before.parameters);
    EXPECT_EQ(after.notes, before.notes);
    EXPECT_EQ(after.metadata, before.metadata);
    EXPECT_EQ(after.created_date, before.created_date);
    // Updating an id that does not exist is not an error.
    EXPECT_NO_THROW(db().update_experiment(id + 50, {}));
}

TEST_P(DatabaseTest, UpdateSetsGivenColumnsInFixedOrder)
{
    const auto id = db().create_experiment(QStringLiteral("T"), QStringLiteral("D"), QStringLiteral("P"),
                                           QStringLiteral("N"), json::Object{{QStringLiteral("k"), json::Value(1)}});
    // The fields are set in the order metadata, notes, title, which differs from the order the
    // statement is expected to use.
    ExperimentUpdate update;
    update.metadata = json::Object{};
    update.notes = QString();
    update.title = QStringLiteral("New");
    // The statement text is seen on the file's connection; the server runs the same list.
    std::vector<std::string> statements;
    // The statement-trace callback on the file's own connection receives each statement's
    // unexpanded SQL text.
    if (!server())
        sqlite3_trace_v2(
            db().handle(), SQLITE_TRACE_STMT,
            [](unsigned, void* ctx, void*, void* x) {
                const char* sql = static_cast<const char*>(x);
                // With SQLITE_TRACE_STMT, SQLite passes a "--" comment instead of SQL when a
                // trigger runs, and these are skipped so only real statements are collected.
                if (std::string(sql).rfind("--", 0) != 0)
                    static_cast<std::vector<std::string>*>(ctx)->push_back(sql);
                // The trace callback's return value is ignored by SQLite.
                return 0;
            },
            &statements);
    db().update_experiment(id, update);
    if (!server()) {
        // The trace is removed before the checks, so the reads below do not add statements and the
        // callback never points at the vector after the vector is gone.
        sqlite3_trace_v2(db().handle(), 0, nullptr, nullptr);
        // Exactly one statement shows that the update runs as a single UPDATE.
        ASSERT_EQ(statements.size(), 1u);
        // The SET list follows the fixed order title, notes, metadata, then modified_date,
        // whatever order the caller filled the fields in.
        EXPECT_TRUE(std::regex_search(statements[0], std::regex(R"(SET\s+title\s*=\s*\?\s*,\s*notes\s*=\s*\?\s*,\s*)"
                                                                R"(metadata\s*=\s*\?\s*,\s*modified_date\s*=\s*\?)")))
            << statements[0];
    }
    const auto r = *db().get_experiment(id);
    EXPECT_EQ(r.title, QStringLiteral("New"));
    EXPECT_EQ(r.description, QStringLiteral("D"));
    EXPECT_EQ(r.parameters, QStringLiteral("P"));
    EXPECT_EQ(r.notes, QString());  // empty text is written, not skipped
    // The table holds only one experiment. Its notes show as '', so empty text is stored rather
    // than NULL.
    EXPECT_EQ(query_one(db(), "SELECT " + quoted("notes") + " FROM experiments"), "''");
    // An empty metadata object is written as {}.
    EXPECT_EQ(r.metadata, QStringLiteral("{}"));
}

TEST_P(DatabaseTest, AllExperimentsNewestFirst)
{
    const auto a = db().create_experiment(QStringLiteral("a"));
    const auto b = db().create_experiment(QStringLiteral("b"));
    const auto c = db().create_experiment(QStringLiteral("c"));
    // a and c get the same created_date; b gets an earlier hour with a fractional second.
    exec(db(), "UPDATE experiments SET created_date = '2024-05-01T10:00:00' WHERE id = " + std::to_string(a));
    exec(db(), "UPDATE experiments SET created_date = '2024-05-01T09:00:00.500000' WHERE id = " + std::to_string(b));
    exec(db(), "UPDATE experiments SET created_date = '2024-05-01T10:00:00' WHERE id = " + std::to_string(c));
    std::vector<std::int64_t> ids;
    for (const auto& r : db().get_all_experiments())
        ids.push_back(r.id);
    // Equal timestamps: the later row first.
    EXPECT_EQ(ids, (std::vector<std::int64_t>{c, a, b}));
}

TEST_P(DatabaseTest, ExperimentListHoldsTheListColumnsInListOrder)
{
    const auto a = db().create_experiment(QStringLiteral("a"), QStringLiteral("первый"), QStringLiteral("k = v"),
                                          QStringLiteral("n"), json::Object{{QStringLiteral("k"), json::Value(1)}});
    const auto b = db().create_experiment(QStringLiteral("b"));
    const auto c = db().create_experiment(QStringLiteral("c"), QStringLiteral("третий"));
    exec(db(), "UPDATE experiments SET created_date = '2024-05-01T10:00:00' WHERE id IN (" + std::to_string(a) + ", " +
                   std::to_string(c) + ")");
    // b's description is set to NULL, so both reads must handle a NULL in the same way.
    exec(db(), "UPDATE experiments SET description = NULL WHERE id = " + std::to_string(b));
    const auto full = db().get_all_experiments();
    const auto list = db().get_experiment_list();
    // The light list must match the full read row for row, in the same order and with the same
    // five values.
    ASSERT_EQ(list.size(), full.size());
    for (std::size_t i = 0; i < list.size(); ++i) {
        EXPECT_EQ(list[i].id, full[i].id);
        EXPECT_EQ(list[i].title, full[i].title);
        EXPECT_EQ(list[i].description, full[i].description);
        EXPECT_EQ(list[i].created_date, full[i].created_date);
        EXPECT_EQ(list[i].modified_date, full[i].modified_date);
        // The light list leaves parameters, notes and metadata unset.
        EXPECT_FALSE(list[i].parameters || list[i].notes || list[i].metadata) << "row " << i;
    }
}

TEST_P(DatabaseTest, IdsAreNeverReused)
{
    db().create_experiment(QStringLiteral("a"));
    const auto newest = db().create_experiment(QStringLiteral("b"));
    // The newest id is deleted before the next insert, so a reused id would equal it.
    db().delete_experiment(newest);
    EXPECT_GT(db().create_experiment(QStringLiteral("c")), newest);

    const auto e = db().create_experiment(QStringLiteral("d"));
    const auto att = db().add_attachment(e, QStringLiteral("none"));
    db().delete_attachment(att);
    // Attachments keep their own counter: an id freed by a delete is not handed out again.
    EXPECT_GT(db().add_attachment(e, QStringLiteral("none")), att);
    const auto ev = db().add_calendar_event(QStringLiteral("t"), QStringLiteral("2024-01-01"));
    db().delete_calendar_event(ev);
    // Calendar events follow the same rule.
    EXPECT_GT(db().add_calendar_event(QStringLiteral("t"), QStringLiteral("2024-01-01")), ev);
}

TEST_P(DatabaseTest, DeletingExperimentCascadesAndNullsEventLinks)
{
    const auto keep = db().create_experiment(QStringLiteral("keep"));
    const auto gone = db().create_experiment(QStringLiteral("gone"));
    db().add_attachment(gone, QStringLiteral("missing-file.txt"));
    db().add_attachment(keep, QStringLiteral("other.txt"));
    db().add_spectrometer_data(gone, {{1, 2}});
    db().add_spectrometer_data(keep, {{3, 4}});
    // Both events have a reminder of 5 minutes; one is linked to the experiment that will be
    // deleted, the other to the one that is kept.
    const auto linked = db().add_calendar_event(QStringLiteral("ev"), QStringLiteral("2024-01-01"), {}, {}, gone, 5);
    const auto other = db().add_calendar_event(QStringLiteral("ev2"), QStringLiteral("2024-01-02"), {}, {}, keep, 5);

    // Deleting an experiment removes its attachments and spectra, and nothing of the other
    // experiment.
    db().delete_experiment(gone);
    EXPECT_FALSE(db().get_experiment(gone));
    EXPECT_TRUE(db().get_attachments(gone).empty());
    EXPECT_TRUE(db().get_spectrometer_data(gone).empty());
    EXPECT_EQ(db().get_attachments(keep).size(), 1u);
    EXPECT_EQ(db().get_spectrometer_data(keep).size(), 1u);
    const auto events = db().get_calendar_events();
    // Events are ordered by date, so the 2024-01-01 event comes first. It survives with its link
    // set to null, while the other event keeps its link.
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].id, linked);
    EXPECT_EQ(events[0].experiment_id, std::nullopt);
    EXPECT_EQ(events[1].id, other);
    EXPECT_EQ(events[1].experiment_id, keep);
}

// ---------------------------------------------------------------- attachments

TEST_P(DatabaseTest, AttachmentFilesAreDeletedWithTheirRows)
{
    const auto id = db().create_experiment(QStringLiteral("e"));
    // Attachment files live in an attachments folder inside the temporary folder.
    ASSERT_TRUE(QDir(dir_.path()).mkdir(QStringLiteral("attachments")));
    const QString absolute = path_in_dir(QStringLiteral("attachments/спектр №1.txt"));
    write_file(absolute, "a");
    write_file(path_in_dir(QStringLiteral("attachments/отчёт.pdf")), "b");
    write_file(path_in_dir(QStringLiteral("attachments/single.dat")), "c");
    ASSERT_TRUE(QDir(dir_.path()).mkdir(QStringLiteral("attachments/a folder")));

    // Stored paths are relative to the working directory.
    const QString old_cwd = QDir::currentPath();
    // Relative stored paths are resolved against the working directory, so the test moves into the
    // temporary folder and moves back before its final checks.
    ASSERT_TRUE(QDir::setCurrent(dir_.path()));
    // One attachment is stored by its absolute path, the rest by relative ones; one names a file
    // that was never made and one names a folder.
    db().add_attachment(id, absolute, QStringLiteral(".txt"), QStringLiteral("Спектр"));
    db().add_attachment(id, QStringLiteral("attachments/отчёт.pdf"), QStringLiteral(".pdf"));
    db().add_attachment(id, QStringLiteral("attachments/never-existed.txt"));
    db().add_attachment(id, QStringLiteral("attachments/a folder"));
    const auto single = db().add_attachment(id, QStringLiteral("attachments/single.dat"));

    const auto rows = db().get_attachments(id);
    ASSERT_EQ(rows.size(), 5u);
    // The absolute path is stored exactly as given, and no description reads back as empty text.
    EXPECT_EQ(rows[0].file_path, absolute);
    EXPECT_EQ(rows[0].file_type, QStringLiteral(".txt"));
    EXPECT_EQ(rows[0].description, QStringLiteral("Спектр"));
    EXPECT_EQ(rows[1].description, QString());

    // Deleting one attachment removes its file along with its row.
    db().delete_attachment(single);
    EXPECT_FALSE(exists(path_in_dir(QStringLiteral("attachments/single.dat"))));
    EXPECT_EQ(db().get_attachments(id).size(), 4u);
    // Deleting a row that is already gone, or an id that never existed, does not throw.
    EXPECT_NO_THROW(db().delete_attachment(single));  // row already gone
    EXPECT_NO_THROW(db().delete_attachment(9999));

    // Deleting the experiment removes the remaining attachment files. The file that never existed
    // and the folder cause no error.
    EXPECT_NO_THROW(db().delete_experiment(id));
    QDir::setCurrent(old_cwd);
    EXPECT_FALSE(exists(absolute));
    EXPECT_FALSE(exists(path_in_dir(QStringLiteral("attachments/отчёт.pdf"))));
    EXPECT_TRUE(exists(path_in_dir(QStringLiteral("attachments/a folder"))));  // folders are not attachment files
    EXPECT_TRUE(db().get_attachments(id).empty());
}

TEST_P(DatabaseTest, DeleteAttachmentWithMissingFileDeletesRow)
{
    const auto id = db().create_experiment(QStringLiteral("e"));
    const auto att = db().add_attachment(id, path_in_dir(QStringLiteral("gone.txt")));
    EXPECT_NO_THROW(db().delete_attachment(att));
    EXPECT_TRUE(db().get_attachments(id).empty());
}

TEST_F(SqliteDatabaseTest, OnlyFilesInsideTheJournalsAttachmentsFolderAreDeleted)
{
    // The journal lives in its own folder; "outside" is a sibling the user owns.
    const QString journal = path_in_dir(QStringLiteral("journal"));
    // The journal sits in its own folder with attachments/sub inside it, and outside is a sibling
    // folder at the same level.
    ASSERT_TRUE(QDir().mkpath(journal + QStringLiteral("/attachments/sub")));
    ASSERT_TRUE(QDir().mkpath(path_in_dir(QStringLiteral("outside"))));
    const QString outside = path_in_dir(QStringLiteral("outside/precious.txt"));
    const QString link = journal + QStringLiteral("/attachments/link.txt");
    // A symlink inside attachments points at the outside file, so deleting it would reach that
    // file.
    std::filesystem::create_symlink(outside.toStdString(), link.toStdString());
    Database journal_db(journal + QStringLiteral("/experiments.db"));

    struct Row {
        QString stored;  // as the row names it, relative to the working directory
        QString on_disk;  // the file it reaches
        bool deleted;
    };
    // Paths escaping with "..", an absolute outside path and the symlink must never be deleted.
    // Paths that resolve into the journal's attachments folder, whether relative, through sub/..
    // or absolute, are deleted.
    const std::vector<Row> rows = {
        {outside, outside, false},
        {QStringLiteral("../outside/precious.txt"), outside, false},
        {QStringLiteral("attachments/../../outside/precious.txt"), outside, false},
        {QStringLiteral("attachments/sub/../../../outside/precious.txt"), outside, false},
        {QStringLiteral("attachments/link.txt"), link, false},
        {QStringLiteral("attachments/1_спектр.txt"), journal + QStringLiteral("/attachments/1_спектр.txt"), true},
        {QStringLiteral("attachments/sub/../2_a.txt"), journal + QStringLiteral("/attachments/2_a.txt"), true},
        {journal + QStringLiteral("/attachments/3_b.txt"), journal + QStringLiteral("/attachments/3_b.txt"), true},
    };
    const QString old_cwd = QDir::currentPath();
    // Stored relative paths resolve from the working directory, which is set to the journal's
    // folder.
    ASSERT_TRUE(QDir::setCurrent(journal));
    QStringList console;
    // Console lines are collected by reference. The sink is cleared before the list goes out of
    // scope.
    set_console_sink([&](const QString& line, bool) { console << line; });
    // Each row is tried once through deleting the single attachment and once through deleting the
    // whole experiment.
    for (const bool whole_experiment : {false, true}) {
        for (const Row& row : rows) {
            SCOPED_TRACE(row.stored.toStdString() + (whole_experiment ? " (experiment)" : " (attachment)"));
            // The outside file is rewritten each time, so a deletion in an earlier iteration
            // cannot hide a later one.
            write_file(outside, "keep");
            if (!row.deleted)
                ASSERT_TRUE(exists(row.on_disk));
            else
                write_file(row.on_disk, "x");
            console.clear();
            const auto id = journal_db.create_experiment(QStringLiteral("e"));
            const auto att = journal_db.add_attachment(id, row.stored);
            if (whole_experiment)
                journal_db.delete_experiment(id);
            else
                journal_db.delete_attachment(att);
            // The row is always removed, even when its file is kept.
            EXPECT_TRUE(journal_db.get_attachments(id).empty());
            EXPECT_EQ(exists(row.on_disk), !row.deleted);
            // Each refusal to delete a file writes exactly one console line, and a deletion writes
            // none.
            EXPECT_EQ(console.size(), row.deleted ? 0 : 1);
        }
    }
    set_console_sink({});
    QDir::setCurrent(old_cwd);
    // After every iteration, the outside file and the symlink both still exist.
    EXPECT_TRUE(exists(outside));
    EXPECT_TRUE(exists(link));
}

TEST_F(SqliteDatabaseTest, LockedDeleteKeepsTheRowsAndTheirFiles)
{
    ASSERT_TRUE(QDir(dir_.path()).mkdir(QStringLiteral("attachments")));
    const QString file = path_in_dir(QStringLiteral("attachments/1_a.txt"));
    write_file(file, "a");
    const auto id = db().create_experiment(QStringLiteral("e"));
    const auto att = db().add_attachment(id, file);

    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(db_path().toUtf8().constData(), &other), SQLITE_OK);
    // BEGIN IMMEDIATE takes the write lock on a second connection, so the program's deletes cannot
    // commit.
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    // Only some exception is required here, not a particular type.
    EXPECT_THROW(db().delete_attachment(att), std::exception);
    EXPECT_THROW(db().delete_experiment(id), std::exception);
    // The file survives when the row delete fails, so a failed delete never leaves a row pointing
    // at a removed file.
    EXPECT_TRUE(exists(file));
    // Rolling back and closing the other connection releases the lock.
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    // The attachment row is still there after both failed deletes.
    EXPECT_EQ(db().get_attachments(id).size(), 1u);

    // With the lock gone, the same delete removes both the row and the file.
    db().delete_experiment(id);
    EXPECT_FALSE(exists(file));
}

// ---------------------------------------------------------------- failing writes and transactions

TEST_P(DatabaseTest, FailingWriteThrowsAndLeavesFileUnchanged)
{
    const auto id = db().create_experiment(QStringLiteral("e"));
    // A foreign-key failure must leave the journal's snapshot exactly as it was.
    const std::string before = snapshot();
    try {
        db().add_attachment(id + 1, QStringLiteral("f.txt"));
        FAIL() << "foreign key not enforced";
    } catch (const DatabaseError& e) {
        // Each engine's own text.
        EXPECT_STREQ(e.what(), server() ? "insert or update on table \"attachments\" violates foreign key "
                                          "constraint \"attachments_experiment_id_fkey\""
                                        : "FOREIGN KEY constraint failed");
    }
    EXPECT_THROW(db().add_spectrometer_data(id + 1, {{1, 2}}), DatabaseError);
    EXPECT_EQ(snapshot(), before);
    EXPECT_TRUE(db().get_attachments(id + 1).empty());
    // The connection stays usable.
    EXPECT_GT(db().add_attachment(id, QStringLiteral("f.txt")), 0);
}

TEST_P(DatabaseTest, WritesAreVisibleToOtherConnectionsAtOnce)
{
    // A second instance opened on the same journal.
    Database other(db_path());
    const auto id = db().create_experiment(QStringLiteral("shared"));
    // An insert on one instance is visible to the other at once.
    ASSERT_TRUE(other.get_experiment(id));
    ExperimentUpdate update;
    update.title = QStringLiteral("changed");
    // The update made through the second instance is read back through the first.
    other.update_experiment(id, update);
    EXPECT_EQ(db().get_experiment(id)->title, QStringLiteral("changed"));
}

TEST_P(DatabaseTest, RunInTransactionCommitsAllOrNothing)
{
    const auto keep = db().create_experiment(QStringLiteral("keep"));
    Database other(db_path());

    // Both writes in the callback commit together, and the second instance sees them.
    db().run_in_transaction([&] {
        db().create_experiment(QStringLiteral("one"));
        db().add_attachment(keep, QStringLiteral("f"));
    });
    EXPECT_EQ(other.get_all_experiments().size(), 2u);

    const std::string before = snapshot();
    // The nested run_in_transaction does not commit on its own. When the outer callback fails, the
    // nested event is undone with the rest.
    EXPECT_THROW(db().run_in_transaction([&] {
        db().create_experiment(QStringLiteral("two"));
        db().run_in_transaction([&] { db().add_calendar_event(QStringLiteral("ev"), QStringLiteral("2024-01-01")); });
        db().add_attachment(keep + 100, QStringLiteral("f"));  // foreign key failure
    }),
                 DatabaseError);
    // The snapshot shows that nothing from the failed transaction remains.
    EXPECT_EQ(snapshot(), before);
    EXPECT_EQ(db().get_all_experiments().size(), 2u);
    EXPECT_TRUE(db().get_calendar_events().empty());

    // An exception of any type from the callback rolls the transaction back and reaches the caller
    // unchanged, here as std::logic_error.
    EXPECT_THROW(db().run_in_transaction([&] {
        db().delete_experiment(keep);
        throw std::logic_error("stop");
    }),
                 std::logic_error);
    // The rolled-back delete leaves the experiment and its cascaded attachment in place.
    EXPECT_TRUE(other.get_experiment(keep));
    EXPECT_EQ(other.get_attachments(keep).size(), 1u);

    // Nothing stays locked afterwards.
    EXPECT_NO_THROW(other.create_experiment(QStringLiteral("after")));
}

// ---------------------------------------------------------------- spectra and JSON columns

TEST_P(DatabaseTest, SpectrumRoundTripWithNaNAndDefaults)
{
    const auto id = db().create_experiment(QStringLiteral("e"));
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // The points include NaN, both infinities, a very large and a very small number, and 0.1 +
    // 0.2, which is not exactly 0.3.
    const Points points{{330.5, 0.012}, {1e-05, nan}, {1e16, -2.0}, {-inf, inf}, {3, 0.1 + 0.2}};
    const auto sid = db().add_spectrometer_data(id, points);
    // The second spectrum has no points, its own labels, empty parameters and an explicit
    // timestamp.
    db().add_spectrometer_data(id, {}, QStringLiteral("B"), QStringLiteral("I"), json::Object{},
                               QStringLiteral("2024-01-01T10:00:00"));

    EXPECT_EQ(query_one(db(), "SELECT data_points FROM spectrometer_data WHERE id = " + std::to_string(sid)),
              "[[330.5, 0.012], [1e-05, NaN], [1e+16, -2.0], [-Infinity, Infinity], [3.0, 0.30000000000000004]]");
    EXPECT_EQ(query_one(db(), "SELECT measurement_params FROM spectrometer_data WHERE id = " + std::to_string(sid)),
              "{}");

    const auto rows = db().get_spectrometer_data(id);
    ASSERT_EQ(rows.size(), 2u);
    const auto& r = rows[0];
    EXPECT_EQ(r.id, sid);
    EXPECT_EQ(r.experiment_id, id);
    ASSERT_EQ(r.data_points.size(), points.size());
    for (std::size_t i = 0; i < points.size(); ++i) {
        EXPECT_EQ(r.data_points[i].x, points[i].x) << i;
        // NaN never equals itself, so the NaN point is checked with isnan.
        if (std::isnan(points[i].y))
            EXPECT_TRUE(std::isnan(r.data_points[i].y));
        else
            EXPECT_EQ(r.data_points[i].y, points[i].y) << i;
    }
    // Missing labels default to Wavelength and Intensity.
    EXPECT_EQ(r.x_axis_label, QStringLiteral("Wavelength"));
    EXPECT_EQ(r.y_axis_label, QStringLiteral("Intensity"));
    EXPECT_TRUE(r.measurement_params.empty());
    // The first spectrum was given no timestamp, but one was filled in with the current time.
    ASSERT_TRUE(r.timestamp);
    EXPECT_TRUE(
        std::regex_match(r.timestamp->toStdString(), std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{6})?)")));
    // An explicit timestamp is kept exactly as given.
    EXPECT_EQ(rows[1].timestamp, QStringLiteral("2024-01-01T10:00:00"));
    EXPECT_EQ(rows[1].x_axis_label, QStringLiteral("B"));
    EXPECT_TRUE(rows[1].data_points.empty());

    // An empty timestamp counts as absent.
    const auto third = db().add_spectrometer_data(id, {}, QStringLiteral("x"), QStringLiteral("y"), std::nullopt,
                                                  QString());
    // An empty timestamp argument does not leave empty text in the column.
    EXPECT_NE(query_one(db(), "SELECT timestamp FROM spectrometer_data WHERE id = " + std::to_string(third)), "");

    // Deleting an experiment's spectra leaves the experiment itself in place.
    db().delete_spectrometer_data_for_experiment(id);
    EXPECT_TRUE(db().get_spectrometer_data(id).empty());
    EXPECT_TRUE(db().get_experiment(id));
}

// A spectrum whose record is larger than the blocks SQLite takes from its own
// allocator: stored in a transaction that is rolled back, then for good.
TEST_F(SqliteDatabaseTest, LargeSpectrumRoundTripThroughWholePageBlocks)
{
    // 400,000 points with x spread evenly from 3300 at the first point to 3500 at the last
    // (200·i/(n−1)), and y a small sine.
    Points points(400'000);
    for (std::size_t i = 0; i < points.size(); ++i)
        points[i] = {3300.0 + 200.0 * double(i) / double(points.size() - 1), std::sin(double(i) * 1e-3) * 1e-3};
    const auto id = db().create_experiment(QStringLiteral("e"));
    // The first insert is rolled back by the thrown exception, so no spectrum may remain.
    EXPECT_THROW(db().run_in_transaction([&] {
        db().add_spectrometer_data(id, points);
        throw std::runtime_error("rolled back");
    }),
                 std::runtime_error);
    EXPECT_TRUE(db().get_spectrometer_data(id).empty());

    const auto sid = db().add_spectrometer_data(id, points);
    const std::string text = query_one(db(),
                                       "SELECT data_points FROM spectrometer_data WHERE id = " + std::to_string(sid));
    // The stored text is larger than 16 MiB (16 << 20 = 16,777,216 bytes).
    EXPECT_GT(text.size(), std::size_t(16) << 20);
    // The large text must match dump_points byte for byte, and must decode back to the same
    // points.
    EXPECT_EQ(text, json::dump_points(points));
    const auto rows = db().get_spectrometer_data(id);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].data_points, points);
}

TEST_P(DatabaseTest, CyrillicIsStoredEscapedAndReadBackUnchanged)
{
    // The metadata holds Cyrillic text and a character outside the Basic Multilingual Plane.
    json::Object meta{{QStringLiteral("Образец"), json::Value(QStringLiteral("Образец 😀"))}};
    const auto id = db().create_experiment(QStringLiteral("Опыт"), {}, {}, {}, meta);
    json::Object params{{QStringLiteral("Температура"), json::Value(QStringLiteral("77 К"))},
                        {QStringLiteral("ascii"), json::Value(QStringLiteral("v"))}};
    db().add_spectrometer_data(id, {{1, 2}}, QStringLiteral("Поле"), QStringLiteral("Интенсивность"), params);

    const std::string stored_meta = query_one(db(), "SELECT metadata FROM experiments");
    EXPECT_EQ(stored_meta, "{\"\\u041e\\u0431\\u0440\\u0430\\u0437\\u0435\\u0446\": "
                           "\"\\u041e\\u0431\\u0440\\u0430\\u0437\\u0435\\u0446 \\ud83d\\ude00\"}");
    const std::string stored_params = query_one(db(), "SELECT measurement_params FROM spectrometer_data");
    EXPECT_EQ(stored_params.find_first_of("\x80\xff"), std::string::npos);  // pure ASCII
    // One of the parameter keys appears in its escaped form.
    EXPECT_NE(stored_params.find("\\u0422\\u0435\\u043c"), std::string::npos);

    // Parsing the stored metadata gives back the original object, and plain columns such as the
    // title keep their Cyrillic text as it was.
    EXPECT_EQ(metadata::parse(db().get_experiment(id)->metadata), meta);
    EXPECT_EQ(db().get_experiment(id)->title, QStringLiteral("Опыт"));
    const auto rows = db().get_spectrometer_data(id);
    ASSERT_EQ(rows.size(), 1u);
    // The escaped parameters decode back to the original object.
    EXPECT_EQ(rows[0].measurement_params, params);
    EXPECT_EQ(rows[0].x_axis_label, QStringLiteral("Поле"));
}

TEST_P(DatabaseTest, StoredSpectrumTextDecoding)
{
    const auto id = db().create_experiment(QStringLiteral("e"));
    // Each insert first clears the table, so each case reads exactly one spectrum row, with the
    // given SQL literals pasted in as they are.
    const auto insert = [&](const std::string& points, const std::string& params) {
        exec(db(), "DELETE FROM spectrometer_data");
        exec(db(), "INSERT INTO spectrometer_data (experiment_id, data_points, measurement_params) VALUES (" +
                       std::to_string(id) + ", " + points + ", " + params + ")");
    };
    struct Case {
        std::string points, params;
        bool fails;
        // Marks the case that can only be built in a file.
        bool file_only = false;  // a server's text column holds no bytes
    };
    // NULL or empty parameters and an empty point list are accepted. Truncated or empty point
    // text, parameters that fail to parse or are not an object, points that are not numbers, and a
    // number in place of text all throw json::ParseError.
    const Case cases[] = {
        {"'[[1, 2]]'", "NULL", false},
        {"'[[1, 2]]'", "''", false},
        {"'[]'", "'{\"a\": \"b\"}'", false},
        {"'[[1, 2]'", "NULL", true},  // truncated
        {"''", "NULL", true},  // empty points text
        {"'[[1, 2]]'", "'{bad'", true},  // undecodable parameters
        {"'[[1, 2]]'", "'[1, 2]'", true},  // parameters not an object
        {"'[[1, \"2\"]]'", "NULL", true},  // not numbers
        {"CAST('[[1, 2]]' AS BLOB)", "NULL", false, true},  // bytes read as text
        {"5", "NULL", true},  // a number, not a text
    };
    for (const auto& c : cases) {
        // The blob case is skipped on the server.
        if (c.file_only && server())
            continue;
        insert(c.points, c.params);
        if (c.fails) {
            EXPECT_THROW(db().get_spectrometer_data(id), json::ParseError) << c.points << " " << c.params;
        } else {
            const auto rows = db().get_spectrometer_data(id);
            ASSERT_EQ(rows.size(), 1u);
            // The raw insert gives no timestamp, and the NULL reads back as an empty optional.
            EXPECT_EQ(rows[0].timestamp, std::nullopt);
        }
    }
}

// ---------------------------------------------------------------- calendar events

TEST_P(DatabaseTest, CalendarEventsRangeAndOrder)
{
    const auto add = [&](const char* date, const char* time) {
        return db().add_calendar_event(QStringLiteral("t"), QString::fromLatin1(date), QString::fromLatin1(time));
    };
    // Events are added out of order, so the order read back must come from the query.
    const auto mar1 = add("2024-03-01", "");
    const auto feb29_nine = add("2024-02-29", "09:00");
    const auto feb1_ten = add("2024-02-01", "10:30");
    const auto feb29_untimed = add("2024-02-29", "");
    const auto jan31 = add("2024-01-31", "23:59");
    const auto feb1_eight = add("2024-02-01", "08:00");

    const auto ids = [](const std::vector<CalendarEventRecord>& events) {
        std::vector<std::int64_t> out;
        for (const auto& e : events)
            out.push_back(e.id);
        return out;
    };
    // Expected order is by date, then time, with an event that has no time before the timed ones
    // of the same day, as 2024-02-29 shows.
    const std::vector<std::int64_t> all{jan31, feb1_eight, feb1_ten, feb29_untimed, feb29_nine, mar1};
    EXPECT_EQ(ids(db().get_calendar_events()), all);
    // Both ends of the range are inclusive: events on 2024-02-01 and 2024-02-29 are returned.
    EXPECT_EQ(ids(db().get_calendar_events(QStringLiteral("2024-02-01"), QStringLiteral("2024-02-29"))),
              (std::vector<std::int64_t>{feb1_eight, feb1_ten, feb29_untimed, feb29_nine}));
    // When one bound is missing or empty, nothing is filtered: all six events come back, even
    // though the other bound alone would have excluded some.
    EXPECT_EQ(ids(db().get_calendar_events(QStringLiteral("2024-02-01"), std::nullopt)), all);
    EXPECT_EQ(ids(db().get_calendar_events(std::nullopt, QStringLiteral("2024-02-29"))), all);
    EXPECT_EQ(ids(db().get_calendar_events(QStringLiteral("2024-02-01"), QString())), all);
    // A range with no events gives an empty list.
    EXPECT_TRUE(db().get_calendar_events(QStringLiteral("2025-01-01"), QStringLiteral("2025-01-31")).empty());

    const auto e = db().get_calendar_events(QStringLiteral("2024-03-01"), QStringLiteral("2024-03-01"));
    ASSERT_EQ(e.size(), 1u);
    // Fields not given default to empty text, no experiment link and zero reminder and notified
    // values.
    EXPECT_EQ(e[0].title, QStringLiteral("t"));
    EXPECT_EQ(e[0].event_time, QString());
    EXPECT_EQ(e[0].description, QString());
    EXPECT_EQ(e[0].experiment_id, std::nullopt);
    EXPECT_EQ(e[0].reminder_minutes, 0);
    EXPECT_EQ(e[0].notified, 0);
}

TEST_P(DatabaseTest, UpcomingRemindersIgnoreDatesAndRespectNotified)
{
    const auto past = db().add_calendar_event(QStringLiteral("past"), QStringLiteral("2000-01-01"),
                                              QStringLiteral("10:00"), {}, std::nullopt, 5);
    const auto future = db().add_calendar_event(QStringLiteral("future"), QStringLiteral("2999-12-31"), {}, {},
                                                std::nullopt, 5);
    const auto past_untimed = db().add_calendar_event(QStringLiteral("past, no time"), QStringLiteral("2000-01-01"), {},
                                                      {}, std::nullopt, 60);
    db().add_calendar_event(QStringLiteral("none"), QStringLiteral("2024-01-01"), {}, {}, std::nullopt, 0);
    db().add_calendar_event(QStringLiteral("negative"), QStringLiteral("2024-01-01"), {}, {}, std::nullopt, -5);

    // Dates do not matter: events with reminder_minutes above zero that are not yet notified are
    // returned, both past and future. Zero and negative reminders are left out.
    auto reminders = db().get_upcoming_reminders();
    ASSERT_EQ(reminders.size(), 3u);
    // Reminders come in event order, and the untimed event on 2000-01-01 comes before the timed
    // one on the same day.
    EXPECT_EQ(reminders[0].id, past_untimed);
    EXPECT_EQ(reminders[1].id, past);
    EXPECT_EQ(reminders[2].id, future);
    db().delete_calendar_event(past_untimed);

    // After the untimed event is deleted, marking the past event as notified removes it from the
    // reminders, leaving only the future one.
    db().mark_reminder_notified(past);
    reminders = db().get_upcoming_reminders();
    ASSERT_EQ(reminders.size(), 1u);
    EXPECT_EQ(reminders[0].id, future);
    // The past event, now the earliest left, keeps its row, with notified now read as 1.
    EXPECT_EQ(db().get_calendar_events()[0].notified, 1);

    db().delete_calendar_event(future);
    // Deleting the last pending event leaves no reminders.
    EXPECT_TRUE(db().get_upcoming_reminders().empty());
}

}  // namespace
