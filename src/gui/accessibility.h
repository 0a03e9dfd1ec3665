// What assistive technology learns about the program's controls: a name for
// every control, a table interface for grids that are painted or laid out by
// hand, and a description of every spectrum plot.
#pragma once

#include <QRect>
#include <QString>

class QCustomPlot;
class QWidget;

namespace veltrano::gui {

// A grid that shows cells without being an item view: it tells its table
// interface what it shows. A cell may be a control of its own (a day of the
// calendar), which the cell's press action presses.
class AccessibleGrid {
public:
    virtual ~AccessibleGrid() = default;
    virtual int grid_rows() const = 0;
    virtual int grid_columns() const = 0;
    virtual QString grid_heading(int column) const = 0;
    virtual QString grid_cell_text(int row, int column) const = 0;
    // In the grid widget's coordinates.
    virtual QRect grid_cell_rect(int row, int column) const = 0;
    virtual QWidget* grid_cell_widget(int /*row*/, int /*column*/) const { return nullptr; }
};

// Installs, once for the whole application: every control that is shown gets
// a name when it has none (a field after the label whose buddy it is, a button
// after its text or tool tip, a scroll bar after its direction); AccessibleGrid
// widgets get a table interface; plots describe what they show after every
// drawing.
void install_accessibility();

// Names the controls below widget now, as showing them would.
void name_controls(QWidget* widget);

// A label's text as a name: without the mnemonic ampersand and the closing colon.
QString name_from_label(const QString& label_text);

// "Ось X: …; ось Y: …; точек: N" for what the plot shows.
QString plot_description(const QCustomPlot* plot);

}  // namespace veltrano::gui
