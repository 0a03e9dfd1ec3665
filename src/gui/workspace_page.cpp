/*
 * Builds the experiments workspace into the root window and runs its commands. The constructor
 * creates the Database, the importer and the report generator, then the actions, menu bar,
 * toolbar, three splitter columns and status bar, in an order where each step finds the pieces it
 * uses already made. The rows come from model_, a filter model over experiments_. The rows the
 * user has marked feed edit, delete, report and compare. state_ holds the experiment on display
 * and is read by the spectrum panel through a callback. Commands that leave the page close the
 * database before emitting their signal, and delayed work checks is_shown so a replaced page does
 * nothing.
 */
#include "workspace_page.h"

#include "attachments_panel.h"
#include "backup_flow.h"
#include "comparison_window.h"
#include "database.h"
#include "details_view.h"
#include "dialogs.h"
#include "experiment_filter_model.h"
#include "experiment_import.h"
#include "experiment_list_model.h"
#include "experiment_list_view.h"
#include "guard.h"
#include "import_filters.h"
#include "journal_choice.h"
#include "metadata.h"
#include "reminders.h"
#include "report_generator.h"
#include "resources.h"
#include "window_frame.h"
#include "spectrometer_importer.h"
#include "spectrum_panel.h"
#include "store/journal_watcher.h"
#include "units.h"
#include "user_errors.h"
#include "workspace_style.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenuBar>
#include <QPointer>
#include <QSplitter>
#include <QStatusBar>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>
#include <utility>

namespace veltrano::gui {

namespace {

using workspace_style::arial;
using workspace_style::styled_frame;

// Wait cursor while synchronous work blocks the window.
struct BusyCursor {
    // The destructor undoes the override, so leaving the scope by an exception (as an import can)
    // still restores the cursor before any error dialog appears.
    BusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~BusyCursor() { QApplication::restoreOverrideCursor(); }
};

// A widget with space around it, as a layout to add to a column.
QVBoxLayout* with_margins(QWidget* widget, int left, int top, int right, int bottom)
{
    // The layout has no parent until the caller passes it to addLayout, which then owns it.
    auto* holder = new QVBoxLayout;
    holder->setContentsMargins(left, top, right, bottom);
    holder->addWidget(widget);
    return holder;
}

}  // namespace

WorkspacePage::WorkspacePage(QMainWindow* root) : root_(root)
{
    setObjectName(QStringLiteral("WorkspacePage"));
    setProperty("page", QStringLiteral("workspace"));
    // Title, maximized state and icon are set on the root window before any child widget exists.
    set_up_window();
    // Each name becomes an icon of the set, loaded at size 16. The set is kept in icons_ and
    // shared with the toolbar and both panes.
    icons_ = load_icons({QStringLiteral("add"), QStringLiteral("import"), QStringLiteral("edit"),
                         QStringLiteral("delete"), QStringLiteral("pdf"), QStringLiteral("docs"),
                         QStringLiteral("calendar"), QStringLiteral("exit"), QStringLiteral("open_sp"),
                         QStringLiteral("edit_sp"), QStringLiteral("download_sp"), QStringLiteral("compare")},
                        16);
    // Shared because the report generator, the spectrum panel and the attachments panel each keep
    // this same connection.
    db_ = std::make_shared<Database>();
    importer_ = std::make_unique<SpectrometerImporter>();
    report_gen_ = std::make_unique<ReportGenerator>(db_);
    state_ = DisplayState{};

    // The page's own column layout. create_toolbar, create_columns and the helpers cast layout()
    // to QVBoxLayout, so it must exist before they run.
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);
    // Actions come first: the menu bar and the toolbar are both built from actions_.
    create_actions();
    create_menu();
    create_toolbar();
    // Also creates model_, which the connections below need.
    create_columns();
    create_status_bar();
    // From here on is_shown() is true, which the delayed displays scheduled by the refresh below
    // require.
    root_->setCentralWidget(this);

