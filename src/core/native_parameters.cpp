/*
 * Turns a spectrometer parameter listing into the fixed record the report parser uses. The input
 * is either the stored parameters text, split into entries by entries_of_text, or a JSON mapping
 * whose dotted keys name device entries. Both become a NativeEntries list, searched from the end
 * so the last occurrence of a key wins. form_of identifies the format by counting characteristic
 * keys, then bes3t_form or esp_form fills the null-initialised record from form and converts
 * values into the record's units. The text is tried first, and the mapping only when the text
 * yields no form.
 */
#include "native_parameters.h"

#include "import/instrument_text.h"

#include <QStringList>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

namespace veltrano::report_parser {

namespace {

using detail::lenient_number;

// Entries of either file: plain keys, and device.key for the BES3T device
// blocks (#DSL), whose values carry their own units ("0.50 G").
class NativeEntries {
public:
    // A device entry is stored twice: as "device.key" for exact lookups, and under its bare key in
    // device_keys_. That lets device_value find the key whichever device block it came from.
    void add(const QString& device, const QString& key, const QString& value)
    {
        entries_.emplace_back(device.isEmpty() ? key : device + u'.' + key, value);
        if (!device.isEmpty())
            device_keys_.emplace_back(key, value);
    }

    std::optional<QString> find(QStringView key) const
    {
        // Searching from the back makes a repeated key resolve to its last occurrence.
        for (auto it = entries_.rbegin(); it != entries_.rend(); ++it) {
            if (it->first == key)
                return it->second;
        }
        return std::nullopt;
    }

    // A device entry of any device.
    std::optional<QString> device_value(QStringView key) const
    {
        for (auto it = device_keys_.rbegin(); it != device_keys_.rend(); ++it) {
            if (it->first == key)
                return it->second;
        }
        return std::nullopt;
    }

    // Counts how many of the listed keys are present. The format tests use this count as evidence.
    int count_of(std::initializer_list<const char16_t*> keys) const
    {
        int n = 0;
        for (const char16_t* key : keys)
            n += find(QStringView(key)).has_value() ? 1 : 0;
        return n;
    }

    std::optional<double> number(QStringView key) const
    {
        const std::optional<QString> value = find(key);
        return value ? lenient_number(*value) : std::nullopt;
    }

