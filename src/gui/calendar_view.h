// The calendar page: one month as a grid of days and, under it, the list of
// events with a check-mark column. Events are created and changed on the
// event page; deleting happens here.
#pragma once

#include "icons.h"

#include <QDate>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QLabel;
class QMainWindow;
class QPushButton;
class QTreeWidget;
class QVBoxLayout;

namespace veltrano {
class Database;
}

namespace veltrano::gui {

class CalendarView : public QWidget {
    Q_OBJECT
public:
    static inline const QString UNCHECKED = QStringLiteral("☐");
    static inline const QString CHECKED = QStringLiteral("☑");
    static constexpr int ROWS = 6;
    static constexpr int COLUMNS = 7;

    // Builds the page into the window; the page owns db from here on.
    CalendarView(QMainWindow* parent, std::shared_ptr<Database> db);
    ~CalendarView() override;

    void update_calendar();
    void load_events();
    void prev_month();
    void next_month();
    // row 1 to 6, column 0 to 6.
    void select_day(int row, int column);
    // A press of the primary button at a point of the list's viewport.
    void on_tree_click(const QPoint& viewport_pos);
    void new_event();
    void edit_event();
    void delete_event();
    void check_all();
    // Deletes every listed event after a question.
    void uncheck_all();
    void go_back();

    std::optional<QPixmap> get_icon(const QString& name) const;

    // The shown month (its first day) and the chosen day.
    QDate current_date() const { return current_date_; }
    std::optional<QDate> selected_date() const { return selected_date_; }
    const std::vector<std::int64_t>& event_ids() const { return event_ids_; }

Q_SIGNALS:
    // Asked once the page has closed its connection.
    void back_requested();
    // An existing event to change, or a new one proposed for the given day (today when none).
    void event_page_requested(std::optional<std::int64_t> event_id, std::optional<QDate> default_date);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void load_icons();
    // One function per region of the page, top to bottom.
    void create_widgets();
    void create_navigation_row(QVBoxLayout* column);
    void create_day_grid(QVBoxLayout* column);
    void create_action_row(QVBoxLayout* column);
    void create_event_list(QVBoxLayout* column);
    QPushButton* make_button(const QString& text, const QString& icon_name);
    // row 1 to 6, column 0 to 6.
    QPushButton* day_button(int row, int column) const;
    std::vector<int> marked_rows() const;
    void open_event_page(std::optional<std::int64_t> event_id, std::optional<QDate> default_date);

    QMainWindow* root_;
    std::shared_ptr<Database> db_;
    QDate current_date_;
    std::optional<QDate> selected_date_;
    IconSet icons_;
    QLabel* month_label_ = nullptr;
    QPushButton* day_buttons_[ROWS][COLUMNS] = {};
    QTreeWidget* events_tree_ = nullptr;
    std::vector<std::int64_t> event_ids_;
};

}  // namespace veltrano::gui
