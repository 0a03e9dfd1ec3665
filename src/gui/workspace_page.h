// The experiments workspace: menu bar, toolbar, the experiment list with its
// search, the details of one experiment, the spectrum and attachments panes
// and the status bar. Built into the root window as a page; every way back to
// it builds a new one.
#pragma once

#include "icons.h"
#include "report_flow.h"
#include "workspace_actions.h"
#include "workspace_state.h"

#include <QWidget>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

class QLabel;
class QLineEdit;
class QMainWindow;
class QMenuBar;
class QSplitter;

namespace veltrano {
class Database;
class ReportGenerator;
class SpectrometerImporter;
struct ExperimentRecord;
}  // namespace veltrano

namespace veltrano::gui {

class AttachmentsPanel;
class DetailsCanvas;
class DetailsView;
class ExperimentFilterModel;
class ExperimentListModel;
class ExperimentListView;
class SpectrumPanel;

class WorkspacePage : public QWidget {
    Q_OBJECT
public:
    // Builds the page into the root window; throws when the database cannot be opened.
    explicit WorkspacePage(QMainWindow* root);
    ~WorkspacePage() override;

    // Frame.
    void return_to_menu();
    void show_calendar();
    void show_about();
    // "Резервная копия…": the journal into one ZIP, on a worker thread.
    void backup_journal();
    // "Сравнить спектры": the marked experiments' spectra in one window.
    void compare_spectra();
    void update_status(const QString& message);

    // List and details.
    void refresh_experiment_list();
    void filter_experiments();
    // Release of the left button at a point of the list's viewport.
    void on_experiments_tree_click(const QPoint& viewport_pos);
    void show_experiment_details(std::size_t row);
    // The next delayed display shows this experiment instead of row 0 when the
    // list holds it (a return from the editors).
    void show_experiment_when_listed(std::int64_t experiment_id);
    void new_experiment();
    void edit_experiment();
    void delete_experiment();
    void import_spectrometer_data();
    void generate_report(ReportFormat format);
    // "Изменить спектр" of the spectrum panel.
    void edit_spectrum();

    // Styling: the one light palette.
    static QString current_theme() { return QStringLiteral("light"); }
    void apply_theme();
    void update_widgets_colors(const QString& bg_color, const QString& fg_color, const QString& entry_bg);
    static QString get_bg_color();
    static QString get_fg_color();
    static QString get_entry_bg();

    // Reminders of the calendar, checked while the workspace is shown: once as it
    // is built and then every REMINDER_INTERVAL_MS.
    static constexpr int REMINDER_INTERVAL_MS = 60'000;
    void check_reminders();
    void start_reminder_timer();

    DisplayState display_state() const { return state_; }
    std::optional<std::int64_t> current_exp_id() const { return state_.current_exp_id; }
    // The records as the list holds them: parameters, notes and metadata are read when a row is shown.
    const std::vector<ExperimentRecord>& all_experiments() const;
    std::vector<ExperimentRecord> filtered_experiments() const;
    const IconSet& icons() const { return icons_; }
    std::shared_ptr<Database> database() const { return db_; }

Q_SIGNALS:
    // Asked once the page has closed its connection.
    void main_menu_requested();
    void new_experiment_requested();
    void edit_experiment_requested(qint64 experiment_id);
    void edit_spectrum_requested(qint64 experiment_id);
    void calendar_requested();

private:
    void set_up_window();
    void create_actions();
    void create_menu();
    void create_toolbar();
    void create_columns();
    QWidget* create_list_column(QWidget* body);
    void create_search_row(QWidget* column);
    void create_experiment_list(QWidget* column);
    QWidget* create_details_column(QWidget* body);
    void create_spectrum_and_attachments_view(QWidget* column);
    void create_status_bar();
    // Whether this page is the one the root window shows.
    bool is_shown() const;
    // Shows row 0 after the delay, if the page is still shown by then.
    void show_first_later(int delay_ms);
    // The row that a delayed display shows: the experiment asked for, else row 0.
    std::size_t row_to_show();
    void close_database();
    void watch_journal();

    QMainWindow* root_;
    IconSet icons_;
    std::shared_ptr<Database> db_;
    std::unique_ptr<SpectrometerImporter> importer_;
    std::unique_ptr<ReportGenerator> report_gen_;
    DisplayState state_;
    WorkspaceActions actions_;
    std::optional<std::int64_t> shown_experiment_;

    // Every record of the last refresh, with the columns the list shows and
    // searches; model_ holds the rows the list shows.
    ExperimentListModel* experiments_ = nullptr;
    ExperimentFilterModel* model_ = nullptr;

    QLineEdit* search_edit_ = nullptr;
    ExperimentListView* experiments_tree_ = nullptr;
    DetailsView* details_content_ = nullptr;
    SpectrumPanel* spectrum_panel_ = nullptr;
    AttachmentsPanel* attachments_panel_ = nullptr;
    QLabel* statusbar_ = nullptr;
};

}  // namespace veltrano::gui
