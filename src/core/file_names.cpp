/*
 * Converts file names between the system's bytes and QString. On Windows and macOS both directions
 * go to QFile. Elsewhere, decode_file_name turns each byte of an invalid UTF-8 sequence into a
 * lone surrogate in U+DC80..U+DCFF, and encode_file_name turns those back into bytes, so any byte
 * name round-trips.
 */
#include "file_names.h"

#include <QFile>

namespace veltrano {

namespace {

constexpr char16_t ESCAPE_FIRST = 0xDC80;
constexpr char16_t ESCAPE_LAST = 0xDCFF;

// The length of the well-formed UTF-8 sequence at p (shortest form, no
// surrogates, at most U+10FFFF), or 0.
qsizetype sequence_length(const unsigned char* p, const unsigned char* end)
{
    // The lead byte gives the length and the first payload bits. least is the smallest code point
    // that length may carry, so overlong forms fail: C0 80 decodes to 0, below 0x80. Continuation
    // bytes and 0xF8..0xFF as leads give 0.
    const unsigned char b = *p;
    qsizetype length = 0;
    char32_t code = 0;
    char32_t least = 0;
    if ((b & 0xE0) == 0xC0) {
        length = 2;
        code = b & 0x1F;
        least = 0x80;
    } else if ((b & 0xF0) == 0xE0) {
        length = 3;
        code = b & 0x0F;
        least = 0x800;
    } else if ((b & 0xF8) == 0xF0) {
        length = 4;
        code = b & 0x07;
        least = 0x10000;
    } else {
        return 0;
    }
    if (end - p < length)
        return 0;
    for (qsizetype i = 1; i < length; ++i) {
        if ((p[i] & 0xC0) != 0x80)
            return 0;
        code = (code << 6) | (p[i] & 0x3F);
    }
    // Also rejects encoded surrogates: ED A0 80 decodes to U+D800 and gives 0.
    if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return 0;
    return length;
}

bool is_escape(QChar c, bool after_high)
{
    // A low surrogate right after a high one is half of a real pair, not an escaped byte.
    return !after_high && c.unicode() >= ESCAPE_FIRST && c.unicode() <= ESCAPE_LAST;
}

}  // namespace

QString decode_file_name(QByteArrayView bytes)
{
#if defined(_WIN32) || defined(Q_OS_DARWIN)
    return QFile::decodeName(bytes.toByteArray());
#else
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const auto* const end = p + bytes.size();
    QString name;
    name.reserve(bytes.size());
    const unsigned char* run = p;  // start of the well-formed bytes not yet added
    while (p < end) {
        if (*p < 0x80) {
            ++p;
            continue;
        }
        // A valid sequence joins the pending run. An invalid lead or cut-short sequence escapes
        // only its first byte, and the following bytes are examined afresh.
        if (const qsizetype length = sequence_length(p, end)) {
            p += length;
            continue;
        }
        // The pending well-formed run is decoded before the escape. Only bytes 0x80..0xFF reach
        // this point, so 0xDC00 + byte stays within U+DC80..U+DCFF; 0xFF gives U+DCFF.
        name += QString::fromUtf8(reinterpret_cast<const char*>(run), p - run);
        name += QChar(char16_t(0xDC00 + *p));
        run = ++p;
    }
    name += QString::fromUtf8(reinterpret_cast<const char*>(run), end - run);
    return name;
#endif
}

QByteArray encode_file_name(const QString& name)
{
#if defined(_WIN32) || defined(Q_OS_DARWIN)
    return QFile::encodeName(name);
#else
    QByteArray bytes;
    qsizetype run = 0;
    bool after_high = false;
    for (qsizetype i = 0; i < name.size(); ++i) {
        const QChar c = name[i];
        if (is_escape(c, after_high)) {
            bytes += QStringView(name).mid(run, i - run).toUtf8();
            // The escape's value less 0xDC00 is the original byte: U+DC80 gives 0x80.
            bytes += char(c.unicode() - 0xDC00);
            run = i + 1;
        }
        after_high = c.isHighSurrogate();
    }
    // No escape was found, so QFile::encodeName encodes the name as it would any other.
    if (run == 0)
        return QFile::encodeName(name);
    bytes += QStringView(name).mid(run).toUtf8();
    return bytes;
#endif
}

}  // namespace veltrano
