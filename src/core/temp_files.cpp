#include "temp_files.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <limits>
#include <memory>
#include <stdexcept>

#ifdef _WIN32
#include <windows.h>
#else
#include <cerrno>
#include <csignal>
#include <sys/types.h>
#include <unistd.h>
#endif

namespace veltrano::temp_files {

namespace {

// Taken while the program's statics are made, before main runs.
const QDateTime PROCESS_START = QDateTime::currentDateTimeUtc();

bool owned_by_user(const QFileInfo& info)
{
#ifdef _WIN32
    // The temporary directory of a Windows account is its own already.
    (void)info;
    return true;
#else
    return info.ownerId() == ::geteuid();
#endif
}

}  // namespace

QString private_dir()
{
    // A static: its destructor removes the folder on every normal way out.
    static const auto dir = std::make_unique<QTemporaryDir>(
        detail::dir_template(QDir::tempPath(), QString::fromLatin1(PRIVATE_DIR_PREFIX)));
    if (!dir->isValid())
        throw std::runtime_error(
            QStringLiteral("не удалось создать временную папку: %1").arg(dir->errorString()).toStdString());
    return dir->path();
}

void remove_stale_dirs()
{
    detail::remove_stale_dirs(QDir::tempPath(), QString::fromLatin1(PRIVATE_DIR_PREFIX), detail::process_start());
}

namespace detail {

QString dir_template(const QString& parent, const QString& prefix)
{
    return QDir(parent).filePath(prefix + QString::number(QCoreApplication::applicationPid()) +
                                 QStringLiteral("-XXXXXX"));
}

int remove_stale_dirs(const QString& parent, const QString& prefix, const QDateTime& started)
{
    const QDir dir(parent);
    int removed = 0;
    const QStringList names = dir.entryList({prefix + u'*'}, QDir::AllEntries | QDir::Hidden | QDir::System);
    for (const QString& name : names) {
        // The pid stands between the prefix and the next "-".
        const qsizetype dash = name.indexOf(u'-', prefix.size());
        if (dash <= prefix.size())
            continue;
        bool is_number = false;
        const qint64 pid = name.mid(prefix.size(), dash - prefix.size()).toLongLong(&is_number);
        if (!is_number || pid <= 0 || pid == QCoreApplication::applicationPid())
            continue;
        const QFileInfo info(dir.filePath(name));
        if (info.isSymLink() || !info.isDir() || !owned_by_user(info))
            continue;
        if (info.lastModified() >= started || process_running(pid))
            continue;
        // removeRecursively deletes links inside as links, never what they point to.
        if (QDir(info.filePath()).removeRecursively())
            ++removed;
    }
    return removed;
}

bool process_running(qint64 pid)
{
#ifdef _WIN32
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
    if (!process)
        return GetLastError() == ERROR_ACCESS_DENIED;
    DWORD code = 0;
    const bool running = GetExitCodeProcess(process, &code) && code == STILL_ACTIVE;
    CloseHandle(process);
    return running;
#else
    if (pid > std::numeric_limits<pid_t>::max())
        return false;
    // A process of another user answers EPERM: it runs.
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
#endif
}

QDateTime process_start()
{
    return PROCESS_START;
}

}  // namespace detail

}  // namespace veltrano::temp_files
