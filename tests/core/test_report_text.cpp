/*
 * Tests the layer that turns parsed parameters into Russian report phrases. It covers the number
 * formatters, decibel stripping and superscripts, registered-date and axis-range strings, and
 * labels and model names. It ends with build_report_context, which combines the experiment's
 * parameter text, its title and the first spectrum's measurement parameters. Helpers build an
 * experiment record, a one-spectrum list or a parameter object from JSON, and TODAY fixes the date
 * used for the current-date field.
 */
#include "report_parser.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <ostream>
#include <string>

// Readable failures: QString as its UTF-8 text.
static void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}

using namespace veltrano;
using namespace veltrano::report_parser;

namespace {

// Literals hold UTF-8 Cyrillic text, so conversion must go through fromUtf8.
QString q(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

// A fixed day is passed to build_report_context, so the formatted current date is predictable.
const QDate TODAY(2024, 3, 5);

// Only id, title and parameters are set. parameters holds the raw instrument text, and an empty
// optional means the experiment has none.
ExperimentRecord experiment(const char* title, std::optional<QString> parameters)
{
    ExperimentRecord record;
    record.id = 1;
    record.title = q(title);
    record.parameters = std::move(parameters);
    return record;
}

// Returns a one-element list whose spectrum has measurement_params parsed from the JSON text; its
// other fields keep their defaults.
std::vector<SpectrumRecord> spectrum_with(const char* measurement_json)
{
    SpectrumRecord record;
    record.measurement_params = json::parse(measurement_json).as_object();
    return {record};
}

// NormalizedParams is a json::Object, so the formatters can be fed an object parsed from JSON
// text.
NormalizedParams params(const char* json_text)
{
    return json::parse(json_text).as_object();
}

// ---- formatters

TEST(ReportFormat, FieldWithOneDecimalComma)
{
    // format_field prints one decimal with a comma and rounds the exact binary value half to even.
    // 3480.25 is exactly representable, so it is a tie and goes to 3480,2, while 0.05 and 0.15
    // round by where their stored values fall. An empty optional gives empty text, and a negative
    // value keeps its sign even when it rounds to zero. Large values are written in full, without
    // an exponent.
    EXPECT_EQ(format_field(std::nullopt), q(""));
    EXPECT_EQ(format_field(3350.0), q("3350,0"));
    EXPECT_EQ(format_field(3480.25), q("3480,2"));  // exact binary value is a tie: to even
    EXPECT_EQ(format_field(0.05), q("0,1"));  // stored slightly above 0.05
    EXPECT_EQ(format_field(0.15), q("0,1"));  // stored slightly below 0.15
    EXPECT_EQ(format_field(-0.04), q("-0,0"));
    EXPECT_EQ(format_field(1e20), q("100000000000000000000,0"));
}

// Zero, negative zero and a missing value give empty text. Positive values below 1 and above 1e-12
// get a one-decimal mantissa and a superscript power of ten; the exponent is chosen before
// rounding, so 0.0099999 gives 10.0·10⁻³. Other values get two decimals with a comma. They are
// grouped by narrow no-break spaces only when non-negative and at least 1000 before rounding, so
// 999.999 gives 1000,00. Ties fall by the stored binary value, so 2.675 gives 2,67.
TEST(ReportFormat, PowerScientific)
{
    struct Case {
        std::optional<double> value;
        const char* expected;
    };
    const Case cases[] = {
        {std::nullopt, ""},
        {0.0, ""},
        {-0.0, ""},
        {1.0, "1,00"},
        {1.5, "1,50"},
        {1.005, "1,00"},  // 1.00499999999999989...
        {1.015, "1,01"},  // 1.01499999999999990...
        {2.675, "2,67"},
        {999.999, "1000,00"},  // below 1000: no grouping
        {1000.0, "1\u202F000,00"},
        {1234567.891, "1\u202F234\u202F567,89"},
        {123456.0, "123\u202F456,00"},
        {-1234.5, "-1234,50"},
        {0.5, "5.0·10⁻¹"},
        {0.25, "2.5·10⁻¹"},
        {0.002, "2.0·10⁻³"},
        {0.0099999, "10.0·10⁻³"},
        {0.001, "1.0·10⁻³"},
        {2e-12, "2.0·10⁻¹²"},
        {1e-12, "0,00"},
        {1e-13, "0,00"},
        {-0.002, "-0,00"},
        {std::numeric_limits<double>::infinity(), "inf"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value ? std::to_string(*c.value) : std::string("null"));
        EXPECT_EQ(format_power_scientific(c.value), q(c.expected));
    }
}

TEST(ReportFormat, SuperscriptsAndDecibels)
{
    // sup replaces each digit and the minus sign with its superscript form and leaves all other
    // characters, blanks and letters included, as they are.
    EXPECT_EQ(report_parser::detail::sup(q("-1234567890 e+")), q("⁻¹²³⁴⁵⁶⁷⁸⁹⁰ e+"));

    struct Case {
        json::Value value;
        const char* expected;
    };
    // strip_db trims the text and removes one trailing 'dB', in any case and with any blanks
    // before it. If nothing would remain, the trimmed text is kept, and a 'dB' elsewhere stays.
    // Numbers print in their JSON form, so 20.0 stays 20.0, and null or empty text gives empty
    // text.
    const Case cases[] = {
        {json::Value(), ""},
        {"20 dB", "20"},
        {"20dB", "20"},
        {" 20 \t DB  ", "20"},
        {"20 db", "20"},
        {"dB", "dB"},
        {"  dB ", "dB"},
        {"20 dB (2 mW)", "20 dB (2 mW)"},
        {"20 dBdB", "20 dB"},
        {json::Value(std::int64_t{20}), "20"},
        {json::Value(20.0), "20.0"},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(json::dump(c.value));
        EXPECT_EQ(strip_db(c.value), q(c.expected));
    }
}

TEST(ReportFormat, RegisteredDate)
{
    struct Case {
        const char* params;
        const char* expected;
    };
    // Slash dates become day, genitive month and year. Each part is trimmed and read as an integer
    // that may carry a sign or underscores between digits. The month must lie in 1..12, and a
    // two-character year gets 2000 added (99 gives 2099) while a longer one stays as written. A
    // three-part colon time adds ' в ' and its first five characters; a time of any other shape is
    // left out. An unparsed date is returned unchanged, and for the phrase-format source the
    // stored date and time are joined as they are.
    const Case cases[] = {
        {R"({"source": "elexsys680", "date": "12/05/21", "time": "14:32:10"})", "12 мая 2021 г. в 14:32"},
        {R"({"source": "elexsys680", "date": "12/05/21", "time": "9:05:01"})", "12 мая 2021 г. в 9:05:"},
        {R"({"source": "elexsys680", "date": "12/05/21", "time": "9:05"})", "12 мая 2021 г."},
        {R"({"source": "elexsys680", "date": "12/05/21", "time": "14-32-10"})", "12 мая 2021 г."},
        {R"({"source": "elexsys680", "date": "12/05/21", "time": null})", "12 мая 2021 г."},
        {R"({"source": "elexsys680", "date": " 05 / +5 /2021 "})", "5 мая 2021 г."},
        {R"({"date": "1_2/0_5/ 21"})", "12 мая  21 г."},  // year part " 21" has three characters
        {R"({"date": "12/-0/21"})", "12/-0/21"},
        {R"({"date": "-3/05/99"})", "-3 мая 2099 г."},
        {R"({"date": "45/05/21"})", "45 мая 2021 г."},
        {R"({"date": "0/05/21"})", "0 мая 2021 г."},
        {R"({"date": "12/13/21"})", "12/13/21"},
        {R"({"date": "12/1_/21"})", "12/1_/21"},
        {R"({"date": "12/5.0/21"})", "12/5.0/21"},
        {R"({"date": "2021-05-12", "time": "14:32:10"})", "2021-05-12"},
        {R"({"date": " 12/05 ", "time": "14:32:10"})", " 12/05 "},
        {R"({"date": "", "time": "14:32:10"})", ""},
        {R"({"date": null})", ""},
        {R"({})", ""},
        {R"({"source": "emxplus", "date": "5 марта 2021 г.", "time": "14:32"})", "5 марта 2021 г. в 14:32"},
        {R"({"source": "emxplus", "date": "5 марта 2021 г.", "time": null})", "5 марта 2021 г."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.params);
        EXPECT_EQ(format_registered_date(params(c.params)), q(c.expected));
    }
}

TEST(ReportFormat, LabelsAndRanges)
{
    // On a Field axis both xmin and xwid are needed, and the range runs from xmin to xmin + xwid
    // in gauss: 3380 plus 200 ends at 3580. On a Time axis only xwid is used and the range starts
    // at 0. Axis names are case-sensitive, so 'time' gives nothing.
    const NormalizedParams none;
    EXPECT_EQ(axis_range_str(none, q("Field"), 3380.0, 200.0), q("от 3380,0 до 3580,0 Гс"));
    EXPECT_EQ(axis_range_str(none, q("Field"), std::nullopt, 200.0), q(""));
    EXPECT_EQ(axis_range_str(none, q("Time"), std::nullopt, 3000.0), q("от 0 до 3000,0 нс"));
    EXPECT_EQ(axis_range_str(none, q("Time"), 5.0, std::nullopt), q(""));
    EXPECT_EQ(axis_range_str(none, q("time"), 0.0, 3000.0), q(""));

    // The label depends on the experiment kind, and for ese also on an exact 'Time' axis: 'Time '
    // with a trailing blank falls to the field-spectrum label.
    EXPECT_EQ(get_spectrum_type_label(q("cw"), q("Field")), q("спектр поглощения"));
    EXPECT_EQ(get_spectrum_type_label(q("odmr"), q("Field")),
              q("спектр оптически детектируемого магнитного резонанса"));
    EXPECT_EQ(get_spectrum_type_label(q("t2"), q("Time")), q("временная зависимость интенсивности сигнала"));
    EXPECT_EQ(get_spectrum_type_label(q("ese"), q("Time")), q("сигнал спинового эха"));
    EXPECT_EQ(get_spectrum_type_label(q("ese"), q("Time ")), q("спектр по полю"));
    EXPECT_EQ(get_spectrum_type_label(q("field_sweep"), q("Field")), q("спектр"));

    // The section-format source names its model whatever the comments say. The phrase-format
    // source adds the diamond-resonator wording only when the comments contain 'Diamond' with a
    // capital D. An unknown source gives the generic word for spectrometer.
    EXPECT_EQ(get_spectrometer_model(q("elexsys680"), q("Diamond")), q("Bruker Elexsys E680"));
    EXPECT_EQ(get_spectrometer_model(q("emxplus"), q("a Diamond")),
              q("Bruker EMXplus с резонатором для алмазных образцов"));
    EXPECT_EQ(get_spectrometer_model(q("emxplus"), q("diamond")), q("Bruker EMXplus"));
    EXPECT_EQ(get_spectrometer_model(q(""), q("")), q("спектрометр"));

    // Day numbers have no leading zero and the month is in the genitive; month 0 is out of range
    // and gives empty text.
    EXPECT_EQ(format_date_today(QDate(2024, 1, 9)), q("9 января 2024 г."));
    EXPECT_EQ(format_date_today(QDate(2024, 12, 31)), q("31 декабря 2024 г."));
    EXPECT_EQ(genitive_month(0), q(""));
}

// ---- build_report_context

TEST(ReportContext, EmptyExperimentIsAFieldSweep)
{
    // With no parameter text and a plain title, every derived field is empty or at its generic
    // default, and the kind falls to field_sweep, whose label is the plain word for spectrum.
    const ReportContext plain = build_report_context(experiment("Test run", std::nullopt), {}, TODAY);
    EXPECT_TRUE(plain.params.empty());
    EXPECT_EQ(plain.sample_rod, q("образца"));
    EXPECT_EQ(plain.temperature_str, q(""));
    EXPECT_EQ(plain.spectrometer_model, q("спектрометр"));
    EXPECT_EQ(plain.date_registered, q(""));
    EXPECT_EQ(plain.axis_range, q(""));
    EXPECT_EQ(plain.spectrum_type_label, q("спектр"));
    EXPECT_EQ(plain.format_date_today, q("5 марта 2024 г."));

    // Blank parameter text counts as none, so the title is parsed as the name. ESE selects the ese
    // label for a non-Time axis, 6H-SiC becomes the sample, and 77.5 rounds to 78.
    const ReportContext titled = build_report_context(experiment("ESE 6H-SiC T=77.5K", q("  ")), {}, TODAY);
    EXPECT_EQ(titled.spectrum_type_label, q("спектр по полю"));
    EXPECT_EQ(titled.sample_rod, q("6H-SiC"));
    EXPECT_EQ(titled.temperature_str, q("78"));

    EXPECT_EQ(json::dump(json::Value(to_json(plain))),
              "{\"sample_rod\": \"\\u043e\\u0431\\u0440\\u0430\\u0437\\u0446\\u0430\", \"temperature_str\": \"\", "
              "\"spectrometer_model\": "
              "\"\\u0441\\u043f\\u0435\\u043a\\u0442\\u0440\\u043e\\u043c\\u0435\\u0442\\u0440\", "
              "\"date_registered\": \"\", "
              "\"spectrum_type_label\": \"\\u0441\\u043f\\u0435\\u043a\\u0442\\u0440\", \"axis_range\": \"\", "
              "\"format_date_today\": \"5 \\u043c\\u0430\\u0440\\u0442\\u0430 2024 \\u0433.\", \"params\": {}}");
}

TEST(ReportContext, TemperatureRoundsHalfToEven)
{
    struct Case {
        const char* title;
        const char* expected;
    };
    // The temperature prints as an integer rounded half to even: 4.5 gives 4, 5.5 gives 6 and 76.5
    // gives 76, while 76.51 lies above the tie and gives 77.
    const Case cases[] = {
        {"T=4.5K", "4"},   {"T=5.5K", "6"},    {"T=77.5K", "78"},
        {"T=76.5K", "76"}, {"T=76.51K", "77"}, {"T=0K", ""},  // zero falls back to the parameters, which have none
    };
    for (const auto& c : cases)
        EXPECT_EQ(build_report_context(experiment(c.title, std::nullopt), {}, TODAY).temperature_str, q(c.expected))
            << c.title;

    // A zero in the name gives way to the EMXplus temperature.
    const ReportContext emx = build_report_context(
        experiment("T=0 K", q("Comments  x\nTemperature (-1 means not set by software)  4.5")), {}, TODAY);
    // 4.5 from the parameters rounds to 4 by the same half-to-even rule.
    EXPECT_EQ(emx.temperature_str, q("4"));
    const ReportContext not_a_number = build_report_context(
        experiment("x", q("Comments  x\nTemperature (-1 means not set by software)  nan")), {}, TODAY);
    // A NaN temperature prints nothing rather than a number.
    EXPECT_EQ(not_a_number.temperature_str, q(""));
}

TEST(ReportContext, EmxplusDiamond)
{
    const char* text = "Comments  Diamond NV\n"
                       "Date and time of acquisition  05-Mar-2021 14:32:10\n"
                       "ER032M center field (Gauss)  3480\n"
                       "ER032M sweep width (Gauss)  200";
    // 'Diamond' in the comments picks the resonator model, the odmr label and the genitive diamond
    // sample phrase, and overrides the 6H-SiC in the title.
    const ReportContext upper = build_report_context(experiment("6H-SiC T=10K", q(text)), {}, TODAY);
    EXPECT_EQ(upper.spectrometer_model, q("Bruker EMXplus с резонатором для алмазных образцов"));
    EXPECT_EQ(upper.spectrum_type_label, q("спектр оптически детектируемого магнитного резонанса"));
    EXPECT_EQ(upper.sample_rod, q("алмазного образца с центрами окраски NV⁻"));
    EXPECT_EQ(upper.temperature_str, q("10"));  // the title is the name of EMXplus data
    EXPECT_EQ(upper.date_registered, q("5 марта 2021 г. в 14:32"));
    // Centre 3480 and width 200 give xmin 3380 and an end of 3580.
    EXPECT_EQ(upper.axis_range, q("от 3380,0 до 3580,0 Гс"));

    QString lower_text = q(text);
    lower_text.replace(q("Diamond"), q("diamond"));
    // Lower-case 'diamond' still triggers the odmr label and the diamond sample, since those
    // checks ignore case, but not the resonator model, which needs the capital D.
    const ReportContext lower = build_report_context(experiment("6H-SiC", lower_text), {}, TODAY);
    EXPECT_EQ(lower.spectrometer_model, q("Bruker EMXplus"));
    EXPECT_EQ(lower.spectrum_type_label, q("спектр оптически детектируемого магнитного резонанса"));
    EXPECT_EQ(lower.sample_rod, q("алмазного образца с центрами окраски NV⁻"));

    const ReportContext no_range = build_report_context(experiment("x", q("Comments  plain")), {}, TODAY);
    // Text without centre or width gives xmin and xwid of 0.0, so the range reads 0,0 to 0,0 gauss
    // instead of being empty.
    EXPECT_EQ(no_range.axis_range, q("от 0,0 до 0,0 Гс"));
    EXPECT_EQ(no_range.sample_rod, q("образца"));
    EXPECT_EQ(no_range.date_registered, q(""));
}

TEST(ReportContext, ElexsysNameTakesPrecedenceOverTitle)
{
    // The Name inside the section text takes precedence over the title: 'Diamond' gives the
    // nominative diamond material, and T=20 gives the temperature. The label is still cw, because
    // classification looks for diamond only in the comments, which section-format parameters do
    // not carry, and modulation 1 on a Field axis means cw.
    const ReportContext diamond = build_report_context(
        experiment("T1 SiC", q("[Elexsys680par]\nName = Diamond T=20\nModulation = 1\nXNAM = Field")), {}, TODAY);
    EXPECT_EQ(diamond.spectrometer_model, q("Bruker Elexsys E680"));
    EXPECT_EQ(diamond.sample_rod, q("алмазный образец с центрами окраски NV⁻"));
    EXPECT_EQ(diamond.spectrum_type_label, q("спектр поглощения"));
    EXPECT_EQ(diamond.temperature_str, q("20"));

    const ReportContext t1 = build_report_context(
        experiment("ESE", q("[Elexsys680par]\nName = T1 6H-SiC 50K\nXNAM = Time\nXWID = 3000")), {}, TODAY);
    // A T1 name on a Time axis gives the t1 kind and its time-dependence label; the range uses
    // only XWID.
    EXPECT_EQ(t1.spectrum_type_label, q("временная зависимость интенсивности сигнала"));
    EXPECT_EQ(t1.axis_range, q("от 0 до 3000,0 нс"));
    EXPECT_EQ(t1.sample_rod, q("6H-SiC"));
    EXPECT_EQ(t1.temperature_str, q("1"));  // "T1" reads as a temperature

    // 'ESE' in the Name, not in the title, gives the ese kind. On a Field axis the range runs from
    // 3300 to 3300 + 100, and the slash date and three-part time become the registered date with
    // its time.
    const ReportContext ese = build_report_context(
        experiment("x", q("[Elexsys680par]\nName = ESE scan\nXNAM = Field\nXMIN = 3300\nXWID = 100\n"
                          "Date = 12/05/21\nTime = 14:32:10")),
        {}, TODAY);
    EXPECT_EQ(ese.spectrum_type_label, q("спектр по полю"));
    EXPECT_EQ(ese.axis_range, q("от 3300,0 до 3400,0 Гс"));
    EXPECT_EQ(ese.date_registered, q("12 мая 2021 г. в 14:32"));

    // An empty Elexsys name falls back to the title.
    const ReportContext untitled = build_report_context(
        experiment("SiC T=300K", q("[Elexsys680par]\nName = \nXNAM = Field")), {}, TODAY);
    // The title then supplies both the material and the 300 K temperature.
    EXPECT_EQ(untitled.sample_rod, q("SiC"));
    EXPECT_EQ(untitled.temperature_str, q("300"));
}

TEST(ReportContext, FirstSpectrumParametersWin)
{
    // Only the first spectrum's measurement parameters are read; the second spectrum and the
    // experiment's own text are ignored. So Name 'T2 decay' with XNAM Time gives the
    // time-dependence label and a range from 0 to 500.
    std::vector<SpectrumRecord> spectra = spectrum_with(R"({"[Elexsys680par].XNAM": "Time",
        "[Elexsys680par].XWID": "500", "[Elexsys680par].Name": "T2 decay"})");
    spectra.push_back(spectrum_with(R"({"[Elexsys680par].XNAM": "Field"})").front());
    const ReportContext context = build_report_context(experiment("x", q("[Elexsys680par]\nXNAM = Field\nXWID = 100")),
                                                       spectra, TODAY);
    EXPECT_EQ(context.spectrum_type_label, q("временная зависимость интенсивности сигнала"));
    EXPECT_EQ(context.axis_range, q("от 0 до 500,0 нс"));

    // Phrase-format keys in the first spectrum also win over the section text. The model becomes
    // the plain phrase-format one, and a width of 100 with no centre gives xmin 0 - 100 / 2 = -50,
    // so the range runs from -50 to 50.
    const ReportContext emx = build_report_context(
        experiment("x", q("[Elexsys680par]\nXNAM = Time")),
        spectrum_with(R"j({"Microwave power (dB)": "20 dB", "ER032M sweep width (Gauss)": "100"})j"), TODAY);
    EXPECT_EQ(emx.spectrometer_model, q("Bruker EMXplus"));
    EXPECT_EQ(emx.axis_range, q("от -50,0 до 50,0 Гс"));
    // The last entry of to_json is the params object, checked here in full.
    EXPECT_EQ(json::dump(json::Value(to_json(emx).back().second)),
              R"({"source": "emxplus", "comments": "", "date": null, "time": null, "frequency": null, )"
              R"("power_db": "20 dB", "centerfield": null, "sweepwidth": 100.0, "gain": null, "npoint": null, )"
              R"("modulation": null, "temperature": null, "xnam": "Field", "xmin": -50.0, "xwid": 100.0})");
}

}  // namespace
