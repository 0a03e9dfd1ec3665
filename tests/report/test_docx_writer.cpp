// The DOCX writer: the package is unzipped and its XML parts read back.
#include "database.h"
#include "docx_writer.h"
#include "pdf_writer.h"
#include "report_content.h"
#include "report_generator.h"
#include "report_source.h"
#include "report_typography.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QXmlStreamReader>

#include <zip.h>

#include <cmath>
#include <map>
#include <memory>
#include <stdexcept>

using namespace veltrano;
using namespace veltrano::report;

namespace {

// ---- a small element tree, read with QXmlStreamReader ------------------------

struct Node {
    // The name keeps its prefix exactly as the part writes it, so every lookup in these tests
    // matches on strings such as "w:tbl" and not on namespace URIs; a part using another prefix
    // would not match.
    QString name;  // qualified, as written: "w:p"
    std::map<QString, QString> attributes;
    // Only filled for w:t elements, so the text of tabs, breaks, field codes and every other
    // element is left out.
    QString text;
    std::vector<std::unique_ptr<Node>> children;

    // A missing attribute gives an empty string, so a comparison against an expected value fails
    // instead of throwing.
    QString attr(const QString& key) const
    {
        const auto it = attributes.find(key);
        return it == attributes.end() ? QString() : it->second;
    }
    // Looks only at direct children and returns the first match, or null when there is none.
    const Node* child(const QString& child_name) const
    {
        for (const auto& c : children)
            if (c->name == child_name)
                return c.get();
        return nullptr;
    }
    // Searches every descendant in document order but never the node itself, so calling it on a
    // w:tbl finds its rows, not the table.
    std::vector<const Node*> all(const QString& wanted) const
    {
        std::vector<const Node*> found;
        collect(wanted, found);
        return found;
    }
    // Each match is pushed before its own subtree is searched, which gives pre-order and keeps
    // nested matches such as the w:r inside a w:hyperlink.
    void collect(const QString& wanted, std::vector<const Node*>& found) const
    {
        for (const auto& c : children) {
            if (c->name == wanted)
                found.push_back(c.get());
            c->collect(wanted, found);
        }
    }
    // Concatenates w:t text in document order with no separators, so a run "a" followed by a run
    // "b" reads as "ab" and a w:tab or w:br contributes nothing.
    QString all_text() const
    {
        QString out = text;
        for (const auto& c : children)
            out += c->all_text();
        return out;
    }
};

// Throws when the bytes are not well-formed XML.
std::unique_ptr<Node> parse_xml(const QByteArray& bytes, const QString& part)
{
    QXmlStreamReader reader(bytes);
    // A nameless root sits above the document element, so the parsed part's real top element is
    // always the root's first child.
    auto root = std::make_unique<Node>();
    // The stack holds the open elements; each start tag adds the new node as a child of the top,
    // and each end tag pops it.
    std::vector<Node*> stack{root.get()};
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isStartElement()) {
            auto node = std::make_unique<Node>();
            node->name = reader.qualifiedName().toString();
            for (const QXmlStreamAttribute& a : reader.attributes())
                node->attributes[a.qualifiedName().toString()] = a.value().toString();
            Node* raw = node.get();
            stack.back()->children.push_back(std::move(node));
            stack.push_back(raw);
        } else if (reader.isEndElement()) {
            stack.pop_back();
        } else if (reader.isCharacters() && stack.back()->name == QStringLiteral("w:t")) {
            stack.back()->text += reader.text().toString();
        }
    }
    // atEnd() also turns true when the reader hits an error, so the loop stops early and this
    // check turns malformed XML into an exception naming the part.
    if (reader.hasError())
        throw std::runtime_error(QStringLiteral("%1: %2").arg(part, reader.errorString()).toStdString());
    return root;
}

// ---- the package -------------------------------------------------------------

struct Package {
    // Raw bytes of every entry, keyed by its path inside the zip, such as "word/media/..." for
    // pictures.
    std::map<QString, QByteArray> parts;
    std::map<QString, std::unique_ptr<Node>> xml;  // every .xml and .rels part

    // Returns the part's document element, for example w:document for "word/document.xml", and
    // throws when the package has no such part.
    const Node& part(const QString& name) const
    {
        const auto it = xml.find(name);
        if (it == xml.end())
            throw std::runtime_error(("missing part " + name).toStdString());
        return *it->second->children.front();
    }
    // Dereferences child() without a check, so it relies on the document always having a w:body.
    const Node& body() const { return *part(QStringLiteral("word/document.xml")).child(QStringLiteral("w:body")); }
};

Package read_package(const QString& path)
{
    int error = 0;
    zip_t* archive = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &error);
    if (!archive)
        throw std::runtime_error("not a zip file");
    Package package;
    const zip_int64_t n = zip_get_num_entries(archive, 0);
    for (zip_int64_t i = 0; i < n; ++i) {
        zip_stat_t stat;
        zip_stat_index(archive, zip_uint64_t(i), 0, &stat);
        // The buffer is sized to the entry's uncompressed size from zip_stat, which is the count
        // zip_fread must return in full.
        QByteArray bytes(qsizetype(stat.size), '\0');
        zip_file_t* file = zip_fopen_index(archive, zip_uint64_t(i), 0);
        const zip_int64_t read = zip_fread(file, bytes.data(), stat.size);
        zip_fclose(file);
        // A partial read closes the archive before throwing, so no handle stays open.
        if (read != zip_int64_t(stat.size)) {
            zip_close(archive);
            throw std::runtime_error("short read");
        }
        package.parts[QString::fromUtf8(stat.name)] = bytes;
    }
    zip_close(archive);
    // Parsing happens after the archive is closed and works only on the copied bytes.
    for (const auto& [name, bytes] : package.parts)
        if (name.endsWith(QStringLiteral(".xml")) || name.endsWith(QStringLiteral(".rels")))
            package.xml[name] = parse_xml(bytes, name);
    return package;
}

