/*
 * Tests the spectrometer importer: the byte-level TXT, INF and DAT readers, number parsing, and
 * header parsing for parameters, timestamps and where data begin. It also covers dispatch by file
 * extension with its error texts, the modification-time timestamp, and the JSON mapping and
 * validation of results. Byte-level tests pass a time callback that always returns "mtime", so
 * that value in a result means no usable header timestamp was found. File tests write into a
 * temporary directory through the ImporterFiles fixture and call import_file. Failures are
 * compared by the text of the ImportError they throw.
 */
#include "local_time.h"
#include "numbers.h"
#include "spectrometer_importer.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <bit>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#ifndef _WIN32
#include <unistd.h>
#endif

using namespace veltrano;

namespace {

// These let expected points hold non-finite values. same_points treats two NaNs as equal.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double INF = std::numeric_limits<double>::infinity();
using Pairs = std::vector<std::pair<const char*, const char*>>;

// Returns a fixed marker whatever the path, so tests can tell when the importer took the file-time
// timestamp.
QString fake_mtime(const QString&)
{
    return QStringLiteral("mtime");
}

// Uses the explicit length, so embedded NULs and invalid bytes reach the reader unchanged.
QByteArrayView bytes_of(const std::string& s)
{
    return QByteArrayView(s.data(), static_cast<qsizetype>(s.size()));
}

// Runs the TXT reader on in-memory content under a fixed name, with no file on disk; inf below
// does the same for INF.
ImportedData txt(const std::string& content)
{
    return import_txt_bytes(bytes_of(content), QStringLiteral("f.txt"), fake_mtime);
}

ImportedData inf(const std::string& content)
{
    return import_inf_bytes(bytes_of(content), QStringLiteral("f.inf"), fake_mtime);
}

// Returns the message of any ImportError, or "(no error)" if the action returns normally. Other
// exception types are not caught and propagate.
std::string error_of(const std::function<void()>& action)
{
    try {
        action();
    } catch (const ImportError& e) {
        return e.what();
    }
    return "(no error)";
}

// Points compared with NaN equal to NaN and the sign of zero ignored.
bool same_points(const Points& a, const Points& b)
{
    if (a.size() != b.size())
        return false;
    // == already equates 0.0 and -0.0, and the isnan check covers NaN, which never equals itself.
    const auto same = [](double x, double y) { return x == y || (std::isnan(x) && std::isnan(y)); };
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (!same(a[i].x, b[i].x) || !same(a[i].y, b[i].y))
            return false;
    }
    return true;
}

std::string describe(const Points& points)
{
    std::string s;
    for (const Point& p : points)
        s += "(" + std::to_string(p.x) + ", " + std::to_string(p.y) + ") ";
    return s;
}

std::string describe(const json::Object& obj)
{
    return json::dump(json::Value(obj));
}

// Keeps the pairs' order, so comparing against importer output also checks the order of its keys.
json::Object object_of(const Pairs& pairs)
{
    json::Object obj;
    for (const auto& [k, v] : pairs)
        obj.emplace_back(QString::fromUtf8(k), json::Value(QString::fromUtf8(v)));
    return obj;
}

class ImporterFiles : public ::testing::Test {
protected:
    // A failed open is reported as a test failure, but the path is still returned. The QFile
    // closes when it goes out of scope.
    QString write(const QString& name, const std::string& content)
    {
        const QString path = dir.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content.data(), static_cast<qint64>(content.size()));
        return path;
    }
    // Each test gets a fresh directory, which QTemporaryDir removes along with its files when the
    // fixture is destroyed.
    QTemporaryDir dir;
    SpectrometerImporter importer;
};

// ---- text decoding and lines

