// The experiments workspace: menu bar, toolbar, the experiment list with its
// search, the details of one experiment, the spectrum and attachments panes
// and the status bar. Built into the root window as a page; every way back to
// it builds a new one.
#pragma once

#include "icons.h"
#include "report_flow.h"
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
class QPushButton;
class QScrollArea;
class QSplitter;
class QTreeView;

namespace veltrano {
class Database;
class ReportGenerator;
class SpectrometerImporter;
struct ExperimentRecord;
}

namespace veltrano::gui {

class AttachmentsPanel;
class DetailsView;
class ExperimentListModel;
class SpectrumPanel;

class MainWindow : public QWidget {
    Q_OBJECT
public:
    // Builds the page into the root window; throws when the database cannot be opened.
    explicit MainWindow(QMainWindow* root);
    ~MainWindow() override;

    // Frame.
    void return_to_menu();
    void show_calendar();
    void show_about();
    void update_status(const QString& message);

    // List and details.
    void refresh_experiment_list();
    void filter_experiments();
    // Release of the left button at a point of the list's viewport.
    void on_experiments_tree_click(const QPoint& viewport_pos);
    void show_experiment_details(std::size_t row);
    void new_experiment();
    void edit_experiment();
    void delete_experiment();
    void import_spectrometer_data();
    void generate_report(ReportFormat format);
    // "Изменить спектр" of the spectrum panel.
    void edit_spectrum();

    // Styling.
    void apply_theme(const QString& theme);
    void update_widgets_colors(const QString& bg_color, const QString& fg_color, const QString& entry_bg);
    static QString get_bg_color();
    static QString get_fg_color();
    static QString get_entry_bg();

    // Reminders of the calendar, checked while the workspace is shown: once as it
    // is built and then every REMINDER_INTERVAL_MS.
    static constexpr int REMINDER_INTERVAL_MS = 60'000;
    void check_reminders();
    void start_reminder_thread();

    DisplayState display_state() const { return state_; }
    std::optional<std::int64_t> current_exp_id() const { return state_.current_exp_id; }
    const QString& current_theme() const { return current_theme_; }
    const std::vector<ExperimentRecord>& all_experiments() const { return all_experiments_; }
    std::vector<ExperimentRecord> filtered_experiments() const;

    const IconSet& icons() const { return icons_; }
    std::shared_ptr<Database> database() const { return db_; }
    QMenuBar* menubar() const { return menubar_; }
    QWidget* toolbar() const { return toolbar_; }
    const std::vector<QPushButton*>& toolbar_buttons() const { return toolbar_buttons_; }
    QLineEdit* search_edit() const { return search_edit_; }
    QTreeView* experiments_tree() const { return experiments_tree_; }
    ExperimentListModel* experiments_model() const { return model_; }
    QWidget* left_column() const { return left_column_; }
    QWidget* details_frame() const { return details_frame_; }
    QScrollArea* details_canvas() const { return details_canvas_; }
    DetailsView* details_content() const { return details_content_; }
    QWidget* spectrum_attachments_frame() const { return spectrum_attachments_frame_; }
    QSplitter* spectrum_attachments_splitter() const { return splitter_; }
    SpectrumPanel* spectrum_panel() const { return spectrum_panel_; }
    AttachmentsPanel* attachments_panel() const { return attachments_panel_; }
    QLabel* statusbar() const { return statusbar_; }

Q_SIGNALS:
    // Asked once the page has closed its connection.
    void main_menu_requested();
    void new_experiment_requested();
    void edit_experiment_requested(qint64 experiment_id);
    void edit_spectrum_requested(qint64 experiment_id);
    void calendar_requested();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void create_menu();
    void create_toolbar();
    void create_columns();
    void create_status_bar();
    void create_spectrum_and_attachments_view(QWidget* column);
    void fit_toolbar_icons();
    // Whether this page is the one the root window shows.
    bool is_shown() const;
    // Shows row 0 after the delay, if the page is still shown by then.
    void show_first_later(int delay_ms);
    void close_database();
    bool is_new_experiment_key(QEvent* event) const;

    QMainWindow* root_;
    IconSet icons_;
    std::shared_ptr<Database> db_;
    std::unique_ptr<SpectrometerImporter> importer_;
    std::unique_ptr<ReportGenerator> report_gen_;
    QString current_theme_ = QStringLiteral("light");
    DisplayState state_;

    std::vector<ExperimentRecord> all_experiments_;
    // Lower-cased titles and descriptions of all_experiments_, for the filter.
    std::vector<QString> lower_titles_;
    std::vector<QString> lower_descriptions_;

    QMenuBar* menubar_ = nullptr;
    QWidget* toolbar_ = nullptr;
    std::vector<QPushButton*> toolbar_buttons_;
    QLineEdit* search_edit_ = nullptr;
    QTreeView* experiments_tree_ = nullptr;
    ExperimentListModel* model_ = nullptr;
    QWidget* left_column_ = nullptr;
    QWidget* details_frame_ = nullptr;
    QScrollArea* details_canvas_ = nullptr;
    DetailsView* details_content_ = nullptr;
    QWidget* spectrum_attachments_frame_ = nullptr;
    QSplitter* splitter_ = nullptr;
    QWidget* spectrum_frame_ = nullptr;
    QWidget* attachments_frame_ = nullptr;
    SpectrumPanel* spectrum_panel_ = nullptr;
    AttachmentsPanel* attachments_panel_ = nullptr;
    QLabel* statusbar_ = nullptr;
};

}  // namespace veltrano::gui
