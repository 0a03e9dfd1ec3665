/*
 * Checks the text building blocks of a report and how they are assembled. Pure helpers are tested
 * on literal input: conditions_paragraph on parsed parameter JSON, parameter_pairs on stored
 * parameter text, date_without_time, and integral_sentence on metadata. The fixture tests store
 * experiments in a fresh Database inside a temporary directory and call collect_report with a list
 * of ids. They then check the title, introduction, contents entries, per-section sentences, and
 * the figure options that detail::report_plot_options derives from a section's display.
 */
#include "metadata.h"
#include "report_content.h"

#include <QDate>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <ostream>

// Lets googletest print mismatched QString values as quoted UTF-8 text.
static void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}

using namespace veltrano;
using namespace veltrano::report;

namespace {

QString q(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

report_parser::NormalizedParams params(const char* json_text)
{
    return json::parse(json_text).as_object();
}

using Pairs = std::vector<std::pair<QString, QString>>;

// ---- conditions paragraph

struct ConditionsCase {
    const char* params;
    const char* expected;
};

TEST(ReportConditions, SentencesFromParameters)
{
    // Powers of 0.002 and 0.25 are written as mantissa·10 to a power with a decimal point, and 1.5
    // as 1,50 with a comma. The decibel text follows in brackets, trimmed and with "dB" or "db"
    // written as дБ, and stands alone when no power is given. Null or missing values and a scan
    // count of 0 give no sentence, while 0 points still does.
    const ConditionsCase cases[] = {
        {R"({})", ""},
        {R"({"power": null, "power_db": null, "gain": null, "npoint": null, "number_of_scan": null})", ""},
        {R"({"power": 0.002, "power_db": "20 dB"})", "Мощность СВЧ-излучения составляла 2.0·10⁻³ Вт (20 дБ)."},
        {R"({"power": 1.5, "power_db": null})", "Мощность СВЧ-излучения составляла 1,50 Вт."},
        {R"({"power": 1.5, "power_db": "dB"})", "Мощность СВЧ-излучения составляла 1,50 Вт (dB дБ)."},
        // A power of 0 has no text: the blanks around it stay.
        {R"({"power": 0, "power_db": ""})", "Мощность СВЧ-излучения составляла  Вт."},
        {R"({"power_db": -1})", "Мощность СВЧ-излучения составляла -1 дБ."},
        {R"({"power_db": "  13 db "})", "Мощность СВЧ-излучения составляла 13 дБ."},
        {R"({"power_db": ""})", ""},
        {R"({"gain": "60 dB"})", "Коэффициент усиления при измерении равнялся 60 дБ."},
        {R"({"gain": "1.5e3"})", "Коэффициент усиления при измерении равнялся 153 дБ."},
        {R"({"gain": "-2.5"})", "Коэффициент усиления при измерении равнялся 25 дБ."},
        {R"({"gain": "high"})", "Коэффициент усиления при измерении равнялся high дБ."},
        {R"({"gain": 60})", "Коэффициент усиления при измерении равнялся 60 дБ."},
        {R"({"gain": "٦٠ dB"})", "Коэффициент усиления при измерении равнялся ٦٠ дБ."},
        {R"({"npoint": 0})", "Разрешение полученного спектра: 0 точек."},
        {R"({"npoint": 2048})", "Разрешение полученного спектра: 2048 точек."},
        {R"({"number_of_scan": 0})", ""},
        {R"({"number_of_scan": 4})", "Количество накоплений: 4."},
        {R"({"power": 0.25, "power_db": "6 dB", "gain": "60 dB", "npoint": 1024, "number_of_scan": 10})",
         "Мощность СВЧ-излучения составляла 2.5·10⁻¹ Вт (6 дБ). Коэффициент усиления при измерении равнялся 60 дБ. "
         "Разрешение полученного спектра: 1024 точек. Количество накоплений: 10."},
    };
    // Each present value adds its own sentence, joined by single spaces in the order power, gain,
    // resolution, scans, as the last row shows.
    for (const ConditionsCase& c : cases)
        EXPECT_EQ(conditions_paragraph(params(c.params)), q(c.expected)) << c.params;
}

// ---- parameter pairs

TEST(ReportParameterPairs, SectionsEmptyValuesAndFirstEqualsSign)
{
    // The section header line and "Gain =", whose value is empty, give no pair.
    EXPECT_EQ(parameter_pairs(q("[Elexsys680par]\nName = X\nGain =\nDate = 12/05/21")),
              (Pairs{{q("Name"), q("X")}, {q("Date"), q("12/05/21")}}));
    // Only the first '=' splits, so the value keeps the rest of the line.
    EXPECT_EQ(parameter_pairs(q("a=b=c")), (Pairs{{q("a"), q("b=c")}}));
    // Only LF cuts lines; the CR of a CR LF goes with the trimming.
    EXPECT_EQ(parameter_pairs(q("  K1 = v1 \r\n\r\n = only value\nno equals sign\n[a=b]\n")),
              (Pairs{{q("K1"), q("v1")}, {q(""), q("only value")}}));
    EXPECT_EQ(parameter_pairs(q("")), Pairs{});
}

TEST(ReportParameterPairs, DisplaySettingsLinesAreHiddenOtherBracesAreNot)
{
    // Only single-line JSON objects with a display-setting key at their top level, such as x_axis
    // or spectrum_color, are hidden. A nested x_axis, text that is not JSON, and text after the
    // closing brace are ordinary lines split at their first '='. The bracketed array line is
    // dropped, like a section header.
    const QString text = q("{\"x_axis\": \"time\", \"a\": \"b=c\"}\n"
                           "{\"spectrum_color\": null}\n"
                           "{\"other\": \"p=q\"}\n"
                           "{\"a\": {\"x_axis\": 1}, \"b\": \"c=d\"}\n"
                           "{x=1}\n"
                           "{\"x_axis\": 1} = 2\n"
                           "[\"x_axis\", \"k=v\"]\n"
                           "Key = Value");
    EXPECT_EQ(parameter_pairs(text), (Pairs{{q("{\"other\": \"p"), q("q\"}")},
                                            {q("{\"a\": {\"x_axis\": 1}, \"b\": \"c"), q("d\"}")},
                                            {q("{x"), q("1}")},
                                            {q("{\"x_axis\": 1}"), q("2")},
                                            {q("Key"), q("Value")}}));
}

// ---- dates

TEST(ReportDates, DateWithoutTimeCutsAtFirstSeparator)
{
    // The text is cut before the first " в " and trimmed; text without one comes back unchanged.
    EXPECT_EQ(date_without_time(q("12 мая 2021 г. в 14:32")), q("12 мая 2021 г."));
    EXPECT_EQ(date_without_time(q("a в b в c")), q("a"));
    EXPECT_EQ(date_without_time(q("2021-05-12")), q("2021-05-12"));
    EXPECT_EQ(date_without_time(q("")), q(""));
}

// ---- the whole content from the store

class ReportContentTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        db_ = std::make_unique<Database>(dir_.filePath(QStringLiteral("experiments.db")));
    }

