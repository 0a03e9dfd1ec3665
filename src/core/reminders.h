// The in-program reminder check: calendar events whose reminder is due are shown one
// after another and then marked as shown.
#pragma once

#include <QDateTime>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace veltrano {

class Database;
struct CalendarEventRecord;

inline constexpr const char* REMINDER_BOX_TITLE = "Напоминание";

struct DueReminder {
    std::int64_t event_id = 0;
    QString text;  // the text of its message box
};

// The candidates that are due at `now` (at or after event moment less reminder_minutes), in
// the order given; unreadable ones are left out.
std::vector<DueReminder> due_reminders(const std::vector<CalendarEventRecord>& candidates, const QDateTime& now);

// One check: reads the candidates (a failure ends the check silently), asks the clock once,
// then for each due event calls show_box with its text, which returns once the user has
// closed the box, and marks the event as shown. A failure on one event skips that event.
// A check started while another is still showing its boxes does nothing.
void check_reminders(Database& db, const std::function<QDateTime()>& now,
                     const std::function<void(const QString& text)>& show_box);

}  // namespace veltrano
