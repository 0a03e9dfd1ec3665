// Copies a whole journal between two locations (a SQLite file, a server), in
// either direction: one transaction on the target, which must be empty, and
// every row compared by its checksum before that transaction commits.
#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

namespace veltrano::store {

struct TableCopy {
    QString table;
    std::int64_t rows = 0;
    std::int64_t bytes = 0;  // the stored texts, as copied
    bool checksums = true;  // every row compared; the attachment files are copied as they are
};

// One entry per table, then one for the attachment files carried between a
// file journal's folder and a server. A row naming a file outside the file
// journal's attachments folder is copied as a row; its file is not read, or
// its bytes are written under a name of their own inside that folder, and
// notices get a line that says so. Throws DatabaseError (Russian text) when the source is missing, the target
// holds rows already, or a count or a row's checksum differs; the target then
// stays as it was.
std::vector<TableCopy> migrate_journal(const QString& from, const QString& to, QStringList* notices = nullptr);

}  // namespace veltrano::store
