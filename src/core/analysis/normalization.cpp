/*
 * Gathers the four intensity divisors of an experiment from its stored parameters and multiplies
 * the chosen ones together. normalization_factors parses the parameters once into the parsed and
 * native vocabularies and hands them, or the raw text and mapping, to one reader per factor; each
 * reader returns a Lookup holding either the value or a Russian reason. FACTOR_TEXTS is indexed by
 * the enumerator's value, so its order must follow NormalizationFactor. normalization_divisor uses
 * those stored names to pick which present factors to multiply.
 */
#include "normalization.h"

#include "native_parameters.h"
#include "report_parser.h"

#include <cmath>

namespace veltrano::analysis {

namespace {

// Indexed by the enum's value (Scans 0 up to ConversionTime 3); factor_text and factor_from_text
// both depend on this order.
constexpr const char* FACTOR_TEXTS[] = {"scans", "gain", "power", "conversion_time"};

// Unlike the numeric-only reader in g_factor.cpp, a string with a leading number is accepted and
// its unit dropped: "20 dB" gives 20.
std::optional<double> number_member(const json::Object& params, const char* key)
{
    const json::Value* value = json::find(params, QString::fromLatin1(key));
    if (!value)
        return std::nullopt;
    if (value->is_number())
        return value->as_double();
    if (value->is_string()) {
        if (const auto number = detail::number_with_unit(value->as_string()))
            return number->first;
    }
    return std::nullopt;
}

// Tells which vocabulary the parameters came in; gain reads its value differently for "esp" and
// "bes3t".
QString source_of(const json::Object& params)
{
    const json::Value* value = json::find(params, u"source");
    return value && value->is_string() ? value->as_string() : QString();
}

// Absent gives the caller's reason; a non-finite or non-positive value gives a reason naming the
// factor and quoting the value; anything else passes through unchanged.
Lookup positive(std::optional<double> value, const QString& what, const QString& missing)
{
    if (!value)
        return {std::nullopt, missing};
    if (!std::isfinite(*value) || *value <= 0)
        return {std::nullopt, QStringLiteral("%1 в параметрах эксперимента недопустимо (%2)")
                                  .arg(what, QString::number(*value, 'g', 12))};
    return {value, {}};
}

// Each name is compared case-insensitively with the whole key, not as a substring.
bool key_is(const QString& key, std::initializer_list<const char16_t*> names)
{
    for (const char16_t* name : names) {
        if (key.compare(QStringView(name), Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// A raw value with its unit in the given table, or a unit-less value as the
// default unit; a unit the table does not know gives nothing.
std::optional<double> raw_in(const std::optional<QString>& raw,
                             std::initializer_list<std::pair<const char16_t*, double>> units)
{
    // No raw value, or one with no leading number, gives nothing.
    if (!raw)
        return std::nullopt;
    const auto number = detail::number_with_unit(*raw);
    if (!number)
        return std::nullopt;
    // A bare number is taken in the default unit, so with an empty table only bare numbers pass
    // and "42 dB" gives nothing.
    if (number->second.isEmpty())
        return number->first;
    for (const auto& [unit, factor] : units) {
        // Units must match exactly, case included: "ms" is known, "MS" is not.
        if (number->second == QStringView(unit))
            return number->first * factor;
    }
    return std::nullopt;
}

Lookup scans(const json::Object& params, const json::Object& native)
{
    const QString missing = QStringLiteral("В параметрах эксперимента нет числа сканов");
    // A native "sct_norm" of "true" in any case means the scans are already averaged, so no scan
    // divisor is offered at all.
    if (const json::Value* norm = json::find(native, u"sct_norm");
        norm && norm->is_string() && norm->as_string().trimmed().compare(u"true", Qt::CaseInsensitive) == 0)
        return {std::nullopt, QStringLiteral("Данные уже усреднены по сканам (SctNorm)")};
    // The parsed vocabulary is asked first, the native one only when it has no number of scans.
    std::optional<double> n = number_member(params, "number_of_scan");
    if (!n)
        n = number_member(native, "number_of_scan");
    return positive(n, QStringLiteral("Число сканов"), missing);
}

Lookup gain(const std::optional<QString>& text, const std::optional<json::Object>& measurement,
            const json::Object& params, const json::Object& native)
{
    const QString missing = QStringLiteral("В параметрах эксперимента нет усиления приёмника");
    // Decibels to a linear amplitude factor: 20 dB gives 10, 40 dB gives 100, 0 dB gives 1.
    const auto from_db = [](std::optional<double> db) {
        return db ? std::optional(std::pow(10.0, *db / 20.0)) : std::nullopt;
    };
    // The parsed vocabulary's source wins; the native one's is used when the first is empty.
    const QString source = !source_of(params).isEmpty() ? source_of(params) : source_of(native);
    if (source == u"esp") {
        // RRG is the linear receiver gain; the record keeps it only rounded to whole dB.
        const auto linear = raw_in(
            detail::raw_parameter(text, measurement, [](const QString& key) { return key == u"RRG"; }), {});
        return positive(linear, QStringLiteral("Усиление приёмника"), missing);
    }
    if (source == u"bes3t") {
        // The record rounds the gain to whole dB: the raw value is taken.
        std::optional<double> db = raw_in(
            detail::raw_parameter(text, measurement, [](const QString& key) { return key == u"RCAG"; }), {});
        // Without RCAG, "Gain" is read with or without a "dB" unit.
        if (!db)
            db = raw_in(detail::raw_parameter(text, measurement, [](const QString& key) { return key == u"Gain"; }),
                        {{u"dB", 1.0}});
        return positive(from_db(db), QStringLiteral("Усиление приёмника"), missing);
    }
    // The Elexsys and EMXplus vocabularies give the gain in dB.
    if (const std::optional<double> db = number_member(params, "gain"))
        return positive(from_db(db), QStringLiteral("Усиление приёмника"), missing);
    return {std::nullopt, missing};
}

Lookup power(const json::Object& params, const json::Object& native)
{
    // An attenuation in dB alone does not give the power.
    const QString missing = QStringLiteral("В параметрах эксперимента нет мощности СВЧ");
    // Watts are turned into mW and the divisor is their square root: 0.02 W is 20 mW, giving about
    // 4.47. A non-positive value is reported in mW.
    std::optional<double> watts = number_member(params, "power");
    if (!watts)
        watts = number_member(native, "power");
    const Lookup mw = positive(watts ? std::optional(*watts * 1000.0) : std::nullopt, QStringLiteral("Мощность СВЧ"),
                               missing);
    if (!mw.value)
        return mw;
    return {std::sqrt(*mw.value), {}};
}

Lookup conversion_time(const std::optional<QString>& text, const std::optional<json::Object>& measurement)
{
    // Matches a few exact key names case-insensitively, or any key containing "conversion time".
    const std::optional<QString> raw = detail::raw_parameter(text, measurement, [](const QString& key) {
        return key_is(key, {u"ConvTime", u"RCT", u"Conversion Time", u"Conversion time (ms)"}) ||
               key.contains(u"conversion time", Qt::CaseInsensitive);
    });
    // Everything is converted to ms: "40.96 ms", "0.04096 s" and "40960 us" all give 40.96, and a
    // bare number is taken as ms.
    const std::optional<double> ms = raw_in(raw, {{u"ms", 1.0}, {u"s", 1e3}, {u"us", 1e-3}, {u"\u00B5s", 1e-3}});
    // A value that was found but could not be read, such as one in an unlisted unit like "40 ns",
    // gets its own reason quoting the raw text rather than the "missing" one.
    if (raw && !ms)
        return {std::nullopt,
                QStringLiteral("Время преобразования в параметрах эксперимента не число: «%1»").arg(*raw)};
    return positive(ms, QStringLiteral("Время преобразования"),
                    QStringLiteral("В параметрах эксперимента нет времени преобразования"));
}

}  // namespace

QString factor_text(NormalizationFactor factor)
{
    // The enumerator's value indexes FACTOR_TEXTS, so it must be one of the four declared factors.
    return QString::fromLatin1(FACTOR_TEXTS[static_cast<std::size_t>(factor)]);
}

// An exact, case-sensitive match against the stored names; an unknown name gives nothing.
std::optional<NormalizationFactor> factor_from_text(QStringView text)
{
    for (NormalizationFactor factor : NORMALIZATION_FACTORS) {
        if (text == QLatin1StringView(FACTOR_TEXTS[static_cast<std::size_t>(factor)]))
            return factor;
    }
    return std::nullopt;
}

QStringList factor_texts()
{
    QStringList texts;
    for (NormalizationFactor factor : NORMALIZATION_FACTORS)
        texts.append(factor_text(factor));
    return texts;
}

NormalizationFactors normalization_factors(const std::optional<QString>& parameters_text,
                                           const std::optional<json::Object>& measurement_params)
{
    // Each parser runs once, and its result is shared by every factor reader below.
    const json::Object params = report_parser::parse_parameters(parameters_text, measurement_params);
    const json::Object native = report_parser::parse_native_parameters(parameters_text, measurement_params);
    NormalizationFactors result;
    result.factors[static_cast<std::size_t>(NormalizationFactor::Scans)] = scans(params, native);
    result.factors[static_cast<std::size_t>(NormalizationFactor::Gain)] = gain(parameters_text, measurement_params,
                                                                               params, native);
    result.factors[static_cast<std::size_t>(NormalizationFactor::Power)] = power(params, native);
    result.factors[static_cast<std::size_t>(NormalizationFactor::ConversionTime)] = conversion_time(parameters_text,
                                                                                                    measurement_params);
    return result;
}

NormalizationDivisor normalization_divisor(const NormalizationFactors& factors, const QStringList& chosen)
{
    NormalizationDivisor result;
    // The loop follows the enum order, so a name listed twice in chosen counts once and unknown
    // names are never looked at. Example: scans 4 and power about 1.414 (2 mW) chosen give a
    // divisor of about 5.657 with applied set; an empty list leaves 1.0 and false.
    for (NormalizationFactor factor : NORMALIZATION_FACTORS) {
        if (!chosen.contains(factor_text(factor)))
            continue;
        // A chosen factor with no value is skipped silently; it neither changes the divisor nor
        // sets applied.
        if (const std::optional<double> value = factors[factor].value) {
            result.divisor *= *value;
            result.applied = true;
        }
    }
    return result;
}

}  // namespace veltrano::analysis
