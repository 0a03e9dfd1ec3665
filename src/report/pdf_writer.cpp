// PDF reports are laid out here line by line with QTextLayout and painted
// straight onto QPdfWriter pages: every length is in points and converted
// once, data text is never read as markup, and each block is painted exactly
// once, on the page it was placed on.
#include "pdf_writer.h"

#include "console.h"
#include "report_content.h"
#include "report_font.h"
#include "report_graph.h"
#include "report_source.h"
#include "report_typography.h"
#include "spectrum_plot.h"
#include "user_errors.h"

#include <QBuffer>
#include <QColor>
#include <QFile>
#include <QFont>
#include <QFontMetricsF>
#include <QImage>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QSaveFile>
#include <QTextBoundaryFinder>
#include <QTextLayout>

#include <algorithm>
#include <array>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <queue>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

namespace veltrano::report {

namespace {

constexpr double INCH = 72.0;
constexpr double PAGE_WIDTH = 595.28;
constexpr double PAGE_HEIGHT = 841.89;
constexpr double MARGIN_LEFT = 72.0;
constexpr double MARGIN_RIGHT = 72.0;
constexpr double MARGIN_TOP = 72.0;
constexpr double MARGIN_BOTTOM = 18.0;
constexpr double FRAME_WIDTH = PAGE_WIDTH - MARGIN_LEFT - MARGIN_RIGHT;
// The page number stands on a baseline 20 pt above the bottom edge, inside the
// bottom margin; text stops a little above its digits so the two never meet.
constexpr double PAGE_NUMBER_BASELINE = 20.0;
constexpr double PAGE_NUMBER_SIZE = 9.0;
constexpr double TEXT_BOTTOM = PAGE_HEIGHT - std::max(MARGIN_BOTTOM, PAGE_NUMBER_BASELINE + PAGE_NUMBER_SIZE + 3.0);
constexpr int RESOLUTION = 1200;  // device pixels per inch
constexpr double EPS = 1e-6;

constexpr double GAP_005 = 0.05 * INCH;
constexpr double GAP_01 = 0.1 * INCH;
constexpr double GAP_015 = 0.15 * INCH;
constexpr double GAP_02 = 0.2 * INCH;
constexpr double GAP_03 = 0.3 * INCH;

constexpr double IMAGE_WIDTH = 5 * INCH;
constexpr double IMAGE_HEIGHT = 3 * INCH;

constexpr std::array<double, 4> COLUMN_WIDTHS = {1.6 * INCH, 1.3 * INCH, 1.6 * INCH, 1.3 * INCH};
constexpr double CELL_PAD_X = 6.0;
constexpr double CELL_PAD_Y = 3.0;
constexpr double GRID_WIDTH = 0.5;

const QColor TITLE_COLOR(0x1a, 0x23, 0x7e);
const QColor TABLE_COLOR(0x21, 0x96, 0xF3);
const QColor HEADER_TEXT_COLOR(0xF5, 0xF5, 0xF5);

struct Style {
    double size = 10;
    double leading = 12;
    Qt::Alignment alignment = Qt::AlignLeft;
    QColor color = Qt::black;
    double first_indent = 0;
    double space_before = 0;
    double space_after = 0;
    QTextOption::WrapMode wrap = QTextOption::WrapAtWordBoundaryOrAnywhere;
};

const Style NORMAL{};
const Style BODY{10, 12, Qt::AlignJustify, Qt::black, 18};
// Cells break at blanks where they can and inside a word where they must, so
// long keys without blanks still wrap inside their column.
const Style TABLE_CELL{9, 11, Qt::AlignLeft, Qt::black};
const Style TABLE_HEADER{10, 12, Qt::AlignLeft, HEADER_TEXT_COLOR};
const Style REPORT_TITLE{18, 22, Qt::AlignHCenter, TITLE_COLOR, 0, 0, 18};
const Style EXPERIMENT_TITLE{14, 18, Qt::AlignHCenter, TITLE_COLOR, 0, 12, 12};
const Style FOOTER{10, 12, Qt::AlignJustify, TITLE_COLOR};

// A paragraph collapses its runs of blanks and line breaks into single blanks,
// as flowing text does; every other character is set as it is.
QString flow_text(const QString& text)
{
    QString out;
    out.reserve(text.size());
    bool blank = false;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        const bool is_blank = u == u' ' || (u >= u'\t' && u <= u'\r') || u == 0x85 || u == 0x2028 || u == 0x2029;
        if (is_blank) {
            blank = !out.isEmpty();
            continue;
        }
        if (blank)
            out += u' ';
        blank = false;
        out += c;
    }
    return out;
}

// More letters than any line holds, even of the narrowest glyphs.
constexpr qsizetype LONG_WORD = 512;

// Where the lines of a paragraph may break, found once for the whole paragraph.
class LineBreaks {
public:
    explicit LineBreaks(const QString& text) : size_(text.size())
    {
        QTextBoundaryFinder finder(QTextBoundaryFinder::Line, text);
        for (qsizetype at = finder.toNextBoundary(); at >= 0; at = finder.toNextBoundary())
            at_.push_back(at);
    }
    // The first break after pos, or the end of the text.
    qsizetype next_after(qsizetype pos) const
    {
        const auto it = std::upper_bound(at_.begin(), at_.end(), pos);
        return it == at_.end() ? size_ : *it;
    }
    // The last break before pos, or -1.
    qsizetype before(qsizetype pos) const
    {
        const auto it = std::lower_bound(at_.begin(), at_.end(), pos);
        return it == at_.begin() ? -1 : *(it - 1);
    }

private:
    qsizetype size_;
    std::vector<qsizetype> at_;
};

QByteArray media_box(double width, double height)
{
    return QByteArrayLiteral("/MediaBox [0 0 ") + QByteArray::number(width, 'f', 6) + ' ' +
           QByteArray::number(height, 'f', 6) + ']';
}

// ---- A zlib stream of a figure's samples

// Qt deflates image samples at zlib's default level, which costs more than
// drawing the figure; the fastest level takes less than half the time for a
// somewhat larger stream.
constexpr int FIGURE_DEFLATE_LEVEL = 1;

}  // namespace

