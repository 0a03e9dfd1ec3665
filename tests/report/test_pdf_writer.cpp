// PDF reports written for real and read back with poppler's command-line tools.
#include "console.h"
#include "database.h"
#include "metadata.h"
#include "pdf_writer.h"
#include "plot_options.h"
#include "report_font.h"
#include "report_generator.h"
#include "report_graph.h"
#include "report_parser.h"
#include "resources.h"

#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <ostream>
#include <stdexcept>

// Lets gtest print a QString in failure messages as a quoted UTF-8 string instead of as raw bytes.
static void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}

using namespace veltrano;

namespace {

// Turns a UTF-8 literal, such as the Cyrillic texts the reports contain, into a QString for
// comparisons.
QString q(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

// Page size in points that every page of a written report is expected to have; the margins the
// tests check are 72 pt in from these edges.
constexpr double PAGE_WIDTH = 595.28;
constexpr double PAGE_HEIGHT = 841.89;

// Every test of the fixture needs all three tools, so a missing one skips the fixture rather than
// failing it.
bool have_poppler()
{
    return !QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty() &&
           !QStandardPaths::findExecutable(QStringLiteral("pdffonts")).isEmpty() &&
           !QStandardPaths::findExecutable(QStringLiteral("pdfimages")).isEmpty();
}

// Runs a tool for up to 60 s and returns its standard output decoded as UTF-8; a timeout, crash or
// non-zero exit throws with the tool's standard error in the message, so a failing tool fails the
// test instead of yielding empty text.
QString run_tool(const QString& program, const QStringList& args)
{
    QProcess process;
    process.start(program, args);
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        throw std::runtime_error(
            (program + QStringLiteral(" failed: ") + process.readAllStandardError()).toStdString());
    return QString::fromUtf8(process.readAllStandardOutput());
}

// The text of the document with every run of whitespace made one blank.
QString plain_text(const QString& pdf)
{
    return run_tool(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")}).simplified();
}

// One word as pdftotext -bbox reports it: a box in points with y growing downwards, so a larger
// y_min is lower on the page.
struct Word {
    double x_min, y_min, x_max, y_max;
    QString text;
};
struct Page {
    double width = 0, height = 0;
    std::vector<Word> words;
};

double attribute(const QString& tag, const char* name)
{
    const QRegularExpression re(QString::fromLatin1(name) + QStringLiteral("=\"([-0-9.]+)\""));
    return re.match(tag).captured(1).toDouble();
}

// Undoes the XML escaping of -bbox output; &amp; goes last so that text which literally held
// "&lt;", escaped as "&amp;lt;", comes back as "&lt;" and not as "<".
QString unescape(QString text)
{
    text.replace(QStringLiteral("&lt;"), QStringLiteral("<"));
    text.replace(QStringLiteral("&gt;"), QStringLiteral(">"));
    text.replace(QStringLiteral("&quot;"), QStringLiteral("\""));
    text.replace(QStringLiteral("&apos;"), QStringLiteral("'"));
    text.replace(QStringLiteral("&amp;"), QStringLiteral("&"));
    return text;
}

// Splits the -bbox XHTML into pages in document order, each holding its words in the order
// pdftotext emits them; word tags seen before any page tag are dropped.
std::vector<Page> pages_of(const QString& pdf)
{
    const QString xml = run_tool(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), pdf, QStringLiteral("-")});
    std::vector<Page> pages;
    // The second alternative captures the word's text, which may be empty; a page tag leaves that
    // capture unset.
    const QRegularExpression re(QStringLiteral("<page [^>]*>|<word [^>]*>([^<]*)</word>"));
    for (auto it = re.globalMatch(xml); it.hasNext();) {
        const auto m = it.next();
        const QString tag = m.captured(0);
        if (tag.startsWith(QStringLiteral("<page"))) {
            pages.push_back({attribute(tag, "width"), attribute(tag, "height"), {}});
        } else if (!pages.empty()) {
            pages.back().words.push_back({attribute(tag, "xMin"), attribute(tag, "yMin"), attribute(tag, "xMax"),
                                          attribute(tag, "yMax"), unescape(m.captured(1))});
        }
    }
    return pages;
}

// Returns the occurrence-th word, counted from zero, whose text equals the given one exactly; with
// occurrence 1, for example, the first match only decrements the counter and the second is
// returned. Null when there are fewer matches.
const Word* find_word(const Page& page, const QString& text, int occurrence = 0)
{
    for (const Word& w : page.words) {
        if (w.text == text && occurrence-- == 0)
            return &w;
    }
    return nullptr;
}

// pdfimages -list prints one row per image below a two-line header, so an empty document gives 0;
// the subtraction below relies on that header always being present.
int image_count(const QString& pdf)
{
    const QStringList lines =
        run_tool(QStringLiteral("pdfimages"), {QStringLiteral("-list"), pdf}).split(u'\n', Qt::SkipEmptyParts);
    return static_cast<int>(lines.size()) - 2;  // two header lines
}

// Parameter text in the spectrometer's format, with a date, a time, power, gain and zero points
// and scans, from which the reports build their dated sentences.
const char* ELEXSYS_TEXT = "[Elexsys680par]\n"
                           "Name = Sample T=77K\n"
                           "Date = 12/05/21\n"
                           "Time = 14:32:10\n"
                           "Power = 0.002\n"
                           "Power in dB. = 20 dB\n"
                           "Gain = 1.5e3\n"
                           "Npoint = 0\n"
                           "Number of Scan = 0\n"
                           "XNAM = Field\n"
                           "XMIN = 3300\n"
                           "XWID = 100\n";

class PdfReportTest : public ::testing::Test {
protected:
    // Skips before touching the temporary directory when poppler is missing; the database lives in
    // that directory, and the font is registered before any test generates a PDF.
    void SetUp() override
    {
        if (!have_poppler())
            GTEST_SKIP() << "poppler-utils (pdftotext, pdffonts, pdfimages) not installed";
        ASSERT_TRUE(dir_.isValid());
        db_ = std::make_shared<Database>(dir_.filePath(QStringLiteral("experiments.db")));
        register_report_font();
    }

