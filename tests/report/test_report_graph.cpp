/*
 * Tests how a report turns an experiment's stored display metadata into plot settings, a figure
 * sentence and a temporary spectrum image. resolve_display_settings parses the metadata text, and
 * report_plot_options maps the settings to plot options. draw_spectra or create_spectrum_graph
 * draw from those options, and delete_temporary_images removes the images afterwards. Console
 * output is caught by a sink that ConsoleCapture installs and clears. Images land in the private
 * temporary folder under names built from the record id and the process id.
 */
#include "console.h"
#include "qcp.h"
#include "report_graph.h"
#include "temp_files.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <vector>

using namespace veltrano;
using namespace veltrano::report;

// Picked up by gtest when it prints a QString in a failed expectation, so the message shows the
// text in quotes.
static void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace {

QString q(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

// A null pointer gives an absent value, which the cases use for a NULL metadata column or an
// absent kind or unit. An empty C string still gives a present, empty QString.
std::optional<QString> opt(const char* utf8)
{
    if (!utf8)
        return std::nullopt;
    return QString::fromUtf8(utf8);
}

// Spreads n points evenly over x from 3300 to 3400, with y a slowly rising sine. max(1, n - 1)
// keeps n = 1 from dividing by zero and gives the single point x = 3300; n = 0 gives no points.
SpectrumRecord spectrum(std::int64_t id, int n)
{
    SpectrumRecord r;
    r.id = id;
    for (int i = 0; i < n; ++i) {
        const double x = 3300.0 + 100.0 * i / std::max(1, n - 1);
        r.data_points.push_back({x, std::sin(i * 0.01)});
    }
    return r;
}

// Routes each console line into out or err by its error flag for as long as the object lives. The
// destructor clears the sink so later output never reaches a destroyed list.
struct ConsoleCapture {
    QStringList out;
    QStringList err;
    ConsoleCapture()
    {
        set_console_sink([this](const QString& line, bool is_error) { (is_error ? err : out) << line; });
    }
    ~ConsoleCapture() { set_console_sink({}); }
};

// The report figure's options drawn into a plot, as the report draws them.
struct ReportFigure {
    QCustomPlot plot;
    explicit ReportFigure(const ReportDisplaySettings& settings, const SpectrumRecord& record = spectrum(1, 100))
    {
        // 1200 x 750 pixels is the 8 x 5 in figure at the 150 dpi passed to draw_spectra below, so
        // point sizes convert as in the report image.
        plot.resize(1200, 750);
        plot.setViewport(QRect(0, 0, 1200, 750));
        plot::draw_spectra(&plot, std::span(&record, 1), report::detail::report_plot_options(settings), 150.0);
    }
};

}  // namespace

// ---- display settings

TEST(ReportDisplaySettings, KeysAndTheirFallbacks)
{
    struct Case {
        const char* metadata;  // nullptr: NULL column
        std::optional<QString> axis_kind;
        std::optional<QString> color;
        QString unit;
        double y_scale;
    };
    // The fallbacks when a key is absent: the magnetic_field kind and the blue colour, with the
    // unit then resolved to mT and the y scale to 1.0.
    const std::optional<QString> field = q("magnetic_field");
    const std::optional<QString> blue = q("#2196F3");
    // Missing, empty, an empty object, not JSON or a JSON array all give the same fallbacks. Only
    // a JSON object is read.
    const Case cases[] = {
        {nullptr, field, blue, q("mT"), 1.0},
        {"", field, blue, q("mT"), 1.0},
        {"{}", field, blue, q("mT"), 1.0},
        {"not json", field, blue, q("mT"), 1.0},
        {"[1, 2]", field, blue, q("mT"), 1.0},
        {"{\"spectrum_x_axis\": \"time\", \"spectrum_x_unit\": \"us\", \"spectrum_color\": \"#4CAF50\", "
         "\"spectrum_y_scale\": 10.0}",
         q("time"), q("#4CAF50"), q("us"), 10.0},
        // Present with null counts as present.
        {"{\"spectrum_x_axis\": null}", std::nullopt, blue, q("ns"), 1.0},
        {"{\"spectrum_color\": null}", field, std::nullopt, q("mT"), 1.0},
        {"{\"spectrum_x_axis\": \"time\", \"spectrum_x_unit\": null}", q("time"), blue, q("ns"), 1.0},
        {"{\"spectrum_x_axis\": \"wavelength\", \"spectrum_x_unit\": null}", q("wavelength"), blue, q("nm"), 1.0},
        {"{\"spectrum_y_scale\": null}", field, blue, q("mT"), 1.0},
        // The unit by axis kind when absent; a stored empty unit is not absent.
        {"{\"spectrum_x_axis\": \"magnetic_field_gauss\"}", q("magnetic_field_gauss"), blue, q("Gauss"), 1.0},
        {"{\"spectrum_x_axis\": \"magnetic_field_gauss\", \"spectrum_x_unit\": \"\"}", q("magnetic_field_gauss"), blue,
         q("mT"), 1.0},
        {"{\"spectrum_x_axis\": \"wavelength\"}", q("wavelength"), blue, q("nm"), 1.0},
        {"{\"spectrum_x_axis\": \"frequency\"}", q("frequency"), blue, q("ns"), 1.0},
        {"{\"spectrum_x_unit\": \"\\u0413\\u0441\"}", field, blue, q("Gauss"), 1.0},  // "Гс"
        {"{\"spectrum_x_unit\": \" kG \"}", field, blue, q("kG"), 1.0},
        // The y scale: a number as is, a decimal text converted, anything else 1.0.
        {"{\"spectrum_y_scale\": 2}", field, blue, q("mT"), 2.0},
        {"{\"spectrum_y_scale\": \" 0.5 \"}", field, blue, q("mT"), 0.5},
        {"{\"spectrum_y_scale\": \"abc\"}", field, blue, q("mT"), 1.0},
        {"{\"spectrum_y_scale\": [2]}", field, blue, q("mT"), 1.0},
    };
    // No case here stores spectrum_x_limits or spectrum_y_limits, so both stay absent in every
    // row.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.metadata ? c.metadata : "NULL");
        const ReportDisplaySettings s = resolve_display_settings(opt(c.metadata));
        EXPECT_EQ(s.axis_kind, c.axis_kind);
        EXPECT_EQ(s.color, c.color);
        EXPECT_EQ(s.unit, c.unit);
        EXPECT_DOUBLE_EQ(s.y_scale, c.y_scale);
        EXPECT_FALSE(s.x_limits.has_value());
        EXPECT_FALSE(s.y_limits.has_value());
    }
}

