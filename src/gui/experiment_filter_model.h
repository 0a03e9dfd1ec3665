// The experiment list as the workspace shows it: the rows whose lower-cased
// title or description contains the lower-cased search text, in list order.
// Row N here is what every command that works on rows means by position N.
#pragma once

#include <QSortFilterProxyModel>

#include <vector>

namespace veltrano {
struct ExperimentRecord;
}

namespace veltrano::gui {

class ExperimentListModel;

class ExperimentFilterModel : public QSortFilterProxyModel {
    Q_OBJECT
public:
    ExperimentFilterModel(ExperimentListModel* list, QObject* parent = nullptr);

    // Every record, whatever the search text; all unmarked.
    void set_records(std::vector<ExperimentRecord> records);
    // Blanks count as part of the text; the rebuilt list has no marks.
    void set_search_text(const QString& text);

    std::size_t size() const { return std::size_t(rowCount()); }
    const ExperimentRecord* record(std::size_t row) const;
    // "☑" becomes "☐", anything else "☑".
    void toggle_mark(std::size_t row);
    // Positions of the marked rows, in list order.
    std::vector<std::size_t> marked_rows() const;

protected:
    bool filterAcceptsRow(int source_row, const QModelIndex& source_parent) const override;

private:
    ExperimentListModel* list_;
    QString needle_;
};

}  // namespace veltrano::gui
