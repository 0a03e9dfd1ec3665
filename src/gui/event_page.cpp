/*
 * Builds the page that creates or edits one calendar event and writes it through the shared
 * Database. The constructor titles the main window, loads icons, builds the form region by region
 * and installs the page as the window's central widget. Only after that, and only when an event id
 * was given, does load_event fill the fields from the stored row. save_event checks the title and
 * date, stores the event, cancels or schedules the system reminder and emits back_requested. An
 * edit is stored by deleting the old row and adding a new one inside one transaction. save_failed_
 * links the two buttons: after a failed save, go_back asks before leaving.
 */
#include "event_page.h"

#include "database.h"
#include "dialogs.h"
#include "guard.h"
#include "local_time.h"
#include "resources.h"
#include "window_frame.h"
#include "system_integration.h"
#include "user_errors.h"

#include <QComboBox>
#include <QFileInfo>
#include <QFontMetrics>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <limits>

namespace veltrano::gui {

namespace {

// The style sheet is scoped by object name to this page and its buttons. "combobox-popup: 0" makes
// the hour and minute lists open as a scrolling drop-down bounded by setMaxVisibleItems.
const char* const PAGE_STYLE = R"(
QWidget#EventPage { background-color: white; }
QWidget#EventPage QLabel { background-color: white; color: #263238; }
QWidget#EventPage QLineEdit, QWidget#EventPage QPlainTextEdit {
    background-color: white;
    border: 1px solid #C8D3DC;
    border-radius: 3px;
    padding: 3px;
}
QWidget#EventPage QLineEdit:focus, QWidget#EventPage QPlainTextEdit:focus {
    border-color: #0078D4;
}
QWidget#EventPage QComboBox { combobox-popup: 0; }
QPushButton#EventButton {
    padding: 6px 18px;
    background-color: white;
    color: #0D47A1;
    border: 1px solid #BBDEFB;
    border-radius: 4px;
}
QPushButton#EventButton:hover { background-color: #E3F2FD; }
QPushButton#EventButton:pressed { background-color: #BBDEFB; }
)";

// Returns "00".."23" for a count of 24 and "00".."59" for any other count. Both lists are built
// once, on first use, and shared by every page.
const QStringList& two_digit_values(int count)
{
    static const QStringList hours = [] {
        QStringList values;
        for (int i = 0; i < 24; ++i)
            values << QStringLiteral("%1").arg(i, 2, 10, QLatin1Char('0'));
        return values;
    }();
    static const QStringList minutes = [] {
        QStringList values;
        for (int i = 0; i < 60; ++i)
            values << QStringLiteral("%1").arg(i, 2, 10, QLatin1Char('0'));
        return values;
    }();
    return count == 24 ? hours : minutes;
}

// Wraps one widget in its own layout with equal margins on opposite sides. The layout has no
// parent until the caller adds it to the grid, which then owns it.
QHBoxLayout* with_margins(QWidget* widget, int horizontal, int vertical)
{
    auto* box = new QHBoxLayout;
    box->setContentsMargins(horizontal, vertical, horizontal, vertical);
    box->addWidget(widget);
    return box;
}

// Approximate pixel width of a number of average characters, plus 12 pixels. With an average
// character width of 7, 40 characters give 40 × 7 + 12 = 292.
int text_width(const QWidget* widget, int characters)
{
    return characters * QFontMetrics(widget->font()).averageCharWidth() + 12;
}

}  // namespace

// The grid of the form: labels in column 0, fields in column 1.
struct EventPage::EventForm {
    // Parent of every widget the form creates.
    QFrame* frame;
    QGridLayout* grid;

    // The label names the field it stands beside (its buddy).
    QLabel* add_label(int row, const QString& text) const
    {
        // The label has 5-pixel margins of its own inside a wrapping layout with another 5, so it
        // sits 10 pixels in from its cell.
        auto* label = new QLabel(text, frame);
        label->setContentsMargins(5, 5, 5, 5);
        grid->addLayout(with_margins(label, 5, 5), row, 0, Qt::AlignLeft | Qt::AlignVCenter);
        return label;
    }

