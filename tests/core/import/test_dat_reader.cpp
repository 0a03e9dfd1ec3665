/*
 * Tests the DAT reader, which first tries the bytes as a text table and, only when that fails,
 * reads them as binary pairs of little-endian float32 x and y values. A text table keeps the
 * timestamp and parameters from its header line. Binary data has no header, so the timestamp comes
 * from the supplied modification time and the parameters stay empty. Binary pairs that exceed the
 * store's point limit are refused.
 */
#include "import_test_support.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <limits>
#include <string>

namespace {

using namespace import_test;

// Emits x then y as float32 bit patterns, least significant byte first, so each point takes 8
// bytes.
std::string float_record(float x, float y)
{
    std::string s;
    for (const float f : {x, y}) {
        const auto bits = std::bit_cast<std::uint32_t>(f);
        for (int k = 0; k < 4; ++k)
            s += static_cast<char>((bits >> (8 * k)) & 0xFF);
    }
    return s;
}

TEST(DatReader, TextFirstThenBinary)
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

    // NaN, both infinities, a value near the float32 maximum, the smallest denormal and negative
    // zero must all survive unchanged as doubles.
    const std::string binary = float_record(1.5f, -2.25f) +
                               float_record(std::numeric_limits<float>::quiet_NaN(),
                                            std::numeric_limits<float>::infinity()) +
                               float_record(-std::numeric_limits<float>::infinity(), 3.0e38f) +
                               float_record(1e-45f, -0.0f);
    const ImportedData data = dat(binary);
    EXPECT_TRUE(same_points(data.data_points, {{1.5, -2.25}, {NaN, INF}, {-INF, double(3.0e38f)}, {double(1e-45f), 0}}))
        << describe(data.data_points);
    EXPECT_TRUE(data.parameters.empty());
    EXPECT_FALSE(data.parameters_text);
    // Binary data has no header, so the timestamp falls back to the supplied modification time.
    EXPECT_EQ(data.timestamp, QStringLiteral("mtime"));
    EXPECT_EQ(data.x_axis_label, QStringLiteral("Wavelength (nm)"));
    EXPECT_EQ(data.y_axis_label, QStringLiteral("Intensity"));

    // Comment-only text: binary when the length is a non-zero multiple of 8.
    EXPECT_EQ(dat("# only comment!\n").data_points.size(), 2u);
    EXPECT_EQ(error_of([&] { dat("# only comment\n"); }), "Could not parse DAT file");
}

TEST(DatReader, BinaryPairsTooManyForTheStoreAreRefused)
{
    // Zero bytes are no text table; as pairs they are one point too many.
    const std::string bytes((MAX_SPECTRUM_POINTS + 1) * 8, '\0');
    const std::string error = error_of([&] { import_dat_bytes(bytes_of(bytes), QStringLiteral("f.dat"), fake_mtime); });
    EXPECT_EQ(error.rfind("Спектр не помещается в журнал: в нём 18518519 точек", 0), 0u) << error;
}

}  // namespace