    // Declared before db_, so it is destroyed after it: the database object goes before
    // QTemporaryDir removes the directory.
    QTemporaryDir dir_;
    std::unique_ptr<Database> db_;
};

// "T=77K" in the name gives the figure sentence's 77 K, while its '=' stays inside the Name pair's
// value. XMIN 3300 and XWID 100 span 3300 to 3400, the same span as the stored points.
const char* ELEXSYS_TEXT = "[Elexsys680par]\n"
                           "Name = Sample T=77K\n"
                           "Date = 12/05/21\n"
                           "Time = 14:32:10\n"
                           "Power = 0.002\n"
                           "Gain = 60 dB\n"
                           "XNAM = Field\n"
                           "XMIN = 3300\n"
                           "XWID = 100\n";

TEST_F(ReportContentTest, TitlePageTocSectionsAndClosingLines)
{
    const std::int64_t plain = db_->create_experiment(q("Без даты"));
    const std::int64_t dated = db_->create_experiment(q("С датой <&>"), QString(), q(ELEXSYS_TEXT));
    db_->add_spectrometer_data(dated, Points{{3300, 1}, {3400, 2}});

    // Id 9999 matches no experiment and is skipped, so only two sections are built and
    // n_experiments counts 2.
    const ReportContent content = collect_report(*db_, {plain, 9999, dated});
    ASSERT_EQ(content.sections.size(), 2u);
    EXPECT_FALSE(content.empty());
    EXPECT_EQ(content.n_experiments, 2);

    const QString today = report_parser::format_date_today(QDate::currentDate());
    EXPECT_EQ(content.today_str, today);
    EXPECT_EQ(content.title, q("Отчёт от ") + today + q(" по результатам 2 экспериментов"));
    // "12/05/21" is read day first, as 12 May 2021; the introduction takes it from the only dated
    // experiment.
    EXPECT_EQ(content.introduction, q("Данный отчёт был сформирован по 2 экспериментам, выполненным 12 мая 2021 г."));

    const ReportSection& first = content.sections[0];
    EXPECT_EQ(first.experiment.id, plain);
    EXPECT_EQ(first.heading, q("Без даты"));
    EXPECT_EQ(first.toc_entry, q("1. Без даты — стр. 2"));
    EXPECT_EQ(first.instrument_sentence, q("Измерения выполнены на спектрометре спектрометр."));
    EXPECT_EQ(first.registration_sentence, q(""));
    EXPECT_EQ(first.conditions, q(""));
    EXPECT_TRUE(first.parameter_pairs.empty());
    EXPECT_TRUE(first.spectra.empty());

    const ReportSection& second = content.sections[1];
    EXPECT_EQ(second.heading, q("С датой <&> (12 мая 2021 г.)"));
    // The number counts the title page and one page per section, skipped ids aside.
    EXPECT_EQ(second.toc_entry, q("2. С датой <&> (12 мая 2021 г.) — стр. 3"));
    EXPECT_EQ(second.instrument_sentence, q("Измерения выполнены на спектрометре Bruker Elexsys E680."));
    // The time is cut to hours and minutes: 14:32:10 becomes 14:32.
    EXPECT_EQ(second.registration_sentence, q("Экспериментальные данные зарегистрированы 12 мая 2021 г. в 14:32."));
    EXPECT_EQ(second.conditions, q("Мощность СВЧ-излучения составляла 2.0·10⁻³ Вт. "
                                   "Коэффициент усиления при измерении равнялся 60 дБ."));
    // The eight key lines under the header give eight pairs in file order, the first being the
    // name.
    ASSERT_EQ(second.parameter_pairs.size(), 8u);
    EXPECT_EQ(second.parameter_pairs[0], (std::pair<QString, QString>(q("Name"), q("Sample T=77K"))));
    ASSERT_EQ(second.spectra.size(), 1u);
    EXPECT_EQ(second.display.unit, q("mT"));
    EXPECT_EQ(second.figure_sentence,
              q("На рисунке представлен спектр образца при температуре 77 К в диапазоне от 330,0 до 340,0 мТл."));

    // The closing text is three separate lines, the last carrying the same date as the title.
    EXPECT_EQ(content.closing_lines, (std::vector<QString>{q("Отчёт сформирован автоматически приложением"),
                                                           q("«Veltrano»."), q("Дата формирования: ") + today}));
}

