/*
 * Builds the workspace page: a menu bar, a toolbar of eight buttons, and three columns, plus a
 * status bar. The columns hold the experiment list with its search, the selected experiment's
 * details, and a vertical splitter with spectrum and attachment panes. The page owns a Database,
 * which it shares with those panels and with a ReportGenerator. The list model holds pointers into
 * all_experiments_, which refresh_experiment_list reloads and filter_experiments narrows using
 * lowercase copies kept at the same indices. Actions that open another page go through leave_for,
 * which hands the next page a fresh Database and a callback that rebuilds the workspace. A
 * reminder timer and an application-wide Ctrl+N watcher live only as long as the page.
 */
#include "main_window.h"

#include "attachments_panel.h"
#include "database.h"
#include "details_view.h"
#include "dialogs.h"
#include "experiment_import.h"
#include "experiment_list_model.h"
#include "guard.h"
#include "import_filters.h"
#include "metadata.h"
#include "pages.h"
#include "reminders.h"
#include "report_page.h"
#include "report_generator.h"
#include "root_window.h"
#include "spectrometer_importer.h"
#include "spectrum_panel.h"
#include "workspace_style.h"

#include <QApplication>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>
#include <QStatusBar>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>

#ifdef _WIN32
#include <windows.h>
#endif

namespace veltrano::gui {

namespace {

// Every font on the page is Arial at a given point size; bold is used only for the section
// heading.
QFont arial(int points, bool bold = false)
{
    QFont font(QStringLiteral("Arial"), points);
    font.setBold(bold);
    return font;
}

// A key missing from the set gives a null pixmap, which the toolbar then treats as a button
// without an icon.
QPixmap icon_of(const IconSet& icons, const char* key)
{
    const auto it = icons.find(QString::fromLatin1(key));
    return it != icons.end() ? it->second : QPixmap();
}

// The image with transparent room at its right, which keeps a styled
// button's text off its icon.
QPixmap with_gap(const QPixmap& image, int gap)
{
    // A null image stays null, so a button without an icon gets no gap either.
    if (image.isNull())
        return image;
    // Example: a 16×16 icon with gap 4 becomes 20×16, with the icon at the left and four
    // transparent columns at the right.
    QPixmap padded(image.width() + gap, image.height());
    padded.fill(Qt::transparent);
    QPainter painter(&padded);
    painter.drawPixmap(0, 0, image);
    return padded;
}

// Caps Lock turns n into N, which Ctrl+N does not answer to.
bool caps_lock_on(const QKeyEvent* key)
{
#ifdef _WIN32
    (void)key;
    // Bit 0 of GetKeyState holds the key's toggle state, which is set while Caps Lock is on.
    return (GetKeyState(VK_CAPITAL) & 1) != 0;
#else
    // Only on the xcb platform are native modifiers X11 state bits. On any other non-Windows
    // platform this gives false, so only the key and its modifiers decide.
    static const bool xcb = QGuiApplication::platformName() == QLatin1String("xcb");
    // The lock bit of the X11 modifier state, tested against the event's native modifiers.
    constexpr quint32 X11_LOCK_MASK = 0x2;
    return xcb && (key->nativeModifiers() & X11_LOCK_MASK) != 0;
#endif
}

// The inset border and padding give the status label a sunken-field look in the colours passed in.
QString status_style(const QString& bg, const QString& fg)
{
    return QStringLiteral("QLabel { background-color: %1; color: %2; border: 1px inset #b0b0b0; padding: 1px 4px; }")
        .arg(bg, fg);
}

// A frame in one of the named styles.
QFrame* styled_frame(const char* style, QWidget* parent)
{
    // The same string serves as object name, for selectors by id, and as the "style" property, for
    // selectors by attribute.
    auto* frame = new QFrame(parent);
    frame->setObjectName(QString::fromLatin1(style));
    frame->setProperty("style", QString::fromLatin1(style));
    return frame;
}

// Watches every key press of the application for the page, apart from the
// page's own event filter (which an application-wide filter would see twice).
class KeyWatcher : public QObject {
public:
    KeyWatcher(std::function<bool(QObject*, QEvent*)> on_key_press, QObject* parent)
        : QObject(parent), on_key_press_(std::move(on_key_press))
    {
    }

protected:
    // Only key presses reach the callback, and its answer decides whether the event is consumed.
    // Every other event passes on untouched.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        return event->type() == QEvent::KeyPress && on_key_press_(watched, event);
    }

private:
    // Called for every key press in the application, for any widget in any window; the callback
    // does its own filtering.
    std::function<bool(QObject*, QEvent*)> on_key_press_;
};

// Wait cursor while synchronous work blocks the window.
struct BusyCursor {
    // Override cursors stack, so each BusyCursor restores exactly its own. The destructor also
    // runs when the work throws, so the wait cursor never outlives a failure.
    BusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~BusyCursor() { QApplication::restoreOverrideCursor(); }
};

}  // namespace

