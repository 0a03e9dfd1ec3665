/*
 * Tests the reminder check against a SQLite-backed Database in a temporary folder. due_reminders
 * takes event records and a moment and returns those whose due moment has come, with their display
 * text. check_reminders reads the events and the clock, shows each due one through a callback and
 * marks it notified afterwards. The fixture keeps the first line of each shown text, the notified
 * flags seen at that moment, and a count of clock reads. The tests cover order, marking, failures
 * while reading, marking or showing, and a check started from inside a shown box.
 */
#include "database.h"
#include "reminders.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QTemporaryDir>

#include <map>
#include <memory>
#include <stdexcept>
#include <vector>

using namespace veltrano;

namespace {

QDateTime at(int year, int month, int day, int hour, int minute, int second = 0)
{
    return QDateTime(QDate(year, month, day), QTime(hour, minute, second));
}

// Builds a record with notified set to 0; title and description default to sample texts, and an
// empty optional description is allowed.
CalendarEventRecord event(std::int64_t id, const QString& date, const QString& time, std::int64_t minutes,
                          const QString& title = "Семинар", const std::optional<QString>& description = "Зал 3")
{
    CalendarEventRecord record;
    record.id = id;
    record.title = title;
    record.description = description;
    record.event_date = date;
    record.event_time = time;
    record.reminder_minutes = minutes;
    record.notified = 0;
    return record;
}

// The event ids of the result, in the order due_reminders returned them.
std::vector<std::int64_t> ids(const std::vector<DueReminder>& due)
{
    std::vector<std::int64_t> result;
    for (const DueReminder& reminder : due)
        result.push_back(reminder.event_id);
    return result;
}

}  // namespace

TEST(DueReminders, DueAtOrAfterTheDueMoment)
{
    struct Case {
        CalendarEventRecord event;
        QDateTime now;
        bool due;
    };
    // The due moment is the event moment less the lead minutes; a clock at or after it is due.
    // Example: 10:00 less 15 is 09:45, so 09:44:59 is not due and 09:45 is. The 00:30 event on 1
    // March falls due at 23:30 on 28 February.
    const Case cases[] = {
        {event(1, "2025-03-10", "10:00", 15), at(2025, 3, 10, 9, 44, 59), false},
        {event(1, "2025-03-10", "10:00", 15), at(2025, 3, 10, 9, 45), true},
        {event(1, "2025-03-10", "10:00", 15), at(2025, 3, 10, 9, 45, 30), true},
        {event(1, "2025-03-10", "10:00", 15), at(2025, 3, 17, 12, 0), true},
        // Empty time: midnight, so 60 minutes fall due at 23:00 the day before.
        {event(1, "2025-03-10", "", 60), at(2025, 3, 9, 22, 59), false},
        {event(1, "2025-03-10", "", 60), at(2025, 3, 9, 23, 0), true},
        {event(1, "2025-03-10", "9:5", 5), at(2025, 3, 10, 8, 59), false},
        {event(1, "2025-03-10", "9:5", 5), at(2025, 3, 10, 9, 0), true},
        {event(1, "2025-03-01", "00:30", 60), at(2025, 2, 28, 23, 30), true},
        {event(1, "2025-03-01", "00:30", 60), at(2025, 2, 28, 23, 29), false},
    };
    for (const Case& c : cases) {
        const auto due = due_reminders({c.event}, c.now);
        // event_time is dereferenced in the message, so every case here carries a time.
        EXPECT_EQ(due.size(), c.due ? 1u : 0u)
            << c.event.event_date.toStdString() << ' ' << c.event.event_time->toStdString() << " at "
            << c.now.toString(Qt::ISODate).toStdString();
    }
}

TEST(DueReminders, UnreadableCandidatesAreSkippedOthersKept)
{
    const std::vector<CalendarEventRecord> candidates = {
        event(1, "2025-03-01", "10:00", 15),  event(2, "2025-02-30", "10:00", 15),
        event(3, "2025-3-2", "10:00", 15),    event(4, "02.03.2025", "10:00", 15),
        event(5, "2025-03-02", "24:00", 15),  event(6, "2025-03-02", "10:60", 15),
        event(7, "2025-03-02", "100:00", 15), event(8, "2025-03-02", "10:00:00", 15),
        event(9, "2025-03-02", "a:b", 15),    event(10, "2025-03-02", " 10:00", 15),
        event(11, "2025-03-03", "10:00", 15),
    };
    // Impossible days, unpadded months, other date formats, hours of 24 or more, seconds, letters
    // and a leading blank are skipped, while events 1 and 11 are still returned.
    EXPECT_EQ(ids(due_reminders(candidates, at(2025, 3, 10, 0, 0))), (std::vector<std::int64_t>{1, 11}));
}