TEST_F(ReportContentTest, ADateWithoutTimeEndsTheSentencesWithOneFullStop)
{
    const std::int64_t id = db_->create_experiment(q("Без времени"), QString(),
                                                   q("[Elexsys680par]\nDate = 12/05/21\n"));
    const ReportContent content = collect_report(*db_, {id});
    ASSERT_EQ(content.sections.size(), 1u);
    EXPECT_EQ(content.introduction, q("Данный отчёт был сформирован по 1 экспериментам, выполненным 12 мая 2021 г."));
    // With no Time the sentence ends right after the date.
    EXPECT_EQ(content.sections[0].registration_sentence, q("Экспериментальные данные зарегистрированы 12 мая 2021 г."));
}

TEST_F(ReportContentTest, NoDatesNoDatesClauseAndNothingFoundIsEmpty)
{
    const std::int64_t id = db_->create_experiment(q("Один"));
    const ReportContent one = collect_report(*db_, {id});
    // Without any date, the clause after the count is left out.
    EXPECT_EQ(one.introduction, q("Данный отчёт был сформирован по 1 экспериментам."));
    EXPECT_TRUE(one.title.endsWith(q(" по результатам 1 экспериментов")));

    // Ids that match nothing give empty content: zero experiments and no closing lines.
    const ReportContent none = collect_report(*db_, {id + 1, id + 2});
    EXPECT_TRUE(none.empty());
    EXPECT_EQ(none.n_experiments, 0);
    EXPECT_TRUE(none.closing_lines.empty());
}

