/*
 * Tests lanczos_scaled against null and invalid sizes, output size and pixel format, constant
 * colours, same-size scaling, full transparency, alpha edges, and the placement and coverage of a
 * downscaled shape. Helpers build repeatable noise input and check that each premultiplied pixel's
 * colour channels are no greater than its alpha. Another helper measures the largest per-channel
 * difference between two pixels. Results are expected in Format_ARGB32_Premultiplied, and most
 * comparisons allow one level of rounding per channel.
 */
#include "image_scaling.h"

#include <gtest/gtest.h>

#include <QPainter>

#include <algorithm>
#include <cstdint>
#include <cstdlib>

using namespace veltrano;

namespace {

// Every premultiplied pixel must have its colour channels within its alpha.
::testing::AssertionResult premultiplied_valid(const QImage& img)
{
    // Stops at the first pixel whose red, green or blue exceeds its alpha and reports its
    // coordinates and hex value. An image with no pixels passes.
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const QRgb p = img.pixel(x, y);
            if (qRed(p) > qAlpha(p) || qGreen(p) > qAlpha(p) || qBlue(p) > qAlpha(p))
                return ::testing::AssertionFailure() << "pixel " << x << "," << y << " = " << std::hex << p;
        }
    return ::testing::AssertionSuccess();
}

// Fills a straight-alpha image from a linear congruential generator with a fixed seed. Every run
// therefore sees the same pixels, and alpha varies freely from pixel to pixel.
QImage noise_image(int w, int h)
{
    QImage img(w, h, QImage::Format_ARGB32);
    std::uint32_t state = 12345;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // The unsigned 32-bit state wraps on overflow, and its whole value, top byte included,
            // becomes the ARGB pixel.
            state = state * 1664525u + 1013904223u;
            img.setPixel(x, y, state);
        }
    return img;
}

// Serves as the tolerance measure. For example, alpha 255 and red 10 against alpha 254 and red 12,
// with the other channels equal, gives 2.
int max_channel_diff(QRgb a, QRgb b)
{
    return std::max({std::abs(qAlpha(a) - qAlpha(b)), std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                     std::abs(qBlue(a) - qBlue(b))});
}

}  // namespace

// A null source, or a zero or negative target width or height, must give a null image rather than
// a clamped size.
TEST(LanczosScaled, NullOrEmptyGivesNull)
{
    EXPECT_TRUE(lanczos_scaled(QImage(), 16, 16).isNull());
    const QImage img = noise_image(8, 8);
    EXPECT_TRUE(lanczos_scaled(img, 0, 16).isNull());
    EXPECT_TRUE(lanczos_scaled(img, 16, 0).isNull());
    EXPECT_TRUE(lanczos_scaled(img, -4, 16).isNull());
}

TEST(LanczosScaled, ExactSizeAndPremultipliedFormat)
{
    struct Case {
        int sw, sh, dw, dh;
    };
    // The sizes cover plain downscaling, upscaling from one pixel, growing on one axis while
    // shrinking on the other, reduction to a single pixel, and a large reduction.
    const Case cases[] = {
        {48, 48, 16, 16}, {1, 1, 5, 3}, {10, 7, 23, 2}, {3, 3, 1, 1}, {1920, 1080, 1600, 1000}, {7, 40, 40, 7},
    };
    for (const auto& c : cases) {
        const QImage out = lanczos_scaled(noise_image(c.sw, c.sh), c.dw, c.dh);
        EXPECT_EQ(out.size(), QSize(c.dw, c.dh)) << c.sw << "x" << c.sh << " -> " << c.dw << "x" << c.dh;
        EXPECT_EQ(out.format(), QImage::Format_ARGB32_Premultiplied);
        EXPECT_TRUE(premultiplied_valid(out));
    }
}

TEST(LanczosScaled, ConstantColourStaysConstant)
{
    // Non-premultiplied input colours; the result holds them premultiplied.
    const QRgb colours[] = {qRgba(200, 100, 50, 255), qRgba(33, 150, 243, 128), qRgba(255, 255, 255, 255),
                            qRgba(0, 0, 0, 255), qRgba(76, 175, 80, 10)};
    const QSize sizes[] = {{16, 16}, {100, 3}, {5, 77}, {1, 1}};
    for (QRgb c : colours) {
        QImage img(37, 23, QImage::Format_ARGB32);
        img.fill(c);
        for (QSize s : sizes) {
            const QImage out = lanczos_scaled(img, s.width(), s.height());
            // The expected value is premultiplied: for qRgba(33, 150, 243, 128), each colour
            // channel is compared against roughly half its straight value, with alpha 128.
            const QRgb expected = qPremultiply(c);
            // A filter with negative lobes can overshoot, so worst records the largest deviation
            // over the whole output before the single comparison.
            int worst = 0;
            for (int y = 0; y < out.height(); ++y)
                for (int x = 0; x < out.width(); ++x)
                    worst = std::max(worst, max_channel_diff(out.pixel(x, y), expected));
            EXPECT_LE(worst, 1) << std::hex << c << std::dec << " -> " << s.width() << "x" << s.height();
        }
    }
}

