// Renders the program's SVG artwork into the PNG and ICO files it loads at
// run time. Run at build time with QT_QPA_PLATFORM=offscreen.
//
//   render_resources png <width> <height> <out_dir> <in.svg>...
//       each in.svg -> out_dir/<name>.png
//   render_resources ico <in.svg> <out.ico> <size>...
//       one ICO holding the picture at every size

#include <QBuffer>
#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QSaveFile>
#include <QSvgRenderer>
#include <QtEndian>

#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

struct Failure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

[[noreturn]] void fail(const QString& text)
{
    throw Failure(text.toStdString());
}

// Qt SVG warns about what it cannot draw and then draws without it; such
// artwork must be fixed, not shipped.
QStringList& svg_warnings()
{
    static QStringList list;
    return list;
}

void collect_warning(QtMsgType type, const QMessageLogContext&, const QString& text)
{
    if (type != QtDebugMsg && type != QtInfoMsg)
        svg_warnings().append(text);
}

QImage render_svg(const QString& path, int width, int height)
{
    svg_warnings().clear();
    const QtMessageHandler previous = qInstallMessageHandler(collect_warning);
    QSvgRenderer renderer(path);
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    if (renderer.isValid()) {
        QPainter painter(&image);
        painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
        renderer.render(&painter, QRectF(0, 0, width, height));
    }
    qInstallMessageHandler(previous);
    if (!renderer.isValid() || !svg_warnings().isEmpty())
        fail(QStringLiteral("cannot render %1: %2").arg(path, svg_warnings().join(QStringLiteral("; "))));
    return image;
}

void write_file(const QString& path, const QByteArray& bytes)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        fail(QStringLiteral("cannot write %1: %2").arg(path, file.errorString()));
}

bool fully_opaque(const QImage& image)
{
    for (int y = 0; y < image.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(row[x]) != 255)
                return false;
    }
    return true;
}

// Opaque pictures (the background) are stored without an alpha channel,
// which makes the file markedly smaller.
QByteArray png_bytes(const QImage& image)
{
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    const QImage out = fully_opaque(argb) ? argb.convertToFormat(QImage::Format_RGB32) : argb;
    if (!out.save(&buffer, "PNG"))
        fail(QStringLiteral("cannot encode PNG"));
    return bytes;
}

void put16(QByteArray& out, quint16 v)
{
    const quint16 le = qToLittleEndian(v);
    out.append(reinterpret_cast<const char*>(&le), 2);
}

void put32(QByteArray& out, quint32 v)
{
    const quint32 le = qToLittleEndian(v);
    out.append(reinterpret_cast<const char*>(&le), 4);
}

// A classic 32-bit DIB entry (BGRA rows bottom-up, then the 1-bit AND mask),
// which every Windows version and icon tool reads.
QByteArray dib_bytes(const QImage& source)
{
    const QImage image = source.convertToFormat(QImage::Format_ARGB32);
    const int w = image.width();
    const int h = image.height();
    const int mask_stride = ((w + 31) / 32) * 4;
    QByteArray out;
    put32(out, 40);  // BITMAPINFOHEADER size
    put32(out, w);
    put32(out, 2 * h);  // colour rows plus mask rows
    put16(out, 1);  // planes
    put16(out, 32);  // bits per pixel
    put32(out, 0);  // BI_RGB
    put32(out, w * h * 4 + mask_stride * h);
    put32(out, 0);
    put32(out, 0);
    put32(out, 0);
    put32(out, 0);
    for (int y = h - 1; y >= 0; --y) {
        const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < w; ++x) {
            out.append(char(qBlue(row[x])));
            out.append(char(qGreen(row[x])));
            out.append(char(qRed(row[x])));
            out.append(char(qAlpha(row[x])));
        }
    }
    for (int y = h - 1; y >= 0; --y) {
        QByteArray mask(mask_stride, '\0');
        const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < w; ++x)
            if (qAlpha(row[x]) == 0)
                mask[x / 8] = char(mask[x / 8] | (0x80 >> (x % 8)));
        out.append(mask);
    }
    return out;
}

