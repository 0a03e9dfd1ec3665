/*
 * Keeps a journal in a SQLite file. The constructor opens or creates the file, refuses one whose
 * tables belong to something else, and gives a new, empty file large pages; create_tables then
 * makes the four tables and their indexes. Each read or write prepares a Statement, which owns one
 * prepared statement, binds parameters by position and turns columns into records by the fixed
 * column orders declared at the top. run_in_transaction nests through a depth counter, so the
 * deleting methods run inside a caller's transaction or open their own; spectrum points are parsed
 * straight from SQLite's incremental reader when the file is UTF-8.
 */
#include "sqlite_backend.h"

#include "sqlite_setup.h"

#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <iterator>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace veltrano::store {

namespace {

// How long a statement waits for another connection's lock on the file before it fails as busy.
constexpr int BUSY_TIMEOUT_MS = 5000;

// Spectra are megabytes of text: large pages mean few writes and short overflow
// chains. Only a file without pages gets it; an existing file keeps its own.
constexpr const char* NEW_FILE_PAGE_SIZE = "PRAGMA page_size = 65536";

// Run in this order: the later tables name experiments(id), so with foreign keys on, deleting an
// experiment deletes its attachments and spectra and clears the link of its calendar events. IF
// NOT EXISTS makes running them on a complete file change nothing.
constexpr const char* CREATE_STATEMENTS[] = {
    "CREATE TABLE IF NOT EXISTS experiments ("
    "id INTEGER PRIMARY KEY AUTOINCREMENT, "
    "title TEXT NOT NULL, "
    "description TEXT, "
    "created_date TEXT NOT NULL, "
    "modified_date TEXT NOT NULL, "
    "parameters TEXT, "
    "notes TEXT, "
    "metadata TEXT)",

    "CREATE TABLE IF NOT EXISTS attachments ("
    "id INTEGER PRIMARY KEY AUTOINCREMENT, "
    "experiment_id INTEGER NOT NULL, "
    "file_path TEXT NOT NULL, "
    "file_type TEXT, "
    "description TEXT, "
    "created_date TEXT NOT NULL, "
    "FOREIGN KEY (experiment_id) REFERENCES experiments (id) ON DELETE CASCADE)",

    "CREATE TABLE IF NOT EXISTS spectrometer_data ("
    "id INTEGER PRIMARY KEY AUTOINCREMENT, "
    "experiment_id INTEGER NOT NULL, "
    "data_points TEXT NOT NULL, "
    "x_axis_label TEXT, "
    "y_axis_label TEXT, "
    "measurement_params TEXT, "
    "timestamp TEXT, "
    "FOREIGN KEY (experiment_id) REFERENCES experiments (id) ON DELETE CASCADE)",

    "CREATE TABLE IF NOT EXISTS calendar_events ("
    "id INTEGER PRIMARY KEY AUTOINCREMENT, "
    "title TEXT NOT NULL, "
    "description TEXT, "
    "event_date TEXT NOT NULL, "
    "event_time TEXT, "
    "experiment_id INTEGER, "
    "reminder_minutes INTEGER, "
    "notified INTEGER DEFAULT 0, "
    "FOREIGN KEY (experiment_id) REFERENCES experiments (id) ON DELETE SET NULL)",
};

// The tables a file must hold one of to be taken for a journal.
constexpr std::string_view JOURNAL_TABLES[] = {"experiments", "attachments", "spectrometer_data", "calendar_events"};

// The list order (newest first) read without sorting the whole table, and one
// experiment's spectra and attachments found without reading every row (the
// server's names). A journal of an older program gets them at its next open.
// Only a help: a file whose table lacks the columns, or that cannot be
// written, opens without them.
constexpr const char* INDEX_STATEMENTS[] = {
    "CREATE INDEX IF NOT EXISTS experiments_by_created ON experiments (created_date, id)",
    "CREATE INDEX IF NOT EXISTS attachments_by_experiment ON attachments (experiment_id)",
    "CREATE INDEX IF NOT EXISTS spectrometer_data_by_experiment ON spectrometer_data (experiment_id)",
};

// Column lists in table order; the readers below rely on these positions.
constexpr const char* EXPERIMENT_COLUMNS =
    "id, title, description, created_date, modified_date, parameters, notes, metadata";
constexpr const char* ATTACHMENT_COLUMNS = "id, experiment_id, file_path, file_type, description, created_date";
// The points are read apart from the row (read_points), so the row asks only for their type.
constexpr const char* SPECTRUM_COLUMNS =
    "id, experiment_id, typeof(data_points), x_axis_label, y_axis_label, measurement_params, timestamp";
constexpr const char* EVENT_COLUMNS =
    "id, title, description, event_date, event_time, experiment_id, reminder_minutes, notified";

// The code and the file let the user be told what happened (user_errors).
DatabaseError sqlite_error(sqlite3* db, const std::string& message)
{
    // Without a handle (an allocation failed) the code is SQLITE_NOMEM and the file name is empty.
    const char* file = db ? sqlite3_db_filename(db, "main") : nullptr;
    return DatabaseError(message, db ? sqlite3_extended_errcode(db) : SQLITE_NOMEM,
                         file ? QString::fromUtf8(file) : QString());
}

[[noreturn]] void throw_sqlite(sqlite3* db)
{
    // sqlite3_errmsg describes the most recent failing call on db, so this is called right after
    // it.
    throw sqlite_error(db, sqlite3_errmsg(db));
}

// Owns one prepared statement and finalizes it on destruction, so early returns and throws leave
// none behind; each failing call throws DatabaseError with SQLite's message and code.
class Statement {
public:
    Statement(sqlite3* db, std::string_view sql) : db_(db)
    {
        // Only the first statement in sql is compiled: the tail pointer is not asked for.
        if (sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &stmt_, nullptr) != SQLITE_OK) {
            // A throwing constructor runs no destructor, so the statement is finalized here, after
            // the error was built from the handle's message.
            const DatabaseError error = sqlite_error(db, sqlite3_errmsg(db));
            sqlite3_finalize(stmt_);
            throw error;
        }
    }
    ~Statement() { sqlite3_finalize(stmt_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    void bind(int index, const QString& text)
    {
        const QByteArray utf8 = text.toUtf8();
        // A null pointer would bind NULL; empty text is a value like any other.
        const char* data = utf8.isNull() ? "" : utf8.constData();
        // SQLITE_TRANSIENT makes SQLite copy the bytes, since utf8 is gone when this returns.
        check(sqlite3_bind_text64(stmt_, index, data, static_cast<sqlite3_uint64>(utf8.size()), SQLITE_TRANSIENT,
                                  SQLITE_UTF8));
    }
    // The caller keeps the bytes alive until the statement has run: no copy of large texts.
    void bind_static(int index, std::string_view utf8)
    {
        // A default-constructed string_view has no data pointer; it binds empty text, not NULL.
        const char* data = utf8.data() ? utf8.data() : "";
        check(sqlite3_bind_text64(stmt_, index, data, static_cast<sqlite3_uint64>(utf8.size()), SQLITE_STATIC,
                                  SQLITE_UTF8));
    }
    void bind(int index, std::int64_t value) { check(sqlite3_bind_int64(stmt_, index, value)); }
    void bind(int index, const std::optional<std::int64_t>& value)
    {
        // An absent value binds SQL NULL; insert_row uses this for every null column, whatever its
        // type.
        check(value ? sqlite3_bind_int64(stmt_, index, *value) : sqlite3_bind_null(stmt_, index));
    }

    // True while a row is available.
    bool step()
    {
        // Any code other than a row or done, such as busy after the timeout ran out or a failed
        // constraint, throws.
        const int rc = sqlite3_step(stmt_);
        if (rc == SQLITE_ROW)
            return true;
        if (rc == SQLITE_DONE)
            return false;
        throw_sqlite(db_);
    }
    void run()
    {
        // Steps until done and ignores any rows: for statements run only for their effect.
        while (step()) {
        }
    }

    bool is_null(int col) const { return sqlite3_column_type(stmt_, col) == SQLITE_NULL; }
    // Points into SQLite's own buffer, valid until the next step.
    std::string_view raw_text(int col) const
    {
        // SQLite gives numbers as their text too; a null pointer means either a NULL value or a
        // failed allocation, and the error code tells them apart.
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, col));
        const int size = sqlite3_column_bytes(stmt_, col);
        if (!text) {
            if (sqlite3_errcode(db_) == SQLITE_NOMEM)
                throw_sqlite(db_);
            // A NULL reads as empty text; callers that must tell them apart ask is_null first.
            return {};
        }
        return {text, static_cast<std::size_t>(size)};
    }
    QString text(int col) const
    {
        // Decoding copies out of SQLite's buffer, so the QString outlives the next step.
        const std::string_view t = raw_text(col);
        return QString::fromUtf8(t.data(), static_cast<qsizetype>(t.size()));
    }
    std::optional<QString> optional_text(int col) const
    {
        if (is_null(col))
            return std::nullopt;
        return text(col);
    }
    // A NULL reads as 0 here.
    std::int64_t integer(int col) const { return sqlite3_column_int64(stmt_, col); }
    std::optional<std::int64_t> optional_integer(int col) const
    {
        if (is_null(col))
            return std::nullopt;
        return integer(col);
    }

private:
    void check(int rc)
    {
        if (rc != SQLITE_OK)
            throw_sqlite(db_);
    }

