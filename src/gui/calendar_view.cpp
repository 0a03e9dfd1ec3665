/*
 * Shows a month as a grid of day buttons, each with its count of events, above a list of events
 * that can be added, edited and deleted. current_date_ always holds the first of the shown month;
 * each move calls update_calendar for the grid and load_events for the list. Clicking a day sets
 * selected_date_, which narrows the list to that day. event_ids_ is kept in step with the list's
 * rows, so a row's position gives the id that edit and delete use. Adding, editing and leaving
 * close the database and emit a signal for the window to show another page.
 */
#include "calendar_view.h"

#include "accessibility.h"
#include "database.h"
#include "dialogs.h"
#include "guard.h"
#include "local_time.h"
#include "window_frame.h"
#include "system_integration.h"
#include "user_errors.h"

#include <QApplication>
#include <QEvent>
#include <QFontMetrics>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMainWindow>
#include <QMouseEvent>
#include <QPushButton>
#include <QStyle>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <map>

namespace veltrano::gui {

namespace {

// Indexed by month - 1.
const char* const MONTH_NAMES[12] = {"Январь", "Февраль", "Март",     "Апрель",  "Май",    "Июнь",
                                     "Июль",   "Август",  "Сентябрь", "Октябрь", "Ноябрь", "Декабрь"};
// Monday first, matching the lead computed from dayOfWeek in update_calendar.
const char* const WEEKDAY_NAMES[7] = {"Пн", "Вт", "Ср", "Чт", "Пт", "Сб", "Вс"};

// Dates are stored and compared as text in this form, whose text order is date order; load_events
// relies on that for its ">= today" test.
const QString DATE_FORMAT = QStringLiteral("yyyy-MM-dd");

// The DayCell[today="true"] rule follows a dynamic property, so update_calendar must repolish a
// cell whenever it changes that property.
const char* const PAGE_STYLE = R"(
QWidget#CalendarView { background-color: white; }
QWidget#CalendarView QLabel { background-color: white; }
QLabel#month_label { color: #0D47A1; }
QLabel#weekday { color: #455A64; }
QPushButton#DayCell {
    background-color: #F0F0F0;
    color: black;
    border: 1px solid #D6D6D6;
    border-radius: 3px;
}
QPushButton#DayCell:hover { border-color: #0078D4; }
QPushButton#DayCell:pressed { background-color: #E0E0E0; }
QPushButton#DayCell[today="true"] { background-color: lightblue; border-color: #7FB3C8; }
QPushButton#DayCell:disabled { background-color: #F0F0F0; border-color: #E6E6E6; }
QPushButton#CalendarButton {
    padding: 6px 14px;
    background-color: white;
    color: #0D47A1;
    border: 1px solid #BBDEFB;
    border-radius: 4px;
}
QPushButton#CalendarButton:hover { background-color: #E3F2FD; }
QPushButton#CalendarButton:pressed { background-color: #BBDEFB; }
QGroupBox#events_frame {
    background-color: white;
    border: 1px solid #D6D6D6;
    border-radius: 4px;
    margin-top: 14px;
    font-weight: bold;
    color: #0D47A1;
}
QGroupBox#events_frame::title { subcontrol-origin: margin; left: 12px; padding: 0px 4px; }
QTreeWidget#events_tree { border: 1px solid #D6D6D6; font-weight: normal; color: black; }
QTreeWidget#events_tree::item { padding: 3px 0px; }
/* Native styles paint selected rows in their own colour, whatever the palette says. */
QTreeWidget#events_tree::item:selected { background-color: #0078D4; color: white; }
QTreeWidget#events_tree QHeaderView::section {
    background-color: #F5F8FC;
    color: #263238;
    border: none;
    border-right: 1px solid #E0E0E0;
    border-bottom: 1px solid #D6D6D6;
    padding: 4px 6px;
}
)";

QFont arial(int points, bool bold = false)
{
    QFont font(QStringLiteral("Arial"), points);
    font.setBold(bold);
    return font;
}

