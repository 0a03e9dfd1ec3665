/*
 * Shows one experiment as a column of widgets: labels, read-only text areas, a separator, and a
 * parameters table painted by hand. parameter_rows turns the parameters text into rows.
 * ParametersTable measures them once in compute_geometry, and paintEvent, row_at, the tooltip and
 * the accessible grid all read the resulting row_tops_ and widths. DetailsView::show_experiment
 * clears the column and rebuilds it, and keeps pointers to the title, text areas and separator for
 * apply_widths, which clear resets. DetailsCanvas passes its viewport's width and height on each
 * resize, and those in turn call apply_widths and update_layout.
 */
#include "details_view.h"

#include "database.h"
#include "analysis/double_integration.h"
#include "display_text.h"
#include "json.h"
#include "metadata.h"
#include "workspace_style.h"

#include <QHBoxLayout>
#include <QHelpEvent>
#include <QLabel>
#include <QPaintEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QToolTip>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace veltrano::gui {

namespace {

using workspace_style::arial;

// Fills the outer frame and the header background, and draws each row's divider and each 1-pixel
// rule.
const QColor BLUE(0x21, 0x96, 0xF3);
// Sets the key column's width, and the value column's least width, counted in widths of "0".
constexpr int KEY_CHARS = 22;
// Counted once on each side of the table's inner area.
constexpr int FRAME = 3;  // 2-pixel border and 1 pixel of margin, both blue
// Space outside the blue frame, included in the widget's fixed size.
constexpr int MARGIN_LEFT = 10, MARGIN_RIGHT = 50, MARGIN_Y = 5;
// Caps the height of a text area, in lines, before the notes stretch.
constexpr int MAX_TEXT_LINES = 20;

// White space as a line of the parameters text is trimmed of it; the
// information separators count too.
bool is_blank(QChar c)
{
    // Code points 0x1c–0x1f are the four information separators, treated as blank alongside what
    // isSpace accepts.
    return c.isSpace() || (c.unicode() >= 0x1c && c.unicode() <= 0x1f);
}

// Returns a view into s without copying; a line of only blanks gives an empty view.
QStringView trimmed(QStringView s)
{
    qsizetype begin = 0, end = s.size();
    while (begin < end && is_blank(s[begin]))
        ++begin;
    while (end > begin && is_blank(s[end - 1]))
        --end;
    return s.sliced(begin, end - begin);
}

// Display settings in the older form: a JSON object with x_axis or spectrum_color.
bool is_display_settings_line(QStringView line)
{
    // Only a line braced at both ends is parsed, so ordinary lines skip the JSON parser.
    if (!line.startsWith(u'{') || !line.endsWith(u'}'))
        return false;
    // A line that fails to parse is not display settings, so it stays as an ordinary parameter
    // line.
    try {
        const QByteArray utf8 = line.toUtf8();
        const json::Value value = json::parse(std::string_view(utf8.constData(), std::size_t(utf8.size())));
        if (!value.is_object())
            return false;
        // Either key alone is enough to drop the line.
        return json::find(value.as_object(), u"x_axis") || json::find(value.as_object(), u"spectrum_color");
    } catch (const std::exception&) {
        return false;
    }
}

QLabel* make_label(const QString& text, const QFont& font, const DetailsColors& colors, const char* name)
{
    auto* label = new QLabel(text);
    label->setObjectName(QString::fromLatin1(name));
    // Plain text, so a title or value holding markup is shown literally.
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // set_colors applies the same style string when the colours change.
    label->setStyleSheet(QStringLiteral("background-color: %1; color: %2;").arg(colors.bg, colors.fg));
    return label;
}

// "YYYY-MM-DD HH:MM:SS" from a stored local timestamp; the fraction is dropped.
QString shown_timestamp(const QString& stored)
{
    // Only a value of at least 19 characters with 'T' or a space at index 10 is reshaped; its
    // first 19 characters are kept and index 10 becomes a space. Any other form is returned as
    // stored.
    if (stored.size() >= 19 && (stored[10] == u'T' || stored[10] == u' ')) {
        QString shown = stored.left(19);
        shown[10] = u' ';
        return shown;
    }
    return stored;
}

// A horizontal separator: a dark line over a light one.
class SeparatorLine : public QWidget {
public:
    // Two pixels high, one for each line paintEvent draws.
    SeparatorLine() { setFixedHeight(2); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.fillRect(0, 0, width(), 1, QColor(0xa0, 0xa0, 0xa0));
        p.fillRect(0, 1, width(), 1, Qt::white);
    }
};

// A widget with space around it, added to the column.
void add_padded(QVBoxLayout* column, QWidget* widget, int left, int top, int right, int bottom)
{
    // The trailing stretch keeps the widget at its own width at the left instead of letting it
    // fill the column.
    auto* row = new QHBoxLayout;
    row->setContentsMargins(left, top, right, bottom);
    row->setSpacing(0);
    row->addWidget(widget, 0, Qt::AlignLeft | Qt::AlignTop);
    row->addStretch(1);
    column->addLayout(row);
}

}  // namespace