    sqlite3* db_;
    sqlite3_stmt* stmt_ = nullptr;
};

void execute(sqlite3* db, std::string_view sql)
{
    // For statements without parameters; the statement is finalized as soon as it has run.
    Statement(db, sql).run();
}

bool is_journal_table(std::string_view name)
{
    // Lowers only the file's name, since the list is already lower case: "Experiments" matches,
    // "experiments_old" does not, its length differing.
    const auto same = [name](std::string_view table) {
        return std::equal(name.begin(), name.end(), table.begin(), table.end(),
                          [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; });
    };
    return std::any_of(std::begin(JOURNAL_TABLES), std::end(JOURNAL_TABLES), same);
}

// A file with tables of which none is the journal's belongs to another
// program: it is refused before anything is written to it. Only reads here.
void refuse_foreign_database(sqlite3* db, const QString& path)
{
    // Tables and views by name, skipping SQLite's own sqlite_ names; the backslash makes the
    // underscore literal, which LIKE otherwise takes for any one character.
    Statement s(db, "SELECT name FROM sqlite_master WHERE type IN ('table', 'view') "
                    "AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\' ORDER BY name");
    std::vector<QString> tables;
    while (s.step()) {
        // One journal table is enough to accept the file, and the scan stops there.
        if (is_journal_table(s.raw_text(0)))
            return;
        tables.push_back(s.text(0));
    }
    // A file with pages but no tables or views is taken as a journal still to be filled.
    if (tables.empty())
        return;
    // The names found go with the error, so the user can be told what the file holds.
    throw ForeignDatabaseError("the database has tables but none of the journal's", SQLITE_NOTADB, path,
                               std::move(tables));
}

