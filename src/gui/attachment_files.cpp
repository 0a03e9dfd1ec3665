/*
 * Chooses the names under which attached files are stored in the attachments folder, and does the
 * copy, move and folder creation on disk. Names come from free_path, which asks a caller-supplied
 * PathTaken predicate and adds a counter until the name is free. attachment_target and
 * renamed_for_experiment each build a head for it. QString paths pass to std::filesystem through
 * native_path and back through from_native. Each disk failure becomes an AttachmentFileError whose
 * text carries the system's message and the path.
 */
#include "attachment_files.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace veltrano::gui {

namespace {

// Converts to the platform's native form: wide characters on Windows, and elsewhere the file-name
// encoding QFile uses, so names outside ASCII reach the file system as Qt would write them.
fs::path native_path(const QString& path)
{
#ifdef _WIN32
    return fs::path(path.toStdWString());
#else
    return fs::path(QFile::encodeName(path).toStdString());
#endif
}

// The reverse of native_path, used to put paths from a filesystem_error into the message.
QString from_native(const fs::path& path)
{
#ifdef _WIN32
    return QString::fromStdWString(path.wstring());
#else
    return QFile::decodeName(QByteArray::fromStdString(path.string()));
#endif
}

[[noreturn]] void fail(const std::error_code& ec, const QString& path)
{
    const QString text = QStringLiteral("%1: '%2'").arg(QString::fromLocal8Bit(ec.message()), path);
    throw AttachmentFileError(text.toStdString());
}

// Used for the errors copy_file, status, last_write_time and permissions throw; they may carry one
// path or two.
[[noreturn]] void fail(const fs::filesystem_error& e)
{
    QString text = QStringLiteral("%1: '%2'").arg(QString::fromLocal8Bit(e.code().message()), from_native(e.path1()));
    // A second path, when the exception has one, follows an arrow, as in "text: 'from' -> 'to'".
    if (!e.path2().empty())
        text += QStringLiteral(" -> '%1'").arg(from_native(e.path2()));
    throw AttachmentFileError(text.toStdString());
}

qsizetype last_separator(const QString& path)
{
    // lastIndexOf gives -1 when a separator is absent, so the result is -1 when neither occurs,
    // and a caller's +1 then starts at 0, the whole string.
    return std::max(path.lastIndexOf(u'/'), path.lastIndexOf(u'\\'));
}

}  // namespace

QString file_name_of(const QString& path)
{
    return path.mid(last_separator(path) + 1);
}

QString extension_of(const QString& file_name)
{
    qsizetype start = 0;
    // Skips leading full stops, so a dot among them never counts: ".bashrc" gives start 1 and dot
    // 0, which is empty; "archive.tar.gz" gives ".gz"; "a." gives ".".
    while (start < file_name.size() && file_name[start] == u'.')
        ++start;
    const qsizetype dot = file_name.lastIndexOf(u'.');
    return dot < start ? QString() : file_name.mid(dot);
}

QString free_path(const QString& head, const QString& file_name, const PathTaken& taken)
{
    const QString plain = head + file_name;
    if (!taken || !taken(plain))
        return plain;
    const QString extension = extension_of(file_name);
    // The name without its extension, so the counter goes before it: "report.pdf" gives stem
    // "report".
    const QString stem = file_name.left(file_name.size() - extension.size());
    // Unbounded: the loop ends only when taken says false. With "report.pdf" and " (2)" both
    // taken, the result is head + "report (3).pdf".
    for (int n = 2;; ++n) {
        // The two strings fill %1 and %2 in one pass, then the number fills %3 and the extension
        // %4, the lowest markers left each time.
        const QString candidate = QStringLiteral("%1%2 (%3)%4").arg(head, stem).arg(n).arg(extension);
        if (!taken(candidate))
            return candidate;
    }
}

QString attachment_target(const QString& prefix, const QString& source_name, const PathTaken& taken)
{
    // With prefix "42" and name "data.csv" this gives "attachments/42_data.csv" on Linux and
    // "attachments\42_data.csv" on Windows.
    const QString head = QString::fromLatin1(ATTACHMENTS_DIR) + QDir::separator() + prefix + u'_';
    return free_path(head, source_name, taken);
}

std::optional<QString> renamed_for_experiment(const QString& path, std::int64_t experiment_id, const PathTaken& taken)
{
    static const QString TEMP = QStringLiteral("temp_");
    const qsizetype name_start = last_separator(path) + 1;
    // Only the last component is tested, so a folder named "temp_..." does not count.
    if (!path.mid(name_start).startsWith(TEMP))
        return std::nullopt;
    // The folder part is kept as written. For "attachments/temp_data.csv" and id 7: head
    // "attachments/7_", rest "data.csv", giving "attachments/7_data.csv", or "attachments/7_data
    // (2).csv" if that is taken.
    const QString head = path.left(name_start) + QString::number(experiment_id) + u'_';
    return free_path(head, path.mid(name_start + TEMP.size()), taken);
}

bool path_exists(const QString& path)
{
    std::error_code ec;
    // symlink_status does not follow links, so a dangling link counts. Any error leaves a status
    // exists reports as false, and no exception is thrown.
    return fs::exists(fs::symlink_status(native_path(path), ec));
}

void copy_with_times(const QString& source, const QString& target)
{
    const fs::path from = native_path(source);
    const fs::path to = native_path(target);
    // Taken before the copy, which reads the file and may move its access time.
    const QDateTime accessed = QFileInfo(source).lastRead();
    try {
        // An existing target is replaced; any error throws filesystem_error and reaches the catch
        // below.
        fs::copy_file(from, to, fs::copy_options::overwrite_existing);
        // Read from the source now; they are applied to the copy only at the end.
        const fs::perms permissions = fs::status(from).permissions();
        if (accessed.isValid()) {
            // Best effort: std::filesystem knows no access time.
            QFile copy(target);
            // The copy must be open to take a new time; if it won't open, it keeps the time the
            // copy gave it. The handle closes at the end of this block, before the modification
            // time is set.
            if (copy.open(QIODevice::ReadWrite))
                copy.setFileTime(accessed, QFileDevice::FileAccessTime);
        }
        fs::last_write_time(to, fs::last_write_time(from));
        // Last, so that a read-only source does not keep the times from being set.
        fs::permissions(to, permissions, fs::perm_options::replace);
    } catch (const fs::filesystem_error& e) {
        // Rethrown as AttachmentFileError, naming both paths when the error has two.
        fail(e);
    }
}

void move_file(const QString& source, const QString& target)
{
    std::error_code ec;
    // The error_code overload does not throw; the message built below names only the source.
    fs::rename(native_path(source), native_path(target), ec);
    if (ec)
        fail(ec, source);
}

void ensure_attachments_dir()
{
    const QString dir = QString::fromLatin1(ATTACHMENTS_DIR);
    std::error_code ec;
    // An existing folder ends the call. Anything else is created with its parents, and a failure,
    // such as a plain file already at that path, throws.
    if (fs::is_directory(native_path(dir), ec))
        return;
    fs::create_directories(native_path(dir), ec);
    if (ec)
        fail(ec, dir);
}

}  // namespace veltrano::gui