// The limits are kept as the raw JSON values, a JSON null included, and are only converted later
// by report_plot_options. The metadata has no spectrum_x_axis, so the second argument supplies the
// kind, and with it the unit ns.
TEST(ReportDisplaySettings, LimitsAreKeptAsStoredAndTheAxisArgumentFillsAnAbsentKind)
{
    const ReportDisplaySettings s = resolve_display_settings(
        q("{\"spectrum_x_limits\": {\"min\": 330, \"max\": 340}, \"spectrum_y_limits\": null}"), q("time"));
    EXPECT_EQ(s.axis_kind, q("time"));
    EXPECT_EQ(s.unit, q("ns"));
    ASSERT_TRUE(s.x_limits.has_value());
    EXPECT_EQ(*s.x_limits, json::parse("{\"min\": 330, \"max\": 340}"));
    ASSERT_TRUE(s.y_limits.has_value());
    EXPECT_TRUE(s.y_limits->is_null());
}

TEST(ReportUnits, NormalizeXUnit)
{
    struct Case {
        const char* kind;
        const char* unit;
        const char* code;
    };
    // An absent or empty unit takes the kind's unit: mT for both field kinds, ns for time, and nm
    // for wavelength, frequency or no kind. Russian spellings map to codes after trimming. Unknown
    // text comes back trimmed with its letter case unchanged.
    const Case cases[] = {
        {"magnetic_field", nullptr, "mT"},
        {"magnetic_field_gauss", nullptr, "mT"},
        {"magnetic_field_gauss", "", "mT"},
        {"time", nullptr, "ns"},
        {"time", "", "ns"},
        {"wavelength", nullptr, "nm"},
        {"frequency", nullptr, "nm"},
        {nullptr, nullptr, "nm"},
        {"magnetic_field", "Гс", "Gauss"},
        {"magnetic_field", "гаусс", "Gauss"},
        {"magnetic_field", " мТл ", "mT"},
        {"magnetic_field", "Тл", "T"},
        {"time", "нс", "ns"},
        {"time", "мкс", "us"},
        {"time", "мс", "ms"},
        {"time", "с", "s"},
        {"wavelength", "нм", "nm"},
        {"wavelength", "мкм", "um"},
        {"wavelength", "м", "m"},
        {"magnetic_field", "ГС", "ГС"},  // letter case counts
        {"magnetic_field", " kG ", "kG"},
        {"time", "us", "us"},
    };
    // The failure message names the kind and unit, null for an absent one, because these cases
    // carry no trace.
    for (const Case& c : cases)
        EXPECT_EQ(report::detail::normalize_x_unit(opt(c.kind), opt(c.unit)), q(c.code))
            << (c.kind ? c.kind : "null") << " / " << (c.unit ? c.unit : "null");
}

