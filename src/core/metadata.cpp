/*
 * Reads and writes the metadata JSON stored as column text. parse turns NULL or empty text into an
 * empty object and anything else that is not an object into nothing. Each reader builds on parse
 * and falls back to defaults member by member. Writers start from for_writing and change the
 * object in place, as set_normalization does, so keys this code never reads stay in the record.
 * The double-integral readers share one lookup of the nested object and check each member on its
 * own, so one bad member does not discard the rest.
 */
#include "metadata.h"

#include "numbers.h"
#include "units.h"

#include <cmath>

namespace veltrano::metadata {

namespace {

// A string member as it stands; absent or of another type gives nothing.
std::optional<QString> string_member(const json::Object& obj, const char* key)
{
    const json::Value* value = json::find(obj, QString::fromLatin1(key));
    if (value && value->is_string())
        return value->as_string();
    return std::nullopt;
}

}  // namespace

std::optional<json::Object> parse(const std::optional<QString>& text)
{
    // Empty text counts as "{}", so readers get a valid, empty record instead of a failure and use
    // every default.
    if (!text || text->isEmpty())
        return json::Object{};
    try {
        const QByteArray utf8 = text->toUtf8();
        json::Value value = json::parse(std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())));
        if (!value.is_object())
            return std::nullopt;
        return std::move(value.as_object());
    } catch (const json::ParseError&) {
        return std::nullopt;
    }
}

json::Object for_writing(const std::optional<QString>& text)
{
    std::optional<json::Object> obj = parse(text);
    return obj ? std::move(*obj) : json::Object{};
}

double y_scale_from(const json::Value* value)
{
    if (!value)
        return 1.0;
    if (value->is_number())
        return value->as_double();
    // A string that is not decimal text, such as "abc", also gives 1.0, the same as a missing key.
    if (value->is_string())
        return parse_decimal(value->as_string()).value_or(1.0);
    return 1.0;
}

std::optional<double> parse_decimal(const QString& text)
{
    return parse_float_literal(text);
}

DisplaySettings display_settings(const std::optional<QString>& text)
{
    DisplaySettings settings;
    const std::optional<json::Object> obj = parse(text);
    if (!obj)
        return settings;
    if (auto axis = string_member(*obj, SPECTRUM_X_AXIS))
        settings.x_axis = *axis;
    // The default unit depends on the axis just read, so the x_axis step must come first. A stored
    // unit string wins whatever the axis.
    settings.x_unit = string_member(*obj, SPECTRUM_X_UNIT).value_or(units::get_default_x_unit(settings.x_axis));
    settings.y_scale = y_scale_from(json::find(*obj, QString::fromLatin1(SPECTRUM_Y_SCALE)));
    if (auto color = string_member(*obj, SPECTRUM_COLOR))
        settings.color = *color;
    settings.normalization = normalization(*obj);
    return settings;
}

QStringList normalization(const json::Object& record)
{
    QStringList names;
    const json::Value* value = json::find(record, QString::fromLatin1(SPECTRUM_NORMALIZATION));
    if (!value || !value->is_array())
        return names;
    for (const json::Value& member : value->as_array()) {
        if (member.is_string())
            names.append(member.as_string());
    }
    return names;
}

void set_normalization(json::Object& record, const QStringList& chosen, const QStringList& known)
{
    json::Array names;
    for (const QString& name : chosen)
        names.emplace_back(name);
    // Stored names the caller does not know are kept after the chosen ones, and a chosen name
    // already stored is not repeated. For example, chosen ["gain"], known ["scans","gain"] and
    // stored ["scans","x"] give ["gain","x"].
    for (const QString& stored : normalization(record)) {
        if (!known.contains(stored) && !chosen.contains(stored))
            names.emplace_back(stored);
    }
    const QString key = QString::fromLatin1(SPECTRUM_NORMALIZATION);
    // Removing the key, instead of writing [], leaves a record that never had it without the key.
    if (names.empty())
        json::remove(record, key);
    else
        json::set(record, key, json::Value(std::move(names)));
}

namespace {

const json::Object* double_integral_object(const json::Object& obj)
{
    const json::Value* value = json::find(obj, QString::fromLatin1(SPECTRUM_DOUBLE_INTEGRAL));
    return value && value->is_object() ? &value->as_object() : nullptr;
}

// A whole number in [low, high], written as an integer or a whole double.
std::optional<std::int64_t> whole_member(const json::Object& obj, const char* key, std::int64_t low, std::int64_t high)
{
    const json::Value* value = json::find(obj, QString::fromLatin1(key));
    if (!value || !value->is_number())
        return std::nullopt;
    const double d = value->as_double();
    // The negated range test also rejects NaN, since every comparison with NaN is false. For
    // example, 1.5 fails the floor test, while 2.0 passes and is returned as 2.
    if (!(d >= double(low) && d <= double(high)) || d != std::floor(d))
        return std::nullopt;
    // An integer member is returned exactly. A double is converted only after the whole-number and
    // range checks have passed.
    return value->is_int() ? value->as_int() : static_cast<std::int64_t>(d);
}

}  // namespace

std::optional<DoubleIntegral> double_integral(const std::optional<QString>& text)
{
    const std::optional<json::Object> obj = parse(text);
    const json::Object* integral = obj ? double_integral_object(*obj) : nullptr;
    if (!integral)
        return std::nullopt;
    const json::Value* value = json::find(*integral, QString::fromLatin1(DOUBLE_INTEGRAL_VALUE));
    const std::optional<QString> unit = string_member(*integral, DOUBLE_INTEGRAL_UNIT);
    // Only a finite value with one of the two unit spellings counts. A unit of "G2" or an infinite
    // value gives nothing.
    if (!value || !value->is_number() || !std::isfinite(value->as_double()) || !unit ||
        (*unit != u"G^2" && *unit != u"mT^2"))
        return std::nullopt;
    return DoubleIntegral{value->as_double(), *unit};
}

DoubleIntegralSettings double_integral_settings(const std::optional<QString>& text)
{
    DoubleIntegralSettings settings;
    const std::optional<json::Object> obj = parse(text);
    const json::Object* integral = obj ? double_integral_object(*obj) : nullptr;
    if (!integral)
        return settings;
    if (auto order = whole_member(*integral, DOUBLE_INTEGRAL_BASELINE_ORDER, 0, 1))
        settings.baseline_order = int(*order);
    if (auto order = whole_member(*integral, DOUBLE_INTEGRAL_INTEGRAL_BASELINE_ORDER, 0, 3))
        settings.integral_baseline_order = int(*order);
    // The upper bound of 2^53 keeps accepted ids within the integers a double holds exactly, so
    // the double comparisons in whole_member stay exact.
    if (auto id = whole_member(*integral, DOUBLE_INTEGRAL_SPECTRUM_ID, 1, std::int64_t(1) << 53))
        settings.spectrum_id = *id;
    const json::Value* edge = json::find(*integral, QString::fromLatin1(DOUBLE_INTEGRAL_EDGE_FRACTION));
    // edge_fraction must lie in (0, 0.45]. Zero and negative values are rejected, and NaN fails
    // both comparisons.
    if (edge && edge->is_number() && edge->as_double() > 0 && edge->as_double() <= 0.45)
        settings.edge_fraction = edge->as_double();
    return settings;
}

QString experiment_date(const std::optional<QString>& text)
{
    const std::optional<json::Object> obj = parse(text);
    if (!obj)
        return {};
    return string_member(*obj, EXPERIMENT_DATE).value_or(QString());
}

}  // namespace veltrano::metadata