namespace detail {

QByteArray deflated_rgb(const QImage& source)
{
    const QImage image = source.format() == QImage::Format_RGB32 ? source
                                                                 : source.convertToFormat(QImage::Format_RGB32);
    // Qt packs the samples with vector instructions: a third of the time of a loop over the pixels.
    const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
    const qsizetype row_bytes = qsizetype(3) * rgb.width();
    const qsizetype size = row_bytes * rgb.height();
    QByteArray raw;
    if (rgb.bytesPerLine() == row_bytes) {
        raw = QByteArray::fromRawData(reinterpret_cast<const char*>(rgb.constBits()), size);
    } else {
        raw.resize(size);
        for (int y = 0; y < rgb.height(); ++y)
            std::copy_n(rgb.constScanLine(y), row_bytes, reinterpret_cast<uchar*>(raw.data()) + y * row_bytes);
    }
    QByteArray zlib = qCompress(raw, FIGURE_DEFLATE_LEVEL);
    if (zlib.size() <= 4)
        throw std::runtime_error("не удалось сжать изображение");
    zlib.remove(0, 4);  // qCompress's length prefix
    return zlib;
}

}  // namespace detail

namespace {

// ---- Figures handed to Qt's PDF engine already compressed

// Qt's PDF engine deflates the samples of every image at zlib's default level,
// which takes longer than drawing the figure. A figure goes in as a blank
// 1-bit image of its size instead, which Qt writes almost for free, and that
// image object is swapped in the file for the figure's own 8-bit RGB samples
// deflated here: the very samples Qt would have written, faster.

// Black and white 1-bit images are the only ones Qt copies as they are.
QImage blank_stand_in(QSize size)
{
    QImage blank(size, QImage::Format_Mono);
    blank.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
    blank.fill(0);
    return blank;
}

// A whole number written at `at` in `text`, and where it ends.
std::optional<std::pair<qint64, qsizetype>> number_at(QByteArrayView text, qsizetype at)
{
    qsizetype end = at;
    while (end < text.size() && end - at < 18 && text[end] >= '0' && text[end] <= '9')
        ++end;
    if (end == at)
        return std::nullopt;
    return std::make_pair(text.sliced(at, end - at).toLongLong(), end);
}

// The image object Qt wrote for a blank stand-in of `size`, and its length
// object, rewritten for RGB samples: where the swapped text lies.
struct SwappedImage {
    QByteArray text;  // the image object and its length object
    qsizetype replaced = 0;  // how much of what Qt wrote they replace
    qsizetype length_object_was = 0;  // where the length object began in what Qt wrote
    qsizetype length_object_is = 0;  // and in the text
};

// Qt writes "K 0 obj\n<<\n...\n/Length L 0 R\n/Filter /FlateDecode\n>>\nstream\n", the samples,
// "\nendstream\nendobj\n", then "L 0 obj\nN\nendobj\n"; nothing when what came
// is not that.
std::optional<SwappedImage> swap_image(const QByteArray& written, QSize size, const QByteArray& samples)
{
    static const QByteArray STREAM = QByteArrayLiteral(">>\nstream\n");
    static const QByteArray GRAY = QByteArrayLiteral("/BitsPerComponent 1\n/ColorSpace /DeviceGray\n");
    static const QByteArray RGB = QByteArrayLiteral("/BitsPerComponent 8\n/ColorSpace /DeviceRGB\n");
    const qsizetype head_end = written.indexOf(STREAM);
    if (head_end < 0)
        return std::nullopt;
    QByteArray head = written.first(head_end + STREAM.size());
    const auto object = number_at(head, 0);
    const QByteArray size_text = QByteArrayLiteral("/Width ") + QByteArray::number(size.width()) +
                                 QByteArrayLiteral("\n/Height ") + QByteArray::number(size.height()) + '\n';
    if (!object || !head.sliced(object->second).startsWith(" 0 obj\n<<\n") || !head.contains("/Subtype /Image\n") ||
        !head.contains(size_text) || head.count(GRAY) != 1 || !head.contains("/Filter /FlateDecode\n"))
        return std::nullopt;
    const qsizetype length_key = head.indexOf("/Length ");
    const auto length_object = length_key < 0 ? std::nullopt : number_at(head, length_key + 8);
    if (!length_object || !head.sliced(length_object->second).startsWith(" 0 R\n"))
        return std::nullopt;
    head.replace(GRAY, RGB);

    const QByteArray end_of_stream = QByteArrayLiteral("\nendstream\nendobj\n");
    const QByteArray length_head = QByteArray::number(length_object->first) + QByteArrayLiteral(" 0 obj\n");
    const qsizetype data_end = written.indexOf(end_of_stream + length_head, head_end + STREAM.size());
    if (data_end < 0)
        return std::nullopt;
    const qsizetype length_at = data_end + end_of_stream.size();
    const auto length = number_at(written, length_at + length_head.size());
    if (!length || length->first != data_end - (head_end + STREAM.size()) ||
        !QByteArrayView(written).sliced(length->second).startsWith("\nendobj\n"))
        return std::nullopt;

    SwappedImage swapped;
    swapped.replaced = length->second + 8;
    swapped.length_object_was = length_at;
    swapped.text = head + samples + end_of_stream;
    swapped.length_object_is = swapped.text.size();
    swapped.text += length_head + QByteArray::number(samples.size()) + QByteArrayLiteral("\nendobj\n");
    return swapped;
}

// Passes the file through to its target as Qt writes it, giving the pages the
// exact A4 box in place of Qt's whole points (text of the same length; a box
// split between two writes is held back until the rest of it comes) and
// swapping the figures' image objects. Objects behind a swapped one lie
// elsewhere than Qt counted, so the tail with the cross-reference table is
// held and its offsets moved before it goes out.
class PdfOutput : public QIODevice {
public:
    PdfOutput(QIODevice& target, QByteArray from, QByteArray to)
        : target_(target), from_(std::move(from)), to_(std::move(to))
    {}

