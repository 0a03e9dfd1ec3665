// The parameter vocabularies of the spectrometers' own files: the BES3T
// descriptor (Xepr) and the ESP/WinEPR .par file, read from a parameters
// text or from a spectrum's measurement parameters into the normalised record
// of the report parser.
#pragma once

#include "json.h"

#include <QString>

#include <optional>

namespace veltrano::report_parser {

// The BES3T form (source "bes3t") or the ESP form (source "esp"), with the
// keys source, name, comments, operator, date, time, frequency (GHz), power
// (W), power_db, centerfield and sweepwidth (G), gain (dB, whole), npoint,
// time_of_sweep (min), number_of_scan, modulation (G), temperature (K), xnam,
// xmin, xwid (G or ns), experiment and sct_norm; null where missing. Empty
// when neither text nor mapping is of these formats.
json::Object parse_native_parameters(const std::optional<QString>& parameters_text,
                                     const std::optional<json::Object>& measurement_params);

// A type code from the experiment kind the file names (JEX, EXPT): "endor"
// for ENDOR, "time_sweep" for a time sweep; nothing for others.
std::optional<QString> classify_by_experiment(const std::optional<QString>& experiment);
// The figure label of those codes; nothing for the other codes.
std::optional<QString> native_spectrum_type_label(const QString& code);
// The instrument of the "bes3t" and "esp" sources; nothing for others.
std::optional<QString> native_spectrometer_model(const QString& source);

}  // namespace veltrano::report_parser
