/*
 * Tests the INF reader through the inf helper. Each text must give a normalised parameters_text
 * and a parameters object whose keys read "[Section].key" inside a section and are bare otherwise.
 * A line with '=' splits at its first '='; a line without one is read as columns only when key and
 * value are apart by a wide enough gap, and lines that fit neither are dropped. Every result has
 * no data points, the fixed axis labels and the helper's "mtime" timestamp, and must pass
 * validate_data.
 */
#include "import_test_support.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace import_test;

TEST(InfReader, Lines)
{
    struct Case {
        const char* what;
        std::string content;
        const char* text;
        Pairs parameters;
    };
    // Worked case: in "a=1, b=2, a=3" the later a overwrites the value 1 with 3 but keeps a's
    // first place, so parameters come out a then b, while the text keeps all three lines.
    const Case cases[] = {
        {"sections and assignments",
         "[Elexsys680par]\nCenterField = 3480\nSweepWidth=200\n",
         "[Elexsys680par]\nCenterField = 3480\nSweepWidth = 200",
         {{"[Elexsys680par].CenterField", "3480"}, {"[Elexsys680par].SweepWidth", "200"}}},
        {"'=' before the column test", "Comments   a=b", "Comments   a = b", {{"Comments   a", "b"}}},
        {"empty sides", "Key =\n=\n \t= x = y\t\n", "Key = \n = \n = x = y", {{"Key", ""}, {"", "x = y"}}},
        {"column lines stay unqualified",
         "[S]\nER032M center field (Gauss)   3480.000\n  Key  9.5\n   Key  9.5\nKey 9.5\nKey\t\t1\n",
         "[S]\nER032M center field (Gauss) = 3480.000\nKey = 9.5\n = Key  9.5\nKey = 1",
         {{"ER032M center field (Gauss)", "3480.000"}, {"Key", "1"}, {"", "Key  9.5"}}},
        {"indented bracket lines", " [A]\n  [B]\n   [C]\nx=1\n", " = [C]\nx = 1", {{"", "[C]"}, {"x", "1"}}},
        {"trailing whitespace is no part of a line",
         "[S] \t\nx = 1  \nK  v \u00a0\n",
         "[S]\nx = 1\nK = v",
         {{"[S].x", "1"}, {"K", "v"}}},
        {"later entries replace earlier ones in place",
         "a=1\nb=2\na=3\n",
         "a = 1\nb = 2\na = 3",
         {{"a", "3"}, {"b", "2"}}},
        {"sections change",
         "[A]\nx=1\n[B]\nx=2\n[A]\nx=3\n",
         "[A]\nx = 1\n[B]\nx = 2\n[A]\nx = 3",
         {{"[A].x", "3"}, {"[B].x", "2"}}},
        {"a byte-order mark spoils the first section",
         "\xef\xbb\xbf[Elexsys680par]\r\nCenterField = 3480\r\n[B]\rx=1\r",
         "CenterField = 3480\n[B]\nx = 1",
         {{"CenterField", "3480"}, {"[B].x", "1"}}},
        {"no usable line", "single\n\n \t \nkey value\n[\n]\n", "", {}},
        {"empty file", "", "", {}},
    };
    for (const Case& c : cases) {
        const ImportedData data = inf(c.content);
        ASSERT_TRUE(data.parameters_text) << c.what;
        EXPECT_EQ(*data.parameters_text, QString::fromUtf8(c.text)) << c.what;
        EXPECT_EQ(data.parameters, object_of(c.parameters)) << c.what << ": " << describe(data.parameters);
        EXPECT_TRUE(data.data_points.empty());
        EXPECT_EQ(data.timestamp, QStringLiteral("mtime"));
        EXPECT_EQ(data.x_axis_label, QStringLiteral("Field (G)"));
        EXPECT_EQ(data.y_axis_label, QStringLiteral("Intensity"));
        // validate_data accepts these results without data points because parameters_text is
        // present.
        EXPECT_TRUE(SpectrometerImporter::validate_data(to_json(data)));
    }
}

}  // namespace
