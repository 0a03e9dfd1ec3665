/*
 * Finds sibling files that share a path stem. It first checks the exact upper- and lower-case
 * extensions directly, then scans the folder comparing extensions while ignoring case, decoding
 * names the way the platform stores them. Filesystem errors only make a candidate count as absent,
 * and nothing here throws.
 */
#include "companion_files.h"

#include "file_bytes.h"
#include "file_names.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace veltrano::detail {

QString path_stem(const QString& file_path)
{
    // Both separators bound the file name, even on POSIX.
    const qsizetype slash = std::max(file_path.lastIndexOf(u'/'), file_path.lastIndexOf(u'\\'));
    const qsizetype dot = file_path.lastIndexOf(u'.');
    // The dot must follow at least one character of the file name. So "a/b.DTA" gives "a/b", while
    // "a/.DSC" and "a/b" come back unchanged.
    return dot > slash + 1 ? file_path.left(dot) : file_path;
}

// Through the system's own names: a name that is not UTF-8 is found as well.
std::optional<QString> find_companion(const QString& file_path, const QString& extension)
{
    const QString stem = path_stem(file_path);
    std::error_code ec;
    for (const QString& ext : {extension.toUpper(), extension.toLower()}) {
        const QString candidate = stem + u'.' + ext;
        // Anything but a folder: the reader refuses pipes and devices in words of its own.
        const std::filesystem::file_status status = std::filesystem::status(native_path(candidate), ec);
        if (std::filesystem::exists(status) && !std::filesystem::is_directory(status))
            return candidate;
    }
#ifdef _WIN32
    const qsizetype slash = std::max(stem.lastIndexOf(u'/'), stem.lastIndexOf(u'\\'));
#else
    // On POSIX a backslash is an ordinary name character, so only '/' separates the folder.
    const qsizetype slash = stem.lastIndexOf(u'/');
#endif
    const QString folder = stem.left(slash + 1);
    const QStringView base = QStringView(stem).mid(slash + 1);
    // An empty folder means the current directory.
    std::filesystem::directory_iterator entries(native_path(folder.isEmpty() ? QStringLiteral(".") : folder), ec);
    // The scan ends quietly at the first iteration error.
    for (; !ec && entries != std::filesystem::directory_iterator(); entries.increment(ec)) {
        std::error_code entry_ec;
        if (entries->is_directory(entry_ec))
            continue;
#ifdef _WIN32
        const QString name = QString::fromStdWString(entries->path().filename().wstring());
#else
        const std::string bytes = entries->path().filename().native();
        const QString name = decode_file_name(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
#endif
        const qsizetype dot = name.lastIndexOf(u'.');
        // The name before the last dot must equal the stem exactly, including case. Only the
        // extension is compared ignoring case, and names starting with a dot are skipped.
        if (dot > 0 && QStringView(name).left(dot) == base &&
            QStringView(name).mid(dot + 1).compare(extension, Qt::CaseInsensitive) == 0)
            return folder + name;
    }
    return std::nullopt;
}

}  // namespace veltrano::detail