// ---- figure sentence

TEST(ReportFigureSentence, RangeInTheExperimentsUnit)
{
    report_parser::ReportContext context;
    context.sample_rod = q("образца кремния");
    context.spectrum_type_label = q("спектр поглощения");
    context.axis_range = q("от 3300,0 до 3400,0 Гс");
    // xmin 3300 and xwid 100 give the stored range 3300 to 3400. The sentence converts it into the
    // resolved unit and prints one decimal with a comma: divided by 10 for mT gives 330,0 to
    // 340,0, and divided by 10000 for T gives 0,3 to 0,3.
    context.params = json::parse("{\"xmin\": 3300.0, \"xwid\": 100.0}").as_object();

    struct Case {
        const char* metadata;
        const char* range;  // nullptr: no sentence
    };
    // An unknown unit uses the axis's first unit, gauss for a field (here kG falls back to mT by
    // default) and ns for time. A frequency or null kind gives no sentence at all, although the
    // context carries a range.
    const Case cases[] = {
        {"{}", "от 330,0 до 340,0 мТл"},
        {"{\"spectrum_x_unit\": \"Гс\"}", "от 3300,0 до 3400,0 Гаусс"},
        {"{\"spectrum_x_axis\": \"magnetic_field_gauss\"}", "от 3300,0 до 3400,0 Гаусс"},
        {"{\"spectrum_x_unit\": \"T\"}", "от 0,3 до 0,3 Тл"},
        {"{\"spectrum_x_unit\": \"kG\"}", "от 330,0 до 340,0 мТл"},
        {"{\"spectrum_x_axis\": \"time\", \"spectrum_x_unit\": \"us\"}", "от 3,3 до 3,4 мкс"},
        {"{\"spectrum_x_axis\": \"time\", \"spectrum_x_unit\": \"ms\"}", "от 0,0 до 0,0 мс"},
        {"{\"spectrum_x_axis\": \"time\", \"spectrum_x_unit\": \"s\"}", "от 0,0 до 0,0 с"},
        {"{\"spectrum_x_axis\": \"time\", \"spectrum_x_unit\": \"kG\"}", "от 3300,0 до 3400,0 нс"},
        {"{\"spectrum_x_axis\": \"wavelength\"}", "от 3300,0 до 3400,0 нм"},
        {"{\"spectrum_x_axis\": \"wavelength\", \"spectrum_x_unit\": \"um\"}", "от 3,3 до 3,4 мкм"},
        {"{\"spectrum_x_axis\": \"wavelength\", \"spectrum_x_unit\": \"m\"}", "от 0,0 до 0,0 м"},
        {"{\"spectrum_x_axis\": \"frequency\"}", nullptr},
        {"{\"spectrum_x_axis\": null}", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.metadata);
        const QString sentence = figure_sentence(context, resolve_display_settings(q(c.metadata)));
        if (!c.range)
            EXPECT_TRUE(sentence.isEmpty()) << sentence.toStdString();
        else
            EXPECT_EQ(sentence,
                      q("На рисунке представлен спектр поглощения образца кремния в диапазоне ") + q(c.range) + q("."));
    }
}