// The widget with a margin of its own around it.
QHBoxLayout* with_margins(QWidget* widget, int horizontal, int vertical)
{
    auto* box = new QHBoxLayout;
    box->setContentsMargins(horizontal, vertical, horizontal, vertical);
    box->addWidget(widget);
    return box;
}

// A day cell asks for 8 characters by 3 lines but may shrink with the window.
class DayCell : public QPushButton {
public:
    using QPushButton::QPushButton;
    // Room for about 8 characters across and 3 lines down, plus 8 px of padding.
    QSize sizeHint() const override
    {
        const QFontMetrics metrics(font());
        return {8 * metrics.averageCharWidth() + 8, 3 * metrics.lineSpacing() + 8};
    }
    QSize minimumSizeHint() const override
    {
        const QFontMetrics metrics(font());
        // The widest text a cell shows, "31 (99)", on one line: a day and an event count of up to
        // two digits.
        return {metrics.horizontalAdvance(QStringLiteral("31 (99)")) + 8, metrics.lineSpacing() + 8};
    }
};

// The 42 day cells with the weekday headings, offered to assistive technology
// as a table of six weeks by seven days.
class DayGrid : public QWidget, public AccessibleGrid {
public:
    using Cells = QPushButton* (*)[CalendarView::COLUMNS];

    // cells points to CalendarView's day_buttons_. It is read only when queried, so the buttons
    // can be filled in after this constructor has run.
    DayGrid(QWidget* parent, Cells cells) : QWidget(parent), cells_(cells)
    {
        setObjectName(QStringLiteral("day_grid"));
        setAccessibleName(QStringLiteral("Дни месяца"));
    }

    int grid_rows() const override { return CalendarView::ROWS; }
    int grid_columns() const override { return CalendarView::COLUMNS; }
    QString grid_heading(int column) const override
    {
        // Any column outside the seven gives an empty heading.
        return column >= 0 && column < CalendarView::COLUMNS ? QString::fromUtf8(WEEKDAY_NAMES[column]) : QString();
    }
    QString grid_cell_text(int row, int column) const override
    {
        const QPushButton* cell = cell_at(row, column);
        return cell ? cell->text() : QString();
    }
    QRect grid_cell_rect(int row, int column) const override
    {
        const QPushButton* cell = cell_at(row, column);
        return cell ? cell->geometry() : QRect();
    }
    QWidget* grid_cell_widget(int row, int column) const override { return cell_at(row, column); }

private:
    QPushButton* cell_at(int row, int column) const
    {
        // Out-of-range coordinates give null, which the grid_ methods turn into empty text, an
        // empty rect or no widget.
        if (row < 0 || row >= CalendarView::ROWS || column < 0 || column >= CalendarView::COLUMNS)
            return nullptr;
        // Row 0 here is the first week; CalendarView::day_button counts weeks from 1 because its
        // layout row 0 holds the headings.
        return cells_[row][column];
    }

    Cells cells_;
};

// The selection colours of every list of the program from the first calendar page on.
void apply_selection_colours()
{
    // A static flag: the palette is set once per process, however many calendar pages are made.
    static bool applied = false;
    if (applied)
        return;
    applied = true;
    // The palette for the QTreeView class also reaches its subclasses, such as the QTreeWidget
    // below, in both active and inactive windows.
    QPalette pal = QApplication::palette("QTreeView");
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        pal.setColor(group, QPalette::Highlight, QColor(QStringLiteral("#0078D4")));
        pal.setColor(group, QPalette::HighlightedText, Qt::white);
    }
    QApplication::setPalette(pal, "QTreeView");
}

}  // namespace

CalendarView::CalendarView(QMainWindow* parent, std::shared_ptr<Database> db) : root_(parent), db_(std::move(db))
{
    const QDate today = calendar_today();
    // The shown month is kept as its first day, so addMonths never lands on a day the month lacks.
    current_date_ = QDate(today.year(), today.month(), 1);

    root_->setWindowTitle(QStringLiteral("Календарь и напоминания"));
    set_root_background(root_, QStringLiteral("white"));
    apply_window_icon(root_);

    setObjectName(QStringLiteral("CalendarView"));
    setProperty("page", QStringLiteral("calendar"));
    setAttribute(Qt::WA_StyledBackground, true);
    setStyleSheet(QString::fromLatin1(PAGE_STYLE));
    apply_selection_colours();

    // The icons must load before create_widgets, since make_button reads them. The widgets must
    // exist before update_calendar and load_events fill them.
    load_icons();
    create_widgets();
    root_->setCentralWidget(this);
    update_calendar();
    load_events();
}

