// The embedded journal: one SQLite file, as every journal was before servers.
#pragma once

#include "store_backend.h"

// Only a pointer to the connection is held, so a forward declaration is enough and sqlite3.h stays
// out of this header.
struct sqlite3;

namespace veltrano::store {

class SqliteBackend final : public StoreBackend {
public:
    explicit SqliteBackend(const QString& path);
    // The destructor overrides the base's virtual one, so deleting a SqliteBackend through a
    // StoreBackend pointer still runs this class's cleanup.
    ~SqliteBackend() override;
    // Copying is deleted, and with a user-declared destructor no move is generated either, so no
    // two objects ever hold the same db_.
    SqliteBackend(const SqliteBackend&) = delete;
    SqliteBackend& operator=(const SqliteBackend&) = delete;

    // The connection is lent out, not handed over; it stays a member of this object, and is
    // nullptr while db_ has not been assigned.
    sqlite3* handle() const { return db_; }

    void create_tables() override;
    void run_in_transaction(const std::function<void()>& work) override;

    std::int64_t create_experiment(const QString& title, const QString& description, const QString& parameters,
                                   const QString& notes, std::string_view metadata_json, const QString& now) override;
    void update_experiment(std::int64_t experiment_id, const ExperimentUpdate& update, std::string_view metadata_json,
                           const QString& now) override;
    std::vector<AttachmentRecord> delete_experiment(std::int64_t experiment_id) override;
    std::optional<ExperimentRecord> get_experiment(std::int64_t experiment_id) override;
    std::vector<ExperimentRecord> get_all_experiments() override;
    std::vector<ExperimentRecord> get_experiment_list() override;

    std::int64_t add_attachment(std::int64_t experiment_id, const QString& file_path, const QString& file_type,
                                const QString& description, const QString& now) override;
    std::vector<AttachmentRecord> get_attachments(std::int64_t experiment_id) override;
    std::optional<QString> delete_attachment(std::int64_t attachment_id) override;

    std::int64_t add_spectrum(std::int64_t experiment_id, std::string_view points_text, const QString& x_axis_label,
                              const QString& y_axis_label, std::string_view params_json,
                              const QString& timestamp) override;
    std::vector<SpectrumRecord> get_spectrometer_data(std::int64_t experiment_id) override;
    void delete_spectrometer_data_for_experiment(std::int64_t experiment_id) override;

    std::int64_t add_calendar_event(const QString& title, const QString& event_date, const QString& event_time,
                                    const QString& description, std::optional<std::int64_t> experiment_id,
                                    std::int64_t reminder_minutes) override;
    std::vector<CalendarEventRecord> get_calendar_events(const std::optional<QString>& start_date,
                                                         const std::optional<QString>& end_date) override;
    std::vector<CalendarEventRecord> get_upcoming_reminders() override;
    void mark_reminder_notified(std::int64_t event_id) override;
    void delete_calendar_event(std::int64_t event_id) override;

    void for_each_row(std::string_view table, const std::vector<std::string>& columns,
                      const std::function<void(const RawRow&)>& row) override;
    void insert_row(std::string_view table, const std::vector<std::string>& columns, const RawRow& row) override;
    // Nothing remains to be done after the last insert_row on this backend, so the end of a copy
    // is empty here.
    void finish_copy() override {}
    std::int64_t count_rows(std::string_view table) override;

private:
    sqlite3* db_ = nullptr;
    int transaction_depth_ = 0;
};

}  // namespace veltrano::store
