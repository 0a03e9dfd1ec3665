// A group's shared journal on a PostgreSQL server, through libpq. The same
// tables and columns as the SQLite file, plus a schema version table, a row
// version on experiments (no lost updates) and a notification on every change
// of the experiments (the workspace list of other clients follows it).
#pragma once

#include "store_backend.h"

#include <QStringList>

#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

struct pg_conn;
struct pg_result;

namespace veltrano::store {

constexpr int POSTGRES_SCHEMA_VERSION = 1;

// The channel a journal announces its experiment changes on, for a schema name.
std::string change_channel(std::string_view schema);

// The server wants a password that none of libpq's own sources (~/.pgpass,
// the service file, PGPASSWORD) gave.
struct PasswordRequest {
    QString location;
    QString host;  // as libpq resolved them, for the prompt
    QString database;
    QString user;
    int refused = 0;  // answers the server turned down in this connection attempt
    QString refusal;  // libpq's text for the last of them
};

// Whoever may supply such a password: the program asks the user; the
// command-line tool installs none and keeps to libpq's sources.
class PasswordSource {
public:
    virtual ~PasswordSource() = default;
    // Absent: no password (cancelled, or given up).
    virtual std::optional<QString> password(const PasswordRequest& request) = 0;
    // The server let the connection in with this answer.
    virtual void accepted(const PasswordRequest& request, const QString& password) = 0;
};

void set_password_source(std::shared_ptr<PasswordSource> source);

// Answers asked of the source in one connection attempt at most.
constexpr int MAX_PASSWORD_ANSWERS = 4;

// The passwords libpq's own parser finds in a location (its "password" and
// "sslpassword"), for hiding them; none while libpq is not loaded, and none
// of a location it cannot parse.
QStringList passwords_in_location(const QString& location);

// What bounds a wait for the server, unless the location sets its own: a
// stopped server or a lost network otherwise keeps a call waiting for ever.
constexpr int CONNECT_TIMEOUT_SECONDS = 10;
// Given to a session that has no statement_timeout of its own.
constexpr int STATEMENT_TIMEOUT_MS = 20000;
// How often a waiting call looks at the clock and asks the wait observer.
constexpr int WAIT_SLICE_MS = 100;

// The client gives up on a silent server a little after the server would
// have ended the statement itself: a live but slow server answers with its
// own reason first.
int quiet_limit_ms(int statement_timeout_ms);

// Whoever shows that a call waits for the server: the program a busy state
// the user may cancel; the command-line tool installs none.
class ServerWaitObserver {
public:
    virtual ~ServerWaitObserver() = default;
    // About every WAIT_SLICE_MS of a wait, with the time waited so far; false
    // gives the wait up.
    virtual bool waiting(int waited_ms) = 0;
    // The wait that was reported ended, answered or not.
    virtual void finished() = 0;
};

void set_server_wait_observer(std::shared_ptr<ServerWaitObserver> observer);

enum class ServerAnswer {
    Ready,  // the result (an error result too) is there
    Broken,  // the connection failed: libpq's error message says why
    Silent,  // no byte moved for the quiet limit
    Cancelled,  // the wait observer gave up
};

// Sends what a non-blocking connection still holds of the last query and
// collects its answer: the first error result, else the last result (owned
// by the caller). Every moved byte restarts the quiet limit, so a large
// upload or answer takes as long as it keeps moving.
ServerAnswer await_answer(pg_conn* conn, int quiet_ms, bool observed, pg_result** result);

// Connects as the location says (a URI or "service=…"), with UTF-8 and the
// program's name; passwords come from libpq's own sources, then from the
// password source, passed as a parameter and never added to the location.
// Throws DatabaseError with a Russian text when the server cannot be reached
// or refuses. The connection comes back non-blocking. An observed attempt
// tells the wait observer while it waits (the program's own calls); the
// watcher's background reconnects are not observed.
pg_conn* connect_to_server(const QString& location, bool observed = true);

namespace detail {
struct ConnectAttempt;
}

// A connection attempt on a thread of its own, for a caller that must not
// wait (the watcher's reconnects), with libpq's own password sources only.
class BackgroundConnection {
public:
    explicit BackgroundConnection(const QString& location);
    // An attempt still running closes what it gets.
    ~BackgroundConnection();
    BackgroundConnection(const BackgroundConnection&) = delete;
    BackgroundConnection& operator=(const BackgroundConnection&) = delete;

    bool finished() const;
    // Once finished: the open non-blocking connection, now the caller's, or
    // null when it failed; needs_password says whether the server asked for
    // a password none of those sources gave.
    pg_conn* take(bool* needs_password);

private:
    std::shared_ptr<detail::ConnectAttempt> attempt_;
};

class PostgresBackend final : public StoreBackend {
public:
    explicit PostgresBackend(const QString& location);
    ~PostgresBackend() override;
    PostgresBackend(const PostgresBackend&) = delete;
    PostgresBackend& operator=(const PostgresBackend&) = delete;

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

    static constexpr qint64 ATTACHMENT_CHUNK_BYTES = 1 << 20;
    void store_attachment_bytes(std::int64_t attachment_id, const QString& local_file) override;
    bool fetch_attachment_bytes(std::int64_t attachment_id, const QString& local_file) override;

    void for_each_row(std::string_view table, const std::vector<std::string>& columns,
                      const std::function<void(const RawRow&)>& row) override;
    void insert_row(std::string_view table, const std::vector<std::string>& columns, const RawRow& row) override;
    void finish_copy() override;
    std::int64_t count_rows(std::string_view table) override;

    class Params;

private:
    class Result;
    Result exec(std::string_view sql, const Params& params, int result_format = 0);
    Result exec(std::string_view sql);
    Result await_result();
    Result run(std::string_view sql, const Params& params, int result_format);
    void ensure_connected();
    void prepare_session();
    template <class Work>
    auto written(Work work);
    [[noreturn]] void fail(const Result* result);
    [[noreturn]] void lost(const std::string& detail);
    void check_or_create_schema();
    // Writes advance the version this instance holds; reads pin the first one
    // it saw, so that a save compares with what the user was shown.
    void remember_version(std::int64_t id, const char* version);
    void pin_version(std::int64_t id, const char* version);

    pg_conn* conn_ = nullptr;
    QString location_;
    int transaction_depth_ = 0;
    // A wait ran out or was given up with a query still in flight: the
    // connection cannot be used again and is made anew outside a transaction.
    bool abandoned_ = false;
    int quiet_ms_ = 0;
    // The server may have committed what it was sent before it went silent.
    bool committing_ = false;
    bool waiting_ = false;
    // The row version of each experiment as this instance first read or last wrote it.
    std::unordered_map<std::int64_t, std::int64_t> seen_versions_;
};

}  // namespace veltrano::store
