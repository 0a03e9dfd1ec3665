/*
 * Reads a parameter file as text into an ImportedData that holds a mapping and its text but no
 * data points. import_inf_bytes decodes the bytes, walks them line by line and hands each
 * non-blank line to an InfParameters builder. Bracketed lines set the current section, "key =
 * value" lines are stored under "section.key", and other lines are split into key and value at a
 * whitespace run. The builder keeps every line's text in file order, while the mapping keeps one
 * entry per key.
 */
#include "inf_reader.h"

#include "text_decoding.h"
#include "text_lines.h"

#include <QHash>

#include <optional>
#include <utility>

namespace veltrano {

namespace {

const QString INF_X_LABEL = QStringLiteral("Field (G)");
const QString INF_Y_LABEL = QStringLiteral("Intensity");

// The parameters text and the mapping as they are built, line by line.
class InfParameters {
public:
    // Room for the decoded size plus an eighth, since pairs are rewritten with " = " and the text
    // can come out longer than the file.
    explicit InfParameters(qsizetype text_size) { text_.reserve(text_size + text_size / 8); }

    void add_line(QStringView line)
    {
        // Lines are joined by one LF whatever ending the file used, and no newline follows the
        // last one.
        if (!text_.isEmpty())
            text_ += u'\n';
        text_ += line;
    }

    // "key = value" in the text; in the mapping under `mapped_key`, where a
    // later entry replaces an earlier one in place.
    void add_pair(QStringView key, QStringView value, const QString& mapped_key)
    {
        if (!text_.isEmpty())
            text_ += u'\n';
        text_ += key;
        text_ += u" = ";
        text_ += value;
        // index_ finds a repeated key, so it keeps the place where it first appeared: "A = 1" then
        // "A = 2" leaves one entry A holding "2", while the text still holds both lines.
        const auto found = index_.constFind(mapped_key);
        if (found != index_.cend()) {
            parameters_[*found].second = json::Value(value.toString());
        } else {
            index_.insert(mapped_key, static_cast<qsizetype>(parameters_.size()));
            parameters_.emplace_back(mapped_key, json::Value(value.toString()));
        }
    }

    // Both takes move their buffers out, so they belong after the last line has been added.
    QString take_text() { return std::move(text_); }
    json::Object take_parameters() { return std::move(parameters_); }

private:
    QString text_;
    json::Object parameters_;
    QHash<QString, qsizetype> index_;  // key -> place in parameters_
};

struct ColumnCut {
    qsizetype key_end;
    qsizetype value_begin;
};

// Column line: cut at the first run of two or more whitespace characters that
// begins after the first character.
std::optional<ColumnCut> column_cut(QStringView line)
{
    const qsizetype n = line.size();
    // The search starts at index 1, so whitespace at the very start is never a cut: "Sweep  Width
    // 100" cuts at index 5, giving key "Sweep" and value "Width   100".
    for (qsizetype i = 1; i + 1 < n; ++i) {
        if (detail::is_space(line[i].unicode()) && detail::is_space(line[i + 1].unicode())) {
            qsizetype j = i + 2;
            while (j < n && detail::is_space(line[j].unicode()))
                ++j;
            return ColumnCut{i, j};
        }
    }
    return std::nullopt;
}

}  // namespace

ImportedData import_inf_file(const QString& file_path)
{
    detail::FileBytes bytes;
    detail::read_file_or_throw(file_path, bytes);
    return import_inf_bytes(bytes.view(), file_path);
}

ImportedData import_inf_bytes(QByteArrayView bytes, const QString& file_path, ModifiedTimestamp modified)
{
    using namespace detail;
    const QString text = decode_utf8(bytes);
    const char16_t* p = units_of(text);
    const char16_t* const end = p + text.size();

    InfParameters out(text.size());
    QString section;
    bool in_section = false;
    while (p < end) {
        const char16_t* e = find_line_end(p, end);
        const char16_t* next = skip_line_end(e, end);
        const char16_t* b = p;
        p = next;
        // Only the right end is trimmed here; leading whitespace stays in the line.
        while (e > b && is_space(e[-1]))
            --e;
        const QStringView line = view_of(b, e);
        if (line.isEmpty())
            continue;
        // The bracketed line itself, brackets included, becomes the prefix until the next header;
        // keys before the first header have none.
        if (line.startsWith(u'[') && line.endsWith(u']')) {
            out.add_line(line);
            section = line.toString();
            in_section = true;
            continue;
        }
        // '=' wins over a column cut, so "a  b = c" gives key "a  b" and value "c".
        if (const qsizetype eq = line.indexOf(u'='); eq >= 0) {
            const QStringView key = line.left(eq).trimmed();
            QString full_key;
            if (in_section) {
                full_key.reserve(section.size() + 1 + key.size());
                full_key += section;
                full_key += u'.';
            }
            full_key += key;
            // The text records the bare key, but the mapping records the prefixed one: under
            // "[Bridge]", "Power = 2 mW" maps "[Bridge].Power" to "2 mW".
            out.add_pair(key, line.mid(eq + 1).trimmed(), full_key);
            continue;
        }
        // The line ends in a non-blank, so a column value is never empty.
        if (const auto cut = column_cut(line)) {
            const QStringView key = line.left(cut->key_end).trimmed();
            // Column pairs are mapped under the bare key with no section prefix; lines with
            // neither '=' nor a whitespace run are left out of both text and mapping.
            out.add_pair(key, line.mid(cut->value_begin), key.toString());
        }
    }

    ImportedData result;
    result.parameters = out.take_parameters();
    result.parameters_text = out.take_text();
    result.timestamp = modified(file_path);
    result.x_axis_label = INF_X_LABEL;
    result.y_axis_label = INF_Y_LABEL;
    result.file_path = file_path;
    return result;
}

}  // namespace veltrano