CalendarView::~CalendarView()
{
    // Released when the page goes away at the latest.
    if (db_)
        db_->close();
}

void CalendarView::load_icons()
{
    // A missing file is silent here; only an unreadable one is reported.
    icons_ = gui::load_icons({QStringLiteral("calendar"), QStringLiteral("edit"), QStringLiteral("delete"),
                              QStringLiteral("check_all"), QStringLiteral("uncheck_all"), QStringLiteral("str_left"),
                              QStringLiteral("str_right"), QStringLiteral("back")},
                             16, IconReport::failures_only);
}

std::optional<QPixmap> CalendarView::get_icon(const QString& name) const
{
    const auto it = icons_.find(name);
    // A null pixmap counts as missing, so make_button leaves that button without an icon.
    if (it == icons_.end() || it->second.isNull())
        return std::nullopt;
    return it->second;
}

QPushButton* CalendarView::make_button(const QString& text, const QString& icon_name)
{
    auto* button = new QPushButton(text, this);
    button->setObjectName(QStringLiteral("CalendarButton"));
    button->setFont(arial(10));
    button->setCursor(Qt::PointingHandCursor);
    if (const auto icon = get_icon(icon_name))
        set_button_icon(button, *icon);
    return button;
}

void CalendarView::create_widgets()
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    create_navigation_row(column);
    create_day_grid(column);
    create_action_row(column);
    create_event_list(column);
}

void CalendarView::create_navigation_row(QVBoxLayout* column)
{
    auto* nav = new QGridLayout;
    nav->setContentsMargins(10, 5, 10, 5);
    nav->setSpacing(5);
    QPushButton* prev = make_button(QStringLiteral("Предыдущий"), QStringLiteral("str_left"));
    nav->addLayout(with_margins(prev, 2, 2), 0, 0);
    month_label_ = new QLabel(this);
    month_label_->setObjectName(QStringLiteral("month_label"));
    month_label_->setFont(arial(12, true));
    month_label_->setAlignment(Qt::AlignCenter);
    month_label_->setContentsMargins(120, 0, 10, 0);
    nav->addWidget(month_label_, 0, 1);
    QPushButton* next = make_button(QStringLiteral("Следующий"), QStringLiteral("str_right"));
    next->setLayoutDirection(Qt::RightToLeft);  // the arrow after the text
    nav->addLayout(with_margins(next, 2, 2), 0, 2);
    connect(prev, &QPushButton::clicked, this, guarded([this](bool) { prev_month(); }));
    connect(next, &QPushButton::clicked, this, guarded([this](bool) { next_month(); }));
    QPushButton* back = make_button(QStringLiteral("Назад"), QStringLiteral("back"));
    nav->addLayout(with_margins(back, 5, 5), 0, 3);
    connect(back, &QPushButton::clicked, this, guarded([this](bool) { go_back(); }));
    // Only the label's column stretches, which keeps the buttons at the row's ends.
    nav->setColumnStretch(1, 1);
    column->addLayout(nav);
}

