/*
 * Stores imported spectrometer data. import_as_new_experiment runs the importer and checks the
 * first row. It then builds the experiment's title, description and notes from the path and that
 * row, and writes the experiment and all rows in one transaction. add_spectra adds rows to an
 * existing experiment and merges the axis kind and unit into its metadata. literal_form renders
 * JSON values as Python literals for the notes text, with quoted and float_repr handling strings
 * and floats.
 */
#include "experiment_import.h"

#include "database.h"
#include "metadata.h"
#include "spectrometer_importer.h"

#include <QChar>
#include <QFileInfo>

#include <cmath>

namespace veltrano {

namespace {

// What Python's str.isprintable() calls printable, for one code point.
bool is_printable(char32_t cp)
{
    // The space's category is Separator_Space, which the switch rejects, so it is let through
    // first.
    if (cp == U' ')
        return true;
    switch (QChar::category(cp)) {
    case QChar::Other_Control:
    case QChar::Other_Format:
    case QChar::Other_Surrogate:
    case QChar::Other_PrivateUse:
    case QChar::Other_NotAssigned:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
    case QChar::Separator_Space: return false;
    default: return true;
    }
}

// Backslash, prefix letter, then cp in lowercase hex padded to digits. Example: prefix 'x', cp 7,
// digits 2 gives \x07.
void append_hex(QString& out, char prefix, char32_t cp, int digits)
{
    out += u'\\';
    out += QLatin1Char(prefix);
    out += QString::number(static_cast<uint>(cp), 16).rightJustified(digits, u'0');
}

QString quoted(const QString& text)
{
    // Double quotes are used only for a text with a single quote and no double quote. Example:
    // it's becomes "it's", while a'b"c becomes 'a\'b"c'.
    const bool use_double = text.contains(u'\'') && !text.contains(u'"');
    const char16_t quote = use_double ? u'"' : u'\'';
    QString out;
    out.reserve(text.size() + 2);
    out += QChar(quote);
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        char32_t cp = text[i].unicode();
        // A lone surrogate stays a code point of its own and is escaped.
        if (QChar::isHighSurrogate(cp) && i + 1 < n && text[i + 1].isLowSurrogate()) {
            cp = QChar::surrogateToUcs4(text[i], text[i + 1]);
            ++i;
        }
        // Only the chosen quote and the backslash are escaped; the other quote stays literal.
        if (cp == quote || cp == u'\\') {
            out += u'\\';
            out += QChar(static_cast<char16_t>(cp));
        } else if (cp == u'\t') {
            out += QStringLiteral("\\t");
        } else if (cp == u'\n') {
            out += QStringLiteral("\\n");
        } else if (cp == u'\r') {
            out += QStringLiteral("\\r");
        } else if (is_printable(cp)) {
            if (QChar::requiresSurrogates(cp)) {
                out += QChar(QChar::highSurrogate(cp));
                out += QChar(QChar::lowSurrogate(cp));
            } else {
                out += QChar(static_cast<char16_t>(cp));
            }
        } else if (cp < 0x100) {
            append_hex(out, 'x', cp, 2);
        } else if (cp < 0x10000) {
            append_hex(out, 'u', cp, 4);
        } else {
            append_hex(out, 'U', cp, 8);
        }
    }
    out += QChar(quote);
    return out;
}

QString float_repr(double d)
{
    // NaN and infinities get the words Python's float repr uses; other values go through
    // json::format_double.
    if (std::isnan(d))
        return QStringLiteral("nan");
    if (std::isinf(d))
        return d > 0 ? QStringLiteral("inf") : QStringLiteral("-inf");
    return QString::fromStdString(json::format_double(d));
}

}  // namespace

InvalidImportData::InvalidImportData() : std::runtime_error("Неверный формат данных.")
{}

QString literal_form(const json::Value& value)
{
    switch (value.type()) {
    case json::Value::Type::Null: return QStringLiteral("None");
    case json::Value::Type::Bool: return value.as_bool() ? QStringLiteral("True") : QStringLiteral("False");
    case json::Value::Type::Int: return QString::number(value.as_int());
    case json::Value::Type::Double: return float_repr(value.as_double());
    case json::Value::Type::String: return quoted(value.as_string());
    case json::Value::Type::Array: {
        QString out = QStringLiteral("[");
        bool first = true;
        for (const json::Value& item : value.as_array()) {
            if (!first)
                out += QStringLiteral(", ");
            first = false;
            out += literal_form(item);
        }
        return out + u']';
    }
    // Objects go through the Object overload, so nested mappings become nested dict literals.
    case json::Value::Type::Object: return literal_form(value.as_object());
    }
    return {};
}

