/*
 * Shows the rows of the experiment list whose lowered title or description contains the lowered
 * search text, and reads and writes their marks by position in this view. Dynamic filtering is
 * off, so rows change only when the list resets.
 */
#include "experiment_filter_model.h"

#include "experiment_list_model.h"
#include "search_text.h"

#include <algorithm>

namespace veltrano::gui {

ExperimentFilterModel::ExperimentFilterModel(ExperimentListModel* list, QObject* parent)
    : QSortFilterProxyModel(parent), list_(list)
{
    // Rows change only when the list is rebuilt; a mark does not refilter.
    setDynamicSortFilter(false);
    setSourceModel(list_);
}

void ExperimentFilterModel::set_records(std::vector<ExperimentRecord> records)
{
    // An empty needle is contained in every string, so every record passes until a search is set.
    needle_.clear();
    list_->set_records(std::move(records));
}

void ExperimentFilterModel::set_search_text(const QString& text)
{
    needle_ = lower_for_search(text);
    // The list's reset, which clears the marks, also makes this model filter afresh.
    list_->clear_marks();
}

bool ExperimentFilterModel::filterAcceptsRow(int source_row, const QModelIndex&) const
{
    // Both sides are lowered: the needle here, the titles and descriptions once in the list.
    return list_->search_title(source_row).contains(needle_) || list_->search_description(source_row).contains(needle_);
}

const ExperimentRecord* ExperimentFilterModel::record(std::size_t row) const
{
    if (row >= size())
        return nullptr;
    // Maps the view's row to the list's row.
    return list_->record(mapToSource(index(int(row), ExperimentListModel::MARK_COLUMN)).row());
}

void ExperimentFilterModel::toggle_mark(std::size_t row)
{
    const QModelIndex cell = index(int(row), ExperimentListModel::MARK_COLUMN);
    if (!cell.isValid())
        return;
    const bool marked = cell.data(Qt::CheckStateRole).toInt() == Qt::Checked;
    // The proxy passes the mark to the list, which notifies both models.
    setData(cell, marked ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole);
}

std::vector<std::size_t> ExperimentFilterModel::marked_rows() const
{
    std::vector<std::size_t> marked;
    const int rows = rowCount();
    for (int row = 0; row < rows; ++row)
        if (index(row, ExperimentListModel::MARK_COLUMN).data(Qt::CheckStateRole).toInt() == Qt::Checked)
            marked.push_back(std::size_t(row));
    return marked;
}

}  // namespace veltrano::gui
