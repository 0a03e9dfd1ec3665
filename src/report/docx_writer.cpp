// DOCX writer: our own minimal Office Open XML package (document, styles,
// settings, properties and the PNG figures). The document and the figures are
// written to a private folder as they are made, zipped from there with libzip
// and saved through QSaveFile, so that a failed save never leaves a partial file.
#include "docx_writer.h"

#include "console.h"
#include "report_content.h"
#include "pdf_writer.h"
#include "png_encoding.h"
#include "report_graph.h"
#include "report_source.h"
#include "report_typography.h"
#include "spectrum_plot.h"
#include "temp_files.h"
#include "user_errors.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QXmlStreamWriter>

#include <zip.h>

#include <cmath>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace veltrano::report {

namespace {

// Page geometry in twentieths of a point: A4 with 1 cm margins.
constexpr int PAGE_WIDTH = 11906;
constexpr int PAGE_HEIGHT = 16838;
constexpr int MARGIN = 567;
// Half of MARGIN, about 0.5 cm from the page edge to the header and footer text.
constexpr int HEADER_DISTANCE = 284;
// Usable width between the margins: 11906 − 2·567 = 10772. Split into four columns this gives
// COLUMN_WIDTH 2693, since integer division drops the remainder. That width is used both for the
// grid and for each cell.
constexpr int TEXT_WIDTH = PAGE_WIDTH - 2 * MARGIN;
constexpr int TABLE_COLUMNS = 4;
constexpr int COLUMN_WIDTH = TEXT_WIDTH / TABLE_COLUMNS;
constexpr int FIRST_LINE_INDENT = 432;  // 0.3 inch

// DrawingML measures sizes in English Metric Units, 914400 per inch, so IMAGE_WIDTH_EMU fixes
// every figure at 5 inches wide, with its height derived from the image's aspect.
constexpr qint64 EMU_PER_INCH = 914400;
constexpr qint64 IMAGE_WIDTH_EMU = 5 * EMU_PER_INCH;

const char* const HEADING_COLOR = "1A237E";
const char* const BORDER_COLOR = "2196F3";
const char* const FONT = "Arial";

// Namespace URIs of the WordprocessingML, relationship, drawing and picture vocabularies; elements
// written with them take the prefixes that build_body declares.
const QString W = QStringLiteral("http://schemas.openxmlformats.org/wordprocessingml/2006/main");
const QString R = QStringLiteral("http://schemas.openxmlformats.org/officeDocument/2006/relationships");
const QString WP = QStringLiteral("http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing");
const QString A = QStringLiteral("http://schemas.openxmlformats.org/drawingml/2006/main");
const QString PIC = QStringLiteral("http://schemas.openxmlformats.org/drawingml/2006/picture");
const QString PACKAGE_RELS = QStringLiteral("http://schemas.openxmlformats.org/package/2006/relationships");
const QString CONTENT_TYPES = QStringLiteral("http://schemas.openxmlformats.org/package/2006/content-types");

const QString DOCUMENT_TYPE = QStringLiteral(
    "application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml");

// A part of the package: its bytes, or the file that holds them.
struct Part {
    // Path inside the package, e.g. word/document.xml.
    QString name;
    QByteArray bytes;
    // When non-empty, zip_parts reads the part from this file and ignores bytes.
    QString file;
    // False stores the entry uncompressed; write_package sets it for the PNG figures.
    bool compress = true;
};

struct Media {
    QString file_name;  // image{N}.png, inside word/media
    // rId{N+2} for image N in word/_rels/document.xml.rels, referenced by the blip's r:embed.
    QString relationship_id;
};

// XML 1.0 allows no C0 controls but tab, LF and CR, no U+FFFE/U+FFFF and no
// unpaired surrogates; titles and parameters come from user files and may hold them.
QString xml_safe(const QString& text)
{
    QString out;
    out.reserve(text.size());
    const qsizetype n = text.size();
    // Walks UTF-16 code units. A high surrogate is kept only together with the low surrogate that
    // follows it, and both are consumed. Any other surrogate, forbidden control or noncharacter is
    // dropped rather than replaced, e.g. "a\x01b" becomes "ab".
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text.at(i);
        const char16_t u = c.unicode();
        if (c.isHighSurrogate()) {
            // A high surrogate followed by anything but a low one is dropped, and the next unit is
            // examined on its own in the next iteration.
            if (i + 1 < n && text.at(i + 1).isLowSurrogate()) {
                out.append(c);
                out.append(text.at(++i));
            }
            continue;
        }
        if (c.isLowSurrogate())
            continue;
        if (u < 0x20 && u != 0x09 && u != 0x0A && u != 0x0D)
            continue;
        if (u == 0xFFFE || u == 0xFFFF)
            continue;
        out.append(c);
    }
    return out;
}

QXmlStreamWriter& start_xml(QXmlStreamWriter& xml)
{
    // No whitespace is added between elements. The declaration is written with standalone="yes".
    xml.setAutoFormatting(false);
    xml.writeStartDocument(QStringLiteral("1.0"), true);
    return xml;
}

// Writes <w:{element} w:val="value"/>, the shape most WordprocessingML properties take.
void w_val(QXmlStreamWriter& xml, const QString& element, const QString& value)
{
    xml.writeEmptyElement(W, element);
    xml.writeAttribute(W, QStringLiteral("val"), value);
}

// ---- document body --------------------------------------------------------

struct ParagraphFormat {
    QString style;  // empty: Normal
    QString alignment;  // "center", "both" or empty
    // First-line indent in twentieths of a point; 0 writes no w:ind.
    int first_line = 0;
    // bold and color are applied to the run by write_run, not to the paragraph properties.
    bool bold = false;
    // Hex RGB without '#', e.g. HEADING_COLOR; empty leaves the style's colour in force.
    QString color;
};

// One run; LF becomes a line break and tab a tab, so the text shows as typed.
// A number and its unit or noun are joined by a no-break space: Word and
// LibreOffice break lines themselves and know no other way to keep them together.
void write_run(QXmlStreamWriter& xml, const QString& raw, const ParagraphFormat& format)
{
    // Control characters are stripped before no-break spaces are inserted, so the spacing pass
    // sees exactly the text that ends up in the XML.
    const QString text = with_no_break_spaces(xml_safe(raw));
    xml.writeStartElement(W, QStringLiteral("r"));
    // Run properties are written only when there is something to set; otherwise the run inherits
    // the paragraph style.
    if (format.bold || !format.color.isEmpty()) {
        xml.writeStartElement(W, QStringLiteral("rPr"));
        if (format.bold)
            xml.writeEmptyElement(W, QStringLiteral("b"));
        if (!format.color.isEmpty())
            w_val(xml, QStringLiteral("color"), format.color);
        xml.writeEndElement();
    }
    QString chunk;
    // Text is collected into chunk between breaks and tabs. Each flush writes one w:t with
    // xml:space preserve, so leading and trailing spaces of a chunk survive.
    auto flush = [&] {
        if (chunk.isEmpty())
            return;
        xml.writeStartElement(W, QStringLiteral("t"));
        xml.writeAttribute(QStringLiteral("xml:space"), QStringLiteral("preserve"));
        xml.writeCharacters(chunk);
        xml.writeEndElement();
        chunk.clear();
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == u'\r' || c == u'\n') {
            // CRLF counts as one break, and a lone CR or LF as one each; e.g. "a\r\nb" gives t(a),
            // br, t(b), while "a\n\nb" gives two br.
            if (c == u'\r' && i + 1 < text.size() && text.at(i + 1) == u'\n')
                ++i;
            flush();
            xml.writeEmptyElement(W, QStringLiteral("br"));
        } else if (c == u'\t') {
            flush();
            xml.writeEmptyElement(W, QStringLiteral("tab"));
        } else {
            chunk.append(c);
        }
    }
    // Writes whatever follows the last break or tab. A text stripped to nothing still yields a run
    // element with its properties.
    flush();
    xml.writeEndElement();  // r
}

