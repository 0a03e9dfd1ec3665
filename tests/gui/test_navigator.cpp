/*
 * Checks the Navigator that swaps pages in the fixture's root window. It covers which connection
 * each page closes when left, and which experiment the workspace shows after an editor. It also
 * covers how replaceable page factories are used, and what happens when a factory throws
 * DatabaseError. Tests drive pages by emitting their back or menu signals directly and then
 * flushing deferred deletes, so the next page is in place before it is inspected. Error boxes are
 * read from the fixture's scripted dialogs, and some tests alter the experiments table through the
 * raw SQLite handle.
 */
#include "calendar_view.h"
#include "database.h"
#include "event_page.h"
#include "experiment_editor.h"
#include "main_menu.h"
#include "navigator.h"
#include "page_fixture.h"
#include "page_helpers.h"
#include "scripted_dialogs.h"
#include "spectrum_editor.h"
#include "workspace_page.h"

#include <QTreeView>
#include <QtTest>

#include <sqlite3.h>

#include <functional>

using namespace veltrano;
using namespace veltrano::gui;

using veltrano::testing::flush_deletes;

class NavigatorTest : public QObject, testing::PageFixture {
    Q_OBJECT

private Q_SLOTS:
    void init() { QVERIFY(set_up_page()); }
    void cleanup() { tear_down_page(); }

    // A page that works on a connection its opener made is left with that
    // connection closed, and the page that follows it is built anew.
    void pages_on_a_given_connection_close_it_when_left()
    {
        // A temporary connection stores one experiment for the editors to open and is closed again
        // at the end of the statement.
        const std::int64_t experiment = Database().create_experiment(QStringLiteral("Опыт"));
        // Counts calls of the calendar's return callback. The calendar case has no next page to
        // check, because what follows it is left to that callback.
        int calendar_returns = 0;
        struct Case {
            const char* name;
            std::function<QWidget*(Navigator&, std::shared_ptr<Database>)> open;
            std::function<void(QWidget*)> leave;
            const char* next_page;  // the "page" property of what follows, or null for the calendar's opener
        };
        const Case cases[] = {
            {"calendar", [&](Navigator& n, auto db) { return n.show_calendar([&] { ++calendar_returns; }, db); },
             [](QWidget* p) { Q_EMIT qobject_cast<CalendarView*>(p)->back_requested(); }, nullptr},
            {"event page",
             [](Navigator& n, auto db) {
                 // Both optional arguments are empty and the callback does nothing; leaving is
                 // still expected to show the calendar.
                 return n.show_event_page(
                     std::nullopt, std::nullopt, [] {}, db);
             },
             [](QWidget* p) { Q_EMIT qobject_cast<EventPage*>(p)->back_requested(); }, "calendar"},
            {"experiment editor", [&](Navigator& n, auto db) { return n.show_experiment_editor(experiment, db); },
             [](QWidget* p) { Q_EMIT qobject_cast<ExperimentEditor*>(p)->back_requested(); }, "workspace"},
            {"spectrum editor", [&](Navigator& n, auto db) { return n.show_spectrum_editor(experiment, db); },
             [](QWidget* p) { Q_EMIT qobject_cast<SpectrumEditor*>(p)->back_requested(); }, "workspace"},
        };
        for (const Case& c : cases) {
            // Each case gets its own connection, made by the test and handed to the page, so its
            // closing can only come from leaving that page.
            auto db = std::make_shared<Database>();
            QWidget* page = c.open(root_->navigator(), db);
            QVERIFY2(page && root_->centralWidget() == page, c.name);
            c.leave(page);
            flush_deletes();
            QVERIFY2(!db->is_open(), c.name);
            if (c.next_page)
                QCOMPARE(root_->centralWidget()->property("page").toString(), QString::fromLatin1(c.next_page));
        }
        // Only the calendar case calls its callback, and exactly once.
        QCOMPARE(calendar_returns, 1);
    }