TEST(LanczosScaled, IdentitySizeKeepsPixels)
{
    // The source is converted to premultiplied first so that it is compared in the same form the
    // result uses.
    const QImage src = noise_image(31, 17).convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const QImage out = lanczos_scaled(src, 31, 17);
    int worst = 0;
    for (int y = 0; y < 17; ++y)
        for (int x = 0; x < 31; ++x)
            worst = std::max(worst, max_channel_diff(out.pixel(x, y), src.pixel(x, y)));
    EXPECT_LE(worst, 1);
}

TEST(LanczosScaled, TransparentStaysTransparent)
{
    QImage img(48, 48, QImage::Format_ARGB32);
    img.fill(qRgba(255, 0, 0, 0));  // colour under zero alpha must not show
    for (QSize s : {QSize(16, 16), QSize(100, 60)}) {
        // With zero alpha everywhere, each output pixel must be exactly 0, so the red hidden under
        // zero alpha must contribute nothing.
        const QImage out = lanczos_scaled(img, s.width(), s.height());
        for (int y = 0; y < out.height(); ++y)
            for (int x = 0; x < out.width(); ++x)
                ASSERT_EQ(out.pixel(x, y), 0u) << x << "," << y;
    }
}

TEST(LanczosScaled, NoDarkFringeAtTransparentEdge)
{
    // Bright orange on transparent black: a filter that ignores alpha would
    // mix the black in and darken the edge. The colour is read back in
    // straight (non-premultiplied) form, whatever the result's format.
    const QRgb orange = qRgba(255, 152, 0, 255);
    QImage img(48, 48, QImage::Format_ARGB32);
    img.fill(qRgba(0, 0, 0, 0));
    for (int y = 0; y < 48; ++y)
        for (int x = 17; x < 48; ++x)
            img.setPixel(x, y, orange);
    // A 3:1 reduction, a non-integer reduction and an enlargement place the edge at column 17
    // differently relative to output pixel boundaries.
    for (QSize s : {QSize(16, 16), QSize(13, 13), QSize(150, 150)}) {
        const QImage scaled = lanczos_scaled(img, s.width(), s.height());
        EXPECT_TRUE(premultiplied_valid(scaled));
        const QImage out = scaled.convertToFormat(QImage::Format_ARGB32);
        bool saw_partial = false;
        for (int y = 0; y < out.height(); ++y)
            for (int x = 0; x < out.width(); ++x) {
                const QRgb p = out.pixel(x, y);
                if (qAlpha(p) < 32)
                    continue;  // too faint for its colour to be measured
                // At least one pixel with partial alpha must appear, which shows the edge was
                // filtered rather than copied hard.
                saw_partial |= qAlpha(p) < 250;
                const QRgb c = p;
                // Seen in straight form, edge pixels must still read as the source orange (red
                // 255, green 152, blue 0) within a few levels; any black mixed in would lower red
                // and green.
                ASSERT_GE(qRed(c), 245) << s.width() << ": " << x << "," << y << " " << std::hex << p;
                ASSERT_GE(qGreen(c), 145) << s.width() << ": " << x << "," << y << " " << std::hex << p;
                ASSERT_LE(qBlue(c), 8) << s.width() << ": " << x << "," << y << " " << std::hex << p;
            }
        EXPECT_TRUE(saw_partial) << "the edge should be soft at " << s.width();
    }
}

TEST(LanczosScaled, DownscaleKeepsCentredShapeCentred)
{
    // A 30-pixel disc centred in a 48x48 transparent icon, drawn with antialiasing.
    QImage icon(48, 48, QImage::Format_ARGB32_Premultiplied);
    icon.fill(Qt::transparent);
    {
        QPainter p(&icon);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0x21, 0x96, 0xF3));
        p.drawEllipse(QRectF(9, 9, 30, 30));
    }
    const QImage out = lanczos_scaled(icon, 16, 16);
    ASSERT_EQ(out.size(), QSize(16, 16));
    // The alpha-weighted centroid uses pixel centres (x + 0.5), so a shape centred on the 16-pixel
    // grid gives 8.0 on both axes.
    double sum = 0, sx = 0, sy = 0;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            const int a = qAlpha(out.pixel(x, y));
            sum += a;
            sx += a * (x + 0.5);
            sy += a * (y + 0.5);
            // The circle is symmetric about both centre lines.
            EXPECT_LE(std::abs(a - qAlpha(out.pixel(15 - x, y))), 1) << x << "," << y;
            EXPECT_LE(std::abs(a - qAlpha(out.pixel(x, 15 - y))), 1) << x << "," << y;
        }
    ASSERT_GT(sum, 0);
    EXPECT_NEAR(sx / sum, 8.0, 0.02);
    EXPECT_NEAR(sy / sum, 8.0, 0.02);
    // Solid in the middle, clear in the corners.
    EXPECT_EQ(qAlpha(out.pixel(8, 8)), 255);
    EXPECT_EQ(qAlpha(out.pixel(0, 0)), 0);
    // Coverage is kept: the disc covers the same share of the image.
    EXPECT_NEAR(sum / 255.0 / 256.0, 3.14159 * 15 * 15 / (48.0 * 48.0), 0.01);
}
