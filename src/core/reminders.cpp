#include "reminders.h"

#include "database.h"
#include "reminder_schedule.h"

#include <QRegularExpression>

namespace veltrano {

namespace {

// Lead times beyond this reach before year 1 from any date; they never fall due.
constexpr std::int64_t MAX_LEAD_MINUTES = std::int64_t(10000) * 366 * 24 * 60;

QString two_digits(int value)
{
    return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0'));
}

// The event moment on the local wall clock (see wall_clock): the date written YYYY-MM-DD at
// the time "H:M" (one or two digits each, hour 0-23, minute 0-59), or at midnight when the time
// is empty. Nothing when either cannot be read.
std::optional<QDateTime> reminder_event_moment(const QString& event_date, const QString& event_time)
{
    const QDate date = detail::read_calendar_date(event_date);
    if (!date.isValid())
        return std::nullopt;
    if (event_time.isEmpty())
        return QDateTime(date, QTime(0, 0), Qt::UTC);
    static const QRegularExpression TIME(QStringLiteral("\\A([0-9]{1,2}):([0-9]{1,2})\\z"));
    const QRegularExpressionMatch match = TIME.match(event_time);
    if (!match.hasMatch())
        return std::nullopt;
    const int hour = match.captured(1).toInt();
    const int minute = match.captured(2).toInt();
    if (hour > 23 || minute > 59)
        return std::nullopt;
    return QDateTime(date, QTime(hour, minute), Qt::UTC);
}

// "{title}\n\n{description}\n\nНазначено на: YYYY-MM-DD HH:MM".
QString reminder_text(const CalendarEventRecord& event, const QDateTime& event_moment)
{
    const QDate date = event_moment.date();
    const QTime time = event_moment.time();
    const QString moment = QStringLiteral("%1-%2-%3 %4:%5")
                               .arg(date.year(), 4, 10, QLatin1Char('0'))
                               .arg(two_digits(date.month()), two_digits(date.day()), two_digits(time.hour()),
                                    two_digits(time.minute()));
    return event.title + QStringLiteral("\n\n") + event.description.value_or(QString()) +
           QStringLiteral("\n\nНазначено на: ") + moment;
}

}  // namespace

std::vector<DueReminder> due_reminders(const std::vector<CalendarEventRecord>& candidates, const QDateTime& now)
{
    const QDateTime on_clock = detail::wall_clock(now);
    std::vector<DueReminder> due;
    for (const CalendarEventRecord& event : candidates) {
        const std::optional<QDateTime> moment = reminder_event_moment(event.event_date,
                                                                      event.event_time.value_or(QString()));
        if (!moment)
            continue;
        const std::int64_t lead = event.reminder_minutes.value_or(0);
        if (lead > MAX_LEAD_MINUTES || lead < -MAX_LEAD_MINUTES)
            continue;
        if (on_clock >= moment->addSecs(-lead * 60))
            due.push_back({event.id, reminder_text(event, *moment)});
    }
    return due;
}

void check_reminders(Database& db, const std::function<QDateTime()>& now,
                     const std::function<void(const QString& text)>& show_box)
{
    // A box runs its own event loop, where the next tick would start a check that shows the
    // still unmarked event of the open box once more, every minute. While a check is showing
    // its boxes, another one does not start; the next tick after them catches up.
    thread_local bool showing = false;
    if (showing)
        return;
    showing = true;
    struct Done {
        ~Done() { showing = false; }
    } done;

    std::vector<CalendarEventRecord> candidates;
    try {
        candidates = db.get_upcoming_reminders();
    } catch (const std::exception&) {
        return;
    }
    for (const DueReminder& reminder : due_reminders(candidates, now())) {
        try {
            show_box(reminder.text);
            db.mark_reminder_notified(reminder.event_id);
        } catch (const std::exception&) {
        }
    }
}

}  // namespace veltrano
