// The INF reader: a Bruker Elexsys or EMXplus parameter file, which holds
// parameters and no spectrum.
#pragma once

#include "file_bytes.h"
#include "imported_data.h"

#include <QByteArrayView>
#include <QString>

namespace veltrano {

// The file read whole, then as import_inf_bytes; the system's error when it
// cannot be read. The experiment editor reads any file the user picks this way.
ImportedData import_inf_file(const QString& file_path);
// `file_path` only fills the result and is handed to `modified` for the
// result's timestamp.
ImportedData import_inf_bytes(QByteArrayView bytes, const QString& file_path,
                              ModifiedTimestamp modified = file_modification_timestamp);

}  // namespace veltrano