// Runs in two passes: the first drops blank and display-settings lines, so rule_after can tell
// whether any kept line follows.
std::vector<ParameterRow> parameter_rows(const QString& parameters_text)
{
    std::vector<QStringView> kept;
    for (QStringView raw : QStringView(parameters_text).split(u'\n')) {
        const QStringView line = trimmed(raw);
        if (line.isEmpty() || is_display_settings_line(line))
            continue;
        kept.push_back(line);
    }
    std::vector<ParameterRow> rows;
    rows.reserve(kept.size());
    for (std::size_t i = 0; i < kept.size(); ++i) {
        const QStringView line = kept[i];
        // A bracketed line becomes a section row, always followed by a rule.
        if (line.startsWith(u'[') && line.endsWith(u']')) {
            rows.push_back({ParameterRow::Kind::Section, line.toString(), QString(), true});
            continue;
        }
        const qsizetype eq = line.indexOf(u'=');
        // A line without '=' gets an empty value and is skipped below. "a=b=c" splits at the first
        // '=', giving key "a" and value "b=c".
        const QStringView key = eq < 0 ? line : trimmed(line.left(eq));
        const QStringView value = eq < 0 ? QStringView() : trimmed(line.sliced(eq + 1));
        if (value.isEmpty())
            continue;
        // rule_after looks at kept lines, not rows, so an entry followed only by lines skipped for
        // an empty value still gets a rule.
        rows.push_back({ParameterRow::Kind::Entry, key.toString(), value.toString(), i + 1 < kept.size()});
    }
    return rows;
}

// ---------------------------------------------------------------- ParametersTable

ParametersTable::ParametersTable(const QString& parameters_text, QWidget* parent)
    : QWidget(parent), rows_(parameter_rows(parameters_text)), font_(arial(11, false)), bold_font_(arial(11, true))
{
    setObjectName(QStringLiteral("parameters"));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Geometry depends only on the rows and fonts, so the widget keeps one fixed size.
    compute_geometry();
}

void ParametersTable::compute_geometry()
{
    const QFontMetrics fm(font_);
    const QFontMetrics bold(bold_font_);
    // Widths in characters are counted in the width of "0", as label widths are.
    key_width_ = KEY_CHARS * fm.horizontalAdvance(u'0');
    const int header_value_width = KEY_CHARS * bold.horizontalAdvance(u'0');
    // The header has 8 pixels above and below its bold text; rows have 2.
    header_height_ = 8 + bold.height() + 8;
    row_height_ = 2 + fm.height() + 2;
    section_height_ = 2 + bold.height() + 2;

    int widest_value = 0;
    int widest_section = 0;
    row_tops_.clear();
    row_tops_.reserve(rows_.size());
    int y = 0;
    // row_tops_[i] is row i's top, measured from the start of the body. For example, two entries
    // of height 20, the first with a rule, give tops 0 and 21.
    for (const ParameterRow& row : rows_) {
        row_tops_.push_back(y);
        if (row.kind == ParameterRow::Kind::Section) {
            widest_section = std::max(widest_section, bold.horizontalAdvance(row.key));
            y += section_height_;
        } else {
            widest_value = std::max(widest_value, fm.horizontalAdvance(row.value));
            y += row_height_;
        }
        if (row.rule_after)
            y += 1;
    }
    value_width_ = std::max(widest_value, header_value_width);
    // Width = 5 + key + 3 + 1-pixel divider + 5 + value + 5, unless a section's text plus 5 on
    // each side is wider.
    inner_width_ = std::max(5 + key_width_ + 3 + 1 + 5 + value_width_ + 5, 5 + widest_section + 5);
    inner_height_ = header_height_ + y;
    size_ = QSize(MARGIN_LEFT + FRAME + inner_width_ + FRAME + MARGIN_RIGHT,
                  MARGIN_Y + FRAME + inner_height_ + FRAME + MARGIN_Y);
    setFixedSize(size_);
}

