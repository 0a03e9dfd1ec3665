// Reads spectrometer files: TXT and DAT spectra, INF parameter files.
#pragma once

#include "json.h"

#include <QByteArrayView>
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

// What reading one spectrometer file yields.
struct ImportedData {
    Points data_points;                     // file order, never sorted
    json::Object parameters;                // text keys -> text values
    std::optional<QString> parameters_text; // INF only
    QString timestamp;                      // local date-time
    QString x_axis_label;
    QString y_axis_label;
    QString file_path;                      // exactly as passed in
};

// The mapping form, keys in this order: data_points, parameters,
// parameters_text (INF only), timestamp, x_axis_label, y_axis_label, file_path.
json::Object to_json(const ImportedData& data);

class SpectrometerImporter {
public:
    const QStringList& supported_formats() const;  // ".txt", ".dat", ".inf"

    ImportedData import_file(const QString& file_path) const;
    ImportedData _import_txt(const QString& file_path) const;
    ImportedData _import_dat(const QString& file_path) const;
    ImportedData _import_inf(const QString& file_path) const;
    Points _parse_alternative_format(const QStringList& lines) const;

    // True when the mapping has parameters_text or parameters, else when it has
    // a non-empty data_points list.
    static bool validate_data(const json::Object& data);
    static bool validate_data(const ImportedData& data);
};

// The readers on a file's bytes already in memory. `file_path` only fills the
// result and is handed to `modified`, which is asked for the modification
// timestamp when the result needs one (it may throw ImportError).
using ModifiedTimestamp = QString (*)(const QString& file_path);
// The file's last-write time as a local timestamp; ImportError with the
// system's text when it cannot be read.
QString file_modification_timestamp(const QString& file_path);
ImportedData import_txt_bytes(QByteArrayView bytes, const QString& file_path,
                              ModifiedTimestamp modified = file_modification_timestamp);
ImportedData import_dat_bytes(QByteArrayView bytes, const QString& file_path,
                              ModifiedTimestamp modified = file_modification_timestamp);
ImportedData import_inf_bytes(QByteArrayView bytes, const QString& file_path,
                              ModifiedTimestamp modified = file_modification_timestamp);

}  // namespace veltrano