// The order matters: db_ must exist before the report generator and the panels made in
// create_columns, and the widgets must exist before apply_theme colours them and
// refresh_experiment_list fills the model.
MainWindow::MainWindow(QMainWindow* root) : root_(root)
{
    setObjectName(QStringLiteral("MainWindow"));
    setProperty("page", QStringLiteral("workspace"));
    root_->setWindowTitle(QStringLiteral("Veltrano"));
    maximize_window(root_);
    apply_window_icon(root_);
    icons_ = load_icons({QStringLiteral("add"), QStringLiteral("import"), QStringLiteral("edit"),
                         QStringLiteral("delete"), QStringLiteral("pdf"), QStringLiteral("docs"),
                         QStringLiteral("calendar"), QStringLiteral("exit"), QStringLiteral("open_sp"),
                         QStringLiteral("edit_sp"), QStringLiteral("download_sp")},
                        16);
    // The page's one connection, shared with the report generator and with the spectrum and
    // attachment panels.
    db_ = std::make_shared<Database>();
    importer_ = std::make_unique<SpectrometerImporter>();
    // The generator is owned by the page alone but keeps its own share of db_.
    report_gen_ = std::make_unique<ReportGenerator>(db_);
    // Starts with no current experiment; show_experiment_details fills it in when a row is shown.
    state_ = DisplayState{};

    // The page's own layout holds the toolbar and then the column body, which create_columns adds
    // through layout().
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);
    // create_menu and create_status_bar put their bars on the root window, not into this layout.
    create_menu();
    create_toolbar();
    page->addWidget(toolbar_);
    create_columns();
    create_status_bar();
    root_->setCentralWidget(this);

    apply_theme(current_theme_);
    // Ctrl+N is watched while this page is shown; the watcher goes with the page.
    qApp->installEventFilter(new KeyWatcher([this](QObject* watched, QEvent* event) {
        const auto* widget = qobject_cast<QWidget*>(watched);
        // Ignores keys for other windows, dialogs included, keys that arrive while another page is
        // central, and anything other than a lowercase Ctrl+N. A key that is handled here is
        // consumed and never reaches its target.
        if (!widget || widget->window() != root_ || !is_shown() || !is_new_experiment_key(event))
            return false;
        guarded([this] { new_experiment(); })();
        return true;
    }, this));
    refresh_experiment_list();
    // Reminders are checked once at start and then every REMINDER_INTERVAL_MS by the ticker.
    check_reminders();
    start_reminder_thread();
}

MainWindow::~MainWindow() = default;

// ---------------------------------------------------------------- frame

void MainWindow::create_menu()
{
    // Parented to the root and set on it at the end, rather than added to this page's layout.
    menubar_ = new QMenuBar(root_);
    menubar_->setObjectName(QStringLiteral("menubar"));
    menubar_->setFont(arial(11));
    auto add_menu = [this](const QString& title) {
        QMenu* menu = menubar_->addMenu(title);
        menu->setFont(arial(11));
        menu->setTearOffEnabled(false);
        return menu;
    };
    // Each entry's action runs through guarded, and with this as context the connection ends when
    // the page is deleted.
    auto add_entry = [this](QMenu* menu, const QString& text, std::function<void()> action) {
        QAction* entry = menu->addAction(text);
        connect(entry, &QAction::triggered, this, guarded([action](bool) { action(); }));
        return entry;
    };

    QMenu* file = add_menu(QStringLiteral("Файл"));
    // The accelerator is only shown here: the key itself is watched by the page,
    // which tells n from N.
    add_entry(file, QStringLiteral("Новый эксперимент\tCtrl+N"), [this] { new_experiment(); });
    add_entry(file, QStringLiteral("Импорт данных спектрометра"), [this] { import_spectrometer_data(); });
    file->addSeparator();
    // Closes this page's connection before the program exits.
    add_entry(file, QStringLiteral("Выход"), [this] {
        close_database();
        exit_program(root_);
    });

    QMenu* report = add_menu(QStringLiteral("Отчёт"));
    add_entry(report, QStringLiteral("Создать PDF"), [this] { generate_report(QStringLiteral("pdf")); });
    add_entry(report, QStringLiteral("Создать DOCX"), [this] { generate_report(QStringLiteral("docx")); });

    QMenu* view = add_menu(QStringLiteral("Вид"));
    add_entry(view, QStringLiteral("Календарь"), [this] { show_calendar(); });

    QMenu* help = add_menu(QStringLiteral("Справка"));
    add_entry(help, QStringLiteral("О программе"), [this] { show_about(); });

    root_->setMenuBar(menubar_);
}