    // A file name inside the test's own temporary directory, removed with it.
    QString path(const char* name) const { return dir_.filePath(QString::fromLatin1(name)); }

    // Generates a report for the given experiment ids and returns its path; calling it twice with
    // the same name overwrites the earlier file.
    QString write(const std::vector<std::int64_t>& ids, const char* name = "report.pdf")
    {
        const QString out = path(name);
        ReportGenerator(db_).generate_pdf(ids, out);
        return out;
    }

    // The date in the exact wording the report uses, so texts such as "Отчёт от …" can be compared
    // whole.
    static QString today() { return report_parser::format_date_today(QDate::currentDate()); }

    QTemporaryDir dir_;
    std::shared_ptr<Database> db_;
};

// The samples a PDF image holds: every pixel's R, G and B in rows, top first.
QByteArray rgb_samples(const QImage& image)
{
    QByteArray out;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            out.append(char(qRed(p))).append(char(qGreen(p))).append(char(qBlue(p)));
        }
    }
    return out;
}

TEST(PdfFigureSamples, DeflatedRgbInflatesToEveryPixel)
{
    // Builds an RGB32 image whose pixel at (x, y) comes from the given function.
    const auto filled = [](int w, int h, auto colour) {
        QImage image(w, h, QImage::Format_RGB32);
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x)
                image.setPixel(x, y, colour(x, y));
        }
        return image;
    };
    // A fixed seed makes the noise case reproducible; each step is a linear congruential update,
    // and the top 24 bits become the colour with alpha forced opaque.
    std::uint32_t state = 12345;
    const auto noise = [&](int, int) {
        state = state * 1664525u + 1013904223u;
        return QRgb(0xff000000u | (state >> 8));
    };
    // An antialiased sine curve over a grey grid, giving many short runs and soft edges, as a real
    // figure has.
    QImage figure(640, 400, QImage::Format_RGB32);
    figure.fill(Qt::white);
    {
        QPainter painter(&figure);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(QColor(0x21, 0x96, 0xF3), 3.0));
        for (int i = 0; i < 639; ++i)
            painter.drawLine(QPointF(i, 200 + 150 * std::sin(i / 30.0)),
                             QPointF(i + 1, 200 + 150 * std::sin((i + 1) / 30.0)));
        painter.setPen(QColor(200, 200, 200));
        for (int x = 40; x < 640; x += 80)
            painter.drawLine(x, 0, x, 399);
    }
    // Rows padded in memory, as a view into a larger buffer has them.
    std::vector<uchar> padded(40 * 6, 0x7f);
    // 7 pixels of 4 bytes fill 28 of the 40 bytes per row, so each row ends in 12 bytes of 0x7f
    // that must not reach the samples.
    const QImage view(padded.data(), 7, 6, 40, QImage::Format_RGB32);
    const struct {
        const char* name;
        QImage image;
    } cases[] = {
        {"white", filled(1177, 740, [](int, int) { return qRgb(255, 255, 255); })},
        {"one pixel", filled(1, 1, [](int, int) { return qRgb(1, 2, 3); })},
        {"one column", filled(1, 700, [](int, int y) { return qRgb(y / 3, 0, 255 - y / 3); })},
        {"stripes across", filled(300, 90, [](int, int y) { return y % 3 ? qRgb(0, 0, 0) : qRgb(9, 9, 9); })},
        {"stripes down", filled(301, 90, [](int x, int) { return x % 7 ? qRgb(250, 0, 0) : qRgb(0, 250, 0); })},
        {"runs over row ends",
         filled(5, 400, [](int x, int y) { return (y * 5 + x) / 400 % 2 ? qRgb(4, 4, 4) : qRgb(5, 5, 5); })},
        {"noise", filled(257, 129, noise)},
        {"figure", figure},
        {"rows too far apart", filled(11000, 3, [](int x, int y) { return qRgb(x % 251, y, 0); })},
        {"padded rows", view},
        {"other format", figure.convertToFormat(QImage::Format_RGB888)},
    };
    for (const auto& c : cases) {
        const QByteArray expected = rgb_samples(c.image);
        QByteArray stream = report::detail::deflated_rgb(c.image);
        // qUncompress expects the uncompressed length as a 4-byte big-endian prefix before the
        // zlib stream; prepending the lowest byte first leaves the highest byte first. For the
        // white case this is 1177·740·3 = 2612940 bytes.
        const quint32 size = quint32(expected.size());
        stream.prepend(QByteArray(1, char(size)));
        stream.prepend(QByteArray(1, char(size >> 8)));
        stream.prepend(QByteArray(1, char(size >> 16)));
        stream.prepend(QByteArray(1, char(size >> 24)));
        EXPECT_EQ(qUncompress(stream), expected) << c.name;
    }
}

