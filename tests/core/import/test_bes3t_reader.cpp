/*
 * Checks the BES3T reader end to end against files built by bruker_fixture. Most tests write a set
 * into a QTemporaryDir, import it through SpectrometerImporter, and compare rows, axis values,
 * labels, notices and the parameters text. The axis and size tests instead give in-memory bytes to
 * read_bes3t with fake_mtime. Most error cases compare only the start of the ImportError message,
 * so text after it, such as a path, goes unchecked. The descriptor parser is also tested on its
 * own for comments, line ends, continuations and layers.
 */
#include "bruker_fixture.h"
#include "import_test_support.h"

#include "import/bes3t_descriptor.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace {

using namespace import_test;
using bruker_fixture::Bes3tSet;

// Extremes of float32 held as doubles: the largest finite value and the smallest denormal.
constexpr double FLT_MAX_D = double(std::numeric_limits<float>::max());
constexpr double DENORMAL_F = double(std::numeric_limits<float>::denorm_min());

// Numbers exact in each type, the extremes and the non-finite values included.
std::vector<double> numbers_for(char type)
{
    // Every list holds six numbers, so a linear axis with XMIN 3300 and XWID 50 runs from 3300 to
    // 3350 in steps of 10. -0.0 and 0.1f check that the sign of zero and float rounding survive.
    switch (type) {
    case 'C': return {-128, 127, 0, -1, 5, 64};
    case 'S': return {-32768, 32767, 0, -2, 1000, 7};
    case 'I': return {-2147483648.0, 2147483647.0, 0, -3, 123456789, 42};
    case 'F': return {FLT_MAX_D, DENORMAL_F, NaN, -INF, 0.1f, -0.0};
    default: return {0.1, 1e-300, NaN, INF, -1.7976931348623157e308, 3.5};
    }
}

bool same_number(double a, double b)
{
    // Bitwise comparison, so -0.0 differs from 0.0, unlike in same_points; any two NaNs count as
    // equal, whatever their bits.
    return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b) || (std::isnan(a) && std::isnan(b));
}

bool near(double a, double b)
{
    // Relative tolerance of 1e-9 of the larger magnitude; two zeros pass, since 0 <= 0.
    return std::fabs(a - b) <= 1e-9 * std::max(std::fabs(a), std::fabs(b));
}

// Rows as the reader must give them: channel c of every point of slice s.
std::vector<std::vector<double>> expected_rows(const std::vector<double>& numbers, std::size_t channels,
                                               std::size_t slices)
{
    // Points per row. For example, complex numbers 1,-1,2,-2,3,-3 with two channels and one slice
    // give nx = 3, row 0 = 1,2,3 and row 1 = -1,-2,-3.
    const std::size_t nx = numbers.size() / channels / slices;
    std::vector<std::vector<double>> rows;
    for (std::size_t s = 0; s < slices; ++s) {
        for (std::size_t c = 0; c < channels; ++c) {
            std::vector<double> row;
            for (std::size_t i = 0; i < nx; ++i)
                row.push_back(numbers[(s * nx + i) * channels + c]);
            rows.push_back(row);
        }
    }
    return rows;
}

struct RoundTrip {
    const char* name;
    Bes3tSet set;
    // Rows per slice, one for each number stored per point.
    std::size_t channels;
    // Slices; the reader must give channels × slices rows.
    std::size_t slices;
    std::vector<double> x;  // stored x values (gauss, ns)
    const char* x_label;
    // Expected x_axis_kind, empty when the unit has no kind.
    const char* kind;
    // Expected x_unit, as written in XUNI.
    const char* unit;
};

