/*
 * Checks that encode_png writes PNG data which Qt's own reader decodes back to the same pixels and
 * dots-per-metre, across several image formats and compression levels. It also checks that even a
 * fast level compresses a plot-like image well. figure_like supplies that image.
 */
#include "png_encoding.h"

#include <QBuffer>
#include <QImageReader>
#include <QPainter>

#include <gtest/gtest.h>

#include <cmath>

namespace {

using veltrano::plot::encode_png;

// Draws one-pixel-wide segments of a sine with amplitude h/3 about the middle row, antialiased.
// Most pixels stay white and compress well, while the curve's edges get in-between colours.
QImage figure_like(int w, int h)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(0x21, 0x96, 0xF3), 2.5));
    for (int x = 0; x + 1 < w; ++x)
        painter.drawLine(QPointF(x, h / 2.0 + h / 3.0 * std::sin(x / 17.0)),
                         QPointF(x + 1, h / 2.0 + h / 3.0 * std::sin((x + 1) / 17.0)));
    painter.end();
    return image;
}

TEST(PngEncoding, DecodesToEveryPixelWithItsResolution)
{
    const QImage figure = figure_like(333, 121);
    QImage noise(64, 48, QImage::Format_RGB32);
    for (int y = 0; y < noise.height(); ++y)
        for (int x = 0; x < noise.width(); ++x)
            noise.setPixel(x, y, qRgb((x * 37 + y * 11) % 256, (x * y) % 256, (255 - x * 3) % 256));
    // The RGB888 conversion holds 333 × 3 = 999 bytes of pixels per row, which QImage pads to
    // 1000. Equal pixels after decoding therefore show that rows are taken at their stride.
    const struct {
        const char* name;
        QImage image;
    } cases[] = {
        {"figure", figure},
        {"one pixel", figure.copy(5, 5, 1, 1)},
        {"noise", noise},
        {"a view with padded rows", figure.copy(3, 2, 101, 37)},
        {"another format", figure.convertToFormat(QImage::Format_RGB888)},
        {"opaque with an alpha channel", figure.convertToFormat(QImage::Format_ARGB32)},
    };
    for (const auto& c : cases) {
        for (const int level : {0, 1, 3, 9}) {
            QImage image = c.image;
            image.setDotsPerMeterX(5906);  // 150 dpi
            image.setDotsPerMeterY(5906);
            QByteArray bytes = encode_png(image, level);
            QBuffer buffer(&bytes);
            QImageReader reader(&buffer, "png");
            const QImage decoded = reader.read();
            ASSERT_FALSE(decoded.isNull())
                << c.name << " level " << level << ": " << reader.errorString().toStdString();
            EXPECT_EQ(decoded.convertToFormat(QImage::Format_RGB32), image.convertToFormat(QImage::Format_RGB32))
                << c.name << " level " << level;
            EXPECT_EQ(decoded.dotsPerMeterX(), 5906) << c.name;
            EXPECT_EQ(decoded.dotsPerMeterY(), 5906) << c.name;
        }
    }
}

TEST(PngEncoding, FasterLevelsStillShrinkAFigure)
{
    const QImage figure = figure_like(800, 500);
    // At three bytes per pixel, 800 × 500 × 3 = 1,200,000, so level 1 must stay under 120,000
    // bytes.
    const qsizetype raw = qsizetype(3) * figure.width() * figure.height();
    EXPECT_LT(encode_png(figure, 1).size(), raw / 10);
    EXPECT_LE(encode_png(figure, 9).size(), encode_png(figure, 1).size());
}

}  // namespace
