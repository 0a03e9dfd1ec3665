#include "csv_export.h"

#include "database.h"
#include "journal_paths.h"
#include "json.h"
#include "user_errors.h"

#include <QFileInfo>
#include <QSaveFile>

#include <memory>
#include <stdexcept>

namespace veltrano::analysis {

namespace {

// A header cell is quoted when a separator, quote or line break would split it.
void append_cell(std::string& out, const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    if (!utf8.contains(',') && !utf8.contains('"') && !utf8.contains('\n') && !utf8.contains('\r')) {
        out.append(utf8.constData(), static_cast<std::size_t>(utf8.size()));
        return;
    }
    out += '"';
    for (const char c : utf8) {
        if (c == '"')
            out += '"';
        out += c;
    }
    out += '"';
}

std::runtime_error write_failure(const QString& path, const QFileDevice& file)
{
    return std::runtime_error(describe_failed_write(path, file).toStdString());
}

// Qt reports a disk that fills up during a write as a short write without a
// reason; the next write gives the system's.
bool write_all(QFileDevice& file, const std::string& text)
{
    const auto size = static_cast<qint64>(text.size());
    qint64 written = 0;
    while (written < size) {
        const qint64 n = file.write(text.data() + written, size - written);
        if (n <= 0)
            return false;
        written += n;
    }
    return file.flush();
}

}  // namespace

std::vector<QString> csv_paths(const QString& path, std::size_t count)
{
    std::vector<QString> paths;
    paths.reserve(count);
    const QFileInfo info(path);
    const QString name = info.fileName();
    // The extension is what follows the last point of the name itself; a
    // leading point (".csv") names a hidden file without one.
    const qsizetype dot = name.lastIndexOf(u'.');
    const bool has_extension = dot > 0;
    const QString folder = path.left(path.size() - name.size());
    const QString stem = has_extension ? name.left(dot) : name;
    const QString extension = has_extension ? name.mid(dot) : QString();
    for (std::size_t i = 0; i < count; ++i) {
        if (i == 0)
            paths.push_back(path);
        else
            paths.push_back(folder + stem + QStringLiteral(" (%1)").arg(i + 1) + extension);
    }
    return paths;
}

std::string csv_text(const SpectrumRecord& row, std::optional<units::AxisKind> kind)
{
    std::string out;
    out.reserve(40 + row.data_points.size() * 36);
    const std::optional<units::XUnit> unit = units::find_x_unit(kind, units::stored_x_unit(kind));
    append_cell(out, unit ? unit->label : units::first_x_unit(kind).label);
    out += ',';
    append_cell(out, units::get_y_label(1.0));
    out += '\n';
    for (const Point& p : row.data_points) {
        json::append_double(out, p.x);
        out += ',';
        json::append_double(out, p.y);
        out += '\n';
    }
    return out;
}

std::vector<QString> export_csv(std::span<const SpectrumRecord> rows, std::optional<units::AxisKind> kind,
                                const QString& path, const QString& db_path)
{
    if (path.isEmpty())
        throw std::runtime_error("Не указан файл для экспорта.");
    const std::vector<QString> paths = csv_paths(path, rows.size());
    for (const QString& target : paths)
        if (is_journal_file(db_path, target))
            throw std::runtime_error(journal_target_text(target).toStdString());

    // Every file is written in full before the first one replaces its target.
    std::vector<std::unique_ptr<QSaveFile>> files;
    files.reserve(paths.size());
    for (std::size_t i = 0; i < paths.size(); ++i) {
        auto file = std::make_unique<QSaveFile>(paths[i]);
        if (!file->open(QIODevice::WriteOnly))
            throw write_failure(paths[i], *file);
        if (!write_all(*file, csv_text(rows[i], kind)))
            throw write_failure(paths[i], *file);
        files.push_back(std::move(file));
    }
    for (std::size_t i = 0; i < files.size(); ++i)
        if (!files[i]->commit())
            throw write_failure(paths[i], *files[i]);
    return paths;
}

}  // namespace veltrano::analysis