    apply_theme();
    watch_new_experiment_key(actions_.new_experiment, this, root_);
    // Comparing needs two marked experiments; marks change through the model.
    const auto follow_marks = [this] { actions_.compare_spectra->setEnabled(model_->marked_rows().size() >= 2); };
    connect(model_, &QAbstractItemModel::dataChanged, this, follow_marks);
    connect(model_, &QAbstractItemModel::modelReset, this, follow_marks);
    connect(model_, &QAbstractItemModel::layoutChanged, this, follow_marks);
    connect(model_, &QAbstractItemModel::rowsRemoved, this, follow_marks);
    // Fills the list and, when it is not empty, shows row 0 after 100 ms. A failed read is
    // reported there and leaves the list empty.
    refresh_experiment_list();
    // One check as the page is built; the timer started next repeats it.
    check_reminders();
    start_reminder_timer();
    watch_journal();
}

void WorkspacePage::watch_journal()
{
    // Other clients of a shared journal: their changes show in the list within a second.
    auto* watcher = new JournalWatcher(db_->path(), this);
    // The watcher is a child of the page, so its signals stop when the page is destroyed.
    connect(watcher, &JournalWatcher::journal_changed, this, [this] {
        // After a command has closed the connection on leaving the page, journal changes are
        // ignored.
        if (!db_ || !db_->is_open())
            return;
        // Another client's change leaves the experiment the user is reading in view.
        if (const std::optional<std::int64_t> shown = current_exp_id())
            show_experiment_when_listed(*shown);
        // A DatabaseError reaching this point goes to the status bar, not to a dialog, since the
        // change was not started by the user.
        try {
            refresh_experiment_list();
        } catch (const DatabaseError& e) {
            update_status(describe_error(e));
        }
    });
    // Only a status message; reconnecting is left to the watcher.
    connect(watcher, &JournalWatcher::connection_lost, this,
            [this] { update_status(QStringLiteral("Нет связи с сервером журнала; программа подключится заново")); });
}

// Defined here, where SpectrometerImporter and ReportGenerator are complete types, so the
// unique_ptr members can be destroyed.
WorkspacePage::~WorkspacePage() = default;

// ---------------------------------------------------------------- frame

void WorkspacePage::set_up_window()
{
    root_->setWindowTitle(QStringLiteral("Veltrano"));
    maximize_window(root_);
    apply_window_icon(root_);
}

void WorkspacePage::create_actions()
{
    // The actions are children of this page and go away with it.
    actions_ = create_workspace_actions(this);
    // One entry per command: the action and what it runs. Adding an action to WorkspaceActions
    // needs a row here to do anything.
    const std::pair<QAction*, std::function<void()>> commands[] = {
        {actions_.new_experiment, [this] { new_experiment(); }},
        {actions_.import_spectrometer_data, [this] { import_spectrometer_data(); }},
        {actions_.edit_experiment, [this] { edit_experiment(); }},
        {actions_.delete_experiment, [this] { delete_experiment(); }},
        {actions_.generate_pdf, [this] { generate_report(ReportFormat::pdf); }},
        {actions_.generate_docx, [this] { generate_report(ReportFormat::docx); }},
        {actions_.show_calendar, [this] { show_calendar(); }},
        {actions_.return_to_menu, [this] { return_to_menu(); }},
        {actions_.exit,
         [this] {
             // The connection is closed before the program exits.
             close_database();
             exit_program(root_);
         }},
        {actions_.show_about, [this] { show_about(); }},
        {actions_.backup, [this] { backup_journal(); }},
        {actions_.compare_spectra, [this] { compare_spectra(); }},
        // Another journal: every page opens it from now on, starting with a new menu.
        {actions_.choose_journal,
         [this] {
             // A true result means a journal was chosen. Going back to the menu closes this page's
             // connection and leaves the next page to open the chosen journal.
             if (choose_journal(root_))
                 return_to_menu();
         }},
    };
    // Each command is wrapped by guarded; the lambda drops the checked flag that
    // QAction::triggered passes.
    for (const auto& [action, command] : commands)
        connect(action, &QAction::triggered, this, guarded([command](bool) { command(); }));
}

void WorkspacePage::create_menu()
{
    // Each new page gives the root window a new menu bar bound to its own actions.
    root_->setMenuBar(create_menu_bar(actions_, root_));
}

