// The experiment store: experiments, attachments, spectra and calendar events
// in one SQLite file or, for a group's shared journal, on a PostgreSQL server.
// Every write commits before it returns.
#pragma once

#include "journal_paths.h"
#include "json.h"
#include "store_records.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct sqlite3;

namespace veltrano {

namespace store {
class StoreBackend;
}

// The journal a Database opens when it is given none: "experiments.db" unless
// the program chose another at start.
QString default_journal_location();
void set_default_journal_location(const QString& location);

class Database {
public:
    static constexpr const char* DEFAULT_PATH = "experiments.db";

    // A file path, or a server: "postgresql://…", "postgres://…" or "service=…".
    explicit Database(const QString& db_path = default_journal_location());
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    void create_tables();

    std::int64_t create_experiment(const QString& title, const QString& description = {},
                                   const QString& parameters = {}, const QString& notes = {},
                                   const std::optional<json::Object>& metadata = std::nullopt);
    void update_experiment(std::int64_t experiment_id, const ExperimentUpdate& update);
    void delete_experiment(std::int64_t experiment_id);
    std::optional<ExperimentRecord> get_experiment(std::int64_t experiment_id);
    std::vector<ExperimentRecord> get_all_experiments();
    // What a list of experiments shows and searches: id, title, description and both
    // dates of every experiment, newest first; parameters, notes and metadata stay absent.
    std::vector<ExperimentRecord> get_experiment_list();

    std::int64_t add_attachment(std::int64_t experiment_id, const QString& file_path, const QString& file_type = {},
                                const QString& description = {});
    std::vector<AttachmentRecord> get_attachments(std::int64_t experiment_id);
    void delete_attachment(std::int64_t attachment_id);

    std::int64_t add_spectrometer_data(std::int64_t experiment_id, const Points& data_points,
                                       const QString& x_axis_label = QStringLiteral("Wavelength"),
                                       const QString& y_axis_label = QStringLiteral("Intensity"),
                                       const std::optional<json::Object>& measurement_params = std::nullopt,
                                       const std::optional<QString>& timestamp = std::nullopt);
    // add_spectrometer_data with the points already written by json::PointsText,
    // so that a caller can let the points go before SQLite copies the text.
    std::int64_t add_spectrometer_text(std::int64_t experiment_id, std::string_view points_text,
                                       const QString& x_axis_label, const QString& y_axis_label,
                                       const std::optional<json::Object>& measurement_params,
                                       const std::optional<QString>& timestamp);
    std::vector<SpectrumRecord> get_spectrometer_data(std::int64_t experiment_id);
    void delete_spectrometer_data_for_experiment(std::int64_t experiment_id);

    std::int64_t add_calendar_event(const QString& title, const QString& event_date, const QString& event_time = {},
                                    const QString& description = {},
                                    std::optional<std::int64_t> experiment_id = std::nullopt,
                                    std::int64_t reminder_minutes = 0);
    std::vector<CalendarEventRecord> get_calendar_events(const std::optional<QString>& start_date = std::nullopt,
                                                         const std::optional<QString>& end_date = std::nullopt);
    std::vector<CalendarEventRecord> get_upcoming_reminders();
    void mark_reminder_notified(std::int64_t event_id);
    void delete_calendar_event(std::int64_t event_id);

    // A shared journal keeps the bytes of attachment files in the server:
    // store_attachment_bytes reads them from a local file, fetch_attachment_bytes
    // writes them to one (the local cache copy) and is false when the server has
    // none. A file journal keeps only the paths; both do nothing there.
    void store_attachment_bytes(std::int64_t attachment_id, const QString& local_file);
    bool fetch_attachment_bytes(std::int64_t attachment_id, const QString& local_file);

    // Runs several writes as one transaction: all of them are committed, or none.
    void run_in_transaction(const std::function<void()>& work);

    // Never fails: every statement is finalized by its owner.
    void close() noexcept;
    bool is_open() const { return backend_ != nullptr; }
    const QString& path() const { return path_; }
    bool is_server() const { return is_server_location(path_); }

    // Low-level access to the SQLite file's connection; a server journal has none.
    sqlite3* handle() const;
    // The engine, for copying whole journals.
    store::StoreBackend& backend() const;

private:
    std::unique_ptr<store::StoreBackend> backend_;
    QString path_;
    sqlite3* sqlite_ = nullptr;
};

}  // namespace veltrano
