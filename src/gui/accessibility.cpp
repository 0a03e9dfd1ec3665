/*
 * Gives assistive technology names, table structure and plot descriptions. install_accessibility
 * puts a Namer on the whole application, and it names each widget when the widget gets its Polish
 * event, before the widget is first shown. It also installs grid_factory, which gives every
 * AccessibleGrid widget a GridAccessible. That table creates one CellAccessible per cell on
 * demand, registers it with QAccessible, and keeps its id until the table is destroyed. A plot's
 * description is rebuilt after every replot through a connection made once per plot.
 */
#include "accessibility.h"

#include "qcp.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollBar>
#include <QTextEdit>

#include <map>

namespace veltrano::gui {

namespace {

// Set on a name this module gave, so that it may follow what it names.
const char* const GIVEN_NAME = "veltrano_given_name";

// Marks every name it gives with GIVEN_NAME. A name set elsewhere is kept for good, while a name
// given here may be replaced later, for example when a label's text changes. An empty name never
// overwrites anything.
void give_name(QWidget* widget, const QString& name)
{
    if (name.isEmpty())
        return;
    if (!widget->accessibleName().isEmpty() && !widget->property(GIVEN_NAME).toBool())
        return;
    widget->setAccessibleName(name);
    widget->setProperty(GIVEN_NAME, true);
}

bool in_grid(const QWidget* widget)
{
    // Walks all ancestors, not just the direct parent, so a button nested in a cell's container
    // also counts as being in the grid.
    for (const QWidget* w = widget->parentWidget(); w; w = w->parentWidget())
        if (dynamic_cast<const AccessibleGrid*>(w))
            return true;
    return false;
}

void describe(QCustomPlot* plot)
{
    QString title;
    // Every text element is visited and each one overwrites title, so the last one in the layout
    // is used.
    for (int i = 0; i < plot->plotLayout()->elementCount(); ++i)
        if (auto* text = qobject_cast<QCPTextElement*>(plot->plotLayout()->elementAt(i)))
            title = text->text();
    // A plot titled "Поглощение" is named "График: Поглощение"; a plot without a title gets the
    // generic name.
    give_name(plot, title.isEmpty() ? QStringLiteral("График спектра") : QStringLiteral("График: ") + title);
    plot->setAccessibleDescription(plot_description(plot));
}

// Where widget stands in the layouts of its parent: the layout and its index there.
std::pair<QLayout*, int> place_in(QLayout* layout, const QWidget* widget)
{
    if (!layout)
        return {nullptr, -1};
    // Depth-first through nested layouts. The result is the innermost layout that holds the widget
    // directly, so "before it" means the item just before it in that same row or box.
    for (int i = 0; i < layout->count(); ++i) {
        QLayoutItem* item = layout->itemAt(i);
        if (item->widget() == widget)
            return {layout, i};
        if (item->layout()) {
            const auto found = place_in(item->layout(), widget);
            if (found.first)
                return found;
        }
    }
    return {nullptr, -1};
}

bool is_field(const QWidget* widget)
{
    return qobject_cast<const QLineEdit*>(widget) || qobject_cast<const QComboBox*>(widget) ||
           qobject_cast<const QAbstractSpinBox*>(widget) || qobject_cast<const QPlainTextEdit*>(widget) ||
           qobject_cast<const QTextEdit*>(widget);
}

// A field without a buddy label is named after the label right before it in its row.
void name_after_preceding_label(QWidget* field)
{
    if (!field->parentWidget())
        return;
    const auto [layout, index] = place_in(field->parentWidget()->layout(), field);
    // Index 0 has nothing before it, and -1 means the field was not found in its parent's layout.
    if (!layout || index <= 0)
        return;
    // The label becomes the field's buddy too: screen readers on Linux take a
    // choice list's label from that relation, not from its name.
    if (auto* label = qobject_cast<QLabel*>(layout->itemAt(index - 1)->widget())) {
        // A label that already has a buddy belongs to some other field and is left alone, so one
        // label never names two fields.
        if (!label->buddy()) {
            label->setBuddy(field);
            give_name(field, name_from_label(label->text()));
        }
    }
}

// Chooses one naming rule by widget kind and returns after the first kind that matches.
void name_one(QWidget* widget)
{
    if (auto* label = qobject_cast<QLabel*>(widget)) {
        // Names the buddy from the label's side too, so a field still gets the label's text when
        // its label is polished after the field.
        if (QWidget* buddy = label->buddy())
            give_name(buddy, name_from_label(label->text()));
        return;
    }
    if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
        // A grid's cells change their texts; the cells name themselves.
        if (in_grid(button))
            return;
        const QString text = name_from_label(button->text());
        // An icon-only button has no text, so it falls back to its tool tip, which may itself be
        // empty and then names nothing.
        give_name(button, text.isEmpty() ? button->toolTip() : text);
        return;
    }
    if (auto* bar = qobject_cast<QScrollBar*>(widget)) {
        give_name(bar, bar->orientation() == Qt::Vertical ? QStringLiteral("Вертикальная прокрутка")
                                                          : QStringLiteral("Горизонтальная прокрутка"));
        return;
    }
    if (is_field(widget)) {
        // The check also stops later Polish events from tying a label to a field that is already
        // named.
        if (widget->accessibleName().isEmpty())
            name_after_preceding_label(widget);
        return;
    }
    if (auto* plot = qobject_cast<QCustomPlot*>(widget)) {
        // The property makes sure the replot connection is made only once, however many times the
        // plot is polished.
        if (!plot->property("veltrano_described").toBool()) {
            plot->setProperty("veltrano_described", true);
            QObject::connect(plot, &QCustomPlot::afterReplot, plot, [plot] { describe(plot); });
        }
        describe(plot);
    }
}

class Namer : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Polish && watched->isWidgetType())
            name_one(static_cast<QWidget*>(watched));
        // Returning false lets every event go on to its target; the filter only watches.
        return false;
    }
};