void MainWindow::create_toolbar()
{
    auto* toolbar = new QFrame(this);
    toolbar->setObjectName(QStringLiteral("Toolbar"));
    auto* grid = new QGridLayout(toolbar);
    grid->setContentsMargins(2, 2, 2, 2);
    grid->setHorizontalSpacing(4);  // 2 pixels on either side of each button
    grid->setVerticalSpacing(0);

    struct Entry {
        const char* text;
        const char* icon;
        std::function<void()> action;
    };
    const Entry entries[] = {
        {"Новый эксперимент", "add", [this] { new_experiment(); }},
        {"Импорт данных", "import", [this] { import_spectrometer_data(); }},
        {"Редактировать", "edit", [this] { edit_experiment(); }},
        {"Удалить", "delete", [this] { delete_experiment(); }},
        {"Создать PDF", "pdf", [this] { generate_report(QStringLiteral("pdf")); }},
        {"Создать DOCX", "docs", [this] { generate_report(QStringLiteral("docx")); }},
        {"Календарь", "calendar", [this] { show_calendar(); }},
        {"Выход в меню", "exit", [this] { return_to_menu(); }},
    };
    // One uniform group: equal stretch, equal minimum, and buttons whose text
    // cannot widen their column, so the eight widths stay equal at any size.
    constexpr int UNIFORM_MIN_WIDTH = 48;
    // Each button takes the next grid column, so the columns are numbered 0 to 7 in the order of
    // the entries.
    int column = 0;
    for (const Entry& e : entries) {
        auto* button = new QPushButton(QString::fromUtf8(e.text), toolbar);
        button->setObjectName(QStringLiteral("ToolbarButton"));
        button->setProperty("style", QStringLiteral("ToolbarButton"));
        button->setFont(arial(11));
        button->setCursor(Qt::PointingHandCursor);
        // With an Ignored horizontal policy, a button's text and icon never widen its column; only
        // the grid's stretch sizes it.
        button->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        // Every toolbar icon gets 4 transparent pixels at its right. fit_toolbar_icons measures
        // this padded width.
        const QPixmap image = with_gap(icon_of(icons_, e.icon), 4);
        set_button_icon(button, image);
        // The padded icon is kept on the button so fit_toolbar_icons can put it back after it has
        // been removed.
        button->setProperty("toolbar_icon", image);
        auto action = e.action;
        connect(button, &QPushButton::clicked, this, guarded([action](bool) { action(); }));
        grid->addWidget(button, 0, column);
        grid->setColumnStretch(column, 1);
        grid->setColumnMinimumWidth(column, UNIFORM_MIN_WIDTH);
        toolbar_buttons_.push_back(button);
        ++column;
    }
    toolbar_ = toolbar;
    // Resize events of the toolbar reach eventFilter, which calls fit_toolbar_icons.
    toolbar_->installEventFilter(this);
}

void MainWindow::create_columns()
{
    auto* body = styled_frame("RightPanel", this);
    // Adds 5 pixels at the left, right and bottom around the body, and stretch 1 gives the body
    // all the height left under the toolbar.
    auto* holder = new QVBoxLayout;
    holder->setContentsMargins(5, 0, 5, 5);
    holder->addWidget(body);
    // layout() is the QVBoxLayout made in the constructor, so this cast relies on the constructor
    // having made it before calling create_columns.
    static_cast<QVBoxLayout*>(layout())->addLayout(holder, 1);

    // Weights 1, 2, 3 in one uniform group; nothing inside a column may ask for
    // width, so the columns stay at a sixth, a third and a half.
    auto* grid = new QGridLayout(body);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(0);

    // Left: heading, search row, list.
    auto* left = styled_frame("LeftPanel", body);
    left_column_ = left;
    auto* left_layout = new QVBoxLayout(left);
    left_layout->setContentsMargins(0, 0, 0, 0);
    left_layout->setSpacing(0);
    auto* heading = new QLabel(QStringLiteral("Эксперименты"), left);
    heading->setObjectName(QStringLiteral("SectionLabel"));
    heading->setFont(arial(12, true));
    heading->setAlignment(Qt::AlignCenter);
    left_layout->addSpacing(5);
    left_layout->addWidget(heading);
    left_layout->addSpacing(5);

    auto* search_frame = styled_frame("SearchFrame", left);
    auto* search_row = new QHBoxLayout(search_frame);
    search_row->setContentsMargins(0, 0, 5, 0);
    search_row->setSpacing(5);
    auto* search_label = new QLabel(QStringLiteral("Поиск:"), search_frame);
    search_label->setObjectName(QStringLiteral("SearchLabel"));
    search_label->setFont(arial(11));
    // Named "search" and parented to its frame; its text drives filter_experiments.
    search_edit_ = new QLineEdit(search_frame);
    search_edit_->setObjectName(QStringLiteral("search"));
    search_edit_->setFont(arial(11));
    search_edit_->setClearButtonEnabled(false);
    // At least 40 pixels, so the field stays usable in a very narrow column.
    search_edit_->setMinimumWidth(40);
    // Twenty characters wide (the width of "0"); narrower only when the column is.
    const QFontMetrics search_metrics(search_edit_->font());
    // QLineEdit's size hint is 17 'x' widths plus frame and margins, so subtracting the letters
    // leaves the frame part. Example: a 200-pixel hint with 'x' at 7 pixels leaves 200−119 = 81.
    const int search_frame_width = search_edit_->sizeHint().width() - 17 * search_metrics.horizontalAdvance(u'x');
    // Continuing the example: with '0' at 8 pixels the maximum is 20×8+81 = 241.
    search_edit_->setMaximumWidth(20 * search_metrics.horizontalAdvance(u'0') + search_frame_width);
    search_row->addWidget(search_label);
    search_row->addWidget(search_edit_, 1);
    // A zero-stretch spacer after the field takes the leftover width once the field reaches its
    // maximum, so the label and field stay together at the left.
    search_row->addStretch(0);
    auto* search_holder = new QVBoxLayout;
    search_holder->setContentsMargins(5, 5, 5, 5);
    search_holder->addWidget(search_frame);
    left_layout->addLayout(search_holder);
    // Every change of text filters the whole list again.
    connect(search_edit_, &QLineEdit::textChanged, this, guarded([this](const QString&) { filter_experiments(); }));

    auto* list_frame = styled_frame("ListFrame", left);
    auto* list_layout = new QVBoxLayout(list_frame);
    list_layout->setContentsMargins(0, 0, 0, 0);
    experiments_tree_ = new QTreeView(list_frame);
    experiments_tree_->setObjectName(QStringLiteral("experiments_tree"));
    // Parented to the page rather than to the view.
    model_ = new ExperimentListModel(this);
    experiments_tree_->setModel(model_);
    experiments_tree_->setRootIsDecorated(false);
    experiments_tree_->setItemsExpandable(false);
    experiments_tree_->setUniformRowHeights(true);
    experiments_tree_->setAllColumnsShowFocus(true);
    experiments_tree_->setSelectionMode(QAbstractItemView::SingleSelection);
    experiments_tree_->setSelectionBehavior(QAbstractItemView::SelectRows);
    experiments_tree_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The always-on vertical bar keeps the view's width steady as rows come and go. There is no
    // horizontal bar, so long texts are cut at the right.
    experiments_tree_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    experiments_tree_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    experiments_tree_->setTextElideMode(Qt::ElideRight);
    QHeaderView* header = experiments_tree_->header();
    header->setStretchLastSection(true);
    header->setSectionsMovable(false);
    header->setSectionsClickable(false);
    header->setMinimumSectionSize(20);
    // The first column is fixed at 30 pixels, and the last one stretches over the remaining width.
    header->setSectionResizeMode(0, QHeaderView::Fixed);
    header->resizeSection(0, 30);
    // Mouse releases on the viewport go to eventFilter, which handles clicks there instead of a
    // clicked signal.
    experiments_tree_->viewport()->installEventFilter(this);
    // A double click opens edit_experiment, which works from the marked rows, not from the row
    // under the pointer.
    connect(experiments_tree_, &QAbstractItemView::doubleClicked, this,
            guarded([this](const QModelIndex&) { edit_experiment(); }));
    list_layout->addWidget(experiments_tree_);
    auto* list_holder = new QVBoxLayout;
    list_holder->setContentsMargins(5, 5, 5, 5);
    list_holder->addWidget(list_frame);
    left_layout->addLayout(list_holder, 1);

    // Middle: the details, scrolled by the scrollbar only.
    auto* details = styled_frame("DetailsFrame", body);
    details_frame_ = details;
    auto* details_layout = new QVBoxLayout(details);
    details_layout->setContentsMargins(0, 0, 0, 0);
    details_canvas_ = new QScrollArea(details);
    details_canvas_->setObjectName(QStringLiteral("details_canvas"));
    // Not resizable: DetailsView keeps its own size and learns the width through
    // set_available_width each time the viewport is resized.
    details_canvas_->setWidgetResizable(false);
    details_canvas_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    details_canvas_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    details_canvas_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    QPalette canvas_palette = details_canvas_->viewport()->palette();
    // The viewport is painted in the page's background colour, so space below short details
    // matches it.
    canvas_palette.setColor(QPalette::Window, QColor(get_bg_color()));
    details_canvas_->viewport()->setPalette(canvas_palette);
    details_canvas_->viewport()->setAutoFillBackground(true);
    details_content_ = new DetailsView;
    details_canvas_->setWidget(details_content_);
    // Wheel and resize events of the viewport are handled in eventFilter.
    details_canvas_->viewport()->installEventFilter(this);
    details_layout->addWidget(details_canvas_);

    // Right: spectrum above attachments.
    auto* right = styled_frame("RightPanel", body);
    spectrum_attachments_frame_ = right;
    create_spectrum_and_attachments_view(right);

    int column = 0;
    // Example: stretches of 1, 2 and 3 add up to 6, so a 1200-pixel body gives the columns 200,
    // 400 and 600. An Ignored width policy and zero minimums stop the content from changing that
    // split.
    for (QWidget* w : {static_cast<QWidget*>(left), static_cast<QWidget*>(details), static_cast<QWidget*>(right)}) {
        w->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        grid->addWidget(w, 0, column);
        grid->setColumnStretch(column, column + 1);
        grid->setColumnMinimumWidth(column, 0);
        ++column;
    }
    grid->setRowStretch(0, 1);
}

