// What the store reads and writes, and how it fails: the records whose fields
// are the column names, and the errors of both engines.
#pragma once

#include "json.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace veltrano {

// An SQLite failure, carrying SQLite's own message text as what(), its
// extended result code (0 when the failure is not SQLite's) and the file.
class DatabaseError : public std::runtime_error {
public:
    explicit DatabaseError(const std::string& message, int code = 0, QString path = {})
        : std::runtime_error(message), code_(code), path_(std::move(path))
    {}
    explicit DatabaseError(const char* message, int code = 0, QString path = {})
        : std::runtime_error(message), code_(code), path_(std::move(path))
    {}
    int code() const noexcept { return code_; }
    const QString& path() const noexcept { return path_; }

private:
    int code_;
    QString path_;
};

// A save that would overwrite a newer change someone else made to the same
// experiment of a shared journal; nothing was written.
class ConcurrentChangeError : public DatabaseError {
public:
    using DatabaseError::DatabaseError;
};

// The server of a shared journal went away or stopped answering within its
// limits; the operation had no effect (its text says so when the server went
// silent on the commit itself, which it may have saved) and the next one
// connects anew.
class ConnectionLostError : public DatabaseError {
public:
    using DatabaseError::DatabaseError;
};

// A database of another program at a journal's path: it has tables and none
// of them is the journal's. Nothing was added to it; tables() names its own.
class ForeignDatabaseError : public DatabaseError {
public:
    ForeignDatabaseError(const std::string& message, int code, QString path, std::vector<QString> tables)
        : DatabaseError(message, code, std::move(path)), tables_(std::move(tables))
    {}
    const std::vector<QString>& tables() const noexcept { return tables_; }

private:
    std::vector<QString> tables_;
};

struct ExperimentRecord {
    std::int64_t id = 0;
    QString title;
    std::optional<QString> description;
    QString created_date;
    QString modified_date;
    std::optional<QString> parameters;
    std::optional<QString> notes;
    std::optional<QString> metadata;  // the stored JSON text, decoded by its readers
};

struct AttachmentRecord {
    std::int64_t id = 0;
    std::int64_t experiment_id = 0;
    QString file_path;
    std::optional<QString> file_type;
    std::optional<QString> description;
    QString created_date;
};

struct SpectrumRecord {
    std::int64_t id = 0;
    std::int64_t experiment_id = 0;
    Points data_points;
    std::optional<QString> x_axis_label;
    std::optional<QString> y_axis_label;
    json::Object measurement_params;  // null or empty stored text gives an empty mapping
    std::optional<QString> timestamp;
};

struct CalendarEventRecord {
    std::int64_t id = 0;
    QString title;
    std::optional<QString> description;
    QString event_date;
    std::optional<QString> event_time;
    std::optional<std::int64_t> experiment_id;
    std::optional<std::int64_t> reminder_minutes;
    std::optional<std::int64_t> notified;
};

// Optional columns of update_experiment; an absent field leaves its column unchanged.
struct ExperimentUpdate {
    std::optional<QString> title;
    std::optional<QString> description;
    std::optional<QString> parameters;
    std::optional<QString> notes;
    std::optional<json::Object> metadata;
};

}  // namespace veltrano
