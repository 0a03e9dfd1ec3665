// The TXT reader: a numeric table with an optional free-text header.
#pragma once

#include "imported_data.h"
#include "file_bytes.h"

#include <QByteArrayView>
#include <QString>
#include <QStringList>

namespace veltrano {

// The file read whole, then as import_txt_bytes; the system's error when it
// cannot be read.
ImportedData import_txt_file(const QString& file_path);
// `file_path` only fills the result and is handed to `modified` when the
// header gives no timestamp.
ImportedData import_txt_bytes(QByteArrayView bytes, const QString& file_path,
                              ModifiedTimestamp modified = file_modification_timestamp);

namespace detail {

// The axis labels of a spectrum table; the DAT reader gives them too.
inline const QString SPECTRUM_X_LABEL = QStringLiteral("Wavelength (nm)");
inline const QString SPECTRUM_Y_LABEL = QStringLiteral("Intensity");

// The second chance of the reader, on lines already split: a line is cut at
// its commas, else at its semicolons, and its first two pieces make the pair.
Points parse_alternative_format(const QStringList& lines);

}  // namespace detail
}  // namespace veltrano