// ---- describing the body -------------------------------------------------------

bool is_page_break(const Node& p)
{
    // A page break is a paragraph whose single child is a run whose single child is a w:br of type
    // "page"; any pPr or extra run makes it an ordinary paragraph.
    if (p.name != QStringLiteral("w:p") || p.children.size() != 1)
        return false;
    const Node& run = *p.children.front();
    return run.name == QStringLiteral("w:r") && run.children.size() == 1 &&
           run.children.front()->name == QStringLiteral("w:br") &&
           run.children.front()->attr(QStringLiteral("w:type")) == QStringLiteral("page");
}

// One line per block: "page-break", "empty", "image", "table N rows", or
// "{style}|{jc}|{firstLine}|{b}|{color}|{text}" for text paragraphs.
QString describe(const Node& block)
{
    // The order of these checks matters: tables and the section properties come before the
    // paragraph cases, a page break before "empty", and a drawing before text, so a picture
    // paragraph is never described by its style.
    if (block.name == QStringLiteral("w:tbl"))
        return QStringLiteral("table %1 rows").arg(block.all(QStringLiteral("w:tr")).size());
    if (block.name == QStringLiteral("w:sectPr"))
        return QStringLiteral("sectPr");
    if (is_page_break(block))
        return QStringLiteral("page-break");
    // "empty" means a paragraph with no children at all, not even a w:pPr, which is how the spacer
    // paragraphs after each image are expected to look.
    if (block.children.empty())
        return QStringLiteral("empty");
    if (!block.all(QStringLiteral("w:drawing")).empty())
        return QStringLiteral("image");
    const Node* ppr = block.child(QStringLiteral("w:pPr"));
    // Reads one attribute of one direct child of w:pPr, giving an empty string when either is
    // missing.
    auto val = [&](const char* element, const char* attribute) {
        const Node* e = ppr ? ppr->child(QString::fromLatin1(element)) : nullptr;
        return e ? e->attr(QString::fromLatin1(attribute)) : QString();
    };
    const QString style = val("w:pStyle", "w:val");
    const auto runs = block.all(QStringLiteral("w:r"));
    QStringList bold, color;
    for (const Node* r : runs) {
        const Node* rpr = r->child(QStringLiteral("w:rPr"));
        // Bold is noted when w:b is present at all; its w:val is not read.
        bold << ((rpr && rpr->child(QStringLiteral("w:b"))) ? QStringLiteral("b") : QString());
        const Node* c = rpr ? rpr->child(QStringLiteral("w:color")) : nullptr;
        color << (c ? c->attr(QStringLiteral("w:val")) : QString());
    }
    // One entry per run, joined by commas, so a heading written as one blue run gives
    // "Heading1|center|||1A237E|Первый", and a paragraph with no w:pStyle is reported as "Normal".
    return QStringList{style.isEmpty() ? QStringLiteral("Normal") : style,
                       val("w:jc", "w:val"),
                       val("w:ind", "w:firstLine"),
                       bold.join(u','),
                       color.join(u','),
                       block.all_text()}
        .join(u'|');
}

// Joined into one text, so that a difference shows readably.
std::string describe_body(const Package& package)
{
    // Every body child, the closing w:sectPr included, becomes one line, so the expected lists in
    // the tests end with "sectPr".
    QStringList lines;
    for (const auto& block : package.body().children)
        lines << describe(*block);
    return lines.join(u'\n').toStdString();
}

// Turns a list into one newline-joined string so that gtest shows a readable diff when two lists
// differ.
std::string lines(const QStringList& list)
{
    return list.join(u'\n').toStdString();
}

QString text_line(const QString& text)
{
    // The shape of an ordinary body paragraph: Normal style, justified ("both"), a first-line
    // indent of 432 twips (0.3 inch at 1440 twips per inch), no bold, no colour, then the text.
    return QStringLiteral("Normal|both|432|||") + text;
}

// Makes a record with the given number of points, where x runs 3300, 3301, and so on and y is
// sin(i/7); with 0 points the record is empty.
SpectrumRecord spectrum(std::int64_t id, int points)
{
    SpectrumRecord record;
    record.id = id;
    for (int i = 0; i < points; ++i)
        record.data_points.push_back({3300.0 + i, std::sin(i / 7.0)});
    return record;
}

// Builds the path the tests check for leftover pictures: the system temp folder, the record id and
// this process's id, for example temp_spectrum_9101_<pid>.png.
QString temporary_image_path(std::int64_t id)
{
    return QDir(QDir::tempPath())
        .absoluteFilePath(QStringLiteral("temp_spectrum_%1_%2.png").arg(id).arg(QCoreApplication::applicationPid()));
}

// The heading starts out equal to the title, and pairs K1/V1 … Kn/Vn are added, with none when
// pairs is 0.
ReportSection section(const QString& title, int pairs)
{
    ReportSection s;
    s.experiment.title = title;
    s.heading = title;
    s.instrument_sentence = QStringLiteral("Измерения выполнены на спектрометре Bruker Elexsys E680.");
    for (int i = 1; i <= pairs; ++i)
        s.parameter_pairs.emplace_back(QStringLiteral("K%1").arg(i), QStringLiteral("V%1").arg(i));
    return s;
}

