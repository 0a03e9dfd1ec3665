#include "database.h"

#include "console.h"
#include "journal_paths.h"
#include "local_time.h"

#include <sqlite3.h>

#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <system_error>

namespace veltrano {

namespace {

constexpr int BUSY_TIMEOUT_MS = 5000;

// Spectra are megabytes of text: large pages mean few writes and short overflow
// chains. Only a file without pages gets it; an existing file keeps its own.
constexpr const char* NEW_FILE_PAGE_SIZE = "PRAGMA page_size = 65536";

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

// The list order (newest first) read without sorting the whole table. Only a
// help: a file whose table lacks the columns, or that cannot be written, opens
// without it.
constexpr const char* CREATED_INDEX =
    "CREATE INDEX IF NOT EXISTS experiments_by_created ON experiments (created_date, id)";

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
    const char* file = db ? sqlite3_db_filename(db, "main") : nullptr;
    return DatabaseError(message, db ? sqlite3_extended_errcode(db) : SQLITE_NOMEM,
                         file ? QString::fromUtf8(file) : QString());
}

[[noreturn]] void throw_sqlite(sqlite3* db)
{
    throw sqlite_error(db, sqlite3_errmsg(db));
}

class Statement {
public:
    Statement(sqlite3* db, std::string_view sql) : db_(db)
    {
        if (sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &stmt_, nullptr) != SQLITE_OK) {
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
        check(sqlite3_bind_text64(stmt_, index, data, static_cast<sqlite3_uint64>(utf8.size()), SQLITE_TRANSIENT,
                                  SQLITE_UTF8));
    }
    // The caller keeps the bytes alive until the statement has run: no copy of large texts.
    void bind_static(int index, std::string_view utf8)
    {
        const char* data = utf8.data() ? utf8.data() : "";
        check(sqlite3_bind_text64(stmt_, index, data, static_cast<sqlite3_uint64>(utf8.size()), SQLITE_STATIC,
                                  SQLITE_UTF8));
    }
    void bind(int index, std::int64_t value) { check(sqlite3_bind_int64(stmt_, index, value)); }
    void bind(int index, const std::optional<std::int64_t>& value)
    {
        check(value ? sqlite3_bind_int64(stmt_, index, *value) : sqlite3_bind_null(stmt_, index));
    }

    // True while a row is available.
    bool step()
    {
        const int rc = sqlite3_step(stmt_);
        if (rc == SQLITE_ROW)
            return true;
        if (rc == SQLITE_DONE)
            return false;
        throw_sqlite(db_);
    }
    void run()
    {
        while (step()) {
        }
    }

    bool is_null(int col) const { return sqlite3_column_type(stmt_, col) == SQLITE_NULL; }
    // Points into SQLite's own buffer, valid until the next step.
    std::string_view raw_text(int col) const
    {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, col));
        const int size = sqlite3_column_bytes(stmt_, col);
        if (!text) {
            if (sqlite3_errcode(db_) == SQLITE_NOMEM)
                throw_sqlite(db_);
            return {};
        }
        return {text, static_cast<std::size_t>(size)};
    }
    QString text(int col) const
    {
        const std::string_view t = raw_text(col);
        return QString::fromUtf8(t.data(), static_cast<qsizetype>(t.size()));
    }
    std::optional<QString> optional_text(int col) const
    {
        if (is_null(col))
            return std::nullopt;
        return text(col);
    }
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
    Statement(db, sql).run();
}

std::string select_sql(const char* columns, const char* rest)
{
    return std::string("SELECT ") + columns + rest;
}

// An absent or empty mapping is stored as "{}".
std::string object_json(const std::optional<json::Object>& mapping)
{
    if (!mapping)
        return "{}";
    return json::dump(json::Value(*mapping));
}

std::filesystem::path to_fs_path(const QString& path)
{
    return std::filesystem::path(path.toStdU16String());
}

// Removes a file the row names; a missing file is no error, a failure is a
// console line. Only the journal's own attachments folder is touched: a row
// received with the journal may name any file of the user's.
void remove_attachment_file(const QString& db_path, const QString& file_path)
{
    if (file_path.isEmpty())
        return;
    std::error_code ec;
    const std::filesystem::path p = to_fs_path(file_path);
    const auto status = std::filesystem::symlink_status(p, ec);
    if (ec || !std::filesystem::exists(status))
        return;
    if (!is_inside_attachments(db_path, file_path)) {
        console_line(QStringLiteral("Файл вне папки вложений журнала оставлен на месте: '%1'").arg(file_path));
        return;
    }
    // A folder is never an attachment file: it stays, and says so.
    if (std::filesystem::is_directory(status))
        ec = std::make_error_code(std::errc::is_a_directory);
    else
        std::filesystem::remove(p, ec);
    if (ec)
        console_line(QStringLiteral("Ошибка удаления файла: %1: '%2'")
                         .arg(QString::fromLocal8Bit(ec.message().c_str()), file_path));
}

