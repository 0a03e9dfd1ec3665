// A journal's backup: a consistent copy of the database, taken with SQLite's
// online backup while the program may be writing, and the attachments folder,
// in one ZIP archive that appears only once it is complete.
#pragma once

#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>

namespace veltrano::backup {

inline constexpr const char* DATABASE_ENTRY = "experiments.db";
inline constexpr const char* ATTACHMENTS_ENTRY = "attachments";

class BackupError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Thrown when the progress callback asked to stop; nothing is left behind.
class BackupCancelled : public BackupError {
public:
    BackupCancelled() : BackupError("cancelled") {}
};

// Work done and work in all, in bytes; returns false to stop the work.
using Progress = std::function<bool(std::int64_t done, std::int64_t total)>;

struct BackupSummary {
    std::int64_t database_bytes = 0;
    std::int64_t attachment_files = 0;
    std::int64_t attachment_bytes = 0;
};

// More data than this, as an archive declares it, is refused before anything is
// written: far beyond any journal, well short of what a crafted archive claims.
inline constexpr std::int64_t MAX_RESTORE_BYTES = std::int64_t(256) << 30;

// Writes the database at db_path and every file under attachments_dir (a missing
// folder counts as empty) into out_zip, replacing it only when the archive is
// complete. May run on any thread: it opens its own connection. A journal that
// another program keeps locked fails after the wait of every other command; a
// server journal is refused, as the server's own tools copy it.
BackupSummary create_backup(const QString& db_path, const QString& attachments_dir, const QString& out_zip,
                            const Progress& progress = {});

// Removes in dir the working folders that killed backups and restores left
// there (never one of a process that still runs). Called as a program starts,
// for its working folder: the journal's, where backups go unless the user
// chose another.
void remove_stale_work(const QString& dir);

// The attachments folder beside a database file.
QString attachments_dir_for(const QString& db_path);

// Unpacks a backup into target_dir, which must be empty or absent. The journal is
// written into a private folder beside it, checked with PRAGMA integrity_check
// and only then moved into place: a killed restore leaves no half journal there,
// and its folder goes at the next restore beside the same target.
BackupSummary restore_backup(const QString& zip_path, const QString& target_dir, const Progress& progress = {});

namespace detail {

// What restore_backup asks the system, replaceable to show a fault without making it.
struct RestoreOptions {
    // Called after each file is written into the private folder and once more,
    // with an empty name, after the integrity check; a throw stops the restore there.
    std::function<void(const QString& entry)> after_step;
    // The bytes free on the file system of a folder; empty when it does not say.
    std::function<std::optional<std::int64_t>(const QString& dir)> free_bytes;
    std::int64_t max_bytes = MAX_RESTORE_BYTES;
};

BackupSummary restore_backup(const QString& zip_path, const QString& target_dir, const Progress& progress,
                             const RestoreOptions& options);

}  // namespace detail

}  // namespace veltrano::backup
