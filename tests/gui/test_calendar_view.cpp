/*
 * Tests the calendar page: month stepping, the day grid, counts and listing of events, marking,
 * deleting, editing and adding events, returning to the opener, and icon loading. Each test starts
 * from init, which fixes the calendar's today to 14 March 2025 and routes reminder scheduling into
 * scheduler_ through RecordingNotifications. It then opens the view through open_view, so every
 * calendar gets a fresh shared Database and a back callback that counts into backs_. Events are
 * written beforehand through separate Database objects, and each check reads widget texts,
 * dialogs_ calls, scheduler_ calls or stored rows afterwards.
 */
#include "calendar_view.h"
#include "database.h"
#include "event_page.h"
#include "local_time.h"
#include "main_menu.h"
#include "navigator.h"
#include "page_fixture.h"
#include "page_helpers.h"
#include "recording_notifications.h"
#include "resources.h"
#include "root_window.h"
#include "scripted_dialogs.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QProxyStyle>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QtTest>

using namespace veltrano;
using namespace veltrano::gui;

using veltrano::testing::button_with_text;
using veltrano::testing::flush_deletes;
using veltrano::testing::RecordingNotifications;
using veltrano::testing::SchedulerCall;

namespace {

// The calendar's controls and those of the event page it opens.
QLabel* month_label(const QWidget* page)
{
    // Looks the label up by its object name; the named helper is used the same way for the list
    // and the two entries below.
    return testing::named<QLabel>(page, "month_label");
}

QTreeWidget* events_tree(const QWidget* page)
{
    return testing::named<QTreeWidget>(page, "events_tree");
}

// Row 1 to 6, column 0 to 6: the day cells stand in the page in reading order.
QPushButton* day_button(const QWidget* page, int row, int column)
{
    // Relies on findChildren returning the cells in creation order, so the flat index is (row - 1)
    // * COLUMNS + column; with seven columns, row 2 column 3 is index 10. Rows count from 1 and
    // columns from 0, and a position past the last cell throws in at().
    return page->findChildren<QPushButton*>(QStringLiteral("DayCell")).at((row - 1) * CalendarView::COLUMNS + column);
}

QLineEdit* title_entry(const QWidget* page)
{
    return testing::named<QLineEdit>(page, "title_entry");
}

QLineEdit* date_entry(const QWidget* page)
{
    return testing::named<QLineEdit>(page, "date_entry");
}

// Parses ISO text such as "2025-03-14"; malformed text gives an invalid QDate, which later
// comparisons would catch.
QDate date(const char* text)
{
    return QDate::fromString(QString::fromLatin1(text), Qt::ISODate);
}

// Collects one column's text from every top-level row in display order, so tests can compare a
// whole column as a single list.
QStringList column_texts(const QTreeWidget* tree, int column)
{
    QStringList texts;
    for (int row = 0; row < tree->topLevelItemCount(); ++row)
        texts << tree->topLevelItem(row)->text(column);
    return texts;
}

// The cell showing the given day of the shown month.
QPushButton* cell_of_day(CalendarView* view, int day)
{
    // Scans all cells but only enabled ones, since disabled padding cells have empty text.
    for (int r = 1; r <= CalendarView::ROWS; ++r)
        for (int c = 0; c < CalendarView::COLUMNS; ++c) {
            QPushButton* cell = day_button(view, r, c);
            // Compares only the part before the first space, so a cell reading "12 (3)" still
            // matches day 12.
            if (cell->isEnabled() && cell->text().section(QLatin1Char(' '), 0, 0) == QString::number(day))
                return cell;
        }
    // Returns null when the shown month has no such day.
    return nullptr;
}

// Finds the grid position of a day by comparing cell pointers with cell_of_day's answer, which
// makes this quadratic but keeps one definition of "the cell of a day".
std::pair<int, int> position_of_day(CalendarView* view, int day)
{
    for (int r = 1; r <= CalendarView::ROWS; ++r)
        for (int c = 0; c < CalendarView::COLUMNS; ++c)
            if (day_button(view, r, c) == cell_of_day(view, day))
                return {r, c};
    // No real cell has row 0, so {0, 0} cannot be mistaken for a found position.
    return {0, 0};
}

// Like the native styles of some platforms: selected rows in the style's own colour, whatever the palette says.
class NativeSelectionStyle : public QProxyStyle {
public:
    // Only selected item-view panels and rows get the fixed fill, and the base style is never
    // asked to draw them; every other element falls through to the base style. The mark test uses
    // this to prove the tree's selection colour wins even over such a style.
    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override
    {
        if ((element == PE_PanelItemViewItem || element == PE_PanelItemViewRow) && (option->state & State_Selected)) {
            painter->fillRect(option->rect, QColor(204, 232, 255));
            return;
        }
        QProxyStyle::drawPrimitive(element, option, painter, widget);
    }
};

}  // namespace

