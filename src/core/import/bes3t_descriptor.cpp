/*
 * Parses descriptor bytes into a flat list of entries, each remembering its section header and,
 * inside #DSL, the .DVC block it fell in. The bytes are cut at the first line that starts with
 * #MHL, decoded, split into lines and joined across trailing backslashes before each line is
 * classified. Three readers walk that list. find returns the last match outside device blocks,
 * parameters folds repeated keys into an ordered object, and parameters_text writes the list back
 * out as headings and key lines.
 */
#include "bes3t_descriptor.h"

#include "instrument_text.h"

#include <QHash>

namespace veltrano {

namespace {

constexpr QByteArrayView MHL_MARK("#MHL");

// The bytes before the line that starts with #MHL: the free text after it
// (up to megabytes of it) is never decoded.
QByteArrayView before_mhl(QByteArrayView bytes)
{
    // A match counts only at the start of the buffer or right after CR or LF. A "#MHL" inside a
    // line is skipped by searching again from one byte past it.
    qsizetype from = 0;
    while (true) {
        const qsizetype at = bytes.indexOf(MHL_MARK, from);
        if (at < 0)
            return bytes;
        if (at == 0 || bytes[at - 1] == '\n' || bytes[at - 1] == '\r')
            return bytes.first(at);
        from = at + 1;
    }
}

// Gives the index of the first character that QChar::isSpace accepts, or -1. Both the key/value
// split and the section name are cut here.
qsizetype first_space(const QString& line)
{
    for (qsizetype i = 0; i < line.size(); ++i) {
        if (line[i].isSpace())
            return i;
    }
    return -1;
}

QString section_line(const Bes3tEntry& entry)
{
    // The heading written above an entry is its device line inside a .DVC block, and otherwise its
    // section.
    return entry.device.isEmpty() ? entry.section : entry.device;
}

}  // namespace

std::optional<QString> Bes3tDescriptor::find(QStringView key) const
{
    // Walks backwards, so a key written twice gives its later value.
    for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
        if (it->device.isEmpty() && it->key == key)
            return it->value;
    }
    return std::nullopt;
}

json::Object Bes3tDescriptor::parameters() const
{
    json::Object out;
    QHash<QString, qsizetype> index;
    for (const Bes3tEntry& e : entries) {
        QString key = e.key;
        if (!e.device.isEmpty())
            key = e.device.section(u',', 0, 0).mid(4).trimmed() + u'.' + e.key;
        const auto found = index.constFind(key);
        // The index keeps each key's first position, so a repeat overwrites the value in its
        // original slot and the key order does not change.
        if (found != index.cend()) {
            out[*found].second = json::Value(e.value);
        } else {
            index.insert(key, static_cast<qsizetype>(out.size()));
            out.emplace_back(key, json::Value(e.value));
        }
    }
    return out;
}

QString Bes3tDescriptor::parameters_text() const
{
    QStringList lines;
    QString current;
    for (const Bes3tEntry& e : entries) {
        const QString section = section_line(e);
        // A heading is written only when it differs from the previous one, so consecutive entries
        // of one block share a single heading.
        if (!section.isEmpty() && section != current) {
            lines.append(u'[' + section + u']');
            current = section;
        }
        // Joined lines were separated by LF, so the first part goes on the key line and each later
        // part gets its own line.
        const QStringList value_lines = e.value.split(u'\n');
        lines.append(e.key + QStringLiteral(" = ") + value_lines.front());
        for (qsizetype i = 1; i < value_lines.size(); ++i)
            lines.append(QStringLiteral("    ") + value_lines[i]);
    }
    return lines.join(u'\n');
}

Bes3tDescriptor parse_bes3t_descriptor(QByteArrayView bytes)
{
    Bes3tDescriptor descriptor;
    const QStringList lines = detail::instrument_lines(detail::decode_instrument_text(before_mhl(bytes)));
    QString section;
    QString device;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        QString line = lines[i].trimmed();
        // A trailing backslash continues the line (PulseSPEL programs, long titles).
        while (line.endsWith(u'\\') && i + 1 < lines.size()) {
            // The backslash is dropped, and the next line is appended after an LF and consumed by
            // advancing i. A backslash on the very last line stays in place.
            line.chop(1);
            line += u'\n' + lines[++i].trimmed();
        }
        line = line.trimmed();
        // Blank lines and lines starting with '*' never become entries.
        if (line.isEmpty() || line.startsWith(u'*'))
            continue;
        if (line.startsWith(u'#')) {
            const qsizetype space = first_space(line);
            // Starting a new section clears the device, so a .DVC block never carries past its own
            // section.
            section = space < 0 ? line : line.left(space);
            device.clear();
            continue;
        }
        if (line.startsWith(QStringLiteral(".DVC"))) {
            // Only the first physical line names the device, with runs of white space collapsed to
            // one space.
            device = line.section(u'\n', 0, 0).simplified();
            continue;
        }
        const qsizetype space = first_space(line);
        Bes3tEntry entry;
        entry.section = section;
        // Device blocks are recorded only under #DSL, so a .DVC line in any other section tags
        // nothing.
        entry.device = section == QStringLiteral("#DSL") ? device : QString();
        entry.key = space < 0 ? line : line.left(space);
        // A line with no white space becomes a key with an empty value. Otherwise the rest of the
        // line is trimmed and has its quotes removed.
        entry.value = space < 0 ? QString() : detail::without_quotes(line.mid(space + 1).trimmed());
        descriptor.entries.push_back(std::move(entry));
    }
    return descriptor;
}

}  // namespace veltrano