void write_paragraph(QXmlStreamWriter& xml, const QString& text, const ParagraphFormat& format = {})
{
    xml.writeStartElement(W, QStringLiteral("p"));
    // pPr is written only when some paragraph property differs from Normal, with its children in
    // the order pStyle, ind, jc that the schema sequence expects.
    if (!format.style.isEmpty() || !format.alignment.isEmpty() || format.first_line != 0) {
        xml.writeStartElement(W, QStringLiteral("pPr"));
        if (!format.style.isEmpty())
            w_val(xml, QStringLiteral("pStyle"), format.style);
        if (format.first_line != 0) {
            xml.writeEmptyElement(W, QStringLiteral("ind"));
            xml.writeAttribute(W, QStringLiteral("firstLine"), QString::number(format.first_line));
        }
        if (!format.alignment.isEmpty())
            w_val(xml, QStringLiteral("jc"), format.alignment);
        xml.writeEndElement();
    }
    // Empty text writes no run, leaving an empty but valid paragraph; this is how write_cell fills
    // blank cells.
    if (!text.isEmpty())
        write_run(xml, text, format);
    xml.writeEndElement();
}

void write_empty_paragraph(QXmlStreamWriter& xml)
{
    // A bare <w:p/> used as vertical space, e.g. after the introduction and after each figure.
    xml.writeEmptyElement(W, QStringLiteral("p"));
}

void write_page_break(QXmlStreamWriter& xml)
{
    // A run that holds only a page break. write_section puts one before every section, so each
    // section starts on a new page.
    xml.writeStartElement(W, QStringLiteral("p"));
    xml.writeStartElement(W, QStringLiteral("r"));
    xml.writeEmptyElement(W, QStringLiteral("br"));
    xml.writeAttribute(W, QStringLiteral("type"), QStringLiteral("page"));
    xml.writeEndElement();
    xml.writeEndElement();
}

void write_text_paragraph(QXmlStreamWriter& xml, const QString& text)
{
    // Body text: justified ("both"), in Normal style, with FIRST_LINE_INDENT on the first line.
    write_paragraph(xml, text, {{}, QStringLiteral("both"), FIRST_LINE_INDENT, false, {}});
}

void write_heading(QXmlStreamWriter& xml, const QString& style, const QString& text)
{
    // The run colour HEADING_COLOR overrides the colour the heading style sets, since run
    // properties take precedence over the paragraph style.
    write_paragraph(xml, text, {style, QStringLiteral("center"), 0, false, QString::fromLatin1(HEADING_COLOR)});
}

void write_cell(QXmlStreamWriter& xml, const QString& text)
{
    // Each cell carries its own width in dxa (twentieths of a point), matching the grid columns.
    xml.writeStartElement(W, QStringLiteral("tc"));
    xml.writeStartElement(W, QStringLiteral("tcPr"));
    xml.writeEmptyElement(W, QStringLiteral("tcW"));
    xml.writeAttribute(W, QStringLiteral("w"), QString::number(COLUMN_WIDTH));
    xml.writeAttribute(W, QStringLiteral("type"), QStringLiteral("dxa"));
    xml.writeEndElement();
    // A cell must end with a paragraph, empty cells included.
    write_paragraph(xml, text);
    xml.writeEndElement();
}

// Takes exactly TABLE_COLUMNS texts as a reference to an array, so a row can never have a
// different cell count from the grid.
void write_row(QXmlStreamWriter& xml, const QString (&cells)[TABLE_COLUMNS], bool header = false)
{
    xml.writeStartElement(W, QStringLiteral("tr"));
    if (header) {
        // Repeated at the top of every page the table goes on to.
        xml.writeStartElement(W, QStringLiteral("trPr"));
        xml.writeEmptyElement(W, QStringLiteral("tblHeader"));
        xml.writeEndElement();
    }
    for (const QString& cell : cells)
        write_cell(xml, cell);
    xml.writeEndElement();
}

void write_parameter_table(QXmlStreamWriter& xml, const std::vector<std::pair<QString, QString>>& pairs)
{
    // The table spans TEXT_WIDTH with a fixed layout, so columns keep COLUMN_WIDTH instead of
    // resizing to their content. Its own borders (sz 8, in eighths of a point, so 1 pt) in
    // BORDER_COLOR replace the thinner TableGrid ones.
    xml.writeStartElement(W, QStringLiteral("tbl"));
    xml.writeStartElement(W, QStringLiteral("tblPr"));
    w_val(xml, QStringLiteral("tblStyle"), QStringLiteral("TableGrid"));
    xml.writeEmptyElement(W, QStringLiteral("tblW"));
    xml.writeAttribute(W, QStringLiteral("w"), QString::number(TEXT_WIDTH));
    xml.writeAttribute(W, QStringLiteral("type"), QStringLiteral("dxa"));
    xml.writeStartElement(W, QStringLiteral("tblBorders"));
    for (const char* edge : {"top", "left", "bottom", "right", "insideH", "insideV"}) {
        xml.writeEmptyElement(W, QString::fromLatin1(edge));
        xml.writeAttribute(W, QStringLiteral("val"), QStringLiteral("single"));
        xml.writeAttribute(W, QStringLiteral("sz"), QStringLiteral("8"));
        xml.writeAttribute(W, QStringLiteral("space"), QStringLiteral("0"));
        xml.writeAttribute(W, QStringLiteral("color"), QString::fromLatin1(BORDER_COLOR));
    }
    xml.writeEndElement();  // tblBorders
    xml.writeEmptyElement(W, QStringLiteral("tblLayout"));
    xml.writeAttribute(W, QStringLiteral("type"), QStringLiteral("fixed"));
    xml.writeEmptyElement(W, QStringLiteral("tblLook"));
    xml.writeAttribute(W, QStringLiteral("val"), QStringLiteral("04A0"));
    xml.writeAttribute(W, QStringLiteral("firstRow"), QStringLiteral("1"));
    xml.writeAttribute(W, QStringLiteral("lastRow"), QStringLiteral("0"));
    xml.writeAttribute(W, QStringLiteral("firstColumn"), QStringLiteral("1"));
    xml.writeAttribute(W, QStringLiteral("lastColumn"), QStringLiteral("0"));
    xml.writeAttribute(W, QStringLiteral("noHBand"), QStringLiteral("0"));
    xml.writeAttribute(W, QStringLiteral("noVBand"), QStringLiteral("1"));
    xml.writeEndElement();  // tblPr

    xml.writeStartElement(W, QStringLiteral("tblGrid"));
    for (int i = 0; i < TABLE_COLUMNS; ++i) {
        xml.writeEmptyElement(W, QStringLiteral("gridCol"));
        xml.writeAttribute(W, QStringLiteral("w"), QString::number(COLUMN_WIDTH));
    }
    xml.writeEndElement();

    // The header texts read parameter and value twice, once for each of the two pairs that a row
    // shows.
    const QString header[TABLE_COLUMNS] = {QStringLiteral("Параметр"), QStringLiteral("Значение"),
                                           QStringLiteral("Параметр"), QStringLiteral("Значение")};
    write_row(xml, header, true);
    // Pairs go two per row, left then right. With an odd count the last row's right half stays
    // empty; e.g. 5 pairs give 3 rows, with cells 2 and 3 of the third row blank.
    for (std::size_t i = 0; i < pairs.size(); i += 2) {
        QString row[TABLE_COLUMNS] = {pairs[i].first, pairs[i].second, {}, {}};
        if (i + 1 < pairs.size()) {
            row[2] = pairs[i + 1].first;
            row[3] = pairs[i + 1].second;
        }
        write_row(xml, row);
    }
    xml.writeEndElement();  // tbl
}

