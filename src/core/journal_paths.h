// Which files belong to the journal: the attachments folder beside the
// database, where only the journal may delete or rename, and the database
// with its companions, which no writer may replace.
#pragma once

#include <QString>

namespace veltrano {

// Whether a journal location names a server (a libpq URI or service) rather than a file.
bool is_server_location(const QString& location);

// The location as it may be shown or stored: every password in it as "***".
// Covers a URI's user info ("user:secret@") and its "password" and
// "sslpassword" parameters, the same keywords of a "key=value" string (quoted
// or not) and their percent-encoded forms, and, once libpq is loaded, every
// password its own parser finds. Anything else is returned unchanged.
QString masked_location(const QString& location);

// Whether masked_location hides anything: such a location is never remembered.
bool location_has_password(const QString& location);

// text (a message about location) with the location masked and every
// appearance of its passwords, as written and as decoded, as "***": libpq's
// own messages quote parts of a location they could not parse.
QString without_password(const QString& text, const QString& location);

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
