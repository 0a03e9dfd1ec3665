/*
 * Tests the ESP/WinEPR reader, which pairs a .par parameter text with a .spc data file of float32
 * (WinEPR) or int32 (ESP) values. A table of cases is written through the fixture and imported by
 * either file name, and the test checks each row's values, the x range, the labels, the axis kind
 * and the spc_format entry. Further tests cover parameter-line parsing and the refusal of
 * non-finite or overflowing axes. They also check that point counts too large for the store are
 * refused before the data file is read, and that missing companion files and short data are
 * reported.
 */
#include "bruker_fixture.h"
#include "import_test_support.h"

#include "import/esp_parameters.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace {

using namespace import_test;
using bruker_fixture::EspSet;

bool near(double a, double b)
{
    // The tolerance is relative to the larger magnitude, so an expected x of 0 only matches an
    // exact 0.
    return std::fabs(a - b) <= 1e-9 * std::max(std::fabs(a), std::fabs(b));
}

std::vector<double> ramp(std::size_t n)
{
    // Values -3.5, -2.5, … are distinct, cross zero, and are exact in float32.
    std::vector<double> v;
    for (std::size_t i = 0; i < n; ++i)
        v.push_back(double(i) - 3.5);
    return v;
}

// nx is the points per row, rows is the number of rows, and kind is the expected x_axis_kind,
// which is empty for ENDOR.
struct EspCase {
    const char* name;
    EspSet set;
    std::size_t nx;
    std::size_t rows;
    double x0;  // first and last stored x
    double x1;
    const char* x_label;
    const char* kind;
};

std::vector<EspCase> esp_cases()
{
    using Par = std::vector<std::pair<std::string, std::string>>;
    std::vector<EspCase> cases;
    // Without any count the file holds 1024 values.
    cases.push_back(
        {"defaults", {true, {}, "\r", ramp(1024)}, 1024, 1, 3455, 3505, "Field (G)", "magnetic_field_gauss"});
    // An ESP int32 file: the int32 extremes must round-trip. Centre 3480 (written in exponent
    // form) with width 70 gives 3445 to 3515.
    cases.push_back({"ESP int32, centre and width",
                     {false,
                      Par{{"ANZ", "8"}, {"HCF", "3.480000e+003"}, {"HSW", "70"}},
                      "\n",
                      {-2147483648.0, 2147483647.0, 0, 1, 2, 3, 4, 5}},
                     8,
                     1,
                     3445,
                     3515,
                     "Field (G)",
                     "magnetic_field_gauss"});
    // GST 3000 with step width GSI 100 gives 3000 to 3100; HCF and HSW are ignored.
    cases.push_back({"start and step win over centre",
                     {true,
                      Par{{"RES", "4"}, {"GST", "3000"}, {"GSI", "100"}, {"HCF", "1"}, {"HSW", "1"}},
                      "\r\n",
                      {0.5, NaN, -INF, double(1e-45f)}},
                     4,
                     1,
                     3000,
                     3100,
                     "Field (G)",
                     "magnetic_field_gauss"});
    // JSS 16 with ANZ 8 reads as four complex points, so there are two rows, real then imaginary.
    cases.push_back({"complex halves the count",
                     {true, Par{{"JSS", "16"}, {"ANZ", "8"}}, "\r\n", ramp(8)},
                     4,
                     2,
                     3455,
                     3505,
                     "Field (G)",
                     "magnetic_field_gauss"});
    cases.push_back(
        {"2D from SSX and SSY",
         {true, Par{{"JSS", "4096"}, {"SSX", "3"}, {"SSY", "2"}, {"XXLB", "100"}, {"XXWI", "10"}}, "\r\n", ramp(6)},
         3,
         2,
         100,
         110,
         "Field (G)",
         "magnetic_field_gauss"});
    cases.push_back(
        {"2D from ANZ, REY and XPLS override",
         {true, Par{{"JSS", "4096"}, {"ANZ", "100"}, {"RES", "7"}, {"XPLS", "2"}, {"REY", "3"}}, "\r\n", ramp(6)},
         2,
         3,
         3455,
         3505,
         "Field (G)",
         "magnetic_field_gauss"});
    cases.push_back({"ENDOR in MHz",
                     {true, Par{{"JEX", "ENDOR"}, {"RES", "3"}, {"GST", "1"}, {"GSI", "20"}}, "\n", ramp(3)},
                     3,
                     1,
                     1,
                     21,
                     "RF (MHz)",
                     ""});
    cases.push_back({"time sweep",
                     {true, Par{{"JEX", "time-sweep"}, {"RES", "3"}, {"RCT", "5.12"}}, "\n", ramp(3)},
                     3,
                     1,
                     0,
                     10.24e6,
                     "Time (ns)",
                     "time"});
    return cases;
}