void WorkspacePage::create_toolbar()
{
    // Qualified with gui:: because this member's own name hides the free function. The toolbar
    // lands above the columns, added later.
    static_cast<QVBoxLayout*>(layout())->addWidget(gui::create_toolbar(actions_, icons_, this));
}

void WorkspacePage::create_columns()
{
    auto* body = styled_frame("RightPanel", this);
    // Stretch 1 gives the body all the height below the toolbar.
    static_cast<QVBoxLayout*>(layout())->addLayout(with_margins(body, 5, 0, 5, 5), 1);
    auto* body_layout = new QHBoxLayout(body);
    body_layout->setContentsMargins(0, 0, 0, 0);

    // The columns start at a sixth, a third and a half of the width and keep
    // their shares as the window changes; the user may move the dividers,
    // e.g. to read long titles in the list.
    auto* columns = new QSplitter(Qt::Horizontal, body);
    columns->setObjectName(QStringLiteral("columns"));
    columns->setAccessibleName(QStringLiteral("Колонки рабочей области"));
    // With collapsing off, the 80-pixel minimum below keeps every column visible while a divider
    // is dragged.
    columns->setChildrenCollapsible(false);
    columns->setHandleWidth(4);
    body_layout->addWidget(columns);

    QWidget* left = create_list_column(body);
    QWidget* middle = create_details_column(body);
    // Styled as the body, named apart from it.
    auto* right = styled_frame("RightPanel", body);
    right->setObjectName(QStringLiteral("spectrum_attachments_frame"));
    create_spectrum_and_attachments_view(right);

    int weight = 1;
    // weight runs 1, 2, 3, so index weight-1 gets stretch factor weight: list 1, details 2,
    // spectrum column 3.
    for (QWidget* w : {left, middle, static_cast<QWidget*>(right)}) {
        // Nothing inside a column may ask for width of its own.
        w->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        w->setMinimumWidth(80);
        columns->addWidget(w);
        // Example: the window grows by 60 pixels; the columns gain 10, 20 and 30.
        columns->setStretchFactor(weight - 1, weight);
        ++weight;
    }
    // Sizes in the ratio 1:2:3, which the splitter scales to the real width. These are the sixth,
    // third and half of the width named above.
    columns->setSizes({1 << 18, 2 << 18, 3 << 18});
}

QWidget* WorkspacePage::create_list_column(QWidget* body)
{
    auto* left = styled_frame("LeftPanel", body);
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
    create_search_row(left);
    create_experiment_list(left);
    return left;
}

void WorkspacePage::create_search_row(QWidget* column)
{
    auto* search_frame = styled_frame("SearchFrame", column);
    auto* search_row = new QHBoxLayout(search_frame);
    search_row->setContentsMargins(0, 0, 5, 0);
    search_row->setSpacing(5);
    auto* search_label = new QLabel(QStringLiteral("Поиск:"), search_frame);
    search_label->setObjectName(QStringLiteral("SearchLabel"));
    search_label->setFont(arial(11));
    search_edit_ = new QLineEdit(search_frame);
    search_edit_->setObjectName(QStringLiteral("search"));
    search_edit_->setFont(arial(11));
    // The clear button is off, so the width computed below does not have to make room for it.
    search_edit_->setClearButtonEnabled(false);
    search_edit_->setMinimumWidth(40);
    search_label->setBuddy(search_edit_);
    // Twenty characters wide (the width of "0"); narrower only when the column is.
    const QFontMetrics search_metrics(search_edit_->font());
    // The size hint is treated as 17 widths of "x" plus frame and padding, so this leaves only the
    // frame and padding. Example: a hint of 130 and an "x" of 7 give 11.
    const int search_frame_width = search_edit_->sizeHint().width() - 17 * search_metrics.horizontalAdvance(u'x');
    // Continuing the example with a "0" of 7: at most 20 × 7 + 11 = 151 pixels.
    search_edit_->setMaximumWidth(20 * search_metrics.horizontalAdvance(u'0') + search_frame_width);
    search_row->addWidget(search_label);
    search_row->addWidget(search_edit_, 1);
    // Takes up the rest of the row once the field stops at its maximum width.
    search_row->addStretch(0);
    static_cast<QVBoxLayout*>(column->layout())->addLayout(with_margins(search_frame, 5, 5, 5, 5));
    // The filter is reapplied on every keystroke, including the one that empties the field.
    connect(search_edit_, &QLineEdit::textChanged, this, guarded([this](const QString&) { filter_experiments(); }));
}

