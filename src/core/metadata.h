// The per-experiment metadata record: experiment date and spectrum display
// settings, kept as one open JSON object whose unknown keys survive every save.
#pragma once

#include "json.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

namespace veltrano::metadata {

inline constexpr const char* EXPERIMENT_DATE = "experiment_date";
inline constexpr const char* SPECTRUM_X_AXIS = "spectrum_x_axis";
inline constexpr const char* SPECTRUM_X_UNIT = "spectrum_x_unit";
inline constexpr const char* SPECTRUM_COLOR = "spectrum_color";
inline constexpr const char* SPECTRUM_Y_SCALE = "spectrum_y_scale";
inline constexpr const char* SPECTRUM_X_LIMITS = "spectrum_x_limits";
inline constexpr const char* SPECTRUM_Y_LIMITS = "spectrum_y_limits";
// {"value": number, "unit": "G^2" or "mT^2", "baseline_order": int,
//  "edge_fraction": number, "integral_baseline_order": int, "spectrum_id": int}
inline constexpr const char* SPECTRUM_DOUBLE_INTEGRAL = "spectrum_double_integral";
inline constexpr const char* DOUBLE_INTEGRAL_VALUE = "value";
inline constexpr const char* DOUBLE_INTEGRAL_UNIT = "unit";
inline constexpr const char* DOUBLE_INTEGRAL_BASELINE_ORDER = "baseline_order";
inline constexpr const char* DOUBLE_INTEGRAL_EDGE_FRACTION = "edge_fraction";
inline constexpr const char* DOUBLE_INTEGRAL_INTEGRAL_BASELINE_ORDER = "integral_baseline_order";
inline constexpr const char* DOUBLE_INTEGRAL_SPECTRUM_ID = "spectrum_id";
// An array of factor names ("scans", "gain", "power", "conversion_time") the
// intensity is divided by; absent means none.
inline constexpr const char* SPECTRUM_NORMALIZATION = "spectrum_normalization";

inline constexpr const char* DEFAULT_X_AXIS = "magnetic_field";
inline constexpr const char* DEFAULT_COLOR = "#2196F3";

// Decodes the column text for readers: NULL or empty counts as "{}"; text that
// is not JSON, or not an object, gives nothing (every reader then uses defaults).
std::optional<json::Object> parse(const std::optional<QString>& text);

// The object a writer starts from: the stored object, or an empty one when the
// text is bad, so that the next save replaces it with a valid record.
json::Object for_writing(const std::optional<QString>& text);

// spectrum_y_scale as a double: a number unchanged, a string converted as a
// decimal number (surrounding whitespace allowed), anything else 1.0.
double y_scale_from(const json::Value* value);

// Converts decimal text the way the y scale does: optional sign, digits, point,
// exponent, nan/inf/infinity, underscores between digits, surrounding whitespace.
std::optional<double> parse_decimal(const QString& text);

// What the details view and the spectrum editor read, with their defaults.
struct DisplaySettings {
    QString x_axis = QString::fromLatin1(DEFAULT_X_AXIS);
    QString x_unit = QStringLiteral("mT");
    double y_scale = 1.0;
    QString color = QString::fromLatin1(DEFAULT_COLOR);
    QStringList normalization;  // as stored, unknown names included
};
DisplaySettings display_settings(const std::optional<QString>& text);

// The strings of spectrum_normalization in stored order; a value that is not
// an array gives none, and members that are not strings are skipped.
QStringList normalization(const json::Object& record);

// Stores the chosen names, followed by the stored names that are not in
// known (kept for whoever wrote them). Nothing left to store removes the key,
// so a record that never had it stays as it was.
void set_normalization(json::Object& record, const QStringList& chosen, const QStringList& known);

// experiment_date as stored, or empty text.
QString experiment_date(const std::optional<QString>& text);

// The stored double integral: a finite number with the unit "G^2" or "mT^2";
// anything else counts as none.
struct DoubleIntegral {
    double value = 0.0;
    QString unit;
};
std::optional<DoubleIntegral> double_integral(const std::optional<QString>& text);

// The settings stored beside it, each only when it is a number of its range.
struct DoubleIntegralSettings {
    std::optional<int> baseline_order;
    std::optional<int> integral_baseline_order;
    std::optional<double> edge_fraction;
    std::optional<std::int64_t> spectrum_id;
};
DoubleIntegralSettings double_integral_settings(const std::optional<QString>& text);

}  // namespace veltrano::metadata