int ParametersTable::row_at(int y) const
{
    // Turns a widget y into a body y; anything above the body, or an empty table, gives -1.
    const int table_y = y - (MARGIN_Y + FRAME + header_height_);
    if (table_y < 0 || rows_.empty())
        return -1;
    // The row just before the first top greater than table_y contains it, so a rule's pixel
    // belongs to the row above. With tops 0 and 21, y 25 gives index 1. A y past the last row
    // still gives the last index.
    const auto it = std::upper_bound(row_tops_.begin(), row_tops_.end(), table_y);
    return int(it - row_tops_.begin()) - 1;
}

void ParametersTable::paintEvent(QPaintEvent* event)
{
    QPainter p(this);
    const int x0 = MARGIN_LEFT + FRAME;
    const int y0 = MARGIN_Y + FRAME;
    // Blue covers the frame and the header; white is then laid over the body only.
    p.fillRect(MARGIN_LEFT, MARGIN_Y, inner_width_ + 2 * FRAME, inner_height_ + 2 * FRAME, BLUE);
    p.fillRect(x0, y0 + header_height_, inner_width_, inner_height_ - header_height_, Qt::white);

    const QRect clip = event->rect();
    if (clip.top() < y0 + header_height_)
        paint_header(p);

    // Only the rows in the repainted band.
    int first = std::max(0, row_at(clip.top()));
    const int body_y = y0 + header_height_;
    for (std::size_t i = std::size_t(first); i < rows_.size(); ++i) {
        const int top = body_y + row_tops_[i];
        // Tops only increase, so the first row starting below the band ends the loop.
        if (top > clip.bottom())
            break;
        paint_row(p, rows_[i], top);
    }
}

int ParametersTable::line_x() const
{
    return MARGIN_LEFT + FRAME + 5 + key_width_ + 3;
}

void ParametersTable::paint_header(QPainter& p) const
{
    // White on blue.
    const int x0 = MARGIN_LEFT + FRAME;
    const int y0 = MARGIN_Y + FRAME;
    // The value column begins 5 pixels after the 1-pixel divider.
    const int value_x = line_x() + 1 + 5;
    const QFontMetrics bold(bold_font_);
    p.setFont(bold_font_);
    p.setPen(Qt::white);
    const int text_y = y0 + 8;
    p.drawText(QRect(x0 + 5, text_y, key_width_, bold.height()), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("Параметр"));
    // The header divider is inset 4 pixels from the header's top and bottom.
    p.fillRect(line_x(), y0 + 4, 1, header_height_ - 8, Qt::white);
    p.drawText(QRect(value_x, text_y, value_width_, bold.height()), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("Значение"));
}

void ParametersTable::paint_row(QPainter& p, const ParameterRow& row, int top) const
{
    const int x0 = MARGIN_LEFT + FRAME;
    const int value_x = line_x() + 1 + 5;
    int height;
    if (row.kind == ParameterRow::Kind::Section) {
        height = section_height_;
        p.setFont(bold_font_);
        p.setPen(Qt::black);
        // A section row's text may span the whole inner width, past the divider.
        p.drawText(QRect(x0 + 5, top + 2, inner_width_ - 10, height - 4),
                   Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, row.key);
    } else {
        height = row_height_;
        p.setFont(font_);
        p.setPen(Qt::black);
        // A longer key is cut off at the column's edge.
        p.save();
        // The text rect is made 1000 pixels wider so drawText neither elides nor wraps the key,
        // and the clip cuts it. save/restore keep that clip away from the value.
        p.setClipRect(QRect(x0 + 5, top, key_width_, height), Qt::IntersectClip);
        p.drawText(QRect(x0 + 5, top + 2, key_width_ + 1000, height - 4),
                   Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, row.key);
        p.restore();
        p.fillRect(line_x(), top + 2, 1, height - 4, BLUE);
        // value_width_ is at least the widest value, so values are never cut inside the widget.
        p.drawText(QRect(value_x, top + 2, value_width_ + 5, height - 4),
                   Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, row.value);
    }
    if (row.rule_after)
        p.fillRect(x0, top + height, inner_width_, 1, BLUE);
}