TEST(DueReminders, MessageText)
{
    auto due = due_reminders({event(1, "2025-03-10", "9:5", 15, "Семинар \"ЭПР\"", "Образец 1\nОбразец 2")},
                             at(2025, 3, 10, 9, 0));
    ASSERT_EQ(due.size(), 1u);
    // Layout: the title, a blank line, the description, a blank line, then the label with the
    // event moment zero-padded, here 9:5 shown as 09:05.
    EXPECT_EQ(due[0].text, "Семинар \"ЭПР\"\n\nОбразец 1\nОбразец 2\n\nНазначено на: 2025-03-10 09:05");

    // An empty description: the title, four line breaks, then the moment.
    due = due_reminders(
        {event(2, "2025-03-10", "", 60, "Семинар", ""), event(3, "2025-03-10", "", 60, "Т", std::nullopt)},
        at(2025, 3, 10, 0, 0));
    // An empty description and a missing one give the same text.
    ASSERT_EQ(due.size(), 2u);
    EXPECT_EQ(due[0].text, "Семинар\n\n\n\nНазначено на: 2025-03-10 00:00");
    EXPECT_EQ(due[1].text, "Т\n\n\n\nНазначено на: 2025-03-10 00:00");
}

namespace {

class ReminderCheck : public ::testing::Test {
protected:
    // Each test gets a fresh database file in its own temporary folder.
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        db = std::make_unique<Database>(dir.filePath("experiments.db"));
    }

    std::int64_t add(const QString& title, const QString& date, const QString& time, std::int64_t minutes)
    {
        // Adds an event whose description is derived from the title, passing an empty optional as
        // the fifth argument, and returns its id.
        return db->add_calendar_event(title, date, time, "Описание " + title, std::nullopt, minutes);
    }

    std::map<std::int64_t, std::int64_t> notified()
    {
        std::map<std::int64_t, std::int64_t> result;
        for (const CalendarEventRecord& e : db->get_calendar_events())
            result[e.id] = e.notified.value_or(-1);
        return result;
    }

    void sql(const char* statement)
    {
        // Runs raw SQL on the open handle; a failure is reported together with the statement.
        ASSERT_EQ(sqlite3_exec(db->handle(), statement, nullptr, nullptr, nullptr), SQLITE_OK) << statement;
    }

    // Shows nothing: records each text with the event's notified flag at the time.
    std::function<void(const QString&)> recorder()
    {
        return [this](const QString& text) {
            // Only the first line, the title, is kept; the flags are read from the database while
            // the callback is still running.
            shown.push_back(text.section('\n', 0, 0));
            flags_while_shown.push_back(notified());
        };
    }

    std::function<QDateTime()> clock(const QDateTime& now)
    {
        // Counts each clock read, to check that the clock is read once per check.
        return [this, now] {
            ++clock_calls;
            return now;
        };
    }

    QTemporaryDir dir;
    std::unique_ptr<Database> db;
    std::vector<QString> shown;
    std::vector<std::map<std::int64_t, std::int64_t>> flags_while_shown;
    int clock_calls = 0;
};

}  // namespace

TEST_F(ReminderCheck, AfterAWeekAwayShowsEveryDueOneInOrderAndMarksEachAfterItsBox)
{
    const auto later = add("Через месяц", "2025-04-10", "10:00", 15);
    const auto second = add("Вторник", "2025-03-04", "09:00", 30);
    const auto third = add("Вторник позже", "2025-03-04", "14:00", 30);
    const auto first = add("Понедельник", "2025-03-03", "", 60);
    const auto zero = add("Без напоминания", "2025-03-03", "10:00", 0);
    const auto negative = add("Отрицательное", "2025-03-03", "10:00", -5);
    const auto bad = add("Плохая дата", "2025-02-30", "10:00", 15);

    // The clock is a week past the events: three are due, while the future event, the zero and
    // negative leads and the impossible date are not shown, so their flags stay 0.
    check_reminders(*db, clock(at(2025, 3, 10, 12, 0)), recorder());

    EXPECT_EQ(clock_calls, 1);
    // The order is by date and time, not by insertion: first falls due at 23:00 on 2 March, second
    // at 08:30 and third at 13:30 on 4 March.
    EXPECT_EQ(shown, (std::vector<QString>{"Понедельник", "Вторник", "Вторник позже"}));
    ASSERT_EQ(flags_while_shown.size(), 3u);
    // Each box sees its own event unmarked and the ones before it marked.
    EXPECT_EQ(flags_while_shown[0][first], 0);
    EXPECT_EQ(flags_while_shown[1][first], 1);
    EXPECT_EQ(flags_while_shown[1][second], 0);
    EXPECT_EQ(flags_while_shown[2][second], 1);
    EXPECT_EQ(flags_while_shown[2][third], 0);

    const auto flags = notified();
    EXPECT_EQ(flags.at(first), 1);
    EXPECT_EQ(flags.at(second), 1);
    EXPECT_EQ(flags.at(third), 1);
    EXPECT_EQ(flags.at(later), 0);
    EXPECT_EQ(flags.at(zero), 0);
    EXPECT_EQ(flags.at(negative), 0);
    EXPECT_EQ(flags.at(bad), 0);

    // A shown reminder is not shown again.
    shown.clear();
    check_reminders(*db, clock(at(2025, 3, 10, 12, 1)), recorder());
    EXPECT_TRUE(shown.empty());
}