void CalendarView::create_day_grid(QVBoxLayout* column)
{
    // The array is handed over while still empty; the loop below fills it.
    auto* days = new DayGrid(this, day_buttons_);
    auto* grid = new QGridLayout(days);
    grid->setContentsMargins(10, 10, 10, 10);
    grid->setSpacing(10);
    for (int c = 0; c < COLUMNS; ++c) {
        auto* heading = new QLabel(QString::fromUtf8(WEEKDAY_NAMES[c]), days);
        heading->setObjectName(QStringLiteral("weekday"));
        heading->setFont(arial(12, true));
        heading->setAlignment(Qt::AlignCenter);
        heading->setContentsMargins(1, 1, 1, 1);
        grid->addWidget(heading, 0, c);
        grid->setColumnStretch(c, 1);
    }
    // Layout row 0 holds the weekday headings; weeks go in layout rows 1 to ROWS and in
    // day_buttons_[r - 1].
    for (int r = 1; r <= ROWS; ++r) {
        for (int c = 0; c < COLUMNS; ++c) {
            auto* cell = new DayCell(days);
            cell->setObjectName(QStringLiteral("DayCell"));
            cell->setFont(arial(12));
            cell->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
            cell->setCursor(Qt::PointingHandCursor);
            // r is the layout row, which day_button expects: it counts weeks from 1.
            connect(cell, &QPushButton::clicked, this, guarded([this, r, c](bool) { select_day(r, c); }));
            grid->addLayout(with_margins(cell, 1, 1), r, c);
            day_buttons_[r - 1][c] = cell;
        }
        grid->setRowStretch(r, 1);
    }
    // The grid's stretch of 3 against the event list's 2 gives it three fifths of the spare
    // height.
    column->addWidget(days, 3);
}

// Five buttons of one width.
void CalendarView::create_action_row(QVBoxLayout* column)
{
    auto* actions = new QHBoxLayout;
    actions->setContentsMargins(10, 5, 10, 5);
    actions->setSpacing(5);
    struct Action {
        const char* text;
        const char* icon;
        void (CalendarView::*operation)();
    };
    const Action entries[] = {
        {"Добавить событие", "calendar", &CalendarView::new_event},
        {"Редактировать", "edit", &CalendarView::edit_event},
        {"Удалить", "delete", &CalendarView::delete_event},
        {"Выбрать всё", "check_all", &CalendarView::check_all},
        {"Снять всё", "uncheck_all", &CalendarView::uncheck_all},
    };
    std::vector<QPushButton*> action_buttons;
    int widest = 0;
    for (const Action& entry : entries) {
        QPushButton* button = make_button(QString::fromUtf8(entry.text), QString::fromLatin1(entry.icon));
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        const auto operation = entry.operation;
        // Calls the chosen member function on this page.
        connect(button, &QPushButton::clicked, this, guarded([this, operation](bool) { (this->*operation)(); }));
        auto* holder = new QHBoxLayout;
        holder->setContentsMargins(2, 0, 2, 0);
        holder->addWidget(button);
        actions->addLayout(holder, 1);
        // Every button gets at least the widest one's hint as its minimum, and all have the same
        // stretch, so the five stay one width.
        widest = std::max(widest, button->sizeHint().width());
        action_buttons.push_back(button);
    }
    for (QPushButton* button : action_buttons)
        button->setMinimumWidth(widest);
    column->addLayout(actions);
}

void CalendarView::create_event_list(QVBoxLayout* column)
{
    auto* frame = new QGroupBox(QStringLiteral("События"), this);
    frame->setObjectName(QStringLiteral("events_frame"));
    auto* frame_layout = new QVBoxLayout(frame);
    frame_layout->setContentsMargins(10, 10, 10, 10);
    events_tree_ = new QTreeWidget(frame);
    events_tree_->setObjectName(QStringLiteral("events_tree"));
    events_tree_->setAccessibleName(QStringLiteral("События"));
    events_tree_->setFont(arial(10));
    events_tree_->setColumnCount(4);
    events_tree_->setHeaderLabels(
        {QString(), QStringLiteral("Дата и время"), QStringLiteral("Название"), QStringLiteral("Напоминание")});
    events_tree_->headerItem()->setTextAlignment(0, Qt::AlignCenter);
    for (int c = 1; c < 4; ++c)
        events_tree_->headerItem()->setTextAlignment(c, Qt::AlignLeft | Qt::AlignVCenter);
    events_tree_->setRootIsDecorated(false);
    events_tree_->setItemsExpandable(false);
    events_tree_->setUniformRowHeights(true);
    events_tree_->setAllColumnsShowFocus(true);
    events_tree_->setSelectionMode(QAbstractItemView::SingleSelection);
    events_tree_->setSelectionBehavior(QAbstractItemView::SelectRows);
    events_tree_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The scroll bar is always present, so the columns' widths do not shift when the list grows
    // past its height.
    events_tree_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    QHeaderView* header = events_tree_->header();
    header->setSectionsMovable(false);
    header->setStretchLastSection(false);
    header->setMinimumSectionSize(30);
    header->setSectionResizeMode(0, QHeaderView::Fixed);
    header->resizeSection(0, 40);
    header->resizeSection(1, 150);
    header->resizeSection(2, 300);
    // 100 pixels, or what the heading needs where the font is wider.
    header->resizeSection(
        3, std::max(100, header->fontMetrics().horizontalAdvance(QStringLiteral("Напоминание")) + 2 * 6 + 2));
    // The title takes the width the window has to spare.
    header->setSectionResizeMode(2, QHeaderView::Stretch);
    // Presses in the list's viewport come to eventFilter, where a click in column 0 toggles that
    // row's mark.
    events_tree_->viewport()->installEventFilter(this);
    frame_layout->addWidget(events_tree_);
    auto* frame_holder = new QVBoxLayout;
    frame_holder->setContentsMargins(10, 0, 10, 10);
    frame_holder->addWidget(frame);
    column->addLayout(frame_holder, 2);
}