// Qt's ICO writer stores a single image, so the file is assembled here:
// DIB entries for the small sizes, a PNG entry for 256 px as Windows expects.
QByteArray ico_bytes(const std::vector<QImage>& images)
{
    std::vector<QByteArray> entries;
    for (const QImage& image : images)
        entries.push_back(image.width() >= 256 ? png_bytes(image) : dib_bytes(image));
    QByteArray out;
    put16(out, 0);  // reserved
    put16(out, 1);  // icon resource
    put16(out, quint16(images.size()));
    quint32 offset = 6 + 16 * quint32(images.size());
    for (std::size_t i = 0; i < images.size(); ++i) {
        const int w = images[i].width();
        const int h = images[i].height();
        out.append(char(w >= 256 ? 0 : w));
        out.append(char(h >= 256 ? 0 : h));
        out.append('\0');  // no palette
        out.append('\0');
        put16(out, 1);  // planes
        put16(out, 32);  // bits per pixel
        put32(out, quint32(entries[i].size()));
        put32(out, offset);
        offset += quint32(entries[i].size());
    }
    for (const QByteArray& entry : entries)
        out.append(entry);
    return out;
}

// Reads the ICO back with Qt's own reader, when it has one, so that a broken
// file fails the build instead of the window icon at run time.
void check_ico(const QString& path, const std::vector<int>& sizes)
{
    if (!QImageReader::supportedImageFormats().contains("ico"))
        return;
    QImageReader reader(path, "ico");
    if (reader.imageCount() != int(sizes.size()))
        fail(QStringLiteral("%1: reads back %2 images instead of %3")
                 .arg(path)
                 .arg(reader.imageCount())
                 .arg(sizes.size()));
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        if (!reader.jumpToImage(int(i)))
            fail(QStringLiteral("%1: cannot seek to image %2").arg(path).arg(i));
        const QImage image = reader.read();
        if (image.size() != QSize(sizes[i], sizes[i]))
            fail(QStringLiteral("%1: image %2 reads back as %3x%4 (%5)")
                     .arg(path)
                     .arg(i)
                     .arg(image.width())
                     .arg(image.height())
                     .arg(reader.errorString()));
    }
}

int to_size(const QString& text)
{
    bool ok = false;
    const int v = text.toInt(&ok);
    if (!ok || v <= 0 || v > 8192)
        fail(QStringLiteral("bad size: %1").arg(text));
    return v;
}

void run(const QStringList& args)
{
    if (args.size() >= 5 && args[0] == QLatin1String("png")) {
        const int w = to_size(args[1]);
        const int h = to_size(args[2]);
        const QString out_dir = args[3];
        for (int i = 4; i < args.size(); ++i) {
            const QString out = out_dir + QLatin1Char('/') + QFileInfo(args[i]).completeBaseName() +
                                QStringLiteral(".png");
            write_file(out, png_bytes(render_svg(args[i], w, h)));
        }
        return;
    }
    if (args.size() >= 4 && args[0] == QLatin1String("ico")) {
        std::vector<int> sizes;
        std::vector<QImage> images;
        for (int i = 3; i < args.size(); ++i) {
            sizes.push_back(to_size(args[i]));
            if (sizes.back() > 256)
                fail(QStringLiteral("ICO images are at most 256 px"));
            images.push_back(render_svg(args[1], sizes.back(), sizes.back()));
        }
        write_file(args[2], ico_bytes(images));
        check_ico(args[2], sizes);
        return;
    }
    fail(
        QStringLiteral("usage: render_resources png <w> <h> <out_dir> <in.svg>... | ico <in.svg> <out.ico> <size>..."));
}

}  // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    try {
        QStringList args = QCoreApplication::arguments();
        args.removeFirst();
        run(args);
    } catch (const Failure& e) {
        std::fprintf(stderr, "render_resources: %s\n", e.what());
        return 1;
    }
    return 0;
}