std::string select_sql(const char* columns, const char* rest)
{
    return std::string("SELECT ") + columns + rest;
}

// The columns the experiment list shows and searches, in the first five places.
ExperimentRecord read_list_columns(const Statement& s)
{
    // Only the first five columns are read; parameters, notes and metadata stay empty.
    ExperimentRecord r;
    r.id = s.integer(0);
    r.title = s.text(1);
    r.description = s.optional_text(2);
    r.created_date = s.text(3);
    r.modified_date = s.text(4);
    return r;
}

ExperimentRecord read_experiment(const Statement& s)
{
    ExperimentRecord r = read_list_columns(s);
    r.parameters = s.optional_text(5);
    r.notes = s.optional_text(6);
    r.metadata = s.optional_text(7);
    return r;
}

AttachmentRecord read_attachment(const Statement& s)
{
    AttachmentRecord r;
    r.id = s.integer(0);
    r.experiment_id = s.integer(1);
    r.file_path = s.text(2);
    r.file_type = s.optional_text(3);
    r.description = s.optional_text(4);
    r.created_date = s.text(5);
    return r;
}

// A stored value read through SQLite's incremental I/O: a window at a time,
// without SQLite first gathering the whole value into one buffer.
class BlobSource : public json::PointsSource {
public:
    // PointsSource is given the value's full length in bytes up front.
    BlobSource(sqlite3* db, sqlite3_blob* blob)
        : PointsSource(static_cast<std::size_t>(sqlite3_blob_bytes(blob))), db_(db), blob_(blob)
    {}
    ~BlobSource() override { sqlite3_blob_close(blob_); }
    BlobSource(const BlobSource&) = delete;
    BlobSource& operator=(const BlobSource&) = delete;

