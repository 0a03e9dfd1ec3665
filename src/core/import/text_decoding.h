// Text as the importer reads it: UTF-8 with bytes outside well-formed
// sequences dropped and a byte-order mark kept.
#pragma once

#include <QByteArrayView>
#include <QString>

namespace veltrano {

// UTF-8 to UTF-16; bytes that are no part of a well-formed sequence are
// dropped without a trace, and a byte-order mark stays (QString::fromUtf8
// would strip the mark and put U+FFFD for the rest).
QString decode_utf8(QByteArrayView bytes);

namespace detail {

// True when no byte is above 0x7F: such text needs no decoding.
bool is_ascii(QByteArrayView bytes);

}  // namespace detail
}  // namespace veltrano