std::vector<RoundTrip> round_trips()
{
    std::vector<RoundTrip> cases;
    // Ten cases: five types, each in both byte orders.
    for (const char type : {'C', 'S', 'I', 'F', 'D'}) {
        for (const bool big : {true, false}) {
            Bes3tSet set;
            set.irfmt = type;
            set.big_endian = big;
            // Only big-endian doubles leave BSEQ out, so the default order is checked once.
            set.write_bseq = !big || type != 'D';  // BSEQ absent reads as BIG
            set.numbers = numbers_for(type);
            set.xmin = 3300;
            set.xwid = 50;
            cases.push_back({"every type and byte order",
                             set,
                             1,
                             1,
                             {3300, 3310, 3320, 3330, 3340, 3350},
                             "Field (G)",
                             "magnetic_field_gauss",
                             "Gauss"});
        }
    }
    // 340 mT with XWID 2 over three points gives 340, 341 and 342 mT, expected as 3400, 3410 and
    // 3420 G, while the kind is magnetic_field and the unit stays mT.
    Bes3tSet complex;
    complex.ikkf = {"CPLX"};
    complex.irfmt = 'F';
    complex.big_endian = false;
    complex.numbers = {1, -1, 2, -2, 3, -3};
    complex.xuni = "mT";
    complex.xmin = 340;
    complex.xwid = 2;
    cases.push_back({"complex, axis in mT", complex, 2, 1, {3400, 3410, 3420}, "Field (G)", "magnetic_field", "mT"});

    // REAL,CPLX gives three rows from six numbers, so two points at 0 and 1 us, expected as 0 and
    // 1000 ns.
    Bes3tSet values;
    values.ikkf = {"REAL", "CPLX"};
    values.irfmt = 'I';
    values.numbers = {1, 2, 3, 4, 5, 6};
    values.xnam = "Time";
    values.xuni = "us";
    values.xmin = 0;
    values.xwid = 1;
    cases.push_back({"two values a point", values, 3, 1, {0, 1000}, "Time (ns)", "time", "us"});

    // Eight numbers padded to twelve with 9.25 make three slices of four points. 0.33 T in steps
    // of 0.001 T gives 3300 to 3330 G.
    Bes3tSet power_series;
    power_series.ypts = 3;
    power_series.numbers = {1, 2, 3, 4, 5, 6, 7, 8};
    power_series.numbers.resize(12, 9.25);
    power_series.xuni = "T";
    power_series.xmin = 0.33;
    power_series.xwid = 0.003;
    cases.push_back(
        {"2D, one row a slice", power_series, 1, 3, {3300, 3310, 3320, 3330}, "Field (G)", "magnetic_field", "T"});

    // The x values come from the .XGF as float32 and are used as stored. MHz has no kind, so both
    // kind and unit are expected empty.
    Bes3tSet igd;
    igd.x_values = {1.5, 2.25, 7, 100};
    igd.xfmt = 'F';
    igd.ypts = 2;
    igd.y_values = {10, 20};
    igd.numbers = {1, 2, 3, 4, 5, 6, 7, 8};
    igd.xnam = "Frequency";
    igd.xuni = "MHz";
    cases.push_back({"IGD axes, unit without a kind", igd, 1, 2, {1.5, 2.25, 7, 100}, "Frequency (MHz)", "", ""});

    // Two ZPTS slices; 1e-6 s steps become 1000 and 2000 ns.
    Bes3tSet seconds;
    seconds.zpts = 2;
    seconds.numbers = {1, 2, 3, 4};
    seconds.xnam = "Time";
    seconds.xuni = "s";
    seconds.xmin = 1e-6;
    seconds.xwid = 1e-6;
    cases.push_back({"ZPTS slices, seconds", seconds, 1, 2, {1000, 2000}, "Time (ns)", "time", "s"});
    return cases;
}

TEST(Bes3tReader, RoundTrip)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    int n = 0;
    for (const RoundTrip& c : round_trips()) {
        // Labels any failure with the case, its number and its type letter.
        SCOPED_TRACE(std::string(c.name) + " #" + std::to_string(n) + " IRFMT " + c.set.irfmt);
        // A distinct stem per case keeps the files apart in the one directory.
        const QString path = bruker_fixture::write_bes3t(dir.path(), QStringLiteral("set%1").arg(n++), c.set);
        const ImportedSpectra spectra = SpectrometerImporter().import_spectra(path);
        const auto expected = expected_rows(c.set.numbers, c.channels, c.slices);
        // One row per channel of every slice, in expected_rows order.
        ASSERT_EQ(spectra.rows.size(), expected.size());
        for (std::size_t r = 0; r < expected.size(); ++r) {
            const Points& points = spectra.rows[r].data_points;
            ASSERT_EQ(points.size(), c.x.size());
            for (std::size_t i = 0; i < points.size(); ++i) {
                EXPECT_TRUE(same_number(points[i].y, expected[r][i])) << r << "," << i << ": " << points[i].y;
                EXPECT_TRUE(near(points[i].x, c.x[i])) << r << "," << i << ": " << points[i].x;
            }
            EXPECT_EQ(spectra.rows[r].x_axis_label, QString::fromUtf8(c.x_label));
            EXPECT_EQ(spectra.rows[r].file_path, path);
        }
        EXPECT_EQ(spectra.x_axis_kind, QString::fromUtf8(c.kind));
        EXPECT_EQ(spectra.x_unit, QString::fromUtf8(c.unit));
        // No case here passes a limit, so no notice is expected.
        EXPECT_TRUE(spectra.notices.isEmpty());
        ASSERT_TRUE(spectra.parameters_text);
        // The parameters text begins with the heading of the descriptor layer.
        EXPECT_TRUE(spectra.parameters_text->startsWith(QStringLiteral("[#DESC]\n")));
    }
}

