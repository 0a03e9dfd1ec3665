// The one place that knows which page follows which. Pages ask for a change
// with signals; the navigator clears the root window and builds the next page
// from scratch with the factory registered for it.
#pragma once

#include "icons.h"

#include <QDate>
#include <QObject>

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QMainWindow;

namespace veltrano {
class Database;
class ReportGenerator;
struct ExperimentRecord;
}  // namespace veltrano

namespace veltrano::gui {

class CalendarView;
class EventPage;
class ExperimentEditor;
class MainMenu;
class WorkspacePage;
class ReportPage;
class SpectrumEditor;

// How each page is built into the root window. A page that works with a store
// gets the connection its opener made for it.
struct PageFactories {
    std::function<MainMenu*(QMainWindow* root)> main_menu;
    std::function<ReportPage*(QMainWindow* root, std::shared_ptr<Database> db,
                              std::shared_ptr<ReportGenerator> generator,
                              const std::vector<ExperimentRecord>& experiments, const IconSet& menu_icons)>
        report_page;
    std::function<WorkspacePage*(QMainWindow* root)> workspace;
    std::function<CalendarView*(QMainWindow* root, std::shared_ptr<Database> db)> calendar;
    std::function<EventPage*(QMainWindow* root, std::shared_ptr<Database> db, std::optional<std::int64_t> event_id,
                             std::optional<QDate> default_date)>
        event_page;
    std::function<ExperimentEditor*(QMainWindow* root, std::shared_ptr<Database> db,
                                    std::optional<std::int64_t> experiment_id)>
        experiment_editor;
    std::function<SpectrumEditor*(QMainWindow* root, std::shared_ptr<Database> db, std::int64_t experiment_id)>
        spectrum_editor;
};

// The program's own pages.
PageFactories program_pages();

class Navigator : public QObject {
    Q_OBJECT
public:
    // Where the calendar goes back to: the kind of page that opened it, built anew.
    using Return = std::function<void()>;

    explicit Navigator(QMainWindow* root, PageFactories factories = program_pages());
    ~Navigator() override;

    // Replaces the builders, e.g. to stand in for a page.
    void register_pages(PageFactories factories);

    // Each clears the window, builds the page and connects its requests to the
    // pages that follow it. A page left behind has closed its own connection
    // already; `db` is the connection of the new page (a fresh one when none is
    // given), which the navigator closes again when that page is left.
    MainMenu* show_main_menu();
    // Works with the menu's connection and report writer, which outlive the menu.
    ReportPage* show_report_page(const MainMenu& menu, const std::vector<ExperimentRecord>& experiments);
    // With an experiment, the workspace shows it rather than the newest when it is still stored.
    WorkspacePage* show_workspace(std::optional<std::int64_t> shown_experiment = std::nullopt);
    CalendarView* show_calendar(Return back, std::shared_ptr<Database> db = nullptr);
    // The event page returns to a new calendar that still goes back through `calendar_back`.
    EventPage* show_event_page(std::optional<std::int64_t> event_id, std::optional<QDate> default_date,
                               Return calendar_back, std::shared_ptr<Database> db = nullptr);
    ExperimentEditor* show_experiment_editor(std::optional<std::int64_t> experiment_id,
                                             std::shared_ptr<Database> db = nullptr);
    SpectrumEditor* show_spectrum_editor(std::int64_t experiment_id, std::shared_ptr<Database> db = nullptr);

private:
    // The box for a page that could not be built: what was wanted, and why.
    void refuse_page(const QString& what, const std::exception& error);
    // show_main_menu on the way back from a page, where a journal out of reach must not escape.
    void return_to_main_menu();

    QMainWindow* root_;
    PageFactories factories_;
};

}  // namespace veltrano::gui
