// Private temporary files. Each process gets one folder of its own, made
// exclusively and readable by its user alone, so no other program can put a
// file or a link at a name we are about to write; the folder goes when the
// process ends, and the folders of killed runs go at the next start.
#pragma once

#include <QDateTime>
#include <QString>

namespace veltrano::temp_files {

// Folder names are this prefix, the owning process id, "-" and a random part.
inline constexpr const char* PRIVATE_DIR_PREFIX = "veltrano-tmp-";

// The running process's folder in the system's temporary directory, made on
// first use and removed with everything in it at exit; throws
// std::runtime_error when it cannot be made.
QString private_dir();

// Removes from the system's temporary directory the private folders that runs
// which no longer live left behind. Called once as a program starts.
void remove_stale_dirs();

namespace detail {

// "{parent}/{prefix}{pid}-XXXXXX", the template of QTemporaryDir.
QString dir_template(const QString& parent, const QString& prefix);

// Removes in `parent` the folders named "{prefix}{pid}-..." that are real
// folders (never a link), belong to this user, were last changed before
// `started` and whose process no longer runs. Anything else is left alone.
// Returns how many were removed.
int remove_stale_dirs(const QString& parent, const QString& prefix, const QDateTime& started);

bool process_running(qint64 pid);

// When this process started, as near as the program can tell.
QDateTime process_start();

}  // namespace detail

}  // namespace veltrano::temp_files