class CalendarTest : public QObject, testing::PageFixture {
    Q_OBJECT

private Q_SLOTS:
    // Runs before every test function; the fixed date makes the expected month labels, today
    // highlighting and "from today on" lists deterministic.
    void init()
    {
        QVERIFY(set_up_page());
        set_today(date("2025-03-14"));
        // The recording object writes into scheduler_, so clearing it here keeps cancel calls from
        // earlier tests out of cancelled().
        scheduler_.clear();
        set_system_notifications(std::make_unique<RecordingNotifications>(&scheduler_));
        // Gives the window enough room that the grid and list get real sizes for the pixel and
        // click checks.
        root_->resize(1200, 900);
        backs_ = 0;
    }

    // Tears the page down before dropping the style, so no widget is left pointing at a deleted
    // QStyle. It then restores the real today and notifications so later tests start unpatched.
    void cleanup()
    {
        tear_down_page();
        native_style_.reset();
        set_calendar_today({});
        set_system_notifications(nullptr);
    }

    // Each row starts on a day that the target month may lack (31st, 30th, 29 February) and steps
    // by the given count; a positive count presses the next button, a negative one the previous
    // button.
    void month_steps_always_succeed_data()
    {
        QTest::addColumn<QDate>("today");
        QTest::addColumn<int>("steps");
        QTest::addColumn<QString>("label");
        QTest::newRow("31 Jan, next") << date("2025-01-31") << 1 << QStringLiteral("Февраль 2025");
        QTest::newRow("31 Mar, previous") << date("2025-03-31") << -1 << QStringLiteral("Февраль 2025");
        QTest::newRow("30 Mar, previous") << date("2025-03-30") << -1 << QStringLiteral("Февраль 2025");
        QTest::newRow("29 Mar, previous") << date("2025-03-29") << -1 << QStringLiteral("Февраль 2025");
        QTest::newRow("30 Jan leap, next") << date("2024-01-30") << 1 << QStringLiteral("Февраль 2024");
        QTest::newRow("29 Feb, next twice") << date("2024-02-29") << 2 << QStringLiteral("Апрель 2024");
        QTest::newRow("31 Oct, next") << date("2025-10-31") << 1 << QStringLiteral("Ноябрь 2025");
        QTest::newRow("31 Dec, next year") << date("2025-12-31") << 1 << QStringLiteral("Январь 2026");
        QTest::newRow("1 Jan, previous year") << date("2025-01-01") << -1 << QStringLiteral("Декабрь 2024");
        // Thirteen steps back from July 2025 cross a year and land in June 2024.
        QTest::newRow("31 Jul, back 13") << date("2025-07-31") << -13 << QStringLiteral("Июнь 2024");
    }

    // Checks the opening label against month_name for today's month. After the steps it checks
    // that the label names the expected month and that the current date is pinned to the 1st. That
    // is why stepping from 31 January cannot overflow past February.
    void month_steps_always_succeed()
    {
        QFETCH(QDate, today);
        QFETCH(int, steps);
        QFETCH(QString, label);
        set_today(today);
        CalendarView* view = open_view();
        QCOMPARE(month_label(view)->text(), QStringLiteral("%1 %2").arg(month_name(today.month())).arg(today.year()));
        for (int i = 0; i < std::abs(steps); ++i) {
            if (steps > 0)
                button_with_text(view, QStringLiteral("Следующий"))->click();
            else
                button_with_text(view, QStringLiteral("Предыдущий"))->click();
        }
        QCOMPARE(month_label(view)->text(), label);
        QCOMPARE(view->current_date().day(), 1);
    }

    // Each row gives the grid positions of the 1st and of the last day for a month, with weeks
    // starting on Monday in column 0.
    void weekday_headings_and_first_day_placement_data()
    {
        QTest::addColumn<QDate>("month");
        QTest::addColumn<int>("first_row");
        QTest::addColumn<int>("first_column");
        QTest::addColumn<int>("last_row");
        QTest::addColumn<int>("last_column");
        // Sunday starts: row 1, column 6; 31 days from Saturday or Sunday reach row 6.
        QTest::newRow("Jun 2025, Sunday, 30 days") << date("2025-06-01") << 1 << 6 << 6 << 0;
        // March 2025: the 1st is a Saturday in column 5, and rows 1 to 5 hold 2 + 7 + 7 + 7 + 7 =
        // 30 days. The 31st is therefore row 6, column 0.
        QTest::newRow("Mar 2025, Saturday, 31 days") << date("2025-03-01") << 1 << 5 << 6 << 0;
        QTest::newRow("Mar 2026, Sunday, 31 days") << date("2026-03-01") << 1 << 6 << 6 << 1;
        QTest::newRow("Sep 2025, Monday, 30 days") << date("2025-09-01") << 1 << 0 << 5 << 1;
        QTest::newRow("Feb 2021, Monday, 28 days") << date("2021-02-01") << 1 << 0 << 4 << 6;
        // February 2026 starts on Sunday: 1 day in row 1 plus 21 in rows 2 to 4 leaves 6 for row
        // 5, so the 28th sits in column 5.
        QTest::newRow("Feb 2026, Sunday, 28 days") << date("2026-02-01") << 1 << 6 << 5 << 5;
    }