    QLineEdit* add_entry(int row, const QString& name) const
    {
        auto* entry = new QLineEdit(frame);
        entry->setObjectName(name);
        // Measured with the entry's own font, which it takes from the page because create_widgets
        // sets that font before any field exists.
        entry->setMinimumWidth(text_width(entry, 40));
        grid->addLayout(with_margins(entry, 5, 5), row, 1);
        return entry;
    }
};

std::int64_t parse_reminder_minutes(const QString& text)
{
    // Works on whole code points, so digits beyond the basic plane are read one character at a
    // time. Surrounding blanks are removed first.
    const QList<uint> chars = text.trimmed().toUcs4();
    if (chars.isEmpty())
        return 0;
    qsizetype i = 0;
    bool negative = false;
    if (chars[0] == u'+' || chars[0] == u'-') {
        negative = chars[0] == u'-';
        i = 1;
    }
    // Digits, with single underscores only between two of them.
    const std::uint64_t limit = negative ? std::uint64_t(std::numeric_limits<std::int64_t>::max()) + 1
                                         : std::numeric_limits<std::int64_t>::max();
    std::uint64_t value = 0;
    bool after_digit = false;
    for (; i < chars.size(); ++i) {
        const char32_t c = chars[i];
        // An underscore must directly follow a digit, so "1__0" and "_5" give 0. The check after
        // the loop also turns "5_" into 0.
        if (c == u'_') {
            if (!after_digit)
                return 0;
            after_digit = false;
            continue;
        }
        // Any Unicode decimal digit counts, not only ASCII 0–9; digitValue then gives its numeric
        // value.
        if (QChar::category(c) != QChar::Number_DecimalDigit)
            return 0;
        const int digit = QChar::digitValue(c);
        // Rejects before multiplying when value × 10 + digit would pass the limit. For a positive
        // number, value 922337203685477580 with digit 8 is refused, since (limit − 8) / 10 =
        // 922337203685477579. With digit 7 it is accepted and reaches exactly the maximum.
        if (digit < 0 || value > (limit - std::uint64_t(digit)) / 10)
            return 0;
        value = value * 10 + std::uint64_t(digit);
        after_digit = true;
    }
    // A lone sign, or text ending in an underscore, reaches here with no final digit and gives 0.
    if (!after_digit)
        return 0;
    if (negative)
        return value == limit ? std::numeric_limits<std::int64_t>::min() : -std::int64_t(value);
    return std::int64_t(value);
}

bool is_valid_event_date(const QString& text)
{
    // The exact layout is checked first, so toInt below sees only ASCII digits.
    if (text.size() != 10 || text[4] != u'-' || text[7] != u'-')
        return false;
    for (int i : {0, 1, 2, 3, 5, 6, 8, 9})
        if (text[i] < u'0' || text[i] > u'9')
            return false;
    const int year = text.left(4).toInt();
    const int month = text.mid(5, 2).toInt();
    const int day = text.mid(8, 2).toInt();
    // Year 0000 is refused by the explicit check. QDate judges the month and day, leap days
    // included, so 2023-02-29 fails and 2024-02-29 passes.
    return year >= 1 && QDate(year, month, day).isValid();
}