QPushButton* CalendarView::day_button(int row, int column) const
{
    // Weeks are numbered 1 to ROWS and columns 0 to COLUMNS - 1; anything else gives null.
    if (row < 1 || row > ROWS || column < 0 || column >= COLUMNS)
        return nullptr;
    return day_buttons_[row - 1][column];
}

void CalendarView::update_calendar()
{
    const int year = current_date_.year();
    const int month = current_date_.month();
    month_label_->setText(QStringLiteral("%1 %2").arg(QString::fromUtf8(MONTH_NAMES[month - 1])).arg(year));

    const QDate first = current_date_;
    const QDate last(year, month, first.daysInMonth());
    // Events of the shown month only, counted per date string. The lookups below use the same
    // DATE_FORMAT.
    std::map<QString, int> counts;
    for (const CalendarEventRecord& event :
         db_->get_calendar_events(first.toString(DATE_FORMAT), last.toString(DATE_FORMAT)))
        ++counts[event.event_date];

    const QDate today = calendar_today();
    // A style sheet does not see a changed property until the cell is unpolished and polished
    // again. Unchanged cells are skipped.
    auto set_today = [](QPushButton* cell, bool is_today) {
        if (cell->property("today").toBool() == is_today)
            return;
        cell->setProperty("today", is_today);
        cell->style()->unpolish(cell);
        cell->style()->polish(cell);
    };
    // Clears every cell first, so nothing from the previously shown month stays.
    for (int r = 1; r <= ROWS; ++r) {
        for (int c = 0; c < COLUMNS; ++c) {
            QPushButton* cell = day_button(r, c);
            cell->setText(QString());
            set_today(cell, false);
            cell->setEnabled(true);
        }
    }

    // dayOfWeek gives 1 for Monday through 7 for Sunday. If the 1st is a Wednesday, lead is 2:
    // cells (1,0) and (1,1) are blank and day 1 goes in (1,2).
    const int lead = first.dayOfWeek() - 1;  // Monday first
    int day = 1;
    for (int r = 1; r <= ROWS; ++r) {
        for (int c = 0; c < COLUMNS; ++c) {
            QPushButton* cell = day_button(r, c);
            // Cells before the 1st and after the month's last day are blank and disabled, so
            // clicking them does nothing.
            if ((r == 1 && c < lead) || day > first.daysInMonth()) {
                cell->setText(QString());
                cell->setEnabled(false);
                continue;
            }
            const QDate date(year, month, day);
            const auto it = counts.find(date.toString(DATE_FORMAT));
            // A day with two events reads "15 (2)"; a day without any reads "15".
            cell->setText(it != counts.end() ? QStringLiteral("%1 (%2)").arg(day).arg(it->second)
                                             : QString::number(day));
            cell->setEnabled(true);
            set_today(cell, date == today);
            ++day;
        }
    }
}

void CalendarView::prev_month()
{
    current_date_ = current_date_.addMonths(-1);
    update_calendar();
    load_events();
}

void CalendarView::next_month()
{
    current_date_ = current_date_.addMonths(1);
    update_calendar();
    load_events();
}