    bool empty() const { return entries_.empty(); }

private:
    std::vector<std::pair<QString, QString>> entries_;
    std::vector<std::pair<QString, QString>> device_keys_;
};

// Lines "KEY = value" (the stored parameters text) or "KEY value" (the files
// themselves); "[.DVC name, 1.0]" or ".DVC name, 1.0" opens a device block,
// other section lines close it; indented lines continue a value.
NativeEntries entries_of_text(const QString& text)
{
    NativeEntries entries;
    QString device;
    for (const QString& raw : detail::instrument_lines(text)) {
        // Lines that start with whitespace are skipped, so they never create or extend an entry.
        if (raw.isEmpty() || raw.front().isSpace())
            continue;
        QString line = raw.trimmed();
        if (line.startsWith(u'[') && line.endsWith(u']'))
            line = line.mid(1, line.size() - 2).trimmed();
        if (line.startsWith(QStringLiteral(".DVC"))) {
            // The device name is the text between ".DVC" and the first comma. For example, ".DVC
            // mwBridge, 1.0" gives "mwBridge".
            device = line.mid(4).section(u',', 0, 0).trimmed();
            continue;
        }
        // Any other section or comment line ends the current device block, so the keys after it
        // are stored without a device.
        if (line.startsWith(u'#') || line.startsWith(u'*')) {
            device.clear();
            continue;
        }
        qsizetype end = 0;
        // The key ends at the first whitespace or '='. The rest, with one leading '=' removed, is
        // the value, so "MWFQ 9.4e9" and "MWFQ = 9.4e9" read alike.
        while (end < line.size() && !line[end].isSpace() && line[end] != u'=')
            ++end;
        QString value = line.mid(end).trimmed();
        if (value.startsWith(u'='))
            value = value.mid(1).trimmed();
        entries.add(device, line.left(end), detail::without_quotes(value));
    }
    return entries;
}

NativeEntries entries_of_mapping(const json::Object& mapping)
{
    NativeEntries entries;
    for (const auto& [key, value] : mapping) {
        // Members that are not strings are skipped, so numeric values in the mapping never become
        // entries.
        if (!value.is_string())
            continue;
        const qsizetype dot = key.indexOf(u'.');
        // dot > 0 requires a non-empty device part. A key that starts with a dot is kept whole as
        // a plain key.
        if (dot > 0)
            entries.add(key.left(dot), key.mid(dot + 1), value.as_string());
        else
            entries.add(QString(), key, value.as_string());
    }
    return entries;
}

bool is_bes3t(const NativeEntries& e)
{
    // Two of these descriptor keys are enough here. form_of tests this before is_esp, so a listing
    // that matches both is read as the BES3T form.
    return e.count_of({u"XPTS", u"IKKF", u"IRFMT", u"XTYP", u"BSEQ"}) >= 2;
}

bool is_esp(const NativeEntries& e)
{
    return e.find(u"spc_format").has_value() ||
           e.count_of({u"JSS", u"JEX", u"JDA", u"JTM", u"JCO", u"JON", u"JSD", u"HCF", u"HSW", u"GST",
                       u"GSI", u"MF",  u"MP",  u"RMA", u"RRG", u"RCT", u"DOS", u"ANZ", u"SSX", u"SSY"}) >= 3;
}

json::Value number(std::optional<double> d)
{
    return d && std::isfinite(*d) ? json::Value(*d) : json::Value();
}

json::Value whole(std::optional<double> d)
{
    // The 9e15 bound keeps the value below 2^53 (about 9.007e15), so the rounded result fits an
    // int64 exactly. Larger or non-finite values become null.
    return d && std::isfinite(*d) && std::fabs(*d) < 9e15 ? json::Value(static_cast<std::int64_t>(std::llround(*d)))
                                                          : json::Value();
}

json::Value text(const std::optional<QString>& s)
{
    return s ? json::Value(*s) : json::Value();
}

// The product rounded to 15 significant digits: 0.348 T is 3480 G, not
// 3479.9999999999995.
double times(double value, double factor)
{
    const double product = value * factor;
    if (!std::isfinite(product))
        return product;
    char buffer[32];
    // Printing the product with 15 significant digits and parsing it back drops its last binary
    // digits of noise. Non-finite products skip this step and are returned as they are.
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, product, std::chars_format::general, 15).ptr;
    double rounded = product;
    std::from_chars(buffer, end, rounded);
    return rounded;
}

std::optional<double> scaled(std::optional<double> d, double factor)
{
    return d ? std::optional(times(*d, factor)) : std::nullopt;
}

struct UnitFactor {
    const char16_t* unit;
    double factor;
};

// A value with its own unit ("0.50 G", "2.0 mW") in the unit the record
// keeps; a value without a unit is taken as already in it.
std::optional<double> with_unit(const std::optional<QString>& value, std::initializer_list<UnitFactor> units)
{
    if (!value)
        return std::nullopt;
    const std::optional<double> d = lenient_number(*value);
    if (!d)
        return std::nullopt;
    const QString v = value->trimmed();
    qsizetype at = v.size();
    // Walks back over trailing characters that are not digits, points or spaces to find the unit
    // suffix. For example, "0.50 G" gives "G" and "2.0mW" gives "mW".
    while (at > 0 && !v[at - 1].isSpace() && !v[at - 1].isDigit() && v[at - 1] != u'.')
        --at;
    const QString unit = v.mid(at).trimmed();
    if (unit.isEmpty())
        return d;
    for (const UnitFactor& u : units) {
        if (unit == QStringView(u.unit))
            return times(*d, u.factor);
    }
    // A unit outside the given table gives nothing. With an empty table, as for NbScansDone, only
    // values without a unit are accepted.
    return std::nullopt;
}

// Each factor converts into the record's unit: gauss, watts, gigahertz, minutes, kelvin or
// decibels. For example, "0.35 T" becomes 3500 G.
constexpr std::initializer_list<UnitFactor> FIELD_UNITS = {{u"G", 1.0}, {u"Gs", 1.0}, {u"mT", 10.0}, {u"T", 1e4}};
constexpr std::initializer_list<UnitFactor> POWER_UNITS = {
    {u"W", 1.0}, {u"mW", 1e-3}, {u"uW", 1e-6}, {u"\u00B5W", 1e-6}};
constexpr std::initializer_list<UnitFactor> FREQUENCY_UNITS = {
    {u"GHz", 1.0}, {u"MHz", 1e-3}, {u"kHz", 1e-6}, {u"Hz", 1e-9}};
constexpr std::initializer_list<UnitFactor> MINUTE_UNITS = {{u"s", 1.0 / 60}, {u"ms", 1.0 / 60000}, {u"min", 1.0}};
constexpr std::initializer_list<UnitFactor> KELVIN_UNITS = {{u"K", 1.0}};
constexpr std::initializer_list<UnitFactor> DB_UNITS = {{u"dB", 1.0}};

// The instruments write month/day/year; the report reads day/month/year.
std::optional<QString> day_first(const std::optional<QString>& date)
{
    if (!date)
        return std::nullopt;
    const QStringList parts = date->trimmed().split(u'/');
    if (parts.size() != 3)
        return date->trimmed();
    // Swaps the first two slash-separated parts, so a/b/c becomes b/a/c. Text that does not split
    // into exactly three parts is returned trimmed but otherwise unchanged.
    return parts[1] + u'/' + parts[0] + u'/' + parts[2];
}

std::optional<double> first_of(std::optional<double> a, std::optional<double> b)
{
    return a ? a : b;
}

struct Axis {
    QString name;
    std::optional<double> min;
    std::optional<double> width;
};

json::Object form(const QString& source)
{
    json::Object p;
    // Every record starts with the same keys in this order, all null, so both forms have the same
    // shape and any value never found stays null.
    for (const char* key : {"source",    "name",          "comments",       "operator",    "date",        "time",
                            "frequency", "power",         "power_db",       "centerfield", "sweepwidth",  "gain",
                            "npoint",    "time_of_sweep", "number_of_scan", "modulation",  "temperature", "xnam",
                            "xmin",      "xwid",          "experiment",     "sct_norm"})
        p.emplace_back(QString::fromLatin1(key), json::Value());
    json::set(p, QStringLiteral("source"), json::Value(source));
    return p;
}

json::Object bes3t_form(const NativeEntries& e)
{
    json::Object p = form(QStringLiteral("bes3t"));
    const auto set = [&](const char* key, json::Value v) { json::set(p, QString::fromLatin1(key), std::move(v)); };
    // The set calls below prefer descriptor numbers read through n and fall back, via first_of, to
    // device-block values with their own units, read through dev. MWFQ is scaled by 1e-9 into GHz,
    // and A1CT, A1SW and B0MA by 1e4 into gauss.
    const auto n = [&](const char16_t* key) { return e.number(QStringView(key)); };
    const auto dev = [&](const char16_t* key, std::initializer_list<UnitFactor> units) {
        return with_unit(e.device_value(QStringView(key)), units);
    };
    set("name", json::Value(e.find(u"TITL").value_or(QString())));
    set("comments", json::Value(QString()));
    set("operator", text(e.find(u"OPER")));
    set("date", text(day_first(e.find(u"DATE"))));
    set("time", text(e.find(u"TIME")));
    set("frequency", number(first_of(scaled(n(u"MWFQ"), 1e-9), dev(u"FrequencyMon", FREQUENCY_UNITS))));
    set("power", number(first_of(n(u"MWPW"), dev(u"Power", POWER_UNITS))));
    set("power_db", text(e.device_value(u"PowerAtten")));
    set("centerfield", number(first_of(scaled(n(u"A1CT"), 1e4), dev(u"CenterField", FIELD_UNITS))));
    set("sweepwidth", number(first_of(scaled(n(u"A1SW"), 1e4), dev(u"SweepWidth", FIELD_UNITS))));
    set("gain", whole(first_of(n(u"RCAG"), dev(u"Gain", DB_UNITS))));
    set("npoint", whole(n(u"XPTS")));
    set("time_of_sweep", number(dev(u"SweepTime", MINUTE_UNITS)));
    set("number_of_scan", whole(first_of(n(u"AVGS"), dev(u"NbScansDone", {}))));
    set("modulation", number(first_of(scaled(n(u"B0MA"), 1e4), dev(u"ModAmp", FIELD_UNITS))));
    set("temperature", number(first_of(n(u"STMP"), dev(u"Temperature", KELVIN_UNITS))));
    set("experiment", text(e.find(u"EXPT")));
    set("sct_norm", text(e.device_value(u"SctNorm")));

    // The x range in gauss or nanoseconds, as the report writes it.
    const QString unit = e.find(u"XUNI").value_or(QString()).trimmed();
    QString xnam = e.find(u"XNAM").value_or(QString()).trimmed();
    double factor = 1.0;
    // XUNI is probed with a "1 " prefix so that with_unit returns just the factor. For example,
    // "mT" gives 10, so an XMIN of 330 becomes 3300. The isEmpty check is needed because an empty
    // unit makes with_unit return 1 for any table.
    if (const auto f = with_unit(QStringLiteral("1 ") + unit, FIELD_UNITS); f && !unit.isEmpty()) {
        xnam = QStringLiteral("Field");
        factor = *f;
    } else if (const auto t = with_unit(QStringLiteral("1 ") + unit,
                                        {{u"ns", 1.0}, {u"us", 1e3}, {u"\u00B5s", 1e3}, {u"ms", 1e6}, {u"s", 1e9}});
               t && !unit.isEmpty()) {
        // A time unit converts into nanoseconds; "us" gives 1e3, for example. A unit in neither
        // table keeps XNAM as read and a factor of 1.
        xnam = QStringLiteral("Time");
        factor = *t;
    }
    set("xnam", json::Value(xnam));
    set("xmin", number(scaled(n(u"XMIN"), factor)));
    set("xwid", number(scaled(n(u"XWID"), factor)));
    return p;
}

json::Object esp_form(const NativeEntries& e)
{
    json::Object p = form(QStringLiteral("esp"));
    const auto set = [&](const char* key, json::Value v) { json::set(p, QString::fromLatin1(key), std::move(v)); };
    const auto n = [&](const char16_t* key) { return e.number(QStringView(key)); };
    // The instrument's defaults for missing keys.
    const double points = n(u"RES").value_or(1024.0);
    // The gain is written in decibels as 20·log10(gain). For example, 2e4 gives 86.02, which is
    // stored as the whole number 86. A non-positive gain gives null.
    const double gain = n(u"RRG").value_or(2e4);
    set("name", json::Value(QString()));
    set("comments", json::Value(e.find(u"JCO").value_or(QString())));
    set("operator", text(e.find(u"JON")));
    set("date", text(day_first(e.find(u"JDA"))));
    set("time", text(e.find(u"JTM")));
    set("frequency", number(n(u"MF")));
    set("power", number(scaled(n(u"MP"), 1e-3)));
    set("gain", gain > 0 ? whole(20.0 * std::log10(gain)) : json::Value());
    set("npoint", whole(points));
    set("number_of_scan", whole(n(u"JSD")));
    set("modulation", number(n(u"RMA")));
    set("temperature", number(n(u"TE")));
    const std::optional<QString> experiment = e.find(u"JEX");
    set("experiment", text(experiment));

    // The centre field is HCF, or else GST plus half of GSI; for example, GST 3430 and GSI 50 give
    // 3455. The sweep width is HSW, or else GSI.
    const auto hcf = n(u"HCF");
    const auto hsw = n(u"HSW");
    const auto gst = n(u"GST");
    const auto gsi = n(u"GSI");
    set("centerfield", number(hcf ? hcf : (gst && gsi ? std::optional(*gst + *gsi / 2) : std::nullopt)));
    set("sweepwidth", number(hsw ? hsw : gsi));
    const std::optional<QString> kind = classify_by_experiment(experiment);
    // For a time sweep the width is RCT scaled by (points - 1)·1e6. For example, RCT 0.01 with
    // 1024 points gives 1.023e7.
    if (kind == u"time_sweep") {
        set("xnam", json::Value(QStringLiteral("Time")));
        set("xmin", json::Value(0.0));
        set("xwid", number(scaled(n(u"RCT"), (points - 1) * 1e6)));
    } else {
        set("xnam", json::Value(kind == u"endor" ? QStringLiteral("RF") : QStringLiteral("Field")));
        // The range prefers GST and GSI as start and width, then HCF and HSW re-centred as hcf -
        // hsw/2. For example, HCF 3480 and HSW 100 give xmin 3430 and xwid 100. Otherwise, 3455
        // and 50 fill whichever of GST and GSI is missing.
        if (gst && gsi) {
            set("xmin", number(gst));
            set("xwid", number(gsi));
        } else if (hcf && hsw) {
            set("xmin", json::Value(*hcf - *hsw / 2));
            set("xwid", json::Value(*hsw));
        } else {
            set("xmin", json::Value(gst.value_or(3455.0)));
            set("xwid", json::Value(gsi.value_or(50.0)));
        }
    }
    return p;
}

json::Object form_of(const NativeEntries& entries)
{
    // No entries, or a listing that matches neither format, gives an empty object.
    // parse_native_parameters treats that as the cue to try its next source.
    if (entries.empty())
        return {};
    if (is_bes3t(entries))
        return bes3t_form(entries);
    if (is_esp(entries))
        return esp_form(entries);
    return {};
}

}  // namespace