void write_image_paragraph(QXmlStreamWriter& xml, const Media& media, int drawing_id, qint64 cx, qint64 cy)
{
    // drawing_id goes to both docPr and cNvPr, and write_section passes 1, 2, 3… in order, so each
    // drawing's id is distinct. cx and cy are in EMU and are written identically for the inline
    // extent and for the shape's transform.
    const QString id = QString::number(drawing_id);
    const QString width = QString::number(cx);
    const QString height = QString::number(cy);
    xml.writeStartElement(W, QStringLiteral("p"));
    xml.writeStartElement(W, QStringLiteral("pPr"));
    w_val(xml, QStringLiteral("jc"), QStringLiteral("center"));  // as the PDF places its figures
    xml.writeEndElement();
    xml.writeStartElement(W, QStringLiteral("r"));
    xml.writeStartElement(W, QStringLiteral("drawing"));
    xml.writeStartElement(WP, QStringLiteral("inline"));
    // Zero distance from the surrounding text. effectExtent is 0 on every side, so no room is
    // reserved for effects.
    for (const char* distance : {"distT", "distB", "distL", "distR"})
        xml.writeAttribute(QString::fromLatin1(distance), QStringLiteral("0"));
    xml.writeEmptyElement(WP, QStringLiteral("extent"));
    xml.writeAttribute(QStringLiteral("cx"), width);
    xml.writeAttribute(QStringLiteral("cy"), height);
    xml.writeEmptyElement(WP, QStringLiteral("effectExtent"));
    for (const char* side : {"l", "t", "r", "b"})
        xml.writeAttribute(QString::fromLatin1(side), QStringLiteral("0"));
    xml.writeEmptyElement(WP, QStringLiteral("docPr"));
    xml.writeAttribute(QStringLiteral("id"), id);
    xml.writeAttribute(QStringLiteral("name"), QStringLiteral("Picture ") + id);
    xml.writeStartElement(WP, QStringLiteral("cNvGraphicFramePr"));
    xml.writeEmptyElement(A, QStringLiteral("graphicFrameLocks"));
    // Locks the aspect ratio, so resizing the picture in an editor keeps the figure's proportions.
    xml.writeAttribute(QStringLiteral("noChangeAspect"), QStringLiteral("1"));
    xml.writeEndElement();
    xml.writeStartElement(A, QStringLiteral("graphic"));
    xml.writeStartElement(A, QStringLiteral("graphicData"));
    xml.writeAttribute(QStringLiteral("uri"), PIC);
    xml.writeStartElement(PIC, QStringLiteral("pic"));
    xml.writeStartElement(PIC, QStringLiteral("nvPicPr"));
    xml.writeEmptyElement(PIC, QStringLiteral("cNvPr"));
    xml.writeAttribute(QStringLiteral("id"), id);
    xml.writeAttribute(QStringLiteral("name"), media.file_name);
    xml.writeEmptyElement(PIC, QStringLiteral("cNvPicPr"));
    xml.writeEndElement();  // nvPicPr
    xml.writeStartElement(PIC, QStringLiteral("blipFill"));
    xml.writeEmptyElement(A, QStringLiteral("blip"));
    // r:embed names the relationship under which document_relationships lists media/{file_name};
    // the PNG itself is written to disk later by the encoder.
    xml.writeAttribute(R, QStringLiteral("embed"), media.relationship_id);
    xml.writeStartElement(A, QStringLiteral("stretch"));
    xml.writeEmptyElement(A, QStringLiteral("fillRect"));
    xml.writeEndElement();
    xml.writeEndElement();  // blipFill
    xml.writeStartElement(PIC, QStringLiteral("spPr"));
    xml.writeStartElement(A, QStringLiteral("xfrm"));
    xml.writeEmptyElement(A, QStringLiteral("off"));
    xml.writeAttribute(QStringLiteral("x"), QStringLiteral("0"));
    xml.writeAttribute(QStringLiteral("y"), QStringLiteral("0"));
    xml.writeEmptyElement(A, QStringLiteral("ext"));
    xml.writeAttribute(QStringLiteral("cx"), width);
    xml.writeAttribute(QStringLiteral("cy"), height);
    xml.writeEndElement();  // xfrm
    xml.writeStartElement(A, QStringLiteral("prstGeom"));
    xml.writeAttribute(QStringLiteral("prst"), QStringLiteral("rect"));
    xml.writeEmptyElement(A, QStringLiteral("avLst"));
    xml.writeEndElement();
    xml.writeEndElement();  // spPr
    xml.writeEndElement();  // pic
    xml.writeEndElement();  // graphicData
    xml.writeEndElement();  // graphic
    xml.writeEndElement();  // inline
    xml.writeEndElement();  // drawing
    xml.writeEndElement();  // r
    xml.writeEndElement();  // p
}

void write_section_properties(QXmlStreamWriter& xml)
{
    // Page size, margins and header/footer distances for the single section. build_body writes
    // this as the body's last child, so it governs the whole document.
    xml.writeStartElement(W, QStringLiteral("sectPr"));
    xml.writeEmptyElement(W, QStringLiteral("pgSz"));
    xml.writeAttribute(W, QStringLiteral("w"), QString::number(PAGE_WIDTH));
    xml.writeAttribute(W, QStringLiteral("h"), QString::number(PAGE_HEIGHT));
    xml.writeEmptyElement(W, QStringLiteral("pgMar"));
    const QString margin = QString::number(MARGIN);
    xml.writeAttribute(W, QStringLiteral("top"), margin);
    xml.writeAttribute(W, QStringLiteral("right"), margin);
    xml.writeAttribute(W, QStringLiteral("bottom"), margin);
    xml.writeAttribute(W, QStringLiteral("left"), margin);
    xml.writeAttribute(W, QStringLiteral("header"), QString::number(HEADER_DISTANCE));
    xml.writeAttribute(W, QStringLiteral("footer"), QString::number(HEADER_DISTANCE));
    xml.writeAttribute(W, QStringLiteral("gutter"), QStringLiteral("0"));
    xml.writeEmptyElement(W, QStringLiteral("cols"));
    xml.writeAttribute(W, QStringLiteral("space"), QStringLiteral("708"));
    xml.writeEmptyElement(W, QStringLiteral("docGrid"));
    xml.writeAttribute(W, QStringLiteral("linePitch"), QStringLiteral("360"));
    xml.writeEndElement();
}

// Encoding a figure as PNG costs about as much as drawing it: the figures are
// encoded and written to their files on a second thread while the GUI thread
// draws the next ones, a few ahead at most so that memory stays flat.
class PngEncoder {
public:
    // The worker thread starts here and runs until stop; it is the only thread that writes the PNG
    // files.
    PngEncoder() : worker_([this] { run(); }) {}
    // Joining in the destructor means that an exception leaving build_body still waits for the
    // queued jobs before the images and the temporary folder go away.
    ~PngEncoder() { stop(); }
    PngEncoder(const PngEncoder&) = delete;
    PngEncoder& operator=(const PngEncoder&) = delete;

    void push(QImage image, QString path)
    {
        std::unique_lock lock(mutex_);
        // Blocks the drawing thread while CAPACITY jobs are waiting, so at most three queued
        // images plus the one being encoded are held at once.
        changed_.wait(lock, [&] { return queue_.size() < CAPACITY; });
        queue_.push_back({std::move(image), std::move(path)});
        // notify_all, because the one condition variable serves both the waiting worker and a
        // pusher waiting for room.
        changed_.notify_all();
    }

    // Waits for every file pushed; passes an encoding or writing failure on.
    void finish()
    {
        // stop joins the worker first, so error_ is read only after the worker's last write to it.
        stop();
        if (error_)
            std::rethrow_exception(error_);
    }

private:
    static constexpr std::size_t CAPACITY = 3;

    struct Job {
        QImage image;
        QString path;
    };

    void stop()
    {
        {
            const std::lock_guard lock(mutex_);
            // finished_ alone does not end the worker: run still drains the queue, so every job
            // pushed before stop is processed.
            finished_ = true;
            changed_.notify_all();
        }
        if (worker_.joinable())
            worker_.join();
    }

