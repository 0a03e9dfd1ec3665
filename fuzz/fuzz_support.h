// What the fuzz targets share: a fixed file time, a check that stops the run
// where libFuzzer sees it, and two files cut from one input.
#pragma once

#include <QByteArrayView>
#include <QString>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace veltrano::fuzzing {

inline QString fixed_mtime(const QString&)
{
    return QStringLiteral("2000-01-01T00:00:00");
}

inline void check(bool condition)
{
    if (!condition)
        std::abort();
}

// The first two bytes (little-endian) give the first file's length; the rest
// after it is the second file.
struct TwoFiles {
    QByteArrayView first;
    QByteArrayView second;
};

inline TwoFiles split_two_files(const std::uint8_t* data, std::size_t size)
{
    const std::size_t length = std::min<std::size_t>(data[0] | std::size_t(data[1]) << 8, size - 2);
    const auto* text = reinterpret_cast<const char*>(data + 2);
    return {QByteArrayView(text, static_cast<qsizetype>(length)),
            QByteArrayView(text + length, static_cast<qsizetype>(size - 2 - length))};
}

}  // namespace veltrano::fuzzing
