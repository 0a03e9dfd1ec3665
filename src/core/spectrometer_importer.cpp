/*
 * Picks a reader for a spectrometer file by its extension and runs it. format_readers is the one
 * table of extension lists and reader functions. import_spectra checks that the file exists,
 * derives its lower-cased extension and calls the first entry listing it. supported_formats
 * flattens the same table, so the advertised and the accepted extensions come from one place.
 * Readers that yield a single spectrum are wrapped by one_spectrum into the multi-spectrum result,
 * so every entry has the same signature.
 */
#include "spectrometer_importer.h"

#include <QStringView>

#include <vector>

namespace veltrano {

namespace {

// A format: the extensions that choose it (lower-cased, with the full stop)
// and its reader. A new format is one more reader and one more entry.
struct FormatReader {
    QStringList extensions;
    ImportedSpectra (*read)(const QString& file_path);
};

// The reader is a template argument, so each instantiation is its own plain function and fits the
// function-pointer field of FormatReader.
template <ImportedData (*read)(const QString&)>
ImportedSpectra one_spectrum(const QString& file_path)
{
    return single_spectrum(read(file_path));
}

const std::vector<FormatReader>& format_readers()
{
    // Built once on first use; the order matters only if two entries listed the same extension,
    // since the first match wins.
    static const std::vector<FormatReader> readers = {
        {{QStringLiteral(".txt")}, one_spectrum<import_txt_file>},
        {{QStringLiteral(".dat")}, one_spectrum<import_dat_file>},
        {{QStringLiteral(".inf")}, one_spectrum<import_inf_file>},
        {{QStringLiteral(".dsc"), QStringLiteral(".dta")}, import_bes3t_file},
        {{QStringLiteral(".par"), QStringLiteral(".spc")}, import_esp_file},
    };
    return readers;
}

// From the last full stop of the file name on, lower-cased; leading full
// stops of the name do not count.
QString file_extension(const QString& file_path)
{
    qsizetype name_start = 0;
    for (qsizetype i = 0; i < file_path.size(); ++i) {
        const QChar c = file_path[i];
#ifdef _WIN32
        // On Windows a backslash and a drive colon at index 1 (as in "C:name.txt") also end the
        // folder part.
        if (c == u'/' || c == u'\\' || (i == 1 && c == u':'))
#else
        if (c == u'/')
#endif
            name_start = i + 1;
    }
    const QStringView name = QStringView(file_path).mid(name_start);
    qsizetype first_real = 0;
    while (first_real < name.size() && name[first_real] == u'.')
        ++first_real;
    const qsizetype dot = name.lastIndexOf(u'.');
    // No extension when the only dot is leading or there is none: ".bashrc" has dot 0 and
    // first_real 1, "file" has dot -1. For "..x.DSC", first_real is 2 and dot is 3, giving ".dsc".
    if (dot <= first_real)
        return QString();
    return name.mid(dot).toString().toLower();
}

}  // namespace

const QStringList& SpectrometerImporter::supported_formats() const
{
    static const QStringList formats = [] {
        QStringList all;
        for (const FormatReader& format : format_readers())
            all += format.extensions;
        return all;
    }();
    return formats;
}

ImportedData SpectrometerImporter::import_file(const QString& file_path) const
{
    // Moves out the first row; this relies on import_spectra returning at least one row.
    return std::move(import_spectra(file_path).rows.front());
}

ImportedSpectra SpectrometerImporter::import_spectra(const QString& file_path) const
{
    if (!detail::path_exists(file_path))
        throw ImportError("File not found: " + file_path.toStdString());
    const QString ext = file_extension(file_path);
    for (const FormatReader& format : format_readers()) {
        if (format.extensions.contains(ext))
            return format.read(file_path);
    }
    // A file with no extension reaches this with an empty ext, so the message ends after the
    // colon.
    throw ImportError("Unsupported file format: " + ext.toStdString());
}

ImportedData SpectrometerImporter::import_txt(const QString& file_path) const
{
    return import_txt_file(file_path);
}

ImportedData SpectrometerImporter::import_dat(const QString& file_path) const
{
    return import_dat_file(file_path);
}

ImportedData SpectrometerImporter::import_inf(const QString& file_path) const
{
    return import_inf_file(file_path);
}

Points SpectrometerImporter::parse_alternative_format(const QStringList& lines) const
{
    return detail::parse_alternative_format(lines);
}

bool SpectrometerImporter::validate_data(const json::Object& data)
{
    // Either parameter key is enough, whatever data_points holds.
    if (json::find(data, u"parameters_text") || json::find(data, u"parameters"))
        return true;
    const json::Value* points = json::find(data, u"data_points");
    return points && points->is_array() && !points->as_array().empty();
}

bool SpectrometerImporter::validate_data(const ImportedData&)
{
    // Every result carries its parameters mapping.
    return true;
}

}  // namespace veltrano
