/*
 * Builds the report selection page and handles its marks and its two buttons. The constructor lays
 * out the regions top to bottom, then adds one tree row per experiment and records its id in ids_,
 * so row N maps to ids_[N]. A mark is the text of column 0, toggled by an event filter on the
 * tree's viewport. generate_report collects the ids of marked rows and passes them, with the
 * chosen format, to run_report_flow. back_to_menu closes the shared database and drops both shared
 * pointers before emitting back_requested.
 */
#include "report_page.h"

#include "database.h"
#include "display_text.h"
#include "guard.h"
#include "icons.h"
#include "report_generator.h"
#include "window_frame.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMainWindow>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace veltrano::gui {

namespace {

// Every rule is scoped by an object name set in this file (ReportPage, experiments, ReportButton),
// so none reaches widgets outside this page.
const char* const PAGE_STYLE = R"(
QWidget#ReportPage { background-color: white; }
QWidget#ReportPage QLabel, QWidget#ReportPage QRadioButton { background-color: white; }
QTreeWidget#experiments {
    border: 1px solid #BBDEFB;
    font-size: 11pt;
}
QTreeWidget#experiments::item { padding: 3px 0px; }
QTreeWidget#experiments::item:selected { background-color: #0078D4; color: white; }
QTreeWidget#experiments QHeaderView::section {
    background-color: #E3F2FD;
    color: #0D47A1;
    border: none;
    border-right: 1px solid #BBDEFB;
    border-bottom: 1px solid #BBDEFB;
    padding: 4px 6px;
    font-weight: bold;
}
QPushButton#ReportButton {
    padding: 8px 24px;
    background-color: white;
    color: #2196F3;
    border: 1px solid #BBDEFB;
    border-radius: 6px;
}
QPushButton#ReportButton:hover { background-color: #E3F2FD; }
QPushButton#ReportButton:pressed { background-color: #BBDEFB; }
QPushButton#ReportButton:disabled { color: #999999; }
)";

QFont arial(int points, bool bold)
{
    QFont font(QStringLiteral("Arial"), points);
    font.setBold(bold);
    return font;
}

// "{title} ({YYYY-MM-DD})": the date part of the stored local timestamp; the
// title isolated and cut for display as in the workspace's list.
QString row_text(const ExperimentRecord& experiment)
{
    // For a stored "YYYY-MM-DDThh:mm:ss" the cut at 'T' leaves "YYYY-MM-DD"; a value with a space
    // instead keeps the part before it; one with neither is shown whole.
    QString date = experiment.created_date;
    const qsizetype cut = date.indexOf(QLatin1Char('T'));
    if (cut >= 0)
        date.truncate(cut);
    else
        date = date.section(QLatin1Char(' '), 0, 0);
    return QStringLiteral("%1 (%2)").arg(isolated(elided_for_display(experiment.title)), date);
}

// A line of widgets centred on the page, with space above and below.
QHBoxLayout* centred_line(QVBoxLayout* column)
{
    // Only a leading stretch is added here; each caller adds the trailing stretch after its
    // widgets, which is what centres the line.
    auto* line = new QHBoxLayout;
    line->setSpacing(0);
    line->addStretch();
    column->addSpacing(10);
    column->addLayout(line);
    column->addSpacing(10);
    return line;
}

void add_with_margin(QHBoxLayout* line, QWidget* widget, int margin)
{
    line->addSpacing(margin);
    line->addWidget(widget);
    line->addSpacing(margin);
}

}  // namespace

