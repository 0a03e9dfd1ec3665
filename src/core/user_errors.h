// Failures as the user reads them: what happened, to which file or experiment,
// in Russian, with the system's own text kept after it.
#pragma once

#include <QFileDevice>
#include <QString>

#include <cstdint>
#include <exception>
#include <stdexcept>
#include <utility>

namespace veltrano {

class DatabaseError;

// A failure while one experiment's data was read or written; what() names the
// experiment and says why.
class ExperimentError : public std::runtime_error {
public:
    ExperimentError(std::int64_t experiment_id, const QString& title, const QString& reason);
    std::int64_t experiment_id() const noexcept { return experiment_id_; }

private:
    std::int64_t experiment_id_;
};

// "База данных занята другой программой…", "Недостаточно места на диске…" and
// so on after SQLite's result code; the journal's file is named where it helps.
QString describe_store_error(const DatabaseError& error);

// A file that could not be read or written. system_text is the system's own
// reason; an empty one or Qt's "Unknown error" is replaced by what the code says.
QString describe_file_error(const QString& path, int errno_value, const QString& system_text);
QString describe_file_error(const QString& path, QFileDevice::FileError error, const QString& system_text);

// A write to `path` that failed, for writers that hold the system's reason:
// the file and the reason, and for a full disk (also one Qt reported as a
// short write or "Unknown error") the space left on the file's file system.
QString describe_failed_write(const QString& path, int errno_value, const QString& system_text);
QString describe_failed_write(const QString& path, const QFileDevice& file);

// Any failure: store errors and damaged stored data in the words above, file
// errors of the standard library with their file, everything else as its own
// text, which the program's writers and readers already give in full.
QString describe_error(const std::exception& error);

// describe_error for a failure of writing `path` (a report, a figure, a
// backup): a full disk or a denied access is said in Russian with the file,
// a bare library text gets the file, the program's own texts stay as they are.
// A writer that lost the system's reason ("Unknown error") on a nearly full
// disk is told so from the disk's free space.
QString describe_write_error(const QString& path, const std::exception& error);

// Runs work(); whatever it throws leaves as an ExperimentError naming the
// experiment (one that already names one passes unchanged).
template <class Work>
decltype(auto) for_experiment(std::int64_t experiment_id, const QString& title, Work&& work)
{
    try {
        return std::forward<Work>(work)();
    } catch (const ExperimentError&) {
        throw;
    } catch (const std::exception& e) {
        throw ExperimentError(experiment_id, title, describe_error(e));
    }
}

namespace detail {

// The errno value whose system text (strerror) appears in text: writers pass
// the system's reason on as text only. Zero unless it is a full disk, a size
// limit or a denied access, which the user must be told in words.
int errno_in_text(const QString& text);

}  // namespace detail

}  // namespace veltrano