json::Object parse_native_parameters(const std::optional<QString>& parameters_text,
                                     const std::optional<json::Object>& measurement_params)
{
    // Text that is only whitespace is skipped outright. Text that yields no form falls through to
    // the mapping.
    if (parameters_text && !parameters_text->trimmed().isEmpty()) {
        json::Object p = form_of(entries_of_text(*parameters_text));
        if (!p.empty())
            return p;
    }
    if (measurement_params && !measurement_params->empty())
        return form_of(entries_of_mapping(*measurement_params));
    return {};
}

std::optional<QString> classify_by_experiment(const std::optional<QString>& experiment)
{
    if (!experiment)
        return std::nullopt;
    // Matching ignores case, and ENDOR is checked first, so an experiment name containing both
    // words gives "endor".
    const QString e = experiment->toUpper();
    if (e.contains(u"ENDOR"))
        return QStringLiteral("endor");
    if (e.contains(u"TIME"))
        return QStringLiteral("time_sweep");
    return std::nullopt;
}

// Fixed report labels exist only for the two codes classify_by_experiment returns.
std::optional<QString> native_spectrum_type_label(const QString& code)
{
    if (code == u"endor")
        return QStringLiteral("спектр двойного электронно-ядерного резонанса");
    if (code == u"time_sweep")
        return QStringLiteral("временная зависимость интенсивности сигнала");
    return std::nullopt;
}

std::optional<QString> native_spectrometer_model(const QString& source)
{
    if (source == u"bes3t")
        return QStringLiteral("Bruker (данные Xepr, формат BES3T)");
    if (source == u"esp")
        return QStringLiteral("Bruker ESP/EMX (формат ESP/WinEPR)");
    return std::nullopt;
}

}  // namespace veltrano::report_parser
