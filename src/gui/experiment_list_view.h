// The view of the workspace's experiment list: a narrow mark column and the
// titles, one selected row at most. The workspace answers every release of
// the left button, the one that ends a double click included.
#pragma once

#include <QTreeView>

namespace veltrano::gui {

class ExperimentListView : public QTreeView {
    Q_OBJECT
public:
    explicit ExperimentListView(QAbstractItemModel* model, QWidget* parent = nullptr);

Q_SIGNALS:
    void left_button_released(const QPoint& viewport_pos);

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
};

}  // namespace veltrano::gui