    // Checks the weekday headings, then walks every cell in reading order. The enabled cells must
    // read 1, 2, 3 and so on with no gap, and every disabled cell must be blank.
    void weekday_headings_and_first_day_placement()
    {
        QFETCH(QDate, month);
        QFETCH(int, first_row);
        QFETCH(int, first_column);
        QFETCH(int, last_row);
        QFETCH(int, last_column);
        set_today(month);
        CalendarView* view = open_view();
        QStringList headings;
        for (QLabel* label : view->findChildren<QLabel*>(QStringLiteral("weekday")))
            headings << label->text();
        QCOMPARE(headings,
                 QStringList({QStringLiteral("Пн"), QStringLiteral("Вт"), QStringLiteral("Ср"), QStringLiteral("Чт"),
                              QStringLiteral("Пт"), QStringLiteral("Сб"), QStringLiteral("Вс")}));
        // Walking rows then columns, the enabled cells are the days in order; the rest are empty and disabled.
        int expected_day = 1;
        for (int r = 1; r <= 6; ++r)
            for (int c = 0; c < 7; ++c) {
                QPushButton* cell = day_button(view, r, c);
                QVERIFY(cell);
                if (cell->isEnabled()) {
                    QCOMPARE(cell->text(), QString::number(expected_day));
                    ++expected_day;
                } else {
                    QVERIFY(cell->text().isEmpty());
                }
            }
        // The walk must have seen exactly as many enabled cells as the month has days.
        QCOMPARE(expected_day - 1, month.daysInMonth());
        QCOMPARE(position_of_day(view, 1), std::make_pair(first_row, first_column));
        QCOMPARE(position_of_day(view, month.daysInMonth()), std::make_pair(last_row, last_column));
        // A disabled cell ignores a choice.
        if (first_column != 0) {
            // Row 1, column 0 is a blank padding cell whenever the month does not start on Monday,
            // so choosing it must leave no date selected.
            view->select_day(1, 0);
            QVERIFY(!view->selected_date());
        }
    }

    // Shows the window and processes events so the cells are laid out and can be grabbed as
    // images.
    void today_is_light_blue_only_in_its_month()
    {
        CalendarView* view = open_view();
        root_->show();
        QCoreApplication::processEvents();
        // Lists the texts of all cells whose "today" property is set; exactly one, the 14th,
        // should appear only while March 2025 is shown.
        auto today_cells = [&] {
            QStringList texts;
            for (int r = 1; r <= 6; ++r)
                for (int c = 0; c < 7; ++c)
                    if (day_button(view, r, c)->property("today").toBool())
                        texts << day_button(view, r, c)->text();
            return texts;
        };
        QCOMPARE(today_cells(), QStringList({QStringLiteral("14")}));
        // Painted light blue (173, 216, 230); another day keeps the button face.
        const QImage painted = cell_of_day(view, 14)->grab().toImage();
        // Samples a pixel near the top centre of the cell, inside the face but away from the text.
        QCOMPARE(QColor(painted.pixel(painted.width() / 2, 4)), QColor(173, 216, 230));
        const QImage plain = cell_of_day(view, 15)->grab().toImage();
        QVERIFY(QColor(plain.pixel(plain.width() / 2, 4)) != QColor(173, 216, 230));
        // Both the month after and the month before must show no today cell, and returning to
        // March must restore it.
        view->next_month();
        QVERIFY(today_cells().isEmpty());
        view->prev_month();
        view->prev_month();
        QVERIFY(today_cells().isEmpty());
        view->next_month();
        QCOMPARE(today_cells(), QStringList({QStringLiteral("14")}));
    }