TEST(Bes3tReader, RowsSayWhatTheyHold)
{
    QTemporaryDir dir;
    Bes3tSet set;
    // CPLX with two slices gives four rows: real and imaginary of slice 1, then the same for slice
    // 2.
    set.ikkf = {"CPLX"};
    set.ypts = 2;
    set.numbers = {1, 2, 3, 4, 5, 6, 7, 8};
    const ImportedSpectra spectra = SpectrometerImporter().import_spectra(
        bruker_fixture::write_bes3t(dir.path(), QStringLiteral("s"), set));
    ASSERT_EQ(spectra.rows.size(), 4u);
    const auto value = [&](std::size_t row, const char* key) {
        const json::Value* v = json::find(spectra.rows[row].parameters, QString::fromLatin1(key));
        return v ? v->as_string() : QStringLiteral("(none)");
    };
    // part, slice and slice_y are row parameters. slice counts from 1, and slice_y is the slice's
    // place on the 0-to-1 mW y axis the fixture writes, given with its unit.
    EXPECT_EQ(value(0, "part"), QStringLiteral("real"));
    EXPECT_EQ(value(1, "part"), QStringLiteral("imaginary"));
    EXPECT_EQ(value(3, "slice"), QStringLiteral("2"));
    EXPECT_EQ(value(3, "slice_y"), QStringLiteral("1.0 mW"));
    EXPECT_EQ(value(0, "TITL"), QStringLiteral("Fixture sample"));
    // Row y labels come from IRNAM for the real part and from IINAM for the imaginary part.
    EXPECT_EQ(spectra.rows[0].y_axis_label, QStringLiteral("Intensity"));
    EXPECT_EQ(spectra.rows[1].y_axis_label, QStringLiteral("Imag"));

    // A 1D real set has no such keys.
    Bes3tSet plain;
    plain.numbers = {1, 2};
    const ImportedSpectra one = SpectrometerImporter().import_spectra(
        bruker_fixture::write_bes3t(dir.path(), QStringLiteral("p"), plain));
    ASSERT_EQ(one.rows.size(), 1u);
    EXPECT_FALSE(json::find(one.rows[0].parameters, u"part"));
    EXPECT_FALSE(json::find(one.rows[0].parameters, u"slice"));
}

TEST(Bes3tReader, EitherFileInAnyLetterCase)
{
    QTemporaryDir dir;
    Bes3tSet set;
    set.numbers = {1, 2, 3};
    // pick_data opens the data file instead of the descriptor; extensions in mixed letter case
    // must still pair up.
    const struct {
        const char* dsc;
        const char* dta;
        bool pick_data;
    } cases[] = {{".DSC", ".DTA", false},
                 {".dsc", ".dta", false},
                 {".DSC", ".dta", true},
                 {".dsc", ".DTA", true},
                 {".Dsc", ".dTa", false}};
    int n = 0;
    for (const auto& c : cases) {
        const QString stem = QStringLiteral("case%1").arg(n++);
        const QString dsc = bruker_fixture::write_bes3t(dir.path(), stem, set, QString::fromLatin1(c.dsc),
                                                        QString::fromLatin1(c.dta));
        const QString picked = c.pick_data ? dir.path() + u'/' + stem + QString::fromLatin1(c.dta) : dsc;
        const ImportedData data = SpectrometerImporter().import_file(picked);
        // Three points over XMIN 3300 and XWID 200 lie at 3300, 3400 and 3500.
        EXPECT_TRUE(same_points(data.data_points, {{3300, 1}, {3400, 2}, {3500, 3}})) << c.dsc << c.dta;
        // The stored path is the one picked, not always the descriptor's.
        EXPECT_EQ(data.file_path, picked);
    }
}

