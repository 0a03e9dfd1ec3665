/*
 * Exercises the event page under QtTest. Each test builds a fresh page on the fixture's root
 * window through open_page, drives its named controls and buttons, and then checks four things:
 * the window, the scripted dialog calls, the back_requested count, and the rows read back through
 * a separate Database. init pins the calendar's today to 2025-03-14 and installs a
 * RecordingNotifications that appends each schedule or cancel request to scheduler_, so reminder
 * requests can be asserted without touching the system; cleanup undoes both. Each data-driven test
 * pairs a _data table with a body that fetches that table's columns row by row.
 */
#include "event_page.h"
#include "calendar_view.h"
#include "database.h"
#include "local_time.h"
#include "page_fixture.h"
#include "page_helpers.h"
#include "recording_notifications.h"
#include "resources.h"
#include "root_window.h"
#include "window_frame.h"
#include "scripted_dialogs.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include <sqlite3.h>

using namespace veltrano;
using namespace veltrano::gui;

using veltrano::testing::button_with_text;
using veltrano::testing::flush_deletes;
using veltrano::testing::has_label;
using veltrano::testing::RecordingNotifications;
using veltrano::testing::SchedulerCall;

namespace {

// The event page's controls.
QLineEdit* title_entry(const QWidget* page)
{
    // Each accessor finds its control by object name, so renaming a widget inside the page breaks
    // these lookups.
    return testing::named<QLineEdit>(page, "title_entry");
}

QLineEdit* date_entry(const QWidget* page)
{
    return testing::named<QLineEdit>(page, "date_entry");
}

QComboBox* hour_cb(const QWidget* page)
{
    return testing::named<QComboBox>(page, "hour_cb");
}

QComboBox* minute_cb(const QWidget* page)
{
    return testing::named<QComboBox>(page, "minute_cb");
}

QPlainTextEdit* description_text(const QWidget* page)
{
    return testing::named<QPlainTextEdit>(page, "description_text");
}

QLineEdit* reminder_entry(const QWidget* page)
{
    return testing::named<QLineEdit>(page, "reminder_entry");
}

// Reads through a Database of its own rather than page_db_, so the result shows what another
// connection sees after a save, not the page's own view.
std::vector<CalendarEventRecord> stored_events()
{
    Database db;
    return db.get_calendar_events();
}

}  // namespace