void CalendarView::select_day(int row, int column)
{
    try {
        QPushButton* cell = day_button(row, column);
        if (!cell || !cell->isEnabled() || cell->text().isEmpty())
            return;
        // The day is read back from the cell's text: "15 (2)" splits into "15" and "(2)", and the
        // first word gives 15.
        const QStringList words = cell->text().split(QLatin1Char(' '), Qt::SkipEmptyParts);
        bool ok = false;
        const int day = words.isEmpty() ? 0 : words.first().toInt(&ok);
        // If the text does not parse, day 0 makes an invalid date and the click is ignored.
        const QDate date(current_date_.year(), current_date_.month(), ok ? day : 0);
        if (!date.isValid())
            return;
        selected_date_ = date;
        load_events();
    } catch (...) {
        // The choice of a day never stops the page.
    }
}

void CalendarView::load_events()
{
    // Both are cleared and then filled together, so row i of the list always belongs to
    // event_ids_[i].
    events_tree_->clear();
    event_ids_.clear();
    // Every stored event is fetched, and the filter below picks what is shown.
    const std::vector<CalendarEventRecord> events = db_->get_calendar_events();
    const QString today = calendar_today().toString(DATE_FORMAT);
    const QString chosen = selected_date_ ? selected_date_->toString(DATE_FORMAT) : QString();
    QFont mark_font = events_tree_->font();
    mark_font.setPointSize(13);
    for (const CalendarEventRecord& event : events) {
        // With a chosen day, only its events are shown; otherwise today's and later ones, by text
        // comparison of yyyy-MM-dd dates.
        const bool keep = selected_date_ ? event.event_date == chosen : event.event_date >= today;
        if (!keep)
            continue;
        const QString time = event.event_time.value_or(QString());
        const QString when = time.isEmpty() ? event.event_date : event.event_date + QLatin1Char(' ') + time;
        const std::int64_t minutes = event.reminder_minutes.value_or(0);
        const QString reminder = minutes > 0 ? QStringLiteral("%1 мин").arg(minutes) : QString();
        // Column 0's text serves as the row's check mark: UNCHECKED at first, swapped with CHECKED
        // by a click.
        auto* item = new QTreeWidgetItem(events_tree_, {UNCHECKED, when, event.title, reminder});
        item->setTextAlignment(0, Qt::AlignCenter);
        item->setFont(0, mark_font);
        event_ids_.push_back(event.id);
    }
}

bool CalendarView::eventFilter(QObject* watched, QEvent* event)
{
    // Only left presses are handled, through guarded. The event is then passed on, so the press
    // still selects the row.
    if (events_tree_ && watched == events_tree_->viewport() && event->type() == QEvent::MouseButtonPress) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton)
            guarded([this](const QPoint& pos) { on_tree_click(pos); })(mouse->position().toPoint());
    }
    return QWidget::eventFilter(watched, event);
}

void CalendarView::on_tree_click(const QPoint& viewport_pos)
{
    QTreeWidgetItem* item = events_tree_->itemAt(viewport_pos);
    // Only a press in column 0 toggles the mark; presses elsewhere only select.
    if (!item || events_tree_->columnAt(viewport_pos.x()) != 0)
        return;
    item->setText(0, item->text(0) == CHECKED ? UNCHECKED : CHECKED);
}

std::vector<int> CalendarView::marked_rows() const
{
    std::vector<int> rows;
    for (int row = 0; row < events_tree_->topLevelItemCount(); ++row)
        if (events_tree_->topLevelItem(row)->text(0) == CHECKED)
            rows.push_back(row);
    return rows;
}

void CalendarView::check_all()
{
    for (int row = 0; row < events_tree_->topLevelItemCount(); ++row)
        events_tree_->topLevelItem(row)->setText(0, CHECKED);
}

