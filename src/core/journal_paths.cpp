#include "journal_paths.h"

#include <QDir>
#include <QFileInfo>

#include <filesystem>
#include <system_error>

namespace veltrano {

bool is_server_location(const QString& location)
{
    return location.startsWith(u"postgresql://") || location.startsWith(u"postgres://") ||
           location.startsWith(u"service=");
}

namespace fs = std::filesystem;

namespace {

// Absolute, with "..", "." and every link that exists resolved.
fs::path resolved(const QString& path)
{
    std::error_code ec;
    const fs::path p(QDir::cleanPath(QFileInfo(path).absoluteFilePath()).toStdU16String());
    fs::path r = fs::weakly_canonical(p, ec);
    return (ec ? p.lexically_normal() : r);
}

QString comparable(const fs::path& p)
{
    QString text = QDir::cleanPath(QString::fromStdU16String(p.u16string()));
#ifdef Q_OS_WIN
    text = text.toCaseFolded();
#endif
    return text;
}

}  // namespace

QString attachments_dir_of(const QString& db_path)
{
    // A server journal's local copies live where the default file's would.
    if (is_server_location(db_path))
        return QDir::current().absoluteFilePath(QStringLiteral("attachments"));
    return QFileInfo(db_path).absoluteDir().filePath(QStringLiteral("attachments"));
}

bool is_inside_attachments(const QString& db_path, const QString& file_path)
{
    if (file_path.isEmpty())
        return false;
    const QString root = comparable(resolved(attachments_dir_of(db_path)));
    const QString file = comparable(resolved(file_path));
    return file.size() > root.size() + 1 && file.startsWith(root) && file[root.size()] == u'/';
}

bool is_journal_file(const QString& db_path, const QString& target)
{
    if (db_path.isEmpty() || target.isEmpty())
        return false;
    const QString t = comparable(resolved(target));
    for (const char* suffix : {"", "-journal", "-wal", "-shm"})
        if (t == comparable(resolved(db_path + QLatin1String(suffix))))
            return true;
    return false;
}

QString journal_target_text(const QString& target)
{
    return QStringLiteral("Нельзя записать файл поверх базы данных журнала: '%1'").arg(target);
}

}  // namespace veltrano