    // The database is written in an inner scope, so that connection is released before the view
    // opens its own.
    void cells_count_events_and_a_chosen_day_lists_them_all()
    {
        {
            Database db;
            // Adds three events on the 12th, one of them with an empty time, plus one on the 20th
            // and one in April.
            for (const char* time : {"09:00", "18:30", ""})
                db.add_calendar_event(QStringLiteral("Двенадцатое %1").arg(QLatin1String(time)),
                                      QStringLiteral("2025-03-12"), QString::fromLatin1(time));
            db.add_calendar_event(QStringLiteral("Двадцатое"), QStringLiteral("2025-03-20"), QStringLiteral("10:00"));
            db.add_calendar_event(QStringLiteral("Апрель"), QStringLiteral("2025-04-12"), QStringLiteral("10:00"));
        }
        CalendarView* view = open_view();
        // A day with events shows its count in brackets; a day without events shows just its
        // number.
        QCOMPARE(cell_of_day(view, 12)->text(), QStringLiteral("12 (3)"));
        QCOMPARE(cell_of_day(view, 20)->text(), QStringLiteral("20 (1)"));
        QCOMPARE(cell_of_day(view, 13)->text(), QStringLiteral("13"));
        // The 12th lies before today and is still listed in full once chosen, by time.
        cell_of_day(view, 12)->click();
        QCOMPARE(view->selected_date(), std::optional<QDate>(date("2025-03-12")));
        // The timeless event sorts before the timed ones, and its date column shows no time.
        QCOMPARE(column_texts(events_tree(view), 1),
                 QStringList({QStringLiteral("2025-03-12"), QStringLiteral("2025-03-12 09:00"),
                              QStringLiteral("2025-03-12 18:30")}));
        QCOMPARE(view->event_ids().size(), std::size_t(3));
        // A chosen day stays across month steps.
        view->next_month();
        QCOMPARE(month_label(view)->text(), QStringLiteral("Апрель 2025"));
        QCOMPARE(cell_of_day(view, 12)->text(), QStringLiteral("12 (1)"));
        QCOMPARE(events_tree(view)->topLevelItemCount(), 3);
        QCOMPARE(events_tree(view)->topLevelItem(0)->text(1), QStringLiteral("2025-03-12"));
        // A choice in April replaces it.
        cell_of_day(view, 12)->click();
        // Choosing a day in the new month replaces the earlier choice, so only the April event is
        // listed.
        QCOMPARE(column_texts(events_tree(view), 2), QStringList({QStringLiteral("Апрель")}));
    }

    // With today at 14 March 2025, the 13th and the 2024 event must be left out of the list.
    void list_without_a_chosen_day_starts_today()
    {
        {
            Database db;
            db.add_calendar_event(QStringLiteral("Вчера"), QStringLiteral("2025-03-13"), QStringLiteral("23:59"));
            // The trailing arguments give this event a reminder of 15; the later event gets -5,
            // which must show as an empty reminder cell.
            db.add_calendar_event(QStringLiteral("Сегодня рано"), QStringLiteral("2025-03-14"), QStringLiteral("00:01"),
                                  {}, std::nullopt, 15);
            db.add_calendar_event(QStringLiteral("Сегодня без времени"), QStringLiteral("2025-03-14"));
            db.add_calendar_event(QStringLiteral("Потом"), QStringLiteral("2026-01-02"), QStringLiteral("08:00"), {},
                                  std::nullopt, -5);
            db.add_calendar_event(QStringLiteral("Прошлый год"), QStringLiteral("2024-12-31"));
        }
        CalendarView* view = open_view();
        QTreeWidget* tree = events_tree(view);
        QCOMPARE(tree->columnCount(), 4);
        QCOMPARE(tree->headerItem()->text(0), QString());
        QCOMPARE(tree->headerItem()->text(1), QStringLiteral("Дата и время"));
        QCOMPARE(tree->headerItem()->text(2), QStringLiteral("Название"));
        QCOMPARE(tree->headerItem()->text(3), QStringLiteral("Напоминание"));
        // Within today the timeless event again comes first, then 00:01, then next year's event.
        QCOMPARE(column_texts(tree, 2), QStringList({QStringLiteral("Сегодня без времени"),
                                                     QStringLiteral("Сегодня рано"), QStringLiteral("Потом")}));
        QCOMPARE(column_texts(tree, 1), QStringList({QStringLiteral("2025-03-14"), QStringLiteral("2025-03-14 00:01"),
                                                     QStringLiteral("2026-01-02 08:00")}));
        // Only a positive reminder is shown, as minutes; both the missing one and -5 show nothing.
        QCOMPARE(column_texts(tree, 3), QStringList({QString(), QStringLiteral("15 мин"), QString()}));
        QCOMPARE(column_texts(tree, 0), QStringList(3, CalendarView::UNCHECKED));
        // Row i is event_ids[i].
        Database db;
        // Matches each row to its stored record through event_ids, so rows and ids must stay in
        // the same order.
        const auto all = db.get_calendar_events();
        for (std::size_t i = 0; i < view->event_ids().size(); ++i) {
            const auto it = std::find_if(all.begin(), all.end(),
                                         [&](const CalendarEventRecord& e) { return e.id == view->event_ids()[i]; });
            QVERIFY(it != all.end());
            QCOMPARE(it->title, tree->topLevelItem(int(i))->text(2));
        }
    }