QString literal_form(const json::Object& mapping)
{
    QString out = QStringLiteral("{");
    bool first = true;
    // Keys keep the object's order and are always quoted as strings. Example: {'a': 1, 'b': None}.
    for (const auto& [key, value] : mapping) {
        if (!first)
            out += QStringLiteral(", ");
        first = false;
        out += quoted(key);
        out += QStringLiteral(": ");
        out += literal_form(value);
    }
    return out + u'}';
}

json::Object display_settings_of(const ImportedSpectra& spectra)
{
    json::Object settings;
    // Both entries are added only when an axis kind is set; the unit is written even when it is
    // empty.
    if (!spectra.x_axis_kind.isEmpty()) {
        settings.emplace_back(QString::fromLatin1(metadata::SPECTRUM_X_AXIS), json::Value(spectra.x_axis_kind));
        settings.emplace_back(QString::fromLatin1(metadata::SPECTRUM_X_UNIT), json::Value(spectra.x_unit));
    }
    return settings;
}

namespace {

void add_rows(Database& db, std::int64_t experiment_id, const ImportedSpectra& spectra)
{
    for (const ImportedData& row : spectra.rows)
        db.add_spectrometer_data(experiment_id, row.data_points, row.x_axis_label, row.y_axis_label, row.parameters,
                                 row.timestamp);
}

// As add_rows, letting each row's points go once their text is written: SQLite
// copies the text once more, and a million points are 16 MB less at that moment.
void add_rows_consuming(Database& db, std::int64_t experiment_id, ImportedSpectra& spectra)
{
    for (ImportedData& row : spectra.rows) {
        const json::PointsText text(row.data_points);
        // Swapping with an empty vector frees the points' storage, which clear() would keep. The
        // text stays alive until add_spectrometer_text returns.
        Points().swap(row.data_points);
        db.add_spectrometer_text(experiment_id, text.view(), row.x_axis_label, row.y_axis_label, row.parameters,
                                 row.timestamp);
    }
}

}  // namespace

void add_spectra(Database& db, std::int64_t experiment_id, const ImportedSpectra& spectra)
{
    // The rows and the metadata change share one transaction, so a failing update also drops the
    // rows added here.
    db.run_in_transaction([&] {
        add_rows(db, experiment_id, spectra);
        const json::Object settings = display_settings_of(spectra);
        if (settings.empty())
            return;
        // No experiment with this id: the metadata step is skipped without raising.
        const std::optional<ExperimentRecord> stored = db.get_experiment(experiment_id);
        if (!stored)
            return;
        // Starts from the stored record as metadata::for_writing gives it and overwrites only the
        // axis keys, keeping every other key.
        json::Object record = metadata::for_writing(stored->metadata);
        for (const auto& [key, value] : settings)
            json::set(record, key, value);
        // Only the metadata field of the update is filled in.
        ExperimentUpdate update;
        update.metadata = record;
        db.update_experiment(experiment_id, update);
    });
}

std::int64_t import_as_new_experiment(Database& db, const SpectrometerImporter& importer, const QString& path,
                                      QStringList* notices, QStringList* warnings)
{
    ImportedSpectra spectra = importer.import_spectra(path);
    // Only the first row is validated. It also supplies the notes' timestamp and parameters; the
    // other rows are stored as they come.
    const ImportedData& data = spectra.rows.front();
    if (!SpectrometerImporter::validate_data(data))
        throw InvalidImportData();
    // The lists are filled only after validation passes, so InvalidImportData leaves the caller's
    // lists untouched.
    if (notices)
        *notices = spectra.notices;
    if (warnings)
        *warnings = spectra.warnings;

    // The dialog gives "/"-separated paths; QFileInfo also splits at "\" on Windows.
    const QString file_name = QFileInfo(path).fileName();
    const QString title = QStringLiteral("Импорт спектра — ") + file_name;
    const QString description = QStringLiteral("Импортировано из ") + path;
    // The notes hold the first row's timestamp, then its parameters as a Python dict literal such
    // as {'a': 1}.
    const QString notes = QStringLiteral("Время импорта: ") + data.timestamp + QStringLiteral("\nПараметры: ") +
                          literal_form(data.parameters);
    const QString parameters = spectra.parameters_text.value_or(QString());
    // The display settings come only with a parameters text. Without it, the experiment gets empty
    // parameters and empty metadata settings.
    const json::Object settings = spectra.parameters_text ? display_settings_of(spectra) : json::Object{};
    // The experiment and its spectra are stored together or not at all: a failure
    // (or a killed process) never leaves an experiment without its spectrum.
    std::int64_t id = 0;
    db.run_in_transaction([&] {
        id = db.create_experiment(title, description, parameters, notes, settings);
        // Points are released row by row as their text is written, so afterwards the rows of
        // spectra hold no points.
        add_rows_consuming(db, id, spectra);
    });
    return id;
}

}  // namespace veltrano
