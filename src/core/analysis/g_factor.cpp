/*
 * Reads the microwave frequency from an experiment's stored parameters and decides whether its
 * spectra can be drawn against g, converting between frequency, field and g with the header's
 * constant. microwave_frequency asks the two parameter parsers for a numeric "frequency" member in
 * turn, then falls back to scanning the raw text and mapping through detail::raw_parameter and
 * reading the value with detail::number_with_unit. g_axis_frequency first rejects a named
 * non-field axis and unusable point data, and only then calls microwave_frequency with the first
 * row's measurement parameters. Every failure comes back as a Lookup with no value and a Russian
 * reason, never as an exception.
 */
#include "g_factor.h"

#include "native_parameters.h"
#include "report_parser.h"

#include <QRegularExpression>
#include <QStringList>

#include <cmath>

namespace veltrano::analysis {

namespace {

// Only a member stored as a JSON number counts; a string such as "9.5 GHz" gives nothing here,
// which sends microwave_frequency on to its raw-text fallback.
std::optional<double> number_member(const json::Object& params, const char* key)
{
    const json::Value* value = json::find(params, QString::fromLatin1(key));
    if (!value || !value->is_number())
        return std::nullopt;
    return value->as_double();
}

// An absent or non-string member gives an empty string, which g_axis_frequency reads as "no axis
// named".
QString text_member(const json::Object& params, const char* key)
{
    const json::Value* value = json::find(params, QString::fromLatin1(key));
    return value && value->is_string() ? value->as_string().trimmed() : QString();
}

// Drops a section or device prefix up to the first dot, so "Bridge.Frequency" gives "Frequency"; a
// key with no dot, or whose first dot is its last character, is only trimmed.
QString short_key(const QString& key)
{
    const qsizetype dot = key.indexOf(u'.');
    // "Power in dB." keeps its point: only a prefix ends in the first one.
    if (dot < 0 || dot == key.size() - 1)
        return key.trimmed();
    return key.mid(dot + 1).trimmed();
}

// Keys under which the vocabularies keep the microwave frequency; a text
// there that is no number is worth its own reason.
bool is_frequency_key(const QString& key)
{
    // Matching is done on the lower-cased key, so "MWFQ" and "Microwave Frequency (GHz)" both
    // match.
    const QString k = key.toLower();
    return k == u"frequency" || k == u"mwfq" || k == u"mf" || k == u"frequencymon" ||
           k.contains(u"microwave frequency");
}

// Twelve significant digits in 'g' form keep a quoted value short, for example "-9.5" or "0",
// without binary rounding noise.
QString shown_number(double value)
{
    return QString::number(value, 'g', 12);
}

}  // namespace

// Example: 9.5 GHz at 339.4 mT gives 71.447735 × 9.5 / 339.4 ≈ 2.000; g_axis_frequency refuses
// non-positive fields before a g axis is drawn.
double g_factor(double frequency_ghz, double field_mt)
{
    return G_TIMES_MT_PER_GHZ * frequency_ghz / field_mt;
}

// The inverse of g_factor: 9.5 GHz with g = 2.0023 gives about 339.0 mT.
double resonance_field_mt(double frequency_ghz, double g)
{
    return G_TIMES_MT_PER_GHZ * frequency_ghz / g;
}

// Only the front row is looked at, and an empty mapping is returned as nothing, so the parsers see
// no mapping rather than an empty one.
std::optional<json::Object> first_measurement_params(std::span<const SpectrumRecord> spectra)
{
    if (spectra.empty() || spectra.front().measurement_params.empty())
        return std::nullopt;
    return spectra.front().measurement_params;
}

Lookup microwave_frequency(const std::optional<QString>& parameters_text,
                           const std::optional<json::Object>& measurement_params)
{
    // The parsed vocabulary wins; the native one is asked only when the first has no numeric
    // "frequency".
    std::optional<double> frequency = number_member(
        report_parser::parse_parameters(parameters_text, measurement_params), "frequency");
    if (!frequency)
        frequency = number_member(report_parser::parse_native_parameters(parameters_text, measurement_params),
                                  "frequency");
    // A number that is found but is zero, negative, infinite or NaN ends the search with a reason
    // quoting it; the raw fallback is not tried then.
    if (frequency) {
        if (std::isfinite(*frequency) && *frequency > 0)
            return {frequency, {}};
        return {std::nullopt, QStringLiteral("Частота СВЧ в параметрах эксперимента должна быть положительной "
                                             "(указано %1 ГГц)")
                                  .arg(shown_number(*frequency))};
    }
    // Reached only when neither parser gave a number; among the raw lines whose key looks like a
    // frequency, the last one wins.
    const std::optional<QString> raw = detail::raw_parameter(parameters_text, measurement_params, is_frequency_key);
    // "-1" is how EMXplus files say that nothing was entered.
    if (raw && !raw->trimmed().isEmpty() && raw->trimmed() != u"-1") {
        const auto number = detail::number_with_unit(*raw);
        // A frequency written with its unit ("9.5 GHz"), which the parameter records leave out.
        const struct {
            const char16_t* unit;
            double ghz;
        } units[] = {{u"GHz", 1.0}, {u"MHz", 1e-3}, {u"kHz", 1e-6}, {u"Hz", 1e-9}};
        for (const auto& u : units) {
            if (number && number->first > 0 && std::isfinite(number->first) && number->second == QStringView(u.unit))
                return {number->first * u.ghz, {}};
        }
        // A leading number that is zero or negative gets the positivity reason, quoting the raw
        // text rather than the parsed number.
        if (number && !(number->first > 0))
            return {std::nullopt, QStringLiteral("Частота СВЧ в параметрах эксперимента должна быть положительной "
                                                 "(указано «%1»)")
                                      .arg(raw->trimmed())};
        // Any other raw value, such as text with no leading number or one followed by an unlisted
        // unit, is reported as not a number.
        return {std::nullopt,
                QStringLiteral("Частота СВЧ в параметрах эксперимента не число: «%1»").arg(raw->trimmed())};
    }
    return {std::nullopt, QStringLiteral("В параметрах эксперимента нет частоты СВЧ")};
}

// Checks run in a fixed order and the first failure is returned: the axis name, then every row's
// points, and the frequency last.
Lookup g_axis_frequency(const std::optional<QString>& parameters_text, std::span<const SpectrumRecord> spectra)
{
    const std::optional<json::Object> measurement = first_measurement_params(spectra);
    QString axis_name = text_member(report_parser::parse_parameters(parameters_text, measurement), "xnam");
    if (axis_name.isEmpty())
        axis_name = text_member(report_parser::parse_native_parameters(parameters_text, measurement), "xnam");
    // Only an axis named exactly "Field" passes; a missing name is taken as a field axis.
    if (!axis_name.isEmpty() && axis_name != u"Field")
        return {
            std::nullopt,
            QStringLiteral("Спектр записан не по магнитному полю (ось «%1»): g-фактор не определён").arg(axis_name)};

    // Rows with no points are skipped; only when every row is empty does the result become "no
    // data".
    bool any_points = false;
    for (const SpectrumRecord& spectrum : spectra) {
        const Points& points = spectrum.data_points;
        if (points.empty())
            continue;
        any_points = true;
        // A single point can set no direction, so it is refused outright.
        if (points.size() < 2)
            return {std::nullopt, QStringLiteral("Спектр состоит из одной точки")};
        // The direction is unset until the second point fixes it and each later step must repeat
        // it: 1,2,3 and 3,2,1 pass, 1,2,2 and 1,3,2 fail. It is reset for each row, so one row may
        // rise while another falls.
        int direction = 0;
        for (std::size_t i = 0; i < points.size(); ++i) {
            if (!std::isfinite(points[i].x) || !std::isfinite(points[i].y))
                return {std::nullopt, QStringLiteral("В спектре есть нечисловые или бесконечные значения")};
            // g divides by the field, so a zero or negative field has no g.
            if (!(points[i].x > 0))
                return {std::nullopt, QStringLiteral("Поле в спектре не положительно: g-фактор не определён")};
            if (i == 0)
                continue;
            const int step = points[i].x > points[i - 1].x ? 1 : (points[i].x < points[i - 1].x ? -1 : 0);
            if (step == 0 || (direction != 0 && step != direction))
                return {std::nullopt, QStringLiteral("Значения поля в спектре не монотонны")};
            direction = step;
        }
    }
    if (!any_points)
        return {std::nullopt, QStringLiteral("Нет данных спектра")};
    // Reached only when every row passed; the frequency is read with the first row's measurement
    // parameters.
    return microwave_frequency(parameters_text, measurement);
}

namespace detail {

// Text lines are searched first and the mapping only when no text line matched; within each source
// a later match overwrites an earlier one.
std::optional<QString> raw_parameter(const std::optional<QString>& parameters_text,
                                     const std::optional<json::Object>& measurement_params,
                                     const std::function<bool(const QString& key)>& matches)
{
    std::optional<QString> found;
    if (parameters_text) {
        static const QRegularExpression COLUMNS(QStringLiteral("\\s{2,}"));
        static const QRegularExpression BLANK(QStringLiteral("\\s+"));
        for (const QString& raw : report_parser::split_lines(*parameters_text)) {
            const QString line = raw.trimmed();
            // Blank lines, "[...]" section headers and "#" comments carry no parameter.
            if (line.isEmpty() || line.startsWith(u'[') || line.startsWith(u'#'))
                continue;
            QString key;
            QString value;
            const qsizetype eq = line.indexOf(u'=');
            const QRegularExpressionMatch column = COLUMNS.match(line);
            // Split rules in order: a run of two or more blanks before any "=" separates columns,
            // else the first "=", else the first blank run; a single word is skipped. "MWFQ    9.5
            // GHz" gives key "MWFQ" and value "9.5 GHz", and "Bridge.MWFQ 9.5" splits at its one
            // blank.
            if (column.hasMatch() && (eq < 0 || column.capturedStart() < eq)) {
                key = line.left(column.capturedStart());
                value = line.mid(column.capturedEnd());
            } else if (eq >= 0) {
                key = line.left(eq);
                value = line.mid(eq + 1);
            } else if (const QRegularExpressionMatch blank = BLANK.match(line); blank.hasMatch()) {
                key = line.left(blank.capturedStart());
                value = line.mid(blank.capturedEnd());
            } else {
                continue;
            }
            // "KEY    = value": the blanks before the sign are alignment.
            value = value.trimmed();
            if (value.startsWith(u'='))
                value = value.mid(1).trimmed();
            // The matcher sees the key with its prefix stripped, so "Bridge.MWFQ" is tested as
            // "MWFQ".
            if (matches(short_key(key.trimmed())))
                found = value;
        }
    }
    if (found)
        return found;
    if (measurement_params) {
        for (const auto& [key, value] : *measurement_params) {
            if (!matches(short_key(key)))
                continue;
            // Strings are trimmed and numbers written with 17 significant digits so they read back
            // to the same double; members of other types leave the earlier match in place.
            if (value.is_string())
                found = value.as_string().trimmed();
            else if (value.is_number())
                found = QString::number(value.as_double(), 'g', 17);
        }
    }
    return found;
}

std::optional<std::pair<double, QString>> number_with_unit(const QString& text)
{
    // Accepts an optional sign, digits with a dot or comma fraction (or a fraction alone) and an
    // exponent; whatever follows is the unit. "1,5e3 Hz" gives 1500 and "Hz", "-1" gives -1 with
    // no unit, and text starting with a letter gives nothing.
    static const QRegularExpression NUMBER(
        QStringLiteral("^\\s*([-+]?(?:\\d+(?:[.,]\\d*)?|[.,]\\d+)(?:[eE][-+]?\\d+)?)\\s*(.*)$"));
    const QRegularExpressionMatch match = NUMBER.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    QString digits = match.captured(1);
    digits.replace(u',', u'.');
    bool ok = false;
    const double value = digits.toDouble(&ok);
    if (!ok)
        return std::nullopt;
    return std::pair(value, match.captured(2).trimmed());
}

}  // namespace detail

}  // namespace veltrano::analysis