TEST(ImporterText, LineEndsAndDecoding)
{
    struct Case {
        const char* what;
        std::string content;
        Points expected;
    };
    // A byte-order mark, a U+FFFD or a NUL attached to the first number makes that field
    // unparseable, so the whole first line is skipped. By contrast, the invalid bytes in the case
    // above are removed and the numbers on either side separate.
    const Case cases[] = {
        // A final line end makes no extra blank line (a blank within the first
        // 50 lines would end the header and leave no data after it).
        {"LF with final LF", "1 2\n3 4\n", {{1, 2}, {3, 4}}},
        {"CR LF", "1 2\r\n3 4\r\n", {{1, 2}, {3, 4}}},
        {"lone CR", "1 2\r3 4\r", {{1, 2}, {3, 4}}},
        // Other Unicode breaks are whitespace inside a line, not line ends.
        {"U+2028, U+0085, VT and FF inside a line", "1\xe2\x80\xa8" "2\n3\xc2\x85" "4\n5\v6\n7\f8", {{1, 2}, {3, 4}, {5, 6}, {7, 8}}},
        {"invalid bytes dropped", "1\xff 2\n3\xe2\x82 4\n\xc0\x80" "5 6\n7\xed\xa0\x80 8\n9\xf4\x90\x80\x80 10",
         {{1, 2}, {3, 4}, {5, 6}, {7, 8}, {9, 10}}},
        {"a byte-order mark stays on the first line", "\xef\xbb\xbf" "1 2\n3 4\n", {{3, 4}}},
        {"a genuine U+FFFD stays", "\xef\xbf\xbd" "1 2\n3 4", {{3, 4}}},
        {"NUL inside a field", std::string("1\0002 3\n4 5", 9), {{4, 5}}},
    };
    for (const Case& c : cases) {
        const ImportedData data = txt(c.content);
        EXPECT_TRUE(same_points(data.data_points, c.expected)) << c.what << ": " << describe(data.data_points);
    }
}

TEST(ImporterText, DecodingKeepsValidTextExactly)
{
    // INF output shows the decoded text itself.
    const ImportedData data = inf("K\xffy\xef\xbf\xbd = \xd0\x92\xd0\xb5\xf0\x9f\x98\x80\xe2\x82\n");
    // Invalid bytes disappear, while the U+FFFD and the valid multi-byte characters are kept
    // exactly. The INF text also rewrites the assignment with single spaces around '='.
    EXPECT_EQ(*data.parameters_text, QString::fromUtf8("Ky\xef\xbf\xbd = \xd0\x92\xd0\xb5\xf0\x9f\x98\x80"));
}

// ---- header

TEST(ImporterHeader, Parameters)
{
    struct Case {
        std::string header;  // followed by a blank line and "1 2"
        Pairs expected;
    };
    // Keys match regardless of case, and words may be joined by spaces, underscores or nothing. A
    // space before the separator, a temperature written with '=', or a non-numeric value gives no
    // entry. Averages keep only the integer part, while values such as 1.5.2 are taken unchecked.
    // Across lines, a key's first value wins.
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
        {"Resolution: 2\nTemperature: 4\nResolution: 5",
         {{"resolution", "2"}, {"temperature", "4"}}},
    };
    // A blank line after each header ends it and leaves one data point. The point check confirms
    // that header parsing never consumes the data.
    for (const Case& c : cases) {
        const ImportedData data = txt(c.header + "\n\n1 2\n");
        EXPECT_EQ(data.parameters, object_of(c.expected)) << c.header << " -> " << describe(data.parameters);
        EXPECT_TRUE(same_points(data.data_points, {{1, 2}})) << c.header;
    }
}

TEST(ImporterHeader, Timestamps)
{
    struct Case {
        std::string header;  // followed by a blank line and "1 2"
        const char* expected;
    };
    // Slashes and dashes may mix, date and time are separated by one space or tab, and digits
    // before the year and any fraction or zone text are ignored. Impossible dates fall back to a
    // later line or to mtime. Year zero is rejected but year one is accepted. A lowercase t, two
    // spaces or dotted dates are not recognised.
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

TEST(ImporterHeader, WhereTheDataBegin)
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
    // One line can supply both the timestamp and a parameter.
    EXPECT_EQ(data.parameters, object_of({{"temperature", "77"}}));
}

// ---- data lines