TEST_F(ReportContentTest, GFactorAxisNamesTheGRangeInTheFigureSentence)
{
    const QString with_frequency = q(ELEXSYS_TEXT) + q("Frequency = 9,5\n");
    const QString g_axis = q("{\"spectrum_x_axis\": \"g_factor\", \"spectrum_x_unit\": \"mT\"}");
    // With 9.5 GHz the g numerator is about 6787.53, so 3300 gives 2,0568 and 3400 gives 1,9963;
    // the high-field end has the smaller g and is named second. The 9.4 GHz row, with points from
    // 3350 to 3450, gives 2,0048 and 1,9467 the same way, and with no "T=77K" it has no
    // temperature clause.
    const struct {
        const char* name;
        QString parameters;
        QString metadata;
        Points points;
        const char* sentence;
    } cases[] = {
        {"stored range",
         with_frequency,
         g_axis,
         {{3300, 1}, {3400, 2}},
         "На рисунке представлен спектр образца при температуре 77 К в диапазоне g от 2,0568 до 1,9963."},
        {"no stored range: the spectrum's",
         q("[Elexsys680par]\nFrequency = 9.4\nXNAM = Field\n"),
         g_axis,
         {{3350, 1}, {3450, 2}},
         "На рисунке представлен спектр образца в диапазоне g от 2,0048 до 1,9467."},
        // Without a frequency the figure is drawn against the field, and said so.
        {"no frequency",
         q(ELEXSYS_TEXT),
         g_axis,
         {{3300, 1}, {3400, 2}},
         "На рисунке представлен спектр образца при температуре 77 К в диапазоне от 330,0 до 340,0 мТл."},
        {"field axis with a frequency",
         with_frequency,
         q("{}"),
         {{3300, 1}, {3400, 2}},
         "На рисунке представлен спектр образца при температуре 77 К в диапазоне от 330,0 до 340,0 мТл."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::int64_t id = db_->create_experiment(q("Опыт"), QString(), c.parameters);
        db_->add_spectrometer_data(id, c.points);
        // The metadata goes through metadata::for_writing and update_experiment after the
        // experiment and its data exist.
        ExperimentUpdate update;
        update.metadata = metadata::for_writing(c.metadata);
        db_->update_experiment(id, update);
        const ReportContent content = collect_report(*db_, {id});
        ASSERT_EQ(content.sections.size(), 1u);
        EXPECT_EQ(content.sections[0].figure_sentence, q(c.sentence));
        // The figure follows the sentence: a g axis only with a frequency.
        const plot::PlotOptions figure = detail::report_plot_options(content.sections[0].display);
        // The axis is reversed exactly when the sentence names a g range.
        EXPECT_EQ(figure.x_reversed, QString::fromUtf8(c.sentence).contains(u"g от"));
    }
}

TEST_F(ReportContentTest, NormalizationReachesTheReportFigure)
{
    // "Number of Scan = 8" makes the divisor 8, so with a y scale of 10 the y factor is 10 / 8 =
    // 1.25.
    const std::int64_t id = db_->create_experiment(q("Опыт"), QString(), q(ELEXSYS_TEXT) + q("Number of Scan = 8\n"));
    db_->add_spectrometer_data(id, Points{{3300, 1}, {3400, 2}});
    ExperimentUpdate update;
    update.metadata = metadata::for_writing(q("{\"spectrum_y_scale\": 10.0, \"spectrum_normalization\": [\"scans\"]}"));
    db_->update_experiment(id, update);
    const ReportContent content = collect_report(*db_, {id});
    ASSERT_EQ(content.sections.size(), 1u);
    const plot::PlotOptions figure = detail::report_plot_options(content.sections[0].display);
    EXPECT_DOUBLE_EQ(figure.y_factor, 10.0 / 8.0);
    EXPECT_EQ(figure.y_label, q("Интенсивность (отн. ед., норм.) x10"));
    // Normalization leaves the field-axis label unchanged.
    EXPECT_EQ(figure.x_label, q("Магнитное поле (мТл)"));
}

}  // namespace

