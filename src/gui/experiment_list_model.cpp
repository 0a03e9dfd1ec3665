#include "experiment_list_model.h"

#include "database.h"

#include <algorithm>

namespace veltrano::gui {

ExperimentListModel::ExperimentListModel(QObject* parent) : QAbstractTableModel(parent)
{
    // The glyphs are small at the list's text size.
    mark_font_.setPointSize(14);
}

void ExperimentListModel::set_rows(std::vector<const ExperimentRecord*> rows)
{
    beginResetModel();
    rows_ = std::move(rows);
    marks_.assign(rows_.size(), 0);
    endResetModel();
}

int ExperimentListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int ExperimentListModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : 2;
}

QVariant ExperimentListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() < 0 || std::size_t(index.row()) >= rows_.size())
        return {};
    const std::size_t row = std::size_t(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return index.column() == MARK_COLUMN ? mark(row) : row_text(*rows_[row]);
    case Qt::TextAlignmentRole:
        return index.column() == MARK_COLUMN ? QVariant(int(Qt::AlignCenter))
                                             : QVariant(int(Qt::AlignLeft | Qt::AlignVCenter));
    case Qt::FontRole:
        if (index.column() == MARK_COLUMN)
            return mark_font_;
        return {};
    default:
        return {};
    }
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

const ExperimentRecord* ExperimentListModel::record(std::size_t row) const
{
    return row < rows_.size() ? rows_[row] : nullptr;
}

QString ExperimentListModel::mark(std::size_t row) const
{
    return is_marked(row) ? CHECKED : UNCHECKED;
}

bool ExperimentListModel::is_marked(std::size_t row) const
{
    return row < marks_.size() && marks_[row];
}

void ExperimentListModel::toggle_mark(std::size_t row)
{
    if (row >= marks_.size())
        return;
    marks_[row] = !marks_[row];
    const QModelIndex cell = index(int(row), MARK_COLUMN);
    Q_EMIT dataChanged(cell, cell, {Qt::DisplayRole});
}

std::vector<std::size_t> ExperimentListModel::marked_rows() const
{
    std::vector<std::size_t> marked;
    for (std::size_t i = 0; i < marks_.size(); ++i)
        if (marks_[i])
            marked.push_back(i);
    return marked;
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
    QString text;
    text.reserve(record.title.size() + date.size() + 3);
    text += record.title;
    text += QStringLiteral(" (");
    text += date;
    text += u')';
    return text;
}

namespace {

enum class Case { Caseless, Upper, Lower, Other };

// Letters and signs whose lower case is a fixed offset away, or themselves.
Case classify(char16_t c)
{
    if (c < 0x80)
        return (c >= u'A' && c <= u'Z') ? Case::Upper : Case::Caseless;
    if (c >= 0x0400 && c <= 0x042F)
        return Case::Upper;  // Ѐ..Џ, А..Я
    if (c >= 0x0430 && c <= 0x045F)
        return Case::Lower;  // а..я, ѐ..џ
    if ((c >= 0x00A0 && c <= 0x00BF) || (c >= 0x2000 && c <= 0x206F))
        return Case::Caseless;  // Latin-1 signs, general punctuation (dashes, quotes)
    return Case::Other;
}

char16_t lowered(char16_t c)
{
    if (c < 0x80)
        return char16_t(c + 0x20);
    return c <= 0x040F ? char16_t(c + 0x50) : char16_t(c + 0x20);
}

}  // namespace

QString lower_for_search(const QString& text)
{
    const qsizetype n = text.size();
    const char16_t* src = reinterpret_cast<const char16_t*>(text.constData());
    qsizetype first_upper = -1;
    for (qsizetype i = 0; i < n && first_upper < 0; ++i) {
        switch (classify(src[i])) {
        case Case::Upper: first_upper = i; break;
        case Case::Other: return text.toLower();
        default: break;
        }
    }
    if (first_upper < 0)
        return text;  // already lower case: shares the text
    QString out(n, Qt::Uninitialized);
    char16_t* dst = reinterpret_cast<char16_t*>(out.data());
    std::copy(src, src + first_upper, dst);
    for (qsizetype i = first_upper; i < n; ++i) {
        const char16_t c = src[i];
        switch (classify(c)) {
        case Case::Upper: dst[i] = lowered(c); break;
        case Case::Other: return text.toLower();
        default: dst[i] = c; break;
        }
    }
    return out;
}

}  // namespace veltrano::gui