TEST(Bes3tReader, SlicesBeyondTheCapAreLeftOutWithANotice)
{
    QTemporaryDir dir;
    Bes3tSet set;
    // 600 slices of two points; the rows stop at 512, and the notice gives both counts.
    set.ypts = 600;
    set.numbers.assign(1200, 1.0);
    const ImportedSpectra spectra = SpectrometerImporter().import_spectra(
        bruker_fixture::write_bes3t(dir.path(), QStringLiteral("big"), set));
    EXPECT_EQ(spectra.rows.size(), 512u);
    EXPECT_EQ(spectra.notices,
              QStringList({QStringLiteral("Набор данных содержит 600 срезов; импортированы первые 512.")}));
}

TEST(Bes3tDescriptor, Syntax)
{
    // Covers a comment line before #DESC, CRLF and bare CR line ends, a backslash continuation
    // inside quotes, a key with no value, device blocks, and an #MHL layer whose lines are never
    // read.
    const std::string text = "* comment 'quoted'\n"
                             "#DESC\t1.2 * DESCRIPTOR INFORMATION\r\n"
                             "TITL\t'50% done \\\n"
                             "   second line'\r"
                             "XNAM\t'Field'\n"
                             "EMPTY\n"
                             "#SPL\t1.2 * STANDARD PARAMETER LAYER\n"
                             "MWFQ\t9.5e9\n"
                             "#DSL\t1.0 * DEVICE SPECIFIC LAYER\n"
                             ".DVC     fieldCtrl, 1.0\n"
                             "CenterField        3480.00 G\n"
                             ".DVC     signalChannel, 1.0\n"
                             "SctNorm            True\n"
                             "#MHL\t1.0 * MANIPULATION HISTORY LAYER\n"
                             "XNAM\t'never read'\n";
    const Bes3tDescriptor d = parse_bes3t_descriptor(bytes_of(text));
    // The continuation keeps the text before the backslash and joins the next line with a newline,
    // dropping that line's leading spaces.
    EXPECT_EQ(d.find(u"TITL"), QStringLiteral("50% done \nsecond line"));
    EXPECT_EQ(d.find(u"XNAM"), QStringLiteral("Field"));
    EXPECT_EQ(d.find(u"EMPTY"), QString());
    EXPECT_EQ(d.find(u"MWFQ"), QStringLiteral("9.5e9"));
    // find sees only descriptor keys; device entries appear in parameters() under device.key
    // names.
    EXPECT_FALSE(d.find(u"CenterField"));  // device entries are no descriptor keys
    EXPECT_EQ(describe(d.parameters()),
              "{\"TITL\": \"50% done \\nsecond line\", \"XNAM\": \"Field\", \"EMPTY\": \"\", \"MWFQ\": \"9.5e9\", "
              "\"fieldCtrl.CenterField\": \"3480.00 G\", \"signalChannel.SctNorm\": \"True\"}");
    // The text form heads each layer and device block with a bracketed line and indents continued
    // lines by four spaces.
    EXPECT_EQ(d.parameters_text(), QStringLiteral("[#DESC]\nTITL = 50% done \n    second line\nXNAM = Field\nEMPTY = \n"
                                                  "[#SPL]\nMWFQ = 9.5e9\n[.DVC fieldCtrl, 1.0]\n"
                                                  "CenterField = 3480.00 G\n[.DVC signalChannel, 1.0]\n"
                                                  "SctNorm = True"));

    // A lone backslash joins an empty line to the next: the key is still the first word.
    const Bes3tDescriptor joined = parse_bes3t_descriptor(bytes_of("#DESC\n \\\nKEY v\n"));
    ASSERT_EQ(joined.entries.size(), 1u);
    EXPECT_EQ(joined.entries[0].key, QStringLiteral("KEY"));
    EXPECT_EQ(joined.entries[0].value, QStringLiteral("v"));
}