TEST(ReportFigureSentence, WithoutTheStoredRangeTheContextsRangeIsUsed)
{
    report_parser::ReportContext context;
    context.spectrum_type_label = q("спектр");
    // A temperature adds the temperature phrase with 77 К. With sample_rod empty, the sample is
    // named by the bare word образца.
    context.temperature_str = q("77");
    // xmin is null, so no range can be computed from the parameters. The sentence then takes the
    // context's own axis_range text, and once that is cleared the sentence is empty.
    context.params = json::parse("{\"xmin\": null, \"xwid\": 3000.0}").as_object();

    context.axis_range = q("от 0 до 3000,0 нс");
    const ReportDisplaySettings frequency = resolve_display_settings(q("{\"spectrum_x_axis\": \"frequency\"}"));
    EXPECT_EQ(figure_sentence(context, frequency),
              q("На рисунке представлен спектр образца при температуре 77 К в диапазоне от 0 до 3000,0 нс."));

    context.axis_range.clear();
    EXPECT_EQ(figure_sentence(context, frequency), QString());
}

TEST(ReportFigureSentence, TimeExperimentWithUnchangedSettingsIsDescribedAsAField)
{
    ExperimentRecord experiment;
    experiment.id = 1;
    experiment.title = q("T1");
    experiment.parameters = q("[Elexsys680par]\nName = T1 6H-SiC 50K\nXNAM = Time\nXMIN = 0\nXWID = 3000\n");
    const report_parser::ReportContext context = report_parser::build_report_context(experiment, {});
    ASSERT_EQ(context.axis_range, q("от 0 до 3000,0 нс"));
    // The spectrometer parameters name a time axis from 0 to 3000 ns. Empty metadata resolves to
    // the field axis, so the same 0 and 3000 are read as gauss and shown as 0,0 to 300,0 mT.
    const QString sentence = figure_sentence(context, resolve_display_settings(q("{}")));
    EXPECT_TRUE(sentence.startsWith(q("На рисунке представлен ") + context.spectrum_type_label))
        << sentence.toStdString();
    ASSERT_FALSE(context.temperature_str.isEmpty());
    EXPECT_TRUE(sentence.contains(q(" при температуре ") + context.temperature_str + q(" К ")))
        << sentence.toStdString();
    EXPECT_TRUE(sentence.endsWith(q(" в диапазоне от 0,0 до 300,0 мТл."))) << sentence.toStdString();
}

// ---- the figure