class GridAccessible;

// One cell of an AccessibleGrid.
class CellAccessible : public QAccessibleInterface,
                       public QAccessibleTableCellInterface,
                       public QAccessibleActionInterface {
public:
    // A cell is not a QObject. It holds its grid by row and column and asks the grid for
    // everything each time, so its text and rect follow whatever the grid currently shows.
    CellAccessible(QWidget* grid_widget, const AccessibleGrid* grid, int row, int column)
        : grid_widget_(grid_widget), grid_(grid), row_(row), column_(column)
    {}

    // The QPointer becomes null when the grid widget is destroyed. A row beyond the grid's current
    // row count also makes the cell invalid.
    bool isValid() const override { return grid_widget_ && row_ < grid_->grid_rows(); }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override
    {
        return grid_widget_ && grid_widget_->window() ? grid_widget_->window()->windowHandle() : nullptr;
    }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(grid_widget_); }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QString text(QAccessible::Text t) const override
    {
        if (!isValid() || (t != QAccessible::Name && t != QAccessible::Value))
            return QString();
        const QString shown = grid_->grid_cell_text(row_, column_);
        if (t == QAccessible::Value)
            return shown;
        // Name says "пусто" for an empty cell so a screen reader has something to read, while
        // Value gives the shown text unchanged.
        return shown.isEmpty() ? QStringLiteral("пусто") : shown;
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override
    {
        if (!isValid())
            return QRect();
        const QRect local = grid_->grid_cell_rect(row_, column_);
        // Cells report their rect in grid coordinates; the accessibility API wants screen
        // coordinates, so only the top-left corner is mapped.
        return QRect(grid_widget_->mapToGlobal(local.topLeft()), local.size());
    }
    QAccessible::Role role() const override { return QAccessible::Cell; }
    QAccessible::State state() const override
    {
        QAccessible::State s;
        QWidget* cell = isValid() ? grid_->grid_cell_widget(row_, column_) : nullptr;
        if (!isValid() || !grid_widget_->isVisible())
            s.invisible = true;
        if (cell && !cell->isEnabled())
            s.disabled = true;
        if (cell && cell->hasFocus())
            s.focused = true;
        if (cell)
            s.focusable = cell->focusPolicy() != Qt::NoFocus;
        // A cell without its own widget is only painted text and cannot be edited.
        if (!cell)
            s.readOnly = true;
        return s;
    }
    void* interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::TableCellInterface)
            return static_cast<QAccessibleTableCellInterface*>(this);
        if (type == QAccessible::ActionInterface)
            return static_cast<QAccessibleActionInterface*>(this);
        return nullptr;
    }

    // Table cell.
    bool isSelected() const override { return false; }
    QList<QAccessibleInterface*> columnHeaderCells() const override { return {}; }
    QList<QAccessibleInterface*> rowHeaderCells() const override { return {}; }
    int columnIndex() const override { return column_; }
    int rowIndex() const override { return row_; }
    int columnExtent() const override { return 1; }
    int rowExtent() const override { return 1; }
    QAccessibleInterface* table() const override { return parent(); }

    // Actions: a cell that is a button is pressed.
    QStringList actionNames() const override { return pressable() ? QStringList{pressAction()} : QStringList(); }
    void doAction(const QString& name) override
    {
        // pressable has already checked through qobject_cast that the cell widget is an enabled
        // button, so the static_cast is only reached for a button.
        if (name == pressAction() && pressable())
            static_cast<QAbstractButton*>(grid_->grid_cell_widget(row_, column_))->click();
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    bool pressable() const
    {
        if (!isValid())
            return false;
        auto* button = qobject_cast<QAbstractButton*>(grid_->grid_cell_widget(row_, column_));
        return button && button->isEnabled();
    }

    QPointer<QWidget> grid_widget_;
    const AccessibleGrid* grid_;
    int row_;
    int column_;
};