TEST(ImporterData, Lines)
{
    struct Case {
        std::string line;  // followed by the line "7 8"
        Points expected;
    };
    // Fields split on runs of whitespace, commas and semicolons, and only the first two count, so
    // "1,5;2,5" gives (1, 5). Single underscores between digits, nan and inf words with signs, and
    // exponent overflow to infinity or underflow to zero are accepted. A line is dropped if it
    // starts with '#' or a separator, has one number, or has a malformed first or second field, as
    // with hex, Fortran exponents, doubled signs or a Unicode minus.
    const Case cases[] = {
        {"1,5;2,5", {{1, 5}}},
        {"  3.5\t-2e3  extra fields", {{3.5, -2000}}},
        {"1 ;, 2", {{1, 2}}},
        {"+.5 5.", {{0.5, 5}}},
        {"1_000 2_5e1_0", {{1000, 25e10}}},
        {"nan -Infinity", {{NaN, -INF}}},
        {"INF +nan", {{INF, NaN}}},
        {"1e999 -1e-999", {{INF, 0}}},
        {"\xc2\xa0" "1\xe2\x80\x83" "2\xe3\x80\x80", {{1, 2}}},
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
        {"\xe2\x88\x92" "1 2", {}},
        {"nan(1) 2", {}},
        {"infinit 2", {}},
        {"1 x", {}},
    };
    for (const Case& c : cases) {
        Points expected = c.expected;
        expected.push_back({7, 8});
        // Each line follows a one-line header and a blank line and comes before "7 8", so a
        // dropped line leaves only the trailing point.
        const ImportedData data = txt("x\n\n" + c.line + "\n7 8\n");
        EXPECT_TRUE(same_points(data.data_points, expected)) << c.line << ": " << describe(data.data_points);
    }
}

TEST(ImporterData, AlternativeFormat)
{
    // Comma lines before a blank line at line 10 and nothing numeric after it:
    // the alternative format reads every line; whitespace pairs are lost.
    const std::string content =
        "Sample\n1 2\n3,4\n 5 ; 6 \n7,8;9\n9;10,11\n12 , 13 , 14\n,15,16\nx;y\n\nend\n# 17,18\n";
    const ImportedData data = txt(content);
    EXPECT_TRUE(same_points(data.data_points, {{3, 4}, {5, 6}, {12, 13}}))
        << describe(data.data_points);

    const SpectrometerImporter importer;
    // Called directly on a line list: a comma or semicolon is needed, only the first two fields
    // count, and a trailing newline or a third field is tolerated. "7,,8" is dropped, as are
    // whitespace-only pairs and the empty string.
    const QStringList lines = {QStringLiteral("1,2"),      QStringLiteral("3;4\n"),   QStringLiteral("5 6"),
                               QStringLiteral("7,,8"),     QStringLiteral("nan;inf"), QStringLiteral("1_0, 2_0"),
                               QStringLiteral("\t9 ;10; x"), QString()};
    EXPECT_TRUE(same_points(importer._parse_alternative_format(lines), {{1, 2}, {3, 4}, {NaN, INF}, {10, 20}, {9, 10}}));
}

TEST(ImporterData, NumbersAsInstrumentsAndPeopleWriteThem)
{
    struct Case {
        const char16_t* text;
        std::optional<double> expected;
    };
    // The parser trims surrounding Unicode whitespace and accepts underscores between digits. It
    // rounds magnitudes outside the double range to infinity or zero but keeps subnormals. The
    // long mantissa stays infinite despite its negative exponent. Internal separators, an empty
    // string and a word that is not ASCII "inf" are rejected.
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
        // ASSERT stops this case before *c.expected would be read when only one side has a value.
        ASSERT_EQ(v.has_value(), c.expected.has_value()) << QString::fromUtf16(c.text).toStdString();
        if (v) {
            // Exact equality with no tolerance, so every result must be rounded exactly.
            EXPECT_EQ(*v, *c.expected) << QString::fromUtf16(c.text).toStdString();
        }
    }
}

// ---- INF

