// File dialog filters of the spectrometers' own data sets, shared by the
// workspace's and the editor's spectrometer import.
#pragma once

#include <QString>

namespace veltrano {

// Added to the spectrometer filter: either file of a data set may be picked.
inline const QString NATIVE_DATA_PATTERNS = QStringLiteral("*.DSC *.dsc *.DTA *.dta *.par *.PAR *.spc *.SPC");
inline const QString BES3T_PATTERNS = QStringLiteral("*.DSC *.dsc");
inline const QString ESP_PATTERNS = QStringLiteral("*.par *.PAR *.spc *.SPC");

}  // namespace veltrano