    void marks_toggle_by_presses_in_the_mark_column_only()
    {
        // Two events after today, so both are listed without choosing a day.
        add_events({"2025-03-20", "2025-03-21"});
        CalendarView* view = open_view();
        root_->show();
        QCoreApplication::processEvents();
        QTreeWidget* tree = events_tree(view);
        QWidget* viewport = tree->viewport();
        // Presses and releases at the centre of the given row and of the given column's header
        // section, as a real click on that cell would.
        auto press = [&](int row, int column) {
            const QRect rect = tree->visualItemRect(tree->topLevelItem(row));
            const int x = tree->header()->sectionViewportPosition(column) + tree->header()->sectionSize(column) / 2;
            QTest::mousePress(viewport, Qt::LeftButton, Qt::NoModifier, QPoint(x, rect.center().y()));
            QTest::mouseRelease(viewport, Qt::LeftButton, Qt::NoModifier, QPoint(x, rect.center().y()));
        };
        // A press in the mark column of row 1 marks only that row.
        press(1, 0);
        QCOMPARE(column_texts(tree, 0), QStringList({CalendarView::UNCHECKED, CalendarView::CHECKED}));
        // A press on the title selects the row and marks nothing.
        press(0, 2);
        QCOMPARE(column_texts(tree, 0), QStringList({CalendarView::UNCHECKED, CalendarView::CHECKED}));
        QCOMPARE(tree->selectedItems(), QList<QTreeWidgetItem*>({tree->topLevelItem(0)}));
        // The heading of the mark column changes nothing.
        QHeaderView* header = tree->header();
        // Clicks inside the mark column's header section, 10 pixels from its left edge.
        QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier,
                          QPoint(header->sectionViewportPosition(0) + 10, header->height() / 2));
        QCOMPARE(column_texts(tree, 0), QStringList({CalendarView::UNCHECKED, CalendarView::CHECKED}));
        // The right button toggles nothing; a second press unmarks.
        const QRect rect = tree->visualItemRect(tree->topLevelItem(0));
        // x = 20 lies in the first section, so this right click targets the mark cell.
        QTest::mouseClick(viewport, Qt::RightButton, Qt::NoModifier, QPoint(20, rect.center().y()));
        QCOMPARE(tree->topLevelItem(0)->text(0), CalendarView::UNCHECKED);
        // Pressing row 1's mark again clears it, leaving both rows unmarked.
        press(1, 0);
        QCOMPARE(column_texts(tree, 0), QStringList(2, CalendarView::UNCHECKED));
        // Any other value in the mark cell becomes a mark.
        tree->topLevelItem(0)->setText(0, QStringLiteral("?"));
        press(0, 0);
        QCOMPARE(tree->topLevelItem(0)->text(0), CalendarView::CHECKED);