TEST(ImporterInf, Lines)
{
    struct Case {
        const char* what;
        std::string content;
        const char* text;
        Pairs parameters;
    };
    // An '=' line splits at its first '=', with both sides trimmed, and a bracket line sets a
    // section prefixed to later '=' keys. A line without '=' splits at a run of blanks as a column
    // line whose key is never qualified. A repeated key keeps its first position but takes the
    // last value. In "empty sides", "=" and " \t= x = y" share the empty key, so it ends as ("",
    // "x = y").
    const Case cases[] = {
        {"sections and assignments", "[Elexsys680par]\nCenterField = 3480\nSweepWidth=200\n",
         "[Elexsys680par]\nCenterField = 3480\nSweepWidth = 200",
         {{"[Elexsys680par].CenterField", "3480"}, {"[Elexsys680par].SweepWidth", "200"}}},
        {"'=' before the column test", "Comments   a=b", "Comments   a = b", {{"Comments   a", "b"}}},
        {"empty sides", "Key =\n=\n \t= x = y\t\n", "Key = \n = \n = x = y",
         {{"Key", ""}, {"", "x = y"}}},
        {"column lines stay unqualified",
         "[S]\nER032M center field (Gauss)   3480.000\n  Key  9.5\n   Key  9.5\nKey 9.5\nKey\t\t1\n",
         "[S]\nER032M center field (Gauss) = 3480.000\nKey = 9.5\n = Key  9.5\nKey = 1",
         {{"ER032M center field (Gauss)", "3480.000"}, {"Key", "1"}, {"", "Key  9.5"}}},
        {"indented bracket lines", " [A]\n  [B]\n   [C]\nx=1\n", " = [C]\nx = 1", {{"", "[C]"}, {"x", "1"}}},
        {"trailing whitespace is no part of a line", "[S] \t\nx = 1  \nK  v \u00a0\n", "[S]\nx = 1\nK = v",
         {{"[S].x", "1"}, {"K", "v"}}},
        {"later entries replace earlier ones in place", "a=1\nb=2\na=3\n", "a = 1\nb = 2\na = 3",
         {{"a", "3"}, {"b", "2"}}},
        {"sections change", "[A]\nx=1\n[B]\nx=2\n[A]\nx=3\n", "[A]\nx = 1\n[B]\nx = 2\n[A]\nx = 3",
         {{"[A].x", "3"}, {"[B].x", "2"}}},
        {"a byte-order mark spoils the first section", "\xef\xbb\xbf[Elexsys680par]\r\nCenterField = 3480\r\n[B]\rx=1\r",
         "CenterField = 3480\n[B]\nx = 1", {{"CenterField", "3480"}, {"[B].x", "1"}}},
        {"no usable line", "single\n\n \t \nkey value\n[\n]\n", "", {}},
        {"empty file", "", "", {}},
    };
    // Each case also requires no data points, the mtime timestamp, the field and intensity axis
    // labels, and a mapping that passes validate_data, even for an empty file.
    for (const Case& c : cases) {
        const ImportedData data = inf(c.content);
        ASSERT_TRUE(data.parameters_text) << c.what;
        EXPECT_EQ(*data.parameters_text, QString::fromUtf8(c.text)) << c.what;
        EXPECT_EQ(data.parameters, object_of(c.parameters)) << c.what << ": " << describe(data.parameters);
        EXPECT_TRUE(data.data_points.empty());
        EXPECT_EQ(data.timestamp, QStringLiteral("mtime"));
        EXPECT_EQ(data.x_axis_label, QStringLiteral("Field (G)"));
        EXPECT_EQ(data.y_axis_label, QStringLiteral("Intensity"));
        EXPECT_TRUE(SpectrometerImporter::validate_data(to_json(data)));
    }
}

// ---- DAT

std::string float_record(float x, float y)
{
    std::string s;
    for (const float f : {x, y}) {
        // bit_cast copies the exact bits, so NaN, infinities, subnormals and negative zero pass
        // through unchanged.
        const auto bits = std::bit_cast<std::uint32_t>(f);
        for (int k = 0; k < 4; ++k)
            s += static_cast<char>((bits >> (8 * k)) & 0xFF);
    }
    return s;
}