void MainWindow::create_spectrum_and_attachments_view(QWidget* column)
{
    auto* column_layout = new QVBoxLayout(column);
    column_layout->setContentsMargins(0, 0, 0, 0);
    // Neither pane can be collapsed to nothing, and the 5-pixel handle is the only way to change
    // the split.
    splitter_ = new QSplitter(Qt::Vertical, column);
    splitter_->setObjectName(QStringLiteral("spectrum_attachments"));
    splitter_->setChildrenCollapsible(false);
    splitter_->setHandleWidth(5);
    column_layout->addWidget(splitter_);

    spectrum_frame_ = styled_frame("SpectrumFrame", splitter_);
    auto* spectrum_layout = new QVBoxLayout(spectrum_frame_);
    spectrum_layout->setContentsMargins(0, 0, 0, 0);
    // The panel reads state_ through the first callback whenever it needs it, so it always sees
    // the latest selection and display settings. The second callback runs edit_spectrum through
    // guarded.
    spectrum_panel_ = new SpectrumPanel(
        db_, icons_, [this] { return state_; }, [this] { guarded([this] { edit_spectrum(); })(); },
        spectrum_frame_);
    spectrum_layout->addWidget(spectrum_panel_);

    attachments_frame_ = styled_frame("AttachmentsFrame", splitter_);
    auto* attachments_layout = new QVBoxLayout(attachments_frame_);
    attachments_layout->setContentsMargins(0, 0, 0, 0);
    attachments_panel_ = new AttachmentsPanel(db_, icons_, attachments_frame_);
    attachments_layout->addWidget(attachments_panel_);

    // Equal weights: neither pane's content decides the split.
    for (QWidget* pane : {spectrum_frame_, attachments_frame_}) {
        // Ignored both ways, so neither pane's size hint has a say in the splitter.
        pane->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
        splitter_->addWidget(pane);
    }
    splitter_->setStretchFactor(0, 1);
    splitter_->setStretchFactor(1, 1);
    // Equal shares from the start; resizing keeps the proportion.
    splitter_->setSizes({1 << 20, 1 << 20});
}

