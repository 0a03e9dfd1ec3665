// Which files belong to the journal: the attachments folder beside the
// database, where only the journal may delete or rename, and the database
// with its companions, which no writer may replace.
#pragma once

#include <QString>

namespace veltrano {

// Whether a journal location names a server (a libpq URI or service) rather than a file.
bool is_server_location(const QString& location);

// The "attachments" folder beside the database file, absolute.
QString attachments_dir_of(const QString& db_path);

// Whether a stored path (relative to the working directory) names something
// inside that folder once "..", links and, on Windows, letter case are
// resolved. A journal from elsewhere may name any file; only these may go.
bool is_inside_attachments(const QString& db_path, const QString& file_path);

// Whether writing to target would replace the database file or its
// -journal, -wal or -shm companion.
bool is_journal_file(const QString& db_path, const QString& target);

// "Нельзя записать файл поверх базы данных журнала: '{target}'"
QString journal_target_text(const QString& target);

}  // namespace veltrano
