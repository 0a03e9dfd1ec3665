// Reads spectrometer files: TXT and DAT spectra, INF parameter files, the
// Bruker BES3T and ESP/WinEPR data sets. Each format has its own reader under
// import/; the importer picks one by the file's extension.
#pragma once

#include "import/bes3t_reader.h"
#include "import/dat_reader.h"
#include "import/esp_reader.h"
#include "import/imported_data.h"
#include "import/imported_spectra.h"
#include "import/inf_reader.h"
#include "import/txt_reader.h"
#include "json.h"

#include <QString>
#include <QStringList>

namespace veltrano {

class SpectrometerImporter {
public:
    // ".txt", ".dat", ".inf", ".dsc", ".dta", ".par", ".spc"
    const QStringList& supported_formats() const;

    // The first spectrum of the file.
    ImportedData import_file(const QString& file_path) const;
    // Every spectrum of the file, in storing order.
    ImportedSpectra import_spectra(const QString& file_path) const;
    // The readers without the existence check.
    ImportedData import_txt(const QString& file_path) const;
    ImportedData import_dat(const QString& file_path) const;
    ImportedData import_inf(const QString& file_path) const;
    Points parse_alternative_format(const QStringList& lines) const;

    // True when the mapping has parameters_text or parameters, else when it has
    // a non-empty data_points list.
    static bool validate_data(const json::Object& data);
    static bool validate_data(const ImportedData& data);
};

}  // namespace veltrano
