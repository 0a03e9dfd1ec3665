#include "import_test_support.h"

#include "numbers.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <optional>
#include <string>

namespace {

using namespace import_test;

TEST(TxtReaderHeader, Parameters)
{
    struct Case {
        std::string header;  // followed by a blank line and "1 2"
        Pairs expected;
    };
    const Case cases[] = {
        {"Temperature: 295.5 K", {{"temperature", "295.5"}}},
        {"Temperature = 295", {}},
        {"numaverages=4", {{"averages", "4"}}},
        {"Averages: 16.5", {{"averages", "16"}}},
        {"Average=3", {{"averages", "3"}}},
        {"Integration_ _Time=100.5ms", {{"integration_time", "100.5"}}},
        {"integrationtime:\t7", {{"integration_time", "7"}}},
        {"Integration time : 7", {}},
        {"Scan__Speed: 1.5.2", {{"scan_speed", "1.5.2"}}},
        {"scan speed", {}},
        {"resolution: x", {}},
        {"  RESOLUTION=0.1  ", {{"resolution", "0.1"}}},
        {"# scan scan_speed=5", {{"scan_speed", "5"}}},
        // The range run takes whitespace, so only blanks after the colon give an empty value.
        {"Wavelength Range: 200 - 800, 900 nm", {{"wavelength_range", "200 - 800, 900"}}},
        {"wavelength_range:   nm", {{"wavelength_range", ""}}},
        // Within a line, keys come in the patterns' order.
        {"Temperature: 1; temperature: 2; resolution: 3", {{"resolution", "3"}, {"temperature", "1"}}},
        {"Resolution: 2\nTemperature: 4\nResolution: 5", {{"resolution", "2"}, {"temperature", "4"}}},
    };
    for (const Case& c : cases) {
        const ImportedData data = txt(c.header + "\n\n1 2\n");
        EXPECT_EQ(data.parameters, object_of(c.expected)) << c.header << " -> " << describe(data.parameters);
        EXPECT_TRUE(same_points(data.data_points, {{1, 2}})) << c.header;
    }
}

// ASCII files are read as bytes, others after decoding: both readings of the
// same header lines agree (a trailing comment with "é" forces the second).
TEST(TxtReaderHeader, ByteAndDecodedReadingsAgree)
{
    const std::string headers[] = {
        "Temperature: 295.5 K",
        "  RESOLUTION=0.1  ",
        "INTEGRATION_TIME=100.5ms",
        "AVERAGES: 16.5",
        "Wavelength Range: 200 - 800, 900 nm",
        "WAVELENGTH_RANGE:   NM",
        "Scan__Speed: 1.5.2\nDATE 2024-01-02T03:04:05",
        "Measured 2024/12/31 23:59:59 RESOLUTION: 2",
        "Temperature: 1; TEMPERATURE: 2; Resolution: 3",
        "Header without keys",
    };
    for (const std::string& header : headers) {
        const ImportedData bytes = txt(header + "\n\n1 2\n");
        const ImportedData decoded = txt(header + "\n\n1 2\n# \xC3\xA9\n");
        EXPECT_EQ(bytes.parameters, decoded.parameters) << header << " -> " << describe(bytes.parameters);
        EXPECT_EQ(bytes.timestamp, decoded.timestamp) << header;
        EXPECT_TRUE(same_points(bytes.data_points, decoded.data_points)) << header;
    }
}

TEST(TxtReaderHeader, Timestamps)
{
    struct Case {
        std::string header;  // followed by a blank line and "1 2"
        const char* expected;
    };
    const Case cases[] = {
        {"2024/03/05 14:30:00", "2024-03-05T14:30:00"},
        {"Date: 2024-03-05T14:30:00.123 UTC", "2024-03-05T14:30:00"},
        {"2024-03/05\t14:30:00", "2024-03-05T14:30:00"},
        {"12024-03-05 14:30:00", "2024-03-05T14:30:00"},
        {"2024-02-29 23:59:59", "2024-02-29T23:59:59"},
        {"\xd9\xa2\xd9\xa0\xd9\xa2\xd9\xa4-03-05 14:30:00", "2024-03-05T14:30:00"},
        {"2024-02-30 10:00:00", "mtime"},
        {"2024-02-30 10:00:00\nMeasured 2024-03-01 09:00:00", "2024-03-01T09:00:00"},
        // Only the first run of a line is tried.
        {"2024-02-30 10:00:00 2024-03-01 09:00:00", "mtime"},
        {"2024-03-01 09:00:00\n2024-03-02 09:00:00", "2024-03-01T09:00:00"},
        {"2023-02-29 10:00:00", "mtime"},
        {"1900-02-29 10:00:00", "mtime"},
        {"0000-01-01 00:00:00", "mtime"},
        {"0001-01-01 00:00:00", "0001-01-01T00:00:00"},
        {"2024-13-01 10:00:00", "mtime"},
        {"2024-03-05 24:00:00", "mtime"},
        {"2024-03-05 23:60:00", "mtime"},
        {"2024-03-05 23:00:60", "mtime"},
        {"2024-03-05t14:30:00", "mtime"},
        {"2024-03-05  14:30:00", "mtime"},
        {"2024.03.05 14:30:00", "mtime"},
    };
    for (const Case& c : cases) {
        const ImportedData data = txt(c.header + "\n\n1 2\n");
        EXPECT_EQ(data.timestamp, QString::fromLatin1(c.expected)) << c.header;
    }
    // Lines after the header's end are not searched, nor lines after the 50th.
    EXPECT_EQ(txt("\n2024-03-05 14:30:00\n1 2\n").timestamp, QStringLiteral("mtime"));
    std::string fifty;
    for (int i = 0; i < 50; ++i)
        fifty += "1 2\n";
    EXPECT_EQ(txt(fifty + "2024-03-05 14:30:00\n").timestamp, QStringLiteral("mtime"));
    EXPECT_EQ(txt("2024-03-05 14:30:00\n" + fifty).timestamp, QStringLiteral("2024-03-05T14:30:00"));
}

TEST(TxtReaderHeader, WhereTheDataBegin)
{
    struct Case {
        const char* what;
        std::string content;
        Points expected;
    };
    std::string sixty;
    Points sixty_points;
    for (int i = 0; i < 60; ++i) {
        sixty += std::to_string(i) + "\t" + std::to_string(i * 2) + "\n";
        sixty_points.push_back({double(i), double(i * 2)});
    }
    std::string fifty_then_blank;
    Points fifty_then_blank_points;
    for (int i = 0; i < 50; ++i) {
        fifty_then_blank += std::to_string(i) + " 1\n";
        fifty_then_blank_points.push_back({double(i), 1});
    }
    fifty_then_blank += "\n100 1\n";
    fifty_then_blank_points.push_back({100, 1});
    const Case cases[] = {
        {"one-line header", "Wavelength (nm) Intensity\n1 2\n", {{1, 2}}},
        {"Data ends the header", "1 2\nDATA:\n3 4\n", {{3, 4}}},
        {"blank line ends the header", "1 2\n \t\n3 4\n", {{3, 4}}},
        {"no header end: read from line 1", sixty, sixty_points},
        {"a blank at line 51 is no header end", fifty_then_blank, fifty_then_blank_points},
    };
    for (const Case& c : cases) {
        const ImportedData data = txt(c.content);
        EXPECT_TRUE(same_points(data.data_points, c.expected)) << c.what << ": " << describe(data.data_points);
    }
    // The header-ending line is still searched.
    const ImportedData data = txt("Wavelength 2024-03-05 14:30:00 temperature: 77\n1 2\n");
    EXPECT_EQ(data.timestamp, QStringLiteral("2024-03-05T14:30:00"));
    EXPECT_EQ(data.parameters, object_of({{"temperature", "77"}}));
}

// ---- data lines

TEST(TxtReaderData, Lines)
{
    struct Case {
        std::string line;  // followed by the line "7 8"
        Points expected;
    };
    const Case cases[] = {
        {"1,5;2,5", {{1, 5}}},
        {"  3.5\t-2e3  extra fields", {{3.5, -2000}}},
        {"1 ;, 2", {{1, 2}}},
        {"+.5 5.", {{0.5, 5}}},
        {"1_000 2_5e1_0", {{1000, 25e10}}},
        {"nan -Infinity", {{NaN, -INF}}},
        {"INF +nan", {{INF, NaN}}},
        {"1e999 -1e-999", {{INF, 0}}},
        {"\xc2\xa0"
         "1\xe2\x80\x83"
         "2\xe3\x80\x80",
         {{1, 2}}},
        {"\xd9\xa1\xd9\xa2 \xef\xbc\x93", {{12, 3}}},
        {"\xf0\x9d\x9f\x8f 2", {{1, 2}}},
        {"# 1 2", {}},
        {"  # 1 2", {}},
        {",1,2", {}},
        {"1", {}},
        {"1 ,", {}},
        {"1__0 2", {}},
        {"_1 2", {}},
        {"1_ 2", {}},
        {"0x10 2", {}},
        {"1e 2", {}},
        {"1.2.3 4", {}},
        {"--1 2", {}},
        {"+-1 2", {}},
        {"1d0 2", {}},
        {"\xe2\x88\x92"
         "1 2",
         {}},
        {"nan(1) 2", {}},
        {"infinit 2", {}},
        {"1 x", {}},
    };
    for (const Case& c : cases) {
        Points expected = c.expected;
        expected.push_back({7, 8});
        const ImportedData data = txt("x\n\n" + c.line + "\n7 8\n");
        EXPECT_TRUE(same_points(data.data_points, expected)) << c.line << ": " << describe(data.data_points);
    }
}

TEST(TxtReaderData, LargeTextsGiveThePointsOfEveryLineInOrder)
{
    // Several megabytes are read in parts at once: every line, whatever its
    // kind and line end and whichever part it falls in, must come out as from
    // a small text, in order, on ASCII bytes and on decoded text alike.
    const char* const separators[] = {" ", "\t", ",", " ;, "};
    const char* const others[] = {"# 1 2", "", "  # 3 4", "5"};
    const char* const ends[] = {"\n", "\r\n", "\r"};
    for (const bool ascii : {true, false}) {
        SCOPED_TRACE(ascii ? "ASCII" : "UTF-8");
        std::string text = "Field Intensity\n";
        Points expected;
        for (int i = 0; text.size() < 6'000'000; ++i) {
            const char* const end = ends[(i / 5) % std::size(ends)];
            // (An empty line near the top would end the header there.)
            if (i % 3 == 0 && i > 100)
                text += std::string(others[(i / 3) % std::size(others)]) + end;
            // x is the line's number, so that a line lost, read twice or out of order shows.
            const double y = (i % 2 ? -0.25 : 1e3) * (i % 7);
            text += std::to_string(i) + separators[i % std::size(separators)] + std::to_string(y) + end;
            expected.push_back({double(i), std::stod(std::to_string(y))});
        }
        if (!ascii)
            text += "# \xc2\xb0\n";  // one character outside ASCII, at the very end
        const ImportedData data = txt(text);
        ASSERT_EQ(data.data_points.size(), expected.size());
        EXPECT_TRUE(data.data_points == expected);
    }
}

// Numbers 1 .. n joined by `separator`.
std::string numbers_line(int n, const char* separator = " ")
{
    std::string line;
    for (int i = 1; i <= n; ++i)
        line += (i > 1 ? separator : "") + std::to_string(i);
    return line;
}

TEST(TxtReaderData, LinesOfTooManyNumbersAreCountedInAWarning)
{
    // Each line still gives its first two numbers; a line of more than 16
    // numbers is counted with the numbers it had beyond the pair.
    struct Case {
        const char* name;
        std::string text;
        std::size_t points;
        std::size_t lines;  // 0: no warning
        std::size_t passed_over;
    };
    const std::string long_line = numbers_line(1000);
    const Case cases[] = {
        {"one line of a thousand", long_line + "\n", 1, 1, 998},
        {"without a line end", long_line, 1, 1, 998},
        {"sixteen columns", numbers_line(16) + "\n" + numbers_line(16) + "\n", 2, 0, 0},
        {"seventeen columns", "1 2\n" + numbers_line(17) + "\n3 4\n" + numbers_line(17, "\t") + "\n", 4, 2, 30},
        {"seventeen digits, as short as can be", "1 2 3 4 5 6 7 8 9 1 2 3 4 5 6 7 8", 1, 1, 15},
        {"sixteen digits and a word", "1 2 3 4 5 6 7 8 9 1 2 3 4 5 6 7 x", 1, 0, 0},
        {"commas and semicolons", numbers_line(20, ",") + "\n" + numbers_line(20, " ; ") + "\n", 2, 2, 36},
        {"a comment", "1 2\n# " + numbers_line(40) + "\n", 1, 0, 0},
        {"words, not numbers", "1 2 " + std::string(40, 'a') + " b c d e f g h i j k l m n o p\n", 1, 0, 0},
        {"no pair, many numbers", "x y " + numbers_line(20) + "\n5 6\n", 1, 1, 20},
        {"decoded text", "# \xc3\xa9\n" + long_line + "\n", 1, 1, 998},
    };
    for (const Case& c : cases) {
        const ImportedData data = txt(c.text);
        EXPECT_EQ(data.data_points.size(), c.points) << c.name;
        if (c.lines == 0) {
            EXPECT_TRUE(data.warnings.isEmpty()) << c.name << ": " << data.warnings.join(u'|').toStdString();
            continue;
        }
        ASSERT_EQ(data.warnings.size(), 1) << c.name;
        const std::string warning = data.warnings[0].toStdString();
        EXPECT_EQ(warning.rfind("Файл f.txt: ", 0), 0u) << c.name << ": " << warning;
        EXPECT_NE(warning.find("строк, в которых больше 16 чисел: " + std::to_string(c.lines) + "."), std::string::npos)
            << c.name << ": " << warning;
        EXPECT_NE(warning.find("пропущено чисел: " + std::to_string(c.passed_over) + "."), std::string::npos)
            << c.name << ": " << warning;
    }

    // Large texts are read in two parts at once: both parts' lines count.
    std::string large;
    std::size_t lines = 0;
    while (large.size() < 6'000'000) {
        large += numbers_line(lines % 2 ? 20 : 2) + "\n";
        ++lines;
    }
    const ImportedData data = txt(large);
    EXPECT_EQ(data.data_points.size(), lines);
    ASSERT_EQ(data.warnings.size(), 1);
    const std::string warning = data.warnings[0].toStdString();
    EXPECT_NE(warning.find("больше 16 чисел: " + std::to_string(lines / 2) + "."), std::string::npos) << warning;
    EXPECT_NE(warning.find("пропущено чисел: " + std::to_string(lines / 2 * 18) + "."), std::string::npos) << warning;

    // The importer hands the warning on with the file's spectra.
    EXPECT_EQ(single_spectrum(txt(long_line)).warnings.size(), 1);
}

TEST(TxtReaderData, MorePointsThanTheStoreHoldsAreRefused)
{
    // A point's stored text takes at most 54 bytes, a stored text at most
    // 10^9: the reading stops as soon as the points are too many.
    EXPECT_EQ(MAX_SPECTRUM_POINTS, 18'518'518u);
    std::string text = "1 2\n";
    while (text.size() < (MAX_SPECTRUM_POINTS + 1) * 4)
        text += text;
    text.resize((MAX_SPECTRUM_POINTS + 1) * 4);
    const std::string error = error_of([&] { txt(text); });
    // The count where the reading stopped, or all of them.
    EXPECT_EQ(error.rfind("Спектр не помещается в журнал: в нём ", 0), 0u) << error;
    EXPECT_NE(error.find("а один спектр может содержать не больше 18518518 точек (1000000000 байт текста): f.txt"),
              std::string::npos)
        << error;
}

TEST(TxtReaderData, AlternativeFormat)
{
    // Comma lines before a blank line at line 10 and nothing numeric after it:
    // the alternative format reads every line; whitespace pairs are lost.
    const std::string content =
        "Sample\n1 2\n3,4\n 5 ; 6 \n7,8;9\n9;10,11\n12 , 13 , 14\n,15,16\nx;y\n\nend\n# 17,18\n";
    const ImportedData data = txt(content);
    EXPECT_TRUE(same_points(data.data_points, {{3, 4}, {5, 6}, {12, 13}})) << describe(data.data_points);

    const SpectrometerImporter importer;
    const QStringList lines = {
        QStringLiteral("1,2"),     QStringLiteral("3;4\n"),    QStringLiteral("5 6"),        QStringLiteral("7,,8"),
        QStringLiteral("nan;inf"), QStringLiteral("1_0, 2_0"), QStringLiteral("\t9 ;10; x"), QString()};
    EXPECT_TRUE(same_points(importer.parse_alternative_format(lines), {{1, 2}, {3, 4}, {NaN, INF}, {10, 20}, {9, 10}}));
}

TEST(TxtReaderData, NumbersAsInstrumentsAndPeopleWriteThem)
{
    struct Case {
        const char16_t* text;
        std::optional<double> expected;
    };
    const Case cases[] = {
        {u" \u00a0-1.5e+3\u2003", -1500.0},
        {u"1_2.3_4e1_0", 12.34e10},
        {u"\U0001D7CF\U0001D7D0", 12.0},  // digits beyond the BMP
        {u"1e400", INF},
        {u"-1e400", -INF},
        {u"1e-400", 0.0},
        {u"1e-310", 1e-310},
        // A huge mantissa under an exponent written with leading zeros.
        {u"1000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
         u"0000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
         u"0000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
         u"0000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
         u"e-0000000000000001",
         INF},
        {u"1,5", std::nullopt},
        {u"1 5", std::nullopt},
        {u"", std::nullopt},
        {u"\u0130nf", std::nullopt},
    };
    for (const Case& c : cases) {
        const auto v = parse_float_literal(QStringView(c.text));
        ASSERT_EQ(v.has_value(), c.expected.has_value()) << QString::fromUtf16(c.text).toStdString();
        if (v) {
            EXPECT_EQ(*v, *c.expected) << QString::fromUtf16(c.text).toStdString();
        }
    }
}

}  // namespace