    // What Qt writes until end_figure is the image object of a blank stand-in
    // of `size`, to go out with these samples.
    void begin_figure(QSize size, QByteArray samples)
    {
        flush_held();
        mode_ = Mode::Figure;
        figure_size_ = size;
        samples_ = std::move(samples);
    }

    // Throws when what came is not such an object. After a failed write Qt
    // writes no more, and finish tells of the failure.
    void end_figure()
    {
        mode_ = Mode::Passing;
        const QByteArray written = std::exchange(figure_, QByteArray());
        const QByteArray samples = std::exchange(samples_, QByteArray());
        if (failed_)
            return;
        const std::optional<SwappedImage> swapped = swap_image(written, figure_size_, samples);
        if (!swapped)
            throw std::runtime_error("изображение не встроено: неожиданный вывод PDF");
        const qint64 start = written_ - written.size();
        const qint64 shift = shift_at(start);
        moved_.emplace_back(start + swapped->length_object_was, start + shift + swapped->length_object_is);
        shifts_.push_back({start + swapped->replaced, shift + swapped->text.size() - swapped->replaced});
        pass_on(swapped->text);
        passing(QByteArrayView(written).sliced(swapped->replaced));
    }

    // Everything from here on is held until finish.
    void begin_tail()
    {
        flush_held();
        mode_ = Mode::Tail;
        tail_from_ = written_;
    }

    // Writes what was held back; false when any write failed.
    bool finish()
    {
        if (mode_ != Mode::Tail) {
            flush_held();
            return !failed_;
        }
        mode_ = Mode::Passing;
        if (failed_)
            return false;
        if (from_.size() == to_.size())
            tail_.replace(from_, to_);
        if (!shifts_.empty() && !move_offsets(tail_))
            throw std::runtime_error("таблица ссылок PDF не найдена");
        pass_on(tail_);
        tail_ = QByteArray();
        return !failed_;
    }

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* data, qint64 length) override
    {
        written_ += length;
        switch (mode_) {
        case Mode::Passing: passing(QByteArrayView(data, length)); break;
        case Mode::Figure: figure_.append(data, length); break;
        case Mode::Tail: tail_.append(data, length); break;
        }
        return failed_ ? -1 : length;
    }

private:
    enum class Mode { Passing, Figure, Tail };
    struct Shift {
        qint64 from;  // from this position as Qt counts on
        qint64 by;  // the file is this much longer
    };

    void passing(QByteArrayView bytes)
    {
        held_.append(bytes);
        if (from_.size() == to_.size())
            held_.replace(from_, to_);
        // Whatever may be the start of a box stays for the next write.
        const qsizetype keep = std::min<qsizetype>(held_.size(), std::max<qsizetype>(from_.size() - 1, 0));
        const qsizetype ready = held_.size() - keep;
        if (ready > 0) {
            pass_on(QByteArrayView(held_).first(ready));
            held_.remove(0, ready);
        }
    }

    void flush_held()
    {
        pass_on(held_);
        held_.clear();
    }

    void pass_on(QByteArrayView bytes)
    {
        if (!failed_ && !bytes.isEmpty() && target_.write(bytes.data(), bytes.size()) != bytes.size())
            failed_ = true;
    }

    qint64 shift_at(qint64 position) const
    {
        const auto after = std::upper_bound(shifts_.begin(), shifts_.end(), position,
                                            [](qint64 p, const Shift& s) { return p < s.from; });
        return after == shifts_.begin() ? 0 : (after - 1)->by;
    }

    // Where an object that Qt placed at `position` lies in the file.
    qint64 moved(qint64 position) const
    {
        for (const auto& [was, is] : moved_) {
            if (was == position)
                return is;
        }
        return position + shift_at(position);
    }

    // The entries of the table, all ten digits wide, and the number after
    // "startxref" at the end of the file.
    bool move_offsets(QByteArray& tail) const
    {
        const qsizetype start_key = tail.lastIndexOf("startxref\n");
        const auto table = start_key < 0 ? std::nullopt : number_at(tail, start_key + 10);
        if (!table)
            return false;
        const qsizetype at = table->first - tail_from_;
        if (at < 0 || at >= start_key || !QByteArrayView(tail).sliced(at).startsWith("xref\n0 "))
            return false;
        const auto count = number_at(tail, at + 7);
        if (!count || tail.at(count->second) != '\n')
            return false;
        constexpr qsizetype ENTRY = 20;  // "%010d 00000 n \n"
        const qsizetype entries = count->second + 1;
        if (entries + count->first * ENTRY > start_key)
            return false;
        for (qint64 i = 0; i < count->first; ++i) {
            const qsizetype entry = entries + i * ENTRY;
            if (tail.at(entry + 17) != 'n')
                continue;
            const auto offset = number_at(tail, entry);
            if (!offset || offset->second != entry + 10)
                return false;
            const QByteArray text = QByteArray::number(moved(offset->first)).rightJustified(10, '0');
            if (text.size() != 10)
                return false;
            tail.replace(entry, 10, text);
        }
        tail.replace(start_key + 10, table->second - (start_key + 10), QByteArray::number(moved(table->first)));
        return true;
    }