// Fixed content used by most tests: the first section has every sentence, five parameter pairs (a
// table of 4 rows: the header plus ceil(5/2)) and three spectra, while the second has only the
// instrument sentence and one spectrum.
ReportContent two_sections()
{
    ReportContent content;
    content.today_str = QStringLiteral("5 июня 2025 г.");
    content.n_experiments = 2;
    content.title = QStringLiteral("Отчёт от 5 июня 2025 г. по результатам 2 экспериментов");
    content.introduction = QStringLiteral(
        "Данный отчёт был сформирован по 2 экспериментам, выполненным 12 мая 2021 г.");
    ReportSection first = section(QStringLiteral("Первый"), 5);
    first.heading = QStringLiteral("Первый (12 мая 2021 г.)");
    first.toc_entry = QStringLiteral("1. Первый (12 мая 2021 г.) — стр. 2");
    first.registration_sentence = QStringLiteral("Экспериментальные данные зарегистрированы 12 мая 2021 г. в 14:32.");
    first.conditions = QStringLiteral("Коэффициент усиления при измерении равнялся 60 дБ.");
    first.figure_sentence = QStringLiteral(
        "На рисунке представлен спектр ЭПР образца в диапазоне от 330,0 до 340,0 мТл.");
    // An INF record without points gets no image; the other two do.
    first.spectra = {spectrum(9101, 400), spectrum(9102, 0), spectrum(9103, 50)};
    // With no parameter pairs this section gets no table, so the document holds exactly one.
    ReportSection second = section(QStringLiteral("Второй"), 0);
    second.toc_entry = QStringLiteral("2. Второй — стр. 3");
    second.spectra = {spectrum(9104, 120)};
    content.sections.push_back(std::move(first));
    content.sections.push_back(std::move(second));
    // These three lines are expected on a final page as Heading2 paragraphs.
    content.closing_lines = {QStringLiteral("Отчёт сформирован автоматически приложением"),
                             QStringLiteral("«Veltrano»."), QStringLiteral("Дата формирования: 5 июня 2025 г.")};
    return content;
}

// Each test gets its own temporary directory, which is deleted with the fixture, so output files
// never collide between tests.
class DocxReportTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir_.isValid()); }
    // Path of a file inside this test's temporary directory.
    QString path(const char* name) const { return dir_.filePath(QString::fromUtf8(name)); }
    QTemporaryDir dir_;
};

}  // namespace

TEST_F(DocxReportTest, LaysOutTitleContentsSectionsAndClosingPage)
{
    const QString file = path("report.docx");
    write_docx(two_sections(), file);
    const Package package = read_package(file);

    // Headings are centred and have one run coloured 1A237E; the test text is appended to each.
    const QString h1 = QStringLiteral("Heading1|center|||1A237E|");
    const QString h2 = QStringLiteral("Heading2|center|||1A237E|");
    // A number and the word after it are joined by a no-break space.
    const QStringList expected = {
        QStringLiteral("Title|center|||1A237E|Отчёт от 5\u00A0июня 2025\u00A0г. по результатам 2\u00A0экспериментов"),
        text_line(QStringLiteral(
            "Данный отчёт был сформирован по 2\u00A0экспериментам, выполненным 12\u00A0мая 2021\u00A0г.")),
        QStringLiteral("empty"),
        QStringLiteral("Normal|center||b||Содержание"),
        QStringLiteral("Normal|both||||1. Первый (12\u00A0мая 2021\u00A0г.) — стр. 2"),
        QStringLiteral("Normal|both||||2. Второй — стр. 3"),
        QStringLiteral("page-break"),
        h1 + QStringLiteral("Первый (12\u00A0мая 2021\u00A0г.)"),
        text_line(QStringLiteral("Измерения выполнены на спектрометре Bruker Elexsys E680.")),
        text_line(QStringLiteral("Экспериментальные данные зарегистрированы 12\u00A0мая 2021\u00A0г. в 14:32.")),
        text_line(QStringLiteral("Коэффициент усиления при измерении равнялся 60\u00A0дБ.")),
        QStringLiteral("table 4 rows"),
        text_line(
            QStringLiteral("На рисунке представлен спектр ЭПР образца в диапазоне от 330,0\u00A0до 340,0\u00A0мТл.")),
        QStringLiteral("image"),
        QStringLiteral("empty"),
        QStringLiteral("image"),
        QStringLiteral("empty"),
        QStringLiteral("page-break"),
        h1 + QStringLiteral("Второй"),
        text_line(QStringLiteral("Измерения выполнены на спектрометре Bruker Elexsys E680.")),
        QStringLiteral("image"),
        QStringLiteral("empty"),
        QStringLiteral("page-break"),
        h2 + QStringLiteral("Отчёт сформирован автоматически приложением"),
        h2 + QStringLiteral("«Veltrano»."),
        h2 + QStringLiteral("Дата формирования: 5\u00A0июня 2025\u00A0г."),
        QStringLiteral("sectPr"),
    };
    // Compares the whole body at once: title, introduction, spacer, contents, then each section
    // after a page break (each drawn spectrum gives an image and an empty spacer, and the empty
    // 9102 gives none), then the closing page and the sectPr.
    EXPECT_EQ(describe_body(package), lines(expected));

    // The figures are gone from the temporary folder once the file is written.
    for (std::int64_t id : {9101, 9102, 9103, 9104})
        EXPECT_FALSE(QFileInfo::exists(temporary_image_path(id))) << id;
}

