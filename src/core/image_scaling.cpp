#include "image_scaling.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

namespace veltrano {

namespace {

constexpr double LOBES = 3.0;

double lanczos(double x)
{
    x = std::abs(x);
    if (x < 1e-9)
        return 1.0;
    if (x >= LOBES)
        return 0.0;
    const double px = std::numbers::pi * x;
    return LOBES * std::sin(px) * std::sin(px / LOBES) / (px * px);
}

// The taps of one output position: weights for the consecutive source
// positions first, first + 1, ...
struct Taps {
    int first = 0;
    std::vector<float> weights;
};

// Filter taps for mapping src_size samples onto dst_size samples. When
// shrinking, the kernel is stretched by the scale factor so that it also
// acts as the low-pass filter; source positions beyond the edges repeat the
// edge sample.
std::vector<Taps> make_taps(int src_size, int dst_size)
{
    const double scale = double(src_size) / dst_size;
    const double stretch = std::max(scale, 1.0);
    const double support = LOBES * stretch;
    std::vector<Taps> result(dst_size);
    std::vector<double> acc;
    for (int d = 0; d < dst_size; ++d) {
        // Pixel centres line up: the centre of output pixel d lies at this source position.
        const double centre = (d + 0.5) * scale - 0.5;
        const int lo = int(std::floor(centre - support)) + 1;
        const int hi = int(std::ceil(centre + support)) - 1;
        const int first = std::clamp(lo, 0, src_size - 1);
        const int last = std::clamp(hi, 0, src_size - 1);
        acc.assign(last - first + 1, 0.0);
        double sum = 0.0;
        for (int s = lo; s <= hi; ++s) {
            const double w = lanczos((s - centre) / stretch);
            acc[std::clamp(s, 0, src_size - 1) - first] += w;
            sum += w;
        }
        Taps& taps = result[d];
        taps.first = first;
        taps.weights.resize(acc.size());
        for (std::size_t i = 0; i < acc.size(); ++i)
            taps.weights[i] = float(acc[i] / sum);
    }
    return result;
}

}  // namespace

QImage lanczos_scaled(const QImage& image, int width, int height)
{
    if (image.isNull() || width <= 0 || height <= 0)
        return QImage();
    // Premultiplied, so that the colour of transparent pixels cannot bleed
    // into their neighbours (no dark fringes around shapes).
    const QImage src = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (src.isNull())
        return QImage();
    const int sw = src.width();
    const int sh = src.height();
    // At scale 1 the kernel is 1 at the sample and 0 at every neighbour: the
    // filter would copy the image at a cost of two full passes.
    if (sw == width && sh == height)
        return src;

    // Horizontal pass into a float buffer (sh rows of width pixels, channels A, R, G, B).
    const std::vector<Taps> htaps = make_taps(sw, width);
    std::vector<float> mid(std::size_t(width) * sh * 4);
    for (int y = 0; y < sh; ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(src.constScanLine(y));
        float* out = mid.data() + std::size_t(y) * width * 4;
        for (int x = 0; x < width; ++x) {
            const Taps& t = htaps[x];
            float a = 0, r = 0, g = 0, b = 0;
            for (std::size_t i = 0; i < t.weights.size(); ++i) {
                const QRgb p = row[t.first + int(i)];
                const float w = t.weights[i];
                a += w * qAlpha(p);
                r += w * qRed(p);
                g += w * qGreen(p);
                b += w * qBlue(p);
            }
            out[4 * x] = a;
            out[4 * x + 1] = r;
            out[4 * x + 2] = g;
            out[4 * x + 3] = b;
        }
    }

    QImage dst(width, height, QImage::Format_ARGB32_Premultiplied);
    if (dst.isNull())
        return QImage();
    const std::vector<Taps> vtaps = make_taps(sh, height);
    std::vector<float> line(std::size_t(width) * 4);
    const auto to_byte = [](float v, int limit) { return std::clamp(int(std::lround(v)), 0, limit); };
    for (int y = 0; y < height; ++y) {
        const Taps& t = vtaps[y];
        std::fill(line.begin(), line.end(), 0.0f);
        for (std::size_t i = 0; i < t.weights.size(); ++i) {
            const float w = t.weights[i];
            const float* in = mid.data() + std::size_t(t.first + int(i)) * width * 4;
            for (std::size_t k = 0; k < line.size(); ++k)
                line[k] += w * in[k];
        }
        auto* out = reinterpret_cast<QRgb*>(dst.scanLine(y));
        for (int x = 0; x < width; ++x) {
            // Ringing can push a colour above its alpha; a premultiplied
            // pixel must never be brighter than its coverage allows.
            const int a = to_byte(line[4 * x], 255);
            out[x] = qRgba(to_byte(line[4 * x + 1], a), to_byte(line[4 * x + 2], a), to_byte(line[4 * x + 3], a), a);
        }
    }
    return dst;
}

}  // namespace veltrano