TEST(ImporterDat, TextFirstThenBinary)
{
    const auto dat = [](const std::string& content) {
        return import_dat_bytes(bytes_of(content), QStringLiteral("f.dat"), fake_mtime);
    };
    // A text table is read as TXT, header and all.
    const ImportedData text = dat("2024-03-05 14:30:00 Temperature: 4\n\n1 2\n");
    EXPECT_TRUE(same_points(text.data_points, {{1, 2}}));
    EXPECT_EQ(text.timestamp, QStringLiteral("2024-03-05T14:30:00"));
    EXPECT_EQ(text.parameters, object_of({{"temperature", "4"}}));
    EXPECT_EQ(text.x_axis_label, QStringLiteral("Wavelength (nm)"));

    // Four records make 32 bytes. NaN, both infinities, a value near the float maximum and the
    // smallest subnormal come back widened to double, and -0.0f matches 0 in same_points.
    const std::string binary = float_record(1.5f, -2.25f) + float_record(std::numeric_limits<float>::quiet_NaN(),
                                                                         std::numeric_limits<float>::infinity()) +
                               float_record(-std::numeric_limits<float>::infinity(), 3.0e38f) +
                               float_record(1e-45f, -0.0f);
    const ImportedData data = dat(binary);
    EXPECT_TRUE(same_points(data.data_points, {{1.5, -2.25}, {NaN, INF}, {-INF, double(3.0e38f)}, {double(1e-45f), 0}}))
        << describe(data.data_points);
    EXPECT_TRUE(data.parameters.empty());
    EXPECT_FALSE(data.parameters_text);
    EXPECT_EQ(data.timestamp, QStringLiteral("mtime"));
    EXPECT_EQ(data.x_axis_label, QStringLiteral("Wavelength (nm)"));
    EXPECT_EQ(data.y_axis_label, QStringLiteral("Intensity"));

    // Comment-only text: binary when the length is a non-zero multiple of 8.
    EXPECT_EQ(dat("# only comment!\n").data_points.size(), 2u);
    EXPECT_EQ(error_of([&] { dat("# only comment\n"); }), "Could not parse DAT file");
}

TEST_F(ImporterFiles, FailuresAndFormats)
{
    const std::string comments = "# comment\n# another one\n";  // 24 bytes: binary for DAT
    // Its 10 bytes are not a multiple of 8, so the DAT case cannot be read as binary either.
    const std::string odd_comments = "# comment\n";
    struct Case {
        QString name;
        std::string content;
        const char* error;  // nullptr: imports
    };
    // Extensions match regardless of case and are taken after the last dot. Names made only of
    // dots and an extension count as having none, and the error repeats the extension found,
    // possibly empty. An empty INF file imports.
    const Case cases[] = {
        {QStringLiteral("c.txt"), comments, "No valid data points found in file"},
        {QStringLiteral("c.dat"), odd_comments, "Could not parse DAT file"},
        {QStringLiteral("empty.txt"), "", "No valid data points found in file"},
        {QStringLiteral("empty.dat"), "", "Could not parse DAT file"},
        {QStringLiteral("e.inf"), "", nullptr},
        {QStringLiteral("UPPER.TXT"), "1 2", nullptr},
        {QStringLiteral("mixed.Dat"), "1 2", nullptr},
        {QStringLiteral("p.INF"), "a=b", nullptr},
        {QStringLiteral("s.csv"), "1,2", "Unsupported file format: .csv"},
        {QStringLiteral("noext"), "1 2", "Unsupported file format: "},
        {QStringLiteral(".txt"), "1 2", "Unsupported file format: "},
        {QStringLiteral("..txt"), "1 2", "Unsupported file format: "},
        {QStringLiteral("a.txt.bak"), "1 2", "Unsupported file format: .bak"},
        {QStringLiteral("trailing."), "1 2", "Unsupported file format: ."},
        {QString::fromUtf8("\xd0\xa1.\xd0\xa2XT"), "1 2", "Unsupported file format: .\xd1\x82xt"},
    };
    for (const Case& c : cases) {
        const QString path = write(c.name, c.content);
        if (c.error) {
            EXPECT_EQ(error_of([&] { importer.import_file(path); }), c.error) << c.name.toStdString();
        } else {
            const ImportedData data = importer.import_file(path);
            EXPECT_EQ(data.file_path, path);
        }
    }
    // The 24 comment bytes make three binary records.
    const ImportedData binary = importer.import_file(write(QStringLiteral("b.dat"), comments));
    EXPECT_EQ(binary.data_points.size(), 3u);

    const QString missing = dir.filePath(QStringLiteral("missing.txt"));
    EXPECT_EQ(error_of([&] { importer.import_file(missing); }), "File not found: " + missing.toStdString());
    // An empty path fails the existence check with nothing after the colon.
    EXPECT_EQ(error_of([&] { importer.import_file(QString()); }), "File not found: ");
    // The readers themselves have no existence check: the system's text.
    const std::string no_such = std::make_error_code(std::errc::no_such_file_or_directory).message();
    EXPECT_EQ(error_of([&] { importer._import_inf(missing); }), no_such + ": " + missing.toStdString());
    EXPECT_EQ(error_of([&] { importer._import_txt(missing); }), no_such + ": " + missing.toStdString());
    EXPECT_EQ(error_of([&] { importer._import_dat(missing); }), no_such + ": " + missing.toStdString());
    // The experiment editor reads any file as INF.
    EXPECT_EQ(*importer._import_inf(write(QStringLiteral("params.txt"), "a=b")).parameters_text,
              QStringLiteral("a = b"));
}

