// The start page: title, live clock and the four big buttons.
#pragma once

#include "icons.h"

#include <QLabel>
#include <QPointer>
#include <QWidget>

#include <memory>

class QMainWindow;
class QPushButton;

namespace veltrano {
class Database;
class ReportGenerator;
}

namespace veltrano::gui {

class MainMenu : public QWidget {
    Q_OBJECT
public:
    // Builds the menu into the root window; throws when the database cannot be opened.
    explicit MainMenu(QMainWindow* root);
    ~MainMenu() override;

    void open_experiments();
    void open_reports();
    void open_calendar();
    void exit_application();
    void update_datetime();

    QLabel* clock_label() const { return clock_label_; }
    const IconSet& icons() const { return icons_; }
    std::shared_ptr<Database> database() const { return db_; }
    // Built on the menu's database; the report page keeps using it after the menu is gone.
    std::shared_ptr<ReportGenerator> report_generator() const { return report_generator_; }

private:
    void build_widgets();
    QPushButton* make_button(const QString& text, const QString& icon_key);

    QMainWindow* root_;
    QString base_dir_;
    IconSet icons_;
    std::shared_ptr<Database> db_;
    std::shared_ptr<ReportGenerator> report_generator_;
    QPointer<QLabel> clock_label_;
};

}  // namespace veltrano::gui