void MainWindow::create_status_bar()
{
    // Made on the root with the size grip off; the label takes the whole width through stretch 1.
    auto* bar = new QStatusBar(root_);
    bar->setObjectName(QStringLiteral("statusbar"));
    bar->setSizeGripEnabled(false);
    statusbar_ = new QLabel(QStringLiteral("Готово"), bar);
    statusbar_->setObjectName(QStringLiteral("StatusLabel"));
    // Plain text, so messages containing '<' or '&' are shown literally.
    statusbar_->setTextFormat(Qt::PlainText);
    statusbar_->setFont(arial(11));
    statusbar_->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    statusbar_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    bar->addWidget(statusbar_, 1);
    root_->setStatusBar(bar);
}

void MainWindow::fit_toolbar_icons()
{
    // Where the equal shares are too narrow for icon and text, the buttons
    // show their texts alone rather than cut them.
    const auto* grid = static_cast<QGridLayout*>(toolbar_->layout());
    // Example: a 1000-pixel toolbar with margins of 2 and 2 and spacing 4 gives (1000−4−7×4)/8 =
    // 121 pixels per button, the 8 buttons having 7 gaps between them.
    const QMargins margins = grid->contentsMargins();
    const int share = (toolbar_->width() - margins.left() - margins.right() -
                       7 * grid->horizontalSpacing()) / 8;
    // Added to every button's need. Example: a widest text of 90 pixels with a 20-pixel padded
    // icon needs 90+20+16 = 126, which is more than 121, so every icon goes.
    constexpr int PADDING = 2 * 6 + 4;
    int needed = 0;
    for (QPushButton* button : toolbar_buttons_) {
        const QPixmap image = button->property("toolbar_icon").value<QPixmap>();
        const int icon_width = image.isNull() ? 0 : image.width();
        needed = std::max(needed, button->fontMetrics().horizontalAdvance(button->text()) + icon_width + PADDING);
    }
    // One decision for all buttons: the widest need decides, so either every button that has an
    // image shows it or none does.
    const bool with_icons = share >= needed;
    for (QPushButton* button : toolbar_buttons_) {
        const QPixmap image = button->property("toolbar_icon").value<QPixmap>();
        if (image.isNull())
            continue;
        // Icons are only set or cleared when their state changes, so most resize steps do nothing
        // here.
        if (with_icons && button->icon().isNull())
            set_button_icon(button, image);
        else if (!with_icons && !button->icon().isNull())
            button->setIcon(QIcon());
    }
}

// The page counts as shown while it is the root's central widget. Once another page replaces it,
// this is false, and so it is before the constructor has set it as central.
bool MainWindow::is_shown() const
{
    return root_ && root_->centralWidget() == this;
}

void MainWindow::update_status(const QString& message)
{
    statusbar_->setText(message);
}

void MainWindow::close_database()
{
    // Errors on closing are swallowed, so leaving the page goes on whatever the database reports.
    try {
        if (db_)
            db_->close();
    } catch (...) {
    }
}

// The common way out to another page: it closes this page's connection, clears the root, and calls
// open with the root, a new Database and a back callback. The callback captures only the root and
// that database, never this. When called, it closes that database and builds a new workspace.
template <class Open>
void MainWindow::leave_for(Open open)
{
    close_database();
    QMainWindow* root = root_;
    // Only locals are used from here on, so nothing after clear_root depends on this page's
    // members.
    clear_root(root);
    auto db = std::make_shared<Database>();
    open(root, db, [root, db] {
        try {
            db->close();
        } catch (...) {
        }
        show_workspace(root);
    });
}

void MainWindow::return_to_menu()
{
    // Unlike leave_for, no back callback or new Database is given here; show_main_menu receives
    // only the root.
    close_database();
    show_main_menu(root_);
}

void MainWindow::show_calendar()
{
    leave_for([](QMainWindow* root, std::shared_ptr<Database> db, BackCallback back) {
        show_calendar_page(root, std::move(db), std::move(back));
    });
}

void MainWindow::show_about()
{
    dialogs().show_info(root_, QStringLiteral("О программе"),
                        QStringLiteral("Veltrano\n"
                                       "\n"
                                       "Настольное приложение для ведения электронного журнала\n"
                                       "научных экспериментов в области спектрометрии.\n"
                                       "\n"
                                       "Версия 1.0\n"
                                       "\n"
                                       "Все данные хранятся локально. Подключение к интернету не требуется."));
}