TEST_F(PdfReportTest, OneExperimentWithoutDateTitlePageTocAndEmbeddedFont)
{
    // An experiment with only a title has no date, so neither the title page nor the heading
    // carries one.
    const std::int64_t id = db_->create_experiment(q("Первый образец"));
    const QString pdf = write({id});

    const QString text = plain_text(pdf);
    EXPECT_TRUE(text.contains(q("Отчёт от ") + today() + q(" по результатам 1 экспериментов"))) << text.toStdString();
    EXPECT_TRUE(text.contains(q("Данный отчёт был сформирован по 1 экспериментам. Содержание"))) << text.toStdString();
    // The first section starts on page 2 because page 1 holds the title and the contents.
    EXPECT_TRUE(text.contains(q("1. Первый образец — стр. 2"))) << text.toStdString();
    EXPECT_TRUE(text.contains(q("Измерения выполнены на спектрометре спектрометр."))) << text.toStdString();
    EXPECT_TRUE(
        text.contains(q("Отчёт сформирован автоматически приложением «Veltrano». Дата формирования: ") + today()))
        << text.toStdString();

    const std::vector<Page> pages = pages_of(pdf);
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_NEAR(pages[0].width, PAGE_WIDTH, 0.005);
    EXPECT_NEAR(pages[0].height, PAGE_HEIGHT, 0.005);
    // The section starts on its own page, under the top margin.
    ASSERT_NE(find_word(pages[1], q("Первый")), nullptr);
    // On page 1 the title appears once, in the contents; a second occurrence there would mean the
    // heading had not moved to a new page.
    EXPECT_EQ(find_word(pages[0], q("Первый"), 1), nullptr);

    const QString fonts = run_tool(QStringLiteral("pdffonts"), {pdf});
    // pdffonts columns are name, type, encoding and "emb"; the pattern asks for a CID TrueType
    // DejaVuSans embedded in the file, and, since it is not anchored, a subset prefix before the
    // name still matches.
    EXPECT_TRUE(fonts.contains(QRegularExpression(QStringLiteral("DejaVuSans\\s+CID TrueType\\s+\\S+\\s+yes"))))
        << fonts.toStdString();
    EXPECT_EQ(FONT_NAME, q("DejaVuSans"));
}

TEST_F(PdfReportTest, RegisteredDateCutForTocAndHeadingKeptInSentence)
{
    const std::int64_t id = db_->create_experiment(q("Датированный"), QString(), q(ELEXSYS_TEXT));
    const QString text = plain_text(write({id}));
    // The date 12/05/21 is read day first, as 12 May 2021.
    EXPECT_TRUE(text.contains(q("по 1 экспериментам, выполненным 12 мая 2021 г.")));
    // A sentence ending in "г." must not gain a second full stop.
    EXPECT_FALSE(text.contains(q("г..")));
    EXPECT_TRUE(text.contains(q("1. Датированный (12 мая 2021 г.) — стр. 2")));
    EXPECT_TRUE(
        text.contains(q("Датированный (12 мая 2021 г.) Измерения выполнены на спектрометре Bruker Elexsys E680.")))
        << text.toStdString();
    EXPECT_TRUE(text.contains(q("Экспериментальные данные зарегистрированы 12 мая 2021 г. в 14:32.")));
    // Power with its decibels, the gain's digits, a resolution of 0; no accumulations for 0.
    EXPECT_TRUE(text.contains(q("Мощность СВЧ-излучения составляла 2.0·10⁻³ Вт (20 дБ). Коэффициент усиления при "
                                "измерении равнялся 153 дБ. Разрешение полученного спектра: 0 точек.")))
        << text.toStdString();
    EXPECT_FALSE(text.contains(q("Количество накоплений")));
}

