// The workspace's experiment list: the records of the last refresh, newest
// first, each with its mark and "{title} ({date})". The marks live only here
// and every rebuild of the list clears them.
#pragma once

#include "database.h"

#include <QAbstractTableModel>
#include <QFont>

#include <vector>

namespace veltrano::gui {

class ExperimentListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    // The mark glyphs are the displayed text of the mark column; its check
    // state (Qt::CheckStateRole) says the same.
    static inline const QString UNCHECKED = QStringLiteral("☐");
    static inline const QString CHECKED = QStringLiteral("☑");
    static constexpr int MARK_COLUMN = 0;
    static constexpr int TITLE_COLUMN = 1;

    explicit ExperimentListModel(QObject* parent = nullptr);

    // Every mark becomes "☐".
    void set_records(std::vector<ExperimentRecord> records);
    // A rebuild of the list with the same records.
    void clear_marks();

    const std::vector<ExperimentRecord>& records() const { return records_; }
    const ExperimentRecord* record(int row) const;
    // What the search matches: the lower-cased title and description.
    const QString& search_title(int row) const { return search_titles_[std::size_t(row)]; }
    const QString& search_description(int row) const { return search_descriptions_[std::size_t(row)]; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // "{title} ({YYYY-MM-DD})", the title isolated and cut for display (display_text.h).
    static QString row_text(const ExperimentRecord& record);

private:
    bool has_row(const QModelIndex& index) const;

    std::vector<ExperimentRecord> records_;
    std::vector<QString> search_titles_;
    std::vector<QString> search_descriptions_;
    std::vector<char> marks_;
    QFont mark_font_;
};

}  // namespace veltrano::gui