    QIODevice& target_;
    const QByteArray from_;
    const QByteArray to_;
    QByteArray held_;
    bool failed_ = false;
    Mode mode_ = Mode::Passing;
    qint64 written_ = 0;  // as Qt counts
    QSize figure_size_;
    QByteArray samples_;
    QByteArray figure_;
    std::vector<Shift> shifts_;
    std::vector<std::pair<qint64, qint64>> moved_;  // length objects: where Qt placed them, where they are
    qint64 tail_from_ = 0;
    QByteArray tail_;
};

// Whether this Qt writes images as swap_image expects: found once, on a
// small document whose table must then point at every object.
bool figures_can_be_swapped()
{
    static const bool works = [] {
        try {
            QBuffer sink;
            sink.open(QIODevice::WriteOnly);
            PdfOutput output(sink, media_box(1, 2), media_box(3, 4));
            output.open(QIODevice::WriteOnly);
            QImage sample(3, 2, QImage::Format_RGB32);
            sample.fill(qRgb(0x21, 0x96, 0xF3));
            {
                QPdfWriter writer(&output);
                QPainter painter;
                if (!painter.begin(&writer))
                    return false;
                output.begin_figure(sample.size(), detail::deflated_rgb(sample));
                painter.drawImage(QRectF(0, 0, 30, 20), blank_stand_in(sample.size()));
                output.end_figure();
                output.begin_tail();
                painter.end();
            }
            return output.finish() && detail::table_points_at_objects(sink.data());
        } catch (...) {
            return false;
        }
    }();
    return works;
}

// One paragraph broken into lines for a given width.
struct LaidText {
    std::unique_ptr<QTextLayout> layout;
    const Style* style = nullptr;
    int line_count() const { return layout ? layout->lineCount() : 0; }
    double height(int from, int to) const { return (to - from) * style->leading; }
};

// Lays the report out page by page; when it does not paint, it only counts
// the pages, with the very same line breaks, so that the contents can name
// the page each section starts on before any page is written.
class PdfPages {
public:
    // Qt places pages of whole points (595 x 842) and turns them upside down
    // at that height; the file is given the true A4 box as it is written, so
    // every drawing sits that much lower to keep its distance from the top edge.
    // Figures go through output when it is given.
    PdfPages(QPdfWriter& writer, bool painting, PdfOutput* output = nullptr)
        : writer_(writer), painting_(painting), output_(output), k_(RESOLUTION / INCH),
          shift_(writer.pageLayout().fullRectPoints().height() - PAGE_HEIGHT)
    {}

    void begin()
    {
        if (!painting_)
            return;
        if (!painter_.begin(&writer_))
            throw std::runtime_error("Не удалось начать PDF-документ");
        // Plots stay sharp: no JPEG for the images.
        painter_.setRenderHint(QPainter::LosslessImageRendering);
    }
    void end()
    {
        if (!painting_)
            return;
        if (output_)
            output_->begin_tail();
        painter_.end();
    }

    // Pages begun so far.
    int page() const { return page_; }

    void paragraph(const Style& style, const QString& text)
    {
        const LaidText laid = lay_out(style, flow_text(text), FRAME_WIDTH);
        if (started_content())
            advance(style.space_before);
        const int total = laid.line_count();
        int from = 0;
        while (from < total) {
            if (!room_for(style.leading)) {
                new_page();
                continue;
            }
            int fit = static_cast<int>(std::floor((TEXT_BOTTOM - y_ + EPS) / style.leading));
            fit = std::min(fit, total - from);
            // A first line alone at the foot of a page goes over with the rest.
            if (from == 0 && fit == 1 && total > 1 && has_content_) {
                new_page();
                continue;
            }
            draw_lines(laid, from, from + fit, MARGIN_LEFT, y_);
            y_ += laid.height(from, from + fit);
            from += fit;
            has_content_ = true;
        }
        advance(style.space_after);
    }

    void gap(double height)
    {
        if (started_content())
            advance(height);
    }

    void page_break()
    {
        if (has_content_)
            break_pending_ = true;
    }

    void table(const std::vector<std::pair<QString, QString>>& pairs)
    {
        double x = MARGIN_LEFT + (FRAME_WIDTH - table_width()) / 2;
        std::array<double, 5> edges{};
        for (std::size_t c = 0; c < 4; ++c) {
            edges[c] = x;
            x += COLUMN_WIDTHS[c];
        }
        edges[4] = x;

        std::vector<Row> rows;
        rows.push_back(make_row({QStringLiteral("Параметр"), QStringLiteral("Значение"), QStringLiteral("Параметр"),
                                 QStringLiteral("Значение")},
                                TABLE_HEADER, true));
        for (std::size_t i = 0; i < pairs.size(); i += 2) {
            std::array<QString, 4> cells{pairs[i].first, pairs[i].second, QString(), QString()};
            if (i + 1 < pairs.size()) {
                cells[2] = pairs[i + 1].first;
                cells[3] = pairs[i + 1].second;
            }
            rows.push_back(make_row(cells, TABLE_CELL, false));
        }

        // The header row does not stand alone at the foot of a page.
        double head = row_height(rows[0], 0, rows[0].lines());
        if (rows.size() > 1)
            head += row_height(rows[1], 0, rows[1].lines());
        start_page_if_needed();
        if (has_content_ && y_ + head > TEXT_BOTTOM + EPS && MARGIN_TOP + head <= TEXT_BOTTOM)
            new_page();

        for (const Row& row : rows) {
            const int total = row.lines();
            int from = 0;
            while (true) {
                start_page_if_needed();
                // A table that goes on over a page starts the page with its header row again.
                const bool page_top = !has_content_;
                if (page_top && !row.header) {
                    draw_row(rows.front(), 0, rows.front().lines(), edges);
                    has_content_ = true;
                }
                const int rest = total - from;
                const int fit = static_cast<int>(
                    std::floor((TEXT_BOTTOM - y_ - 2 * CELL_PAD_Y + EPS) / row.style->leading));
                int take = rest;
                if (fit < rest) {
                    // A row goes whole to the next page; only a row taller
                    // than a page is cut between its lines.
                    if (!page_top) {
                        new_page();
                        continue;
                    }
                    take = std::max(fit, 1);
                }
                draw_row(row, from, from + take, edges);
                has_content_ = true;
                from += take;
                if (from >= total)
                    break;
            }
        }
    }

