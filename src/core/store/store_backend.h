// The engine behind Database: the embedded SQLite file or a PostgreSQL server.
// Database keeps the public operations and what every engine shares (choosing
// one, the attachment files); a backend runs the statements.
#pragma once

#include "store_records.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace veltrano::store {

namespace detail {

// A stored measurement_params text as read by every engine: empty gives an
// empty mapping; text that is not a JSON object is a parse error.
inline json::Object decode_params(std::string_view text)
{
    if (text.empty())
        return {};
    json::Value value = json::parse(text);
    if (!value.is_object())
        throw json::ParseError("JSON: measurement parameters are not an object");
    return std::move(value.as_object());
}

// "a, b, c": the columns as both engines name them in SQL.
inline std::string column_list(const std::vector<std::string>& columns)
{
    std::string out;
    for (const std::string& c : columns)
        out += (out.empty() ? "" : ", ") + c;
    return out;
}

}  // namespace detail

// One row of a table as stored texts in table order; null stays absent.
using RawRow = std::vector<std::optional<std::string>>;

class StoreBackend {
public:
    virtual ~StoreBackend() = default;

    virtual void create_tables() = 0;
    virtual void run_in_transaction(const std::function<void()>& work) = 0;

    virtual std::int64_t create_experiment(const QString& title, const QString& description, const QString& parameters,
                                           const QString& notes, std::string_view metadata_json,
                                           const QString& now) = 0;
    virtual void update_experiment(std::int64_t experiment_id, const ExperimentUpdate& update,
                                   std::string_view metadata_json, const QString& now) = 0;
    // Deletes the row (cascading) and gives the attachment rows it had.
    virtual std::vector<AttachmentRecord> delete_experiment(std::int64_t experiment_id) = 0;
    virtual std::optional<ExperimentRecord> get_experiment(std::int64_t experiment_id) = 0;
    virtual std::vector<ExperimentRecord> get_all_experiments() = 0;
    virtual std::vector<ExperimentRecord> get_experiment_list() = 0;

    virtual std::int64_t add_attachment(std::int64_t experiment_id, const QString& file_path, const QString& file_type,
                                        const QString& description, const QString& now) = 0;
    virtual std::vector<AttachmentRecord> get_attachments(std::int64_t experiment_id) = 0;
    // Deletes the row and gives the file path it named, if any.
    virtual std::optional<QString> delete_attachment(std::int64_t attachment_id) = 0;

    virtual std::int64_t add_spectrum(std::int64_t experiment_id, std::string_view points_text,
                                      const QString& x_axis_label, const QString& y_axis_label,
                                      std::string_view params_json, const QString& timestamp) = 0;
    virtual std::vector<SpectrumRecord> get_spectrometer_data(std::int64_t experiment_id) = 0;
    virtual void delete_spectrometer_data_for_experiment(std::int64_t experiment_id) = 0;

    virtual std::int64_t add_calendar_event(const QString& title, const QString& event_date, const QString& event_time,
                                            const QString& description, std::optional<std::int64_t> experiment_id,
                                            std::int64_t reminder_minutes) = 0;
    virtual std::vector<CalendarEventRecord> get_calendar_events(const std::optional<QString>& start_date,
                                                                 const std::optional<QString>& end_date) = 0;
    virtual std::vector<CalendarEventRecord> get_upcoming_reminders() = 0;
    virtual void mark_reminder_notified(std::int64_t event_id) = 0;
    virtual void delete_calendar_event(std::int64_t event_id) = 0;

    // The bytes of an attachment file kept in the journal itself (a server);
    // a file journal keeps only paths and does nothing here.
    virtual void store_attachment_bytes(std::int64_t, const QString&) {}
    virtual bool fetch_attachment_bytes(std::int64_t, const QString&) { return false; }

    // Whole rows in id order, for copying a journal between engines. Columns
    // are the fixed names of one of the journal's tables.
    virtual void for_each_row(std::string_view table, const std::vector<std::string>& columns,
                              const std::function<void(const RawRow&)>& row) = 0;
    // Inserts a row keeping its id; the id counters follow at finish_copy.
    virtual void insert_row(std::string_view table, const std::vector<std::string>& columns, const RawRow& row) = 0;
    virtual void finish_copy() = 0;
    virtual std::int64_t count_rows(std::string_view table) = 0;
};

}  // namespace veltrano::store