TEST_F(PdfReportTest, ParameterTableTwoPairsPerRowInFixedColumns)
{
    // "Alpha" is split on its first '=' only, the empty value and the JSON line must not become
    // rows, and the section header is not a key; that leaves five pairs.
    const QString params = q("[Section]\n"
                             "Alpha = a=b=c\n"
                             "Empty =\n"
                             "{\"x_axis\": \"time\", \"spectrum_color\": \"#ff0000\"}\n"
                             "Beta = 22\n"
                             "Gamma = 33\n"
                             "Delta = 44\n"
                             "Ключ_без_пробелов_ABCDEFGHIJKLMNOPQRSTUVWXYZ = v\n");
    const std::int64_t id = db_->create_experiment(q("Таблица"), QString(), params);
    const std::vector<Page> pages = pages_of(write({id}));
    ASSERT_EQ(pages.size(), 2u);
    const Page& page = pages[1];

    // Columns 1.6, 1.3, 1.6, 1.3 in centred between the margins, text 6 pt inside.
    const double left = 72 + (PAGE_WIDTH - 144 - 417.6) / 2;
    const double text_x[4] = {left + 6, left + 115.2 + 6, left + 208.8 + 6, left + 324 + 6};

    const Word* header1 = find_word(page, q("Параметр"));
    const Word* header2 = find_word(page, q("Значение"));
    const Word* header3 = find_word(page, q("Параметр"), 1);
    const Word* header4 = find_word(page, q("Значение"), 1);
    ASSERT_TRUE(header1 && header2 && header3 && header4);
    EXPECT_NEAR(header1->x_min, text_x[0], 0.3);
    EXPECT_NEAR(header2->x_min, text_x[1], 0.3);
    EXPECT_NEAR(header3->x_min, text_x[2], 0.3);
    EXPECT_NEAR(header4->x_min, text_x[3], 0.3);
    // Box height is ascent plus descent, 0.928 + 0.236 = 1.164 em of the font size.
    EXPECT_NEAR(header1->y_max - header1->y_min, 10 * 1.164, 0.1);  // 10 pt header text

    const Word* alpha = find_word(page, q("Alpha"));
    const Word* abc = find_word(page, q("a=b=c"));
    const Word* beta = find_word(page, q("Beta"));
    const Word* two = find_word(page, q("22"));
    const Word* gamma = find_word(page, q("Gamma"));
    const Word* three = find_word(page, q("33"));
    ASSERT_TRUE(alpha && abc && beta && two && gamma && three);
    EXPECT_NEAR(alpha->x_min, text_x[0], 0.3);
    EXPECT_NEAR(abc->x_min, text_x[1], 0.3);
    EXPECT_NEAR(beta->x_min, text_x[2], 0.3);
    EXPECT_NEAR(two->x_min, text_x[3], 0.3);
    // Alpha and Beta share a row, so their boxes start at the same height.
    EXPECT_NEAR(alpha->y_min, beta->y_min, 0.01);
    EXPECT_NEAR(alpha->y_max - alpha->y_min, 9 * 1.164, 0.1);  // 9 pt cells
    const Word* delta = find_word(page, q("Delta"));
    ASSERT_NE(delta, nullptr);
    EXPECT_NEAR(gamma->x_min, text_x[0], 0.3);
    EXPECT_NEAR(three->x_min, text_x[1], 0.3);
    EXPECT_NEAR(delta->x_min, text_x[2], 0.3);
    // Gamma and Delta make the second row, more than 10 pt below the first.
    EXPECT_GT(gamma->y_min, alpha->y_min + 10);
    // The odd last pair has a row of its own, in columns 1 and 2, and its key
    // without blanks wraps inside its column.
    const Word* v = find_word(page, q("v"));
    ASSERT_NE(v, nullptr);
    EXPECT_NEAR(v->x_min, text_x[1], 0.3);
    EXPECT_GT(v->y_min, gamma->y_min + 10);
    for (const Word& w : page.words) {
        // Words from the last row down to 790 pt must stay left of the third column; 790 leaves
        // out the page number, whose box sits lower.
        if (w.y_min > v->y_min - 0.5 && w.y_min < 790) {
            EXPECT_LT(w.x_min, text_x[2] - 6) << w.text.toStdString();
        }
    }
    const QString long_key = q("Ключ_без_пробелов_ABCDEFGHIJKLMNOPQRSTUVWXYZ");
    QString joined;
    double last_y = 0;
    for (const Word& w : page.words) {
        // The pieces of the wrapped key are picked out as words of at least 4 characters that
        // occur in the key; each must fit the first column less 6 pt padding on both sides, lie
        // below the piece before it, and together they must spell the key exactly.
        if (w.text.size() < 4 || !long_key.contains(w.text))
            continue;
        EXPECT_NEAR(w.x_min, text_x[0], 0.3);
        EXPECT_LE(w.x_max, text_x[0] + 115.2 - 12 + 0.05);
        EXPECT_GT(w.y_min, last_y);
        last_y = w.y_min;
        joined += w.text;
    }
    EXPECT_EQ(joined, long_key);
    EXPECT_EQ(find_word(page, q("Empty")), nullptr);
    EXPECT_EQ(find_word(page, q("Section")), nullptr);
    EXPECT_EQ(find_word(page, q("\"time\",")), nullptr);
}

TEST_F(PdfReportTest, OnlySpectraWithPointsGetImagesAndTemporaryFilesGo)
{
    const std::int64_t id = db_->create_experiment(q("Спектры"), QString(), q(ELEXSYS_TEXT));
    Points points;
    for (int i = 0; i < 200; ++i)
        points.push_back({3300.0 + i * 0.5, std::sin(i / 10.0)});
    const std::int64_t with_points = db_->add_spectrometer_data(id, points);
    // A spectrum without points has nothing to draw, so one image is expected for the two spectra.
    db_->add_spectrometer_data(id, Points{});  // imported from an INF file: nothing to draw
    const QString pdf = write({id});
    EXPECT_EQ(image_count(pdf), 1);
    // Twice in one report: both sections draw the same file, and keep their image.
    EXPECT_EQ(image_count(write({id, id}, "twice.pdf")), 2);

    // The figure is written to the system temporary directory under the spectrum id and this
    // process's id, and must be gone once the report is written.
    const QString image = QDir::temp().filePath(
        QStringLiteral("temp_spectrum_%1_%2.png").arg(with_points).arg(QCoreApplication::applicationPid()));
    EXPECT_FALSE(QFile::exists(image));
    EXPECT_TRUE(plain_text(pdf).contains(q("На рисунке представлен")));
}