class GridAccessible : public QAccessibleWidget, public QAccessibleTableInterface {
public:
    GridAccessible(QWidget* widget, const AccessibleGrid* grid)
        : QAccessibleWidget(widget, QAccessible::Table), grid_(grid)
    {}
    ~GridAccessible() override
    {
        // The cells were registered by cellAt, so they are deleted through QAccessible with their
        // ids, together with the table.
        for (const auto& [index, id] : cells_)
            QAccessible::deleteAccessibleInterface(id);
    }

    void* interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::TableInterface)
            return static_cast<QAccessibleTableInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }
    int childCount() const override { return grid_->grid_rows() * grid_->grid_columns(); }
    QAccessibleInterface* child(int index) const override
    {
        const int columns = grid_->grid_columns();
        if (index < 0 || index >= childCount() || columns == 0)
            return nullptr;
        // Children are numbered row by row. With 7 columns, index 15 gives row 2, column 1.
        return cellAt(index / columns, index % columns);
    }
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        for (const auto& [index, id] : cells_)
            if (QAccessible::accessibleInterface(id) == child)
                return index;
        return -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override
    {
        // Screen coordinates come in and are mapped into the widget, then every cell's rect is
        // searched in order.
        const QPoint local = widget()->mapFromGlobal(QPoint(x, y));
        for (int r = 0; r < grid_->grid_rows(); ++r)
            for (int c = 0; c < grid_->grid_columns(); ++c)
                if (grid_->grid_cell_rect(r, c).contains(local))
                    return cellAt(r, c);
        return nullptr;
    }

    // Table.
    QAccessibleInterface* caption() const override { return nullptr; }
    QAccessibleInterface* summary() const override { return nullptr; }
    QAccessibleInterface* cellAt(int row, int column) const override
    {
        if (row < 0 || column < 0 || row >= grid_->grid_rows() || column >= grid_->grid_columns())
            return nullptr;
        // The cache key uses the current column count. With 7 columns, row 2 and column 1 give key
        // 15, the same number child() uses.
        const int index = row * grid_->grid_columns() + column;
        const auto it = cells_.find(index);
        if (it != cells_.end())
            return QAccessible::accessibleInterface(it->second);
        auto* cell = new CellAccessible(widget(), grid_, row, column);
        // Registering gives the cell an id that QAccessible can look up again. Only that id is
        // cached, and later calls return the same interface.
        cells_[index] = QAccessible::registerAccessibleInterface(cell);
        return cell;
    }
    int selectedCellCount() const override { return 0; }
    QList<QAccessibleInterface*> selectedCells() const override { return {}; }
    QString columnDescription(int column) const override { return grid_->grid_heading(column); }
    QString rowDescription(int) const override { return QString(); }
    int selectedColumnCount() const override { return 0; }
    int selectedRowCount() const override { return 0; }
    int columnCount() const override { return grid_->grid_columns(); }
    int rowCount() const override { return grid_->grid_rows(); }
    QList<int> selectedColumns() const override { return {}; }
    QList<int> selectedRows() const override { return {}; }
    bool isColumnSelected(int) const override { return false; }
    bool isRowSelected(int) const override { return false; }
    bool selectRow(int) override { return false; }
    bool selectColumn(int) override { return false; }
    bool unselectRow(int) override { return false; }
    bool unselectColumn(int) override { return false; }
    void modelChange(QAccessibleTableModelChangeEvent*) override {}

