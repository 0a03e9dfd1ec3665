// What reading one file yields when a file may hold several spectra: the
// spectrometers' own formats keep real and imaginary parts and the slices of
// a 2D set in one file.
#pragma once

#include "imported_data.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace veltrano {

// The most slices of a 2D set that are stored; the rest is left out with a notice.
inline constexpr long long MAX_SLICES = 512;

struct ImportedSpectra {
    std::vector<ImportedData> rows;  // in storing order, at least one
    std::optional<QString> parameters_text;  // the experiment's parameters text, when the file has one
    // Display settings for the experiment (metadata spectrum_x_axis and
    // spectrum_x_unit); empty when the axis unit has no kind of its own.
    QString x_axis_kind;
    QString x_unit;
    QStringList notices;  // what the user should hear about (a set cut short, ...)
    // What may well make the result wrong (a line of thousands of numbers
    // read as one point): shown as a warning after the import.
    QStringList warnings;
};

// A reader of one spectrum as one that may give several.
inline ImportedSpectra single_spectrum(ImportedData data)
{
    ImportedSpectra spectra;
    spectra.warnings = std::move(data.warnings);
    data.warnings.clear();
    spectra.rows.push_back(std::move(data));
    return spectra;
}

}  // namespace veltrano