        // Marks every row without asking anything, as the empty dialogs_ record shows.
        button_with_text(view, QStringLiteral("Выбрать всё"))->click();
        QCOMPARE(column_texts(tree, 0), QStringList(2, CalendarView::CHECKED));
        QVERIFY(dialogs_->calls.empty());
        // Every list of the program selects in these colours from now on.
        QCOMPARE(tree->palette().color(QPalette::Active, QPalette::Highlight), QColor(QStringLiteral("#0078D4")));
        QCOMPARE(tree->palette().color(QPalette::Active, QPalette::HighlightedText), QColor(Qt::white));
        // Painted so even by a style that draws selected rows in a colour of its own.
        native_style_ = std::make_unique<NativeSelectionStyle>();
        tree->setStyle(native_style_.get());
        tree->setCurrentItem(tree->topLevelItem(1));
        // Without focus the viewport grab shows the bare selection fill, which can then be
        // compared pixel by pixel.
        tree->clearFocus();  // no focus frame over the row
        const QRect row = tree->visualItemRect(tree->topLevelItem(1));
        const QImage painted = tree->viewport()->grab().toImage();
        // Samples three heights near the right end of the selected row, a few pixels in from its
        // edge.
        for (const int y : {row.top() + 1, row.center().y(), row.bottom() - 1})
            QCOMPARE(QColor(painted.pixel(row.right() - 3, y)), QColor(QStringLiteral("#0078D4")));
        // A newly made tree, unrelated to the calendar, must get the same highlight once polished,
        // so the colour is set beyond this one widget.
        QTreeWidget other;
        other.ensurePolished();
        QCOMPARE(other.palette().color(QPalette::Highlight), QColor(QStringLiteral("#0078D4")));
    }

    // Four events after today are listed in date order, so rows 0 to 3 are ids[0] to ids[3].
    void delete_takes_marks_or_else_the_selected_row()
    {
        const auto ids = add_events({"2025-03-20", "2025-03-21", "2025-03-22", "2025-03-23"});
        CalendarView* view = open_view();
        QTreeWidget* tree = events_tree(view);
        QPushButton* remove = button_with_text(view, QStringLiteral("Удалить"));

        // With nothing marked or selected, deleting only warns, and nothing is asked or removed.
        remove->click();
        QCOMPARE(dialogs_->calls.size(), std::size_t(1));
        QCOMPARE(dialogs_->calls[0].kind, QStringLiteral("warning"));
        QCOMPARE(dialogs_->calls[0].title, QStringLiteral("Не выбрано"));
        QCOMPARE(dialogs_->calls[0].text,
                 QStringLiteral("Пожалуйста, отметьте события для удаления (галочкой или выделением строки)."));

        // No mark, a selected row: one event, after the question.
        tree->setCurrentItem(tree->topLevelItem(1));
        dialogs_->yes_no_answers = {true};
        remove->click();
        QCOMPARE(dialogs_->calls.back().kind, QStringLiteral("yes_no"));
        QCOMPARE(dialogs_->calls.back().title, QStringLiteral("Подтверждение удаления"));
        QCOMPARE(dialogs_->calls.back().text, QStringLiteral("Вы уверены, что хотите удалить 1 событие(й)?"));
        QCOMPARE(stored_ids(), std::vector<std::int64_t>({ids[0], ids[2], ids[3]}));
        QCOMPARE(view->event_ids(), stored_ids());
        QCOMPARE(cancelled(), std::vector<std::int64_t>({ids[1]}));
        QCOMPARE(cell_of_day(view, 21)->text(), QStringLiteral("21"));

        // Marks win over the selection; "no" keeps everything.
        tree->setCurrentItem(tree->topLevelItem(1));
        tree->topLevelItem(0)->setText(0, CalendarView::CHECKED);
        tree->topLevelItem(2)->setText(0, CalendarView::CHECKED);
        dialogs_->yes_no_answers = {false};
        remove->click();
        QCOMPARE(dialogs_->calls.back().text, QStringLiteral("Вы уверены, что хотите удалить 2 событие(й)?"));
        QCOMPARE(stored_ids().size(), std::size_t(3));
        QCOMPARE(cancelled().size(), std::size_t(1));
        dialogs_->yes_no_answers = {true};
        remove->click();
        QCOMPARE(stored_ids(), std::vector<std::int64_t>({ids[2]}));
        // Reminders go with their events, last row first.
        QCOMPARE(cancelled(), std::vector<std::int64_t>({ids[1], ids[3], ids[0]}));
        QCOMPARE(column_texts(tree, 0), QStringList({CalendarView::UNCHECKED}));
        QCOMPARE(cell_of_day(view, 20)->text(), QStringLiteral("20"));
        // Only the event on the 22nd is left in the grid.
        QCOMPARE(cell_of_day(view, 22)->text(), QStringLiteral("22 (1)"));
    }

    // Pressing "remove all" with an empty list must not even ask.
    void remove_all_deletes_only_the_listed_events()
    {
        CalendarView* view = open_view();
        button_with_text(view, QStringLiteral("Снять всё"))->click();  // empty list: nothing at all
        QVERIFY(dialogs_->calls.empty());

        // Adds two events on the 5th, one on the 20th, one on the 1st (before today) and one in
        // April. Choosing the 5th lists only its two events.
        const auto ids = add_events({"2025-03-05", "2025-03-05", "2025-03-20", "2025-03-01", "2025-04-01"});
        view = open_view();
        cell_of_day(view, 5)->click();
        QCOMPARE(events_tree(view)->topLevelItemCount(), 2);
        dialogs_->yes_no_answers = {false};
        QPushButton* remove_all = button_with_text(view, QStringLiteral("Снять всё"));
        remove_all->click();
        QCOMPARE(dialogs_->calls.back().title, QStringLiteral("Удалить все события"));
        QCOMPARE(dialogs_->calls.back().text,
                 QStringLiteral("Вы уверены, что хотите удалить все события из календаря?"));
        // After a no, all five stay stored and listed, and no reminder was cancelled.
        QCOMPARE(stored_ids().size(), std::size_t(5));
        QCOMPARE(events_tree(view)->topLevelItemCount(), 2);
        QVERIFY(scheduler_.empty());

        dialogs_->yes_no_answers = {true};
        remove_all->click();
        // A yes removes just the two listed events on the 5th and cancels their reminders; the
        // rest remain, in date order.
        QCOMPARE(stored_ids(), std::vector<std::int64_t>({ids[3], ids[2], ids[4]}));  // by date
        QCOMPARE(cancelled(), std::vector<std::int64_t>({ids[0], ids[1]}));
        QCOMPARE(events_tree(view)->topLevelItemCount(), 0);
        QVERIFY(view->event_ids().empty());
        QCOMPARE(cell_of_day(view, 5)->text(), QStringLiteral("5"));
        QCOMPARE(cell_of_day(view, 20)->text(), QStringLiteral("20 (1)"));

        // Without a chosen day, the listed ones are those from today on: the 1st of March stays.
        view = open_view();
        QCOMPARE(events_tree(view)->topLevelItemCount(), 2);
        dialogs_->yes_no_answers = {true};
        button_with_text(view, QStringLiteral("Снять всё"))->click();
        QCOMPARE(stored_ids(), std::vector<std::int64_t>({ids[3]}));
    }

    // Editing counts marks only: a selected but unmarked row earns a warning.
    void edit_needs_exactly_one_mark()
    {
        const auto ids = add_events({"2025-03-20", "2025-03-21"});
        CalendarView* view = open_view();
        QTreeWidget* tree = events_tree(view);
        tree->setCurrentItem(tree->topLevelItem(0));  // selected, not marked
        button_with_text(view, QStringLiteral("Редактировать"))->click();
        QCOMPARE(dialogs_->calls.back().kind, QStringLiteral("warning"));
        QCOMPARE(dialogs_->calls.back().title, QStringLiteral("Не выбрано"));
        QCOMPARE(dialogs_->calls.back().text, QStringLiteral("Пожалуйста, отметьте событие для редактирования."));

        // With both rows marked the second warning appears, and the page stays on the calendar.
        view->check_all();
        button_with_text(view, QStringLiteral("Редактировать"))->click();
        QCOMPARE(dialogs_->calls.back().title, QStringLiteral("Слишком много"));
        QCOMPARE(dialogs_->calls.back().text, QStringLiteral("Можно редактировать только одно событие за раз."));
        QCOMPARE(root_->centralWidget(), view);

        tree->topLevelItem(0)->setText(0, CalendarView::UNCHECKED);
        // Holding a copy of the view's shared pointer keeps the Database object alive, so its
        // state can be read after the view is gone.
        std::shared_ptr<Database> probe = view_db_;
        // With only row 1 marked, the edit page opens filled from "Событие 2" on the 21st.
        button_with_text(view, QStringLiteral("Редактировать"))->click();
        flush_deletes();
        QVERIFY(!probe->is_open());  // the calendar's connection is closed on leaving
        auto* page = qobject_cast<EventPage*>(root_->centralWidget());
        QVERIFY(page);
        QCOMPARE(root_->windowTitle(), QStringLiteral("Редактирование события"));
        QCOMPARE(title_entry(page)->text(), QStringLiteral("Событие 2"));
        QCOMPARE(date_entry(page)->text(), QStringLiteral("2025-03-21"));
        (void)ids;
    }

    // Without a chosen day the new event's date defaults to today.
    void new_event_proposes_the_chosen_day_or_today()
    {
        CalendarView* view = open_view();
        button_with_text(view, QStringLiteral("Добавить событие"))->click();
        flush_deletes();
        auto* page = qobject_cast<EventPage*>(root_->centralWidget());
        QVERIFY(page);
        QCOMPARE(root_->windowTitle(), QStringLiteral("Новое событие"));
        QCOMPARE(date_entry(page)->text(), QStringLiteral("2025-03-14"));
        // Going back from the event page rebuilds the calendar, so the view pointer has to be
        // fetched again.
        button_with_text(page, QStringLiteral("Назад"))->click();
        flush_deletes();

        view = qobject_cast<CalendarView*>(root_->centralWidget());
        QVERIFY(view);
        // Choosing 7 April before adding makes that the proposed date.
        view->next_month();
        cell_of_day(view, 7)->click();
        button_with_text(view, QStringLiteral("Добавить событие"))->click();
        flush_deletes();
        page = qobject_cast<EventPage*>(root_->centralWidget());
        QCOMPARE(date_entry(page)->text(), QStringLiteral("2025-04-07"));

        // Saving comes back to a calendar on the current month with no day chosen.
        title_entry(page)->setText(QStringLiteral("Семинар"));
        // Saving rebuilds the calendar back on today's month with no day chosen, and the new April
        // event is listed since it lies after today.
        button_with_text(page, QStringLiteral("Сохранить"))->click();
        flush_deletes();
        view = qobject_cast<CalendarView*>(root_->centralWidget());
        QVERIFY(view);
        QCOMPARE(month_label(view)->text(), QStringLiteral("Март 2025"));
        QVERIFY(!view->selected_date());
        QCOMPARE(root_->windowTitle(), QStringLiteral("Календарь и напоминания"));
        QCOMPARE(column_texts(events_tree(view), 2), QStringList({QStringLiteral("Семинар")}));
        // No back callback has run yet; the rebuilt calendar pressing back must still call the one
        // given by open_view.
        QCOMPARE(backs_, 0);
        // The rebuilt calendar still returns to its opener.
        button_with_text(view, QStringLiteral("Назад"))->click();
        QCOMPARE(backs_, 1);
    }

    // Opens the calendar from the main menu rather than open_view, so back must return to that
    // menu even after a trip through the event page.
    void back_returns_to_the_menu_that_opened_it()
    {
        auto* menu = root_->navigator().show_main_menu();
        menu->open_calendar();
        flush_deletes();
        auto* view = qobject_cast<CalendarView*>(root_->centralWidget());
        QVERIFY(view);
        QCOMPARE(root_->windowTitle(), QStringLiteral("Календарь и напоминания"));
        // Through the event page and back: "Назад" still leads to a menu.
        button_with_text(view, QStringLiteral("Добавить событие"))->click();
        flush_deletes();
        button_with_text(root_->centralWidget(), QStringLiteral("Назад"))->click();
        flush_deletes();
        view = qobject_cast<CalendarView*>(root_->centralWidget());
        QVERIFY(view);
        button_with_text(view, QStringLiteral("Назад"))->click();
        flush_deletes();
        QVERIFY(qobject_cast<MainMenu*>(root_->centralWidget()));
        QCOMPARE(root_->windowTitle(), QStringLiteral("Главное меню - Veltrano"));
    }

    // The first part runs only when the real icons are present. Loading them then prints nothing,
    // and each named icon is 16 by 16.
    void icons_missing_silently_broken_with_a_line()
    {
        if (QFile::exists(icon_path(QStringLiteral("calendar")))) {
            testing::ConsoleCapture console;
            CalendarView* view = open_view();
            QVERIFY(console.out.isEmpty());
            for (const char* name :
                 {"calendar", "edit", "delete", "check_all", "uncheck_all", "str_left", "str_right", "back"}) {
                const auto icon = view->get_icon(QString::fromLatin1(name));
                QVERIFY2(icon, name);
                QCOMPARE(icon->size(), QSize(16, 16));
            }
            QVERIFY(!button_with_text(view, QStringLiteral("Удалить"))->icon().isNull());
            // Leaves the first calendar before the resource directory is switched.
            view->go_back();
            flush_deletes();
        }
        // Builds a resource directory whose only icon is an edit.png that is not an image.
        QTemporaryDir dir;
        QDir(dir.path()).mkpath(QStringLiteral("icons"));
        QFile broken(dir.filePath(QStringLiteral("icons/edit.png")));
        QVERIFY(broken.open(QIODevice::WriteOnly));
        broken.write("not an image");
        broken.close();
        set_resource_base_dir(dir.path());
        testing::ConsoleCapture console;
        CalendarView* view = open_view();
        // Exactly one console line, naming the broken file; the missing icons, calendar among
        // them, stay silent.
        QCOMPARE(console.out.size(), 1);
        QVERIFY(console.out[0].startsWith(QStringLiteral("Ошибка загрузки иконки edit.png: ")));
        QVERIFY(!view->get_icon(QStringLiteral("edit")));
        QVERIFY(!view->get_icon(QStringLiteral("calendar")));
        // A button whose icon failed is still made, just without an icon.
        QVERIFY(button_with_text(view, QStringLiteral("Редактировать"))->icon().isNull());
        QVERIFY(button_with_text(view, QStringLiteral("Назад")));
    }