ReportPage::ReportPage(QMainWindow* root, std::shared_ptr<Database> db, std::shared_ptr<ReportGenerator> generator,
                       const std::vector<ExperimentRecord>& experiments, const QPixmap& save_icon,
                       const QPixmap& back_icon)
    : root_(root), db_(std::move(db)), generator_(std::move(generator))
{
    // Title and icon stay as the menu set them.
    set_root_background(root_, QStringLiteral("white"));
    // This object name must match the QWidget#ReportPage selectors in PAGE_STYLE.
    setObjectName(QStringLiteral("ReportPage"));
    setProperty("page", QStringLiteral("reports"));
    // A plain QWidget paints a style-sheet background only with this attribute set.
    setAttribute(Qt::WA_StyledBackground, true);
    setStyleSheet(QString::fromLatin1(PAGE_STYLE));
    // Must run before the loop below, which uses tree_ created here.
    build_widgets(save_icon, back_icon);
    // The mark glyphs are small in the list's text size.
    QFont mark_font = tree_->font();
    mark_font.setPointSize(14);
    for (const ExperimentRecord& experiment : experiments) {
        // Column 0 holds the mark glyph, not a check box; every row starts unmarked.
        auto* item = new QTreeWidgetItem(tree_, {UNCHECKED, row_text(experiment)});
        item->setToolTip(1, long_text_tooltip(experiment.title));
        item->setTextAlignment(0, Qt::AlignCenter);
        item->setFont(0, mark_font);
        // A long title is cut by the column; the whole row is a pointer away.
        item->setToolTip(0, item->text(1));
        item->setToolTip(1, item->text(1));
        // Pushed in the same order as the rows, which keeps the row-to-id mapping that
        // generate_report reads.
        ids_.push_back(experiment.id);
    }
    // QMainWindow deletes the previous central widget, the page being left.
    root_->setCentralWidget(this);
}

ReportPage::~ReportPage() = default;

void ReportPage::build_widgets(const QPixmap& save_icon, const QPixmap& back_icon)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(0);
    // The call order is the vertical order of the regions in the column.
    create_headings(column);
    create_experiment_list(column);
    create_format_line(column);
    create_buttons(column, save_icon, back_icon);
}

void ReportPage::create_headings(QVBoxLayout* column)
{
    auto* title = new QLabel(QStringLiteral("Создание отчета"), this);
    title->setObjectName(QStringLiteral("title"));
    title->setFont(arial(20, true));
    title->setStyleSheet(QStringLiteral("color: #2196F3;"));
    title->setAlignment(Qt::AlignCenter);
    column->addWidget(title);
    column->addSpacing(10);

    auto* prompt = new QLabel(QStringLiteral("Выберите эксперименты для отчета:"), this);
    prompt->setObjectName(QStringLiteral("prompt"));
    prompt->setFont(arial(12, true));
    column->addWidget(prompt, 0, Qt::AlignLeft);
    column->addSpacing(10);
}

void ReportPage::create_experiment_list(QVBoxLayout* column)
{
    // tree_ is assigned here, before the constructor fills it and before the viewport filter can
    // receive events.
    tree_ = new QTreeWidget(this);
    tree_->setObjectName(QStringLiteral("experiments"));
    tree_->setAccessibleName(QStringLiteral("Эксперименты для отчета"));
    tree_->setColumnCount(2);
    // The mark column has an empty header.
    tree_->setHeaderLabels({QString(), QStringLiteral("Эксперимент")});
    tree_->headerItem()->setTextAlignment(0, Qt::AlignCenter);
    tree_->headerItem()->setTextAlignment(1, Qt::AlignLeft | Qt::AlignVCenter);
    tree_->setRootIsDecorated(false);
    tree_->setItemsExpandable(false);
    tree_->setUniformRowHeights(true);
    tree_->setAllColumnsShowFocus(true);
    tree_->setSelectionMode(QAbstractItemView::SingleSelection);
    tree_->setSelectionBehavior(QAbstractItemView::SelectRows);
    // Marks are item text, so editing stays off to keep the glyphs out of the user's reach except
    // through clicks.
    tree_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tree_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    tree_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    QHeaderView* header = tree_->header();
    header->setStretchLastSection(true);
    header->setSectionsMovable(false);
    header->setMinimumSectionSize(30);
    // The mark column stays 30 px wide; the title column takes the rest through the stretched last
    // section.
    header->setSectionResizeMode(0, QHeaderView::Fixed);
    header->resizeSection(0, 30);
    // Marks change on release of the left button only, in the mark column.
    tree_->viewport()->installEventFilter(this);
    column->addSpacing(10);
    // Stretch factor 1 gives the list all spare height; the other rows keep their natural size.
    column->addWidget(tree_, 1);
    column->addSpacing(10);
}