TEST_F(ImporterFiles, Directories)
{
    const std::string is_dir = std::make_error_code(std::errc::is_a_directory).message();
    // A TXT or INF directory passes the existence check, and reading it fails with the system's
    // is-a-directory text and the path. A DAT directory instead gives the parse error.
    for (const char* name : {"d.txt", "d.inf"}) {
        const QString path = dir.filePath(QString::fromLatin1(name));
        ASSERT_TRUE(QDir().mkdir(path));
        EXPECT_EQ(error_of([&] { importer.import_file(path); }), is_dir + ": " + path.toStdString());
    }
    const QString dat_dir = dir.filePath(QStringLiteral("d.dat"));
    ASSERT_TRUE(QDir().mkdir(dat_dir));
    EXPECT_EQ(error_of([&] { importer.import_file(dat_dir); }), "Could not parse DAT file");
    // The trailing slash leaves the path with no extension, so dispatch fails before any read.
    EXPECT_EQ(error_of([&] { importer.import_file(dir.path() + QStringLiteral("/d.txt/")); }),
              "Unsupported file format: ");
}

TEST_F(ImporterFiles, UnreadableFile)
{
#ifndef _WIN32
    // A process running as root can read the locked file anyway, so the test cannot work there.
    if (::geteuid() == 0)
        GTEST_SKIP() << "root reads every file";
    const QString locked = write(QStringLiteral("locked.txt"), "1 2\n");
    // Clearing every permission bit makes the open fail. The message is the system's permission
    // text followed by the path.
    ASSERT_TRUE(QFile::setPermissions(locked, QFileDevice::Permissions()));
    const std::string denied = std::make_error_code(std::errc::permission_denied).message();
    EXPECT_EQ(error_of([&] { importer.import_file(locked); }), denied + ": " + locked.toStdString());
#endif
}

