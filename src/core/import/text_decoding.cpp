/*
 * Converts UTF-8 to UTF-16, dropping bytes outside well-formed sequences, with a quick check for
 * pure ASCII. decode_utf8 widens pure ASCII through fromLatin1. Otherwise it allocates one UTF-16
 * unit per input byte, copies runs of eight ASCII bytes at once, decodes the rest with
 * utf8_sequence and then truncates to the units written.
 */
#include "text_decoding.h"

#include <cstdint>
#include <cstring>

namespace veltrano {

namespace {

bool continuation(unsigned char c)
{
    return (c & 0xC0) == 0x80;
}

// Length of the well-formed UTF-8 sequence at p (no overlongs, surrogates or
// code points above U+10FFFF), or 0.
int utf8_sequence(const unsigned char* p, const unsigned char* end)
{
    const unsigned char c = p[0];
    const auto left = end - p;
    if (c < 0x80)
        return 1;
    // 0x80 to 0xBF are continuation bytes, and 0xC0 and 0xC1 could only start overlong two-byte
    // forms.
    if (c < 0xC2)
        return 0;
    if (c < 0xE0)
        return left >= 2 && continuation(p[1]) ? 2 : 0;
    if (c < 0xF0) {
        if (left < 3)
            return 0;
        // After E0 the second byte must be at least A0, which rules out overlongs; after ED it
        // must be at most 9F, which rules out surrogates.
        const unsigned char lo = c == 0xE0 ? 0xA0 : 0x80, hi = c == 0xED ? 0x9F : 0xBF;
        return p[1] >= lo && p[1] <= hi && continuation(p[2]) ? 3 : 0;
    }
    if (c < 0xF5) {
        if (left < 4)
            return 0;
        // After F0 the second byte must be at least 90, which rules out overlongs; F4 caps it at
        // 8F, so the result stays at or below U+10FFFF, and leads from F5 up are rejected.
        const unsigned char lo = c == 0xF0 ? 0x90 : 0x80, hi = c == 0xF4 ? 0x8F : 0xBF;
        return p[1] >= lo && p[1] <= hi && continuation(p[2]) && continuation(p[3]) ? 4 : 0;
    }
    return 0;
}

}  // namespace

namespace detail {

bool is_ascii(QByteArrayView bytes)
{
    const char* p = bytes.data();
    const qsizetype n = bytes.size();
    qsizetype i = 0;
    // ORs each 4096-byte block as 8-byte words and tests the high bits once; a 5000-byte input
    // checks one block, then 904 bytes singly.
    while (n - i >= 4096) {
        std::uint64_t acc = 0;
        for (qsizetype k = 0; k < 4096; k += 8) {
            std::uint64_t w;
            std::memcpy(&w, p + i + k, 8);
            acc |= w;
        }
        if (acc & 0x8080808080808080ull)
            return false;
        i += 4096;
    }
    for (; i < n; ++i) {
        if (static_cast<unsigned char>(p[i]) & 0x80)
            return false;
    }
    return true;
}

}  // namespace detail

QString decode_utf8(QByteArrayView bytes)
{
    if (detail::is_ascii(bytes))
        return QString::fromLatin1(bytes);
    // One unit per byte is enough: sequences of 1 to 3 bytes give one unit, and 4 bytes give two.
    QString text(bytes.size(), Qt::Uninitialized);
    char16_t* const begin = reinterpret_cast<char16_t*>(text.data());
    char16_t* d = begin;
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const auto* const end = p + bytes.size();
    while (p < end) {
        while (end - p >= 8) {
            std::uint64_t w;
            std::memcpy(&w, p, 8);
            if (w & 0x8080808080808080ull)
                break;
            for (int k = 0; k < 8; ++k)
                d[k] = p[k];
            d += 8;
            p += 8;
        }
        if (p == end)
            break;
        switch (utf8_sequence(p, end)) {
        case 1: *d++ = *p++; break;
        case 2:
            *d++ = static_cast<char16_t>(((p[0] & 0x1F) << 6) | (p[1] & 0x3F));
            p += 2;
            break;
        case 3:
            *d++ = static_cast<char16_t>(((p[0] & 0x0F) << 12) | ((p[1] & 0x3F) << 6) | (p[2] & 0x3F));
            p += 3;
            break;
        case 4: {
            const char32_t code = ((p[0] & 0x07u) << 18) | ((p[1] & 0x3Fu) << 12) | ((p[2] & 0x3Fu) << 6) |
                                  (p[3] & 0x3Fu);
            *d++ = QChar::highSurrogate(code);
            *d++ = QChar::lowSurrogate(code);
            p += 4;
            break;
        }
        // An ill-formed byte is skipped alone and decoding resumes after it: "A", 0xFF, "B" gives
        // "AB".
        default: ++p; break;
        }
    }
    text.truncate(d - begin);
    return text;
}

}  // namespace veltrano
