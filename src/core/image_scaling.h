// High-quality image scaling with a Lanczos-3 filter.
#pragma once

#include <QImage>

namespace veltrano {

// Scales to exactly width x height (aspect ratio not kept); the result is
// ARGB32_Premultiplied. A null image or an empty size gives a null image; the
// image's own size gives the image itself.
QImage lanczos_scaled(const QImage& image, int width, int height);

}  // namespace veltrano
