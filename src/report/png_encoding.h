// PNG files of figures, written without Qt's image writer.
#pragma once

#include <QByteArray>
#include <QImage>

namespace veltrano::plot {

// An 8-bit RGB PNG of an opaque image, with its resolution, at a zlib level
// from 0 to 9. Qt's writer spends most of its time choosing a filter for
// every row; figures are mostly flat colour, where no filter costs a few per
// cent of size and halves the time. Every pixel is kept.
QByteArray encode_png(const QImage& image, int level);

}  // namespace veltrano::plot