    void run()
    {
        for (;;) {
            Job job;
            {
                std::unique_lock lock(mutex_);
                // Returns only when finished and nothing is left; a non-empty queue is still
                // served after stop.
                changed_.wait(lock, [&] { return finished_ || !queue_.empty(); });
                if (queue_.empty())
                    return;
                job = std::move(queue_.front());
                queue_.pop_front();
                // Wakes a push that is waiting for room.
                changed_.notify_all();
            }
            // After the first failure, later jobs are popped and dropped. This keeps the queue
            // moving, so push never blocks forever, and only the first error is kept for finish to
            // rethrow.
            if (error_)
                continue;
            try {
                // Encoding and writing happen outside the lock, so push can queue the next image
                // meanwhile. A short write or a failed flush counts as a failure too.
                const QByteArray png = plot::encode_png(job.image, REPORT_PNG_LEVEL);
                QFile file(job.path);
                if (!file.open(QIODevice::WriteOnly) || file.write(png) != png.size() || !file.flush())
                    throw std::runtime_error(describe_failed_write(job.path, file).toStdString());
            } catch (...) {
                error_ = std::current_exception();
            }
        }
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Job> queue_;
    bool finished_ = false;
    std::exception_ptr error_;  // written by the worker only until it is joined
    std::thread worker_;  // last: starts once the rest is made
};

// The parts that grow with the report are written to files of a private
// folder as they are made, and zipped from there, so that a report over the
// whole journal never lies in memory.
struct Body {
    ReportContent front;  // title, introduction and closing lines
    // The private temporary folder; it holds document.xml and one PNG per entry in media.
    QString media_folder;
    // In order of appearance: index + 1 is the image number and drawing id, and index + 3 is the
    // relationship number.
    std::vector<Media> media;
};

QString bookmark_name(int idx)
{
    // Shared by the bookmark around section idx's heading and by the PAGEREF that points at it, so
    // both sides must use the same idx.
    return QStringLiteral("_Section%1").arg(idx);
}

// "{idx}. {heading} — стр. " and the page as a PAGEREF field to the section's
// bookmark, whose shown text is the page of the PDF form.
void write_toc_entry(QXmlStreamWriter& xml, const QString& entry, int idx, int page)
{
    // The entry's last number.size() characters are taken to be the page digits and cut off; e.g.
    // page 12 removes two characters. The rest goes out as plain text, and the page follows as the
    // field's result.
    const QString number = QString::number(page);
    xml.writeStartElement(W, QStringLiteral("p"));
    xml.writeStartElement(W, QStringLiteral("pPr"));
    w_val(xml, QStringLiteral("jc"), QStringLiteral("both"));
    xml.writeEndElement();
    write_run(xml, entry.chopped(number.size()), {});
    auto field_char = [&](const char* type) {
        xml.writeStartElement(W, QStringLiteral("r"));
        xml.writeEmptyElement(W, QStringLiteral("fldChar"));
        xml.writeAttribute(W, QStringLiteral("fldCharType"), QString::fromLatin1(type));
        xml.writeEndElement();
    };
    // A complex field: begin, instruction, separate, cached result, end. \h turns the page into a
    // link to the bookmark. The cached result is the page from the PDF plan and is shown until the
    // field is updated.
    field_char("begin");
    xml.writeStartElement(W, QStringLiteral("r"));
    xml.writeStartElement(W, QStringLiteral("instrText"));
    xml.writeAttribute(QStringLiteral("xml:space"), QStringLiteral("preserve"));
    xml.writeCharacters(QStringLiteral(" PAGEREF %1 \\h ").arg(bookmark_name(idx)));
    xml.writeEndElement();
    xml.writeEndElement();
    field_char("separate");
    write_run(xml, number, {});
    field_char("end");
    xml.writeEndElement();  // p
}

void write_section_heading(QXmlStreamWriter& xml, const QString& heading, int idx, bool bookmarked)
{
    // Without numbering the heading is plain. With numbering, its run is wrapped in a bookmark
    // whose id and name both derive from idx.
    if (!bookmarked) {
        write_heading(xml, QStringLiteral("Heading1"), heading);
        return;
    }
    xml.writeStartElement(W, QStringLiteral("p"));
    xml.writeStartElement(W, QStringLiteral("pPr"));
    w_val(xml, QStringLiteral("pStyle"), QStringLiteral("Heading1"));
    w_val(xml, QStringLiteral("jc"), QStringLiteral("center"));
    xml.writeEndElement();
    const QString id = QString::number(idx);
    xml.writeEmptyElement(W, QStringLiteral("bookmarkStart"));
    xml.writeAttribute(W, QStringLiteral("id"), id);
    xml.writeAttribute(W, QStringLiteral("name"), bookmark_name(idx));
    // An empty heading still gets its bookmark, so the matching PAGEREF has a target.
    if (!heading.isEmpty())
        write_run(xml, heading, {{}, {}, 0, false, QString::fromLatin1(HEADING_COLOR)});
    xml.writeEmptyElement(W, QStringLiteral("bookmarkEnd"));
    xml.writeAttribute(W, QStringLiteral("id"), id);
    xml.writeEndElement();  // p
}

void write_section(QXmlStreamWriter& xml, ReportSection& section, int idx, bool bookmarked, Body& body,
                   plot::FigureRenderer& renderer, PngEncoder& encoder)
{
    // Every section starts on a new page, the first one included, which separates it from the
    // contents.
    write_page_break(xml);
    write_section_heading(xml, section.heading, idx, bookmarked);
    // The instrument sentence is always written; the later parts only when they are non-empty.
    write_text_paragraph(xml, section.instrument_sentence);
    if (!section.registration_sentence.isEmpty())
        write_text_paragraph(xml, section.registration_sentence);
    if (!section.conditions.isEmpty())
        write_text_paragraph(xml, section.conditions);
    if (!section.parameter_pairs.empty())
        write_parameter_table(xml, section.parameter_pairs);
    if (!section.figure_sentence.isEmpty())
        write_text_paragraph(xml, section.figure_sentence);
    if (!section.integral_sentence.isEmpty())
        write_text_paragraph(xml, section.integral_sentence);
    for (SpectrumRecord& spectrum : section.spectra) {
        // Spectra without points get no figure and no media entry.
        if (spectrum.data_points.empty())
            continue;
        std::optional<QImage> figure = detail::create_spectrum_figure(spectrum, section.display, renderer);
        // The points are freed right after drawing, whether or not a figure came back, so a long
        // journal does not keep every spectrum in memory.
        spectrum.data_points = Points();  // drawn: the points are no longer needed
        // No figure means nothing to place; the spectrum is skipped without a message.
        if (!figure)
            continue;
        try {
            const QSize pixels = figure->size();
            // A null or zero-sized image is rejected here, before its width is used as a divisor.
            // It is reported like any other failure, and the report continues without that figure.
            if (figure->isNull() || pixels.isEmpty())
                throw std::runtime_error("пустое изображение");
            // Numbering follows the count of figures already placed: the first becomes image1.png,
            // rId3 and drawing id 1, the second image2.png, rId4 and id 2.
            Media media{QStringLiteral("image%1.png").arg(body.media.size() + 1), {}};
            // Relationships 1 and 2 are the styles and the settings.
            media.relationship_id = QStringLiteral("rId%1").arg(body.media.size() + 3);
            // The height keeps the aspect ratio at the fixed width; e.g. a 1600 × 1000 figure
            // gives 4572000 · 1000 / 1600 = 2857500 EMU.
            const qint64 height = std::llround(double(IMAGE_WIDTH_EMU) * pixels.height() / pixels.width());
            write_image_paragraph(xml, media, static_cast<int>(body.media.size()) + 1, IMAGE_WIDTH_EMU, height);
            write_empty_paragraph(xml);
            // The image moves to the encoder after its paragraph is written; push may wait here
            // while three images are still queued.
            encoder.push(std::move(*figure), QDir(body.media_folder).filePath(media.file_name));
            // The media entry is recorded after the push, and the next figure's numbers follow on
            // from it.
            body.media.push_back(std::move(media));
        } catch (const std::exception& e) {
            // A failure with one figure is logged and that figure is skipped; the section and the
            // report go on.
            console_line(QStringLiteral("Ошибка добавления изображения в DOCX: %1").arg(QString::fromUtf8(e.what())));
        }
    }
}

void build_body(QIODevice& document, ReportSource& source, Body& body)
{
    // The PDF form's page plan supplies the front matter, the contents entries and their page
    // numbers, so the DOCX contents list the same pages as the PDF.
    const PdfPlan plan = plan_pdf_pages(source);
    // Chooses between PAGEREF entries with bookmarked headings and plain contents lines with plain
    // headings.
    const bool numbered = source.composes_contents();
    // Kept for write_package, which takes the package's core-properties title from it.
    body.front = plan.front;

    QXmlStreamWriter xml(&document);
    start_xml(xml);
    // The prefixes are declared on the root element, so every element below is written with w:,
    // r:, wp:, a: or pic:.
    xml.writeNamespace(W, QStringLiteral("w"));
    xml.writeNamespace(R, QStringLiteral("r"));
    xml.writeNamespace(WP, QStringLiteral("wp"));
    xml.writeNamespace(A, QStringLiteral("a"));
    xml.writeNamespace(PIC, QStringLiteral("pic"));
    xml.writeStartElement(W, QStringLiteral("document"));
    xml.writeStartElement(W, QStringLiteral("body"));

    // With no planned pages the body gets only its section properties: an empty but valid
    // document.
    if (!plan.first_pages.empty()) {
        write_heading(xml, QStringLiteral("Title"), plan.front.title);
        write_text_paragraph(xml, plan.front.introduction);
        write_empty_paragraph(xml);
        write_paragraph(xml, QStringLiteral("Содержание"), {{}, QStringLiteral("center"), 0, true, {}});
        // Entry i refers to the bookmark of section i + 1. The callback below numbers sections
        // from 1 in the order they are visited, so the two match only when sections arrive in
        // contents order.
        for (std::size_t i = 0; i < plan.toc_entries.size(); ++i) {
            if (numbered)
                write_toc_entry(xml, plan.toc_entries[i], static_cast<int>(i) + 1, plan.first_pages[i]);
            else
                write_paragraph(xml, plan.toc_entries[i], {{}, QStringLiteral("both"), 0, false, {}});
        }

        // The renderer and the encoder live for the sections' loop; the encoder's thread overlaps
        // PNG encoding with drawing.
        plot::FigureRenderer renderer;
        PngEncoder encoder;
        int idx = 0;
        source.for_each_section(
            [&](ReportSection& section) { write_section(xml, section, ++idx, numbered, body, renderer, encoder); });
        // Every figure must be on disk before the package is zipped. An encoding or writing
        // failure is rethrown here and aborts the report.
        encoder.finish();

        // The closing lines start on a page of their own, as second-level headings.
        write_page_break(xml);
        for (const QString& line : plan.front.closing_lines)
            write_heading(xml, QStringLiteral("Heading2"), line);
    }

    write_section_properties(xml);
    xml.writeEndElement();  // body
    xml.writeEndElement();  // document
    xml.writeEndDocument();
    // QXmlStreamWriter does not throw when a device write fails; it only sets an error, which is
    // checked once here at the end.
    if (xml.hasError()) {
        // The temporary file is named: a full temporary folder is not the report's.
        if (const auto* file = qobject_cast<const QFileDevice*>(&document))
            throw std::runtime_error(describe_failed_write(file->fileName(), *file).toStdString());
        throw std::runtime_error(document.errorString().toStdString());
    }
}

// ---- the template's other parts --------------------------------------------

void write_fonts(QXmlStreamWriter& xml)
{
    // The same font for all four script slots, so text of every script class uses FONT.
    xml.writeEmptyElement(W, QStringLiteral("rFonts"));
    for (const char* slot : {"ascii", "eastAsia", "hAnsi", "cs"})
        xml.writeAttribute(W, QString::fromLatin1(slot), QString::fromLatin1(FONT));
}

void write_size(QXmlStreamWriter& xml, int half_points)
{
    // sz sets the size of ordinary text and szCs that of complex-script text, both in half-points,
    // so 22 is 11 pt.
    w_val(xml, QStringLiteral("sz"), QString::number(half_points));
    w_val(xml, QStringLiteral("szCs"), QString::number(half_points));
}

void write_spacing(QXmlStreamWriter& xml, int before, int after, int line)
{
    // before and after are in twentieths of a point. With lineRule auto, line is in 240ths of a
    // line, so 264 gives 1.1 lines and 240 gives single spacing.
    xml.writeEmptyElement(W, QStringLiteral("spacing"));
    xml.writeAttribute(W, QStringLiteral("before"), QString::number(before));
    xml.writeAttribute(W, QStringLiteral("after"), QString::number(after));
    xml.writeAttribute(W, QStringLiteral("line"), QString::number(line));
    xml.writeAttribute(W, QStringLiteral("lineRule"), QStringLiteral("auto"));
}

// Opens a w:style and leaves it open; the caller writes its properties and closes it.
void start_style(QXmlStreamWriter& xml, const QString& type, const QString& id, const QString& name, bool is_default)
{
    xml.writeStartElement(W, QStringLiteral("style"));
    xml.writeAttribute(W, QStringLiteral("type"), type);
    if (is_default)
        xml.writeAttribute(W, QStringLiteral("default"), QStringLiteral("1"));
    xml.writeAttribute(W, QStringLiteral("styleId"), id);
    w_val(xml, QStringLiteral("name"), name);
}

// One paragraph-style entry for styles_xml: before and after are in twentieths of a point, and
// half_points is as in write_size.
struct HeadingStyle {
    const char* id;
    const char* name;
    int before;
    int after;
    int half_points;
    bool bold;
    int outline_level;  // -1: none
};

QByteArray styles_xml()
{
    QByteArray bytes;
    QXmlStreamWriter xml(&bytes);
    start_xml(xml);
    xml.writeNamespace(W, QStringLiteral("w"));
    xml.writeStartElement(W, QStringLiteral("styles"));

    // Document defaults: FONT at 11 pt, ru-RU as the text language, and 1.1-line spacing with 6 pt
    // after each paragraph.
    xml.writeStartElement(W, QStringLiteral("docDefaults"));
    xml.writeStartElement(W, QStringLiteral("rPrDefault"));
    xml.writeStartElement(W, QStringLiteral("rPr"));
    write_fonts(xml);
    write_size(xml, 22);
    xml.writeEmptyElement(W, QStringLiteral("lang"));
    xml.writeAttribute(W, QStringLiteral("val"), QStringLiteral("ru-RU"));
    xml.writeAttribute(W, QStringLiteral("eastAsia"), QStringLiteral("en-US"));
    xml.writeAttribute(W, QStringLiteral("bidi"), QStringLiteral("ar-SA"));
    xml.writeEndElement();
    xml.writeEndElement();
    xml.writeStartElement(W, QStringLiteral("pPrDefault"));
    xml.writeStartElement(W, QStringLiteral("pPr"));
    write_spacing(xml, 0, 120, 264);
    xml.writeEndElement();
    xml.writeEndElement();
    xml.writeEndElement();  // docDefaults

    // Normal is the default paragraph style. The heading styles are based on it, and
    // write_paragraph leaves pStyle out to use it.
    start_style(xml, QStringLiteral("paragraph"), QStringLiteral("Normal"), QStringLiteral("Normal"), true);
    xml.writeEmptyElement(W, QStringLiteral("qFormat"));
    xml.writeEndElement();

    // Title is 24 pt with 15 pt after it, Heading1 16 pt and Heading2 13 pt. The Title has no
    // outline level, so it is not a heading level.
    const HeadingStyle headings[] = {
        {"Title", "Title", 0, 300, 48, true, -1},
        {"Heading1", "heading 1", 240, 160, 32, true, 0},
        {"Heading2", "heading 2", 200, 120, 26, true, 1},
    };
    for (const HeadingStyle& h : headings) {
        start_style(xml, QStringLiteral("paragraph"), QString::fromLatin1(h.id), QString::fromLatin1(h.name), false);
        w_val(xml, QStringLiteral("basedOn"), QStringLiteral("Normal"));
        w_val(xml, QStringLiteral("next"), QStringLiteral("Normal"));
        w_val(xml, QStringLiteral("uiPriority"), h.outline_level < 0 ? QStringLiteral("10") : QStringLiteral("9"));
        xml.writeEmptyElement(W, QStringLiteral("qFormat"));
        xml.writeStartElement(W, QStringLiteral("pPr"));
        // keepNext keeps a heading on the same page as the paragraph after it, and keepLines keeps
        // the heading itself unbroken.
        xml.writeEmptyElement(W, QStringLiteral("keepNext"));
        xml.writeEmptyElement(W, QStringLiteral("keepLines"));
        write_spacing(xml, h.before, h.after, 240);
        // Only the Title suppresses spacing between paragraphs of its own style and kerns text
        // from 14 pt up (kern is in half-points); the headings get their outline level instead.
        if (h.outline_level < 0)
            xml.writeEmptyElement(W, QStringLiteral("contextualSpacing"));
        if (h.outline_level >= 0)
            w_val(xml, QStringLiteral("outlineLvl"), QString::number(h.outline_level));
        xml.writeEndElement();  // pPr
        xml.writeStartElement(W, QStringLiteral("rPr"));
        if (h.bold) {
            xml.writeEmptyElement(W, QStringLiteral("b"));
            xml.writeEmptyElement(W, QStringLiteral("bCs"));
        }
        // Style colour for all three. write_heading and the bookmarked section heading override it
        // with HEADING_COLOR on their runs.
        w_val(xml, QStringLiteral("color"), QStringLiteral("283593"));
        if (h.outline_level < 0)
            w_val(xml, QStringLiteral("kern"), QStringLiteral("28"));
        write_size(xml, h.half_points);
        xml.writeEndElement();  // rPr
        xml.writeEndElement();  // style
    }

    // Declared as the default character style, alongside Normal for paragraphs.
    start_style(xml, QStringLiteral("character"), QStringLiteral("DefaultParagraphFont"),
                QStringLiteral("Default Paragraph Font"), true);
    w_val(xml, QStringLiteral("uiPriority"), QStringLiteral("1"));
    xml.writeEmptyElement(W, QStringLiteral("semiHidden"));
    xml.writeEmptyElement(W, QStringLiteral("unhideWhenUsed"));
    xml.writeEndElement();

    // The base of all tables, as Word expects it, with its usual cell margins.
    start_style(xml, QStringLiteral("table"), QStringLiteral("TableNormal"), QStringLiteral("Normal Table"), false);
    w_val(xml, QStringLiteral("uiPriority"), QStringLiteral("99"));
    xml.writeEmptyElement(W, QStringLiteral("semiHidden"));
    xml.writeEmptyElement(W, QStringLiteral("unhideWhenUsed"));
    xml.writeStartElement(W, QStringLiteral("tblPr"));
    // No table indent. Cell margins are 108 twentieths of a point (5.4 pt) left and right, and
    // none at top and bottom.
    xml.writeEmptyElement(W, QStringLiteral("tblInd"));
    xml.writeAttribute(W, QStringLiteral("w"), QStringLiteral("0"));
    xml.writeAttribute(W, QStringLiteral("type"), QStringLiteral("dxa"));
    xml.writeStartElement(W, QStringLiteral("tblCellMar"));
    for (const char* side : {"top", "left", "bottom", "right"}) {
        xml.writeEmptyElement(W, QString::fromLatin1(side));
        const bool horizontal = side[0] == 'l' || side[0] == 'r';
        xml.writeAttribute(W, QStringLiteral("w"), horizontal ? QStringLiteral("108") : QStringLiteral("0"));
        xml.writeAttribute(W, QStringLiteral("type"), QStringLiteral("dxa"));
    }
    xml.writeEndElement();  // tblCellMar
    xml.writeEndElement();  // tblPr
    xml.writeEndElement();  // style

    // The template's default table style: a thin grid, compact cell paragraphs.
    start_style(xml, QStringLiteral("table"), QStringLiteral("TableGrid"), QStringLiteral("Table Grid"), true);
    w_val(xml, QStringLiteral("basedOn"), QStringLiteral("TableNormal"));
    w_val(xml, QStringLiteral("uiPriority"), QStringLiteral("39"));
    xml.writeStartElement(W, QStringLiteral("pPr"));
    write_spacing(xml, 40, 40, 240);
    xml.writeEndElement();
    xml.writeStartElement(W, QStringLiteral("rPr"));
    write_size(xml, 20);
    xml.writeEndElement();
    xml.writeStartElement(W, QStringLiteral("tblPr"));
    xml.writeStartElement(W, QStringLiteral("tblBorders"));
    for (const char* edge : {"top", "left", "bottom", "right", "insideH", "insideV"}) {
        xml.writeEmptyElement(W, QString::fromLatin1(edge));
        xml.writeAttribute(W, QStringLiteral("val"), QStringLiteral("single"));
        // Half-point borders (sz 4 in eighths of a point) in automatic colour; the parameter
        // table's own tblBorders replace them.
        xml.writeAttribute(W, QStringLiteral("sz"), QStringLiteral("4"));
        xml.writeAttribute(W, QStringLiteral("space"), QStringLiteral("0"));
        xml.writeAttribute(W, QStringLiteral("color"), QStringLiteral("auto"));
    }
    xml.writeEndElement();  // tblBorders
    xml.writeEndElement();  // tblPr
    xml.writeEndElement();  // style

    xml.writeEndElement();  // styles
    xml.writeEndDocument();
    return bytes;
}

QByteArray settings_xml()
{
    QByteArray bytes;
    QXmlStreamWriter xml(&bytes);
    start_xml(xml);
    xml.writeNamespace(W, QStringLiteral("w"));
    xml.writeStartElement(W, QStringLiteral("settings"));
    xml.writeEmptyElement(W, QStringLiteral("zoom"));
    xml.writeAttribute(W, QStringLiteral("percent"), QStringLiteral("100"));
    // A default tab stop every 708 twentieths of a point, about 1.25 cm; the tabs that write_run
    // emits advance to these.
    w_val(xml, QStringLiteral("defaultTabStop"), QStringLiteral("708"));
    w_val(xml, QStringLiteral("characterSpacingControl"), QStringLiteral("doNotCompress"));
    xml.writeStartElement(W, QStringLiteral("compat"));
    // Without this Word opens the file in compatibility mode.
    xml.writeEmptyElement(W, QStringLiteral("compatSetting"));
    xml.writeAttribute(W, QStringLiteral("name"), QStringLiteral("compatibilityMode"));
    xml.writeAttribute(W, QStringLiteral("uri"), QStringLiteral("http://schemas.microsoft.com/office/word"));
    xml.writeAttribute(W, QStringLiteral("val"), QStringLiteral("15"));
    xml.writeEndElement();
    xml.writeEmptyElement(W, QStringLiteral("themeFontLang"));
    xml.writeAttribute(W, QStringLiteral("val"), QStringLiteral("ru-RU"));
    // A decimal comma and a semicolon list separator, matching the ru-RU language set here and in
    // the styles.
    w_val(xml, QStringLiteral("decimalSymbol"), QStringLiteral(","));
    w_val(xml, QStringLiteral("listSeparator"), QStringLiteral(";"));
    xml.writeEndElement();
    xml.writeEndDocument();
    return bytes;
}

void write_relationship(QXmlStreamWriter& xml, const QString& id, const QString& type, const QString& target)
{
    // Relationship elements sit in the package-relationships namespace, declared as the default,
    // so they take no prefix.
    xml.writeEmptyElement(QStringLiteral("Relationship"));
    xml.writeAttribute(QStringLiteral("Id"), id);
    xml.writeAttribute(QStringLiteral("Type"), type);
    xml.writeAttribute(QStringLiteral("Target"), target);
}

QByteArray package_relationships()
{
    QByteArray bytes;
    QXmlStreamWriter xml(&bytes);
    start_xml(xml);
    xml.writeDefaultNamespace(PACKAGE_RELS);
    xml.writeStartElement(PACKAGE_RELS, QStringLiteral("Relationships"));
    // Package-level ids are separate from the document's: rId1 here is the main document, while
    // rId1 in document.xml.rels is the styles part.
    write_relationship(
        xml, QStringLiteral("rId1"),
        QStringLiteral("http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument"),
        QStringLiteral("word/document.xml"));
    write_relationship(
        xml, QStringLiteral("rId2"),
        QStringLiteral("http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties"),
        QStringLiteral("docProps/core.xml"));
    write_relationship(
        xml, QStringLiteral("rId3"),
        QStringLiteral("http://schemas.openxmlformats.org/officeDocument/2006/relationships/extended-properties"),
        QStringLiteral("docProps/app.xml"));
    xml.writeEndElement();
    xml.writeEndDocument();
    return bytes;
}

QByteArray document_relationships(const std::vector<Media>& media)
{
    const QString office = QStringLiteral("http://schemas.openxmlformats.org/officeDocument/2006/relationships/");
    QByteArray bytes;
    QXmlStreamWriter xml(&bytes);
    start_xml(xml);
    xml.writeDefaultNamespace(PACKAGE_RELS);
    xml.writeStartElement(PACKAGE_RELS, QStringLiteral("Relationships"));
    // These fixed ids 1 and 2 are why write_section starts image relationships at rId3.
    write_relationship(xml, QStringLiteral("rId1"), office + QStringLiteral("styles"), QStringLiteral("styles.xml"));
    write_relationship(xml, QStringLiteral("rId2"), office + QStringLiteral("settings"),
                       QStringLiteral("settings.xml"));
    for (const Media& m : media)
        write_relationship(xml, m.relationship_id, office + QStringLiteral("image"),
                           QStringLiteral("media/") + m.file_name);
    xml.writeEndElement();
    xml.writeEndDocument();
    return bytes;
}

QByteArray content_types(bool with_png)
{
    QByteArray bytes;
    QXmlStreamWriter xml(&bytes);
    start_xml(xml);
    xml.writeDefaultNamespace(CONTENT_TYPES);
    xml.writeStartElement(CONTENT_TYPES, QStringLiteral("Types"));
    // Default entries give a type by extension; Override entries give one to a single part.
    // document.xml needs an override, since the xml default would give it the generic type.
    auto by_extension = [&](const char* extension, const char* type) {
        xml.writeEmptyElement(QStringLiteral("Default"));
        xml.writeAttribute(QStringLiteral("Extension"), QString::fromLatin1(extension));
        xml.writeAttribute(QStringLiteral("ContentType"), QString::fromLatin1(type));
    };
    auto by_part = [&](const char* part, const QString& type) {
        xml.writeEmptyElement(QStringLiteral("Override"));
        xml.writeAttribute(QStringLiteral("PartName"), QString::fromLatin1(part));
        xml.writeAttribute(QStringLiteral("ContentType"), type);
    };
    by_extension("rels", "application/vnd.openxmlformats-package.relationships+xml");
    by_extension("xml", "application/xml");
    // The png type is declared only when at least one figure was placed, that is when a png part
    // exists.
    if (with_png)
        by_extension("png", "image/png");
    by_part("/word/document.xml", DOCUMENT_TYPE);
    by_part("/word/styles.xml",
            QStringLiteral("application/vnd.openxmlformats-officedocument.wordprocessingml.styles+xml"));
    by_part("/word/settings.xml",
            QStringLiteral("application/vnd.openxmlformats-officedocument.wordprocessingml.settings+xml"));
    by_part("/docProps/core.xml", QStringLiteral("application/vnd.openxmlformats-package.core-properties+xml"));
    by_part("/docProps/app.xml",
            QStringLiteral("application/vnd.openxmlformats-officedocument.extended-properties+xml"));
    xml.writeEndElement();
    xml.writeEndDocument();
    return bytes;
}

QByteArray core_properties(const QString& title)
{
    const QString cp = QStringLiteral("http://schemas.openxmlformats.org/package/2006/metadata/core-properties");
    const QString dc = QStringLiteral("http://purl.org/dc/elements/1.1/");
    const QString dcterms = QStringLiteral("http://purl.org/dc/terms/");
    const QString xsi = QStringLiteral("http://www.w3.org/2001/XMLSchema-instance");
    // UTC with a literal Z, the W3CDTF form that xsi:type declares; created and modified get the
    // same moment.
    const QString now = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ssZ"));
    QByteArray bytes;
    QXmlStreamWriter xml(&bytes);
    start_xml(xml);
    xml.writeNamespace(cp, QStringLiteral("cp"));
    xml.writeNamespace(dc, QStringLiteral("dc"));
    xml.writeNamespace(dcterms, QStringLiteral("dcterms"));
    xml.writeNamespace(xsi, QStringLiteral("xsi"));
    xml.writeStartElement(cp, QStringLiteral("coreProperties"));
    // An empty title omits dc:title; a non-empty one passes through xml_safe like the body text.
    if (!title.isEmpty())
        xml.writeTextElement(dc, QStringLiteral("title"), xml_safe(title));
    xml.writeTextElement(dc, QStringLiteral("creator"), QStringLiteral("Veltrano"));
    xml.writeTextElement(cp, QStringLiteral("lastModifiedBy"), QStringLiteral("Veltrano"));
    xml.writeTextElement(cp, QStringLiteral("revision"), QStringLiteral("1"));
    for (const char* stamp : {"created", "modified"}) {
        xml.writeStartElement(dcterms, QString::fromLatin1(stamp));
        xml.writeAttribute(xsi, QStringLiteral("type"), QStringLiteral("dcterms:W3CDTF"));
        xml.writeCharacters(now);
        xml.writeEndElement();
    }
    xml.writeEndElement();
    xml.writeEndDocument();
    return bytes;
}

QByteArray app_properties()
{
    const QString ep = QStringLiteral("http://schemas.openxmlformats.org/officeDocument/2006/extended-properties");
    QByteArray bytes;
    QXmlStreamWriter xml(&bytes);
    start_xml(xml);
    xml.writeDefaultNamespace(ep);
    xml.writeStartElement(ep, QStringLiteral("Properties"));
    xml.writeTextElement(ep, QStringLiteral("Application"), QStringLiteral("Veltrano"));
    xml.writeTextElement(ep, QStringLiteral("DocSecurity"), QStringLiteral("0"));
    xml.writeEndElement();
    xml.writeEndDocument();
    return bytes;
}

// ---- packaging --------------------------------------------------------------

// The package is the file named: a full temporary folder is not the report's.
[[noreturn]] void throw_zip_error(const char* what, zip_error_t* error, const QString& zip_path)
{
    // The message joins the stage name with libzip's text. The system error number is passed on
    // only when libzip reports a system-level error, and 0 otherwise.
    const QString text = QStringLiteral("%1: %2").arg(QString::fromLatin1(what),
                                                      QString::fromUtf8(zip_error_strerror(error)));
    const int system = zip_error_system_type(error) == ZIP_ET_SYS ? zip_error_code_system(error) : 0;
    // text already holds a copy of the message, so the error, and any string zip_error_strerror
    // allocated for it, is released before the throw leaves the caller's frame.
    zip_error_fini(error);
    throw std::runtime_error(describe_failed_write(zip_path, system, text).toStdString());
}

// The package, written to a file; the parts' bytes stay alive until
// zip_close has read them, since the buffer sources do not copy, and the
// parts in files are read from them one at a time.
void zip_parts(const std::vector<Part>& parts, const QString& zip_path)
{
    zip_error_t error;
    zip_error_init(&error);
    int code = 0;
    // ZIP_CREATE | ZIP_TRUNCATE starts a new, empty archive even when the file already exists.
    zip_t* archive = zip_open(QFile::encodeName(zip_path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    if (!archive) {
        // zip_open reports failure through an int code, which is turned into a zip_error_t for the
        // shared reporter.
        zip_error_init_with_code(&error, code);
        throw_zip_error("zip", &error, zip_path);
    }
    // Copies the archive's error codes before zip_discard frees the archive, and its error with
    // it, then gives up on the archive without writing it.
    auto fail = [&] {
        zip_error_t copy;
        zip_error_init(&copy);
        zip_error_set(&copy, zip_error_code_zip(zip_get_error(archive)), zip_error_code_system(zip_get_error(archive)));
        zip_discard(archive);
        throw_zip_error("zip", &copy, zip_path);
    };
    for (const Part& part : parts) {
        // freep 0: the buffer source reads part.bytes in place and never frees them. The file
        // source covers the whole file (start 0, length -1). Neither source reads anything until
        // zip_close.
        zip_source_t* source = part.file.isEmpty()
                                   ? zip_source_buffer(archive, part.bytes.constData(), zip_uint64_t(part.bytes.size()),
                                                       0)
                                   : zip_source_file(archive, QFile::encodeName(part.file).constData(), 0, -1);
        if (!source)
            fail();
        const QByteArray name = part.name.toUtf8();
        const zip_int64_t index = zip_file_add(archive, name.constData(), source, ZIP_FL_ENC_UTF_8);
        // A source that zip_file_add rejects still belongs to the caller and is freed here; an
        // accepted source belongs to the archive.
        if (index < 0) {
            zip_source_free(source);
            fail();
        }
        // Deflate unless the part is marked compress = false, in which case the entry is stored;
        // flags 0 keep the default level.
        if (zip_set_file_compression(archive, zip_uint64_t(index), part.compress ? ZIP_CM_DEFLATE : ZIP_CM_STORE, 0) <
            0)
            fail();
    }
    // All parts are read and compressed here. If this fails the archive handle is still open, so
    // fail can read its error and discard it.
    if (zip_close(archive) < 0)
        fail();
}

[[noreturn]] void throw_save_error(const QString& output_path, const QString& reason)
{
    // The message is the reason, followed by the target path in native separators and quotes.
    throw std::runtime_error(
        QStringLiteral("%1: '%2'").arg(reason, QDir::toNativeSeparators(output_path)).toStdString());
}

// Written beside the target and renamed over it only when complete; the
// package is copied in pieces, never whole in memory.
void save_file(const QString& output_path, const QString& package_path)
{
    // QSaveFile writes to a temporary file beside output_path. Destroying it without commit
    // discards that file, so every throw below leaves any existing report untouched.
    QSaveFile file(output_path);
    if (!file.open(QIODevice::WriteOnly))
        throw_save_error(output_path, file.errorString());
    QFile package(package_path);
    if (!package.open(QIODevice::ReadOnly))
        throw std::runtime_error(package.errorString().toStdString());
    QByteArray chunk;
    while (!package.atEnd()) {
        // 1 MiB pieces keep memory flat whatever the package's size.
        chunk = package.read(1 << 20);
        // An empty read with no error only ends the loop; only a real read error is thrown.
        if (chunk.isEmpty() && package.error() != QFileDevice::NoError)
            throw std::runtime_error(package.errorString().toStdString());
        // A disk that fills up gives a short write first, the reason only on the next.
        for (qint64 written = 0; written < chunk.size();) {
            const qint64 n = file.write(chunk.constData() + written, chunk.size() - written);
            // The reason is taken before cancelWriting, so it describes the failed write;
            // cancelling also keeps a later commit from replacing the target.
            if (n <= 0) {
                const QString reason = describe_failed_write(output_path, file);
                file.cancelWriting();
                throw std::runtime_error(reason.toStdString());
            }
            written += n;
        }
    }
    // commit renames the temporary over output_path only once everything has been flushed.
    if (!file.flush() || !file.commit())
        throw std::runtime_error(describe_failed_write(output_path, file).toStdString());
}

void write_package(const ReportContent& front, const Body& body, const QString& document_path,
                   const QString& package_path)
{
    // Parts are added in this order, [Content_Types].xml first. The body and the figures come from
    // files in the private folder, and the rest from bytes built here.
    std::vector<Part> parts;
    // {name, bytes, file}: an empty file means the bytes are used, and compress keeps its default
    // true.
    parts.push_back({QStringLiteral("[Content_Types].xml"), content_types(!body.media.empty()), {}});
    parts.push_back({QStringLiteral("_rels/.rels"), package_relationships(), {}});
    parts.push_back({QStringLiteral("word/document.xml"), {}, document_path});
    parts.push_back({QStringLiteral("word/_rels/document.xml.rels"), document_relationships(body.media), {}});
    parts.push_back({QStringLiteral("word/styles.xml"), styles_xml(), {}});
    parts.push_back({QStringLiteral("word/settings.xml"), settings_xml(), {}});
    for (const Media& m : body.media)
        parts.push_back(
            {QStringLiteral("word/media/") + m.file_name, {}, QDir(body.media_folder).filePath(m.file_name), false});
    parts.push_back({QStringLiteral("docProps/core.xml"), core_properties(front.title), {}});
    parts.push_back({QStringLiteral("docProps/app.xml"), app_properties(), {}});
    // Every media file must exist by now; build_body's encoder.finish waited for them all and
    // rethrew any failure.
    zip_parts(parts, package_path);
}

}  // namespace

void write_docx(ReportSource& source, const QString& output_path)
{
    // Inside the process's private folder, so a killed run's parts go at the next start.
    const QString folder_template = QDir(temp_files::private_dir()).filePath(QStringLiteral("docx-XXXXXX"));
    // QTemporaryDir removes the folder and everything in it when it goes out of scope, after
    // success or after any throw.
    const QTemporaryDir folder(folder_template);
    if (!folder.isValid())
        throw std::runtime_error(describe_failed_write(folder_template, 0, folder.errorString()).toStdString());
    Body body;
    // The figures are written straight into the folder's root, beside document.xml and
    // report.docx.
    body.media_folder = folder.path();
    const QString document_path = folder.filePath(QStringLiteral("document.xml"));
    {
        // The enclosing scope closes document.xml before it is zipped, so zip_close reads the
        // complete file.
        QFile document(document_path);
        if (!document.open(QIODevice::WriteOnly))
            throw std::runtime_error(describe_failed_write(document_path, document).toStdString());
        build_body(document, source, body);
        // Buffered bytes reach the disk only on flush, and a failure there is reported with the
        // temporary file's path.
        if (!document.flush())
            throw std::runtime_error(describe_failed_write(document_path, document).toStdString());
    }
    const QString package_path = folder.filePath(QStringLiteral("report.docx"));
    // The package is built inside the temporary folder first and then copied to the target, so
    // output_path only ever receives a complete file.
    write_package(body.front, body, document_path, package_path);
    save_file(output_path, package_path);
}

void write_docx(const ReportContent& content, const QString& output_path)
{
    // Wraps ready-made content in a source, so that both overloads share one path.
    ContentReportSource source(content);
    write_docx(source, output_path);
}

}  // namespace veltrano::report
