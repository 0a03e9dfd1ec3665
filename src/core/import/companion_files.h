// The other files of a data set that lie beside the one the user picked
// (X.DSC beside X.DTA, X.par beside X.spc), whatever the letter case of
// either extension.
#pragma once

#include <QString>

#include <optional>

namespace veltrano::detail {

// `file_path` up to (not including) the full stop of its extension.
QString path_stem(const QString& file_path);

// The existing file stem + "." + `extension` in any letter case, the exact
// upper- and lower-case spellings tried first.
std::optional<QString> find_companion(const QString& file_path, const QString& extension);

}  // namespace veltrano::detail
