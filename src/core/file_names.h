// File names as the system holds them. On Linux a name is any bytes; Qt reads
// a name that is not UTF-8 with replacement characters, which name no file.
// Here each byte of an invalid sequence becomes the lone surrogate U+DC80 +
// (byte - 0x80) and goes back to that byte, so that every name round-trips.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace veltrano {

// A name as the system gave it (an argument, a folder entry).
QString decode_file_name(QByteArrayView bytes);
// The bytes to open the file by; QFile::encodeName for every name that
// decode_file_name did not have to escape.
QByteArray encode_file_name(const QString& name);

}  // namespace veltrano