TEST(Bes3tReader, BadInput)
{
    QTemporaryDir dir;
    const QString base = dir.path() + u'/';
    Bes3tSet good;
    good.numbers = {1, 2, 3, 4};
    // Writes a descriptor and data pair under one stem and returns the descriptor's path.
    const auto with_descriptor = [&](const QString& stem, const std::string& descriptor, const std::string& data) {
        bruker_fixture::write_file(base + stem + QStringLiteral(".DSC"), descriptor);
        bruker_fixture::write_file(base + stem + QStringLiteral(".DTA"), data);
        return base + stem + QStringLiteral(".DSC");
    };
    const std::string good_dsc = bruker_fixture::bes3t_descriptor(good);
    // Four big-endian doubles, 32 bytes, matching good_dsc.
    const std::string good_dta = bruker_fixture::encode(good.numbers, 'D', true);
    // Replaces the first occurrence of from in the good descriptor; from must be present there.
    const auto replaced = [&](const std::string& from, const std::string& to) {
        std::string d = good_dsc;
        d.replace(d.find(from), from.size(), to);
        return d;
    };
    // A descriptor without data and a data file without a descriptor, for the two lookup errors.
    bruker_fixture::write_file(base + QStringLiteral("lonely.DSC"), good_dsc);
    bruker_fixture::write_file(base + QStringLiteral("orphan.dta"), good_dta);

    // Sizes follow from 8-byte doubles. Four points need 32 bytes, so 31 are short. Four points in
    // 10^12 slices need 3.2·10^13 bytes, while 10^12 points in one row hit the point cap first.
    // 10^6 points in 4·10^18 slices need more than 2^64 bytes, and the message says so. The junk
    // descriptor is 16 bytes with a NUL, built with an explicit length.
    const struct {
        const char* name;
        QString path;
        const char* error;
    } cases[] = {
        {"no data file", base + QStringLiteral("lonely.DSC"), "Не найден файл данных BES3T (.DTA) рядом с "},
        {"no descriptor", base + QStringLiteral("orphan.dta"), "Не найден файл описания BES3T (.DSC) рядом с "},
        {"short data", with_descriptor(QStringLiteral("short"), good_dsc, good_dta.substr(0, 31)),
         "Файл данных BES3T короче, чем указано в описании: нужно 32 байт, в файле 31"},
        {"10^12 points", with_descriptor(QStringLiteral("huge"), replaced("XPTS\t4", "XPTS\t1000000000000"), good_dta),
         "Спектр не помещается в журнал: в нём 1000000000000 точек"},
        {"10^12 slices",
         with_descriptor(QStringLiteral("slices"), replaced("XPTS\t4", "XPTS\t4\nYPTS\t1000000000000"), good_dta),
         "Файл данных BES3T короче, чем указано в описании: нужно 32000000000000 байт, в файле 32"},
        {"count overflow",
         with_descriptor(QStringLiteral("overflow"), replaced("XPTS\t4", "XPTS\t1000000\nYPTS\t4000000000000000000"),
                         good_dta),
         "Файл данных BES3T короче, чем указано в описании: нужно больше 2⁶⁴ байт, в файле 32"},
        {"zero points", with_descriptor(QStringLiteral("zero"), replaced("XPTS\t4", "XPTS\t0"), good_dta),
         "Неверное число точек BES3T: XPTS 0"},
        {"unknown type", with_descriptor(QStringLiteral("type"), replaced("IRFMT\tD", "IRFMT\tQ"), good_dta),
         "Неизвестный тип чисел BES3T: IRFMT Q"},
        {"no type", with_descriptor(QStringLiteral("notype"), replaced("IRFMT\tD\n", ""), good_dta),
         "В описании BES3T нет типа чисел (IRFMT)"},
        {"types disagree",
         with_descriptor(QStringLiteral("disagree"), replaced("IKKF\tREAL", "IKKF\tCPLX\nIIFMT\tF"), good_dta),
         "Типы чисел IIFMT и IRFMT различаются: F и D"},
        {"tuples", with_descriptor(QStringLiteral("ntup"), replaced("XTYP\tIDX", "XTYP\tNTUP"), good_dta),
         "Оси BES3T из кортежей (XTYP NTUP) не поддерживаются"},
        {"tuple values", with_descriptor(QStringLiteral("ntupv"), replaced("IKKF\tREAL", "IKKF\tNTUP"), good_dta),
         "Данные BES3T из кортежей (IKKF NTUP) не поддерживаются"},
        {"byte order", with_descriptor(QStringLiteral("bseq"), replaced("BSEQ\tBIG", "BSEQ\tPDP"), good_dta),
         "Неизвестный порядок байтов BES3T: BSEQ PDP"},
        {"binary junk",
         with_descriptor(QStringLiteral("junk"), std::string("\x00\xff\x7f#\x01\x02\nIRFMT\n", 16), good_dta),
         "В описании BES3T нет типа чисел (IRFMT)"},
        {"short axis file",
         [&] {
             // Three axis values where XPTS says four, so the .XGF is one value short.
             Bes3tSet igd = good;
             igd.x_values = {1, 2, 3};
             igd.xpts = 4;
             return bruker_fixture::write_bes3t(dir.path(), QStringLiteral("axis"), igd);
         }(),
         "Файл оси BES3T (.XGF) короче, чем указано в описании"},
    };
    for (const auto& c : cases) {
        const std::string error = error_of([&] { SpectrometerImporter().import_spectra(c.path); });
        // Compares only the start of the message; the rest may carry the path.
        EXPECT_EQ(error.substr(0, std::string(c.error).size()), c.error) << c.name << ": " << error;
    }
}