TEST_F(DocxReportTest, PageIsA4WithOneCentimetreMargins)
{
    // Checks both an empty report and a full one, so the page setup never depends on the content.
    for (const bool empty : {false, true}) {
        const QString file = path(empty ? "empty.docx" : "full.docx");
        write_docx(empty ? ReportContent{} : two_sections(), file);
        const Package package = read_package(file);
        // The section properties must be the last child of the body.
        const Node& sect = *package.body().children.back();
        ASSERT_EQ(sect.name, QStringLiteral("w:sectPr"));
        const Node* size = sect.child(QStringLiteral("w:pgSz"));
        const Node* margins = sect.child(QStringLiteral("w:pgMar"));
        ASSERT_TRUE(size && margins);
        // A4 in twips: 11906 by 16838, i.e. 210 by 297 mm at 1440 twips per inch.
        EXPECT_EQ(size->attr(QStringLiteral("w:w")), QStringLiteral("11906"));
        EXPECT_EQ(size->attr(QStringLiteral("w:h")), QStringLiteral("16838"));
        // 567 twips is 1 cm (1440 / 2.54 ≈ 567) on every side.
        for (const char* side : {"w:top", "w:right", "w:bottom", "w:left"})
            EXPECT_EQ(margins->attr(QString::fromLatin1(side)), QStringLiteral("567")) << side;
        // pgSz comes before pgMar in the schema.
        EXPECT_LT(std::find_if(sect.children.begin(), sect.children.end(),
                               [](const auto& c) { return c->name == QStringLiteral("w:pgSz"); }),
                  std::find_if(sect.children.begin(), sect.children.end(),
                               [](const auto& c) { return c->name == QStringLiteral("w:pgMar"); }));
    }
}

// Empty content must still give a full package: a body holding only its section properties, all
// eight listed parts, and no media folder, since there are no pictures.
TEST_F(DocxReportTest, EmptyReportIsTheTemplateDocument)
{
    const QString file = path("empty.docx");
    write_docx(ReportContent{}, file);
    const Package package = read_package(file);
    EXPECT_EQ(describe_body(package), "sectPr");
    for (const char* name : {"[Content_Types].xml", "_rels/.rels", "word/document.xml", "word/_rels/document.xml.rels",
                             "word/styles.xml", "word/settings.xml", "docProps/core.xml", "docProps/app.xml"})
        EXPECT_TRUE(package.xml.count(QString::fromLatin1(name))) << name;
    for (const auto& [name, bytes] : package.parts)
        EXPECT_FALSE(name.startsWith(QStringLiteral("word/media/"))) << name.toStdString();
}

// Checks the single parameter table: its style, border edges, column grid, cell text and plain
// header.
TEST_F(DocxReportTest, ParameterTableHasFourEqualColumnsAndBlueBorders)
{
    const QString file = path("table.docx");
    write_docx(two_sections(), file);
    const Package package = read_package(file);
    const auto tables = package.body().all(QStringLiteral("w:tbl"));
    ASSERT_EQ(tables.size(), 1u);
    const Node& table = *tables.front();

    const Node* properties = table.child(QStringLiteral("w:tblPr"));
    ASSERT_TRUE(properties);
    // The table's style is one the styles part defines as a table style.
    const QString style = properties->child(QStringLiteral("w:tblStyle"))->attr(QStringLiteral("w:val"));
    bool style_found = false;
    for (const Node* s : package.part(QStringLiteral("word/styles.xml")).all(QStringLiteral("w:style")))
        style_found |= s->attr(QStringLiteral("w:styleId")) == style &&
                       s->attr(QStringLiteral("w:type")) == QStringLiteral("table");
    EXPECT_TRUE(style_found) << style.toStdString();

    // The border edges are read in document order, so the expected list below also fixes their
    // sequence.
    const Node* borders = properties->child(QStringLiteral("w:tblBorders"));
    ASSERT_TRUE(borders);
    QStringList edges;
    for (const auto& edge : borders->children) {
        edges << edge->name;
        EXPECT_EQ(edge->attr(QStringLiteral("w:val")), QStringLiteral("single"));
        // A border w:sz is given in eighths of a point, so 8 is a one-point line.
        EXPECT_EQ(edge->attr(QStringLiteral("w:sz")), QStringLiteral("8"));
        EXPECT_EQ(edge->attr(QStringLiteral("w:color")), QStringLiteral("2196F3"));
    }
    EXPECT_EQ(lines(edges), "w:top\nw:left\nw:bottom\nw:right\nw:insideH\nw:insideV");

    // Four equal columns across the 10772 twips between the margins.
    const auto grid = table.all(QStringLiteral("w:gridCol"));
    // Worked number: 11906 − 2 × 567 = 10772 twips between the margins, and 10772 / 4 = 2693 per
    // column.
    ASSERT_EQ(grid.size(), 4u);
    for (const Node* column : grid)
        EXPECT_EQ(column->attr(QStringLiteral("w:w")), QStringLiteral("2693"));

    // Header, then two pairs per row; the odd fifth pair leaves two empty cells.
    QStringList rows;
    // Rows are listed with their cell texts joined by "|", so an empty cell shows up as an empty
    // field between bars.
    for (const Node* row : table.all(QStringLiteral("w:tr"))) {
        QStringList cells;
        for (const Node* cell : row->all(QStringLiteral("w:tc"))) {
            EXPECT_TRUE(cell->child(QStringLiteral("w:p"))) << "a cell without a paragraph";
            cells << cell->all_text();
        }
        rows << cells.join(u'|');
    }
    // Five pairs fill the rows K1–K2, K3–K4 and then K5 with two empty cells, each of which still
    // holds a paragraph as checked above.
    EXPECT_EQ(lines(rows), "Параметр|Значение|Параметр|Значение\nK1|V1|K2|V2\nK3|V3|K4|V4\nK5|V5||");
    // The header row is plain: no shading, no bold.
    EXPECT_TRUE(table.all(QStringLiteral("w:shd")).empty());
    EXPECT_TRUE(table.all(QStringLiteral("w:b")).empty());
}