    // The parser may read two parts at once; the handle is used by one at a
    // time whatever SQLite's own threading mode.
    void read(std::size_t offset, char* out, std::size_t n) override
    {
        // Serializes readers: each read seeks and copies through the one blob handle.
        const std::lock_guard lock(mutex_);
        // Reads exactly n bytes at offset or fails; a change to the row while it is open makes the
        // handle fail, and that throws.
        if (sqlite3_blob_read(blob_, out, static_cast<int>(n), static_cast<int>(offset)) != SQLITE_OK)
            throw_sqlite(db_);
    }

private:
    sqlite3* db_;
    sqlite3_blob* blob_;
    std::mutex mutex_;
};

bool is_utf8_file(sqlite3* db)
{
    Statement s(db, "PRAGMA encoding");
    // The incremental reader gives the stored bytes without conversion, so only a UTF-8 file's
    // bytes are UTF-8 text.
    return s.step() && s.raw_text(0) == "UTF-8";
}

// Text (or bytes) of a UTF-8 file go through the window reader; anything else
// is read as a whole value, as SQLite converts it.
Points read_points(sqlite3* db, std::int64_t row_id, std::string_view type, bool utf8)
{
    sqlite3_blob* blob = nullptr;
    // type is typeof(data_points): a NULL or number, or an open that fails, takes the whole-value
    // path below.
    if (utf8 && (type == "text" || type == "blob") &&
        sqlite3_blob_open(db, "main", "spectrometer_data", "data_points", row_id, 0, &blob) == SQLITE_OK) {
        BlobSource source(db, blob);
        return json::parse_points(source);
    }
    // Closing a null handle does nothing; this covers an open that failed.
    sqlite3_blob_close(blob);
    Statement s(db, "SELECT data_points FROM spectrometer_data WHERE id = ?");
    s.bind(1, row_id);
    // The outer statement saw this row, but it is gone now.
    if (!s.step())
        throw DatabaseError("spectrum row vanished while it was read");
    // A NULL value reaches the parser as empty text; a number as SQLite's text for it.
    return json::parse_points(s.raw_text(0));
}

SpectrumRecord read_spectrum(sqlite3* db, const Statement& s, bool utf8)
{
    SpectrumRecord r;
    r.id = s.integer(0);
    r.experiment_id = s.integer(1);
    // Column 2 holds the type name from typeof, not the points themselves.
    r.data_points = read_points(db, r.id, s.raw_text(2), utf8);
    r.x_axis_label = s.optional_text(3);
    r.y_axis_label = s.optional_text(4);
    // A NULL params column becomes an empty object.
    r.measurement_params = s.is_null(5) ? json::Object{} : detail::decode_params(s.raw_text(5));
    r.timestamp = s.optional_text(6);
    return r;
}

CalendarEventRecord read_event(const Statement& s)
{
    CalendarEventRecord r;
    r.id = s.integer(0);
    r.title = s.text(1);
    r.description = s.optional_text(2);
    r.event_date = s.text(3);
    r.event_time = s.optional_text(4);
    r.experiment_id = s.optional_integer(5);
    r.reminder_minutes = s.optional_integer(6);
    // Optional though the column defaults to 0, since a copied row may hold NULL.
    r.notified = s.optional_integer(7);
    return r;
}

}  // namespace

