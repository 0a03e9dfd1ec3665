// The DAT reader: a TXT table, or else raw binary pairs of little-endian
// single-precision values.
#pragma once

#include "file_bytes.h"
#include "imported_data.h"

#include <QByteArrayView>
#include <QString>

namespace veltrano {

// The file read whole, then as import_dat_bytes. An unreadable file gives no
// pair either way, so it fails as DAT after its modification time is taken.
ImportedData import_dat_file(const QString& file_path);
// `file_path` only fills the result and is handed to `modified` when the
// result needs a modification timestamp.
ImportedData import_dat_bytes(QByteArrayView bytes, const QString& file_path,
                              ModifiedTimestamp modified = file_modification_timestamp);

}  // namespace veltrano