TEST_F(PdfReportTest, FiguresThatCannotBeDrawnLoseOnlyTheirImagesAndTheRestKeepTheirSections)
{
    Points points;
    for (int i = 0; i < 50; ++i)
        points.push_back({3300.0 + i, std::cos(i / 5.0)});
    struct Case {
        const char* title;
        const char* metadata;
        int spectra;
        int images;
    };
    // More figures in one section than are drawn ahead of the layout, then a
    // section whose colour no figure can be drawn in.
    const Case cases[] = {
        {"Четыре", "{\"spectrum_color\": \"#00aa00\"}", 4, 4},
        {"Без цвета", "{\"spectrum_color\": \"синий\"}", 2, 0},
        {"Один", "", 1, 1},
    };
    std::vector<std::int64_t> ids;
    std::vector<std::int64_t> spectrum_ids;
    for (const Case& c : cases) {
        const std::int64_t id = db_->create_experiment(q(c.title), QString(), QString(), QString(),
                                                       metadata::parse(q(c.metadata)));
        for (int s = 0; s < c.spectra; ++s)
            spectrum_ids.push_back(db_->add_spectrometer_data(id, points));
        ids.push_back(id);
    }

    QStringList console;
    // Only non-error lines are kept; exactly two "Ошибка создания графика" lines are expected, one
    // for each spectrum of the section whose colour is not a code.
    set_console_sink([&](const QString& line, bool is_error) {
        if (!is_error)
            console.append(line);
    });
    const QString pdf = write(ids);
    // The sink is cleared before any assertion can return, so no later test writes into this local
    // list.
    set_console_sink({});
    ASSERT_EQ(console.size(), 2) << console.join(u'\n').toStdString();
    for (const QString& line : console)
        EXPECT_TRUE(line.startsWith(q("Ошибка создания графика: "))) << line.toStdString();

    // Each image on the pages of its own section.
    const std::vector<Page> pages = pages_of(pdf);
    std::vector<int> first_page;
    for (const Case& c : cases) {
        int found = 0;
        // The search starts after the title page, where the contents would match every title;
        // pdftotext splits words, so only the first word of the title is searched, and pages are
        // counted from 1 as pdfimages counts them.
        for (std::size_t p = 1; p < pages.size() && !found; ++p)
            found = find_word(pages[p], q(c.title).section(u' ', 0, 0)) ? int(p) + 1 : 0;
        ASSERT_GT(found, 0) << c.title;
        first_page.push_back(found);
    }
    // A sentinel past the last page closes the range of the last section.
    first_page.push_back(int(pages.size()) + 1);
    const QStringList rows =
        run_tool(QStringLiteral("pdfimages"), {QStringLiteral("-list"), pdf}).split(u'\n', Qt::SkipEmptyParts).mid(2);
    std::vector<int> per_section(std::size(cases), 0);
    for (const QString& row : rows) {
        // The first column of a pdfimages -list row is the page number.
        const int page = row.section(u' ', 0, 0, QString::SectionSkipEmpty).toInt();
        for (std::size_t s = 0; s < std::size(cases); ++s)
            per_section[s] += page >= first_page[s] && page < first_page[s + 1] ? 1 : 0;
    }
    for (std::size_t s = 0; s < std::size(cases); ++s)
        EXPECT_EQ(per_section[s], cases[s].images) << cases[s].title;

    for (const std::int64_t spectrum : spectrum_ids) {
        EXPECT_FALSE(QFile::exists(QDir::temp().filePath(
            QStringLiteral("temp_spectrum_%1_%2.png").arg(spectrum).arg(QCoreApplication::applicationPid()))))
            << spectrum;
    }
}

// Qt's own embedding is bypassed for the figures: each must still hold the
// very pixels of its figure, and the file's table must find every object,
// in a report kept in memory between its two passes and in one read twice.
TEST_F(PdfReportTest, FiguresKeepEveryPixelAndTheTableFindsEveryObject)
{
    struct Case {
        const char* title;
        const char* metadata;
        int spectra;
        int points;
    };
    const std::vector<std::vector<Case>> reports = {
        {
            {"Зелёный", "{\"spectrum_color\": \"#00aa00\"}", 2, 3000},
            {"По умолчанию", "", 1, 3000},
            {"Гаусс", "{\"spectrum_x_unit\": \"Гс\", \"spectrum_color\": \"#d32f2f\", \"spectrum_y_scale\": 2}", 1,
             3000},
        },
        {
            {"Миллион", "", 3, 1'000'000},
        },
    };
    for (std::size_t r = 0; r < reports.size(); ++r) {
        SCOPED_TRACE(r);
        std::vector<std::int64_t> ids;
        for (const Case& c : reports[r]) {
            const std::int64_t id = db_->create_experiment(q(c.title), QString(), q(ELEXSYS_TEXT), QString(),
                                                           metadata::parse(q(c.metadata)));
            for (int s = 0; s < c.spectra; ++s) {
                Points points;
                for (int i = 0; i < c.points; ++i) {
                    // t runs over 0 to 3000 whatever the number of points, so a million points
                    // cover the same 3300 to 3390 field as 3000 do, and the period grows with s so
                    // the spectra of one experiment differ.
                    const double t = i * 3000.0 / c.points;
                    points.push_back({3300.0 + t * 0.03, std::sin(t / (40.0 + 30 * s)) * std::exp(-t / 2000.0)});
                }
                db_->add_spectrometer_data(id, points);
            }
            ids.push_back(id);
        }
        const QString pdf = write(ids, r == 0 ? "kept.pdf" : "read_twice.pdf");

        QFile file(pdf);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        EXPECT_TRUE(report::detail::table_points_at_objects(bytes));
        // Adding a blank after every "0 obj" moves each later object by one byte per earlier
        // object, so a table whose offsets fit the original file can no longer point at all of
        // them.
        EXPECT_FALSE(report::detail::table_points_at_objects(QByteArray(bytes).replace("0 obj\n", "0 obj \n")));
        QProcess info;
        info.start(QStringLiteral("pdfinfo"), {pdf});
        info.waitForFinished(60000);
        // pdfinfo writes its syntax errors and warnings to standard error, so an empty stream
        // means poppler read the file without complaint.
        EXPECT_EQ(info.readAllStandardError(), QByteArray());

        const QString prefix = path("figure") + QString::number(r);
        // pdfimages numbers the extracted files from 000 in document order, which is the order of
        // the ids and of each experiment's spectra walked below.
        run_tool(QStringLiteral("pdfimages"), {QStringLiteral("-png"), pdf, prefix});
        plot::FigureRenderer renderer;
        int n = 0;
        for (const std::int64_t id : ids) {
            const std::optional<ExperimentRecord> experiment = db_->get_experiment(id);
            ASSERT_TRUE(experiment);
            const std::vector<SpectrumRecord> spectra = db_->get_spectrometer_data(id);
            // The figure is drawn again from the stored records, with the display settings
            // resolved from the experiment's metadata and its measurement, and compared with the
            // extracted one.
            report::ReportDisplaySettings display = report::resolve_display_settings(experiment->metadata);
            display.measurement = plot::measurement_display(*experiment, spectra);
            for (const SpectrumRecord& spectrum : spectra) {
                const std::optional<QImage> drawn = report::detail::create_spectrum_figure(spectrum, display, renderer);
                ASSERT_TRUE(drawn);
                const QImage embedded(prefix + QStringLiteral("-%1.png").arg(n++, 3, 10, QChar(u'0')));
                ASSERT_EQ(embedded.size(), drawn->size()) << n;
                // The PNG may load in another pixel format, so it is converted to RGB32 before
                // comparing every pixel.
                EXPECT_EQ(embedded.convertToFormat(QImage::Format_RGB32), *drawn) << n;
            }
        }
        EXPECT_EQ(image_count(pdf), n);
    }
}