private:
    // Captures the date by value, so the override keeps returning it after this call ends.
    void set_today(QDate today)
    {
        set_calendar_today([today] { return today; });
    }

    // Takes months 1 to 12; any other value reads outside the table.
    static QString month_name(int month)
    {
        static const char* const names[] = {"Январь", "Февраль", "Март",     "Апрель",  "Май",    "Июнь",
                                            "Июль",   "Август",  "Сентябрь", "Октябрь", "Ноябрь", "Декабрь"};
        return QString::fromUtf8(names[month - 1]);
    }

    // Each call makes a new Database shared with the view and keeps it in view_db_. It also passes
    // a back callback that counts into backs_.
    CalendarView* open_view()
    {
        view_db_ = std::make_shared<Database>();
        return root_->navigator().show_calendar([this] { ++backs_; }, view_db_);
    }

    // One event per date, titled "Событие N" in that order.
    std::vector<std::int64_t> add_events(std::initializer_list<const char*> dates)
    {
        // Writes through its own connection, which closes when this helper returns.
        Database db;
        std::vector<std::int64_t> ids;
        int n = 0;
        // Every event gets 10:00 and the ids come back in argument order, so ids[i] is the (i +
        // 1)th date.
        for (const char* d : dates)
            ids.push_back(db.add_calendar_event(QStringLiteral("Событие %1").arg(++n), QString::fromLatin1(d),
                                                QStringLiteral("10:00")));
        return ids;
    }

    // The event ids of the cancel calls so far, in call order.
    std::vector<std::int64_t> cancelled() const
    {
        std::vector<std::int64_t> ids;
        for (const SchedulerCall& call : scheduler_) {
            if (call.kind == QStringLiteral("cancel"))
                ids.push_back(call.event_id);
        }
        return ids;
    }

    // Reads through a new connection, so it sees whatever the view has committed; the order is the
    // one get_calendar_events returns.
    std::vector<std::int64_t> stored_ids()
    {
        Database db;
        std::vector<std::int64_t> ids;
        for (const CalendarEventRecord& e : db.get_calendar_events())
            ids.push_back(e.id);
        return ids;
    }

    // Filled by the RecordingNotifications installed in init and cleared at the start of every
    // test.
    std::vector<SchedulerCall> scheduler_;
    std::shared_ptr<Database> view_db_;
    std::unique_ptr<QStyle> native_style_;  // outlives the pages that use it
    // Counts calls of the back callback given by open_view; reset in init.
    int backs_ = 0;
};

QTEST_MAIN(CalendarTest)
#include "test_calendar_view.moc"