    // A null image keeps its box empty. samples, when valid, are the image's
    // deflated samples (deflated_rgb).
    void image(const QImage& image, const std::shared_future<QByteArray>& samples = {})
    {
        start_page_if_needed();
        if (has_content_ && y_ + IMAGE_HEIGHT > TEXT_BOTTOM + EPS)
            new_page();
        const QRectF box(MARGIN_LEFT + (FRAME_WIDTH - IMAGE_WIDTH) / 2, y_, IMAGE_WIDTH, IMAGE_HEIGHT);
        if (painting_ && !image.isNull())
            draw_figure(device(box), image, samples);
        y_ += IMAGE_HEIGHT;
        has_content_ = true;
    }

private:
    struct Row {
        std::array<LaidText, 4> cells;
        const Style* style = nullptr;
        bool header = false;
        int lines() const
        {
            int n = 0;
            for (const LaidText& cell : cells)
                n = std::max(n, cell.line_count());
            return n;
        }
    };

    static double table_width()
    {
        double w = 0;
        for (const double c : COLUMN_WIDTHS)
            w += c;
        return w;
    }

    void draw_figure(const QRectF& box, const QImage& image, const std::shared_future<QByteArray>& samples)
    {
        if (!output_ || image.format() != QImage::Format_RGB32) {
            painter_.drawImage(box, image);
            return;
        }
        output_->begin_figure(image.size(), samples.valid() ? samples.get() : detail::deflated_rgb(image));
        painter_.drawImage(box, blank_stand_in(image.size()));
        output_->end_figure();
    }

    double dy(double y_pt) const { return (y_pt + shift_) * k_; }

    QRectF device(const QRectF& pt) const { return QRectF(pt.x() * k_, dy(pt.y()), pt.width() * k_, pt.height() * k_); }

    QFont font(double size) const
    {
        QFont f(veltrano::detail::report_font_family());
        f.setPointSizeF(size);
        f.setWeight(QFont::Normal);
        f.setItalic(false);
        f.setHintingPreference(QFont::PreferNoHinting);
        // Qt shapes without ligatures once a letter spacing is set: the
        // smallest one it knows (1/64 of a device pixel, 0.001 pt) keeps "fi"
        // two letters that copy and search as such, in every script.
        f.setLetterSpacing(QFont::AbsoluteSpacing, 1.0 / 64);
        return QFont(f, &writer_);
    }

    LaidText lay_out(const Style& style, const QString& text, double width) const
    {
        LaidText laid;
        laid.style = &style;
        if (text.isEmpty())
            return laid;
        laid.layout = std::make_unique<QTextLayout>(text, font(style.size), &writer_);
        QTextOption option(style.alignment);
        option.setWrapMode(style.wrap);
        option.setUseDesignMetrics(true);
        laid.layout->setTextOption(option);
        laid.layout->setCacheEnabled(true);
        QTextOption anywhere = option;
        anywhere.setWrapMode(QTextOption::WrapAnywhere);
        laid.layout->beginLayout();
        std::optional<LineBreaks> found;  // made once, for the first line that needs it
        auto breaks = [&]() -> const LineBreaks& {
            if (!found)
                found.emplace(text);
            return *found;
        };
        for (int i = 0;; ++i) {
            QTextLine line = laid.layout->createLine();
            if (!line.isValid())
                break;
            const double indent = i == 0 ? style.first_indent : 0.0;
            const double line_width = (width - indent) * k_;
            // Qt looks for the end of a word before it breaks one that does
            // not fit, on every line: a word of a million letters would cost a
            // million letters a line. A line that starts inside a word longer
            // than any line holds is broken anywhere at once, as Qt would end up.
            const int start = line.textStart();
            const bool in_long_word = style.wrap == QTextOption::WrapAtWordBoundaryOrAnywhere &&
                                      text.size() - start > LONG_WORD && breaks().next_after(start) - start > LONG_WORD;
            if (in_long_word)
                laid.layout->setTextOption(anywhere);
            line.setLineWidth(line_width);
            if (in_long_word)
                laid.layout->setTextOption(option);
            keep_number_with_word(text, line, line_width, breaks);
            // Baselines lie one font size below the top of each line box.
            line.setPosition(QPointF(indent * k_, (i * style.leading + style.size) * k_ - line.ascent()));
        }
        laid.layout->endLayout();
        return laid;
    }

    // A line that would end between a number and its unit or noun ("2048
    // точек", "12 мая", "60 дБ") ends at the break before the number instead;
    // the text itself is not changed.
    template <typename Breaks>
    static void keep_number_with_word(const QString& text, QTextLine& line, double line_width, Breaks breaks)
    {
        const int start = line.textStart();
        const int end = start + line.textLength();
        if (!parts_number_from_word(text, end))
            return;
        qsizetype at = breaks().before(end);
        while (at > start && parts_number_from_word(text, at))
            at = breaks().before(at);
        // A number and word that fill the line alone break where they must.
        if (at > start)
            line.setNumColumns(static_cast<int>(at - start), line_width);
    }

    void draw_lines(const LaidText& laid, int from, int to, double x, double top)
    {
        start_page_if_needed();
        if (!painting_)
            return;
        painter_.setPen(laid.style->color);
        const double shift = top - from * laid.style->leading;
        for (int i = from; i < to; ++i)
            laid.layout->lineAt(i).draw(&painter_, QPointF(x * k_, dy(shift)));
    }