namespace {

TEST(ReportIntegralSentence, OnlyForASoundStoredValue)
{
    struct Case {
        const char* metadata;
        const char* sentence;
    };
    // Values print with four significant digits and a decimal comma, adding ·10 to a power only
    // where the exponent is not zero: 123400 gives 1,234·10⁵, 0.05 gives 5,000·10⁻², and 2.5 below
    // gives 2,500. G^2 and mT^2 become Гс² and мТл². A T^2 unit, a value held as a string, a
    // missing key, or text that is not JSON gives no sentence.
    const Case cases[] = {
        {R"({"spectrum_double_integral": {"value": 123400.0, "unit": "G^2", "baseline_order": 1}})",
         "Двойной интеграл спектра: 1,234·10⁵ Гс²."},
        {R"({"spectrum_double_integral": {"value": 0.05, "unit": "mT^2"}})",
         "Двойной интеграл спектра: 5,000·10⁻² мТл²."},
        {R"({"spectrum_double_integral": {"value": "1", "unit": "G^2"}})", ""},
        {R"({"spectrum_double_integral": {"value": 1.0, "unit": "T^2"}})", ""},
        {R"({"spectrum_x_axis": "magnetic_field"})", ""},
        {"{}", ""},
        {"not json", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(integral_sentence(q(c.metadata)), q(c.sentence)) << c.metadata;
    EXPECT_EQ(integral_sentence(std::nullopt), q(""));
}

TEST_F(ReportContentTest, StoredIntegralAddsItsSentenceAndChangesNoOther)
{
    // Here the metadata is passed to create_experiment directly, not through a later update.
    json::Object metadata;
    const std::int64_t plain = db_->create_experiment(q("Без интеграла"), QString(), q(ELEXSYS_TEXT));
    json::set(metadata, q("spectrum_double_integral"),
              json::Value(json::Object{{q("value"), json::Value(2.5)}, {q("unit"), json::Value(q("G^2"))}}));
    const std::int64_t integrated = db_->create_experiment(q("С интегралом"), QString(), q(ELEXSYS_TEXT), QString(),
                                                           metadata);
    for (const std::int64_t id : {plain, integrated})
        db_->add_spectrometer_data(id, Points{{3300, 1}, {3400, 2}});

    const ReportContent content = collect_report(*db_, {plain, integrated});
    ASSERT_EQ(content.sections.size(), 2u);
    const ReportSection& without = content.sections[0];
    const ReportSection& with = content.sections[1];
    EXPECT_EQ(without.integral_sentence, q(""));
    EXPECT_EQ(with.integral_sentence, q("Двойной интеграл спектра: 2,500 Гс²."));
    // The other sentences must match those built from the same parameters without an integral, so
    // a stored integral only adds its own sentence.
    EXPECT_EQ(with.instrument_sentence, without.instrument_sentence);
    EXPECT_EQ(with.registration_sentence, without.registration_sentence);
    EXPECT_EQ(with.conditions, without.conditions);
    EXPECT_EQ(with.figure_sentence, without.figure_sentence);
}

}  // namespace