QString ParametersTable::tooltip_at(const QPoint& pos) const
{
    const int index = row_at(pos.y());
    if (index < 0 || std::size_t(index) >= rows_.size())
        return QString();
    const ParameterRow& row = rows_[std::size_t(index)];
    if (row.kind != ParameterRow::Kind::Entry)
        return QString();
    // The whole line when its key is cut off or its value runs past what the column shows.
    const QFontMetrics fm(font_);
    // value_right is in widget coordinates. When the canvas shows only part of the table, a value
    // running past the visible right edge earns the tooltip. With no visible region, only the key
    // is checked.
    const int value_right = line_x() + 1 + 5 + fm.horizontalAdvance(row.value);
    const QRect visible = visibleRegion().boundingRect();
    if (fm.horizontalAdvance(row.key) <= key_width_ && (visible.isEmpty() || value_right <= visible.right()))
        return QString();
    return row.key + QStringLiteral(" = ") + row.value;
}

bool ParametersTable::event(QEvent* event)
{
    if (event->type() == QEvent::ToolTip) {
        const auto* help = static_cast<QHelpEvent*>(event);
        const QString tip = tooltip_at(help->pos());
        if (!tip.isEmpty()) {
            QToolTip::showText(help->globalPos(), tip, this);
            return true;
        }
        // Any shown tip is hidden and the event reported as handled, so QWidget's own tooltip
        // handling does not run.
        QToolTip::hideText();
        event->ignore();
        return true;
    }
    return QWidget::event(event);
}

int ParametersTable::grid_rows() const
{
    return int(rows_.size());
}

int ParametersTable::grid_columns() const
{
    return 2;
}

QString ParametersTable::grid_heading(int column) const
{
    return column == 0 ? QStringLiteral("Параметр") : QStringLiteral("Значение");
}

QString ParametersTable::grid_cell_text(int row, int column) const
{
    if (row < 0 || std::size_t(row) >= rows_.size())
        return QString();
    const ParameterRow& shown = rows_[std::size_t(row)];
    return column == 0 ? shown.key : shown.value;
}

QRect ParametersTable::grid_cell_rect(int row, int column) const
{
    if (row < 0 || std::size_t(row) >= rows_.size())
        return QRect();
    const ParameterRow& shown = rows_[std::size_t(row)];
    // The same layout as paintEvent, moved into widget coordinates for the accessible grid.
    const int top = MARGIN_Y + FRAME + header_height_ + row_tops_[std::size_t(row)];
    const int height = shown.kind == ParameterRow::Kind::Section ? section_height_ : row_height_;
    const int x0 = MARGIN_LEFT + FRAME;
    if (shown.kind == ParameterRow::Kind::Section)
        return column == 0 ? QRect(x0, top, inner_width_, height) : QRect(x0 + inner_width_, top, 0, height);
    // The key cell ends at the divider; the value cell starts one pixel after it and runs to the
    // inner right edge.
    return column == 0 ? QRect(x0, top, line_x() - x0, height)
                       : QRect(line_x() + 1, top, x0 + inner_width_ - line_x() - 1, height);
}

// ---------------------------------------------------------------- DetailsView

DetailsView::DetailsView(QWidget* parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("ScrollableFrame"));
    // Widgets added through add_padded end up as direct children of this frame, which clear and
    // set_colors rely on.
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(0);
}

bool DetailsView::is_empty() const
{
    return column_->count() == 0;
}

void DetailsView::clear()
{
    // The pointers are reset first, so apply_widths, run from update_layout's callers, never
    // touches deleted widgets.
    title_ = nullptr;
    description_ = nullptr;
    notes_ = nullptr;
    separator_ = nullptr;
    const auto children = findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    for (QWidget* child : children) {
        child->hide();
        delete child;
    }
    // Deletes the row layouts and the final stretch once their widgets are gone, leaving count()
    // at 0 for is_empty.
    while (QLayoutItem* item = column_->takeAt(0))
        delete item;
    update_layout();
}

int DetailsView::text_area_lines(const QString& text)
{
    // For example, "a\nb\nc" gives 3, empty text gives 1, and 25 lines give 20.
    return std::min<int>(int(text.count(u'\n')) + 1, MAX_TEXT_LINES);
}