void WorkspacePage::create_experiment_list(QWidget* column)
{
    auto* list_frame = styled_frame("ListFrame", column);
    auto* list_layout = new QVBoxLayout(list_frame);
    list_layout->setContentsMargins(0, 0, 0, 0);
    // experiments_ holds every record; model_ filters it, and the view, the marks and all row
    // numbers on this page refer to model_.
    experiments_ = new ExperimentListModel(this);
    model_ = new ExperimentFilterModel(experiments_, this);
    experiments_tree_ = new ExperimentListView(model_, list_frame);
    experiments_tree_->setAccessibleName(QStringLiteral("Список экспериментов"));
    // Clicks are taken on button release at a viewport point, not from the view's clicked signal;
    // on_experiments_tree_click maps the point back to a cell.
    connect(experiments_tree_, &ExperimentListView::left_button_released, this, [this](const QPoint& pos) {
        // The release that ends a double click may arrive after the page was left.
        if (is_shown())
            guarded([this](const QPoint& at) { on_experiments_tree_click(at); })(pos);
    });
    // The clicked index is ignored: edit_experiment works on the marked rows, and asks for exactly
    // one.
    connect(experiments_tree_, &QAbstractItemView::doubleClicked, this,
            guarded([this](const QModelIndex&) { edit_experiment(); }));
    list_layout->addWidget(experiments_tree_);
    static_cast<QVBoxLayout*>(column->layout())->addLayout(with_margins(list_frame, 5, 5, 5, 5), 1);
}

QWidget* WorkspacePage::create_details_column(QWidget* body)
{
    auto* details = styled_frame("DetailsFrame", body);
    auto* details_layout = new QVBoxLayout(details);
    details_layout->setContentsMargins(0, 0, 0, 0);
    // The canvas wraps the view that shows the details. details_content_ points at that inner
    // view, and the canvas is owned by the details frame.
    auto* canvas = new DetailsCanvas(get_bg_color(), details);
    details_content_ = canvas->content();
    details_layout->addWidget(canvas);
    return details;
}

void WorkspacePage::create_spectrum_and_attachments_view(QWidget* column)
{
    auto* column_layout = new QVBoxLayout(column);
    column_layout->setContentsMargins(0, 0, 0, 0);
    auto* splitter = new QSplitter(Qt::Vertical, column);
    splitter->setObjectName(QStringLiteral("spectrum_attachments"));
    splitter->setChildrenCollapsible(false);
    splitter->setHandleWidth(5);
    column_layout->addWidget(splitter);

    auto* spectrum_frame = styled_frame("SpectrumFrame", splitter);
    auto* spectrum_layout = new QVBoxLayout(spectrum_frame);
    spectrum_layout->setContentsMargins(0, 0, 0, 0);
    // The first callback returns a copy of state_ at the time of each call. The second runs
    // edit_spectrum through guarded when the panel asks to edit.
    spectrum_panel_ = new SpectrumPanel(
        db_, icons_, [this] { return state_; }, [this] { guarded([this] { edit_spectrum(); })(); }, spectrum_frame);
    spectrum_layout->addWidget(spectrum_panel_);
    // A saved double integral shows in the details at once.
    connect(spectrum_panel_, &SpectrumPanel::double_integral_saved, this, [this](std::int64_t id) {
        const std::optional<ExperimentRecord> record = db_->get_experiment(id);
        if (record && state_.current_exp_id == id) {
            details_content_->show_experiment(*record, DetailsColors{get_bg_color(), get_fg_color(), get_entry_bg()});
            details_content_->update_layout();
        }
    });

    auto* attachments_frame = styled_frame("AttachmentsFrame", splitter);
    auto* attachments_layout = new QVBoxLayout(attachments_frame);
    attachments_layout->setContentsMargins(0, 0, 0, 0);
    attachments_panel_ = new AttachmentsPanel(db_, icons_, attachments_frame);
    attachments_layout->addWidget(attachments_panel_);

    // Equal weights: neither pane's content decides the split.
    for (QWidget* pane : {spectrum_frame, attachments_frame}) {
        // Ignored in both directions, so neither pane's content can push the divider.
        pane->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
        splitter->addWidget(pane);
    }
    splitter->setStretchFactor(0, 1);
    splitter->setStretchFactor(1, 1);
    // Equal shares from the start; resizing keeps the proportion.
    splitter->setSizes({1 << 20, 1 << 20});
}