// The columns the experiment list shows and searches, in the first five places.
ExperimentRecord read_list_columns(const Statement& s)
{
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

json::Object decode_params(std::string_view text)
{
    if (text.empty())
        return {};
    json::Value value = json::parse(text);
    if (!value.is_object())
        throw json::ParseError("JSON: measurement parameters are not an object");
    return std::move(value.as_object());
}

// A stored value read through SQLite's incremental I/O: a window at a time,
// without SQLite first gathering the whole value into one buffer.
class BlobSource : public json::PointsSource {
public:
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
        const std::lock_guard lock(mutex_);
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
    return s.step() && s.raw_text(0) == "UTF-8";
}

// Text (or bytes) of a UTF-8 file go through the window reader; anything else
// is read as a whole value, as SQLite converts it.
Points read_points(sqlite3* db, std::int64_t row_id, std::string_view type, bool utf8)
{
    sqlite3_blob* blob = nullptr;
    if (utf8 && (type == "text" || type == "blob") &&
        sqlite3_blob_open(db, "main", "spectrometer_data", "data_points", row_id, 0, &blob) == SQLITE_OK) {
        BlobSource source(db, blob);
        return json::parse_points(source);
    }
    sqlite3_blob_close(blob);
    Statement s(db, "SELECT data_points FROM spectrometer_data WHERE id = ?");
    s.bind(1, row_id);
    if (!s.step())
        throw DatabaseError("spectrum row vanished while it was read");
    return json::parse_points(s.raw_text(0));
}

SpectrumRecord read_spectrum(sqlite3* db, const Statement& s, bool utf8)
{
    SpectrumRecord r;
    r.id = s.integer(0);
    r.experiment_id = s.integer(1);
    r.data_points = read_points(db, r.id, s.raw_text(2), utf8);
    r.x_axis_label = s.optional_text(3);
    r.y_axis_label = s.optional_text(4);
    r.measurement_params = s.is_null(5) ? json::Object{} : decode_params(s.raw_text(5));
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
    r.notified = s.optional_integer(7);
    return r;
}

}  // namespace