TEST(EspReader, RoundTrip)
{
    QTemporaryDir dir;
    int n = 0;
    for (const EspCase& c : esp_cases()) {
        SCOPED_TRACE(c.name);
        // Each case gets its own stem (s0, s1, …), so earlier files cannot be picked up.
        const QString path = bruker_fixture::write_esp(dir.path(), QStringLiteral("s%1").arg(n++), c.set);
        const ImportedSpectra spectra = SpectrometerImporter().import_spectra(path);
        ASSERT_EQ(spectra.rows.size(), c.rows);
        for (std::size_t r = 0; r < c.rows; ++r) {
            const Points& points = spectra.rows[r].data_points;
            ASSERT_EQ(points.size(), c.nx);
            // A complex slice interleaves its parts; rows go slice by slice, real before imaginary.
            const std::size_t per_point = json::find(spectra.rows[r].parameters, u"part") ? 2 : 1;
            const std::size_t slice = r / per_point;
            const std::size_t part = r % per_point;
            for (std::size_t i = 0; i < c.nx; ++i) {
                const double expected = c.set.numbers[(slice * c.nx + i) * per_point + part];
                // NaN never equals itself, so it is matched with isnan.
                EXPECT_TRUE(points[i].y == expected || (std::isnan(points[i].y) && std::isnan(expected)))
                    << r << "," << i << ": " << points[i].y;
            }
            EXPECT_TRUE(near(points.front().x, c.x0)) << points.front().x;
            EXPECT_TRUE(near(points.back().x, c.x1)) << points.back().x;
            EXPECT_EQ(spectra.rows[r].x_axis_label, QString::fromUtf8(c.x_label));
        }
        EXPECT_EQ(spectra.x_axis_kind, QString::fromUtf8(c.kind));
        const json::Value* format = json::find(spectra.rows[0].parameters, u"spc_format");
        ASSERT_TRUE(format);
        // The format text starts with WinEPR exactly when the set was written as WinEPR.
        EXPECT_EQ(format->as_string().startsWith(QStringLiteral("WinEPR")), c.set.winepr);
        EXPECT_TRUE(spectra.parameters_text->endsWith(QStringLiteral("spc_format = ") + format->as_string()));
        // The .par may be picked as well.
        QString par = path;
        // Naming the .par has to find its .spc and give the same rows.
        par.replace(QStringLiteral(".spc"), QStringLiteral(".par"));
        EXPECT_EQ(SpectrometerImporter().import_spectra(par).rows.size(), c.rows);
    }
}

TEST(EspParameters, LinesAndNumbers)
{
    const EspParameters par = parse_esp_parameters(
        bytes_of("DOS  Format\rJCO   a  comment\r\n  MF 9.5\nRES 2.048000e+003\n\nJEX\n"));
    EXPECT_EQ(par.find(u"JCO"), QStringLiteral("a  comment"));
    EXPECT_EQ(par.number(u"MF"), 9.5);
    EXPECT_EQ(par.number(u"RES"), 2048.0);
    // A key with no value gives an empty string.
    EXPECT_EQ(par.find(u"JEX"), QString());
    // A value that is not a number gives no number.
    EXPECT_FALSE(par.number(u"JCO"));
    EXPECT_EQ(par.parameters_text(),
              QStringLiteral("DOS = Format\nJCO = a  comment\nMF = 9.5\nRES = 2.048000e+003\nJEX = "));
}

TEST(EspReader, AxesThatAreNotFiniteAreRefused)
{
    // 32 zero bytes cover 4 points, so each case fails on its axis rather than on the data size.
    const std::string data(4 * 8, '\0');
    const struct {
        std::string par;  // besides DOS
        const char* error;
    } cases[] = {
        {"RES 4\nGST nan\nGSI 10\n", "Ось ESP/WinEPR задана не конечным числом: GST nan"},
        {"RES 4\nGST 3000\nGSI inf\n", "Ось ESP/WinEPR задана не конечным числом: GSI inf"},
        {"RES 4\nHCF -Infinity\nHSW 10\n", "Ось ESP/WinEPR задана не конечным числом: HCF -Infinity"},
        {"RES 4\nHCF 3000\nHSW NaN\n", "Ось ESP/WinEPR задана не конечным числом: HSW NaN"},
        {"RES 4\nJEX time-sweep\nRCT inf\n", "Ось ESP/WinEPR задана не конечным числом: RCT inf"},
        {"JSS 4096\nSSX 4\nSSY 2\nXXLB nan\nXXWI 10\n", "Ось ESP/WinEPR задана не конечным числом: XXLB nan"},
        {"JSS 4096\nSSX 4\nSSY 2\nXXLB 1\nXXWI 10\nXYLB 0\nXYWI inf\n",
         "Ось ESP/WinEPR задана не конечным числом: XYWI inf"},
        {"RES 4\nGST 1e308\nGSI 1e308\n", "Ось ESP/WinEPR выходит за пределы чисел: GST 1e308, GSI 1e308"},
    };
    for (const auto& c : cases) {
        const std::string par = "DOS Format\n" + c.par;
        const std::string error = error_of(
            [&] { read_esp(bytes_of(par), bytes_of(data), QStringLiteral("f.spc"), fake_mtime); });
        EXPECT_EQ(error, c.error) << c.par;
    }
}