void WorkspacePage::create_status_bar()
{
    auto* bar = new QStatusBar(root_);
    bar->setObjectName(QStringLiteral("statusbar"));
    bar->setSizeGripEnabled(false);
    // The label, not the QStatusBar, carries the text; update_status writes to it.
    statusbar_ = new QLabel(QStringLiteral("Готово"), bar);
    statusbar_->setObjectName(QStringLiteral("StatusLabel"));
    // Plain text, so error descriptions passed to update_status are never read as markup.
    statusbar_->setTextFormat(Qt::PlainText);
    statusbar_->setFont(arial(11));
    statusbar_->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    statusbar_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    bar->addWidget(statusbar_, 1);
    root_->setStatusBar(bar);
}

bool WorkspacePage::is_shown() const
{
    // False once the root window shows another page, even while this one still exists.
    return root_ && root_->centralWidget() == this;
}

void WorkspacePage::update_status(const QString& message)
{
    statusbar_->setText(message);
}

void WorkspacePage::close_database()
{
    // The null check lets it run at any point; every leaving command calls it.
    if (db_)
        db_->close();
}

void WorkspacePage::return_to_menu()
{
    // Closed before the signal, so whatever handles it finds the connection already released.
    close_database();
    Q_EMIT main_menu_requested();
}

void WorkspacePage::show_calendar()
{
    close_database();
    Q_EMIT calendar_requested();
}

void WorkspacePage::show_about()
{
    // The folder shown is the process's current directory.
    dialogs().show_info(root_, QStringLiteral("О программе"),
                        QStringLiteral("Veltrano\n"
                                       "\n"
                                       "Настольное приложение для ведения электронного журнала\n"
                                       "научных экспериментов в области спектрометрии.\n"
                                       "\n"
                                       "Версия %1\n"
                                       "\n"
                                       "Все данные хранятся локально. Подключение к интернету не требуется.\n"
                                       "\n"
                                       "Папка журнала: %2")
                            .arg(program_version(), QDir::toNativeSeparators(QDir::currentPath())));
}

void WorkspacePage::compare_spectra()
{
    // Example: rows 1 and 4 marked give the ids of those two records. The action is only enabled
    // with two or more marks.
    std::vector<std::int64_t> ids;
    for (std::size_t row : model_->marked_rows())
        ids.push_back(model_->record(row)->id);
    open_comparison_window(this, *db_, ids);
}

void WorkspacePage::backup_journal()
{
    // The backup may end after the page was left.
    const QPointer<WorkspacePage> page(this);
    // The QPointer turns null when the page is destroyed, so a late status from the backup is
    // dropped.
    run_backup_flow({root_, QString::fromLatin1(Database::DEFAULT_PATH), [page](const QString& status) {
                         if (page)
                             page->update_status(status);
                     }});
}

// ---------------------------------------------------------------- list and details

const std::vector<ExperimentRecord>& WorkspacePage::all_experiments() const
{
    // Every record of the last refresh, whatever the search hides.
    return experiments_->records();
}

std::vector<ExperimentRecord> WorkspacePage::filtered_experiments() const
{
    // Copies, in list order, of the rows the search leaves.
    std::vector<ExperimentRecord> records;
    records.reserve(model_->size());
    for (std::size_t row = 0; row < model_->size(); ++row)
        records.push_back(*model_->record(row));
    return records;
}