TEST_F(DocxReportTest, ImagesAreFiveInchesWideWithTheirProportions)
{
    const QString file = path("images.docx");
    write_docx(two_sections(), file);
    const Package package = read_package(file);

    // Relationship targets are relative to the word folder, so "media/…" becomes the part name
    // "word/media/…".
    std::map<QString, QString> image_targets;  // relationship id -> part name
    for (const Node* rel :
         package.part(QStringLiteral("word/_rels/document.xml.rels")).all(QStringLiteral("Relationship")))
        if (rel->attr(QStringLiteral("Type")).endsWith(QStringLiteral("/relationships/image")))
            image_targets[rel->attr(QStringLiteral("Id"))] = QStringLiteral("word/") +
                                                             rel->attr(QStringLiteral("Target"));

    // Three pictures: 9101, 9103 and 9104; 9102 has no points and gets none.
    const auto drawings = package.body().all(QStringLiteral("wp:inline"));
    ASSERT_EQ(drawings.size(), 3u);
    QSet<QString> ids;
    QSet<QString> media;
    for (const Node* inline_image : drawings) {
        const Node* extent = inline_image->child(QStringLiteral("wp:extent"));
        const Node* doc_pr = inline_image->child(QStringLiteral("wp:docPr"));
        ASSERT_TRUE(extent && doc_pr);
        ids.insert(doc_pr->attr(QStringLiteral("id")));
        const auto blips = inline_image->all(QStringLiteral("a:blip"));
        ASSERT_EQ(blips.size(), 1u);
        const QString rid = blips.front()->attr(QStringLiteral("r:embed"));
        ASSERT_TRUE(image_targets.count(rid)) << rid.toStdString();
        const QString part = image_targets[rid];
        media.insert(part);
        ASSERT_TRUE(package.parts.count(part)) << part.toStdString();
        const QImage png = QImage::fromData(package.parts.at(part), "PNG");
        ASSERT_FALSE(png.isNull());

        // cx and cy are in EMU, 914400 per inch, so 4572000 is five inches; a PNG of 800 × 600
        // would need cy = round(4572000 × 600 / 800) = 3429000.
        const qint64 cx = extent->attr(QStringLiteral("cx")).toLongLong();
        const qint64 cy = extent->attr(QStringLiteral("cy")).toLongLong();
        EXPECT_EQ(cx, 4572000);
        EXPECT_EQ(cy, std::llround(4572000.0 * png.height() / png.width()));
        // The picture's own size agrees with the frame.
        const auto ext = inline_image->all(QStringLiteral("a:ext"));
        ASSERT_EQ(ext.size(), 1u);
        EXPECT_EQ(ext.front()->attr(QStringLiteral("cx")).toLongLong(), cx);
        EXPECT_EQ(ext.front()->attr(QStringLiteral("cy")).toLongLong(), cy);
    }
    // Repeated docPr ids or media parts would make the three drawings share one id or one picture.
    EXPECT_EQ(ids.size(), 3) << "drawing ids must be unique";
    EXPECT_EQ(media.size(), 3);

    // PNG parts have a content type.
    bool png_type = false;
    // The PNG type must come from a Default entry for the png extension, not from per-part
    // overrides.
    for (const Node* d : package.part(QStringLiteral("[Content_Types].xml")).all(QStringLiteral("Default")))
        png_type |= d->attr(QStringLiteral("Extension")) == QStringLiteral("png") &&
                    d->attr(QStringLiteral("ContentType")) == QStringLiteral("image/png");
    EXPECT_TRUE(png_type);
}