TEST(EspReader, RowsTooLargeForTheStoreAreRefusedBeforeTheDataAreRead)
{
    const std::string data(16, '\0');
    const struct {
        std::string par;
        std::string error;
    } cases[] = {
        {"DOS x\nRES 18518518\n",
         "Файл данных ESP/WinEPR (.spc) короче, чем указано в параметрах: нужно 74074072 байт"},
        {"DOS x\nRES 18518519\n", "Спектр не помещается в журнал: в нём 18518519 точек, а один спектр может содержать "
                                  "не больше 18518518 точек (1000000000 байт текста): f.spc"},
        {"DOS x\nXPLS 1000000000000\n", "Спектр не помещается в журнал: в нём 1000000000000 точек"},
    };
    for (const auto& c : cases) {
        const std::string error = error_of(
            [&] { read_esp(bytes_of(c.par), bytes_of(data), QStringLiteral("f.spc"), fake_mtime); });
        EXPECT_EQ(error.substr(0, c.error.size()), c.error) << c.par << ": " << error;
    }
#ifndef _WIN32
    // From files: refused before the data file is opened (a pipe there would
    // be refused as such).
    QTemporaryDir dir;
    const QString par = dir.path() + QStringLiteral("/huge.par");
    // The expected error is the count error, not one about the pipe, which shows the count is
    // checked first.
    bruker_fixture::write_file(par, "DOS x\nRES 18518519\n");
    ASSERT_EQ(mkfifo(QFile::encodeName(dir.path() + QStringLiteral("/huge.spc")).constData(), 0600), 0);
    const std::string error = error_of([&] { SpectrometerImporter().import_spectra(par); });
    EXPECT_EQ(error.rfind("Спектр не помещается в журнал: в нём 18518519 точек", 0), 0u) << error;
#endif
}

TEST(EspReader, BadInput)
{
    QTemporaryDir dir;
    const QString base = dir.path() + u'/';
    // alone.spc has no .par, and lonely.par has no .spc.
    bruker_fixture::write_file(base + QStringLiteral("alone.spc"), std::string(4096, '\0'));
    bruker_fixture::write_file(base + QStringLiteral("lonely.par"), "DOS Format\n");
    // Writes both files of a pair, with the data filled with 0x01 bytes, and returns the .spc
    // path.
    const auto with_par = [&](const QString& stem, const std::string& par, std::size_t data_bytes) {
        bruker_fixture::write_file(base + stem + QStringLiteral(".par"), par);
        bruker_fixture::write_file(base + stem + QStringLiteral(".spc"), std::string(data_bytes, '\x01'));
        return base + stem + QStringLiteral(".spc");
    };
    const struct {
        const char* name;
        QString path;
        std::string error;
    } cases[] = {
        {"no .par", base + QStringLiteral("alone.spc"),
         "Не найден файл параметров ESP/WinEPR " + (base + QStringLiteral("alone.par")).toStdString()},
        {"no .spc", base + QStringLiteral("lonely.par"),
         "Не найден файл данных ESP/WinEPR " + (base + QStringLiteral("lonely.spc")).toStdString()},
        {"default count, short file", with_par(QStringLiteral("short"), "DOS x\n", 4095),
         "Файл данных ESP/WinEPR (.spc) короче, чем указано в параметрах: нужно 4096 байт, в файле 4095"},
        {"huge count", with_par(QStringLiteral("huge"), "RES 1000000000000\n", 16),
         "Спектр не помещается в журнал: в нём 1000000000000 точек"},
        {"many slices", with_par(QStringLiteral("slices"), "JSS 4096\nRES 4\nREY 1000000000000\n", 16),
         "Файл данных ESP/WinEPR (.spc) короче, чем указано в параметрах: нужно 16000000000000 байт, в файле 16"},
        {"overflow", with_par(QStringLiteral("overflow"), "JSS 4096\nRES 1000000\nREY 4e18\n", 16),
         "Файл данных ESP/WinEPR (.spc) короче, чем указано в параметрах: нужно больше 2⁶⁴ байт, в файле 16"},
        {"bad count", with_par(QStringLiteral("bad"), "RES -5\n", 16), "Неверное число точек ESP/WinEPR: RES -5"},
        {"junk", with_par(QStringLiteral("junk"), std::string("\xff\x00\x01 \x02", 5), 8),
         "Файл данных ESP/WinEPR (.spc) короче"},
    };
    for (const auto& c : cases) {
        const std::string error = error_of([&] { SpectrometerImporter().import_spectra(c.path); });
        // Only a prefix is compared, since the full message goes on beyond it.
        EXPECT_EQ(error.substr(0, c.error.size()), c.error) << c.name << ": " << error;
    }
}

}  // namespace
