/*
 * Writes an 8-bit RGB PNG by hand. encode_png converts the image to RGB32 and writes every row
 * with filter byte 0. It compresses the whole buffer with qCompress and wraps the result in IHDR,
 * an optional pHYs, IDAT and IEND chunks. append_chunk writes each chunk's length, type, data and
 * a CRC from crc32_of, and append_u32 supplies the big-endian integers.
 */
#include "png_encoding.h"

#include <array>
#include <stdexcept>

namespace veltrano::plot {

namespace {

// Table-driven CRC-32, with the table built once on the first call. The inversions on entry and
// exit cancel across calls, so passing an earlier result as crc continues that sum.
quint32 crc32_of(const char* data, qsizetype size, quint32 crc = 0)
{
    static const auto TABLE = [] {
        std::array<quint32, 256> table{};
        for (quint32 n = 0; n < 256; ++n) {
            quint32 c = n;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xedb88320u ^ (c >> 1) : c >> 1;
            table[n] = c;
        }
        return table;
    }();
    crc = ~crc;
    for (qsizetype i = 0; i < size; ++i)
        crc = TABLE[(crc ^ static_cast<quint8>(data[i])) & 0xff] ^ (crc >> 8);
    return ~crc;
}

void append_u32(QByteArray& out, quint32 value)
{
    const char bytes[4] = {char(value >> 24), char(value >> 16), char(value >> 8), char(value)};
    out.append(bytes, 4);
}

// The CRC covers the four type bytes and the data but not the length, which is why start is taken
// only after the length is written.
void append_chunk(QByteArray& out, const char (&type)[5], const char* data, qsizetype size)
{
    append_u32(out, static_cast<quint32>(size));
    const qsizetype start = out.size();
    out.append(type, 4);
    out.append(data, size);
    append_u32(out, crc32_of(out.constData() + start, size + 4));
}

}  // namespace

QByteArray encode_png(const QImage& source, int level)
{
    // RGB32 gives one QRgb per pixel to read with qRed, qGreen and qBlue; no alpha is written.
    const QImage image = source.format() == QImage::Format_RGB32 ? source
                                                                 : source.convertToFormat(QImage::Format_RGB32);
    const int w = image.width();
    const int h = image.height();
    // A 100-pixel row takes 1 + 300 = 301 bytes.
    const qsizetype row_bytes = 1 + 3 * qsizetype(w);  // filter type 0, then R, G, B
    QByteArray raw(row_bytes * h, Qt::Uninitialized);
    auto* out = reinterpret_cast<uchar*>(raw.data());
    for (int y = 0; y < h; ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        *out++ = 0;
        for (int x = 0; x < w; ++x) {
            *out++ = static_cast<uchar>(qRed(row[x]));
            *out++ = static_cast<uchar>(qGreen(row[x]));
            *out++ = static_cast<uchar>(qBlue(row[x]));
        }
    }
    // qCompress gives a zlib stream behind four bytes of length.
    const QByteArray zlib = qCompress(raw, level);
    // Four bytes or fewer leave no zlib stream behind the length prefix for IDAT to carry.
    if (zlib.size() <= 4)
        throw std::runtime_error("не удалось сжать изображение");
    // Releases the raw pixels before the PNG buffer is reserved, so both are not held at once.
    raw = QByteArray();

    QByteArray png;
    png.reserve(zlib.size() + 128);
    png.append("\x89PNG\r\n\x1a\n", 8);
    QByteArray header;
    append_u32(header, static_cast<quint32>(w));
    append_u32(header, static_cast<quint32>(h));
    header.append("\x08\x02\x00\x00\x00", 5);  // 8 bits, RGB, deflate, no filter method, no interlace
    append_chunk(png, "IHDR", header.constData(), header.size());
    // pHYs is written only when both resolutions are positive.
    if (image.dotsPerMeterX() > 0 && image.dotsPerMeterY() > 0) {
        QByteArray phys;
        append_u32(phys, static_cast<quint32>(image.dotsPerMeterX()));
        append_u32(phys, static_cast<quint32>(image.dotsPerMeterY()));
        phys.append('\x01');  // per metre
        append_chunk(png, "pHYs", phys.constData(), phys.size());
    }
    // Skips the four length bytes, so IDAT holds the zlib stream alone.
    append_chunk(png, "IDAT", zlib.constData() + 4, zlib.size() - 4);
    append_chunk(png, "IEND", nullptr, 0);
    return png;
}

}  // namespace veltrano::plot
