// The Bruker ESP/WinEPR reader (ESP300/380, ECS, EMX with WinEPR): a text
// parameter file (.par) and a binary data file (.spc) beside it.
#pragma once

#include "file_bytes.h"
#include "imported_spectra.h"

#include <QByteArrayView>
#include <QString>

namespace veltrano {

// `file_path` may name either file; the other must lie beside it (.spc is a
// foreign spectroscopy extension too, so it is never read without its .par).
ImportedSpectra import_esp_file(const QString& file_path);
// The files' bytes; `file_path` fills the rows and is handed to `modified`.
ImportedSpectra read_esp(QByteArrayView parameters, QByteArrayView data, const QString& file_path,
                         ModifiedTimestamp modified = file_modification_timestamp);

}  // namespace veltrano