EventPage::EventPage(QMainWindow* parent, std::shared_ptr<Database> db, std::optional<std::int64_t> event_id,
                     std::optional<QDate> default_date)
    : root_(parent), db_(std::move(db)), event_id_(event_id), default_date_(default_date)
{
    root_->setWindowTitle(event_id_ ? QStringLiteral("Редактирование события") : QStringLiteral("Новое событие"));
    set_root_background(root_, QStringLiteral("white"));
    apply_window_icon(root_);

    setObjectName(QStringLiteral("EventPage"));
    setProperty("page", QStringLiteral("event"));
    // Needed so that the style sheet's white background is actually painted on this plain QWidget.
    setAttribute(Qt::WA_StyledBackground, true);
    setStyleSheet(QString::fromLatin1(PAGE_STYLE));

    load_icons();
    create_widgets();
    // setCentralWidget gives the window ownership of this page and deletes whatever central widget
    // it had before.
    root_->setCentralWidget(this);
    // Runs after the widgets exist and overwrites their defaults: the default or current date,
    // 00:00 and a reminder of 0.
    if (event_id_)
        load_event();
}

EventPage::~EventPage() = default;

void EventPage::load_icons()
{
    const QStringList names = {QStringLiteral("save"), QStringLiteral("back")};
    // Both icons are requested at 16 pixels, with failures not reported.
    icons_ = gui::load_icons(names, 16, IconReport::none);
    // A file that is there but cannot be read leaves the page with no icons at all.
    for (const QString& name : names) {
        // Only a file that exists but loads as a null icon clears the set. A file that simply does
        // not exist leaves the other icon in use.
        if (QFileInfo::exists(icon_path(name)) && icons_[name].isNull()) {
            icons_.clear();
            return;
        }
    }
}

void EventPage::create_widgets()
{
    // Set before any child is created, so the children inherit the font and text_width measures
    // with it.
    setFont(QFont(QStringLiteral("Arial"), 11));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(0);

    auto* frame = new QFrame(this);
    auto* grid = new QGridLayout(frame);
    grid->setContentsMargins(10, 10, 10, 10);
    grid->setSpacing(0);
    // Column 1, the fields, takes all extra width.
    grid->setColumnStretch(1, 1);
    column->addWidget(frame);
    // The stretch below the frame keeps the form at the top of a tall window.
    column->addStretch();

    // Top to bottom, which is also the order of the keyboard focus.
    const EventForm form{frame, grid};
    create_title_and_date(form);
    create_time_row(form);
    create_description_and_reminder(form);
    create_buttons(form);
}

void EventPage::create_title_and_date(const EventForm& form)
{
    QLabel* title = form.add_label(0, QStringLiteral("Заголовок:"));
    title_entry_ = form.add_entry(0, QStringLiteral("title_entry"));
    title->setBuddy(title_entry_);

    QLabel* date = form.add_label(1, QStringLiteral("Дата (ГГГГ-ММ-ДД):"));
    date_entry_ = form.add_entry(1, QStringLiteral("date_entry"));
    date->setBuddy(date_entry_);
    // Uses default_date when one was given and calendar_today() otherwise. The yyyy-MM-dd form is
    // the one is_valid_event_date accepts.
    date_entry_->setText((default_date_ ? *default_date_ : calendar_today()).toString(QStringLiteral("yyyy-MM-dd")));
}

void EventPage::create_time_row(const EventForm& form)
{
    QLabel* time = form.add_label(2, QStringLiteral("Время:"));
    auto* time_row = new QHBoxLayout;
    time_row->setContentsMargins(5, 5, 5, 5);
    time_row->setSpacing(0);
    // Each list is read-only, shows at most 12 items at once and starts at "00", so a new event
    // defaults to 00:00.
    auto make_list = [&](const QString& name, int count) {
        auto* list = new QComboBox(form.frame);
        list->setObjectName(name);
        list->addItems(two_digit_values(count));
        list->setEditable(false);
        list->setMaxVisibleItems(12);
        // Five average characters plus 12 from text_width and 20 more, so room is left beside the
        // two digits.
        list->setMinimumWidth(text_width(list, 5) + 20);
        list->setCurrentIndex(0);
        return list;
    };
    hour_cb_ = make_list(QStringLiteral("hour_cb"), 24);
    minute_cb_ = make_list(QStringLiteral("minute_cb"), 60);
    // The "Время:" label's shortcut leads to the hour list. The minute list can only be told apart
    // by its accessible name.
    time->setBuddy(hour_cb_);
    hour_cb_->setAccessibleName(QStringLiteral("Время: часы"));
    minute_cb_->setAccessibleName(QStringLiteral("Время: минуты"));
    auto* colon = new QLabel(QStringLiteral(":"), form.frame);
    colon->setContentsMargins(2, 0, 2, 0);
    time_row->addWidget(hour_cb_);
    time_row->addWidget(colon);
    time_row->addWidget(minute_cb_);
    time_row->addStretch();
    form.grid->addLayout(time_row, 2, 1);
}

