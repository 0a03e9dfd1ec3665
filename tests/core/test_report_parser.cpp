/*
 * Exercises the report parser in the order data moves through it. The tests cover number literals
 * and value normalisation, then the line splitter and the two text readers (bracketed sections,
 * and column or equals pairs). After that come key extraction for each instrument format, date
 * parsing and the full parse_parameters merge, and finally name parsing and experiment
 * classification. Inputs are built from UTF-8 literals or JSON text through small helpers. Results
 * are compared as single values or as whole dumped JSON, so key order and number form (1 vs 1.0)
 * are checked too.
 */
#include "numbers.h"
#include "report_parser.h"

#include <gtest/gtest.h>

#include <cmath>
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

// Source literals are UTF-8, so every test string goes through fromUtf8; a Latin-1 conversion
// would turn each byte of a non-ASCII character into its own character.
QString q(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

// Compares whole objects through their dumped text, so a test fails on a changed key order or
// number form as well as on a wrong value.
std::string dumped(const json::Object& obj)
{
    return json::dump(json::Value(obj));
}

// Builds measurement-parameter objects from JSON text so that test rows stay readable.
json::Object object(const char* json_text)
{
    return json::parse(json_text).as_object();
}

// A missing key records a non-fatal failure but still returns a reference, so the caller's own
// comparison runs and reports its mismatch too.
const json::Value& at(const json::Object& obj, const char* key)
{
    // Static so that the reference returned for a missing key outlives the call.
    static const json::Value missing;
    const json::Value* v = json::find(obj, QString::fromLatin1(key));
    EXPECT_TRUE(v) << "no key " << key;
    return v ? *v : missing;
}

// Used both in comparisons and as SCOPED_TRACE labels, so a failing row prints its input in JSON
// form.
std::string show(const json::Value& v)
{
    return json::dump(v);
}

// ---- number literals

TEST(FloatLiteral, OutOfRangeLiteralsSaturateByTheirTrueMagnitude)
{
    // The parser must weigh the digit count against the exponent instead of overflowing on the
    // mantissa alone: 400 digits before the point with exponent -1 still give 10^399, and 400
    // zeros after the point give about 10^-401.
    const std::string many_zeros(400, '0');
    // 10^400 written with a long negative exponent is still far too big.
    EXPECT_EQ(parse_float_literal(QString::fromStdString("1" + many_zeros + "e-00000000000001")),
              std::numeric_limits<double>::infinity());
    // 10^-401 written with a long positive exponent is still far too small.
    EXPECT_EQ(parse_float_literal(QString::fromStdString("0." + many_zeros + "1e+00000000000000")), 0.0);
    // Overflow keeps the sign and gives negative infinity, while a value far below the subnormal
    // range becomes zero.
    EXPECT_EQ(parse_float_literal(QStringLiteral("-1e400")), -std::numeric_limits<double>::infinity());
    EXPECT_EQ(parse_float_literal(QStringLiteral("1e-400")), 0.0);
    EXPECT_EQ(parse_float_literal(QStringLiteral("1e-310")), 1e-310);  // subnormal, not zero
}

// Any Unicode decimal digit counts, including digits outside the BMP that QString stores as
// surrogate pairs, so the parser must step by code point. Underscores are allowed only singly and
// only between digits.
TEST(FloatLiteral, DigitsOfAnyScript)
{
    EXPECT_EQ(parse_float_literal(q("\u0661\u0662.5")), 12.5);  // Arabic-Indic
    EXPECT_EQ(parse_float_literal(q("\U0001D7CF\U0001D7D0")), 12.0);  // mathematical bold, two UTF-16 units each
    EXPECT_EQ(parse_float_literal(q("1_\U0001D7D0")), 12.0);
    // A doubled, leading or trailing underscore makes the whole literal invalid (an empty
    // optional), not a partial number.
    EXPECT_FALSE(parse_float_literal(q("1__2")));
    EXPECT_FALSE(parse_float_literal(q("_1")));
    EXPECT_FALSE(parse_float_literal(q("1_")));
    EXPECT_FALSE(parse_float_literal(q("\U0001D400")));  // a letter beyond the BMP
}

// ---- number normalisation

struct FloatCase {
    // Raw parameter value as stored: a string, a whole or real number, null, bool or array.
    json::Value value;
    // An empty optional means norm_float finds no usable number.
    std::optional<double> expected;
};

// Blanks, the no-break space included, are trimmed. A comma works as the decimal separator but not
// for grouping, and trailing units reject the text. Bool, array and null give nothing. The
// not-entered marker is matched by its form, not its value: -1 as text or as an integer is
// dropped, while -1.0 or -1,0 is kept.
TEST(NormFloat, TextFormsAndEmptyMarkers)
{
    const FloatCase cases[] = {
        {" 1e-3 ", 0.001},
        {"\t1e-3\u00a0", 0.001},
        {"-1", std::nullopt},
        {" -1 ", std::nullopt},
        {json::Value(std::int64_t{-1}), std::nullopt},  // a whole -1 means "not entered"
        {json::Value(-1.0), -1.0},  // but its text form -1.0 is a value
        {"-1.0", -1.0},
        {"-1,0", -1.0},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {json::Value(), std::nullopt},
        {"9,4", 9.4},
        {"9.4 GHz", std::nullopt},
        {"1,234.5", std::nullopt},
        {"1_000.5", 1000.5},
        {json::Value(std::int64_t{5}), 5.0},
        {json::Value(2.5), 2.5},
        {json::Value(true), std::nullopt},
        {json::Value(json::Array{json::Value(1)}), std::nullopt},
        {"-inf", -std::numeric_limits<double>::infinity()},
    };
    for (const auto& c : cases) {
        // Labels each row with its dumped input so a failure names the case that broke.
        SCOPED_TRACE(show(c.value));
        EXPECT_EQ(norm_float(c.value), c.expected);
    }
    // NaN cannot sit in the table because NaN never equals itself; both the text NaN and a stored
    // quiet NaN pass through as NaN rather than counting as missing.
    EXPECT_TRUE(std::isnan(*norm_float(json::Value("NaN"))));
    EXPECT_TRUE(std::isnan(*norm_float(json::Value(std::numeric_limits<double>::quiet_NaN()))));
    // The second argument is the fallback returned for an unusable value, and the -1 marker counts
    // as unusable.
    EXPECT_EQ(norm_float(json::Value("x"), 7.0), 7.0);
    EXPECT_EQ(norm_float(json::Value("-1"), 7.0), 7.0);
}

struct IntCase {
    json::Value value;
    std::optional<std::int64_t> expected;
};

// norm_int reads the value as a double, truncates toward zero, and rejects infinities, NaN and
// anything outside int64. Because text goes through a double, 2^63-1 rounds up to 2^63 and fails,
// while -2^63 is exact and passes. Stored integers skip the double step, so 2^53+1 stays exact.
// Truncation means -0.5 gives 0, not -1.
TEST(NormInt, TruncatesTowardZeroAndRejectsWhatDoesNotFit)
{
    // Text with a letter prefix such as I:2048 is rejected here; only the text reader applies its
    // own rule to that form (see NpointRuleOnlyForTheText).
    const IntCase cases[] = {
        {"2048.9", 2048},
        {"-2048.9", -2048},
        {"-0.5", 0},
        {"1e3", 1000},
        {"2048", 2048},
        {"inf", std::nullopt},
        {"nan", std::nullopt},
        {"1e19", std::nullopt},
        {"-1e19", std::nullopt},
        {"-9223372036854775808", std::numeric_limits<std::int64_t>::min()},
        {"9223372036854775807", std::nullopt},  // rounds up to 2^63 as a double
        {"-1", std::nullopt},
        {json::Value(std::int64_t{-1}), std::nullopt},
        {json::Value(-1.0), -1},
        {json::Value(std::int64_t{9007199254740993}), 9007199254740993},  // kept exact
        {"I:2048 S:1", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(show(c.value));
        EXPECT_EQ(report_parser::detail::norm_int(c.value), c.expected);
    }
    // As with norm_float, a fallback replaces a value that cannot be used.
    EXPECT_EQ(report_parser::detail::norm_int(json::Value("x"), 3), 3);
}

// ---- readers

TEST(Lines, EveryUnicodeLineBreakSplits)
{
    // The literal is split after \x1c because a following f would otherwise be read as another hex
    // digit of the escape. The rows cover CRLF as one break, lone CR, vertical tab, form feed, the
    // file, group and record separators, NEL, and the Unicode line and paragraph separators.
    const QString text = q("a\r\nb\rc\vd\fe\x1c"
                           "f\x1dg\x1eh\u0085i\u2028j\u2029k\nl");
    EXPECT_EQ(split_lines(text), (QStringList{"a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l"}));
    // A trailing break adds no empty last line, but an empty line between two breaks is kept.
    EXPECT_EQ(split_lines(q("a\n\nb\n")), (QStringList{"a", "", "b"}));
    // A CR followed by a CRLF is two breaks, so one empty line appears between a and b.
    EXPECT_EQ(split_lines(q("a\r\r\nb")), (QStringList{"a", "", "b"}));
    EXPECT_EQ(split_lines(q("a\x1f b")), (QStringList{q("a\x1f b")}));  // the unit separator is no break
    // A null QString gives an empty list rather than a single empty line.
    EXPECT_TRUE(split_lines(QString()).isEmpty());
}

// Lines before the first header are dropped. A header keeps only the trimmed text inside its
// brackets, and anything after the closing bracket is ignored. Lines without '=' are skipped, a
// repeated key keeps its last value, and a value is split at the first '=', so 'a=b' survives as
// the value.
TEST(SectionReader, HeadersKeysAndRepeats)
{
    const Sections sections = report_parser::detail::parse_ini_sections(q("Before = ignored\n"
                                                                          "[ First ] trailing\n"
                                                                          "Key = 1\n"
                                                                          "no equals sign\n"
                                                                          "Key = 2\n"
                                                                          " Other=a=b \n"
                                                                          "[Second]\n"
                                                                          "X = y\n"
                                                                          "[First]\n"
                                                                          "New = 3\n"
                                                                          "[broken\n"
                                                                          "Z = 4"));
    // A repeated header reuses its first slot, so First stays at index 0 and only two sections
    // exist.
    ASSERT_EQ(sections.size(), 2u);
    EXPECT_EQ(sections[0].first, q("First"));
    // The repeated header emptied the section; "[broken" is no header, so Z lands in it.
    EXPECT_EQ(sections[0].second, (Section{{"New", "3"}, {"Z", "4"}}));
    EXPECT_EQ(sections[1].first, q("Second"));
    EXPECT_EQ(sections[1].second, (Section{{"X", "y"}}));

    const Sections first_pass = report_parser::detail::parse_ini_sections(q("[A]\nKey = 1\nOther=a=b\nKey = 2"));
    ASSERT_EQ(first_pass.size(), 1u);
    EXPECT_EQ(first_pass[0].second, (Section{{"Key", "2"}, {"Other", "a=b"}}));
}

// parse_emx_lines tries the column rule first. There, the key is at least one character followed
// by a run of two or more blanks or tabs, and the trimmed rest is the value; only when that fails
// does an '=' split the line. So 'Comments = a  b' gives the key 'Comments = a'. With three
// leading spaces, the first space is the key (trimmed to empty), the next two are the separator,
// and 'Key  9.5' is the value.
TEST(ColumnReader, ColumnRuleBeforeEqualsRule)
{
    struct Case {
        const char* line;
        // Expected key and value after trimming; an empty optional means the line yields no pair.
        std::optional<std::pair<const char*, const char*>> pair;
    };
    const Case cases[] = {
        {"ER032M center field (Gauss)   3480.000", {{"ER032M center field (Gauss)", "3480.000"}}},
        {"  Key  9.5", {{"Key", "9.5"}}},
        {"   Key  9.5", {{"", "Key  9.5"}}},  // cut inside the indentation
        {"Key 9.5", std::nullopt},
        {"Key\t\t9.5", {{"Key", "9.5"}}},
        {"Key  9.5   ", {{"Key", "9.5"}}},
        {"Comments = a  b", {{"Comments = a", "b"}}},
        {"a=b", {{"a", "b"}}},
        {" = v", {{"", "v"}}},
        {"[Section]", std::nullopt},
        {"single", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const Section pairs = report_parser::detail::parse_emx_lines(q(c.line));
        if (c.pair) {
            EXPECT_EQ(pairs, (Section{{q(c.pair->first), q(c.pair->second)}}));
        } else {
            EXPECT_TRUE(pairs.empty());
        }
    }
    // Blank lines are skipped and a repeated key keeps its last value, so A ends as 3, while B
    // from the equals rule stays.
    EXPECT_EQ(report_parser::detail::parse_emx_lines(q("A  1\nB = 2\n\nA  3")), (Section{{"A", "3"}, {"B", "2"}}));
}

// ---- extraction

TEST(ElexsysExtraction, SectionKeysAreCaseSensitive)
{
    // From sections, both the section name and each key must match exactly, so 'centerfield' and
    // 'CENTERFIELD' are ignored, while 'Power in dB.' maps to power_db. Values stay as the raw
    // text, units included.
    const auto raw = report_parser::detail::get_elexsys_from_sections(report_parser::detail::parse_ini_sections(
        q("[Elexsys680par]\nCenterField = 3480\ncenterfield = 1\nPower in dB. = 20 dB")));
    ASSERT_TRUE(raw);
    EXPECT_EQ(dumped(*raw), R"({"power_db": "20 dB", "centerfield": "3480"})");
    // No recognised key, or no exactly named section, gives an empty optional rather than an empty
    // object.
    EXPECT_FALSE(report_parser::detail::get_elexsys_from_sections(
        report_parser::detail::parse_ini_sections(q("[Elexsys680par]\nCENTERFIELD = 1"))));
    EXPECT_FALSE(report_parser::detail::get_elexsys_from_sections(
        report_parser::detail::parse_ini_sections(q("[elexsys680par]\nCenterField = 1"))));
    // An empty lower-p section gives way to the capital-P spelling.
    const auto fallback = report_parser::detail::get_elexsys_from_sections(
        report_parser::detail::parse_ini_sections(q("[Elexsys680par]\n[Elexsys680Par]\nGain = 60 dB")));
    ASSERT_TRUE(fallback);
    EXPECT_EQ(dumped(*fallback), R"({"gain": "60 dB"})");
}

TEST(ElexsysExtraction, FlatKeysIgnoreCaseAndSplitAtTheFirstPoint)
{
    // A flat key joins section and key at the first '.'. The section part matches in any case,
    // with or without brackets, and the key is trimmed and matched in any case. A later entry
    // replaces an earlier one for the same key, so 3490 wins. Keys without a point, or from
    // another section, are ignored. Values, even non-strings such as 1024, are kept unconverted.
    const auto raw = report_parser::detail::get_elexsys_from_flat_dict(object(R"({
        "[Elexsys680par].CenterField": "3480",
        "Elexsys680par.sweepwidth": "200",
        "[Elexsys680Par].CENTERFIELD": "3490",
        "[Elexsys680par].Power in dB.": "20",
        "[Elexsys680par].Power in dB": "no row",
        "[Other].Gain": "60",
        "Gain": "60",
        "ELEXSYS680PAR": 5,
        "[Elexsys680par]. Npoint ": 1024
    })"));
    ASSERT_TRUE(raw);
    // Splitting at the first point keeps the trailing point of 'Power in dB.', which is the form
    // that maps to power_db; the form without it is dropped.
    EXPECT_EQ(dumped(*raw), R"({"centerfield": "3490", "sweepwidth": "200", "power_db": "20", "npoint": 1024})");
    // Keys of the text-header kind belong to no section, so the result is empty.
    EXPECT_FALSE(report_parser::detail::get_elexsys_from_flat_dict(
        object(R"({"integration_time": "100", "temperature": "77"})")));
}

// normalize_emx_key matches a trimmed key in any case against an ordered phrase table, and the
// first phrase found wins. get_emx_from_params keeps only keys that normalise, and a later key
// replaces an earlier one with the same normalised name. Both centre-field spellings map to
// centerfield, and the (Gauss) one, coming second, gives 2.
TEST(EmxExtraction, PhraseTableOrderAndLastEntryWins)
{
    struct Case {
        const char* key;
        const char* expected;  // nullptr: no normalised key
    };
    const Case cases[] = {
        {"Date and time of acquisition", "date"},
        {"  DATE AND TIME  ", "date"},
        {"Comments on date and time", "date"},  // the date row comes first
        {"Comments = a", "comments"},
        {"ER032M center field (Gauss)", "centerfield"},
        {"er032m center field", "centerfield"},
        {"ER032M sweep width", nullptr},  // only the phrase with (Gauss) exists
        {"Microwave frequency (GHz)(-1 means no input made)", "frequency"},
        {"Microwave power (dB)", "power_db"},
        {"ER023M receiver gain (dB)", "gain"},
        {"Resolution of ER023M spectra", "npoint"},
        {"ER023M modulation amplitude (Gauss)", "modulation"},
        {"Temperature (-1 means not set by software)", "temperature"},
        {"Temperature", nullptr},
        {"", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        const auto normalized = report_parser::detail::normalize_emx_key(q(c.key));
        if (c.expected) {
            EXPECT_EQ(normalized, q(c.expected));
        } else {
            EXPECT_FALSE(normalized);
        }
    }
    const json::Object raw = report_parser::detail::get_emx_from_params(object(R"j({"ER032M center field": "1",
        "x": "y", "ER032M center field (Gauss)": "2", "Comments": "c"})j"));
    EXPECT_EQ(dumped(raw), R"({"centerfield": "2", "comments": "c"})");
}

// parse_emx_date trims the text and reads its first nineteen characters as day-month-year,
// day/month/year or year-month-day, followed by blanks and H:M:S. Month names match in any case.
// It checks the calendar: leap days, day and month ranges, a nonzero year, hours below 24, and
// minutes and seconds below 60. The date comes back as day number, genitive month and year, and
// the time as zero-padded HH:MM. Any failure leaves both empty.
TEST(EmxDate, ThreeFormsOnTheFirstNineteenCharacters)
{
    struct Case {
        // An empty optional models a missing date value.
        std::optional<QString> text;
        const char* date;  // nullptr: (null, null)
        const char* time;
    };
    const Case cases[] = {
        {q("05-Mar-2021 14:32:10"), "5 марта 2021 г.", "14:32"},
        {q("  5-mAR-2021 9:05:01  "), "5 марта 2021 г.", "09:05"},
        {q("31/12/1999 23:59:59"), "31 декабря 1999 г.", "23:59"},
        {q("2021-03- 5 14:32:10"), "5 марта 2021 г.", "14:32"},  // blank and one digit as the day
        {q("2021-3-5\t\t0:0:0"), "5 марта 2021 г.", "00:00"},
        {q("2021-03-05 14:32:10.123456"), "5 марта 2021 г.", "14:32"},
        {q("29/02/2020 10:00:00"), "29 февраля 2020 г.", "10:00"},
        {q("29/02/2021 10:00:00"), nullptr, nullptr},
        {q("30-Feb-2020 10:00:00"), nullptr, nullptr},
        {q("32/01/2021 10:00:00"), nullptr, nullptr},
        {q("00/01/2021 10:00:00"), nullptr, nullptr},
        {q("05/13/2021 10:00:00"), nullptr, nullptr},
        {q("05-Mar-2021 24:00:00"), nullptr, nullptr},
        {q("05-Mar-2021 23:60:00"), nullptr, nullptr},
        {q("5-Mar-2021 23:00:60"), nullptr, nullptr},
        {q("05-Mar-0000 10:00:00"), nullptr, nullptr},
        {q("05-Mrz-2021 10:00:00"), nullptr, nullptr},
        {q("2021-03-05T14:32:10"), nullptr, nullptr},
        {q("05/03/2021"), nullptr, nullptr},
        {q("05-Mar-2021 14:32"), nullptr, nullptr},
        {q(" -1 "), nullptr, nullptr},
        {q(""), nullptr, nullptr},
        {std::nullopt, nullptr, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.value_or(q("<null>")).toStdString());
        const auto [date, time] = report_parser::detail::parse_emx_date(c.text);
        if (c.date) {
            EXPECT_EQ(date, q(c.date));
            EXPECT_EQ(time, q(c.time));
        } else {
            EXPECT_FALSE(date);
            EXPECT_FALSE(time);
        }
    }
}

// ---- parse_parameters

const char* const ELEXSYS_TEXT = "[Elexsys680par]\nName = T1 6H-SiC 50K\nCenterField = 3480,5\nXNAM = Time";

// A text holding only Name, CenterField and XNAM still yields every section-format key in a fixed
// order, with missing ones as null; the comma decimal 3480,5 becomes 3480.5.
TEST(ParseParameters, ElexsysTextGivesEveryKeyInOrder)
{
    EXPECT_EQ(dumped(parse_parameters(q(ELEXSYS_TEXT), std::nullopt)),
              R"({"source": "elexsys680", "name": "T1 6H-SiC 50K", "date": null, "time": null, )"
              R"("frequency": null, "power": null, "power_db": null, "centerfield": 3480.5, "sweepwidth": null, )"
              R"("gain": null, "npoint": null, "time_of_sweep": null, "number_of_scan": null, "modulation": null, )"
              R"("xnam": "Time", "xmin": null, "xwid": null})");

    // Blanks before the header, CRLF breaks and trailing blanks are all tolerated. An empty object
    // of measurement parameters changes nothing, and the text is read as before.
    const NormalizedParams full = parse_parameters(
        q("  [Elexsys680par]\r\nDate = 12/05/21\nTime = 14:32:10\nFrequency = 9.7\nPower = 0.002\n"
          "Power in dB. = 20 dB\nSweepWidth = 200\nGain = 60 dB\nNpoint = 1024.7\nTime of sweep = 1,5\n"
          "Number of Scan = 4\nModulation = 1\nXMIN = 3380\nXWID = 200\n  "),
        json::Object{});
    // Each field has its own number form. npoint and number_of_scan are truncated integers (1024.7
    // gives 1024), the other numbers are floats, and power_db, gain, date and time keep their raw
    // text. A missing Name or XNAM becomes an empty string.
    EXPECT_EQ(dumped(full),
              R"({"source": "elexsys680", "name": "", "date": "12/05/21", "time": "14:32:10", )"
              R"("frequency": 9.7, "power": 0.002, "power_db": "20 dB", "centerfield": null, "sweepwidth": 200.0, )"
              R"("gain": "60 dB", "npoint": 1024, "time_of_sweep": 1.5, "number_of_scan": 4, "modulation": 1.0, )"
              R"("xnam": "", "xmin": 3380.0, "xwid": 200.0})");
}

// The text reader needs the section name and keys in exact case. A lower-case header gives an
// empty result, and a lower-case key leaves its field null. Measurement parameters go through the
// flat-key reader instead, which ignores case and fills a missing name and xnam with empty
// strings.
TEST(ParseParameters, SectionMatchIsExactButFlatMatchIsNot)
{
    EXPECT_TRUE(
        parse_parameters(q("[elexsys680par]\nName = T1 6H-SiC 50K\nCenterField = 3480,5\nXNAM = Time"), std::nullopt)
            .empty());

    const NormalizedParams lower_key = parse_parameters(q("[Elexsys680par]\nName = x\ncenterfield = 3480"),
                                                        std::nullopt);
    EXPECT_EQ(show(at(lower_key, "centerfield")), "null");

    const NormalizedParams flat = parse_parameters(std::nullopt, object(R"({"[Elexsys680par].centerfield": "3480"})"));
    EXPECT_EQ(show(at(flat, "source")), R"("elexsys680")");
    EXPECT_EQ(show(at(flat, "centerfield")), "3480.0");
    EXPECT_EQ(show(at(flat, "name")), R"("")");
    EXPECT_EQ(show(at(flat, "xnam")), R"("")");
}

TEST(ParseParameters, MeasurementParametersComeFirst)
{
    // Elexsys keys in the spectrum's parameters: the richer text is not read.
    const NormalizedParams p = parse_parameters(
        q(ELEXSYS_TEXT), object(R"({"[Elexsys680par].SweepWidth": "200", "[Elexsys680par].Gain": 60,
                                   "[Elexsys680par].Name": null})"));
    // SweepWidth stored as text still becomes a float, and the text's CenterField is not merged
    // in.
    EXPECT_EQ(show(at(p, "sweepwidth")), "200.0");
    EXPECT_EQ(show(at(p, "centerfield")), "null");
    EXPECT_EQ(show(at(p, "gain")), "60");  // raw values stay as stored
    // A null Name is normalised to an empty string, just like a missing one.
    EXPECT_EQ(show(at(p, "name")), R"("")");

    // TXT header keys mean nothing here: the text decides.
    const NormalizedParams txt = parse_parameters(q(ELEXSYS_TEXT),
                                                  object(R"({"integration_time": "100", "temperature": "77"})"));
    EXPECT_EQ(show(at(txt, "centerfield")), "3480.5");

    // EMXplus phrases count only beside an ER032M or Microwave key (exact case).
    EXPECT_TRUE(parse_parameters(std::nullopt, object(R"({"Comments": "Diamond"})")).empty());
    // Phrase matching itself ignores case, but the check that admits the object does not, so a
    // lower-case 'microwave' key leaves it out.
    EXPECT_TRUE(parse_parameters(std::nullopt, object(R"j({"microwave frequency (GHz)": "9.4"})j")).empty());
    // 'Microwave bridge' admits the object without mapping to any field itself, which lets the
    // Comments phrase through.
    EXPECT_EQ(show(at(parse_parameters(std::nullopt, object(R"({"Comments": "Diamond", "Microwave bridge": "x"})")),
                      "comments")),
              R"("Diamond")");
    // A candidate without any phrase falls through to the text.
    EXPECT_EQ(show(at(parse_parameters(q(ELEXSYS_TEXT), object(R"({"Microwave bridge": "x"})")), "source")),
              R"("elexsys680")");
}

// Only the text path reads an Npoint value carrying I: or S: parts, and both text rows give 2048.
// The same value from measurement parameters fails norm_int and stays null.
TEST(ParseParameters, NpointRuleOnlyForTheText)
{
    const NormalizedParams text = parse_parameters(q("[Elexsys680par]\nNpoint = I:2048 S:1"), std::nullopt);
    EXPECT_EQ(show(at(text, "npoint")), "2048");
    EXPECT_EQ(show(at(parse_parameters(q("[Elexsys680par]\nNpoint = 512 s:2"), std::nullopt), "npoint")), "2048");
    const NormalizedParams params = parse_parameters(std::nullopt,
                                                     object(R"({"[Elexsys680par].Npoint": "I:2048 S:1"})"));
    EXPECT_EQ(show(at(params, "npoint")), "null");
}

// Column text with phrase keys gives the phrase-format result. Frequency -1 counts as not entered
// and becomes null, while power_db keeps its raw '-1'. Gain 60.9 truncates to the integer 60 and
// '1,5' becomes 1.5. The date goes through parse_emx_date and xnam is always Field. With no centre
// or width in the text, xmin and xwid are both 0.0.
TEST(ParseParameters, EmxplusTextAndMeasurementParameters)
{
    const char* text = "Date and time of acquisition  05-Mar-2021 14:32:10\n"
                       "Comments  Diamond NV\n"
                       "Microwave frequency (GHz)(-1 means no input made)   -1\n"
                       "Microwave power (dB)(-1 means no input made)   -1\n"
                       "ER023M receiver gain (dB)  60.9\n"
                       "Resolution of ER023M spectra  2048\n"
                       "ER023M modulation amplitude (Gauss)  1,5\n"
                       "Temperature (-1 means not set by software)  77";
    const NormalizedParams p = parse_parameters(q(text), std::nullopt);
    EXPECT_EQ(dumped(p),
              R"({"source": "emxplus", "comments": "Diamond NV", )"
              R"("date": "5 \u043c\u0430\u0440\u0442\u0430 2021 \u0433.", "time": "14:32", "frequency": null, )"
              R"("power_db": "-1", "centerfield": null, "sweepwidth": null, "gain": 60, "npoint": 2048, )"
              R"("modulation": 1.5, "temperature": 77.0, "xnam": "Field", "xmin": 0.0, "xwid": 0.0})");

    // A qualifying Microwave key in the measurement parameters wins over the section text. With
    // neither centre nor width, xmin is 0.0, but xwid stays null, unlike in the text case above.
    const NormalizedParams from_params = parse_parameters(
        q(ELEXSYS_TEXT), object(R"j({"Microwave frequency (GHz)": "9.4", "Comments": ""})j"));
    EXPECT_EQ(dumped(from_params),
              R"({"source": "emxplus", "comments": "", "date": null, "time": null, "frequency": 9.4, )"
              R"("power_db": null, "centerfield": null, "sweepwidth": null, "gain": null, "npoint": null, )"
              R"("modulation": null, "temperature": null, "xnam": "Field", "xmin": 0.0, "xwid": null})");

    // xmin is the centre minus half the width: 3480 - 200 / 2 = 3380. With only a centre, xmin is
    // the centre itself and xwid stays null.
    const NormalizedParams range = parse_parameters(
        q("ER032M center field (Gauss)  3480\nER032M sweep width (Gauss)  200"), std::nullopt);
    EXPECT_EQ(show(at(range, "xmin")), "3380.0");
    EXPECT_EQ(show(at(range, "xwid")), "200.0");
    const NormalizedParams centre_only = parse_parameters(std::nullopt,
                                                          object(R"j({"ER032M center field (Gauss)": "3480"})j"));
    EXPECT_EQ(show(at(centre_only, "xmin")), "3480.0");
    EXPECT_EQ(show(at(centre_only, "xwid")), "null");
}

TEST(ParseParameters, LooseTexts)
{
    // A single 'Comments = x' line has no double blank, so the equals rule reads it and comments
    // gets x.
    const NormalizedParams single = parse_parameters(q("Comments = x"), std::nullopt);
    EXPECT_EQ(show(at(single, "source")), R"("emxplus")");
    EXPECT_EQ(show(at(single, "comments")), R"("x")");

    // With two blanks inside the value, the column rule wins first. The key becomes 'Comments =
    // a', which still normalises to comments, and the value is 'b'.
    EXPECT_EQ(show(at(parse_parameters(q("Comments = a  b"), std::nullopt), "comments")), R"("b")");

    // Second pass: a line that ends in three blanks gives its text as a key.
    const NormalizedParams second = parse_parameters(q("Comments   \nplain"), std::nullopt);
    EXPECT_EQ(show(at(second, "source")), R"("emxplus")");
    EXPECT_EQ(show(at(second, "comments")), R"("")");
    // Two trailing blanks are not enough for the second pass, and 'plain' matches no phrase, so
    // nothing is recognised.
    EXPECT_TRUE(parse_parameters(q("Comments  \nplain"), std::nullopt).empty());

    // Each of these gives an empty object, even with an empty object of measurement parameters:
    // null, empty or blank-only text (a Unicode line separator included), text without pairs, a
    // header alone, or an equals pair without a known phrase.
    const std::optional<QString> empty_texts[] = {
        std::nullopt, q(""), q(" \n\t\u2028 "), q("just words"), q("[Elexsys680par]"), q("Gain = 60")};
    for (const auto& t : empty_texts)
        EXPECT_TRUE(parse_parameters(t, json::Object{}).empty()) << t.value_or(q("<null>")).toStdString();
}

// ---- names and classification

TEST(ParseName, TemperatureAndMaterial)
{
    struct Case {
        std::optional<QString> name;
        std::optional<double> temperature;
        const char* material;
    };
    // Diamond names map to this fixed descriptive material text rather than to a short code.
    const char* const nv = "алмазный образец с центрами окраски NV⁻";
    // A T that starts a word, followed by optional blanks and '=' signs and then a number, wins
    // over the number-then-K form, so 'T2 echo 300K' gives 2. The K form needs K or k to end a
    // word, and an underscore after it prevents that. The number must sit directly before the K,
    // so '1.5.3K' gives 5.3. A comma works as the decimal point.
    const Case cases[] = {
        {q("T2 echo 300K"), 2.0, nullptr},
        {q("Sample T=10K T1"), 10.0, nullptr},
        {q("NV 300 K 532nm"), 300.0, nullptr},
        {q("run t = = 4,2 K"), 4.2, nullptr},
        {q("xT=5 12K"), 12.0, nullptr},  // T must start a word
        {q("12Kelvin 77 k"), 77.0, nullptr},  // K must end a word
        {q("1.5.3K"), 5.3, nullptr},
        {q("77\u212A"), std::nullopt, nullptr},  // the kelvin sign is not the letter K
        {q("300K_a 4K"), 4.0, nullptr},
        {q("T="), std::nullopt, nullptr},
        {q("6h-sic"), std::nullopt, "6H-SiC"},
        {q("SiC 6h"), std::nullopt, "SiC"},
        {q("SiC 6H"), std::nullopt, "6H-SiC"},
        {q("Basic test"), std::nullopt, "SiC"},
        {q("Diamond 6H"), std::nullopt, "6H-SiC"},
        {q("DIAMOND T=77.5"), 77.5, nv},
        {q("nothing"), std::nullopt, nullptr},
        {q(""), std::nullopt, nullptr},
        {std::nullopt, std::nullopt, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name.value_or(q("<null>")).toStdString());
        // An upper-case 6H, or a hyphenated 6h-sic in any case, gives 6H-SiC and beats diamond.
        // Otherwise 'sic' anywhere and in any case, even inside 'Basic', gives SiC. A lone
        // lower-case 6h adds nothing, and 'diamond' in any case gives the long diamond material.
        const NameInfo info = parse_name(c.name);
        EXPECT_EQ(info.temperature_k, c.temperature);
        if (c.material) {
            EXPECT_EQ(info.material, q(c.material));
        } else {
            EXPECT_FALSE(info.material);
        }
    }
    // to_json emits both keys, with null where nothing was found and the temperature as a float.
    EXPECT_EQ(dumped(to_json(parse_name(q("T=10 SiC")))), R"({"temperature_k": 10.0, "material": "SiC"})");
    EXPECT_EQ(dumped(to_json(parse_name(std::nullopt))), R"({"temperature_k": null, "material": null})");
}

// The rules apply in order. 'diamond' or 'odmr' in the comments, in any case, gives odmr on any
// axis. On a trimmed Time axis, a t1 or t2 name gives t1 or t2, and an 'ese' name gives ese. On an
// exact Field axis, a missing or zero modulation gives field_sweep and any other value, even -1 or
// NaN, gives cw. Any other Time axis gives ese, and everything else gives cw, all-null input
// included.
TEST(Classify, RulesInOrder)
{
    struct Case {
        const char* name;
        const char* x_axis;
        const char* comments;
        std::optional<double> modulation;
        const char* expected;
    };
    // NaN counts as a present modulation, not a missing one, so it takes the cw branch rather than
    // field_sweep.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Case cases[] = {
        {"T1 run", "Time", "diamond NV", 1.0, "odmr"},
        {"x", "Field", "ODMR scan", std::nullopt, "odmr"},
        {"t1 run", " Time ", "", std::nullopt, "t1"},
        {"T2 run", "Time", "", std::nullopt, "t2"},
        {"T1 run", "Field", "", 1.0, "cw"},
        {"T1 ese", "Field", "", 1.0, "ese"},
        {"sample", "Field", "", 1.0, "cw"},
        {"sample", "Field", "", 0.0, "field_sweep"},
        {"sample", "Field", "", std::nullopt, "field_sweep"},
        {"sample", "Field", "", -1.0, "cw"},
        {"sample", "Field", "", nan, "cw"},
        {"sample", "field", "", std::nullopt, "cw"},
        {"sample", "Time", "", std::nullopt, "ese"},
        {"sample", "Wavelength", "", std::nullopt, "cw"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " / " + c.x_axis);
        EXPECT_EQ(classify_experiment(q(c.name), q(c.x_axis), q(c.comments), c.modulation), q(c.expected));
    }
    EXPECT_EQ(classify_experiment(std::nullopt, std::nullopt, std::nullopt, std::nullopt), q("cw"));
}

}  // namespace
