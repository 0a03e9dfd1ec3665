// The Bruker BES3T reader (Xepr, Elexsys, EMXplus, EMXnano, Magnettech): a
// text descriptor (.DSC) and a binary data file (.DTA) beside it, with the
// axis files .XGF/.YGF for non-linear axes.
#pragma once

#include "file_bytes.h"
#include "imported_spectra.h"

#include <QByteArrayView>
#include <QString>

#include <optional>

namespace veltrano {

struct Bes3tFiles {
    QByteArrayView descriptor;
    QByteArrayView data;
    std::optional<QByteArrayView> x_axis;  // .XGF, when it exists
    std::optional<QByteArrayView> y_axis;  // .YGF, when it exists
};

// `file_path` may name either file; the other is looked for beside it.
ImportedSpectra import_bes3t_file(const QString& file_path);
// The files' bytes; `file_path` fills the rows and is handed to `modified`.
ImportedSpectra read_bes3t(const Bes3tFiles& files, const QString& file_path,
                           ModifiedTimestamp modified = file_modification_timestamp);

}  // namespace veltrano
