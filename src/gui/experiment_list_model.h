// The workspace's experiment list: a mark column and "{title} ({date})".
// Row N shows the N-th record handed in; marks live only here and every
// rebuild clears them.
#pragma once

#include <QAbstractTableModel>
#include <QFont>

#include <vector>

namespace veltrano {
struct ExperimentRecord;
}

namespace veltrano::gui {

class ExperimentListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    static inline const QString UNCHECKED = QStringLiteral("☐");
    static inline const QString CHECKED = QStringLiteral("☑");
    static constexpr int MARK_COLUMN = 0;
    static constexpr int TITLE_COLUMN = 1;

    explicit ExperimentListModel(QObject* parent = nullptr);

    // The records must outlive the model's use of them; every mark becomes "☐".
    void set_rows(std::vector<const ExperimentRecord*> rows);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    std::size_t size() const { return rows_.size(); }
    const ExperimentRecord* record(std::size_t row) const;
    const std::vector<const ExperimentRecord*>& rows() const { return rows_; }

    QString mark(std::size_t row) const;
    bool is_marked(std::size_t row) const;
    void toggle_mark(std::size_t row);
    // Positions of the marked rows, in list order.
    std::vector<std::size_t> marked_rows() const;

    // "{title} ({YYYY-MM-DD})".
    static QString row_text(const ExperimentRecord& record);

private:
    std::vector<const ExperimentRecord*> rows_;
    std::vector<char> marks_;
    QFont mark_font_;
};

// The full Unicode lower case of a text (a capital sigma that ends a word
// becomes the final sigma), with a fast path for the Latin and Cyrillic
// letters that titles are made of: the search lowers every title and
// description of the list at each refresh.
QString lower_for_search(const QString& text);

}  // namespace veltrano::gui