// Example: Ctrl+N and Ctrl+Alt+N pass, while Ctrl+Shift+N and Ctrl+N with Caps Lock on do not.
// Only Ctrl (required) and Shift (forbidden) are checked among the modifiers.
bool MainWindow::is_new_experiment_key(QEvent* event) const
{
    const auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() != Qt::Key_N)
        return false;
    const Qt::KeyboardModifiers mods = key->modifiers();
    if (!(mods & Qt::ControlModifier) || (mods & Qt::ShiftModifier))
        return false;
    return !caps_lock_on(key);
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::MouseButtonRelease:
        if (experiments_tree_ && watched == experiments_tree_->viewport()) {
            const auto* mouse = static_cast<QMouseEvent*>(event);
            // The release that ends a double click may arrive after the page was left.
            if (mouse->button() == Qt::LeftButton && is_shown())
                guarded([this](const QPoint& pos) { on_experiments_tree_click(pos); })(mouse->position().toPoint());
        }
        break;
    case QEvent::Wheel:
        // The details scroll with their scrollbar only.
        if (details_canvas_ && watched == details_canvas_->viewport())
            return true;
        break;
    case QEvent::Resize:
        if (details_canvas_ && watched == details_canvas_->viewport())
            details_content_->set_available_width(details_canvas_->viewport()->width());
        else if (watched == toolbar_)
            fit_toolbar_icons();
        break;
    default:
        break;
    }
    // Events not consumed above, handled clicks and resizes included, carry on to their targets.
    return QWidget::eventFilter(watched, event);
}

// ---------------------------------------------------------------- list and details

std::vector<ExperimentRecord> MainWindow::filtered_experiments() const
{
    // Copies of the records now listed, in list order, so the result stays valid after the list is
    // refreshed.
    std::vector<ExperimentRecord> records;
    records.reserve(model_->size());
    for (const ExperimentRecord* record : model_->rows())
        records.push_back(*record);
    return records;
}

void MainWindow::refresh_experiment_list()
{
    // The rows point into all_experiments_: empty the list before replacing it.
    model_->set_rows({});
    // Read into a local first: if the read throws, the model is already empty and all_experiments_
    // still holds its old records.
    std::vector<ExperimentRecord> loaded = db_->get_all_experiments();
    all_experiments_ = std::move(loaded);
    lower_titles_.clear();
    lower_descriptions_.clear();
    // lower_titles_ and lower_descriptions_ stay at the same indices as all_experiments_, and
    // filter_experiments relies on that.
    lower_titles_.reserve(all_experiments_.size());
    lower_descriptions_.reserve(all_experiments_.size());
    std::vector<const ExperimentRecord*> rows;
    rows.reserve(all_experiments_.size());
    for (const ExperimentRecord& record : all_experiments_) {
        lower_titles_.push_back(lower_for_search(record.title));
        // An experiment without a description gets an empty string, which only an empty search
        // matches.
        lower_descriptions_.push_back(record.description ? lower_for_search(*record.description) : QString());
        // These pointers stay valid until all_experiments_ is replaced, because the vector is not
        // changed in between.
        rows.push_back(&record);
    }
    model_->set_rows(std::move(rows));
    update_status(QStringLiteral("Всего экспериментов: %1").arg(all_experiments_.size()));
    // The first row appears in the details 100 ms later. An empty journal leaves the details as
    // they were.
    if (!all_experiments_.empty())
        show_first_later(100);
}

void MainWindow::filter_experiments()
{
    // Blanks are part of the search text.
    const QString needle = lower_for_search(search_edit_->text());
    std::vector<const ExperimentRecord*> rows;
    rows.reserve(all_experiments_.size());
    // An empty search is contained in every string, so it brings back the full list.
    for (std::size_t i = 0; i < all_experiments_.size(); ++i)
        if (lower_titles_[i].contains(needle) || lower_descriptions_[i].contains(needle))
            rows.push_back(&all_experiments_[i]);
    const bool any = !rows.empty();
    model_->set_rows(std::move(rows));
    // With no match the list is empty, and the details keep the experiment shown last.
    if (any)
        show_first_later(50);
}

void MainWindow::show_first_later(int delay_ms)
{
    // Row 0 of the list as it is when the timer runs; nothing once the page is gone.
    QTimer::singleShot(delay_ms, this, [this] {
        // Row 0 is read when the timer fires; a row that no longer exists just clears the details.
        if (is_shown())
            guarded([this] { show_experiment_details(0); })();
    });
}

void MainWindow::on_experiments_tree_click(const QPoint& viewport_pos)
{
    const QModelIndex index = experiments_tree_->indexAt(viewport_pos);
    if (!index.isValid())
        return;
    const std::size_t row = std::size_t(index.row());
    // Guards against an index the model no longer has.
    if (row >= model_->size())
        return;
    // A click on the mark column toggles the mark and also shows that row; a click anywhere else
    // only shows it.
    if (index.column() == ExperimentListModel::MARK_COLUMN)
        model_->toggle_mark(row);
    show_experiment_details(row);
}

void MainWindow::show_experiment_details(std::size_t row)
{
    // Cleared first, so a row that does not exist leaves the details empty, while state_ keeps its
    // previous experiment.
    details_content_->clear();
    const ExperimentRecord* record = model_->record(row);
    if (!record)
        return;
    const std::int64_t id = record->id;
    state_.current_exp_id = id;
    // The colours come from the fixed workspace palette.
    details_content_->show_experiment(*record, DetailsColors{get_bg_color(), get_fg_color(), get_entry_bg()});

    // Display settings parsed from the record's metadata go into state_. The spectrum panel reads
    // them through its callback when update_spectrum_view runs below.
    const metadata::DisplaySettings settings = metadata::display_settings(record->metadata);
    state_.current_x_axis = settings.x_axis;
    state_.current_x_unit = settings.x_unit;
    state_.current_y_scale = settings.y_scale;
    state_.spectrum_color = settings.color;

    attachments_panel_->update_attachments_view(id);
    spectrum_panel_->update_spectrum_view(id);

    // Laid out now and once more 100 ms later. The second pass is tied to the content widget, so
    // it is dropped if that widget no longer exists.
    details_content_->update_layout();
    DetailsView* content = details_content_;
    QTimer::singleShot(100, content, [content] { content->update_layout(); });
}