TEST_F(PdfReportTest, NothingFoundGivesAValidPdfWithoutText)
{
    // Neither id exists in the fresh database, so the report has no sections and no title-page
    // text, yet is still one valid page.
    const QString pdf = write({12345, 67890});
    ASSERT_TRUE(QFile::exists(pdf));
    EXPECT_EQ(plain_text(pdf), q(""));
    EXPECT_EQ(pages_of(pdf).size(), 1u);
    EXPECT_EQ(image_count(pdf), 0);
}

TEST_F(PdfReportTest, DataTextIsSetLiterally)
{
    const QString title = q("A <b>bold</b> & c &amp; <br/> <font color=\"red\">x</font>");
    const std::int64_t id = db_->create_experiment(title, QString(), q("Key<i> = <b>&lt;v</b>\n"));
    const QString pdf = write({id});
    const QString text = plain_text(pdf);
    // Tags and entities in the title must come out as typed, in the contents and in the heading.
    EXPECT_TRUE(text.contains(q("1. ") + title + q(" — стр. 2"))) << text.toStdString();
    EXPECT_TRUE(text.contains(title + q(" Измерения"))) << text.toStdString();
    const std::vector<Page> pages = pages_of(pdf);
    ASSERT_EQ(pages.size(), 2u);
    // The key splits at the first '=' into "Key<i>" and "<b>&lt;v</b>"; the value reaches the
    // -bbox output escaped as "&amp;lt;" and unescape turns it back into "&lt;".
    EXPECT_NE(find_word(pages[1], q("Key<i>")), nullptr);
    EXPECT_NE(find_word(pages[1], q("<b>&lt;v</b>")), nullptr);
}

TEST_F(PdfReportTest, PageNumbersOnEveryPageAtTheirPlace)
{
    // Enough rows to carry the first table over a page, and a value longer
    // than a whole page, which has to be cut between its lines.
    QString params;
    // 120 rows of "KeyN = value N".
    for (int i = 0; i < 120; ++i)
        params += QStringLiteral("Key%1 = value %1\n").arg(i);
    const std::int64_t first = db_->create_experiment(q("Длинный"), QString(), params);
    const std::int64_t second = db_->create_experiment(q("Огромное значение"), QString(),
                                                       q("Huge = ") + QString(12000, u'x') + u'\n');
    const QString pdf = write({first, second});

    const std::vector<Page> pages = pages_of(pdf);
    ASSERT_GE(pages.size(), 5u);
    for (std::size_t i = 0; i < pages.size(); ++i) {
        const Page& page = pages[i];
        ASSERT_FALSE(page.words.empty());
        // The number is the lowest word on the page.
        const Word* number = &page.words.front();
        for (const Word& w : page.words) {
            if (w.y_min > number->y_min)
                number = &w;
        }
        EXPECT_EQ(number->text, QString::number(i + 1));
        // The number ends at the right margin, 595.28 − 72 = 523.28 pt.
        EXPECT_NEAR(number->x_max, PAGE_WIDTH - 72, 0.05);
        // 9 pt: DejaVu Sans rises 0.928 em above its baseline and falls 0.236 em below it.
        EXPECT_NEAR(number->y_max - number->y_min, 9 * 1.164, 0.05);
        // Its baseline lies 20 pt above the bottom edge, at 821.89 pt.
        EXPECT_NEAR(number->y_max - 9 * 0.236, PAGE_HEIGHT - 20, 0.05);
        for (const Word& w : page.words) {
            if (&w == number)
                continue;
            EXPECT_GE(w.x_min, 72 - 0.05) << w.text.toStdString();
            EXPECT_LE(w.x_max, PAGE_WIDTH - 72 + 0.05) << w.text.toStdString();
            EXPECT_GE(w.y_min, 72 - 0.05) << w.text.toStdString();
            // All other words stay inside the margins and above the number.
            EXPECT_LT(w.y_max, number->y_min) << w.text.toStdString();
        }
    }
    // Every row made it, and the huge value lost none of its letters.
    const QString text = plain_text(pdf);
    // Samples rows 0, 17, …, 119, the last row included.
    for (int i = 0; i < 120; i += 17)
        EXPECT_TRUE(text.contains(QStringLiteral("value %1").arg(i))) << i;
    // No other word of this report contains an x, so the count is that of the huge value alone.
    EXPECT_EQ(text.count(u'x'), 12000);
    // The contents name the page the second section really starts on, past
    // the pages the first one fills.
    std::size_t second_page = 0;
    // The contents page is skipped, since it names the heading too.
    for (std::size_t i = 1; i < pages.size() && !second_page; ++i)
        second_page = find_word(pages[i], q("Огромное")) ? i + 1 : 0;
    EXPECT_GT(second_page, 3u);
    EXPECT_TRUE(text.contains(q("2. Огромное значение — стр. ") + QString::number(second_page))) << second_page;
}