TEST_F(ReminderCheck, TheMomentIsTakenOnceBeforeTheBoxes)
{
    add("Первое", "2025-03-10", "10:00", 15);
    add("Второе", "2025-03-10", "10:05", 15);
    QDateTime now = at(2025, 3, 10, 9, 45);
    // The user keeps the first box open for five minutes: the second is left to a later check.
    check_reminders(
        *db, [&now] { return now; },
        [&](const QString& text) {
            shown.push_back(text.section('\n', 0, 0));
            now = now.addSecs(300);
        });
    // The clock was read once, at 09:45, so the second event, due at 09:50, was not due in that
    // check even though the callback moved the clock to 09:50.
    EXPECT_EQ(shown, (std::vector<QString>{"Первое"}));
    // This check reads 09:50, when the second event is due, and the first one is already marked.
    check_reminders(
        *db, [&now] { return now; }, recorder());
    EXPECT_EQ(shown, (std::vector<QString>{"Первое", "Второе"}));
}

TEST_F(ReminderCheck, AFailureToReadEndsTheCheckSilently)
{
    add("Первое", "2025-03-01", "10:00", 15);
    // With the database closed the read fails; the check returns without showing anything or
    // throwing.
    db->close();
    EXPECT_NO_THROW(check_reminders(*db, clock(at(2025, 3, 10, 12, 0)), recorder()));
    EXPECT_TRUE(shown.empty());
}

TEST_F(ReminderCheck, AFailureOnOneEventSkipsOnlyThatEvent)
{
    const auto first = add("Первое", "2025-03-01", "10:00", 15);
    const auto refused = add("Отказ", "2025-03-02", "10:00", 15);
    const auto failing_box = add("Сбой окна", "2025-03-03", "10:00", 15);
    const auto last = add("Последнее", "2025-03-04", "10:00", 15);
    // The store refuses to mark one event.
    const std::string trigger = "CREATE TRIGGER refuse BEFORE UPDATE ON calendar_events WHEN NEW.id = " +
                                std::to_string(refused) + " BEGIN SELECT RAISE(ABORT, 'refused'); END";
    // The trigger aborts any update of that one row, so marking it fails while the other rows can
    // still be marked.
    sql(trigger.c_str());

    // The callback throws for one title; that event is left unmarked and the check goes on to the
    // next.
    check_reminders(*db, clock(at(2025, 3, 10, 12, 0)), [this](const QString& text) {
        shown.push_back(text.section('\n', 0, 0));
        if (shown.back() == "Сбой окна")
            throw std::runtime_error("box failed");
    });

    // All four are shown; only those whose box returned and whose mark succeeded end with notified
    // at 1.
    EXPECT_EQ(shown, (std::vector<QString>{"Первое", "Отказ", "Сбой окна", "Последнее"}));
    const auto flags = notified();
    EXPECT_EQ(flags.at(first), 1);
    EXPECT_EQ(flags.at(refused), 0);
    EXPECT_EQ(flags.at(failing_box), 0);
    EXPECT_EQ(flags.at(last), 1);
}

// A tick that comes while a box is open runs its check inside the box's event loop.
TEST_F(ReminderCheck, ACheckStartedWhileABoxIsOpenShowsNothing)
{
    const auto first = add("Первое", "2025-03-10", "10:00", 15);
    const auto second = add("Второе", "2025-03-10", "10:05", 15);
    std::vector<QString> nested;
    // The inner check runs while the outer callback is still active; it shows nothing, and the
    // outer check still goes on to the second event.
    check_reminders(*db, clock(at(2025, 3, 10, 12, 0)), [&](const QString& text) {
        shown.push_back(text.section('\n', 0, 0));
        check_reminders(*db, clock(at(2025, 3, 10, 12, 1)),
                        [&](const QString& inner) { nested.push_back(inner.section('\n', 0, 0)); });
    });
    EXPECT_TRUE(nested.empty());
    EXPECT_EQ(shown, (std::vector<QString>{"Первое", "Второе"}));
    EXPECT_EQ(notified().at(first), 1);
    EXPECT_EQ(notified().at(second), 1);

    // Once the boxes are closed, checks run again.
    add("Третье", "2025-03-10", "11:00", 15);
    shown.clear();
    // The new event falls due at 10:45, before the 12:02 clock.
    check_reminders(*db, clock(at(2025, 3, 10, 12, 2)), recorder());
    EXPECT_EQ(shown, (std::vector<QString>{"Третье"}));
}