void EventPage::create_description_and_reminder(const EventForm& form)
{
    QLabel* description = form.add_label(3, QStringLiteral("Описание:"));
    description_text_ = new QPlainTextEdit(form.frame);
    description_text_->setObjectName(QStringLiteral("description_text"));
    description_text_->setMinimumWidth(text_width(description_text_, 40));
    // Fixed height for five lines: line spacing × 5, plus both frame edges, both document margins
    // and 8 pixels. With spacing 17, frame 1 and margin 4, that is 85 + 2 + 8 + 8 = 103.
    const QFontMetrics metrics(description_text_->font());
    const int frame_width = 2 * description_text_->frameWidth();
    const int margin = int(2 * description_text_->document()->documentMargin());
    description_text_->setFixedHeight(5 * metrics.lineSpacing() + frame_width + margin + 8);
    form.grid->addLayout(with_margins(description_text_, 5, 5), 3, 1);
    description->setBuddy(description_text_);

    QLabel* reminder = form.add_label(4, QStringLiteral("Напоминание (минут до события):"));
    reminder_entry_ = form.add_entry(4, QStringLiteral("reminder_entry"));
    reminder->setBuddy(reminder_entry_);
    // "0" is the default; parse_reminder_minutes reads it as 0, and save_event schedules no
    // reminder for it.
    reminder_entry_->setText(QStringLiteral("0"));
}

void EventPage::create_buttons(const EventForm& form)
{
    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(0, 20, 0, 20);
    buttons->setSpacing(0);
    buttons->addStretch();
    // Each button gets 5 pixels on both sides, and an icon only if load_icons kept one under that
    // name.
    auto make_button = [&](const QString& text, const QString& icon_name) {
        auto* button = new QPushButton(text, form.frame);
        button->setObjectName(QStringLiteral("EventButton"));
        button->setCursor(Qt::PointingHandCursor);
        const auto it = icons_.find(icon_name);
        if (it != icons_.end())
            set_button_icon(button, it->second);
        buttons->addSpacing(5);
        buttons->addWidget(button);
        buttons->addSpacing(5);
        return button;
    };
    QPushButton* save = make_button(QStringLiteral("Сохранить"), QStringLiteral("save"));
    QPushButton* back = make_button(QStringLiteral("Назад"), QStringLiteral("back"));
    buttons->addStretch();
    // The button row spans both grid columns in row 5, with stretches on both sides that centre
    // it.
    form.grid->addLayout(buttons, 5, 0, 1, 2);

    connect(save, &QPushButton::clicked, this, guarded([this](bool) { save_event(); }));
    connect(back, &QPushButton::clicked, this, guarded([this](bool) { go_back(); }));
}

// A value the list lacks, such as "7" from a stored "7:30", is inserted at the top and selected,
// so the time shows as stored. The inserted item then stays in the list.
void EventPage::set_list_text(QComboBox* list, const QString& text)
{
    int index = list->findText(text, Qt::MatchExactly);
    if (index < 0) {
        list->insertItem(0, text);
        index = 0;
    }
    list->setCurrentIndex(index);
}