void CalendarView::delete_event()
{
    // Checked rows come first. With none, the selected row is used alone.
    std::vector<int> rows = marked_rows();
    if (rows.empty()) {
        const QList<QTreeWidgetItem*> selected = events_tree_->selectedItems();
        if (!selected.isEmpty())
            rows.push_back(events_tree_->indexOfTopLevelItem(selected.first()));
    }
    if (rows.empty()) {
        dialogs().show_warning(root_, QStringLiteral("Не выбрано"),
                               QStringLiteral("Пожалуйста, отметьте события для удаления (галочкой или выделением "
                                              "строки)."));
        return;
    }
    if (!dialogs().ask_yes_no(root_, QStringLiteral("Подтверждение удаления"),
                              QStringLiteral("Вы уверены, что хотите удалить %1 событие(й)?").arg(rows.size())))
        return;
    // Last to first, so the positions of the rows still to go stay valid.
    try {
        for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
            const int row = *it;
            // A row without an id is skipped rather than deleting the wrong event.
            if (row < 0 || std::size_t(row) >= event_ids_.size())
                continue;
            const std::int64_t id = event_ids_[std::size_t(row)];
            // The row first: an event the store keeps keeps its reminder too.
            db_->delete_calendar_event(id);
            cancel_windows_reminder(id);
            // Both are removed at once, so the positions of the rows still to go keep matching
            // their ids if a later deletion throws.
            event_ids_.erase(event_ids_.begin() + row);
            delete events_tree_->takeTopLevelItem(row);
        }
    } catch (const std::exception& e) {
        dialogs().show_error(root_, QStringLiteral("Ошибка"),
                             QStringLiteral("Не удалось удалить событие: %1").arg(describe_error(e)));
        return;
    }
    // Reloaded from the store, and the grid's counts recomputed, after all deletions.
    load_events();
    update_calendar();
}

void CalendarView::uncheck_all()
{
    // With nothing shown there is nothing to delete, and no question is asked.
    if (events_tree_->topLevelItemCount() == 0)
        return;
    if (!dialogs().ask_yes_no(root_, QStringLiteral("Удалить все события"),
                              QStringLiteral("Вы уверены, что хотите удалить все события из календаря?")))
        return;
    // Only what the list shows goes: the chosen day's events, or those from today on.
    try {
        // Each id is deleted and its reminder cancelled in turn; a failure stops the loop, leaving
        // the earlier ones deleted.
        for (const std::int64_t id : event_ids_) {
            db_->delete_calendar_event(id);
            cancel_windows_reminder(id);
        }
    } catch (const std::exception& e) {
        dialogs().show_error(root_, QStringLiteral("Ошибка"),
                             QStringLiteral("Не удалось удалить событие: %1").arg(describe_error(e)));
        // The list shows what the store still holds.
        load_events();
        update_calendar();
        return;
    }
    // Everything shown is gone, so the list is emptied without reading the store again; the grid's
    // counts are recomputed.
    events_tree_->clear();
    event_ids_.clear();
    update_calendar();
}

void CalendarView::edit_event()
{
    // Only check marks count here, not the selected row as in delete_event; exactly one must be
    // checked.
    const std::vector<int> rows = marked_rows();
    if (rows.empty()) {
        dialogs().show_warning(root_, QStringLiteral("Не выбрано"),
                               QStringLiteral("Пожалуйста, отметьте событие для редактирования."));
        return;
    }
    if (rows.size() > 1) {
        dialogs().show_warning(root_, QStringLiteral("Слишком много"),
                               QStringLiteral("Можно редактировать только одно событие за раз."));
        return;
    }
    const std::size_t row = std::size_t(rows.front());
    if (row >= event_ids_.size())
        return;
    open_event_page(event_ids_[row], std::nullopt);
}

void CalendarView::new_event()
{
    // A new event gets the chosen day as its default date, or none when no day has been clicked.
    open_event_page(std::nullopt, selected_date_);
}

void CalendarView::open_event_page(std::optional<std::int64_t> event_id, std::optional<QDate> default_date)
{
    // The connection is closed before the page switch is asked for; the destructor closes it again
    // if it is still held.
    db_->close();
    Q_EMIT event_page_requested(event_id, default_date);
}

void CalendarView::go_back()
{
    // As in open_event_page, the database is closed before the window is asked to go back.
    db_->close();
    Q_EMIT back_requested();
}

}  // namespace veltrano::gui