TEST_F(DocxReportTest, PackagePartsAndStylesAreConsistent)
{
    const QString file = path("parts.docx");
    write_docx(two_sections(), file);
    const Package package = read_package(file);
    // Every relationship points at a part that exists.
    for (const auto& [rels_name, source_dir] :
         std::map<QString, QString>{{QStringLiteral("_rels/.rels"), QString()},
                                    {QStringLiteral("word/_rels/document.xml.rels"), QStringLiteral("word/")}})
        for (const Node* rel : package.part(rels_name).all(QStringLiteral("Relationship")))
            EXPECT_TRUE(package.parts.count(source_dir + rel->attr(QStringLiteral("Target"))))
                << rel->attr(QStringLiteral("Target")).toStdString();

    // Every part but the content types is typed, by extension or by override.
    std::map<QString, QString> defaults, overrides;
    for (const Node* d : package.part(QStringLiteral("[Content_Types].xml")).all(QStringLiteral("Default")))
        defaults[d->attr(QStringLiteral("Extension"))] = d->attr(QStringLiteral("ContentType"));
    for (const Node* o : package.part(QStringLiteral("[Content_Types].xml")).all(QStringLiteral("Override")))
        overrides[o->attr(QStringLiteral("PartName"))] = o->attr(QStringLiteral("ContentType"));
    // Every part except [Content_Types].xml must be typed, either by an Override keyed with a
    // leading "/" or by a Default for its extension.
    for (const auto& [name, bytes] : package.parts) {
        if (name == QStringLiteral("[Content_Types].xml"))
            continue;
        // For example, "word/document.xml" is found as the override "/word/document.xml", and a
        // picture under word/media by the png default.
        const bool typed = overrides.count(QStringLiteral("/") + name) || defaults.count(QFileInfo(name).suffix());
        EXPECT_TRUE(typed) << name.toStdString();
    }
    EXPECT_EQ(overrides[QStringLiteral("/word/document.xml")],
              QStringLiteral("application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"));

    // The built-in styles the report names, with the names Word knows them by.
    std::map<QString, QString> styles;  // id -> name
    QString default_table_style;
    const Node& styles_part = package.part(QStringLiteral("word/styles.xml"));
    for (const Node* s : styles_part.all(QStringLiteral("w:style"))) {
        // Maps each style id to its w:name, which this loop reads without a null check.
        styles[s->attr(QStringLiteral("w:styleId"))] =
            s->child(QStringLiteral("w:name"))->attr(QStringLiteral("w:val"));
        if (s->attr(QStringLiteral("w:type")) == QStringLiteral("table") &&
            s->attr(QStringLiteral("w:default")) == QStringLiteral("1"))
            default_table_style = s->attr(QStringLiteral("w:styleId"));
    }
    EXPECT_EQ(styles[QStringLiteral("Normal")], QStringLiteral("Normal"));
    EXPECT_EQ(styles[QStringLiteral("Title")], QStringLiteral("Title"));
    // The heading ids map to the lowercase names "heading 1" and "heading 2", which python-docx
    // reports as "Heading 1" and "Heading 2" in the test below.
    EXPECT_EQ(styles[QStringLiteral("Heading1")], QStringLiteral("heading 1"));
    EXPECT_EQ(styles[QStringLiteral("Heading2")], QStringLiteral("heading 2"));
    EXPECT_FALSE(default_table_style.isEmpty());
    // The one table must use the style marked as the default table style.
    EXPECT_EQ(package.body().all(QStringLiteral("w:tblStyle")).front()->attr(QStringLiteral("w:val")),
              default_table_style);
    for (const Node* p : package.body().all(QStringLiteral("w:pStyle")))
        EXPECT_TRUE(styles.count(p->attr(QStringLiteral("w:val")))) << p->attr(QStringLiteral("w:val")).toStdString();
    // A default font that has Cyrillic letters, for every script slot.
    const auto fonts = styles_part.child(QStringLiteral("w:docDefaults"))->all(QStringLiteral("w:rFonts"));
    ASSERT_EQ(fonts.size(), 1u);
    for (const char* slot : {"w:ascii", "w:hAnsi", "w:cs", "w:eastAsia"})
        EXPECT_FALSE(fonts.front()->attr(QString::fromLatin1(slot)).isEmpty()) << slot;
    // No header, footer or field anywhere.
    for (const auto& [name, bytes] : package.parts) {
        // Checks both part names and raw bytes: no header or footer part, and no simple or complex
        // field in any part of a document written from this hand-built content, unlike the
        // generator path in the last test, which is expected to contain PAGEREF fields.
        EXPECT_FALSE(name.contains(QStringLiteral("header")) || name.contains(QStringLiteral("footer")))
            << name.toStdString();
        EXPECT_FALSE(bytes.contains("w:fldSimple") || bytes.contains("w:fldChar")) << name.toStdString();
    }
}

TEST_F(DocxReportTest, TextsFromTheDataAreEscapedAndCleaned)
{
    ReportContent content = two_sections();
    ReportSection& s = content.sections.front();
    // Markup characters and "]]>" must survive as text, while the control characters 0x01 and 0x1F
    // and the non-character U+FFFF must disappear.
    s.heading = QStringLiteral("a<b & \"c\">") + QChar(0x01) + QChar(0x1F) + QChar(0xFFFF) + QStringLiteral(" ]]> d");
    // A tab, a newline, a lone high surrogate (0xD800) and a character outside the BMP, each in a
    // table cell.
    s.parameter_pairs = {{QStringLiteral("Key\tTab"), QStringLiteral("line1\nline2")},
                         {QStringLiteral("Lone") + QChar(0xD800), QStringLiteral("😀")}};
    // Without spectra no pictures are drawn, so only the text handling is being tested here.
    s.spectra.clear();
    const QString file = path("escaped.docx");
    write_docx(content, file);
    const Package package = read_package(file);  // throws when not well-formed

    QString heading_text;
    for (const auto& block : package.body().children)
        if (heading_text.isEmpty() && describe(*block).startsWith(QStringLiteral("Heading1|")))
            heading_text = block->all_text();
    EXPECT_EQ(heading_text.toStdString(), "a<b & \"c\"> ]]> d");

    const Node& table = *package.body().all(QStringLiteral("w:tbl")).front();
    const auto cells = table.all(QStringLiteral("w:tc"));
    // Two pairs give a header row and one data row: 4 + 4 cells, so cells 4 to 7 are Key, value,
    // Lone and the emoji.
    ASSERT_EQ(cells.size(), 8u);
    // The tab becomes a w:tab element and the newline a w:br; neither is w:t text, which is why
    // the joined texts have nothing between the halves.
    EXPECT_EQ(cells[4]->all(QStringLiteral("w:tab")).size(), 1u);
    EXPECT_EQ(cells[4]->all_text().toStdString(), "KeyTab");
    EXPECT_EQ(cells[5]->all(QStringLiteral("w:br")).size(), 1u);
    EXPECT_EQ(cells[5]->all_text().toStdString(), "line1line2");
    // The lone surrogate is dropped and the text before it kept.
    EXPECT_EQ(cells[6]->all_text().toStdString(), "Lone");
    EXPECT_EQ(cells[7]->all_text().toStdString(), "😀");
}

