/*
 * Sets up the tree view for the experiment list as a flat, single-selection list that selects
 * whole rows and edits nothing in place, with a narrow fixed mark column. A delegate on that
 * column paints only the glyph and ignores every event. Each left-button release is emitted as a
 * viewport point before the tree view handles it.
 */
#include "experiment_list_view.h"

#include "experiment_list_model.h"

#include <QHeaderView>
#include <QMouseEvent>
#include <QStyledItemDelegate>

namespace veltrano::gui {

namespace {

// The mark column shows its glyph alone, without a check box, and leaves
// toggling to the workspace's rule: a release anywhere in the column.
class MarkDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // Returning false for every event means the delegate itself never changes the mark; the
    // workspace changes it through left_button_released.
    bool editorEvent(QEvent*, QAbstractItemModel*, const QStyleOptionViewItem&, const QModelIndex&) override
    {
        return false;
    }

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        // Without this flag cleared, the model's Qt::CheckStateRole would also draw a check box
        // beside the glyph text.
        option->features &= ~QStyleOptionViewItem::HasCheckIndicator;
    }
};

}  // namespace

ExperimentListView::ExperimentListView(QAbstractItemModel* model, QWidget* parent) : QTreeView(parent)
{
    setObjectName(QStringLiteral("experiments_tree"));
    setModel(model);
    setItemDelegateForColumn(ExperimentListModel::MARK_COLUMN, new MarkDelegate(this));
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setUniformRowHeights(true);
    setAllColumnsShowFocus(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setTextElideMode(Qt::ElideRight);
    QHeaderView* columns = header();
    columns->setStretchLastSection(true);
    columns->setSectionsMovable(false);
    columns->setSectionsClickable(false);
    // The minimum is lowered to 20 so the header does not widen the 30-pixel mark column set
    // below.
    columns->setMinimumSectionSize(20);
    columns->setSectionResizeMode(ExperimentListModel::MARK_COLUMN, QHeaderView::Fixed);
    columns->resizeSection(ExperimentListModel::MARK_COLUMN, 30);
}

void ExperimentListView::mouseReleaseEvent(QMouseEvent* event)
{
    // Answered before the view's own handling, as every release over the list.
    if (event->button() == Qt::LeftButton)
        Q_EMIT left_button_released(event->position().toPoint());
    // The base handler runs after the signal, so selection still follows the click as usual.
    QTreeView::mouseReleaseEvent(event);
}

}  // namespace veltrano::gui