TEST(ReportFigure, UnitRowAndLabels)
{
    struct Case {
        const char* metadata;
        double multiplier;
        const char* x_label;
    };
    // x_factor turns the stored values into the axis unit: 0.1 from gauss to mT, 0.0001 to T,
    // 0.001 from ns to us, 1e-09 from nm to m. mT on a time axis is not among the time units and
    // falls back to ns with factor 1.
    const Case cases[] = {
        {"{}", 0.1, "Магнитное поле (мТл)"},
        {"{\"spectrum_x_unit\": \"Гс\"}", 1.0, "Магнитное поле (Гаусс)"},
        {"{\"spectrum_x_unit\": \"kG\"}", 1.0, "Магнитное поле (Гаусс)"},  // not in the table: first row
        {"{\"spectrum_x_unit\": \"T\"}", 0.0001, "Магнитное поле (Тл)"},
        {"{\"spectrum_x_axis\": \"frequency\"}", 1.0, "Магнитное поле (Гаусс)"},
        {"{\"spectrum_x_axis\": \"magnetic_field_gauss\"}", 1.0, "Магнитное поле (Гаусс)"},
        {"{\"spectrum_x_axis\": \"time\", \"spectrum_x_unit\": \"us\"}", 0.001, "Время (мкс)"},
        {"{\"spectrum_x_axis\": \"time\", \"spectrum_x_unit\": \"mT\"}", 1.0, "Время (нс)"},
        {"{\"spectrum_x_axis\": \"wavelength\", \"spectrum_x_unit\": \"m\"}", 1e-09, "Длина волны (м)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.metadata);
        const plot::PlotOptions o = report::detail::report_plot_options(resolve_display_settings(q(c.metadata)));
        EXPECT_DOUBLE_EQ(o.x_factor, c.multiplier);
        EXPECT_EQ(o.x_label, q(c.x_label));
        // Title, line width, grid opacity and the blue colour do not depend on the metadata in any
        // of these rows.
        EXPECT_EQ(o.title, q("Экспериментальный спектр"));
        EXPECT_DOUBLE_EQ(o.line_width_pt, 1.5);
        EXPECT_DOUBLE_EQ(o.grid_opacity, 0.3);
        EXPECT_EQ(o.color, QColor(0x21, 0x96, 0xF3));
    }
}

TEST(ReportFigure, YLabelFollowsTheScale)
{
    struct Case {
        const char* metadata;
        double factor;
        const char* y_label;
    };
    // The label gains x and the factor, printed short as 2, 0.5 or 1e-10, when the factor is not
    // 1. A factor of 1.0000000000001 is applied as stored yet leaves the label plain, and an
    // unreadable scale gives 1.0.
    const Case cases[] = {
        {"{\"spectrum_y_scale\": 2}", 2.0, "Интенсивность (отн. ед.) x2"},
        {"{\"spectrum_y_scale\": 0.5}", 0.5, "Интенсивность (отн. ед.) x0.5"},
        {"{\"spectrum_y_scale\": 1.0000000000001}", 1.0000000000001, "Интенсивность (отн. ед.)"},
        {"{\"spectrum_y_scale\": \"abc\"}", 1.0, "Интенсивность (отн. ед.)"},
        {"{\"spectrum_y_scale\": 1e-10}", 1e-10, "Интенсивность (отн. ед.) x1e-10"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.metadata);
        const plot::PlotOptions o = report::detail::report_plot_options(resolve_display_settings(q(c.metadata)));
        EXPECT_DOUBLE_EQ(o.y_factor, c.factor);
        EXPECT_EQ(o.y_label, q(c.y_label));
    }
}

TEST(ReportFigure, LimitsApplyOnlyWhenBothConvert)
{
    struct Case {
        const char* metadata;
        std::optional<std::pair<double, double>> x_range;
        std::optional<std::pair<double, double>> y_range;
    };
    // An axis gets a range only when both min and max convert, from a number or a trimmed decimal
    // text. A null, missing, non-numeric or NaN bound, or limits stored as an array, leave the
    // range absent and so automatic.
    const Case cases[] = {
        {"{\"spectrum_x_limits\": {\"min\": 330, \"max\": 340}}", std::make_pair(330.0, 340.0), std::nullopt},
        {"{\"spectrum_x_limits\": {\"min\": \"330\", \"max\": \" 340.5 \"}}", std::make_pair(330.0, 340.5),
         std::nullopt},
        {"{\"spectrum_x_limits\": {\"min\": 330, \"max\": null}}", std::nullopt, std::nullopt},
        {"{\"spectrum_x_limits\": {\"min\": 330}}", std::nullopt, std::nullopt},
        {"{\"spectrum_x_limits\": {\"min\": \"abc\", \"max\": 340}}", std::nullopt, std::nullopt},
        {"{\"spectrum_x_limits\": {\"min\": NaN, \"max\": 340}}", std::nullopt, std::nullopt},
        {"{\"spectrum_x_limits\": [330, 340]}", std::nullopt, std::nullopt},
        {"{\"spectrum_y_limits\": {\"min\": -5, \"max\": 5.5}}", std::nullopt, std::make_pair(-5.0, 5.5)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.metadata);
        const plot::PlotOptions o = report::detail::report_plot_options(resolve_display_settings(q(c.metadata)));
        EXPECT_EQ(o.x_range, c.x_range);
        EXPECT_EQ(o.y_range, c.y_range);
    }
}

TEST(ReportFigure, XLimitsInMilliteslaAreTheAxisRange)
{
    // Limits in mT match the axis unit and become the axis range directly.
    ReportFigure limited(resolve_display_settings(
        q("{\"spectrum_x_unit\": \"mT\", \"spectrum_x_limits\": {\"min\": 330, \"max\": 340}}")));
    EXPECT_DOUBLE_EQ(limited.plot.xAxis->range().lower, 330.0);
    EXPECT_DOUBLE_EQ(limited.plot.xAxis->range().upper, 340.0);

    // max null: the automatic range around the data, 330..340 mT with margins.
    ReportFigure open(resolve_display_settings(
        q("{\"spectrum_x_unit\": \"mT\", \"spectrum_x_limits\": {\"min\": 335, \"max\": null}}")));
    // With max null the limits are dropped. The 3300 to 3400 gauss points, 330 to 340 mT, get 5 %
    // of the 10 mT width on each side: 329.5 to 340.5.
    EXPECT_NEAR(open.plot.xAxis->range().lower, 329.5, 1e-9);
    EXPECT_NEAR(open.plot.xAxis->range().upper, 340.5, 1e-9);
    EXPECT_EQ(open.plot.xAxis->label(), q("Магнитное поле (мТл)"));
}

TEST(ReportFigure, TenThousandPointsMakeOneImageWithAllPoints)
{
    const SpectrumRecord record = spectrum(424242, 10000);
    const ReportDisplaySettings settings = resolve_display_settings(q("{}"));

    ReportFigure figure(settings, record);
    // All 10000 points land in a single graph's data, none dropped or split into further
    // plottables, and a single record shows no legend.
    ASSERT_EQ(figure.plot.plottableCount(), 1);
    auto* graph = qobject_cast<QCPGraph*>(figure.plot.plottable(0));
    ASSERT_NE(graph, nullptr);
    EXPECT_EQ(graph->data()->size(), 10000);
    EXPECT_TRUE(figure.plot.legend == nullptr || !figure.plot.legend->visible());

    ConsoleCapture console;
    const std::optional<QString> path = report::detail::create_spectrum_graph(record, settings);
    ASSERT_TRUE(path.has_value());
    // The name joins the record id and the process id. The same record always gets the same name
    // within one run, while processes running at once use different names.
    const QString expected_name = QStringLiteral("temp_spectrum_424242_%1.png").arg(QCoreApplication::applicationPid());
    EXPECT_EQ(*path, QDir(temp_files::private_dir()).absoluteFilePath(expected_name));
    EXPECT_TRUE(QFileInfo(*path).isAbsolute());
    const QImage image(*path);
    ASSERT_FALSE(image.isNull());
    // 8 x 5 in at 150 dpi, cut to the drawing plus 0.1 in.
    EXPECT_LE(image.width(), 1200 + 30);
    EXPECT_GT(image.width(), 1000);
    EXPECT_LE(image.height(), 750 + 30);
    EXPECT_GT(image.height(), 600);
    // A white corner shows the crop keeps a white pad around the drawing.
    EXPECT_EQ(image.pixel(0, 0), qRgb(255, 255, 255));

    // The same record gets the same name: a second figure replaces the first.
    EXPECT_EQ(report::detail::create_spectrum_graph(record, settings), path);
    // Neither writing the image nor replacing it prints anything to the console.
    EXPECT_TRUE(console.out.isEmpty());

    delete_temporary_images({*path});
    EXPECT_FALSE(QFileInfo::exists(*path));
    EXPECT_TRUE(console.out.isEmpty());
}

TEST(ReportFigure, EmptyPointsMakeNoImage)
{
    ConsoleCapture console;
    SpectrumRecord empty;
    empty.id = 515151;
    // A record without points yields no path and no file, and prints nothing.
    EXPECT_EQ(report::detail::create_spectrum_graph(empty, resolve_display_settings(q("{}"))), std::nullopt);
    const QString name = QStringLiteral("temp_spectrum_515151_%1.png").arg(QCoreApplication::applicationPid());
    EXPECT_FALSE(QFileInfo::exists(QDir(temp_files::private_dir()).filePath(name)));
    EXPECT_TRUE(console.out.isEmpty());
}

TEST(ReportFigure, FailureWritesTheMessageAndTheTraceAndGivesNothing)
{
    // Record 8's image name is taken in advance by a folder, so writing the image fails. Record 7
    // fails earlier, on its colour text.
    const QString blocked_name = QStringLiteral("temp_spectrum_8_%1.png").arg(QCoreApplication::applicationPid());
    const QString blocked = QDir(temp_files::private_dir()).filePath(blocked_name);
    ASSERT_TRUE(QDir().mkpath(blocked));  // a folder where the image should go

    struct Case {
        const char* name;
        std::int64_t id;
        const char* metadata;
    };
    const Case cases[] = {
        {"a colour the plot does not accept", 7, "{\"spectrum_color\": \"синий\"}"},
        {"a file that cannot be written", 8, "{}"},
    };
    // Each case installs its own capture, so the counts below belong to that one attempt.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ConsoleCapture console;
        const std::optional<QString> path = report::detail::create_spectrum_graph(
            spectrum(c.id, 50), resolve_display_settings(q(c.metadata)));
        EXPECT_EQ(path, std::nullopt);
        // A failure prints exactly one message line with text after the prefix, plus one error
        // line holding a trace that names _create_spectrum_graph.
        ASSERT_EQ(console.out.size(), 1);
        EXPECT_TRUE(console.out[0].startsWith(q("Ошибка создания графика: "))) << console.out[0].toStdString();
        EXPECT_GT(console.out[0].size(), q("Ошибка создания графика: ").size());
        ASSERT_EQ(console.err.size(), 1);
        EXPECT_TRUE(console.err[0].contains(q("_create_spectrum_graph")));
        // Nothing is left behind but the folder that was in the way.
        const QStringList left = QDir(temp_files::private_dir()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
        EXPECT_EQ(left, QStringList{blocked_name});
    }
    QDir(blocked).removeRecursively();
}

// Nothing at a name another program could guess is ever opened: neither a link
// at the old shared name nor one at the figure's name in the private folder.
TEST(ReportFigure, PlacedLinksAreNotFollowed)
{
    QTemporaryDir outside;
    ASSERT_TRUE(outside.isValid());
    const std::int64_t id = 616161;
    // The name create_spectrum_graph will use for this id in this process; the links are placed at
    // it before the call.
    const QString name = QStringLiteral("temp_spectrum_%1_%2.png").arg(id).arg(QCoreApplication::applicationPid());
    struct Case {
        const char* name;
        QString link;
    };
    const Case cases[] = {
        {"the system temporary directory", QDir(QDir::tempPath()).filePath(name)},
        {"the private folder", QDir(temp_files::private_dir()).filePath(name)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The victim file is rewritten for each case, so its content check does not depend on the
        // case before.
        const QString victim = outside.filePath(QStringLiteral("victim.txt"));
        {
            QFile file(victim);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("precious");
        }
        // QFile::link does not replace an existing entry, so any leftover of that name is removed
        // first.
        QFile::remove(c.link);
        ASSERT_TRUE(QFile::link(victim, c.link));

        ConsoleCapture console;
        const std::optional<QString> path = report::detail::create_spectrum_graph(spectrum(id, 50),
                                                                                  resolve_display_settings(q("{}")));
        ASSERT_TRUE(path.has_value());
        EXPECT_TRUE(console.out.isEmpty());
        // The result is a regular file, not the placed link, and the victim still reads precious.
        // The link was neither followed nor written through.
        EXPECT_FALSE(QFileInfo(*path).isSymLink());
        EXPECT_FALSE(QImage(*path).isNull());
        QFile file(victim);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), QByteArray("precious"));

        delete_temporary_images({*path});
        EXPECT_FALSE(QFileInfo::exists(*path));
        // In the first case the link lies in the system temporary folder and survives the
        // deletion, so it is removed here. In the second case nothing is left to remove.
        QFile::remove(c.link);
    }
}