void WorkspacePage::refresh_experiment_list()
{
    // The rows go first: a read that fails leaves the list empty, and says why.
    model_->set_records({});
    try {
        model_->set_records(db_->get_experiment_list());
    } catch (const std::exception& e) {
        update_status(QStringLiteral("Не удалось прочитать список экспериментов"));
        dialogs().show_error(root_, QStringLiteral("Ошибка"),
                             QStringLiteral("Не удалось прочитать список экспериментов: %1").arg(describe_error(e)));
        return;
    }
    // Counts all records, not those the search leaves.
    update_status(QStringLiteral("Всего экспериментов: %1").arg(experiments_->records().size()));
    if (!experiments_->records().empty())
        show_first_later(100);
}

void WorkspacePage::filter_experiments()
{
    model_->set_search_text(search_edit_->text());
    // When the search leaves no rows, the details keep whatever they showed.
    if (model_->size() > 0)
        show_first_later(50);
}

void WorkspacePage::show_first_later(int delay_ms)
{
    // Row 0 of the list as it is when the timer runs; nothing once the page is gone.
    QTimer::singleShot(delay_ms, this, [this] {
        if (is_shown())
            guarded([this] { show_experiment_details(row_to_show()); })();
    });
}

void WorkspacePage::show_experiment_when_listed(std::int64_t experiment_id)
{
    // One use only: the next row_to_show consumes it.
    shown_experiment_ = experiment_id;
}

std::size_t WorkspacePage::row_to_show()
{
    // Taken and cleared at once, so later displays go back to row 0. An experiment that the search
    // hides is dropped, and row 0 shows.
    const std::optional<std::int64_t> wanted = std::exchange(shown_experiment_, std::nullopt);
    if (!wanted)
        return 0;
    for (std::size_t row = 0; row < model_->size(); ++row) {
        if (model_->record(row)->id == *wanted) {
            // Selecting and scrolling to it keeps the list in step with the details.
            const QModelIndex index = model_->index(int(row), ExperimentListModel::TITLE_COLUMN);
            experiments_tree_->setCurrentIndex(index);
            experiments_tree_->scrollTo(index);
            return row;
        }
    }
    return 0;
}

void WorkspacePage::on_experiments_tree_click(const QPoint& viewport_pos)
{
    // A point below the last row gives an invalid index and is ignored.
    const QModelIndex index = experiments_tree_->indexAt(viewport_pos);
    if (!index.isValid())
        return;
    const std::size_t row = std::size_t(index.row());
    if (row >= model_->size())
        return;
    // Only the mark column toggles the mark; a click on any column shows that row's details.
    if (index.column() == ExperimentListModel::MARK_COLUMN)
        model_->toggle_mark(row);
    show_experiment_details(row);
}

void WorkspacePage::show_experiment_details(std::size_t row)
{
    // Cleared first, so a row with no record leaves the details empty.
    details_content_->clear();
    const ExperimentRecord* listed = model_->record(row);
    if (!listed)
        return;
    const std::int64_t id = listed->id;
    // Set even when the full read below fails, so the panes and edit_spectrum follow this row.
    state_.current_exp_id = id;
    // The list holds only what it shows; the details take the whole record.
    // One that cannot be read shows what the list has, and says why.
    std::optional<ExperimentRecord> full;
    QString failure;
    try {
        full = db_->get_experiment(id);
    } catch (const std::exception& e) {
        failure = describe_error(e);
    }
    // Falls back to the list's reduced record, which lacks parameters, notes and metadata.
    const ExperimentRecord& record = full ? *full : *listed;
    details_content_->show_experiment(record, DetailsColors{get_bg_color(), get_fg_color(), get_entry_bg()});

    const metadata::DisplaySettings settings = metadata::display_settings(record.metadata);
    // Axis text that does not name an axis falls back to the magnetic field.
    state_.current_x_axis = units::axis_kind_from_text(settings.x_axis).value_or(units::AxisKind::MagneticField);
    state_.current_x_unit = settings.x_unit;
    state_.current_y_scale = settings.y_scale;
    state_.spectrum_color = settings.color;

    // Both panes read their own data for this id.
    attachments_panel_->update_attachments_view(id);
    spectrum_panel_->update_spectrum_view(id);

    // Laid out now, and again 100 ms later. The second call is bound to the view, so it is dropped
    // if the view is gone.
    details_content_->update_layout();
    DetailsView* content = details_content_;
    QTimer::singleShot(100, content, [content] { content->update_layout(); });
    // The error comes after the display, so the dialog sits over whatever could be shown.
    if (!failure.isEmpty())
        dialogs().show_error(root_, QStringLiteral("Ошибка"),
                             QStringLiteral("Не удалось прочитать эксперимент: %1").arg(failure));
}