Database::Database(const QString& db_path) : path_(db_path)
{
    const QByteArray file = db_path.toUtf8();
    if (sqlite3_open_v2(file.constData(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
        const std::string message = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(SQLITE_NOMEM);
        const int code = db_ ? sqlite3_extended_errcode(db_) : SQLITE_NOMEM;
        sqlite3_close(db_);
        db_ = nullptr;
        throw DatabaseError(message, code, db_path);
    }
    try {
        sqlite3_busy_timeout(db_, BUSY_TIMEOUT_MS);
        execute(db_, "PRAGMA foreign_keys = ON");
        bool new_file = false;
        {
            Statement pages(db_, "PRAGMA page_count");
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
        }
        // Reads the schema, so a damaged file fails here rather than at the first query.
        create_tables();
    } catch (...) {
        sqlite3_close(db_);
        db_ = nullptr;
        throw;
    }
}

Database::~Database()
{
    close();
}

sqlite3* Database::handle() const
{
    if (!db_)
        throw DatabaseError("Cannot operate on a closed database.");
    return db_;
}

void Database::close() noexcept
{
    if (!db_)
        return;
    sqlite3_close_v2(db_);
    db_ = nullptr;
}

void Database::run_in_transaction(const std::function<void()>& work)
{
    sqlite3* db = handle();
    if (transaction_depth_ > 0) {
        work();
        return;
    }
    execute(db, "BEGIN IMMEDIATE");
    ++transaction_depth_;
    auto roll_back = [this] {
        --transaction_depth_;
        // An error such as a full disk may already have ended the transaction.
        if (db_ && !sqlite3_get_autocommit(db_)) {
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
        execute(handle(), "COMMIT");
    } catch (...) {
        roll_back();
        throw;
    }
    --transaction_depth_;
}

void Database::create_tables()
{
    // Deferred: reopening a complete file takes no write lock.
    sqlite3* db = handle();
    if (transaction_depth_ > 0) {
        for (const char* sql : CREATE_STATEMENTS)
            execute(db, sql);
        return;
    }
    execute(db, "BEGIN");
    try {
        for (const char* sql : CREATE_STATEMENTS)
            execute(db, sql);
        execute(db, "COMMIT");
        sqlite3_exec(db, CREATED_INDEX, nullptr, nullptr, nullptr);
    } catch (...) {
        if (!sqlite3_get_autocommit(db)) {
            try {
                execute(db, "ROLLBACK");
            } catch (const DatabaseError&) {
            }
        }
        throw;
    }
}

std::int64_t Database::create_experiment(const QString& title, const QString& description, const QString& parameters,
                                         const QString& notes, const std::optional<json::Object>& metadata)
{
    sqlite3* db = handle();
    const QString now = now_local_timestamp();
    const std::string metadata_text = object_json(metadata);
    Statement s(db, "INSERT INTO experiments (title, description, created_date, modified_date, parameters, notes, "
                    "metadata) VALUES (?, ?, ?, ?, ?, ?, ?)");
    s.bind(1, title);
    s.bind(2, description);
    s.bind(3, now);
    s.bind(4, now);
    s.bind(5, parameters);
    s.bind(6, notes);
    s.bind_static(7, metadata_text);
    s.run();
    return sqlite3_last_insert_rowid(db);
}

void Database::update_experiment(std::int64_t experiment_id, const ExperimentUpdate& update)
{
    sqlite3* db = handle();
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

    const std::string metadata_text = update.metadata ? object_json(update.metadata) : std::string();
    Statement s(db, sql);
    int index = 0;
    for (const auto* text : {&update.title, &update.description, &update.parameters, &update.notes})
        if (*text)
            s.bind(++index, **text);
    if (update.metadata)
        s.bind_static(++index, metadata_text);
    s.bind(++index, now_local_timestamp());
    s.bind(++index, experiment_id);
    s.run();
}

void Database::delete_experiment(std::int64_t experiment_id)
{
    // Rows go first: when their delete fails (another program holds the
    // lock) every file stays with its record.
    std::vector<AttachmentRecord> attachments;
    run_in_transaction([&] {
        attachments = get_attachments(experiment_id);
        Statement s(handle(), "DELETE FROM experiments WHERE id = ?");
        s.bind(1, experiment_id);
        s.run();
    });
    for (const AttachmentRecord& attachment : attachments)
        remove_attachment_file(path_, attachment.file_path);
}

std::optional<ExperimentRecord> Database::get_experiment(std::int64_t experiment_id)
{
    Statement s(handle(), select_sql(EXPERIMENT_COLUMNS, " FROM experiments WHERE id = ?"));
    s.bind(1, experiment_id);
    if (!s.step())
        return std::nullopt;
    return read_experiment(s);
}

std::vector<ExperimentRecord> Database::get_all_experiments()
{
    Statement s(handle(), select_sql(EXPERIMENT_COLUMNS, " FROM experiments ORDER BY created_date DESC, id DESC"));
    std::vector<ExperimentRecord> rows;
    while (s.step())
        rows.push_back(read_experiment(s));
    return rows;
}

std::vector<ExperimentRecord> Database::get_experiment_list()
{
    // The long texts are neither copied by the sort nor decoded: a list of
    // thousands would spend most of its time on them.
    Statement s(handle(), "SELECT id, title, description, created_date, modified_date FROM experiments "
                          "ORDER BY created_date DESC, id DESC");
    std::vector<ExperimentRecord> rows;
    while (s.step())
        rows.push_back(read_list_columns(s));
    return rows;
}

std::int64_t Database::add_attachment(std::int64_t experiment_id, const QString& file_path, const QString& file_type,
                                      const QString& description)
{
    sqlite3* db = handle();
    Statement s(db, "INSERT INTO attachments (experiment_id, file_path, file_type, description, created_date) "
                    "VALUES (?, ?, ?, ?, ?)");
    s.bind(1, experiment_id);
    s.bind(2, file_path);
    s.bind(3, file_type);
    s.bind(4, description);
    s.bind(5, now_local_timestamp());
    s.run();
    return sqlite3_last_insert_rowid(db);
}

std::vector<AttachmentRecord> Database::get_attachments(std::int64_t experiment_id)
{
    Statement s(handle(), select_sql(ATTACHMENT_COLUMNS, " FROM attachments WHERE experiment_id = ? ORDER BY id"));
    s.bind(1, experiment_id);
    std::vector<AttachmentRecord> rows;
    while (s.step())
        rows.push_back(read_attachment(s));
    return rows;
}

void Database::delete_attachment(std::int64_t attachment_id)
{
    std::optional<QString> file_path;
    run_in_transaction([&] {
        {
            Statement s(handle(), "SELECT file_path FROM attachments WHERE id = ?");
            s.bind(1, attachment_id);
            if (s.step() && !s.is_null(0))
                file_path = s.text(0);
        }
        Statement s(handle(), "DELETE FROM attachments WHERE id = ?");
        s.bind(1, attachment_id);
        s.run();
    });
    if (file_path)
        remove_attachment_file(path_, *file_path);
}

std::int64_t Database::add_spectrometer_data(std::int64_t experiment_id, const Points& data_points,
                                             const QString& x_axis_label, const QString& y_axis_label,
                                             const std::optional<json::Object>& measurement_params,
                                             const std::optional<QString>& timestamp)
{
    return add_spectrometer_text(experiment_id, json::PointsText(data_points).view(), x_axis_label, y_axis_label,
                                 measurement_params, timestamp);
}

std::int64_t Database::add_spectrometer_text(std::int64_t experiment_id, std::string_view points_text,
                                             const QString& x_axis_label, const QString& y_axis_label,
                                             const std::optional<json::Object>& measurement_params,
                                             const std::optional<QString>& timestamp)
{
    sqlite3* db = handle();
    const std::string params_text = object_json(measurement_params);
    Statement s(db, "INSERT INTO spectrometer_data (experiment_id, data_points, x_axis_label, y_axis_label, "
                    "measurement_params, timestamp) VALUES (?, ?, ?, ?, ?, ?)");
    s.bind(1, experiment_id);
    s.bind_static(2, points_text);
    s.bind(3, x_axis_label);
    s.bind(4, y_axis_label);
    s.bind_static(5, params_text);
    s.bind(6, timestamp && !timestamp->isEmpty() ? *timestamp : now_local_timestamp());
    s.run();
    return sqlite3_last_insert_rowid(db);
}

std::vector<SpectrumRecord> Database::get_spectrometer_data(std::int64_t experiment_id)
{
    sqlite3* db = handle();
    const bool utf8 = is_utf8_file(db);
    Statement s(db, select_sql(SPECTRUM_COLUMNS, " FROM spectrometer_data WHERE experiment_id = ? ORDER BY id"));
    s.bind(1, experiment_id);
    std::vector<SpectrumRecord> rows;
    while (s.step())
        rows.push_back(read_spectrum(db, s, utf8));
    return rows;
}

void Database::delete_spectrometer_data_for_experiment(std::int64_t experiment_id)
{
    Statement s(handle(), "DELETE FROM spectrometer_data WHERE experiment_id = ?");
    s.bind(1, experiment_id);
    s.run();
}

std::int64_t Database::add_calendar_event(const QString& title, const QString& event_date, const QString& event_time,
                                          const QString& description, std::optional<std::int64_t> experiment_id,
                                          std::int64_t reminder_minutes)
{
    sqlite3* db = handle();
    Statement s(db, "INSERT INTO calendar_events (title, description, event_date, event_time, experiment_id, "
                    "reminder_minutes, notified) VALUES (?, ?, ?, ?, ?, ?, 0)");
    s.bind(1, title);
    s.bind(2, description);
    s.bind(3, event_date);
    s.bind(4, event_time);
    s.bind(5, experiment_id);
    s.bind(6, reminder_minutes);
    s.run();
    return sqlite3_last_insert_rowid(db);
}

std::vector<CalendarEventRecord> Database::get_calendar_events(const std::optional<QString>& start_date,
                                                               const std::optional<QString>& end_date)
{
    sqlite3* db = handle();
    const bool ranged = start_date && end_date && !start_date->isEmpty() && !end_date->isEmpty();
    const char* order = " ORDER BY event_date, event_time, id";
    std::string sql = select_sql(EVENT_COLUMNS, " FROM calendar_events");
    if (ranged)
        sql += " WHERE event_date BETWEEN ? AND ?";
    sql += order;
    Statement s(db, sql);
    if (ranged) {
        s.bind(1, *start_date);
        s.bind(2, *end_date);
    }
    std::vector<CalendarEventRecord> rows;
    while (s.step())
        rows.push_back(read_event(s));
    return rows;
}

std::vector<CalendarEventRecord> Database::get_upcoming_reminders()
{
    Statement s(handle(), select_sql(EVENT_COLUMNS, " FROM calendar_events WHERE reminder_minutes > 0 AND notified = 0"
                                                    " ORDER BY event_date, event_time, id"));
    std::vector<CalendarEventRecord> rows;
    while (s.step())
        rows.push_back(read_event(s));
    return rows;
}

void Database::mark_reminder_notified(std::int64_t event_id)
{
    Statement s(handle(), "UPDATE calendar_events SET notified = 1 WHERE id = ?");
    s.bind(1, event_id);
    s.run();
}

void Database::delete_calendar_event(std::int64_t event_id)
{
    Statement s(handle(), "DELETE FROM calendar_events WHERE id = ?");
    s.bind(1, event_id);
    s.run();
}

}  // namespace veltrano