TEST(ReportFigure, DeletionFailureWarnsAndGoesOn)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString undeletable = dir.filePath(QStringLiteral("temp_spectrum_1_1.png"));
    ASSERT_TRUE(QDir().mkpath(undeletable + QStringLiteral("/inside")));  // a folder cannot be removed as a file
    const QString deletable = dir.filePath(QStringLiteral("temp_spectrum_2_1.png"));
    QImage(4, 4, QImage::Format_RGB32).save(deletable, "PNG");
    // gone is never created. A path that does not exist is skipped without a warning.
    const QString gone = dir.filePath(QStringLiteral("temp_spectrum_3_1.png"));

    ConsoleCapture console;
    // The failing path comes first, so the deletable file being removed afterwards shows the loop
    // goes on after a failure.
    delete_temporary_images({undeletable, gone, deletable});
    EXPECT_FALSE(QFileInfo::exists(deletable));
    ASSERT_EQ(console.out.size(), 1);
    const QString prefix = q("Предупреждение: не удалось удалить временный файл ") + undeletable + q(": ");
    EXPECT_TRUE(console.out[0].startsWith(prefix)) << console.out[0].toStdString();
    EXPECT_GT(console.out[0].size(), prefix.size());
    // The warning goes to the normal output, and nothing goes to the error stream.
    EXPECT_TRUE(console.err.isEmpty());
}
