// The start page: title, live clock and the four big buttons.
#pragma once

#include "database.h"
#include "icons.h"

#include <QLabel>
#include <QPointer>
#include <QWidget>

#include <memory>
#include <vector>

class QFrame;
class QMainWindow;
class QPushButton;
class QVBoxLayout;

namespace veltrano {
class ReportGenerator;
}

namespace veltrano::gui {

class MainMenu : public QWidget {
    Q_OBJECT
public:
    // Builds the menu into the root window; throws when the database cannot be opened.
    explicit MainMenu(QMainWindow* root);
    ~MainMenu() override;

    // Each of these leaves the menu: it closes the menu's connection first
    // (the report page keeps working with it instead).
    void open_experiments();
    // Stays on the menu with a message when there is no experiment.
    void open_reports();
    void open_calendar();
    void exit_application();
    void update_datetime();

    const IconSet& icons() const { return icons_; }
    std::shared_ptr<Database> database() const { return db_; }
    // Built on the menu's database; the report page keeps using it after the menu is gone.
    std::shared_ptr<ReportGenerator> report_generator() const { return report_generator_; }

Q_SIGNALS:
    void experiments_requested();
    // experiments: as get_all_experiments returned them, never empty.
    void reports_requested(const std::vector<veltrano::ExperimentRecord>& experiments);
    void calendar_requested();

private:
    // One function per region of the page, back to front and top to bottom.
    void build_widgets();
    void create_background();
    void create_title_and_clock(QFrame* content, QVBoxLayout* column);
    void create_buttons(QFrame* content, QVBoxLayout* column);
    QPushButton* make_button(const QString& text, const QString& icon_key);

    QMainWindow* root_;
    QString base_dir_;
    IconSet icons_;
    std::shared_ptr<Database> db_;
    std::shared_ptr<ReportGenerator> report_generator_;
    QPointer<QLabel> clock_label_;
};

}  // namespace veltrano::gui
