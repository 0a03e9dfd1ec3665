// Scheduled reminders: the task that starts the program with --notify at an event's
// due moment, as a Windows Task Scheduler task (schtasks) or a systemd user timer.
// Portable: the tools are reached through a ProcessRunner.
#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace veltrano {

class ProcessRunner;

inline constexpr const char* SCHTASKS_PROGRAM = "schtasks";
inline constexpr const char* SYSTEMD_RUN_PROGRAM = "systemd-run";
inline constexpr const char* SYSTEMCTL_PROGRAM = "systemctl";

// What the scheduling code needs from outside; empty members mean the real ones.
struct ReminderEnvironment {
    std::shared_ptr<ProcessRunner> runner;  // null: QtProcessRunner
    std::function<QDateTime()> now;  // null: the local clock
    QString executable_path;  // empty: the running executable
};

namespace detail {

// Moments on the local wall clock: a QDateTime in UTC that holds the local date and time
// as read off the clock, so that shifting by minutes works on the clock face, as the
// task scheduler and the calendar read it.
QDateTime wall_clock(const QDateTime& local);

// A date written as four, two and two digits joined by "-" that names a real day;
// an invalid date otherwise.
QDate read_calendar_date(const QString& text);

// Due moment of a scheduled reminder: the event moment (midnight when time_str is empty;
// otherwise time_str split at ":" into exactly two whole numbers, hour 0-23 and minute 0-59)
// less the larger of reminder_minutes and 0 minutes. Nothing when date or time is unreadable.
std::optional<QDateTime> scheduled_due_moment(const QString& date_str, const QString& time_str,
                                              std::int64_t reminder_minutes);

struct SchtasksDateTime {
    QString date;  // YYYY/MM/DD
    QString time;  // HH:MM
};
SchtasksDateTime format_schtasks_datetime(const QDateTime& moment);

// "Veltrano_Reminder_{event_id}".
QString reminder_task_name(std::int64_t event_id);

// Whether the program's command-line parser takes this text as the value of the option
// written before it (a text that looks like an option is not).
bool reads_back_as_value(const QString& text);

// Text to stand between double quotes in a Windows command line: each double quote as
// backslash + quote, and the backslashes before a double quote or before the end doubled,
// so that it splits back to the same text.
QString escape_command_line_text(const QString& text);

// The arguments of the reminder task: --notify --title "title" --message "description".
// A value that the parser would take for an option is joined to its switch: --title="-x".
QString task_arguments_line(const QString& title, const QString& description);
// The whole command line: "exe" and the arguments.
QString task_command_line(const QString& executable_path, const QString& title, const QString& description);

// One argument of a Windows command line: enclosed in double quotes when it is empty or holds
// a blank or a tab; double quotes escaped with their backslashes doubled, and so are the
// backslashes before the closing quote.
QString quote_windows_argument(const QString& argument);
// A process command line made of these arguments, joined by blanks.
QString join_windows_command_line(const QStringList& arguments);

// USERNAME, or "SYSTEM" when it is not set.
QString schtasks_user();
// The arguments of the first schtasks call, which creates the task from the
// definition in xml_path (task_xml); the retry passes all but the user.
QStringList schtasks_create_arguments(const QString& task_name, const QString& xml_path, const QString& user);
inline constexpr int SCHTASKS_RETRY_ARGUMENT_COUNT = 6;
QStringList schtasks_delete_arguments(const QString& task_name);

// The switches the reminder task starts the program with, one argument each.
QStringList notify_arguments(const QString& title, const QString& message);
// "YYYY-MM-DD HH:MM:00", a systemd calendar event.
QString systemd_calendar_moment(const QDateTime& moment);
QStringList systemd_run_arguments(const QString& task_name, const QDateTime& due, const QString& executable_path,
                                  const QString& title, const QString& description);
QStringList systemd_stop_arguments(const QString& task_name);

}  // namespace detail

// The scheduling steps. Nothing is reported: a tool that fails or cannot be started is
// ignored, and a due moment already past or unreadable makes no call at all.
void schtasks_schedule_reminder(const ReminderEnvironment& environment, std::int64_t event_id, const QString& title,
                                const QString& description, const QString& date_str, const QString& time_str,
                                std::int64_t reminder_minutes);
void schtasks_cancel_reminder(const ReminderEnvironment& environment, std::int64_t event_id);
void systemd_schedule_reminder(const ReminderEnvironment& environment, std::int64_t event_id, const QString& title,
                               const QString& description, const QString& date_str, const QString& time_str,
                               std::int64_t reminder_minutes);
void systemd_cancel_reminder(const ReminderEnvironment& environment, std::int64_t event_id);

}  // namespace veltrano