    Row make_row(const std::array<QString, 4>& texts, const Style& style, bool header) const
    {
        Row row;
        row.style = &style;
        row.header = header;
        for (std::size_t c = 0; c < 4; ++c)
            row.cells[c] = lay_out(style, flow_text(texts[c]), COLUMN_WIDTHS[c] - 2 * CELL_PAD_X);
        return row;
    }

    static double row_height(const Row& row, int from, int to)
    {
        return (to - from) * row.style->leading + 2 * CELL_PAD_Y;
    }

    void draw_row(const Row& row, int from, int to, const std::array<double, 5>& edges)
    {
        const double height = row_height(row, from, to);
        if (!painting_) {
            y_ += height;
            return;
        }
        const QRectF box(edges[0], y_, edges[4] - edges[0], height);
        painter_.fillRect(device(box), row.header ? TABLE_COLOR : QColor(Qt::white));
        for (std::size_t c = 0; c < 4; ++c) {
            const LaidText& cell = row.cells[c];
            const int last = std::min(to, cell.line_count());
            if (from < last)
                draw_lines(cell, from, last, edges[c] + CELL_PAD_X, y_ + CELL_PAD_Y);
        }
        QPen pen(TABLE_COLOR, GRID_WIDTH * k_);
        pen.setCapStyle(Qt::SquareCap);
        painter_.setPen(pen);
        painter_.setBrush(Qt::NoBrush);
        painter_.drawLine(QPointF(edges[0] * k_, dy(y_)), QPointF(edges[4] * k_, dy(y_)));
        painter_.drawLine(QPointF(edges[0] * k_, dy(y_ + height)), QPointF(edges[4] * k_, dy(y_ + height)));
        for (const double x : edges)
            painter_.drawLine(QPointF(x * k_, dy(y_)), QPointF(x * k_, dy(y_ + height)));
        y_ += height;
    }

    bool started_content() const { return has_content_ && !break_pending_; }

    bool room_for(double height)
    {
        start_page_if_needed();
        return !has_content_ || y_ + height <= TEXT_BOTTOM + EPS;
    }

    // Space that runs past the foot of the page ends the page.
    void advance(double height)
    {
        y_ += height;
        if (y_ > TEXT_BOTTOM + EPS)
            break_pending_ = true;
    }

    void start_page_if_needed()
    {
        if (page_ == 0 || break_pending_)
            new_page();
    }

    void new_page()
    {
        if (painting_ && page_ > 0 && !writer_.newPage())
            throw std::runtime_error("Не удалось начать новую страницу PDF");
        ++page_;
        y_ = MARGIN_TOP;
        has_content_ = false;
        break_pending_ = false;
        if (painting_)
            draw_page_number();
    }

    void draw_page_number()
    {
        const QString text = QString::number(page_);
        const QFont f = font(PAGE_NUMBER_SIZE);
        const double width = QFontMetricsF(f, &writer_).horizontalAdvance(text);
        painter_.setFont(f);
        painter_.setPen(Qt::black);
        painter_.drawText(QPointF((PAGE_WIDTH - MARGIN_RIGHT) * k_ - width, dy(PAGE_HEIGHT - PAGE_NUMBER_BASELINE)),
                          text);
    }

    QPdfWriter& writer_;
    const bool painting_;
    PdfOutput* const output_;
    QPainter painter_;
    const double k_;  // device pixels per point
    const double shift_;  // points
    int page_ = 0;
    double y_ = MARGIN_TOP;
    bool has_content_ = false;
    bool break_pending_ = false;
};

void configure(QPdfWriter& writer, const QString& title)
{
    writer.setResolution(RESOLUTION);
    const QPageSize a4(QSizeF(PAGE_WIDTH, PAGE_HEIGHT), QPageSize::Point, QStringLiteral("A4"), QPageSize::ExactMatch);
    writer.setPageLayout(QPageLayout(a4, QPageLayout::Portrait, QMarginsF(0, 0, 0, 0), QPageLayout::Point));
    writer.setCreator(QStringLiteral("Veltrano"));
    writer.setTitle(title);
}

// A figure as the layout gets it: the image, or none; reserved keeps the
// place of a figure that the planning pass counted on but that failed later,
// so that the pages the contents name stay right.
struct Figure {
    QImage image;
    bool reserved = false;
    // The image's samples as the file holds them, deflated on a thread of
    // their own: deflating costs more than drawing or laying out a section,
    // and on the layout thread it alone would set the pace of the report.
    std::shared_future<QByteArray> samples;
};

// The sections, each followed by its figures, go from the GUI thread, which
// reads the store and draws the figures (plots are widgets), to the thread
// that lays out and writes the pages; a few at a time, so that memory stays
// flat. Embedding an image (Qt deflates its pixels) costs about as much as
// drawing it, so the two run side by side.
struct Work {
    std::optional<ReportSection> section;  // none: a figure of the section before
    int figures = 0;  // the section's spectra with points
    Figure figure;
};

class WorkQueue {
public:
    // False once the layout has stopped.
    bool push(Work work)
    {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return stopped_ || queue_.size() < CAPACITY; });
        if (stopped_)
            return false;
        queue_.push_back(std::move(work));
        changed_.notify_all();
        return true;
    }

    // Nothing once the work has stopped coming and all is taken.
    std::optional<Work> pop()
    {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return stopped_ || !queue_.empty(); });
        if (queue_.empty())
            return std::nullopt;
        Work work = std::move(queue_.front());
        queue_.pop_front();
        changed_.notify_all();
        return work;
    }

    // Either side is done: the drawing stops, and so does the layout once
    // the work already queued is taken.
    void stop()
    {
        const std::lock_guard lock(mutex_);
        stopped_ = true;
        changed_.notify_all();
    }

private:
    static constexpr std::size_t CAPACITY = 4;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Work> queue_;
    bool stopped_ = false;
};

