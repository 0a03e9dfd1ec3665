// The event page: creates a calendar event or changes one; opened from the
// calendar page, which is built anew when this page is left.
#pragma once

#include "icons.h"

#include <QDate>
#include <QWidget>

#include <cstdint>
#include <memory>
#include <optional>

class QComboBox;
class QLineEdit;
class QMainWindow;
class QPlainTextEdit;

namespace veltrano {
class Database;
}

namespace veltrano::gui {

// The reminder entry's text as a whole number of minutes: an optional sign and
// decimal digits with single underscores between them, blanks around allowed;
// anything else (or a number the store cannot hold) is 0.
std::int64_t parse_reminder_minutes(const QString& text);
// Exactly YYYY-MM-DD naming a real day between 0001-01-01 and 9999-12-31.
bool is_valid_event_date(const QString& text);

class EventPage : public QWidget {
    Q_OBJECT
public:
    EventPage(QMainWindow* parent, std::shared_ptr<Database> db, std::optional<std::int64_t> event_id,
              std::optional<QDate> default_date);
    ~EventPage() override;

    void load_event();
    // Leaves the page once the event is stored; a store failure is shown and the page stays.
    void save_event();
    // "Назад": after a failed save, only once the user agrees to drop the typed text.
    void go_back();

    const IconSet& icons() const { return icons_; }

Q_SIGNALS:
    // "Назад", or a successful save.
    void back_requested();

private:
    struct EventForm;

    void load_icons();
    // One function per region of the page, top to bottom.
    void create_widgets();
    void create_title_and_date(const EventForm& form);
    void create_time_row(const EventForm& form);
    void create_description_and_reminder(const EventForm& form);
    void create_buttons(const EventForm& form);
    // Shows a value the list does not offer as it is, as the stored time was written.
    static void set_list_text(QComboBox* list, const QString& text);

    QMainWindow* root_;
    std::shared_ptr<Database> db_;
    std::optional<std::int64_t> event_id_;
    std::optional<QDate> default_date_;
    bool save_failed_ = false;
    IconSet icons_;
    QLineEdit* title_entry_ = nullptr;
    QLineEdit* date_entry_ = nullptr;
    QComboBox* hour_cb_ = nullptr;
    QComboBox* minute_cb_ = nullptr;
    QPlainTextEdit* description_text_ = nullptr;
    QLineEdit* reminder_entry_ = nullptr;
};

}  // namespace veltrano::gui