void EventPage::load_event()
{
    // Scans every stored event for the id. If none matches, the fields keep their defaults.
    for (const CalendarEventRecord& event : db_->get_calendar_events()) {
        if (event.id != *event_id_)
            continue;
        title_entry_->setText(event.title);
        date_entry_->setText(event.event_date);
        const QString time = event.event_time.value_or(QString());
        if (!time.isEmpty()) {
            // Only a time with exactly one colon is split; any other time leaves the lists at
            // 00:00.
            const QStringList parts = time.split(QLatin1Char(':'));
            if (parts.size() == 2) {
                set_list_text(hour_cb_, parts[0]);
                set_list_text(minute_cb_, parts[1]);
            }
        }
        const QString description = event.description.value_or(QString());
        // An empty description and a zero or absent reminder leave the defaults: an empty field
        // and "0".
        if (!description.isEmpty())
            description_text_->setPlainText(description);
        const std::int64_t minutes = event.reminder_minutes.value_or(0);
        if (minutes != 0)
            reminder_entry_->setText(QString::number(minutes));
        return;
    }
}

void EventPage::go_back()
{
    if (save_failed_ &&
        !dialogs().ask_yes_no(root_, QStringLiteral("Событие не сохранено"),
                              QStringLiteral("Последнее сохранение не удалось, введённые данные не записаны. "
                                             "Вернуться к календарю без сохранения?")))
        return;
    Q_EMIT back_requested();
}

void EventPage::save_event()
{
    const QString title = title_entry_->text().trimmed();
    if (title.isEmpty()) {
        dialogs().show_error(root_, QStringLiteral("Ошибка"), QStringLiteral("Заголовок обязателен."));
        return;
    }
    const QString date = date_entry_->text().trimmed();
    const QString hour = hour_cb_->currentText();
    const QString minute = minute_cb_->currentText();
    // Both lists always have a current item after create_time_row, so the time is normally
    // "HH:MM". An empty text on either side stores no time.
    const QString time = !hour.isEmpty() && !minute.isEmpty() ? hour + QLatin1Char(':') + minute : QString();
    const QString description = description_text_->toPlainText().trimmed();
    // Reminder text that cannot be read becomes 0 rather than an error, so the event is then saved
    // without a reminder.
    const std::int64_t minutes = parse_reminder_minutes(reminder_entry_->text());
    // The title is checked before the date, so a form with both wrong reports only the missing
    // title.
    if (!is_valid_event_date(date)) {
        dialogs().show_error(root_, QStringLiteral("Ошибка"),
                             QStringLiteral("Неверный формат даты. Используйте ГГГГ-ММ-ДД"));
        return;
    }

    std::int64_t new_id = 0;
    // add records the id of the new row in new_id, which is used later for scheduling the
    // reminder.
    auto add = [&] { new_id = db_->add_calendar_event(title, date, time, description, std::nullopt, minutes); };
    try {
        if (event_id_) {
            // A change replaces the row; both writes go together, so a failure keeps the old event.
            const std::int64_t old_id = *event_id_;
            // If either the delete or the add throws here, control goes to the catch below, and
            // the old event's scheduled reminder is left in place.
            db_->run_in_transaction([&] {
                db_->delete_calendar_event(old_id);
                add();
            });
            // Only once the old row is really gone does its scheduled reminder go too.
            cancel_windows_reminder(old_id);
        } else {
            add();
        }
    } catch (const std::exception& e) {
        // The page keeps what was typed; "Назад" asks before it lets it go.
        save_failed_ = true;
        dialogs().show_error(root_, QStringLiteral("Ошибка"),
                             QStringLiteral("Не удалось сохранить событие: %1").arg(describe_error(e)));
        return;
    }
    // A reminder is scheduled only for a positive number of minutes. For an edit, the old reminder
    // has already been cancelled above.
    if (minutes > 0)
        schedule_windows_reminder(new_id, title, description, date, time, minutes);

    Q_EMIT back_requested();
}

}  // namespace veltrano::gui