private:
    const AccessibleGrid* grid_;
    mutable std::map<int, QAccessible::Id> cells_;
};

QAccessibleInterface* grid_factory(const QString&, QObject* object)
{
    auto* widget = qobject_cast<QWidget*>(object);
    // Returning null for any other widget leaves it to Qt's other factories and its defaults.
    if (const auto* grid = dynamic_cast<const AccessibleGrid*>(widget))
        return new GridAccessible(widget, grid);
    return nullptr;
}

void name_tree(QWidget* widget)
{
    name_one(widget);
    // findChildren searches recursively, so every descendant is named, not only direct children.
    for (QWidget* child : widget->findChildren<QWidget*>())
        name_one(child);
}

}  // namespace

void install_accessibility()
{
    static Namer* namer = nullptr;
    // The static pointer makes this run only once. If no application exists yet, nothing is
    // installed and a later call may still install.
    if (namer || !qApp)
        return;
    // Parented to the application, so the filter is destroyed with it.
    namer = new Namer(qApp);
    qApp->installEventFilter(namer);
    QAccessible::installFactory(grid_factory);
}

void name_controls(QWidget* widget)
{
    if (widget)
        name_tree(widget);
}

QString name_from_label(const QString& label_text)
{
    QString name = label_text;
    name.remove(u'&');
    // "  &Длина волны :  " loses its ampersand, then outer spaces, then the colon, and the second
    // trim drops the space that stood before the colon, giving "Длина волны".
    name = name.trimmed();
    if (name.endsWith(u':'))
        name.chop(1);
    return name.trimmed();
}

QString plot_description(const QCustomPlot* shown)
{
    // QCustomPlot offers its plottables to non-const callers only.
    auto* plot = const_cast<QCustomPlot*>(shown);
    int series = 0;
    qsizetype points = 0;
    // Only plottables with a one-dimensional data interface are counted. Two spectra of 100 and 50
    // points give "…; спектров: 2; точек: 150"; a single spectrum gives no count of spectra.
    for (int i = 0; i < plot->plottableCount(); ++i) {
        if (QCPPlottableInterface1D* data = plot->plottable(i)->interface1D()) {
            ++series;
            points += data->dataCount();
        }
    }
    if (series == 0)
        return QStringLiteral("Нет данных спектра");
    QString text = QStringLiteral("Ось X: %1; ось Y: %2").arg(plot->xAxis->label(), plot->yAxis->label());
    if (series > 1)
        text += QStringLiteral("; спектров: %1").arg(series);
    return text + QStringLiteral("; точек: %1").arg(points);
}

}  // namespace veltrano::gui
