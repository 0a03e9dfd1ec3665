/*
 * Parses a text parameter file into an ordered list of key/value pairs and answers lookups on it.
 * parse_esp_parameters splits each non-blank line at its first white space. find scans from the
 * end, so a repeated key yields its last value; number and has build on find. parameters_text
 * keeps every entry.
 */
#include "esp_parameters.h"

#include "instrument_text.h"

#include <QHash>
#include <QStringList>

namespace veltrano {

std::optional<QString> EspParameters::find(QStringView key) const
{
    for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
        if (it->first == key)
            return it->second;
    }
    return std::nullopt;
}

std::optional<double> EspParameters::number(QStringView key) const
{
    const std::optional<QString> value = find(key);
    return value ? detail::lenient_number(*value) : std::nullopt;
}

json::Object EspParameters::parameters() const
{
    json::Object out;
    QHash<QString, qsizetype> index;
    for (const auto& [key, value] : entries) {
        const auto found = index.constFind(key);
        if (found != index.cend()) {
            // A repeated key keeps the slot of its first appearance and only its value changes,
            // e.g. A 1, B 2, A 3 gives A=3, B=2.
            out[*found].second = json::Value(value);
        } else {
            index.insert(key, static_cast<qsizetype>(out.size()));
            out.emplace_back(key, json::Value(value));
        }
    }
    return out;
}

QString EspParameters::parameters_text() const
{
    QStringList lines;
    for (const auto& [key, value] : entries)
        lines.append(key + QStringLiteral(" = ") + value);
    return lines.join(u'\n');
}

EspParameters parse_esp_parameters(QByteArrayView bytes)
{
    EspParameters par;
    for (const QString& raw : detail::instrument_lines(detail::decode_instrument_text(bytes))) {
        const QString line = raw.trimmed();
        if (line.isEmpty())
            continue;
        qsizetype space = 0;
        while (space < line.size() && !line[space].isSpace())
            ++space;
        // A line without white space becomes a key with an empty value.
        par.entries.emplace_back(line.left(space), line.mid(space).trimmed());
    }
    return par;
}

}  // namespace veltrano
