// What reading one spectrometer file yields, whatever its format.
#pragma once

#include "json.h"

#include <QString>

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
};

// The mapping form, keys in this order: data_points, parameters,
// parameters_text (INF only), timestamp, x_axis_label, y_axis_label, file_path.
json::Object to_json(const ImportedData& data);

// Asked by a reader for the modification timestamp of `file_path` when its
// result needs one; may throw ImportError. Tests and fuzzers pass a fixed one.
using ModifiedTimestamp = QString (*)(const QString& file_path);

}  // namespace veltrano