TEST_F(PdfReportTest, TableHeaderNeverEndsAPageAlone)
{
    // Headings of growing length push the table down the page, past the
    // place where only its header row would still fit.
    int carried_over = 0;
    // Six titles of 536 to 556 three-letter words, so the table lands at different heights near
    // the bottom of a page.
    for (int words = 536; words <= 556; words += 4) {
        QString title;
        for (int i = 0; i < words; ++i)
            title += QStringLiteral("абв ");
        const std::int64_t id = db_->create_experiment(title, QString(), q("Key = value\nOther = x\n"));
        const std::vector<Page> pages = pages_of(write({id}));
        for (const Page& page : pages) {
            // Any page that shows the header row must also show the first key below it.
            if (find_word(page, q("Параметр"))) {
                EXPECT_NE(find_word(page, q("Key")), nullptr) << words;
            }
        }
        ASSERT_GE(pages.size(), 2u);
        // Counts the titles for which the whole table was carried to page 3.
        carried_over += pages.size() > 2 && find_word(pages[2], q("Параметр")) ? 1 : 0;
        // Each loop writes report.pdf again; the experiment is removed so the next title starts
        // from an empty database.
        db_->delete_experiment(id);
    }
    EXPECT_GT(carried_over, 0);  // the case did occur
}

