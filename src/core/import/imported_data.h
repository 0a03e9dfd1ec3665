// What reading one spectrometer file yields, whatever its format.
#pragma once

#include "json.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <stdexcept>

namespace veltrano {

// The importer's own failures ("No valid data points found in file", ...) and
// file-system errors with the system's text.
class ImportError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct ImportedData {
    Points data_points;  // file order, never sorted
    json::Object parameters;  // text keys -> text values
    std::optional<QString> parameters_text;  // INF only
    QString timestamp;  // local date-time
    QString x_axis_label;
    QString y_axis_label;
    QString file_path;  // exactly as passed in
    // What the user should be warned of although the file was read (numbers
    // passed over, ...); not part of the mapping form.
    QStringList warnings;
};

// The most bytes of one stored text: SQLite's SQLITE_MAX_LENGTH as it is
// built by default (a server's text field holds a little more, 1 GB).
inline constexpr unsigned long long MAX_STORED_TEXT_BYTES = 1'000'000'000;
// The most points of one spectrum: its stored text ("[[x, y], ...]") must
// fit there whatever the numbers are.
inline constexpr unsigned long long MAX_SPECTRUM_POINTS = (MAX_STORED_TEXT_BYTES - 2) / json::LONGEST_POINT_TEXT;

// A spectrum the store could not hold: no other reading of the file helps.
class SpectrumTooLarge : public ImportError {
public:
    using ImportError::ImportError;
};

// SpectrumTooLarge naming the limit when a spectrum of `points` points could
// not be stored; readers call it before they read or allocate the data.
// `more_follow`: the count is where reading stopped, not the whole.
void check_spectrum_points(unsigned long long points, const QString& file_path, bool more_follow = false);

// The mapping form, keys in this order: data_points, parameters,
// parameters_text (INF only), timestamp, x_axis_label, y_axis_label, file_path.
json::Object to_json(const ImportedData& data);

// Asked by a reader for the modification timestamp of `file_path` when its
// result needs one; may throw ImportError. Tests and fuzzers pass a fixed one.
using ModifiedTimestamp = QString (*)(const QString& file_path);

}  // namespace veltrano
