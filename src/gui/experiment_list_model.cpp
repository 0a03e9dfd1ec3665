#include "experiment_list_model.h"

#include "display_text.h"
#include "search_text.h"

namespace veltrano::gui {

ExperimentListModel::ExperimentListModel(QObject* parent) : QAbstractTableModel(parent)
{
    // The glyphs are small at the list's text size.
    mark_font_.setPointSize(14);
}

void ExperimentListModel::set_records(std::vector<ExperimentRecord> records)
{
    beginResetModel();
    records_ = std::move(records);
    search_titles_.clear();
    search_descriptions_.clear();
    search_titles_.reserve(records_.size());
    search_descriptions_.reserve(records_.size());
    // Lowered once here rather than at every keystroke of the search.
    for (const ExperimentRecord& record : records_) {
        search_titles_.push_back(lower_for_search(record.title));
        search_descriptions_.push_back(record.description ? lower_for_search(*record.description) : QString());
    }
    marks_.assign(records_.size(), 0);
    endResetModel();
}

void ExperimentListModel::clear_marks()
{
    beginResetModel();
    marks_.assign(records_.size(), 0);
    endResetModel();
}

const ExperimentRecord* ExperimentListModel::record(int row) const
{
    return row >= 0 && std::size_t(row) < records_.size() ? &records_[std::size_t(row)] : nullptr;
}

bool ExperimentListModel::has_row(const QModelIndex& index) const
{
    return index.isValid() && index.row() >= 0 && std::size_t(index.row()) < records_.size();
}

int ExperimentListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(records_.size());
}

int ExperimentListModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : 2;
}

QVariant ExperimentListModel::data(const QModelIndex& index, int role) const
{
    if (!has_row(index))
        return {};
    const std::size_t row = std::size_t(index.row());
    const bool mark_column = index.column() == MARK_COLUMN;
    switch (role) {
    case Qt::DisplayRole:
        if (mark_column)
            return marks_[row] ? CHECKED : UNCHECKED;
        return row_text(records_[row]);
    case Qt::CheckStateRole:
        if (mark_column)
            return marks_[row] ? Qt::Checked : Qt::Unchecked;
        return {};
    case Qt::TextAlignmentRole:
        return mark_column ? QVariant(int(Qt::AlignCenter)) : QVariant(int(Qt::AlignLeft | Qt::AlignVCenter));
    case Qt::FontRole:
        if (mark_column)
            return mark_font_;
        return {};
    case Qt::ToolTipRole: {
        // The narrow column cuts titles and dates; the whole row is a pointer away, as plain text,
        // and a title too long for any row comes as its capped start.
        const QString long_title = long_text_tooltip(records_[row].title);
        return long_title.isEmpty() ? plain_tooltip(row_text(records_[row])) : long_title;
    }
    default: return {};
    }
}

bool ExperimentListModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (role != Qt::CheckStateRole || index.column() != MARK_COLUMN || !has_row(index))
        return false;
    marks_[std::size_t(index.row())] = value.toInt() == Qt::Checked;
    Q_EMIT dataChanged(index, index, {Qt::CheckStateRole, Qt::DisplayRole});
    return true;
}

Qt::ItemFlags ExperimentListModel::flags(const QModelIndex& index) const
{
    Qt::ItemFlags flags = QAbstractTableModel::flags(index);
    if (index.column() == MARK_COLUMN && has_row(index))
        flags |= Qt::ItemIsUserCheckable;
    return flags;
}

QVariant ExperimentListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal)
        return {};
    if (role == Qt::DisplayRole)
        return section == TITLE_COLUMN ? QStringLiteral("Эксперимент") : QString();
    if (role == Qt::TextAlignmentRole)
        return section == MARK_COLUMN ? int(Qt::AlignCenter) : int(Qt::AlignLeft | Qt::AlignVCenter);
    return {};
}

QString ExperimentListModel::row_text(const ExperimentRecord& record)
{
    // The date part of the stored local timestamp.
    QStringView date(record.created_date);
    const qsizetype cut = date.indexOf(u'T');
    if (cut >= 0)
        date = date.left(cut);
    else if (const qsizetype blank = date.indexOf(u' '); blank >= 0)
        date = date.left(blank);
    // Only the start of a very long title: the row could show no more, and laying out all of it would freeze the
    // list. Isolated, so that direction marks in the title leave the date where it is.
    QString text = isolated(elided_for_display(record.title));
    text += QStringLiteral(" (");
    text += date;
    text += u')';
    return text;
}

}  // namespace veltrano::gui