TEST_F(DocxReportTest, UnwritablePathRaisesAndLeavesNothing)
{
    QDir(dir_.path()).mkpath(QStringLiteral("folder"));
    struct Case {
        QString target;
        QString message;
    };
    // Two ways to fail: a parent folder that does not exist, and a target that is itself a folder;
    // each message must name the reason.
    const Case cases[] = {
        {path("missing/report.docx"), QStringLiteral("No such file or directory")},
        {path("folder"), QStringLiteral("directory")},
    };
    for (const Case& c : cases) {
        // A listing taken before each attempt, so any stray file left by the failed write shows up
        // as a difference.
        const QStringList before = QDir(dir_.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
        try {
            write_docx(two_sections(), c.target);
            ADD_FAILURE() << "no error for " << c.target.toStdString();
        } catch (const std::runtime_error& e) {
            const QString message = QString::fromUtf8(e.what());
            EXPECT_TRUE(message.contains(c.message)) << e.what();
            // The message must hold the path in native separators, as the user would see it.
            EXPECT_TRUE(message.contains(QDir::toNativeSeparators(c.target))) << e.what();
        }
        // The temporary folder must be unchanged and the target folder still empty.
        EXPECT_EQ(lines(QDir(dir_.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)),
                  lines(before));
        EXPECT_TRUE(QDir(path("folder")).isEmpty());
        // The figures drawn for it do not stay behind either.
        for (std::int64_t id : {9101, 9103, 9104})
            EXPECT_FALSE(QFileInfo::exists(temporary_image_path(id))) << id;
    }
}

TEST_F(DocxReportTest, ReplacesAnExistingFileWhole)
{
    const QString file = path("again.docx");
    {
        QFile old(file);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        // 200000 bytes of junk, more than the new document is expected to need, so any junk bytes
        // left past the new package's end would make it unreadable.
        old.write(QByteArray(200000, 'x'));
    }
    write_docx(ReportContent{}, file);
    EXPECT_EQ(describe_body(read_package(file)), "sectPr");
    // Only the target remains, with no temporary or backup file beside it.
    EXPECT_EQ(lines(QDir(dir_.path()).entryList(QDir::Files | QDir::Hidden)), "again.docx");
}

// An independent reader: Debian's python3-docx, when it is installed.
TEST_F(DocxReportTest, OpensWithPythonDocx)
{
    // Skips the test unless this interpreter exists and imports docx with exit code 0.
    const QString python = QStringLiteral("/usr/bin/python3");
    if (!QFileInfo::exists(python) ||
        QProcess::execute(python, {QStringLiteral("-c"), QStringLiteral("import docx")}) != 0)
        GTEST_SKIP() << "python3-docx is not installed";
    const QString file = path("python.docx");
    write_docx(two_sections(), file);
    // Prints each paragraph that is not Normal plus the contents heading, as style;alignment;runs,
    // with each run shown as its colour, "bold" or "-", then the table row counts, picture widths
    // and section margins.
    const char* script = R"(
import sys, docx
d = docx.Document(sys.argv[1])
for p in d.paragraphs:
    if p.style.name != 'Normal' or p.text == 'Содержание':
        print(p.style.name, p.alignment, '|'.join(str(r.font.color.rgb) if r.font.color.type else ('bold' if r.bold else '-') for r in p.runs), sep=';')
print('tables', [len(t.rows) for t in d.tables])
print('images', [(s.width, s.height > 0) for s in d.inline_shapes])
s = d.sections[0]
print('margins', s.left_margin, s.right_margin, s.top_margin, s.bottom_margin)
)";
    QProcess process;
    // The script is passed with -c and the document path becomes sys.argv[1].
    process.start(python, {QStringLiteral("-c"), QString::fromUtf8(script), file});
    ASSERT_TRUE(process.waitForFinished(60000));
    ASSERT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    const QStringList output = QString::fromUtf8(process.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    // Margins are read back in EMU: 567 twips × 635 EMU per twip = 360045.
    const QStringList expected = {
        QStringLiteral("Title;CENTER (1);1A237E"),
        QStringLiteral("Normal;CENTER (1);bold"),
        QStringLiteral("Heading 1;CENTER (1);1A237E"),
        QStringLiteral("Heading 1;CENTER (1);1A237E"),
        QStringLiteral("Heading 2;CENTER (1);1A237E"),
        QStringLiteral("Heading 2;CENTER (1);1A237E"),
        QStringLiteral("Heading 2;CENTER (1);1A237E"),
        QStringLiteral("tables [4]"),
        QStringLiteral("images [(4572000, True), (4572000, True), (4572000, True)]"),
        QStringLiteral("margins 360045 360045 360045 360045"),
    };
    EXPECT_EQ(lines(output), lines(expected));
}

TEST_F(DocxReportTest, IntegralSentenceFollowsTheFigureSentence)
{
    ReportContent content = two_sections();
    content.sections[0].integral_sentence = QStringLiteral("Двойной интеграл спектра: 1,234·10⁵ Гс².");
    content.sections[1].integral_sentence = QStringLiteral("Двойной интеграл спектра: 2,500 мТл².");
    const QString file = path("integral.docx");
    write_docx(content, file);
    const std::string body = describe_body(read_package(file));
    // Expected lines go through with_no_break_spaces as well, so the test does not repeat where
    // no-break spaces fall.
    const std::string figure = text_line(
                                   with_no_break_spaces(QStringLiteral(
                                       "На рисунке представлен спектр ЭПР образца в диапазоне от 330,0 до 340,0 мТл.")))
                                   .toStdString();
    const std::string first =
        text_line(with_no_break_spaces(QStringLiteral("Двойной интеграл спектра: 1,234·10⁵ Гс²."))).toStdString();
    // In the first section the integral sentence sits between the figure sentence and the first
    // image.
    EXPECT_NE(body.find(figure + "\n" + first + "\nimage"), std::string::npos) << body;
    // Without a figure sentence it stands before the images all the same.
    const std::string second =
        text_line(with_no_break_spaces(QStringLiteral("Двойной интеграл спектра: 2,500 мТл²."))).toStdString();
    // The second section has no figure sentence, so the integral line comes straight before its
    // image.
    EXPECT_NE(body.find(second + "\nimage"), std::string::npos) << body;
}

TEST_F(DocxReportTest, TheHeaderRowRepeatsOnEveryPageAndFiguresAreCentred)
{
    const QString file = path("typography.docx");
    write_docx(two_sections(), file);
    const Package package = read_package(file);

    const auto rows = package.body().all(QStringLiteral("w:tr"));
    ASSERT_EQ(rows.size(), 4u);
    // Only the first row has w:tblHeader, so the header alone is repeated when the table spans
    // pages.
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const Node* properties = rows[i]->child(QStringLiteral("w:trPr"));
        const bool header = properties && properties->child(QStringLiteral("w:tblHeader"));
        EXPECT_EQ(header, i == 0) << "row " << i;
    }

    int figures = 0;
    // Every body block holding a drawing must be centred through w:jc; three such blocks are
    // expected.
    for (const auto& block : package.body().children) {
        if (block->all(QStringLiteral("w:drawing")).empty())
            continue;
        ++figures;
        const Node* properties = block->child(QStringLiteral("w:pPr"));
        const Node* alignment = properties ? properties->child(QStringLiteral("w:jc")) : nullptr;
        ASSERT_TRUE(alignment);
        EXPECT_EQ(alignment->attr(QStringLiteral("w:val")), QStringLiteral("center"));
    }
    EXPECT_EQ(figures, 3);
}