TEST_F(ImporterFiles, ModificationTimeWithMicroseconds)
{
    using namespace std::chrono;
    // Sets the modification time to a whole second plus a fraction. Both the import and
    // file_modification_timestamp must then give the local-time seconds from QDateTime followed by
    // six fractional digits, or no fraction when it is zero.
    const auto check = [&](const QString& path, microseconds fraction, const char* suffix) {
        const sys_seconds whole{seconds(1709649000)};  // 2024-03-05 14:30:00 UTC
        // The cast gives the sum in the system clock's own tick, which file_clock::from_sys takes.
        const auto moment = time_point_cast<system_clock::duration>(whole + fraction);
        // The path goes through QFile::encodeName so the filesystem sees the bytes Qt used to
        // create the file.
        std::filesystem::last_write_time(std::filesystem::path(QFile::encodeName(path).toStdString()),
                                         file_clock::from_sys(moment));
        const QString expected =
            QDateTime::fromSecsSinceEpoch(whole.time_since_epoch().count()).toString(u"yyyy-MM-dd'T'HH:mm:ss") +
            QString::fromLatin1(suffix);
        EXPECT_EQ(importer.import_file(path).timestamp, expected) << path.toStdString();
        EXPECT_EQ(file_modification_timestamp(path), expected);
    };
    check(write(QStringLiteral("t.txt"), "1 2\n"), microseconds(123456), ".123456");
    check(write(QStringLiteral("t.inf"), "a=b\n"), microseconds(5), ".000005");
    // Sixteen 0x01 bytes make two binary records, so this DAT import succeeds with no text header.
    check(write(QStringLiteral("t.dat"), std::string(16, '\x01')), microseconds(0), "");
    // A header timestamp takes precedence.
    const QString stamped = write(QStringLiteral("s.txt"), "2024-03-05 14:30:00\n\n1 2\n");
    EXPECT_EQ(importer.import_file(stamped).timestamp, QStringLiteral("2024-03-05T14:30:00"));
}

TEST_F(ImporterFiles, ResultMapping)
{
    const QString path = write(QStringLiteral("r.txt"), "Temperature: 77\n\n1 2.5\n-3 nan\n");
    const ImportedData data = importer.import_file(path);
    const json::Object obj = to_json(data);
    QStringList keys;
    for (const auto& [k, v] : obj)
        keys << k;
    // For a TXT result the mapping has six members in this order, with no parameters_text.
    EXPECT_EQ(keys, QStringList({"data_points", "parameters", "timestamp", "x_axis_label", "y_axis_label",
                                 "file_path"}));
    // Whole numbers dump with ".0" and NaN as a bare NaN.
    EXPECT_EQ(json::dump(obj[0].second), "[[1.0, 2.5], [-3.0, NaN]]");
    EXPECT_EQ(json::dump(obj[1].second), "{\"temperature\": \"77\"}");
    EXPECT_EQ(obj[5].second.as_string(), path);

    const json::Object inf_obj = to_json(inf("a=b"));
    // An INF result adds parameters_text as the third member, for seven in all.
    ASSERT_EQ(inf_obj.size(), 7u);
    EXPECT_EQ(inf_obj[2].first, QStringLiteral("parameters_text"));
    EXPECT_EQ(inf_obj[2].second.as_string(), QStringLiteral("a = b"));

    EXPECT_EQ(importer.supported_formats(), QStringList({".txt", ".dat", ".inf"}));
}

TEST(ImporterValidate, Mappings)
{
    // Builds an object in the order given, from Latin-1 keys.
    const auto obj = [](std::initializer_list<std::pair<const char*, json::Value>> members) {
        json::Object o;
        for (const auto& [k, v] : members)
            o.emplace_back(QString::fromLatin1(k), v);
        return o;
    };
    const json::Array one_point = {json::Value(json::Array{json::Value(1.0), json::Value(2.0)})};
    struct Case {
        json::Object data;
        bool valid;
    };
    // An empty object fails. A parameters or parameters_text member passes even when null or
    // empty. data_points passes only as a non-empty array, not as an empty array, a string or an
    // object.
    const Case cases[] = {
        {obj({}), false},
        {obj({{"parameters", json::Value()}}), true},
        {obj({{"parameters_text", json::Value(QString())}}), true},
        {obj({{"data_points", json::Value(json::Array{})}}), false},
        {obj({{"data_points", json::Value(one_point)}}), true},
        {obj({{"data_points", json::Value(QStringLiteral("[[1, 2]]"))}}), false},
        {obj({{"data_points", json::Value(json::Object{})}, {"timestamp", json::Value(QString())}}), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SpectrometerImporter::validate_data(c.data), c.valid) << describe(c.data);
    // An ImportedData passed directly, even one default-constructed with no points, is accepted.
    EXPECT_TRUE(SpectrometerImporter::validate_data(ImportedData{}));
}

}  // namespace