bool has_figure(const SpectrumRecord& spectrum)
{
    return !spectrum.data_points.empty();
}

// Whether a figure can be drawn in the section's settings: a colour that no
// plot accepts fails every figure before any drawing.
bool figure_expected(const ReportDisplaySettings& settings)
{
    try {
        detail::report_plot_options(settings);
        return true;
    } catch (...) {
        return false;
    }
}

void lay_out_front(PdfPages& pages, const ReportContent& front, const std::vector<QString>& toc_entries)
{
    pages.paragraph(REPORT_TITLE, front.title);
    pages.gap(GAP_02);
    pages.paragraph(BODY, front.introduction);
    pages.gap(GAP_02);
    pages.paragraph(EXPERIMENT_TITLE, QStringLiteral("Содержание"));
    pages.gap(GAP_01);
    for (const QString& entry : toc_entries) {
        pages.paragraph(NORMAL, entry);
        pages.gap(GAP_005);
    }
    pages.page_break();
}

// next_figure gives the figure of each spectrum with points, in order.
template <typename NextFigure>
void lay_out_section(PdfPages& pages, const ReportSection& section, int figures, NextFigure next_figure)
{
    pages.page_break();
    pages.paragraph(EXPERIMENT_TITLE, section.heading);
    pages.gap(GAP_01);
    pages.paragraph(BODY, section.instrument_sentence);
    if (!section.registration_sentence.isEmpty())
        pages.paragraph(BODY, section.registration_sentence);
    if (!section.conditions.isEmpty())
        pages.paragraph(BODY, section.conditions);
    pages.gap(GAP_015);
    if (!section.parameter_pairs.empty()) {
        pages.table(section.parameter_pairs);
        pages.gap(GAP_015);
    }
    if (!section.figure_sentence.isEmpty()) {
        pages.paragraph(BODY, section.figure_sentence);
        pages.gap(GAP_015);
    }
    if (!section.integral_sentence.isEmpty()) {
        pages.paragraph(BODY, section.integral_sentence);
        pages.gap(GAP_015);
    }
    for (int i = 0; i < figures; ++i) {
        const Figure figure = next_figure();
        if (figure.image.isNull() && !figure.reserved)
            continue;
        pages.image(figure.image, figure.samples);
        pages.gap(GAP_02);
    }
}

void lay_out_closing(PdfPages& pages, const ReportContent& front)
{
    pages.gap(GAP_03);
    for (const QString& line : front.closing_lines)
        pages.paragraph(FOOTER, line);
}

int count_figures(const ReportSection& section)
{
    return static_cast<int>(std::count_if(section.spectra.begin(), section.spectra.end(), has_figure));
}

// A writer that is never painted on: it gives the layout the fonts and
// metrics of the real one.
struct MeasuringWriter {
    QBuffer sink;
    QPdfWriter writer{&sink};
    MeasuringWriter() { configure(writer, QString()); }
};

// On the layout thread: the pages, written as they are laid out.
void paint_report(QPdfWriter& writer, PdfOutput& output, const PdfPlan& plan, WorkQueue& work)
{
    PdfPages pages(writer, true, figures_can_be_swapped() ? &output : nullptr);
    pages.begin();
    if (!plan.first_pages.empty()) {
        lay_out_front(pages, plan.front, plan.toc_entries);
        while (std::optional<Work> item = work.pop()) {
            if (!item->section)
                throw std::runtime_error("figure without its section");
            const ReportSection section = std::move(*item->section);
            lay_out_section(pages, section, item->figures, [&] {
                std::optional<Work> next = work.pop();
                if (!next || next->section)
                    throw std::runtime_error("missing figure");
                return std::move(next->figure);
            });
        }
        lay_out_closing(pages, plan.front);
    }
    pages.end();
}

// On the GUI thread: reads each section, draws its figures and hands both on.
// for_each visits the sections as ReportSource::for_each_section does.
template <typename ForEach>
void feed_sections(ForEach for_each, WorkQueue& work)
{
    plot::FigureRenderer renderer;
    const bool swapped = figures_can_be_swapped();
    bool open = true;
    for_each([&](ReportSection& section) {
        if (!open)
            return;
        const ReportDisplaySettings display = section.display;
        const bool expected = figure_expected(display);
        std::vector<SpectrumRecord> spectra = std::move(section.spectra);
        section.spectra.clear();
        const int figures = static_cast<int>(std::count_if(spectra.begin(), spectra.end(), has_figure));
        open = work.push(Work{std::move(section), figures, {}});
        for (SpectrumRecord& spectrum : spectra) {
            if (!open || !has_figure(spectrum))
                continue;
            std::optional<QImage> drawn = detail::create_spectrum_figure(spectrum, display, renderer);
            spectrum.data_points = Points();  // drawn: the points are no longer needed
            Figure figure;
            if (drawn) {
                if (drawn->isNull())
                    console_line(QStringLiteral("Ошибка добавления изображения в PDF: пустое изображение"));
                else
                    figure.image = std::move(*drawn);
            }
            figure.reserved = figure.image.isNull() && expected;
            if (swapped && figure.image.format() == QImage::Format_RGB32)
                figure.samples = std::async(std::launch::async, [image = figure.image] {
                                     return detail::deflated_rgb(image);
                                 }).share();
            open = work.push(Work{std::nullopt, 0, std::move(figure)});
        }
    });
}

}  // namespace