void MainWindow::new_experiment()
{
    leave_for([](QMainWindow* root, std::shared_ptr<Database> db, BackCallback back) {
        // No id is given here; edit_experiment passes the marked one.
        show_experiment_editor(root, std::move(db), std::nullopt, std::move(back));
    });
}

void MainWindow::edit_experiment()
{
    // Works on the marked rows, not on the selection, and exactly one row must be marked.
    const std::vector<std::size_t> marked = model_->marked_rows();
    if (marked.empty()) {
        dialogs().show_warning(root_, QStringLiteral("Не выбрано"),
                               QStringLiteral("Пожалуйста, выберите эксперимент для редактирования."));
        return;
    }
    if (marked.size() > 1) {
        dialogs().show_warning(root_, QStringLiteral("Слишком много"),
                               QStringLiteral("Можно редактировать только один эксперимент за раз."));
        return;
    }
    const ExperimentRecord* record = model_->record(marked.front());
    if (!record)
        return;
    // The id is copied out before leave_for, because the lambda must not reach back into the model
    // or the page.
    const std::int64_t id = record->id;
    leave_for([id](QMainWindow* root, std::shared_ptr<Database> db, BackCallback back) {
        show_experiment_editor(root, std::move(db), id, std::move(back));
    });
}

void MainWindow::delete_experiment()
{
    const std::vector<std::size_t> marked = model_->marked_rows();
    if (marked.empty()) {
        dialogs().show_warning(root_, QStringLiteral("Не выбрано"),
                               QStringLiteral("Пожалуйста, отметьте эксперимент(ы) для удаления."));
        return;
    }
    if (!dialogs().ask_yes_no(root_, QStringLiteral("Подтверждение удаления"),
                              QStringLiteral("Вы уверены, что хотите удалить отмеченные эксперименты?")))
        return;
    std::vector<std::int64_t> ids;
    // All ids are gathered before any deletion, walking the marked rows from last to first, so the
    // deletions do not depend on the model.
    for (auto it = marked.rbegin(); it != marked.rend(); ++it)
        if (const ExperimentRecord* record = model_->record(*it))
            ids.push_back(record->id);
    // Each experiment is deleted with its own database call.
    for (std::int64_t id : ids)
        db_->delete_experiment(id);
    // The panes let go of a deleted experiment rather than offer its removed
    // files and spectrum; with nothing left, no later display would redraw them.
    if (state_.current_exp_id && std::find(ids.begin(), ids.end(), *state_.current_exp_id) != ids.end()) {
        const std::int64_t gone = *state_.current_exp_id;
        state_.current_exp_id.reset();
        // The panels are refreshed for the removed id after current_exp_id has been reset.
        attachments_panel_->update_attachments_view(gone);
        spectrum_panel_->update_spectrum_view(gone);
    }
    refresh_experiment_list();
    // Runs after the refresh, which schedules row 0 to show 100 ms later. The details stay empty
    // only until then if any experiment remains.
    details_content_->clear();
}

void MainWindow::import_spectrometer_data()
{
    // The first filter joins the text patterns with NATIVE_DATA_PATTERNS; the trailing blank keeps
    // the two lists apart.
    const std::optional<QString> path = dialogs().open_file(
        root_, QStringLiteral("Импорт данных спектрометра"),
        {{QStringLiteral("Файлы данных"), QStringLiteral("*.txt *.dat *.inf ") + NATIVE_DATA_PATTERNS},
         {QStringLiteral("Файлы Bruker BES3T"), BES3T_PATTERNS},
         {QStringLiteral("Файлы Bruker ESP/WinEPR"), ESP_PATTERNS},
         {QStringLiteral("Текстовые файлы"), QStringLiteral("*.txt")},
         {QStringLiteral("Файлы DAT"), QStringLiteral("*.dat")},
         {QStringLiteral("Файлы INF"), QStringLiteral("*.inf")},
         {QStringLiteral("Все файлы"), QStringLiteral("*.*")}});
    // A cancelled dialog, which gives no value, or an empty path does nothing.
    if (!path || path->isEmpty())
        return;
    QStringList notices;
    try {
        // Scoped inside the try, so the cursor is restored before any error or success box
        // appears.
        BusyCursor busy;
        // notices collects extra lines from the import, which are shown under the success line.
        import_as_new_experiment(*db_, *importer_, *path, &notices);
    } catch (const InvalidImportData&) {
        dialogs().show_error(root_, QStringLiteral("Ошибка импорта"), QStringLiteral("Неверный формат данных."));
        return;
    } catch (const std::exception& e) {
        dialogs().show_error(root_, QStringLiteral("Ошибка импорта"),
                             QStringLiteral("Ошибка при импорте данных: ") + QString::fromUtf8(e.what()));
        return;
    }
    notices.prepend(QStringLiteral("Данные успешно импортированы!"));
    dialogs().show_info(root_, QStringLiteral("Успех"), notices.join(u'\n'));
    // The new experiment shows in the list after the refresh.
    refresh_experiment_list();
}

