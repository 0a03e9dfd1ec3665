/*
 * Database owns one store backend chosen from its path: a server location gets a PostgresBackend,
 * and any other path gets a SqliteBackend whose raw handle is also kept for handle(). Methods go
 * through backend(), which throws once close() has run, and forward to it after adding the current
 * local timestamp and turning optional JSON maps into text. Deletes that return attachment paths
 * then remove those files, but only inside the journal's attachments folder. The default journal
 * location is one process-wide string that set_default_journal_location replaces.
 */
#include "database.h"

#include "console.h"
#include "journal_paths.h"
#include "local_time.h"
#include "store/postgres_backend.h"
#include "store/sqlite_backend.h"

#include <filesystem>
#include <string>
#include <system_error>

namespace veltrano {

namespace {

QString& chosen_location()
{
    // Starts as Database::DEFAULT_PATH; setting an empty location brings this value back.
    static QString location = QString::fromLatin1(Database::DEFAULT_PATH);
    return location;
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
    // The conversion goes through UTF-16, so names with non-Latin characters survive it.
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
    // symlink_status judges a link as itself and not its target, so a dangling link still counts
    // as present and only the link is removed.
    const auto status = std::filesystem::symlink_status(p, ec);
    // An error while reading the status ends quietly, just as a missing file does.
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
    // Both a folder and a failed remove end as one console line; nothing here throws.
    if (ec)
        console_line(QStringLiteral("Ошибка удаления файла: %1: '%2'")
                         .arg(QString::fromLocal8Bit(ec.message().c_str()), file_path));
}

}  // namespace

QString default_journal_location()
{
    return chosen_location();
}

void set_default_journal_location(const QString& location)
{
    chosen_location() = location.isEmpty() ? QString::fromLatin1(Database::DEFAULT_PATH) : location;
}

Database::Database(const QString& db_path) : path_(db_path)
{
    if (is_server_location(db_path)) {
        backend_ = std::make_unique<store::PostgresBackend>(db_path);
    } else {
        auto sqlite = std::make_unique<store::SqliteBackend>(db_path);
        // The raw handle is read before ownership moves into backend_, since sqlite is empty after
        // the move.
        sqlite_ = sqlite->handle();
        backend_ = std::move(sqlite);
    }
    try {
        // Reads the schema, so a damaged file fails here rather than at the first query.
        create_tables();
    } catch (...) {
        // Closes the connection and clears the raw handle before the error leaves the constructor.
        backend_.reset();
        sqlite_ = nullptr;
        throw;
    }
}

Database::~Database()
{
    // close() is noexcept and resetting an empty pointer does nothing, so destroying an already
    // closed database is harmless.
    close();
}

store::StoreBackend& Database::backend() const
{
    if (!backend_)
        throw DatabaseError("Cannot operate on a closed database.");
    return *backend_;
}

sqlite3* Database::handle() const
{
    // Called only for its check: a closed database reports the closed error first, and only an
    // open server journal gets the no-SQLite error.
    backend();
    if (!sqlite_)
        throw DatabaseError("A server journal has no SQLite connection.");
    return sqlite_;
}

void Database::close() noexcept
{
    backend_.reset();
    sqlite_ = nullptr;
}

void Database::run_in_transaction(const std::function<void()>& work)
{
    backend().run_in_transaction(work);
}

void Database::create_tables()
{
    backend().create_tables();
}

std::int64_t Database::create_experiment(const QString& title, const QString& description, const QString& parameters,
                                         const QString& notes, const std::optional<json::Object>& metadata)
{
    store::StoreBackend& b = backend();
    return b.create_experiment(title, description, parameters, notes, object_json(metadata), now_local_timestamp());
}

void Database::update_experiment(std::int64_t experiment_id, const ExperimentUpdate& update)
{
    store::StoreBackend& b = backend();
    // When the update carries no metadata the text is empty, not "{}" as object_json would give
    // for an absent map.
    const std::string metadata_text = update.metadata ? object_json(update.metadata) : std::string();
    b.update_experiment(experiment_id, update, metadata_text, now_local_timestamp());
}

void Database::delete_experiment(std::int64_t experiment_id)
{
    // Rows go first: when their delete fails (another program holds the
    // lock) every file stays with its record.
    const std::vector<AttachmentRecord> attachments = backend().delete_experiment(experiment_id);
    // A server journal's bytes went with the rows; its local copies follow as a file journal's files do.
    for (const AttachmentRecord& attachment : attachments)
        remove_attachment_file(path_, attachment.file_path);
}

std::optional<ExperimentRecord> Database::get_experiment(std::int64_t experiment_id)
{
    return backend().get_experiment(experiment_id);
}

std::vector<ExperimentRecord> Database::get_all_experiments()
{
    return backend().get_all_experiments();
}

std::vector<ExperimentRecord> Database::get_experiment_list()
{
    return backend().get_experiment_list();
}

std::int64_t Database::add_attachment(std::int64_t experiment_id, const QString& file_path, const QString& file_type,
                                      const QString& description)
{
    return backend().add_attachment(experiment_id, file_path, file_type, description, now_local_timestamp());
}

std::vector<AttachmentRecord> Database::get_attachments(std::int64_t experiment_id)
{
    return backend().get_attachments(experiment_id);
}

void Database::delete_attachment(std::int64_t attachment_id)
{
    const std::optional<QString> file_path = backend().delete_attachment(attachment_id);
    // A file is removed only when the backend returns a path for the deleted row.
    if (file_path)
        remove_attachment_file(path_, *file_path);
}

void Database::store_attachment_bytes(std::int64_t attachment_id, const QString& local_file)
{
    backend().store_attachment_bytes(attachment_id, local_file);
}

bool Database::fetch_attachment_bytes(std::int64_t attachment_id, const QString& local_file)
{
    return backend().fetch_attachment_bytes(attachment_id, local_file);
}

std::int64_t Database::add_spectrometer_data(std::int64_t experiment_id, const Points& data_points,
                                             const QString& x_axis_label, const QString& y_axis_label,
                                             const std::optional<json::Object>& measurement_params,
                                             const std::optional<QString>& timestamp)
{
    // Checks first, so a closed database throws before the points are converted to text.
    backend();
    return add_spectrometer_text(experiment_id, json::PointsText(data_points).view(), x_axis_label, y_axis_label,
                                 measurement_params, timestamp);
}

std::int64_t Database::add_spectrometer_text(std::int64_t experiment_id, std::string_view points_text,
                                             const QString& x_axis_label, const QString& y_axis_label,
                                             const std::optional<json::Object>& measurement_params,
                                             const std::optional<QString>& timestamp)
{
    store::StoreBackend& b = backend();
    // An empty timestamp is treated like an absent one and replaced by the current local time.
    return b.add_spectrum(experiment_id, points_text, x_axis_label, y_axis_label, object_json(measurement_params),
                          timestamp && !timestamp->isEmpty() ? *timestamp : now_local_timestamp());
}

std::vector<SpectrumRecord> Database::get_spectrometer_data(std::int64_t experiment_id)
{
    return backend().get_spectrometer_data(experiment_id);
}

void Database::delete_spectrometer_data_for_experiment(std::int64_t experiment_id)
{
    backend().delete_spectrometer_data_for_experiment(experiment_id);
}

std::int64_t Database::add_calendar_event(const QString& title, const QString& event_date, const QString& event_time,
                                          const QString& description, std::optional<std::int64_t> experiment_id,
                                          std::int64_t reminder_minutes)
{
    // Passed on unchanged: unlike experiments and attachments, events get no timestamp added here.
    return backend().add_calendar_event(title, event_date, event_time, description, experiment_id, reminder_minutes);
}

std::vector<CalendarEventRecord> Database::get_calendar_events(const std::optional<QString>& start_date,
                                                               const std::optional<QString>& end_date)
{
    return backend().get_calendar_events(start_date, end_date);
}

std::vector<CalendarEventRecord> Database::get_upcoming_reminders()
{
    return backend().get_upcoming_reminders();
}

void Database::mark_reminder_notified(std::int64_t event_id)
{
    backend().mark_reminder_notified(event_id);
}

void Database::delete_calendar_event(std::int64_t event_id)
{
    backend().delete_calendar_event(event_id);
}

}  // namespace veltrano