namespace {

// A report of at most this many sections and points is read once: the
// planning pass keeps its sections for the pages, and the store is not read a
// second time. Larger ones are read twice, so that memory stays flat.
constexpr std::size_t KEPT_SECTIONS_LIMIT = 1000;
constexpr std::size_t KEPT_POINTS_LIMIT = 2'000'000;

// With keep, the sections read are moved there when the whole report stays
// within those limits; else it is left empty.
PdfPlan plan_pages(ReportSource& source, std::vector<ReportSection>* keep)
{
    register_report_font();
    MeasuringWriter measuring;
    PdfPlan plan;
    QString today_str;
    QStringList dates;
    std::vector<QString> headings;
    std::vector<QString> given_entries;
    std::vector<int> section_pages;
    std::size_t kept_points = 0;
    source.for_each_section([&](ReportSection& section) {
        if (headings.empty())
            today_str = section.context.format_date_today;
        if (!section.context.date_registered.isEmpty())
            dates.append(date_without_time(section.context.date_registered));
        headings.push_back(section.heading);
        given_entries.push_back(section.toc_entry);
        const bool expected = figure_expected(section.display);
        PdfPages pages(measuring.writer, false);
        lay_out_section(pages, section, count_figures(section), [&] { return Figure{QImage(), expected, {}}; });
        section_pages.push_back(pages.page());
        if (!keep)
            return;
        for (const SpectrumRecord& spectrum : section.spectra)
            kept_points += spectrum.data_points.size();
        if (kept_points > KEPT_POINTS_LIMIT || keep->size() >= KEPT_SECTIONS_LIMIT) {
            keep->clear();
            keep->shrink_to_fit();
            keep = nullptr;
            return;
        }
        keep->push_back(std::move(section));
    });
    if (headings.empty())
        return plan;
    plan.front = source.front_matter(today_str, static_cast<int>(headings.size()), dates);

    if (!source.composes_contents()) {
        plan.toc_entries = std::move(given_entries);
        int page = 2;
        for (const int pages : section_pages) {
            plan.first_pages.push_back(page);
            page += pages;
        }
        return plan;
    }
    // The contents name pages that follow the contents, whose own length
    // depends on those numbers: lay them out until the count stays.
    int front_pages = 1;
    for (int round = 0; round < 8; ++round) {
        plan.toc_entries.clear();
        plan.first_pages.clear();
        int page = front_pages + 1;
        for (std::size_t i = 0; i < headings.size(); ++i) {
            plan.first_pages.push_back(page);
            plan.toc_entries.push_back(toc_entry_text(static_cast<int>(i) + 1, headings[i], page));
            page += section_pages[i];
        }
        PdfPages pages(measuring.writer, false);
        lay_out_front(pages, plan.front, plan.toc_entries);
        if (pages.page() == front_pages)
            break;
        front_pages = pages.page();
    }
    return plan;
}

}  // namespace

PdfPlan plan_pdf_pages(ReportSource& source)
{
    return plan_pages(source, nullptr);
}

void write_pdf(ReportSource& source, const QString& output_path)
{
    try {
        // Opened first, so an unwritable target fails before any work; the
        // file only replaces the target on commit.
        QSaveFile file(output_path);
        if (!file.open(QIODevice::WriteOnly))
            throw std::runtime_error(file.errorString().toStdString());

        std::vector<ReportSection> kept;
        const PdfPlan plan = plan_pages(source, &kept);

        QSizeF written_size;
        {
            MeasuringWriter probe;
            written_size = probe.writer.pageLayout().fullRectPoints().size();
        }
        PdfOutput output(file, media_box(written_size.width(), written_size.height()),
                         media_box(PAGE_WIDTH, PAGE_HEIGHT));
        output.open(QIODevice::WriteOnly);

        WorkQueue work;
        std::exception_ptr layout_error;
        std::thread layout([&] {
            try {
                QPdfWriter writer(&output);
                configure(writer, plan.front.title);
                paint_report(writer, output, plan, work);
            } catch (...) {
                layout_error = std::current_exception();
            }
            work.stop();  // a failed layout takes no more work
        });
        try {
            if (!kept.empty()) {
                feed_sections(
                    [&](const auto& visit) {
                        for (ReportSection& section : kept)
                            visit(section);
                    },
                    work);
            } else if (!plan.first_pages.empty()) {
                feed_sections([&](const auto& visit) { source.for_each_section(visit); }, work);
            }
        } catch (...) {
            // The layout waits for work that will not come: stop it first.
            work.stop();
            layout.join();
            throw;
        }
        work.stop();
        layout.join();
        if (layout_error)
            std::rethrow_exception(layout_error);

        if (!output.finish() || !file.commit())
            throw std::runtime_error(file.errorString().toStdString());
    } catch (const ExperimentError&) {
        throw;  // a stored experiment that cannot be read, not a failure of the writer
    } catch (const std::exception& e) {
        console_line(QStringLiteral("Ошибка при создании PDF: ") + QString::fromUtf8(e.what()));
        throw;
    }
}

void write_pdf(const ReportContent& content, const QString& output_path)
{
    ContentReportSource source(content);
    write_pdf(source, output_path);
}

namespace detail {

bool table_points_at_objects(QByteArrayView pdf)
{
    const qsizetype start_key = pdf.lastIndexOf(QByteArrayView("startxref\n"));
    const auto table = start_key < 0 ? std::nullopt : number_at(pdf, start_key + 10);
    if (!table || table->first >= start_key || !pdf.sliced(table->first).startsWith("xref\n0 "))
        return false;
    const auto count = number_at(pdf, table->first + 7);
    if (!count)
        return false;
    const qsizetype entries = count->second + 1;
    for (qint64 i = 0; i < count->first; ++i) {
        const qsizetype entry = entries + i * 20;
        if (entry + 20 > start_key)
            return false;
        if (pdf[entry + 17] != 'n')
            continue;
        const auto offset = number_at(pdf, entry);
        if (!offset || offset->first >= pdf.size() ||
            !pdf.sliced(offset->first).startsWith(QByteArray::number(i) + QByteArrayLiteral(" 0 obj\n")))
            return false;
    }
    return true;
}

}  // namespace detail

}  // namespace veltrano::report