QPlainTextEdit* DetailsView::add_text_area(const QString& text, const DetailsColors& colors, const char* name)
{
    auto* area = new QPlainTextEdit;
    area->setObjectName(QString::fromLatin1(name));
    area->setFont(arial(11, false));
    area->setReadOnly(true);
    area->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    area->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    area->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    area->setLineWidth(1);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    QPalette pal = area->palette();
    pal.setColor(QPalette::Base, QColor(colors.entry_bg));
    pal.setColor(QPalette::Text, QColor(colors.fg));
    area->setPalette(pal);
    area->document()->setDocumentMargin(3);
    area->setPlainText(text);
    const int lines = text_area_lines(text);
    area->setProperty("lines", lines);
    // Exactly that many lines fit: each line takes its spacing rounded up.
    const int line_height = int(std::ceil(QFontMetricsF(area->font()).lineSpacing()));
    // Counts the document margin on both sides, the frame on both sides, and one more pixel. A
    // margin of 3 and a frame of 1 give 9, so three lines of 17 pixels need 60.
    const int margins = int(std::ceil(2 * area->document()->documentMargin())) + 2 * area->frameWidth() + 1;
    area->setFixedHeight(lines * line_height + margins);
    add_padded(column_, area, 10, 5, 10, 5);
    return area;
}