TEST(Bes3tReader, AxesThatAreNotFiniteAreRefused)
{
    // Their values would be drawn and stored as not-a-number or infinity.
    const struct {
        const char* name;
        std::string extra;  // later lines win
        // 2 for the Y cases, so the descriptor has a y axis.
        long long ypts;
        std::vector<double> x_values;  // an IGD axis file
        const char* error;
    } cases[] = {
        {"XMIN nan", "XMIN\tnan\n", 1, {}, "Ось BES3T задана не конечным числом: XMIN nan"},
        {"XWID inf", "XWID\tinf\n", 1, {}, "Ось BES3T задана не конечным числом: XWID inf"},
        {"XMIN -Infinity", "XMIN\t-Infinity\n", 1, {}, "Ось BES3T задана не конечным числом: XMIN -Infinity"},
        {"XWID NaN", "XWID\tNaN\n", 1, {}, "Ось BES3T задана не конечным числом: XWID NaN"},
        {"past the largest number",
         "XMIN\t1e308\nXWID\t1e308\n",
         1,
         {},
         "Ось BES3T выходит за пределы чисел: XMIN 1e308, XWID 1e308"},
        {"YMIN nan", "YMIN\tnan\n", 2, {}, "Ось BES3T задана не конечным числом: YMIN nan"},
        {"YWID -inf", "YWID\t-inf\n", 2, {}, "Ось BES3T задана не конечным числом: YWID -inf"},
        {"axis file", "", 1, {1, 2, NaN, 4}, "Файл оси BES3T (.XGF): значение 3 не является конечным числом"},
        {"axis file, infinity", "", 1, {INF, 2, 3, 4}, "Файл оси BES3T (.XGF): значение 1 не является конечным числом"},
    };
    for (const auto& c : cases) {
        Bes3tSet set;
        // Four points per slice, all 1.0.
        set.numbers = std::vector<double>(static_cast<std::size_t>(4 * c.ypts), 1.0);
        set.xpts = 4;
        set.ypts = c.ypts;
        set.x_values = c.x_values;
        set.extra = c.extra;
        const std::string descriptor = bruker_fixture::bes3t_descriptor(set);
        const std::string data = bruker_fixture::encode(set.numbers, 'D', true);
        const std::string axis = bruker_fixture::encode(c.x_values, 'D', true);
        // Descriptor and data bytes with both optional files unset; x_axis is filled only when the
        // case has axis values.
        Bes3tFiles files{bytes_of(descriptor), bytes_of(data), std::nullopt, std::nullopt};
        if (!c.x_values.empty())
            files.x_axis = bytes_of(axis);
        const std::string error = error_of([&] { read_bes3t(files, QStringLiteral("f.DSC"), fake_mtime); });
        // Exact match, because these messages carry no path. In the overflow case, XMIN plus XWID,
        // 2e308, is past the largest double. Axis file values are counted from 1.
        EXPECT_EQ(error, c.error) << c.name;
    }
}