TEST_F(DocxReportTest, ContentsPointAtTheSectionHeadingsWithThePagesOfThePdf)
{
    // A database in the test folder, removed with it.
    auto db = std::make_shared<Database>(path("experiments.db"));
    QString long_table;
    // 150 parameter lines make the middle experiment's table long enough to span pages, pushing
    // the last section's first page to 5 or later.
    for (int i = 0; i < 150; ++i)
        long_table += QStringLiteral("Key%1 = value %1\n").arg(i);
    const std::vector<std::int64_t> ids = {db->create_experiment(QStringLiteral("Первый")),
                                           db->create_experiment(QStringLiteral("Таблица"), QString(), long_table),
                                           db->create_experiment(QStringLiteral("Последний"))};
    const QString file = path("contents.docx");
    ReportGenerator(db).generate_docx(ids, file);
    DatabaseReportSource source(*db, ids);
    // The contents page numbers are taken from the PDF layout planned for the same source, so the
    // DOCX must show the same numbers.
    const std::vector<int> pdf_pages = plan_pdf_pages(source).first_pages;
    ASSERT_EQ(pdf_pages.size(), 3u);
    // Page 1 holds the title and contents, so the first section starts on page 2.
    EXPECT_EQ(pdf_pages[0], 2);
    EXPECT_EQ(pdf_pages[1], 3);
    EXPECT_GE(pdf_pages[2], 5);  // after the pages of the table

    const Package package = read_package(file);
    const QStringList titles = {QStringLiteral("Первый"), QStringLiteral("Таблица"), QStringLiteral("Последний")};
    std::vector<const Node*> entries;
    std::vector<const Node*> headings;
    for (const auto& block : package.body().children) {
        const QString line = describe(*block);
        // Contents lines are justified Normal paragraphs without the 432 indent that ordinary text
        // has, and they contain " — стр. ".
        if (line.startsWith(QStringLiteral("Normal|both||")) && block->all_text().contains(QStringLiteral(" — стр. ")))
            entries.push_back(block.get());
        if (line.startsWith(QStringLiteral("Heading1|")))
            headings.push_back(block.get());
    }
    ASSERT_EQ(entries.size(), 3u);
    ASSERT_EQ(headings.size(), 3u);
    QSet<QString> bookmarks;
    // Each contents line and heading is checked as a pair, by index.
    for (std::size_t i = 0; i < 3; ++i) {
        // The shown text is the contents line of the PDF.
        EXPECT_EQ(entries[i]->all_text(),
                  QStringLiteral("%1. %2 — стр. %3").arg(i + 1).arg(titles[i]).arg(pdf_pages[i]));
        const auto starts = headings[i]->all(QStringLiteral("w:bookmarkStart"));
        const auto ends = headings[i]->all(QStringLiteral("w:bookmarkEnd"));
        ASSERT_EQ(starts.size(), 1u);
        ASSERT_EQ(ends.size(), 1u);
        EXPECT_EQ(starts.front()->attr(QStringLiteral("w:id")), ends.front()->attr(QStringLiteral("w:id")));
        const QString bookmark = starts.front()->attr(QStringLiteral("w:name"));
        bookmarks.insert(bookmark);
        EXPECT_EQ(headings[i]->all_text(), titles[i]);

        // begin, the PAGEREF to the heading's bookmark, separate, the page, end.
        QStringList field;
        // Runs before the field begins, such as the title text, are skipped; after that each run
        // is named by its fldChar type, "instr" for the instruction, or its text for the shown
        // page number.
        for (const Node* run : entries[i]->all(QStringLiteral("w:r"))) {
            if (const Node* mark = run->child(QStringLiteral("w:fldChar")))
                field << mark->attr(QStringLiteral("w:fldCharType"));
            else if (run->child(QStringLiteral("w:instrText")))
                field << QStringLiteral("instr");
            else if (!field.isEmpty())
                field << run->all_text();
        }
        EXPECT_EQ(lines(field), lines({QStringLiteral("begin"), QStringLiteral("instr"), QStringLiteral("separate"),
                                       QString::number(pdf_pages[i]), QStringLiteral("end")}));
        const QByteArray document = package.parts.at(QStringLiteral("word/document.xml"));
        // The raw XML must hold the instruction " PAGEREF <bookmark> \h ", where \h makes the
        // entry a link to the heading's bookmark.
        EXPECT_TRUE(document.contains((QStringLiteral(" PAGEREF ") + bookmark + QStringLiteral(" \\h ")).toUtf8()))
            << bookmark.toStdString();
    }
    // Three distinct bookmark names, one per heading.
    EXPECT_EQ(bookmarks.size(), 3);
}