void WorkspacePage::new_experiment()
{
    close_database();
    Q_EMIT new_experiment_requested();
}

void WorkspacePage::edit_experiment()
{
    // Exactly one mark is needed. Example: none, or three, gives a warning and nothing else.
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
    // The id is taken before the connection closes.
    const std::int64_t id = record->id;
    close_database();
    Q_EMIT edit_experiment_requested(id);
}

void WorkspacePage::delete_experiment()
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
    // The ids are collected from the last marked row to the first, and deleted in that order.
    for (auto it = marked.rbegin(); it != marked.rend(); ++it)
        if (const ExperimentRecord* record = model_->record(*it))
            ids.push_back(record->id);
    // Each delete is whole or nothing; the first that fails stops the rest.
    std::size_t deleted = 0;
    QString failure;
    try {
        // deleted counts successes. Example: three ids with the second failing leave deleted at 1,
        // and only the first id is kept below.
        for (; deleted < ids.size(); ++deleted)
            db_->delete_experiment(ids[deleted]);
    } catch (const std::exception& e) {
        failure = describe_error(e);
    }
    if (!failure.isEmpty())
        dialogs().show_error(root_, QStringLiteral("Ошибка"),
                             QStringLiteral("Не удалось удалить эксперимент: %1").arg(failure));
    // Nothing deleted: the list keeps its marks for another try.
    if (deleted == 0)
        return;
    // ids now holds only the experiments really deleted.
    ids.resize(deleted);
    // The panes let go of a deleted experiment rather than offer its removed
    // files and spectrum; with nothing left, no later display would redraw them.
    if (state_.current_exp_id && std::find(ids.begin(), ids.end(), *state_.current_exp_id) != ids.end()) {
        const std::int64_t gone = *state_.current_exp_id;
        state_.current_exp_id.reset();
        attachments_panel_->update_attachments_view(gone);
        spectrum_panel_->update_spectrum_view(gone);
    }
    // The refresh shows row 0 after 100 ms if rows remain; clearing now stops the deleted record
    // from showing until then.
    refresh_experiment_list();
    details_content_->clear();
}

void WorkspacePage::import_spectrometer_data()
{
    // The first filter gathers every data pattern that the narrower entries below list one by one.
    const std::optional<QString> path = dialogs().open_file(
        root_, QStringLiteral("Импорт данных спектрометра"),
        {{QStringLiteral("Файлы данных"), QStringLiteral("*.txt *.dat *.inf ") + NATIVE_DATA_PATTERNS},
         {QStringLiteral("Файлы Bruker BES3T"), BES3T_PATTERNS},
         {QStringLiteral("Файлы Bruker ESP/WinEPR"), ESP_PATTERNS},
         {QStringLiteral("Текстовые файлы"), QStringLiteral("*.txt")},
         {QStringLiteral("Файлы DAT"), QStringLiteral("*.dat")},
         {QStringLiteral("Файлы INF"), QStringLiteral("*.inf")},
         {QStringLiteral("Все файлы"), QStringLiteral("*.*")}});
    // A cancelled dialog, or an empty path, does nothing.
    if (!path || path->isEmpty())
        return;
    QStringList notices;
    QStringList warnings;
    try {
        // Inside the try, so the cursor is restored before either error dialog shows.
        BusyCursor busy;
        import_as_new_experiment(*db_, *importer_, *path, &notices, &warnings);
    } catch (const InvalidImportData&) {
        dialogs().show_error(root_, QStringLiteral("Ошибка импорта"), QStringLiteral("Неверный формат данных."));
        return;
    } catch (const std::exception& e) {
        dialogs().show_error(root_, QStringLiteral("Ошибка импорта"),
                             QStringLiteral("Ошибка при импорте данных: ") + describe_error(e));
        return;
    }
    // Success first, then the importer's notices; its warnings go in a box of their own.
    notices.prepend(QStringLiteral("Данные успешно импортированы!"));
    dialogs().show_info(root_, QStringLiteral("Успех"), notices.join(u'\n'));
    if (!warnings.isEmpty())
        dialogs().show_warning(root_, QStringLiteral("Предупреждение"), warnings.join(u'\n'));
    // The list then shows row 0 after its delay, not necessarily the new experiment.
    refresh_experiment_list();
}

