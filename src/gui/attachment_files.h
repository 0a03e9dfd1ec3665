// The copies of attached files in the attachments folder: their names, and the
// copy and move that put them there, with the system's text on failure.
#pragma once

#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>

namespace veltrano::gui {

inline constexpr const char* ATTACHMENTS_DIR = "attachments";

// A copy or move that failed: "{system text}: '{path}'".
class AttachmentFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Whether a name is already in use (a file on disk, an entry that points there).
using PathTaken = std::function<bool(const QString& path)>;

// The last component of a stored path, written with either separator.
QString file_name_of(const QString& path);

// A file's extension with its full stop, empty when there is none; leading
// full stops of the name belong to the name (".bashrc" has no extension).
QString extension_of(const QString& file_name);

// head + file_name, or head + stem + " (2)" + extension, " (3)", ... when the
// plain name is taken, so that no copy ever replaces another.
QString free_path(const QString& head, const QString& file_name, const PathTaken& taken);

// Where a new attachment is copied: "attachments", the platform's separator,
// the prefix (the experiment's id, or "temp" before its first save), "_" and
// the chosen file's name; a free variant when that is taken.
QString attachment_target(const QString& prefix, const QString& source_name, const PathTaken& taken);

// For a stored path whose name begins with "temp_": the same folder, the id in
// place of "temp", the rest of the name kept (a free variant when taken).
// Absent for any other name.
std::optional<QString> renamed_for_experiment(const QString& path, std::int64_t experiment_id, const PathTaken& taken);

// Something is at the path (a dangling link counts).
bool path_exists(const QString& path);

// Copies the file with its modification and access times and permission bits.
void copy_with_times(const QString& source, const QString& target);
// Moves a file within the attachments folder.
void move_file(const QString& source, const QString& target);
// Creates the attachments folder with any missing parents.
void ensure_attachments_dir();

}  // namespace veltrano::gui