void MainWindow::generate_report(const QString& format_type)
{
    // Ids are taken in marked_rows order; rows that have no record are skipped.
    std::vector<std::int64_t> ids;
    for (std::size_t row : model_->marked_rows())
        if (const ExperimentRecord* record = model_->record(row))
            ids.push_back(record->id);
    if (ids.empty()) {
        dialogs().show_warning(root_, QStringLiteral("Не выбрано"),
                               QStringLiteral("Пожалуйста, отметьте эксперимент(ы) для включения в отчёт."));
        return;
    }
    // Any format other than "pdf" produces a DOCX below.
    const bool pdf = format_type == QStringLiteral("pdf");
    const std::optional<QString> path = ask_report_path(root_, format_type);
    if (!path)
        return;

    update_status(QStringLiteral("Создание отчёта %1...").arg(format_type.toUpper()));
    statusbar_->repaint();  // the report blocks the event loop
    bool failed = false;
    QString error;
    try {
        // The wait cursor lasts for the generation only and is restored before the result box
        // appears.
        BusyCursor busy;
        if (pdf)
            report_gen_->generate_pdf(ids, *path);
        else
            report_gen_->generate_docx(ids, *path);
    } catch (const std::exception& e) {
        failed = true;
        error = QString::fromUtf8(e.what());
    } catch (...) {
        failed = true;
        error = QStringLiteral("неизвестная ошибка");
    }
    if (!failed) {
        dialogs().show_info(root_, QStringLiteral("Успех"), QStringLiteral("Отчёт успешно создан!\n%1").arg(*path));
        update_status(QStringLiteral("Готово"));
    } else {
        dialogs().show_error(root_, QStringLiteral("Ошибка"),
                             QStringLiteral("Ошибка при создании отчёта: %1").arg(error));
        update_status(QStringLiteral("Ошибка при создании отчёта"));
    }
}

void MainWindow::edit_spectrum()
{
    // Uses the experiment last shown in the details, not the marked rows.
    if (!state_.current_exp_id) {
        dialogs().show_warning(root_, QStringLiteral("Не выбрано"), QStringLiteral("Пожалуйста, выберите эксперимент."));
        return;
    }
    const std::int64_t id = *state_.current_exp_id;
    leave_for([id](QMainWindow* root, std::shared_ptr<Database> db, BackCallback back) {
        show_spectrum_editor(root, std::move(db), id, std::move(back));
    });
}

// ---------------------------------------------------------------- styling

void MainWindow::apply_theme(const QString& theme)
{
    (void)theme;  // one palette, whatever the name
    // The workspace stylesheet is installed on every call, then the root background and the status
    // and details colours follow it.
    workspace_style::install();
    set_root_background(root_, QString::fromLatin1(workspace_style::WINDOW_BG));
    update_widgets_colors(QString::fromLatin1(workspace_style::BG), QString::fromLatin1(workspace_style::FG),
                          QString::fromLatin1(workspace_style::ENTRY_BG));
}

void MainWindow::update_widgets_colors(const QString& bg_color, const QString& fg_color, const QString& entry_bg)
{
    if (statusbar_)
        statusbar_->setStyleSheet(status_style(bg_color, fg_color));
    if (!details_content_)
        return;
    // Only direct children of the details view are recoloured: labels by stylesheet and plain-text
    // areas by palette. Other widgets and deeper children are left alone.
    for (QObject* child : details_content_->children()) {
        if (auto* label = qobject_cast<QLabel*>(child)) {
            label->setStyleSheet(QStringLiteral("background-color: %1; color: %2;").arg(bg_color, fg_color));
        } else if (auto* area = qobject_cast<QPlainTextEdit*>(child)) {
            QPalette pal = area->palette();
            pal.setColor(QPalette::Base, QColor(entry_bg));
            pal.setColor(QPalette::Text, QColor(fg_color));
            area->setPalette(pal);
        }
    }
}

// These three colours come from workspace_style alone, whatever current_theme_ holds.
QString MainWindow::get_bg_color()
{
    return QString::fromLatin1(workspace_style::BG);
}

QString MainWindow::get_fg_color()
{
    return QString::fromLatin1(workspace_style::FG);
}

QString MainWindow::get_entry_bg()
{
    return QString::fromLatin1(workspace_style::ENTRY_BG);
}

// ---------------------------------------------------------------- reminders

void MainWindow::check_reminders()
{
    // The clock is passed as a callback. Each reminder text found is shown as an info box on the
    // root under a fixed title.
    veltrano::check_reminders(
        *db_, [] { return QDateTime::currentDateTime(); },
        [this](const QString& text) { dialogs().show_info(root_, QString::fromUtf8(REMINDER_BOX_TITLE), text); });
}

void MainWindow::start_reminder_thread()
{
    // The ticker lives and dies with this page: a left workspace has closed its
    // connection and could show nothing anyway, and a timer on the GUI thread
    // runs its checks there without a thread outliving the page.
    auto* ticker = new QTimer(this);
    ticker->setObjectName(QStringLiteral("reminder_ticker"));
    ticker->setInterval(REMINDER_INTERVAL_MS);
    // Each tick runs through guarded. Because the timer is parented to the page, it stops and goes
    // away with it.
    connect(ticker, &QTimer::timeout, this, [this] { guarded([this] { check_reminders(); })(); });
    ticker->start();
}

// ---------------------------------------------------------------- page entry

void show_workspace(QMainWindow* root)
{
    // The workspace's constructor makes it the root's central widget, which gives the root
    // ownership, so the pointer from new is not kept.
    clear_root(root);
    new MainWindow(root);
}

}  // namespace veltrano::gui