void WorkspacePage::generate_report(ReportFormat format)
{
    // An empty list is still passed on; the flow is given the message to show when nothing is
    // marked.
    std::vector<std::int64_t> ids;
    for (std::size_t row : model_->marked_rows())
        if (const ExperimentRecord* record = model_->record(row))
            ids.push_back(record->id);
    run_report_flow(*report_gen_, {root_, std::move(ids), format,
                                   QStringLiteral("Пожалуйста, отметьте эксперимент(ы) для включения в отчёт."),
                                   [this](const QString& status) {
                                       update_status(status);
                                       statusbar_->repaint();  // the report blocks the event loop
                                   }});
}

void WorkspacePage::edit_spectrum()
{
    // Uses the experiment last shown in the details, not the marks.
    if (!state_.current_exp_id) {
        dialogs().show_warning(root_, QStringLiteral("Не выбрано"),
                               QStringLiteral("Пожалуйста, выберите эксперимент."));
        return;
    }
    // The id is kept before the connection closes.
    const std::int64_t id = *state_.current_exp_id;
    close_database();
    Q_EMIT edit_spectrum_requested(id);
}

// ---------------------------------------------------------------- styling

void WorkspacePage::apply_theme()
{
    // Installed before the colors are set, which read the same style's constants.
    workspace_style::install();
    set_root_background(root_, QString::fromLatin1(workspace_style::WINDOW_BG));
    update_widgets_colors(QString::fromLatin1(workspace_style::BG), QString::fromLatin1(workspace_style::FG),
                          QString::fromLatin1(workspace_style::ENTRY_BG));
}

void WorkspacePage::update_widgets_colors(const QString& bg_color, const QString& fg_color, const QString& entry_bg)
{
    // The null checks let this run before the status bar or the details view exist.
    if (statusbar_)
        statusbar_->setStyleSheet(workspace_style::status_bar_sheet(bg_color, fg_color));
    if (details_content_)
        details_content_->set_colors(DetailsColors{bg_color, fg_color, entry_bg});
}

// The palette is fixed: the three getters return the style's constants whatever apply_theme set.
QString WorkspacePage::get_bg_color()
{
    return QString::fromLatin1(workspace_style::BG);
}

QString WorkspacePage::get_fg_color()
{
    return QString::fromLatin1(workspace_style::FG);
}

QString WorkspacePage::get_entry_bg()
{
    return QString::fromLatin1(workspace_style::ENTRY_BG);
}

// ---------------------------------------------------------------- reminders

void WorkspacePage::check_reminders()
{
    // The clock is passed as a callable, and each reminder text becomes an information box over
    // the root window.
    veltrano::check_reminders(
        *db_, [] { return QDateTime::currentDateTime(); },
        [this](const QString& text) { dialogs().show_info(root_, QString::fromUtf8(REMINDER_BOX_TITLE), text); });
}

void WorkspacePage::start_reminder_timer()
{
    // The ticker lives and dies with this page: a left workspace has closed its
    // connection and could show nothing anyway, and a timer on the GUI thread
    // runs its checks there without a thread outliving the page.
    auto* ticker = new QTimer(this);
    ticker->setObjectName(QStringLiteral("reminder_ticker"));
    ticker->setInterval(REMINDER_INTERVAL_MS);
    // Each tick runs check_reminders through guarded.
    connect(ticker, &QTimer::timeout, this, [this] { guarded([this] { check_reminders(); })(); });
    ticker->start();
}

}  // namespace veltrano::gui
