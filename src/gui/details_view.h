// The middle column of the workspace: one experiment's title, dates,
// description, parameters table and notes.
#pragma once

#include <QFont>
#include <QFrame>
#include <QScrollArea>

#include "accessibility.h"

#include <vector>

class QLabel;
class QPainter;
class QPlainTextEdit;
class QVBoxLayout;

namespace veltrano {
struct ExperimentRecord;
}

namespace veltrano::gui {

// One row of the parameters table.
struct ParameterRow {
    enum class Kind { Section, Entry };
    Kind kind = Kind::Entry;
    QString key;  // a section row: the whole line, brackets included
    QString value;
    bool rule_after = false;  // a 1-pixel line follows the row
    bool operator==(const ParameterRow&) const = default;
};

// The rows a parameters text shows: sections, and "key = value" lines with a
// value; display settings of the older JSON form are left out.
std::vector<ParameterRow> parameter_rows(const QString& parameters_text);

// The parameters table, painted in one widget: even a few hundred lines cost
// no more than one widget.
class ParametersTable : public QWidget, public AccessibleGrid {
    Q_OBJECT
public:
    explicit ParametersTable(const QString& parameters_text, QWidget* parent = nullptr);

    // The whole "key = value" of the row at pos when the row does not show all of it, else empty.
    QString tooltip_at(const QPoint& pos) const;

    int grid_rows() const override;
    int grid_columns() const override;
    QString grid_heading(int column) const override;
    QString grid_cell_text(int row, int column) const override;
    QRect grid_cell_rect(int row, int column) const override;

    const std::vector<ParameterRow>& rows() const { return rows_; }
    QSize sizeHint() const override { return size_; }
    QSize minimumSizeHint() const override { return size_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;

private:
    void compute_geometry();
    int row_at(int y) const;
    // Where the blue line between keys and values stands.
    int line_x() const;
    void paint_header(QPainter& p) const;
    void paint_row(QPainter& p, const ParameterRow& row, int top) const;

    std::vector<ParameterRow> rows_;
    std::vector<int> row_tops_;  // in table coordinates, one per row
    QFont font_;
    QFont bold_font_;
    int key_width_ = 0;  // 22 characters
    int value_width_ = 0;  // the widest value, at least 22 characters
    int header_height_ = 0;
    int row_height_ = 0;
    int section_height_ = 0;
    int inner_width_ = 0;
    int inner_height_ = 0;
    QSize size_;
};

struct DetailsColors {
    QString bg = QStringLiteral("white");
    QString fg = QStringLiteral("black");
    QString entry_bg = QStringLiteral("white");
};

class DetailsView : public QFrame {
    Q_OBJECT
public:
    explicit DetailsView(QWidget* parent = nullptr);

    // Destroys everything shown.
    void clear();
    void show_experiment(const ExperimentRecord& record, const DetailsColors& colors);
    // The visible width of the column: text areas, title and separator keep
    // within it; the content never gets narrower.
    void set_available_width(int width);
    // The visible height of the column: the notes grow into what the rest leaves.
    void set_available_height(int height);
    // Lays the content out now and resizes it to its natural size.
    void update_layout();

    // Recolours what is shown: labels in bg and fg, text areas in entry_bg and fg.
    void set_colors(const DetailsColors& colors);

    bool is_empty() const;

    // Height in lines of a read-only text area: line breaks + 1, at most 20.
    static int text_area_lines(const QString& text);

private:
    QPlainTextEdit* add_text_area(const QString& text, const DetailsColors& colors, const char* name);
    void apply_widths();

    QVBoxLayout* column_ = nullptr;
    int available_width_ = 0;
    int available_height_ = 0;
    QLabel* title_ = nullptr;
    QPlainTextEdit* description_ = nullptr;
    QPlainTextEdit* notes_ = nullptr;
    QWidget* separator_ = nullptr;
};

// The middle column's canvas: it scrolls the details with its scrollbar only
// (no mouse wheel) and keeps them at least as wide as what it shows.
class DetailsCanvas : public QScrollArea {
    Q_OBJECT
public:
    explicit DetailsCanvas(const QString& background, QWidget* parent = nullptr);

    DetailsView* content() const { return content_; }

protected:
    bool viewportEvent(QEvent* event) override;

private:
    DetailsView* content_ = nullptr;
};

}  // namespace veltrano::gui