    // After either editor the workspace shows the experiment just edited while it is
    // still stored; otherwise the newest, as after every other return.
    void editors_return_to_the_edited_experiment()
    {
        Database db;
        // The experiments are created in this order, so "Новый" is the newest and is what the
        // workspace falls back to.
        const std::int64_t oldest = db.create_experiment(QStringLiteral("Старый"));
        const std::int64_t middle = db.create_experiment(QStringLiteral("Средний"));
        const std::int64_t newest = db.create_experiment(QStringLiteral("Новый"));
        struct Case {
            const char* name;
            std::function<void()> leave;  // opens an editor and leaves it
            std::int64_t shown;
        };
        Navigator& n = root_->navigator();
        const Case cases[] = {
            {"editor, back", [&] { Q_EMIT n.show_experiment_editor(middle)->back_requested(); }, middle},
            {"editor, save", [&] { QVERIFY(n.show_experiment_editor(oldest)->save_experiment(true)); }, oldest},
            {"spectrum editor, back", [&] { Q_EMIT n.show_spectrum_editor(middle)->back_requested(); }, middle},
            {"new experiment, back", [&] { Q_EMIT n.show_experiment_editor(std::nullopt)->back_requested(); }, newest},
            {"edited experiment deleted meanwhile",
             [&] {
                 // The record is deleted through a second connection while the editor is open. On
                 // return it is no longer stored, so the workspace falls back to the newest.
                 ExperimentEditor* editor = n.show_experiment_editor(oldest);
                 Database().delete_experiment(oldest);
                 Q_EMIT editor->back_requested();
             },
             newest},
        };
        for (const Case& c : cases) {
            c.leave();
            flush_deletes();
            auto* workspace = qobject_cast<WorkspacePage*>(root_->centralWidget());
            QVERIFY2(workspace, c.name);
            // QTRY_ polls the event loop because the workspace may select the experiment only
            // after it is shown.
            QTRY_VERIFY2(workspace->current_exp_id().has_value(), c.name);
            QVERIFY2(*workspace->current_exp_id() == c.shown, c.name);
            // Shown and selected in the list as well.
            auto* list = workspace->findChild<QTreeView*>(QStringLiteral("experiments_tree"));
            // The list may have no current row when the newest is shown, so the check is strict
            // only for the other experiments.
            QVERIFY2(list->currentIndex().isValid() || c.shown == newest, c.name);
            // A later refresh shows the newest again.
            workspace->refresh_experiment_list();
            // Refreshing forgets the experiment returned to and selects the newest again.
            QTRY_VERIFY2(*workspace->current_exp_id() == newest, c.name);
        }
    }

    // The builders can be replaced, e.g. to stand in for a page.
    void registered_factories_build_the_pages()
    {
        int menus = 0;
        // The defaults come from program_pages, and only the menu builder is swapped, for one that
        // counts its calls.
        PageFactories pages = program_pages();
        pages.main_menu = [&menus](QMainWindow* root) {
            ++menus;
            return new MainMenu(root);
        };
        root_->navigator().register_pages(pages);
        MainMenu* menu = root_->navigator().show_main_menu();
        QCOMPARE(menus, 1);
        menu->open_calendar();
        flush_deletes();
        // The calendar's Back builds a new menu through the registered factory, so the count
        // reaches two; a reused menu would leave it at one.
        Q_EMIT qobject_cast<CalendarView*>(root_->centralWidget())->back_requested();
        flush_deletes();
        QCOMPARE(menus, 2);
        QVERIFY(qobject_cast<MainMenu*>(root_->centralWidget()));
    }