void ReportPage::create_format_line(QVBoxLayout* column)
{
    QHBoxLayout* format_line = centred_line(column);
    auto* format_label = new QLabel(QStringLiteral("Формат отчета:"), this);
    format_label->setFont(arial(13, true));
    add_with_margin(format_line, format_label, 5);
    // The group makes the radio buttons exclusive and is parented to the page so it is deleted
    // with it.
    auto* group = new QButtonGroup(this);
    pdf_button_ = new QRadioButton(QStringLiteral("PDF"), this);
    auto* docx_button = new QRadioButton(QStringLiteral("DOCX"), this);
    for (QRadioButton* button : {pdf_button_, docx_button}) {
        button->setFont(arial(14, true));
        button->setCursor(Qt::PointingHandCursor);
        group->addButton(button);
        add_with_margin(format_line, button, 10);
    }
    pdf_button_->setObjectName(QStringLiteral("pdf"));
    docx_button->setObjectName(QStringLiteral("docx"));
    // PDF is the default; with an exclusive group exactly one button is then always checked.
    pdf_button_->setChecked(true);
    format_line->addStretch();
}

void ReportPage::create_buttons(QVBoxLayout* column, const QPixmap& save_icon, const QPixmap& back_icon)
{
    QHBoxLayout* button_line = centred_line(column);
    // Buttons are added left to right in call order, so "Создать отчет" is to the left of "Назад".
    auto make_button = [&](const QString& text, const QPixmap& icon) {
        auto* button = new QPushButton(text, this);
        button->setObjectName(QStringLiteral("ReportButton"));
        button->setFont(arial(14, false));
        button->setCursor(Qt::PointingHandCursor);
        set_button_icon(button, icon);
        add_with_margin(button_line, button, 5);
        return button;
    };
    QPushButton* create = make_button(QStringLiteral("Создать отчет"), save_icon);
    QPushButton* back = make_button(QStringLiteral("Назад"), back_icon);
    button_line->addStretch();
    // Both connections use this as context, so they end when the page is destroyed.
    connect(create, &QPushButton::clicked, this, guarded([this](bool) { generate_report(); }));
    connect(back, &QPushButton::clicked, this, guarded([this](bool) { back_to_menu(); }));
}

ReportFormat ReportPage::format_type() const
{
    // Only the PDF button is kept: in the exclusive group, PDF unchecked means DOCX is checked.
    return pdf_button_->isChecked() ? ReportFormat::pdf : ReportFormat::docx;
}

bool ReportPage::eventFilter(QObject* watched, QEvent* event)
{
    // Only left-button releases on the viewport are acted on; presses and other buttons pass
    // straight through.
    if (watched == tree_->viewport() && event->type() == QEvent::MouseButtonRelease) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton)
            guarded([this](const QPoint& pos) { on_tree_click(pos); })(mouse->position().toPoint());
    }
    // The event is never consumed, so the tree still handles the release and its row selection as
    // usual.
    return QWidget::eventFilter(watched, event);
}

void ReportPage::on_tree_click(const QPoint& viewport_pos)
{
    QTreeWidgetItem* item = tree_->itemAt(viewport_pos);
    // Releases on empty space below the rows or on the title column change nothing.
    if (!item || tree_->columnAt(viewport_pos.x()) != 0)
        return;
    // Anything other than CHECKED becomes CHECKED, so the mark flips on each click.
    item->setText(0, item->text(0) == CHECKED ? UNCHECKED : CHECKED);
}

void ReportPage::generate_report()
{
    std::vector<std::int64_t> ids;
    // Rows are walked in list order, so marks on rows 0 and 2 give {ids_[0], ids_[2]}; the bound
    // check skips a row without a recorded id.
    for (int row = 0; row < tree_->topLevelItemCount(); ++row)
        if (tree_->topLevelItem(row)->text(0) == CHECKED && std::size_t(row) < ids_.size())
            ids.push_back(ids_[std::size_t(row)]);
    // Fields follow ReportRequest's order: parent, ids, format, the warning for an empty
    // selection, and no status callback, since this page has no status bar.
    run_report_flow(*generator_, {root_,
                                  std::move(ids),
                                  format_type(),
                                  QStringLiteral("Пожалуйста, отметьте эксперимент(ы) для включения в отчет."),
                                  {}});
}

void ReportPage::back_to_menu()
{
    // The new menu opens a connection of its own.
    db_->close();
    // Once both pointers are reset, the page keeps neither object alive; whether they are
    // destroyed depends on other holders.
    generator_.reset();
    db_.reset();
    // Emitted last, so whatever reacts to the signal sees the connection already closed.
    Q_EMIT back_requested();
}

}  // namespace veltrano::gui