// 18518518 points pass the cap and fail only as short data (18518518 × 8 = 148148144 bytes). One
// more point is refused by the cap, which the message gives as 18518518 points for 1000000000
// bytes of text.
TEST(Bes3tReader, RowsTooLargeForTheStoreAreRefusedBeforeTheDataAreRead)
{
    QTemporaryDir dir;
    const QString base = dir.path() + u'/';
    const struct {
        long long xpts;
        std::string error;
    } cases[] = {
        {18'518'518, "Файл данных BES3T короче, чем указано в описании: нужно 148148144 байт, в файле 32"},
        {18'518'519, "Спектр не помещается в журнал: в нём 18518519 точек, а один спектр может содержать не больше "
                     "18518518 точек (1000000000 байт текста): "},
        {1'000'000'000'000, "Спектр не помещается в журнал: в нём 1000000000000 точек"},
    };
    for (const auto& c : cases) {
        Bes3tSet set;
        set.numbers = {1, 2, 3, 4};
        set.xpts = c.xpts;
        const std::string descriptor = bruker_fixture::bes3t_descriptor(set);
        const std::string data = bruker_fixture::encode(set.numbers, 'D', true);
        const std::string error = error_of([&] {
            read_bes3t({bytes_of(descriptor), bytes_of(data), std::nullopt, std::nullopt}, QStringLiteral("f.DSC"),
                       fake_mtime);
        });
        EXPECT_EQ(error.substr(0, c.error.size()), c.error) << c.xpts << ": " << error;
    }
#ifndef _WIN32
    // From files: the refusal comes before the data file is opened (a pipe
    // there would be refused as such, or hang).
    Bes3tSet set;
    set.numbers = {1, 2, 3, 4};
    set.xpts = 18'518'519;
    bruker_fixture::write_file(base + QStringLiteral("huge.DSC"), bruker_fixture::bes3t_descriptor(set));
    // The data file is a FIFO with no writer. Opening it would block or be refused, so the test
    // passes only if the size refusal comes before the data file is opened.
    ASSERT_EQ(mkfifo(QFile::encodeName(base + QStringLiteral("huge.DTA")).constData(), 0600), 0);
    const std::string error = error_of(
        [&] { SpectrometerImporter().import_spectra(base + QStringLiteral("huge.DSC")); });
    // rfind(..., 0) == 0 checks that the message starts with this text.
    EXPECT_EQ(error.rfind("Спектр не помещается в журнал: в нём 18518519 точек", 0), 0u) << error;
    // The file-based message also names the descriptor's path.
    EXPECT_NE(error.find((base + QStringLiteral("huge.DSC")).toStdString()), std::string::npos) << error;
#endif
}

TEST(Bes3tReader, LongHistoryAndMissingAxisFile)
{
    QTemporaryDir dir;
    Bes3tSet set;
    set.numbers = {1, 2};
    // 10 MiB of history ending in an XPTS line that must not count; the import must also finish
    // within five seconds.
    set.mhl = std::string(10 << 20, '%') + "\nXPTS 99\n";
    const auto start = std::chrono::steady_clock::now();
    const ImportedSpectra spectra = SpectrometerImporter().import_spectra(
        bruker_fixture::write_bes3t(dir.path(), QStringLiteral("mhl"), set));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    ASSERT_EQ(spectra.rows.size(), 1u);
    EXPECT_EQ(spectra.rows[0].data_points.size(), 2u);
    // History text is kept out of the parameters text.
    EXPECT_FALSE(spectra.parameters_text->contains(u'%'));

    // IGD without its .XGF falls back to the linear axis.
    Bes3tSet igd;
    igd.numbers = {1, 2};
    igd.x_values = {5, 6};
    const QString path = bruker_fixture::write_bes3t(dir.path(), QStringLiteral("noaxis"), igd);
    // With the axis file deleted, the two points lie at 3300 and 3500 from XMIN 3300 and XWID 200.
    QFile::remove(dir.path() + QStringLiteral("/noaxis.XGF"));
    EXPECT_TRUE(same_points(SpectrometerImporter().import_file(path).data_points, {{3300, 1}, {3500, 2}}));
}

}  // namespace