    // A page whose store cannot be read says why in a box, and the page before
    // it comes back instead of an empty window.
    void page_that_cannot_be_built_says_why()
    {
        const std::int64_t experiment = Database().create_experiment(QStringLiteral("Опыт"));
        struct Case {
            const char* name;
            std::function<void(PageFactories&)> break_page;
            std::function<void(Navigator&)> open;
            QString text;
            std::function<bool(QWidget*)> is_next_page;
        };
        const Case cases[] = {
            {"workspace while another program holds the journal",
             [](PageFactories& pages) {
                 pages.workspace = [](QMainWindow*) -> WorkspacePage* {
                     // The error box is expected to prefix the page's failure with the long busy
                     // explanation and end with SQLite's own message, as in the text below.
                     throw DatabaseError("database is locked", SQLITE_BUSY);
                 };
             },
             [](Navigator& n) { QVERIFY(!n.show_workspace()); },
             QStringLiteral("Не удалось открыть список экспериментов: База данных занята другой программой, действие "
                            "не выполнено; повторите его позже: database is locked"),
             [](QWidget* w) { return qobject_cast<MainMenu*>(w) != nullptr; }},
            {"editor over a damaged journal",
             [](PageFactories& pages) {
                 pages.experiment_editor = [](QMainWindow*, std::shared_ptr<Database>,
                                              std::optional<std::int64_t>) -> ExperimentEditor* {
                     // The third argument names the journal file, which then appears quoted in the
                     // box.
                     throw DatabaseError("database disk image is malformed", SQLITE_CORRUPT, QStringLiteral("j.db"));
                 };
             },
             [experiment](Navigator& n) { QVERIFY(!n.show_experiment_editor(experiment)); },
             QStringLiteral("Не удалось открыть эксперимент: Файл журнала 'j.db' повреждён: database disk image is "
                            "malformed"),
             [](QWidget* w) { return qobject_cast<WorkspacePage*>(w) != nullptr; }},
        };
        // Each case starts from fresh program_pages. So the workspace broken in the first case is
        // built normally when it is the fallback in the second.
        for (const Case& c : cases) {
            PageFactories pages = program_pages();
            c.break_page(pages);
            root_->navigator().register_pages(pages);
            // Calls are cleared, so the one error box required below must belong to this case.
            dialogs_->calls.clear();
            c.open(root_->navigator());
            flush_deletes();
            QCOMPARE(dialogs_->of_kind(QStringLiteral("error")).size(), std::size_t(1));
            QCOMPARE(dialogs_->of_kind(QStringLiteral("error"))[0].text, c.text);
            // The fallback page is checked: the menu after a failed workspace, the workspace after
            // a failed editor.
            QVERIFY2(c.is_next_page(root_->centralWidget()), c.name);
        }
    }

    // The menu is the last page to return to: when it cannot be built either, the
    // box says why and the program ends instead of stopping on the error.
    void menu_that_cannot_be_built_on_return_ends_the_program()
    {
        // The workspace is built with the normal factories before the menu builder is broken.
        WorkspacePage* workspace = root_->navigator().show_workspace();
        QVERIFY(workspace);
        PageFactories pages = program_pages();
        pages.main_menu = [](QMainWindow*) -> MainMenu* { throw DatabaseError("database is locked", SQLITE_BUSY); };
        root_->navigator().register_pages(pages);
        dialogs_->calls.clear();
        Q_EMIT workspace->main_menu_requested();
        flush_deletes();
        const auto errors = dialogs_->of_kind(QStringLiteral("error"));
        QCOMPARE(errors.size(), std::size_t(1));
        QCOMPARE(errors[0].text, QStringLiteral("Не удалось открыть главное меню: База данных занята другой "
                                                "программой, действие не выполнено; повторите его позже: database "
                                                "is locked"));
        // With nothing left to return to, the root window is hidden after the box, which is how
        // the ending program is observed here.
        QVERIFY(!root_->isVisible());
    }

    // The program's own editor over a journal of an older program: its record cannot be read.
    void editor_over_a_journal_without_its_columns_returns_to_the_workspace()
    {
        {
            // The block scope closes this connection before the navigator opens the journal.
            Database db;
            // Replacing the table leaves only older columns and one row with id 1, so the editor
            // cannot read the record it asks for.
            sqlite3_exec(db.handle(), "DROP TABLE experiments", nullptr, nullptr, nullptr);
            QCOMPARE(sqlite3_exec(db.handle(),
                                  "CREATE TABLE experiments (id INTEGER PRIMARY KEY, title TEXT, description TEXT, "
                                  "created_date TEXT, modified_date TEXT); INSERT INTO experiments VALUES "
                                  "(1, 'Старый', '', '2020-01-01T00:00:00', '2020-01-01T00:00:00')",
                                  nullptr, nullptr, nullptr),
                     SQLITE_OK);
        }
        QVERIFY(!root_->navigator().show_experiment_editor(1));
        flush_deletes();
        const auto errors = dialogs_->of_kind(QStringLiteral("error"));
        // At least one error is required, and only the first box is checked.
        QVERIFY(!errors.empty());
        QVERIFY2(errors[0].text.startsWith(QStringLiteral("Не удалось открыть эксперимент: Структура журнала '")),
                 qPrintable(errors[0].text));
        QVERIFY(qobject_cast<WorkspacePage*>(root_->centralWidget()));
    }
};

QTEST_MAIN(NavigatorTest)
#include "test_navigator.moc"