// root_ and dialogs_ are used throughout but are not declared here; they come with the PageFixture
// base, as do set_up_page and tear_down_page.
class EventPageTest : public QObject, testing::PageFixture {
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        // A failed QVERIFY returns from init, so QtTest skips the test body when the fixture
        // cannot build its window.
        QVERIFY(set_up_page());
        // With today fixed, an untouched new form always shows 2025-03-14, and that date also
        // appears in the reminder texts asserted later.
        set_calendar_today([] { return QDate(2025, 3, 14); });
        // The recorder created next keeps a pointer to scheduler_, so the vector is emptied first
        // rather than replaced.
        scheduler_.clear();
        set_system_notifications(std::make_unique<RecordingNotifications>(&scheduler_));
        // QtTest runs every slot on one object, so counters kept in members must be reset per
        // test.
        backs_ = 0;
    }

    void cleanup()
    {
        tear_down_page();
        // An empty function brings back the real today, and nullptr drops the recorder before
        // scheduler_ can outlive its use.
        set_calendar_today({});
        set_system_notifications(nullptr);
    }

    void new_form_has_its_initial_values()
    {
        // With neither an id nor a date, the page is a new form whose date comes from the pinned
        // today.
        EventPage* page = open_page(std::nullopt, std::nullopt);
        QCOMPARE(root_->windowTitle(), QStringLiteral("Новое событие"));
        QCOMPARE(title_entry(page)->text(), QString());
        QCOMPARE(date_entry(page)->text(), QStringLiteral("2025-03-14"));
        // The hour and minute lists are fixed two-digit values, 00 to 23 and 00 to 59, and cannot
        // be typed into.
        QCOMPARE(hour_cb(page)->count(), 24);
        QCOMPARE(minute_cb(page)->count(), 60);
        QCOMPARE(hour_cb(page)->itemText(23), QStringLiteral("23"));
        QCOMPARE(minute_cb(page)->itemText(59), QStringLiteral("59"));
        QCOMPARE(hour_cb(page)->currentText(), QStringLiteral("00"));
        QCOMPARE(minute_cb(page)->currentText(), QStringLiteral("00"));
        QVERIFY(!hour_cb(page)->isEditable());
        QCOMPARE(description_text(page)->toPlainText(), QString());
        QCOMPARE(reminder_entry(page)->text(), QStringLiteral("0"));
        for (const char* label :
             {"Заголовок:", "Дата (ГГГГ-ММ-ДД):", "Время:", "Описание:", "Напоминание (минут до события):"})
            QVERIFY2(has_label(page, QString::fromUtf8(label)), label);

        // A given default_date takes precedence over today.
        page = open_page(std::nullopt, QDate(2025, 4, 7));
        QCOMPARE(date_entry(page)->text(), QStringLiteral("2025-04-07"));

        // Saved untouched apart from the title: 00:00, no description, no reminder.
        title_entry(page)->setText(QStringLiteral("  Семинар  "));
        // Only the title was set; it is stored trimmed, the time is rebuilt from the combos as
        // 00:00, and the reminder and notified flags are both 0.
        save(page);
        QCOMPARE(backs_, 1);
        const auto events = stored_events();
        QCOMPARE(events.size(), std::size_t(1));
        QCOMPARE(events[0].title, QStringLiteral("Семинар"));
        QCOMPARE(events[0].event_date, QStringLiteral("2025-04-07"));
        QCOMPARE(events[0].event_time.value_or(QString()), QStringLiteral("00:00"));
        QCOMPARE(events[0].description.value_or(QString()), QString());
        QCOMPARE(events[0].reminder_minutes.value_or(-1), 0);
        QCOMPARE(events[0].notified.value_or(-1), 0);
        QVERIFY(!events[0].experiment_id);
        QVERIFY(scheduler_.empty());  // no reminder wanted
    }

    void title_is_checked_before_the_date()
    {
        EventPage* page = open_page(std::nullopt, std::nullopt);
        title_entry(page)->setText(QStringLiteral("   "));
        date_entry(page)->setText(QStringLiteral("завтра"));
        // Both the title and the date are bad here, yet exactly one error dialog appears about the
        // title, so the title check runs first and stops the save.
        save(page);
        QCOMPARE(dialogs_->calls.size(), std::size_t(1));
        QCOMPARE(dialogs_->calls[0].kind, QStringLiteral("error"));
        QCOMPARE(dialogs_->calls[0].title, QStringLiteral("Ошибка"));
        QCOMPARE(dialogs_->calls[0].text, QStringLiteral("Заголовок обязателен."));
        QCOMPARE(backs_, 0);
        // A refused save leaves the page in place as the central widget.
        QCOMPARE(root_->centralWidget(), page);
        // What was typed stays.
        QCOMPARE(date_entry(page)->text(), QStringLiteral("завтра"));
        QVERIFY(stored_events().empty());
    }

    // Rows with an empty stored value must be refused. Accepted dates need a four-digit year from
    // 0001 to 9999, a two-digit month and a two-digit day that exist in the calendar; 2024-02-29
    // passes, 2025-02-29 fails. Blanks around the date are trimmed, while non-ASCII digits, signs,
    // other separators and a trailing time are all refused.
    void date_is_checked_strictly_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("stored");  // empty: refused
        QTest::newRow("plain") << QStringLiteral("2025-02-05") << QStringLiteral("2025-02-05");
        QTest::newRow("blanks around") << QStringLiteral("  2025-02-05\t ") << QStringLiteral("2025-02-05");
        QTest::newRow("leap day") << QStringLiteral("2024-02-29") << QStringLiteral("2024-02-29");
        QTest::newRow("first day") << QStringLiteral("0001-01-01") << QStringLiteral("0001-01-01");
        QTest::newRow("last day") << QStringLiteral("9999-12-31") << QStringLiteral("9999-12-31");
        QTest::newRow("one-digit parts") << QStringLiteral("2025-2-5") << QString();
        QTest::newRow("30 February") << QStringLiteral("2025-02-30") << QString();
        QTest::newRow("29 February, common year") << QStringLiteral("2025-02-29") << QString();
        QTest::newRow("two-digit year") << QStringLiteral("25-02-05") << QString();
        QTest::newRow("slashes") << QStringLiteral("2025/02/05") << QString();
        QTest::newRow("month 13") << QStringLiteral("2025-13-01") << QString();
        QTest::newRow("day 00") << QStringLiteral("2025-01-00") << QString();
        QTest::newRow("year 0") << QStringLiteral("0000-01-01") << QString();
        QTest::newRow("five-digit year") << QStringLiteral("12025-01-01") << QString();
        QTest::newRow("time added") << QStringLiteral("2025-02-05 10:00") << QString();
        QTest::newRow("signed month") << QStringLiteral("2025-+2-05") << QString();
        QTest::newRow("other digits") << QStringLiteral("٢٠٢٥-02-05") << QString();
        QTest::newRow("empty") << QString() << QString();
    }

    void date_is_checked_strictly()
    {
        QFETCH(QString, typed);
        QFETCH(QString, stored);
        // The free validator is checked on the trimmed text, and then the untrimmed text goes
        // through the form, so both paths must agree row by row.
        QCOMPARE(is_valid_event_date(typed.trimmed()), !stored.isEmpty());
        EventPage* page = open_page(std::nullopt, std::nullopt);
        title_entry(page)->setText(QStringLiteral("Опыт"));
        date_entry(page)->setText(typed);
        save(page);
        // A refusal gives exactly one error dialog with the format hint, no back signal and no
        // row.
        if (stored.isEmpty()) {
            QCOMPARE(dialogs_->calls.size(), std::size_t(1));
            QCOMPARE(dialogs_->calls[0].title, QStringLiteral("Ошибка"));
            QCOMPARE(dialogs_->calls[0].text, QStringLiteral("Неверный формат даты. Используйте ГГГГ-ММ-ДД"));
            QCOMPARE(backs_, 0);
            QVERIFY(stored_events().empty());
        } else {
            QVERIFY(dialogs_->calls.empty());
            QCOMPARE(backs_, 1);
            // An accepted date is stored in its trimmed form, for example "  2025-02-05\t " is
            // stored as 2025-02-05.
            QCOMPARE(stored_events().at(0).event_date, stored);
        }
    }

    // parse_reminder_minutes accepts surrounding blanks, one optional sign, and digits with single
    // underscores only between digits, so 1_5 gives 15 but 1__5, _15, 15_ and +_15 give 0.
    // Anything else, including hex, decimals and units, silently gives 0. Non-ASCII decimal digits
    // are read here, although dates refuse them. The whole qint64 range is allowed, and one past
    // the maximum gives 0.
    void reminder_minutes_are_read_as_a_whole_number_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<qint64>("minutes");
        QTest::newRow("abc") << QStringLiteral("abc") << qint64(0);
        QTest::newRow("+15") << QStringLiteral("+15") << qint64(15);
        QTest::newRow("blanks around") << QStringLiteral(" 15 ") << qint64(15);
        QTest::newRow("underscore") << QStringLiteral("1_5") << qint64(15);
        QTest::newRow("negative") << QStringLiteral("-5") << qint64(-5);
        QTest::newRow("empty") << QString() << qint64(0);
        QTest::newRow("blanks only") << QStringLiteral("   ") << qint64(0);
        QTest::newRow("leading zeros") << QStringLiteral("007") << qint64(7);
        QTest::newRow("-0") << QStringLiteral("-0") << qint64(0);
        QTest::newRow("two underscores") << QStringLiteral("1__5") << qint64(0);
        QTest::newRow("leading underscore") << QStringLiteral("_15") << qint64(0);
        QTest::newRow("trailing underscore") << QStringLiteral("15_") << qint64(0);
        QTest::newRow("underscore after sign") << QStringLiteral("+_15") << qint64(0);
        QTest::newRow("sign alone") << QStringLiteral("-") << qint64(0);
        QTest::newRow("two signs") << QStringLiteral("--5") << qint64(0);
        QTest::newRow("blank inside") << QStringLiteral("1 5") << qint64(0);
        QTest::newRow("blank after sign") << QStringLiteral("+ 5") << qint64(0);
        QTest::newRow("decimal") << QStringLiteral("1.5") << qint64(0);
        QTest::newRow("unit") << QStringLiteral("15 мин") << qint64(0);
        QTest::newRow("hex") << QStringLiteral("0x10") << qint64(0);
        QTest::newRow("other decimal digits") << QStringLiteral("١٥") << qint64(15);
        QTest::newRow("largest") << QStringLiteral("9223372036854775807") << qint64(9223372036854775807LL);
        QTest::newRow("smallest") << QStringLiteral("-9223372036854775808") << std::numeric_limits<qint64>::min();
        QTest::newRow("too large for the store") << QStringLiteral("9223372036854775808") << qint64(0);
    }

    void reminder_minutes_are_read_as_a_whole_number()
    {
        QFETCH(QString, typed);
        QFETCH(qint64, minutes);
        QCOMPARE(parse_reminder_minutes(typed), minutes);
    }

    // A few of the parser's rows are repeated end to end through the form.
    void reminder_texts_are_stored_as_read_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<qint64>("minutes");
        QTest::newRow("abc") << QStringLiteral("abc") << qint64(0);
        QTest::newRow("+15") << QStringLiteral("+15") << qint64(15);
        QTest::newRow(" 15 ") << QStringLiteral(" 15 ") << qint64(15);
        QTest::newRow("1_5") << QStringLiteral("1_5") << qint64(15);
        QTest::newRow("-5") << QStringLiteral("-5") << qint64(-5);
    }

    void reminder_texts_are_stored_as_read()
    {
        QFETCH(QString, typed);
        QFETCH(qint64, minutes);
        EventPage* page = open_page(std::nullopt, std::nullopt);
        title_entry(page)->setText(QStringLiteral("Напомнить"));
        reminder_entry(page)->setText(typed);
        save(page);
        QVERIFY(dialogs_->calls.empty());  // an unreadable number is 0 without a word
        QCOMPARE(backs_, 1);
        const CalendarEventRecord event = stored_events().at(0);
        // The value is stored exactly as parsed, including a negative lead time such as -5.
        QCOMPARE(event.reminder_minutes.value_or(-1), minutes);
        // Only a lead time above 0 asks the system for a reminder.
        if (minutes > 0) {
            QCOMPARE(scheduler_.size(), std::size_t(1));
            QCOMPARE(scheduler_[0].kind, QStringLiteral("schedule"));
            QCOMPARE(scheduler_[0].event_id, event.id);
            // The reminder texts are title, description, date and time in that order; with no
            // description the second text is empty, and the pinned today supplies the date.
            QCOMPARE(scheduler_[0].texts, QStringList({QStringLiteral("Напомнить"), QString(),
                                                       QStringLiteral("2025-03-14"), QStringLiteral("00:00")}));
            // The parsed lead time is passed to the scheduler unchanged.
            QCOMPARE(scheduler_[0].minutes, minutes);
        } else {
            QVERIFY(scheduler_.empty());
        }
    }

    void stored_event_fills_the_form()
    {
        std::int64_t id = 0;
        {
            Database db;
            // A second event stored first makes sure the page loads by id and not simply the first
            // row.
            db.add_calendar_event(QStringLiteral("Другое"), QStringLiteral("2025-03-01"));
            id = db.add_calendar_event(QStringLiteral("Калибровка"), QStringLiteral("2025-05-06"),
                                       QStringLiteral("09:45"), QStringLiteral("Стандарт DPPH\nвторая строка"),
                                       std::nullopt, 30);
        }
        EventPage* page = open_page(id, std::nullopt);
        // Opening with an existing id switches the window title to the editing form.
        QCOMPARE(root_->windowTitle(), QStringLiteral("Редактирование события"));
        QCOMPARE(title_entry(page)->text(), QStringLiteral("Калибровка"));
        QCOMPARE(date_entry(page)->text(), QStringLiteral("2025-05-06"));
        // The stored 09:45 is split at the colon into the hour and minute combos.
        QCOMPARE(hour_cb(page)->currentText(), QStringLiteral("09"));
        QCOMPARE(minute_cb(page)->currentText(), QStringLiteral("45"));
        QCOMPARE(description_text(page)->toPlainText(), QStringLiteral("Стандарт DPPH\nвторая строка"));
        QCOMPARE(reminder_entry(page)->text(), QStringLiteral("30"));

        // An event that is gone leaves the initial values.
        page = open_page(id + 100, QDate(2025, 6, 1));
        // An unknown id with a default date behaves like a new form on that date.
        QCOMPARE(title_entry(page)->text(), QString());
        QCOMPARE(date_entry(page)->text(), QStringLiteral("2025-06-01"));
    }

    // For each stored time the table gives the combos' shown text and what a plain save writes
    // back. A time with one colon is split and kept as written, even 7:5 or 25:61. Seconds or an
    // empty time fall back to 00:00. For 12: the hour shows 12, the minute is blank, and the saved
    // time compares equal to an empty string.
    void odd_stored_times_data()
    {
        QTest::addColumn<QString>("time");
        QTest::addColumn<QString>("hour");
        QTest::addColumn<QString>("minute");
        QTest::addColumn<QString>("saved");
        QTest::newRow("written unusually")
            << QStringLiteral("7:5") << QStringLiteral("7") << QStringLiteral("5") << QStringLiteral("7:5");
        QTest::newRow("out of range") << QStringLiteral("25:61") << QStringLiteral("25") << QStringLiteral("61")
                                      << QStringLiteral("25:61");
        QTest::newRow("seconds") << QStringLiteral("10:30:00") << QStringLiteral("00") << QStringLiteral("00")
                                 << QStringLiteral("00:00");
        QTest::newRow("empty") << QString() << QStringLiteral("00") << QStringLiteral("00") << QStringLiteral("00:00");
        QTest::newRow("empty minute") << QStringLiteral("12:") << QStringLiteral("12") << QString() << QString();
    }

    void odd_stored_times()
    {
        QFETCH(QString, time);
        QFETCH(QString, hour);
        QFETCH(QString, minute);
        QFETCH(QString, saved);
        std::int64_t id = 0;
        {
            Database db;
            id = db.add_calendar_event(QStringLiteral("Событие"), QStringLiteral("2025-05-06"), time);
        }
        EventPage* page = open_page(id, std::nullopt);
        QCOMPARE(hour_cb(page)->currentText(), hour);
        QCOMPARE(minute_cb(page)->currentText(), minute);
        // Saving without edits still rewrites the time from the combos; there is only one row, so
        // at(0) is the saved event.
        save(page);
        QCOMPARE(stored_events().at(0).event_time.value_or(QString()), saved);
    }

    void change_replaces_the_row()
    {
        std::int64_t id = 0;
        {
            Database db;
            id = db.add_calendar_event(QStringLiteral("Старое"), QStringLiteral("2025-05-06"), QStringLiteral("10:00"),
                                       QStringLiteral("Описание"), std::nullopt, 15);
            // The reminder is marked notified up front so the test can see the save clear that
            // flag.
            db.mark_reminder_notified(id);
            // A neighbouring row checks that the change touches only its own event.
            db.add_calendar_event(QStringLiteral("Соседнее"), QStringLiteral("2025-05-07"));
        }
        EventPage* page = open_page(id, std::nullopt);
        title_entry(page)->setText(QStringLiteral("Новое"));
        hour_cb(page)->setCurrentText(QStringLiteral("11"));
        // The description is trimmed at both ends, and its inner text is kept.
        description_text(page)->setPlainText(QStringLiteral("\n  Описание поменялось \n\n"));
        save(page);
        QCOMPARE(backs_, 1);
        const auto events = stored_events();
        QCOMPARE(events.size(), std::size_t(2));
        const CalendarEventRecord& changed = events[0];
        // A change stores a new row instead of updating the old one, so the event gets a new id.
        QVERIFY(changed.id != id);
        QCOMPARE(changed.title, QStringLiteral("Новое"));
        QCOMPARE(changed.event_time.value_or(QString()), QStringLiteral("11:00"));
        QCOMPARE(changed.description.value_or(QString()), QStringLiteral("Описание поменялось"));
        // Fields that were not edited carry over, here the 15-minute lead time.
        QCOMPARE(changed.reminder_minutes.value_or(0), 15);
        QCOMPARE(changed.notified.value_or(-1), 0);  // the in-program reminder shows again
        QCOMPARE(events[1].title, QStringLiteral("Соседнее"));
        // The old task goes, the new one is made under the new id.
        QCOMPARE(scheduler_.size(), std::size_t(2));
        // The cancel request for the old id comes before the schedule request for the new id.
        QCOMPARE(scheduler_[0].kind, QStringLiteral("cancel"));
        QCOMPARE(scheduler_[0].event_id, id);
        QCOMPARE(scheduler_[1].kind, QStringLiteral("schedule"));
        QCOMPARE(scheduler_[1].event_id, changed.id);
        QCOMPARE(scheduler_[1].texts, QStringList({QStringLiteral("Новое"), QStringLiteral("Описание поменялось"),
                                                   QStringLiteral("2025-05-06"), QStringLiteral("11:00")}));
        QCOMPARE(scheduler_[1].minutes, 15);
    }

    void change_is_all_or_nothing()
    {
        std::int64_t id = 0;
        {
            Database db;
            id = db.add_calendar_event(QStringLiteral("Старое"), QStringLiteral("2025-05-06"), QStringLiteral("10:00"),
                                       {}, std::nullopt, 15);
        }
        EventPage* page = open_page(id, std::nullopt);
        // The store refuses the new row after the old one was deleted.
        char* error = nullptr;
        // A TEMP trigger exists only on the connection that creates it, so it blocks inserts from
        // page_db_ while stored_events' own connection is unaffected. RAISE(ABORT) makes the
        // insert that follows the delete fail with the given message.
        QCOMPARE(sqlite3_exec(page_db_->handle(),
                              "CREATE TEMP TRIGGER refuse_add BEFORE INSERT ON calendar_events "
                              "BEGIN SELECT RAISE(ABORT, 'disk is full'); END",
                              nullptr, nullptr, &error),
                 SQLITE_OK);
        // error stays null when the statement succeeds, and sqlite3_free accepts null.
        sqlite3_free(error);
        title_entry(page)->setText(QStringLiteral("Новое"));
        save(page);  // the failure stops the save and says why
        QCOMPARE(backs_, 0);
        QCOMPARE(root_->centralWidget(), page);
        QCOMPARE(dialogs_->calls.size(), std::size_t(1));
        QCOMPARE(dialogs_->calls[0].kind, QStringLiteral("error"));
        QCOMPARE(dialogs_->calls[0].title, QStringLiteral("Ошибка"));
        // The dialog text wraps the store's message in two prefixes, the page's and the journal's.
        QCOMPARE(dialogs_->calls[0].text,
                 QStringLiteral("Не удалось сохранить событие: Журнал отклонил запись: disk is full"));
        QCOMPARE(title_entry(page)->text(), QStringLiteral("Новое"));
        const auto events = stored_events();
        QCOMPARE(events.size(), std::size_t(1));
        // The old row is still there under its old id, so the delete that came before the failed
        // insert was undone as well.
        QCOMPARE(events[0].id, id);
        QCOMPARE(events[0].title, QStringLiteral("Старое"));
        // Its reminder task is kept as well.
        QVERIFY(scheduler_.empty());
        // Nothing is left half done on the page's connection either.
        QCOMPARE(page_db_->get_calendar_events().size(), std::size_t(1));

        // "Назад" asks before the typed text is let go.
        for (const bool leave : {false, true}) {
            // One scripted answer is consumed per click. Answering false keeps the page and the
            // typed title; answering true emits back_requested, so the count goes from 0 to 1
            // across the loop.
            dialogs_->yes_no_answers = {leave};
            button_with_text(page, QStringLiteral("Назад"))->click();
            QCOMPARE(dialogs_->calls.back().kind, QStringLiteral("yes_no"));
            QCOMPARE(dialogs_->calls.back().title, QStringLiteral("Событие не сохранено"));
            QCOMPARE(backs_, leave ? 1 : 0);
            if (!leave)
                QCOMPARE(title_entry(page)->text(), QStringLiteral("Новое"));
        }
    }

    void back_discards_what_was_typed()
    {
        std::int64_t id = 0;
        {
            Database db;
            id = db.add_calendar_event(QStringLiteral("Как было"), QStringLiteral("2025-05-06"));
        }
        // Unlike after a failed save, pressing back with edited fields here asks nothing and
        // leaves the stored row as it was.
        EventPage* page = open_page(id, std::nullopt);
        title_entry(page)->setText(QStringLiteral("Изменено"));
        date_entry(page)->setText(QStringLiteral("плохая дата"));
        button_with_text(page, QStringLiteral("Назад"))->click();
        QCOMPARE(backs_, 1);
        QVERIFY(dialogs_->calls.empty());
        const auto events = stored_events();
        QCOMPARE(events.size(), std::size_t(1));
        QCOMPARE(events[0].id, id);
        QCOMPARE(events[0].title, QStringLiteral("Как было"));
    }

    void icons_are_all_or_none_and_silent()
    {
        // The first part runs only when the real icons exist: the save icon is scaled to 16x16,
        // both buttons get icons, and nothing is printed.
        if (QFile::exists(icon_path(QStringLiteral("save")))) {
            testing::ConsoleCapture console;
            EventPage* page = open_page(std::nullopt, std::nullopt);
            QCOMPARE(page->icons().at(QStringLiteral("save")).size(), QSize(16, 16));
            QVERIFY(!button_with_text(page, QStringLiteral("Сохранить"))->icon().isNull());
            QVERIFY(!button_with_text(page, QStringLiteral("Назад"))->icon().isNull());
            QVERIFY(console.out.isEmpty());
        }
        // An unreadable back.png takes the readable save.png with it.
        QTemporaryDir dir;
        QDir(dir.path()).mkpath(QStringLiteral("icons"));
        // The image is written at 32x32, so any 16x16 icon size comes from scaling and not from
        // the file.
        QImage image(32, 32, QImage::Format_ARGB32);
        image.fill(Qt::red);
        QVERIFY(image.save(dir.filePath(QStringLiteral("icons/save.png"))));
        QFile broken(dir.filePath(QStringLiteral("icons/back.png")));
        QVERIFY(broken.open(QIODevice::WriteOnly));
        broken.write("not an image");
        broken.close();
        // From here on, icon lookups read from the temporary directory.
        set_resource_base_dir(dir.path());
        testing::ConsoleCapture console;
        EventPage* page = open_page(std::nullopt, std::nullopt);
        QVERIFY(console.out.isEmpty());
        // The broken back.png empties the whole icon map without printing anything, so the
        // readable save.png is not used either.
        QVERIFY(page->icons().empty());
        QVERIFY(button_with_text(page, QStringLiteral("Сохранить"))->icon().isNull());
        // A missing back.png only leaves that one out.
        QVERIFY(QFile::remove(dir.filePath(QStringLiteral("icons/back.png"))));
        page = open_page(std::nullopt, std::nullopt);
        QVERIFY(console.out.isEmpty());
        QVERIFY(!button_with_text(page, QStringLiteral("Сохранить"))->icon().isNull());
        // Once back.png is missing, save keeps its icon and only back has none.
        QVERIFY(button_with_text(page, QStringLiteral("Назад"))->icon().isNull());
    }

private:
    // Clears the previous page from the root window and runs the pending deletions before a new
    // page is built. Each page gets a new shared Database, kept in page_db_ so tests can reach the
    // same connection, and each back_requested adds one to backs_.
    EventPage* open_page(std::optional<std::int64_t> event_id, std::optional<QDate> default_date)
    {
        clear_root(root_.get());
        flush_deletes();
        page_db_ = std::make_shared<Database>();
        auto* page = new EventPage(root_.get(), page_db_, event_id, default_date);
        connect(page, &EventPage::back_requested, this, [this] { ++backs_; });
        return page;
    }

    // Buttons are found by their visible text, so changing a label breaks these clicks.
    void save(EventPage* page) { button_with_text(page, QStringLiteral("Сохранить"))->click(); }

    // Filled by the RecordingNotifications that init installs, one entry per schedule or cancel
    // request in call order.
    std::vector<SchedulerCall> scheduler_;
    std::shared_ptr<Database> page_db_;
    // Counts back_requested signals from the current page.
    int backs_ = 0;
};

// QTEST_MAIN creates the application and runs each private slot between init and cleanup; the moc
// include supplies the Q_OBJECT code for a class defined in a source file.
QTEST_MAIN(EventPageTest)
#include "test_event_page.moc"
