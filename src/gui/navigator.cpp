/*
 * Swaps whole pages in the root window. Each show_ method clears the root, builds its page through
 * the matching factory of PageFactories, connects the page's request signals to further show_
 * calls, then names the controls and focuses the first field. program_pages supplies factories for
 * the program's pages, and register_pages can replace them. Pages given a database share that
 * connection with their signal lambdas, which close it before building the next page. Failure to
 * build the workspace or an experiment editor shows an error and falls back a step; failure to
 * build the main menu ends the program.
 */
#include "navigator.h"

#include "accessibility.h"
#include "keyboard.h"
#include "calendar_view.h"
#include "database.h"
#include "dialogs.h"
#include "event_page.h"
#include "experiment_editor.h"
#include "main_menu.h"
#include "workspace_page.h"
#include "report_page.h"
#include "window_frame.h"
#include "spectrum_editor.h"
#include "user_errors.h"

#include <QMainWindow>

namespace veltrano::gui {

namespace {

// A key absent from the set yields a null QPixmap instead of failing, so the report page is still
// built without that icon.
QPixmap icon_of(const IconSet& icons, const char* key)
{
    const auto it = icons.find(QString::fromLatin1(key));
    return it != icons.end() ? it->second : QPixmap();
}

// The connection a page works with: the one its opener made, or a fresh one.
std::shared_ptr<Database> connection_for_page(std::shared_ptr<Database> db)
{
    // An empty pointer means the caller had no connection, so a default-constructed Database is
    // made; a given one is passed through unchanged.
    return db ? std::move(db) : std::make_shared<Database>();
}

// A page just built: its controls named and its first field focused.
template <class Page>
Page* opened(QMainWindow* root, Page* page)
{
    // Runs after the page exists, so its controls are already under the root when they are named.
    name_controls(root);
    focus_first_field(page);
    return page;
}

}  // namespace

PageFactories program_pages()
{
    PageFactories pages;
    // Each factory only constructs the concrete page; the signal wiring stays in the show_
    // methods, so substituted factories get the same navigation.
    pages.main_menu = [](QMainWindow* root) { return new MainMenu(root); };
    pages.report_page = [](QMainWindow* root, std::shared_ptr<Database> db, std::shared_ptr<ReportGenerator> generator,
                           const std::vector<ExperimentRecord>& experiments, const IconSet& menu_icons) {
        return new ReportPage(root, std::move(db), std::move(generator), experiments, icon_of(menu_icons, "save"),
                              icon_of(menu_icons, "back"));
    };
    pages.workspace = [](QMainWindow* root) { return new WorkspacePage(root); };
    pages.calendar = [](QMainWindow* root, std::shared_ptr<Database> db) {
        return new CalendarView(root, std::move(db));
    };
    pages.event_page = [](QMainWindow* root, std::shared_ptr<Database> db, std::optional<std::int64_t> event_id,
                          std::optional<QDate> default_date) {
        return new EventPage(root, std::move(db), event_id, default_date);
    };
    pages.experiment_editor = [](QMainWindow* root, std::shared_ptr<Database> db,
                                 std::optional<std::int64_t> experiment_id) {
        return new ExperimentEditor(root, std::move(db), experiment_id);
    };
    pages.spectrum_editor = [](QMainWindow* root, std::shared_ptr<Database> db, std::int64_t experiment_id) {
        return new SpectrumEditor(root, std::move(db), experiment_id);
    };
    return pages;
}

Navigator::Navigator(QMainWindow* root, PageFactories factories) : root_(root), factories_(std::move(factories))
{}

Navigator::~Navigator() = default;

void Navigator::register_pages(PageFactories factories)
{
    factories_ = std::move(factories);
}

MainMenu* Navigator::show_main_menu()
{
    clear_root(root_);
    MainMenu* menu = factories_.main_menu(root_);
    connect(menu, &MainMenu::experiments_requested, this, [this] { show_workspace(); });
    // A calendar opened from the menu returns to a fresh main menu.
    connect(menu, &MainMenu::calendar_requested, this, [this] { show_calendar([this] { return_to_main_menu(); }); });
    connect(menu, &MainMenu::reports_requested, this,
            [this, menu](const std::vector<ExperimentRecord>& experiments) { show_report_page(*menu, experiments); });
    return opened(root_, menu);
}

ReportPage* Navigator::show_report_page(const MainMenu& menu, const std::vector<ExperimentRecord>& experiments)
{
    // The database, generator and icons are taken before clear_root removes the menu: the two
    // shared pointers and the icon copy keep them alive for the new page.
    std::shared_ptr<Database> db = menu.database();
    std::shared_ptr<ReportGenerator> generator = menu.report_generator();
    const IconSet icons = menu.icons();
    clear_root(root_);  // the menu goes too (deferred); nothing of it is used below
    ReportPage* page = factories_.report_page(root_, std::move(db), std::move(generator), experiments, icons);
    connect(page, &ReportPage::back_requested, this, [this] { return_to_main_menu(); });
    return opened(root_, page);
}

void Navigator::refuse_page(const QString& what, const std::exception& error)
{
    // The text reads as "what: description", with the description taken from describe_error.
    dialogs().show_error(root_, QStringLiteral("Ошибка"), QStringLiteral("%1: %2").arg(what, describe_error(error)));
}

void Navigator::return_to_main_menu()
{
    try {
        show_main_menu();
    } catch (const std::exception& e) {
        // The menu is the last page to go back to: without its journal the program
        // says why and ends, rather than leave an empty window or stop on the error.
        refuse_page(QStringLiteral("Не удалось открыть главное меню"), e);
        exit_program(root_);
    }
}

WorkspacePage* Navigator::show_workspace(std::optional<std::int64_t> shown_experiment)
{
    // The root is emptied before the factory runs, so a failed build leaves nothing to remove and
    // the menu can be rebuilt in its place.
    clear_root(root_);
    WorkspacePage* workspace = nullptr;
    try {
        workspace = factories_.workspace(root_);
    } catch (const std::exception& e) {
        // Said in a box, and the menu comes back instead of an empty window.
        refuse_page(QStringLiteral("Не удалось открыть список экспериментов"), e);
        return_to_main_menu();
        return nullptr;
    }
    // Only set when a caller asks for an experiment; a fresh workspace with no argument keeps its
    // own first-row behaviour.
    if (shown_experiment)
        workspace->show_experiment_when_listed(*shown_experiment);
    connect(workspace, &WorkspacePage::main_menu_requested, this, [this] { return_to_main_menu(); });
    connect(workspace, &WorkspacePage::calendar_requested, this,
            [this] { show_calendar([this] { show_workspace(); }); });
    connect(workspace, &WorkspacePage::new_experiment_requested, this,
            [this] { show_experiment_editor(std::nullopt); });
    connect(workspace, &WorkspacePage::edit_experiment_requested, this,
            [this](qint64 experiment_id) { show_experiment_editor(experiment_id); });
    connect(workspace, &WorkspacePage::edit_spectrum_requested, this,
            [this](qint64 experiment_id) { show_spectrum_editor(experiment_id); });
    return opened(root_, workspace);
}

CalendarView* Navigator::show_calendar(Return back, std::shared_ptr<Database> db)
{
    clear_root(root_);
    // Both lambdas hold this connection by value, so it stays alive until the page's signals are
    // gone and is closed before the next page is built.
    db = connection_for_page(std::move(db));
    CalendarView* calendar = factories_.calendar(root_, db);
    connect(calendar, &CalendarView::back_requested, this, [db, back] {
        db->close();
        back();
    });
    connect(calendar, &CalendarView::event_page_requested, this,
            [this, db, back](std::optional<std::int64_t> event_id, std::optional<QDate> default_date) {
                db->close();
                // The back callback is handed on, so returning from the event page to the calendar
                // keeps the original destination: workspace, calendar, event page, calendar, then
                // back lands on the workspace again.
                show_event_page(event_id, default_date, back);
            });
    return opened(root_, calendar);
}

EventPage* Navigator::show_event_page(std::optional<std::int64_t> event_id, std::optional<QDate> default_date,
                                      Return calendar_back, std::shared_ptr<Database> db)
{
    clear_root(root_);
    db = connection_for_page(std::move(db));
    EventPage* page = factories_.event_page(root_, db, event_id, default_date);
    connect(page, &EventPage::back_requested, this, [this, db, calendar_back] {
        db->close();
        // No connection is passed, so the rebuilt calendar makes a fresh one after this page's was
        // closed.
        show_calendar(calendar_back);
    });
    return opened(root_, page);
}

ExperimentEditor* Navigator::show_experiment_editor(std::optional<std::int64_t> experiment_id,
                                                    std::shared_ptr<Database> db)
{
    clear_root(root_);
    ExperimentEditor* editor = nullptr;
    try {
        // Made inside the try so an exception from either the connection or the editor reaches the
        // fallback; if the connection itself threw, db is already moved-from and empty, hence the
        // check below.
        db = connection_for_page(std::move(db));
        editor = factories_.experiment_editor(root_, db, experiment_id);
    } catch (const std::exception& e) {
        // An editor with empty fields would overwrite the stored experiment on save.
        if (db)
            db->close();
        refuse_page(QStringLiteral("Не удалось открыть эксперимент"), e);
        // The workspace is reopened on the same experiment; for a new experiment the id is empty
        // and the workspace opens as usual.
        show_workspace(experiment_id);
        return nullptr;
    }
    // Back to the experiment just edited, when it is still there.
    connect(editor, &ExperimentEditor::back_requested, this, [this, db, editor] {
        // The id is asked of the editor when back is pressed, not taken from the argument, so it
        // reflects the editor's state at that moment.
        const std::optional<std::int64_t> edited = editor->experiment_id();
        db->close();
        show_workspace(edited);
    });
    return opened(root_, editor);
}

SpectrumEditor* Navigator::show_spectrum_editor(std::int64_t experiment_id, std::shared_ptr<Database> db)
{
    clear_root(root_);
    db = connection_for_page(std::move(db));
    SpectrumEditor* editor = factories_.spectrum_editor(root_, db, experiment_id);
    // The experiment id is captured so the rebuilt workspace shows the spectrum's experiment
    // again.
    connect(editor, &SpectrumEditor::back_requested, this, [this, db, experiment_id] {
        db->close();
        show_workspace(experiment_id);
    });
    return opened(root_, editor);
}

}  // namespace veltrano::gui