TEST_F(PdfReportTest, UnwritablePathRaisesWithSystemTextAndLeavesNoFile)
{
    const std::int64_t id = db_->create_experiment(q("Образец"));
    // A plain file where a folder is needed makes opening the target fail with the system's "Not a
    // directory".
    QFile blocker(path("not_a_folder"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    QStringList console;
    // Both error and non-error lines are collected; exactly one line is expected, made of the
    // fixed prefix and the exception text.
    set_console_sink([&](const QString& line, bool) { console.append(line); });
    const QString target = path("not_a_folder/report.pdf");
    try {
        ReportGenerator(db_).generate_pdf({id}, target);
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_TRUE(QString::fromUtf8(e.what()).contains(q("Not a directory"))) << e.what();
        ASSERT_EQ(console.size(), 1);
        EXPECT_EQ(console[0], q("Ошибка при создании PDF: ") + QString::fromUtf8(e.what()));
    }
    set_console_sink({});
    EXPECT_FALSE(QFile::exists(target));
    // Only the database and the blocker remain, so no partial or temporary file is left behind;
    // entryList sorts by name.
    EXPECT_EQ(QDir(dir_.path()).entryList(QDir::Files), (QStringList{q("experiments.db"), q("not_a_folder")}));
}

TEST_F(PdfReportTest, TextIsSetWithoutLigatures)
{
    const QString words = q("field fluffy office affine sniff");
    const std::int64_t id = db_->create_experiment(words, QString(), q("Profile = fine flow\n"));
    const QString text = plain_text(write({id}));
    for (const QString& word : (words + q(" Profile fine flow")).split(u' '))
        EXPECT_TRUE(text.contains(word)) << word.toStdString();
    for (const QChar c : text)
        EXPECT_FALSE(c.unicode() >= 0xFB00 && c.unicode() <= 0xFB06) << "ligature U+" << std::hex << int(c.unicode());
}

TEST_F(PdfReportTest, ANumberKeepsTheWordAfterItOnItsLine)
{
    // Titles whose filler grows by one short word: for some of them the
    // contents line and the heading would break right after the number.
    struct Pair {
        const char* number;
        const char* word;
    };
    // Pairs of a number and the short word that follows it in the report's own sentences.
    const Pair pairs[] = {{"2048", "точек"}, {"12", "мая"}, {"60", "дБ"}, {"1", "К"}};
    std::vector<std::int64_t> ids;
    for (const Pair& pair : pairs) {
        // Fillers of 60 to 84 one-letter words move the number along the line; 4 pairs times 25
        // titles make 100 sections in one report.
        for (int filler = 60; filler < 85; ++filler) {
            QString title;
            for (int i = 0; i < filler; ++i)
                title += q("я ");
            title += q(pair.number) + u' ' + q(pair.word) + q(" конец");
            ids.push_back(db_->create_experiment(title));
        }
    }
    const std::vector<Page> pages = pages_of(write(ids));

    int moved = 0;  // numbers that start a line, carried over with their word
    int checked = 0;
    for (const Page& page : pages) {
        for (std::size_t i = 0; i + 1 < page.words.size(); ++i) {
            const Word& number = page.words[i];
            for (const Pair& pair : pairs) {
                if (number.text != q(pair.number) || page.words[i + 1].text != q(pair.word))
                    continue;
                const Word& word = page.words[i + 1];
                ++checked;
                // The word after the number must sit on the same line.
                EXPECT_NEAR(word.y_min, number.y_min, 0.5) << pair.number << ' ' << pair.word;
                // A number whose previous word lies higher on the page starts a line, so it was
                // carried over together with its word.
                moved += i > 0 && page.words[i - 1].y_min < number.y_min - 1 ? 1 : 0;
            }
        }
    }
    EXPECT_GT(checked, 0);
    EXPECT_GT(moved, 0);  // the case did occur
    // The text is the same: the rule moves where lines break, not what they say.
    EXPECT_FALSE(plain_text(write({ids.front()}, "one.pdf")).contains(QChar(0x00A0)));
}

TEST_F(PdfReportTest, ContentsNameTheRealFirstPagesAndTablesRepeatTheirHeader)
{
    QString long_table;
    // 150 rows, enough for the table to fill more than two pages.
    for (int i = 0; i < 150; ++i)
        long_table += QStringLiteral("Key%1 = value %1\n").arg(i);
    const std::int64_t first = db_->create_experiment(q("Первый"));
    const std::int64_t table = db_->create_experiment(q("Таблица"), QString(), long_table);
    const std::int64_t last = db_->create_experiment(q("Последний"));
    const QString pdf = write({first, table, last});
    const std::vector<Page> pages = pages_of(pdf);

    // Page numbers from 1; the contents page is skipped because it names every section.
    auto first_page_of = [&](const QString& heading) {
        for (std::size_t p = 1; p < pages.size(); ++p) {
            if (find_word(pages[p], heading))
                return int(p) + 1;
        }
        return 0;
    };
    const int table_page = first_page_of(q("Таблица"));
    const int last_page = first_page_of(q("Последний"));
    EXPECT_EQ(first_page_of(q("Первый")), 2);
    EXPECT_EQ(table_page, 3);
    ASSERT_GE(last_page, 5) << "the table spans more than two pages";

    const QString text = plain_text(pdf);
    EXPECT_TRUE(text.contains(q("1. Первый — стр. 2"))) << text.toStdString();
    EXPECT_TRUE(text.contains(q("2. Таблица — стр. 3"))) << text.toStdString();
    EXPECT_TRUE(text.contains(q("3. Последний — стр. ") + QString::number(last_page))) << text.toStdString();

    // Every page of the table starts with its header row, above its first key.
    for (int p = table_page; p < last_page; ++p) {
        const Page& page = pages[std::size_t(p) - 1];
        const Word* header = find_word(page, q("Параметр"));
        ASSERT_NE(header, nullptr) << "page " << p;
        // A header row holds two "Параметр" columns, so a third occurrence would mean the header
        // was printed twice on the page.
        EXPECT_EQ(find_word(page, q("Параметр"), 2), nullptr) << "page " << p;
        for (const Word& w : page.words) {
            if (w.text.startsWith(q("Key"))) {
                EXPECT_GT(w.y_min, header->y_max) << w.text.toStdString();
            }
        }
    }
    for (int i = 0; i < 150; i += 7)
        EXPECT_TRUE(text.contains(QStringLiteral("value %1").arg(i))) << i;
}

TEST_F(PdfReportTest, WordsLongerThanALineBreakInsideTheFrameAndKeepEveryLetter)
{
    struct Case {
        const char* name;
        QString title;
    };
    QString words;
    // 300 short words ahead of the long one, so it starts part of the way down a page.
    for (int i = 0; i < 300; ++i)
        words += QStringLiteral("abc ");
    const Case cases[] = {
        {"one word", QString(5000, u'x')},
        {"words, then one word", words + QString(5000, u'x') + QStringLiteral(" end")},
    };
    for (const Case& c : cases) {
        const std::int64_t id = db_->create_experiment(c.title);
        const QString pdf = write({id});
        const std::vector<Page> pages = pages_of(pdf);
        // Each of the two 5000-letter copies spans more than a page.
        ASSERT_GE(pages.size(), 3u) << c.name;
        int letters = 0;
        for (const Page& page : pages) {
            for (const Word& w : page.words) {
                letters += int(w.text.count(u'x'));
                EXPECT_GE(w.x_min, 72 - 0.05) << c.name;
                EXPECT_LE(w.x_max, PAGE_WIDTH - 72 + 0.05) << c.name;
            }
        }
        // Once in the contents, once in the heading.
        EXPECT_EQ(letters, 2 * 5000) << c.name;
        // The blanks before the long word still end a line: it starts a line of its own.
        if (c.title.startsWith(QStringLiteral("abc"))) {
            for (const Page& page : pages) {
                for (std::size_t i = 1; i < page.words.size(); ++i) {
                    // Wherever a run of x follows an "abc", it must start a lower line.
                    if (page.words[i].text.startsWith(u'x') && page.words[i - 1].text == QStringLiteral("abc")) {
                        EXPECT_GT(page.words[i].y_min, page.words[i - 1].y_min + 1) << c.name;
                    }
                }
            }
        }
        db_->delete_experiment(id);
    }
}

}  // namespace

TEST_F(PdfReportTest, StoredDoubleIntegralIsPrintedAfterTheFigureSentence)
{
    json::Object metadata;
    // A stored double integral of 123400 G² is printed in scientific form with a comma, as
    // 1,234·10⁵ Гс².
    json::set(metadata, q("spectrum_double_integral"),
              json::Value(json::Object{{q("value"), json::Value(123400.0)}, {q("unit"), json::Value(q("G^2"))}}));
    const std::int64_t id = db_->create_experiment(q("Интеграл"), QString(), q(ELEXSYS_TEXT), QString(), metadata);
    // The experiment needs a spectrum so that its figure sentence exists to come first.
    db_->add_spectrometer_data(id, Points{{3300, 1}, {3400, 2}});
    const std::int64_t plain = db_->create_experiment(q("Без интеграла"), QString(), q(ELEXSYS_TEXT));
    const QString text = plain_text(write({id, plain}));
    const qsizetype sentence = text.indexOf(q("Двойной интеграл спектра: 1,234·10⁵ Гс²."));
    ASSERT_GE(sentence, 0) << text.toStdString();
    EXPECT_LT(text.indexOf(q("На рисунке представлен")), sentence);
    // The experiment without a stored integral prints no such sentence.
    EXPECT_EQ(text.count(q("Двойной интеграл")), 1);
}