void DetailsView::show_experiment(const ExperimentRecord& record, const DetailsColors& colors)
{
    // Every call rebuilds the column from nothing.
    clear();
    const QFont normal = arial(11, false);
    const QFont bold = arial(11, true);

    // A very long title is cut for display: wrapping all of it would freeze the page.
    title_ = make_label(elided_for_display(record.title), arial(14, true), colors, "title");
    title_->setToolTip(long_text_tooltip(record.title));
    title_->setWordWrap(true);
    add_padded(column_, title_, 10, 5, 10, 5);
    add_padded(
        column_,
        make_label(QStringLiteral("Создано: ") + shown_timestamp(record.created_date), normal, colors, "created"), 10,
        0, 10, 0);
    add_padded(
        column_,
        make_label(QStringLiteral("Изменено: ") + shown_timestamp(record.modified_date), normal, colors, "modified"),
        10, 0, 10, 0);
    separator_ = new SeparatorLine;
    separator_->setObjectName(QStringLiteral("separator"));
    add_padded(column_, separator_, 10, 5, 10, 5);

    if (record.description && !record.description->isEmpty()) {
        QLabel* heading = make_label(QStringLiteral("Описание:"), bold, colors, "description_heading");
        add_padded(column_, heading, 10, 5, 10, 0);
        description_ = add_text_area(*record.description, colors, "description");
        // Ties the heading to its text area for mnemonics and accessibility.
        heading->setBuddy(description_);
    }
    if (record.parameters && !record.parameters->isEmpty()) {
        QLabel* heading = make_label(QStringLiteral("Параметры:"), bold, colors, "parameters_heading");
        add_padded(column_, heading, 10, 5, 10, 0);
        // The table keeps its own margins (10 left, 50 right, 5 above and below).
        auto* table = new ParametersTable(*record.parameters);
        heading->setBuddy(table);
        add_padded(column_, table, 0, 0, 0, 0);
    }
    if (record.notes && !record.notes->isEmpty()) {
        QLabel* heading = make_label(QStringLiteral("Примечания:"), bold, colors, "notes_heading");
        add_padded(column_, heading, 10, 5, 10, 0);
        notes_ = add_text_area(*record.notes, colors, "notes");
        heading->setBuddy(notes_);
        // The notes take the height the column has to spare, up to their whole text.
        notes_->setMinimumHeight(notes_->height());
        notes_->setMaximumHeight(QWIDGETSIZE_MAX);
        notes_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
        // A stretch of 1000 against the final stretch's 1 gives the notes' row nearly all of the
        // spare height.
        column_->setStretch(column_->count() - 1, 1000);
        // The last item is the row add_text_area just added. Left alignment alone, with no top
        // alignment, lets the notes fill the row vertically.
        static_cast<QBoxLayout*>(column_->itemAt(column_->count() - 1)->layout())->setAlignment(notes_, Qt::AlignLeft);
    }
    // Shown only when the metadata holds a double integral.
    if (const auto integral = metadata::double_integral(record.metadata)) {
        add_padded(column_,
                   make_label(QStringLiteral("Двойной интеграл: ") +
                                  analysis::format_integral(integral->value, integral->unit),
                              normal, colors, "double_integral"),
                   10, 5, 10, 0);
    }
    // Without notes, this stretch keeps the content at the top.
    column_->addStretch(1);
    // Shown now rather than when the layout gets round to it, so that the
    // natural size below counts them.
    for (QWidget* child : findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        child->show();
    // Widths are fixed before layout so wrapped title text is measured at its final width.
    apply_widths();
    update_layout();
}

void DetailsView::set_colors(const DetailsColors& colors)
{
    // Only direct children are recoloured; qobject_cast skips layouts, the separator and the
    // parameters table.
    for (QObject* child : children()) {
        if (auto* label = qobject_cast<QLabel*>(child)) {
            label->setStyleSheet(QStringLiteral("background-color: %1; color: %2;").arg(colors.bg, colors.fg));
        } else if (auto* area = qobject_cast<QPlainTextEdit*>(child)) {
            QPalette pal = area->palette();
            pal.setColor(QPalette::Base, QColor(colors.entry_bg));
            pal.setColor(QPalette::Text, QColor(colors.fg));
            area->setPalette(pal);
        }
    }
}

void DetailsView::set_available_width(int width)
{
    // Resize events repeat the same width, and an unchanged width skips the relayout.
    if (width == available_width_)
        return;
    available_width_ = width;
    apply_widths();
    update_layout();
}

void DetailsView::apply_widths()
{
    // The content is never narrower than the viewport. Inner width is the available width less 10
    // pixels on each side, but at least 120, so a width of 100 still gives 120.
    setMinimumWidth(std::max(available_width_, 0));
    const int inner = std::max(available_width_ - 20, 120);
    for (QWidget* w : {static_cast<QWidget*>(title_), static_cast<QWidget*>(description_),
                       static_cast<QWidget*>(notes_), separator_})
        if (w)
            w->setFixedWidth(inner);
    if (notes_) {
        // Growing past the whole wrapped text would only show empty lines.
        const QFontMetrics fm(notes_->font());
        // Adds the frame (the widget minus its contents rect), the document margins on both sides,
        // and 2 pixels.
        const int margins = notes_->height() - notes_->contentsRect().height() +
                            int(std::ceil(2 * notes_->document()->documentMargin())) + 2;
        const int text_width = inner - 2 * notes_->frameWidth() -
                               int(std::ceil(2 * notes_->document()->documentMargin()));
        // A rect 1<<24 high lets the whole wrapped text be measured, using the same wrapping flags
        // as the text area. One line spacing is added on top.
        const QRect whole = fm.boundingRect(QRect(0, 0, std::max(text_width, 1), 1 << 24),
                                            Qt::TextWordWrap | Qt::TextWrapAnywhere, notes_->toPlainText());
        // The cap never falls below the height set from the line count.
        notes_->setMaximumHeight(std::max(notes_->minimumHeight(), whole.height() + margins + fm.lineSpacing()));
    }
}

void DetailsView::set_available_height(int height)
{
    if (height == available_height_)
        return;
    available_height_ = height;
    // A least height equal to the viewport's gives the notes' stretch room to fill it; taller
    // content still grows past it.
    setMinimumHeight(std::max(height, 0));
    update_layout();
}

void DetailsView::update_layout()
{
    // invalidate and activate recompute the layout at once. adjustSize then resizes to the size
    // hint, within the least width and height set above.
    column_->invalidate();
    column_->activate();
    adjustSize();
}

// ---------------------------------------------------------------- DetailsCanvas

DetailsCanvas::DetailsCanvas(const QString& background, QWidget* parent) : QScrollArea(parent)
{
    setObjectName(QStringLiteral("details_canvas"));
    // The view sizes itself through update_layout; the canvas only scrolls it.
    setWidgetResizable(false);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // A parameters table wider than the column is reached sideways.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setAccessibleName(QStringLiteral("Сведения об эксперименте"));
    QPalette canvas_palette = viewport()->palette();
    canvas_palette.setColor(QPalette::Window, QColor(background));
    viewport()->setPalette(canvas_palette);
    viewport()->setAutoFillBackground(true);
    content_ = new DetailsView;
    setWidget(content_);
}

bool DetailsCanvas::viewportEvent(QEvent* event)
{
    switch (event->type()) {
    // The wheel is swallowed before QScrollArea sees it, so only the scrollbars scroll.
    case QEvent::Wheel: return true;
    case QEvent::Resize:
        // The viewport's size excludes the scrollbars, so the content matches the area it is
        // actually shown in.
        content_->set_available_width(viewport()->width());
        content_->set_available_height(viewport()->height());
        break;
    default: break;
    }
    return QScrollArea::viewportEvent(event);
}

}  // namespace veltrano::gui
