// The report selection page: every experiment with a check mark, the format
// and the button that writes the report. Works with the main menu's database
// and report writer.
#pragma once

#include "report_flow.h"

#include <QPixmap>
#include <QWidget>

#include <cstdint>
#include <memory>
#include <vector>

class QMainWindow;
class QRadioButton;
class QTreeWidget;
class QVBoxLayout;

namespace veltrano {
class Database;
class ReportGenerator;
struct ExperimentRecord;
}  // namespace veltrano

namespace veltrano::gui {

class ReportPage : public QWidget {
    Q_OBJECT
public:
    static inline const QString UNCHECKED = QStringLiteral("☐");
    static inline const QString CHECKED = QStringLiteral("☑");

    // experiments: as get_all_experiments returned them (newest first); rows follow this order.
    ReportPage(QMainWindow* root, std::shared_ptr<Database> db, std::shared_ptr<ReportGenerator> generator,
               const std::vector<ExperimentRecord>& experiments, const QPixmap& save_icon, const QPixmap& back_icon);
    ~ReportPage() override;

    void generate_report();
    // Closes the menu's connection, which the page worked with.
    void back_to_menu();

    ReportFormat format_type() const;

Q_SIGNALS:
    void back_requested();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // One function per region of the page, top to bottom.
    void build_widgets(const QPixmap& save_icon, const QPixmap& back_icon);
    void create_headings(QVBoxLayout* column);
    void create_experiment_list(QVBoxLayout* column);
    void create_format_line(QVBoxLayout* column);
    void create_buttons(QVBoxLayout* column, const QPixmap& save_icon, const QPixmap& back_icon);
    void on_tree_click(const QPoint& viewport_pos);

    QMainWindow* root_;
    std::shared_ptr<Database> db_;
    std::shared_ptr<ReportGenerator> generator_;
    std::vector<std::int64_t> ids_;  // row N is experiment ids_[N]
    QTreeWidget* tree_ = nullptr;
    QRadioButton* pdf_button_ = nullptr;
};

}  // namespace veltrano::gui
