// A spectrometer file imported as a new experiment of the workspace.
#pragma once

#include "json.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <stdexcept>

namespace veltrano {

class Database;
class SpectrometerImporter;
struct ImportedSpectra;

// The importer gave a result that is not usable; the workspace shows this case
// in its own box, apart from other import failures.
class InvalidImportData : public std::runtime_error {
public:
    InvalidImportData();
};

// The mapping as a Python dict literal: {'key': 'value', ...}, texts quoted and
// escaped as Python's repr() does it.
QString literal_form(const json::Object& mapping);
// One value in that form; texts quoted, other values as Python writes them.
QString literal_form(const json::Value& value);

// Reads the file and stores it as a new experiment with its spectra; returns
// the experiment's id. Throws InvalidImportData when the result is not usable,
// and passes on the importer's and the store's errors. The experiment and its
// spectra are one transaction: stored whole or not at all; a file of the
// spectrometers' own formats brings its parameters text and its axis kind and
// unit. `notices` receives what the user should hear about the file,
// `warnings` what may make the stored result wrong.
std::int64_t import_as_new_experiment(Database& db, const SpectrometerImporter& importer, const QString& path,
                                      QStringList* notices = nullptr, QStringList* warnings = nullptr);

// The display settings (axis kind and unit) the file's axis asks for, or an
// empty object.
json::Object display_settings_of(const ImportedSpectra& spectra);
// Every row of the file under the experiment, in one transaction; the axis
// kind and unit go into the experiment's stored metadata record.
void add_spectra(Database& db, std::int64_t experiment_id, const ImportedSpectra& spectra);

}  // namespace veltrano
