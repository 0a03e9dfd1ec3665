// A spectrometer file imported as a new experiment of the workspace.
#pragma once

#include "json.h"

#include <QString>

#include <cstdint>
#include <stdexcept>

namespace veltrano {

class Database;
class SpectrometerImporter;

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

// Reads the file and stores it as a new experiment with one spectrum; returns
// the experiment's id. Throws InvalidImportData when the result is not usable,
// and passes on the importer's and the store's errors. An experiment created
// before the spectrum insert failed stays in the store.
std::int64_t import_as_new_experiment(Database& db, const SpectrometerImporter& importer, const QString& path);

}  // namespace veltrano
