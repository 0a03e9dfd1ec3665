// Spectrometer parameter vocabularies of the Bruker Elexsys E680 and EMXplus,
// name parsing, classification, and the per-experiment report context.
// Everything here is a pure function of its arguments (and today's date).
#pragma once

#include "database.h"
#include "json.h"

#include <QDate>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace veltrano::report_parser {

// Normalised key -> Elexsys parameter name, in table order.
extern const std::vector<std::pair<QString, QString>> ELEXSYS_KEYS;

// Empty, or the Elexsys form (source "elexsys680"), or the EMXplus form
// (source "emxplus"); every key of a form present, null when missing.
using NormalizedParams = json::Object;

NormalizedParams parse_parameters(const std::optional<QString>& parameters_text,
                                  const std::optional<json::Object>& measurement_params);

struct NameInfo {
    std::optional<double> temperature_k;
    std::optional<QString> material;
};
NameInfo parse_name(const std::optional<QString>& name);
json::Object to_json(const NameInfo& info);  // {"temperature_k": ..., "material": ...}

// "odmr", "t1", "t2", "ese", "cw" or "field_sweep"; "endor" or "time_sweep"
// when the experiment kind a file names (JEX) says so.
QString classify_experiment(const std::optional<QString>& name, const std::optional<QString>& x_axis_name,
                            const std::optional<QString>& comments, std::optional<double> modulation,
                            const std::optional<QString>& experiment = std::nullopt);

// A stored number or decimal text (comma or point); -1, empty text and null give default_value.
std::optional<double> norm_float(const json::Value& value, std::optional<double> default_value = std::nullopt);

using Section = std::vector<std::pair<QString, QString>>;  // ordered key -> value
using Sections = std::vector<std::pair<QString, Section>>;  // ordered name -> section

// The lines of a text, split at every Unicode line break.
QStringList split_lines(const QString& text);

// The text form of a stored value: text as is, whole numbers as their digits,
// other numbers in their shortest form (-1.0, 1e-05, nan, inf), booleans as
// True/False, null as empty text.
QString text_form(const json::Value& value);

// ---- report context and text

struct ReportContext {
    QString sample_rod;
    QString temperature_str;
    QString spectrometer_model;
    QString date_registered;
    QString spectrum_type_label;
    QString axis_range;
    QString format_date_today;
    NormalizedParams params;
};
json::Object to_json(const ReportContext& context);  // params nested

ReportContext build_report_context(const ExperimentRecord& experiment, const std::vector<SpectrumRecord>& spectra,
                                   const QDate& today = QDate::currentDate());

QString format_field(std::optional<double> value);
QString format_power_scientific(std::optional<double> value);
// The text form without a trailing "dB" (any letter case) and the blanks before it.
QString strip_db(const json::Value& value);
QString format_registered_date(const NormalizedParams& params);
QString axis_range_str(const NormalizedParams& params, const QString& x_axis_name, std::optional<double> start,
                       std::optional<double> width);
QString get_spectrum_type_label(const QString& code, const QString& x_axis_name);
QString get_spectrometer_model(const QString& source, const QString& comments);
QString format_date_today(const QDate& today = QDate::currentDate());

// Genitive month names, 1..12.
QString genitive_month(int month);

// The readers and helpers behind the entry points, shared by this module's files.
namespace detail {

std::optional<std::int64_t> norm_int(const json::Value& value,
                                     std::optional<std::int64_t> default_value = std::nullopt);
Sections parse_ini_sections(const QString& text);
Section parse_emx_lines(const QString& text);
std::optional<json::Object> get_elexsys_from_sections(const Sections& sections);
std::optional<json::Object> get_elexsys_from_flat_dict(const json::Object& flat);
std::optional<QString> normalize_emx_key(const QString& key);
json::Object get_emx_from_params(const json::Object& params);
std::pair<std::optional<QString>, std::optional<QString>> parse_emx_date(const std::optional<QString>& text);
// The first n characters (code points, not UTF-16 units) of a text.
QString left_chars(const QString& text, qsizetype n);
// Digits and the minus sign as superscripts.
QString sup(const QString& text);

}  // namespace detail

}  // namespace veltrano::report_parser