SqliteBackend::SqliteBackend(const QString& path)
{
    const QByteArray file = path.toUtf8();
    prepare_sqlite();
    // A missing file is created; a file that cannot be opened for writing fails here rather than
    // opening read-only.
    if (sqlite3_open_v2(file.constData(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
        // SQLite may return a handle even when opening fails; it must be closed, and only with one
        // is there a message to read.
        const std::string message = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(SQLITE_NOMEM);
        const int code = db_ ? sqlite3_extended_errcode(db_) : SQLITE_NOMEM;
        sqlite3_close(db_);
        db_ = nullptr;
        throw DatabaseError(message, code, path);
    }
    try {
        sqlite3_busy_timeout(db_, BUSY_TIMEOUT_MS);
        // SQLite turns foreign keys off for each new connection; the cascades in CREATE_STATEMENTS
        // depend on this line.
        execute(db_, "PRAGMA foreign_keys = ON");
        bool new_file = false;
        {
            Statement pages(db_, "PRAGMA page_count");
            // No pages means nothing was ever written, the only state in which the page size can
            // still change.
            new_file = pages.step() && pages.integer(0) == 0;
        }
        if (new_file) {
            execute(db_, NEW_FILE_PAGE_SIZE);
            // The cache's page budget was counted in pages of the old size: set it
            // again, else it would hold 16 times the memory it is meant to.
            std::string cache_size = "PRAGMA cache_size = ";
            {
                Statement size(db_, "PRAGMA cache_size");
                cache_size += size.step() ? std::to_string(size.integer(0)) : std::string("-2000");
            }
            execute(db_, cache_size);
        } else {
            // An existing file is checked before anything is written to it.
            refuse_foreign_database(db_, path);
        }
    } catch (...) {
        // Nothing was written: a file that writes ahead keeps its log as it was.
        sqlite3_db_config(db_, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
        sqlite3_close(db_);
        db_ = nullptr;
        throw;
    }
}

SqliteBackend::~SqliteBackend()
{
    // sqlite3_close_v2 waits for statements and blob handles still open instead of failing; a null
    // handle does nothing.
    sqlite3_close_v2(db_);
}

void SqliteBackend::run_in_transaction(const std::function<void()>& work)
{
    // Nested: the work joins the outer transaction, and a throw reaches the outer call, which
    // rolls back the whole of it.
    if (transaction_depth_ > 0) {
        work();
        return;
    }
    // IMMEDIATE takes the write lock at once, so a conflict appears here, within the busy timeout,
    // rather than in the middle of the work.
    execute(db_, "BEGIN IMMEDIATE");
    ++transaction_depth_;
    auto roll_back = [this] {
        // The depth drops first, so it returns to zero even if ROLLBACK itself fails.
        --transaction_depth_;
        // An error such as a full disk may already have ended the transaction.
        if (!sqlite3_get_autocommit(db_)) {
            try {
                execute(db_, "ROLLBACK");
            } catch (const DatabaseError&) {
            }
        }
    };
    try {
        work();
    } catch (...) {
        roll_back();
        throw;
    }
    try {
        // A failed COMMIT, such as busy or disk full, can leave the transaction open; roll_back
        // ends it.
        execute(db_, "COMMIT");
    } catch (...) {
        roll_back();
        throw;
    }
    --transaction_depth_;
}

void SqliteBackend::create_tables()
{
    // Deferred: reopening a complete file takes no write lock.
    if (transaction_depth_ > 0) {
        // Inside a caller's transaction only the tables are made; the indexes wait for an open
        // outside one.
        for (const char* sql : CREATE_STATEMENTS)
            execute(db_, sql);
        return;
    }
    execute(db_, "BEGIN");
    try {
        for (const char* sql : CREATE_STATEMENTS)
            execute(db_, sql);
        // Inside the same transaction (one commit, one set of syncs for a new
        // file), but a failing index leaves the tables and the other indexes standing.
        for (const char* index : INDEX_STATEMENTS) {
            // A savepoint for each index, so undoing one failing index keeps the tables and the
            // indexes before it.
            execute(db_, "SAVEPOINT journal_index");
            // sqlite3_exec instead of execute, so a failure comes back as a code rather than a
            // throw.
            if (sqlite3_exec(db_, index, nullptr, nullptr, nullptr) != SQLITE_OK) {
                if (sqlite3_get_autocommit(db_)) {
                    // The failure (a full disk) ended the whole transaction: the tables alone.
                    execute(db_, "BEGIN");
                    for (const char* sql : CREATE_STATEMENTS)
                        execute(db_, sql);
                    execute(db_, "COMMIT");
                    return;
                }
                // ROLLBACK TO leaves the savepoint open, so the RELEASE below runs after a success
                // and after a failure alike.
                execute(db_, "ROLLBACK TO journal_index");
            }
            execute(db_, "RELEASE journal_index");
        }
        execute(db_, "COMMIT");
    } catch (...) {
        if (!sqlite3_get_autocommit(db_)) {
            try {
                execute(db_, "ROLLBACK");
            } catch (const DatabaseError&) {
            }
        }
        throw;
    }
}

std::int64_t SqliteBackend::create_experiment(const QString& title, const QString& description,
                                              const QString& parameters, const QString& notes,
                                              std::string_view metadata_json, const QString& now)
{
    Statement s(db_, "INSERT INTO experiments (title, description, created_date, modified_date, parameters, notes, "
                     "metadata) VALUES (?, ?, ?, ?, ?, ?, ?)");
    s.bind(1, title);
    s.bind(2, description);
    s.bind(3, now);
    s.bind(4, now);
    s.bind(5, parameters);
    s.bind(6, notes);
    // metadata_json must stay alive until run below, as bind_static does not copy it.
    s.bind_static(7, metadata_json);
    s.run();
    return sqlite3_last_insert_rowid(db_);
}

void SqliteBackend::update_experiment(std::int64_t experiment_id, const ExperimentUpdate& update,
                                      std::string_view metadata_json, const QString& now)
{
    // With only title and notes given the text is "UPDATE experiments SET title = ?, notes = ?,
    // modified_date = ? WHERE id = ?", bound with title, notes, now, id in places 1 to 4; an
    // unknown id changes no row and raises no error.
    std::string sql = "UPDATE experiments SET ";
    const auto add = [&sql](const char* column, bool given) {
        if (given) {
            sql += column;
            sql += " = ?, ";
        }
    };
    add("title", update.title.has_value());
    add("description", update.description.has_value());
    add("parameters", update.parameters.has_value());
    add("notes", update.notes.has_value());
    add("metadata", update.metadata.has_value());
    sql += "modified_date = ? WHERE id = ?";

    Statement s(db_, sql);
    int index = 0;
    // Binds in the order the add calls above wrote the columns; changing one list means changing
    // the other. The metadata place takes metadata_json, not the text in update.metadata.
    for (const auto* text : {&update.title, &update.description, &update.parameters, &update.notes})
        if (*text)
            s.bind(++index, **text);
    if (update.metadata)
        s.bind_static(++index, metadata_json);
    s.bind(++index, now);
    s.bind(++index, experiment_id);
    s.run();
}

std::vector<AttachmentRecord> SqliteBackend::delete_experiment(std::int64_t experiment_id)
{
    std::vector<AttachmentRecord> attachments;
    run_in_transaction([&] {
        // Read before the delete, which cascades to the attachment rows, and in the same
        // transaction, so the list returned matches what was removed.
        attachments = get_attachments(experiment_id);
        Statement s(db_, "DELETE FROM experiments WHERE id = ?");
        s.bind(1, experiment_id);
        s.run();
    });
    return attachments;
}

std::optional<ExperimentRecord> SqliteBackend::get_experiment(std::int64_t experiment_id)
{
    Statement s(db_, select_sql(EXPERIMENT_COLUMNS, " FROM experiments WHERE id = ?"));
    s.bind(1, experiment_id);
    if (!s.step())
        return std::nullopt;
    return read_experiment(s);
}

std::vector<ExperimentRecord> SqliteBackend::get_all_experiments()
{
    // Newest first; id breaks ties between equal created_date texts, in the order of the
    // experiments_by_created index.
    Statement s(db_, select_sql(EXPERIMENT_COLUMNS, " FROM experiments ORDER BY created_date DESC, id DESC"));
    std::vector<ExperimentRecord> rows;
    while (s.step())
        rows.push_back(read_experiment(s));
    return rows;
}

std::vector<ExperimentRecord> SqliteBackend::get_experiment_list()
{
    // The long texts are neither copied by the sort nor decoded: a list of
    // thousands would spend most of its time on them.
    Statement s(db_, "SELECT id, title, description, created_date, modified_date FROM experiments "
                     "ORDER BY created_date DESC, id DESC");
    std::vector<ExperimentRecord> rows;
    while (s.step())
        rows.push_back(read_list_columns(s));
    return rows;
}

std::int64_t SqliteBackend::add_attachment(std::int64_t experiment_id, const QString& file_path,
                                           const QString& file_type, const QString& description, const QString& now)
{
    Statement s(db_, "INSERT INTO attachments (experiment_id, file_path, file_type, description, created_date) "
                     "VALUES (?, ?, ?, ?, ?)");
    s.bind(1, experiment_id);
    s.bind(2, file_path);
    s.bind(3, file_type);
    s.bind(4, description);
    s.bind(5, now);
    s.run();
    return sqlite3_last_insert_rowid(db_);
}

std::vector<AttachmentRecord> SqliteBackend::get_attachments(std::int64_t experiment_id)
{
    // Ascending id gives the order in which they were added.
    Statement s(db_, select_sql(ATTACHMENT_COLUMNS, " FROM attachments WHERE experiment_id = ? ORDER BY id"));
    s.bind(1, experiment_id);
    std::vector<AttachmentRecord> rows;
    while (s.step())
        rows.push_back(read_attachment(s));
    return rows;
}

std::optional<QString> SqliteBackend::delete_attachment(std::int64_t attachment_id)
{
    std::optional<QString> file_path;
    run_in_transaction([&] {
        {
            Statement s(db_, "SELECT file_path FROM attachments WHERE id = ?");
            s.bind(1, attachment_id);
            // A missing row or a NULL path leaves nullopt; the delete runs anyway and matches
            // nothing.
            if (s.step() && !s.is_null(0))
                file_path = s.text(0);
        }
        Statement s(db_, "DELETE FROM attachments WHERE id = ?");
        s.bind(1, attachment_id);
        s.run();
    });
    return file_path;
}

std::int64_t SqliteBackend::add_spectrum(std::int64_t experiment_id, std::string_view points_text,
                                         const QString& x_axis_label, const QString& y_axis_label,
                                         std::string_view params_json, const QString& timestamp)
{
    Statement s(db_, "INSERT INTO spectrometer_data (experiment_id, data_points, x_axis_label, y_axis_label, "
                     "measurement_params, timestamp) VALUES (?, ?, ?, ?, ?, ?)");
    s.bind(1, experiment_id);
    s.bind_static(2, points_text);
    s.bind(3, x_axis_label);
    s.bind(4, y_axis_label);
    s.bind_static(5, params_json);
    s.bind(6, timestamp);
    s.run();
    return sqlite3_last_insert_rowid(db_);
}

std::vector<SpectrumRecord> SqliteBackend::get_spectrometer_data(std::int64_t experiment_id)
{
    // Asked on each call, as the file's encoding decides how read_points reads.
    const bool utf8 = is_utf8_file(db_);
    Statement s(db_, select_sql(SPECTRUM_COLUMNS, " FROM spectrometer_data WHERE experiment_id = ? ORDER BY id"));
    s.bind(1, experiment_id);
    std::vector<SpectrumRecord> rows;
    // read_spectrum reads each row's points through a second access while s is still on that row.
    while (s.step())
        rows.push_back(read_spectrum(db_, s, utf8));
    return rows;
}

void SqliteBackend::delete_spectrometer_data_for_experiment(std::int64_t experiment_id)
{
    Statement s(db_, "DELETE FROM spectrometer_data WHERE experiment_id = ?");
    s.bind(1, experiment_id);
    s.run();
}

std::int64_t SqliteBackend::add_calendar_event(const QString& title, const QString& event_date,
                                               const QString& event_time, const QString& description,
                                               std::optional<std::int64_t> experiment_id, std::int64_t reminder_minutes)
{
    Statement s(db_, "INSERT INTO calendar_events (title, description, event_date, event_time, experiment_id, "
                     "reminder_minutes, notified) VALUES (?, ?, ?, ?, ?, ?, 0)");
    s.bind(1, title);
    s.bind(2, description);
    s.bind(3, event_date);
    s.bind(4, event_time);
    s.bind(5, experiment_id);
    s.bind(6, reminder_minutes);
    s.run();
    return sqlite3_last_insert_rowid(db_);
}

std::vector<CalendarEventRecord> SqliteBackend::get_calendar_events(const std::optional<QString>& start_date,
                                                                    const std::optional<QString>& end_date)
{
    // A range needs both dates, non-empty; otherwise all events come back. BETWEEN is inclusive
    // and compares text, so dates must be stored in a form that sorts as text.
    const bool ranged = start_date && end_date && !start_date->isEmpty() && !end_date->isEmpty();
    std::string sql = select_sql(EVENT_COLUMNS, " FROM calendar_events");
    if (ranged)
        sql += " WHERE event_date BETWEEN ? AND ?";
    sql += " ORDER BY event_date, event_time, id";
    Statement s(db_, sql);
    if (ranged) {
        s.bind(1, *start_date);
        s.bind(2, *end_date);
    }
    std::vector<CalendarEventRecord> rows;
    while (s.step())
        rows.push_back(read_event(s));
    return rows;
}

std::vector<CalendarEventRecord> SqliteBackend::get_upcoming_reminders()
{
    // reminder_minutes > 0 leaves out NULL and zero, and notified = 0 leaves out NULL.
    Statement s(db_, select_sql(EVENT_COLUMNS, " FROM calendar_events WHERE reminder_minutes > 0 AND notified = 0"
                                               " ORDER BY event_date, event_time, id"));
    std::vector<CalendarEventRecord> rows;
    while (s.step())
        rows.push_back(read_event(s));
    return rows;
}

void SqliteBackend::mark_reminder_notified(std::int64_t event_id)
{
    Statement s(db_, "UPDATE calendar_events SET notified = 1 WHERE id = ?");
    s.bind(1, event_id);
    s.run();
}

void SqliteBackend::delete_calendar_event(std::int64_t event_id)
{
    Statement s(db_, "DELETE FROM calendar_events WHERE id = ?");
    s.bind(1, event_id);
    s.run();
}

void SqliteBackend::for_each_row(std::string_view table, const std::vector<std::string>& columns,
                                 const std::function<void(const RawRow&)>& row)
{
    // Table and column names are written into the SQL text, since a parameter stands only for a
    // value; rows come in id order, so the table needs an id column.
    Statement s(db_, "SELECT " + detail::column_list(columns) + " FROM " + std::string(table) + " ORDER BY id");
    // One buffer for every row: the callback sees the values only during its call, then they are
    // overwritten.
    RawRow values(columns.size());
    while (s.step()) {
        for (std::size_t c = 0; c < columns.size(); ++c) {
            const int col = static_cast<int>(c);
            if (s.is_null(col))
                values[c].reset();
            else
                values[c] = std::string(s.raw_text(col));
        }
        row(values);
    }
}

void SqliteBackend::insert_row(std::string_view table, const std::vector<std::string>& columns, const RawRow& row)
{
    std::string marks;
    // Three columns give "?, ?, ?".
    for (std::size_t c = 0; c < columns.size(); ++c)
        marks += c ? ", ?" : "?";
    Statement s(db_,
                "INSERT INTO " + std::string(table) + " (" + detail::column_list(columns) + ") VALUES (" + marks + ")");
    for (std::size_t c = 0; c < row.size(); ++c) {
        const int index = static_cast<int>(c) + 1;
        if (row[c])
            s.bind_static(index, *row[c]);
        else
            s.bind(index, std::optional<std::int64_t>());
    }
    s.run();
}

std::int64_t SqliteBackend::count_rows(std::string_view table)
{
    Statement s(db_, "SELECT count(*) FROM " + std::string(table));
    return s.step() ? s.integer(0) : 0;
}

}  // namespace veltrano::store
