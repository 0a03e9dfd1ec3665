#include "migrate.h"

#include "database.h"
#include "store_backend.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>

#include <string>

namespace veltrano::store {

namespace {

struct TableColumns {
    const char* table;
    std::vector<std::string> columns;
};

// Parents before children, so that every foreign key finds its row.
const std::vector<TableColumns>& journal_tables()
{
    static const std::vector<TableColumns> tables = {
        {"experiments",
         {"id", "title", "description", "created_date", "modified_date", "parameters", "notes", "metadata"}},
        {"attachments", {"id", "experiment_id", "file_path", "file_type", "description", "created_date"}},
        {"spectrometer_data",
         {"id", "experiment_id", "data_points", "x_axis_label", "y_axis_label", "measurement_params", "timestamp"}},
        {"calendar_events",
         {"id", "title", "description", "event_date", "event_time", "experiment_id", "reminder_minutes", "notified"}},
    };
    return tables;
}

// A null and an empty text hash differently; so do ("ab", "c") and ("a", "bc").
QByteArray row_checksum(const RawRow& row)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    for (const auto& value : row) {
        if (!value) {
            hash.addData(QByteArrayView("N", 1));
            continue;
        }
        const std::string length = "T" + std::to_string(value->size()) + ":";
        hash.addData(QByteArrayView(length.data(), static_cast<qsizetype>(length.size())));
        hash.addData(QByteArrayView(value->data(), static_cast<qsizetype>(value->size())));
    }
    return hash.result();
}

[[noreturn]] void refuse(const QString& text)
{
    throw DatabaseError(text.toStdString());
}

// A server keeps the files' bytes, a file journal their paths: into a server
// go the files its rows name (relative to the working folder, as stored), out
// of one come the files that are not there yet. Between two servers the bytes
// stay where they are and are not copied.
void copy_attachment_bytes(Database& source, Database& target, std::vector<TableCopy>& copies)
{
    if (source.is_server() == target.is_server())
        return;
    TableCopy files{QStringLiteral("attachment files"), 0, 0, false};
    source.backend().for_each_row("attachments", {"id", "file_path"}, [&](const RawRow& row) {
        if (!row[0] || !row[1])
            return;
        const std::int64_t id = std::stoll(*row[0]);
        const QString path = QString::fromStdString(*row[1]);
        if (target.is_server()) {
            if (!QFileInfo(path).isFile())
                return;
            target.store_attachment_bytes(id, path);
            files.bytes += QFileInfo(path).size();
            ++files.rows;
        } else if (!QFileInfo::exists(path)) {
            QDir().mkpath(QFileInfo(path).absolutePath());
            if (source.fetch_attachment_bytes(id, path)) {
                files.bytes += QFileInfo(path).size();
                ++files.rows;
            }
        }
    });
    copies.push_back(files);
}

}  // namespace

std::vector<TableCopy> migrate_journal(const QString& from, const QString& to)
{
    if (!is_server_location(from) && !QFileInfo(from).isFile())
        refuse(QStringLiteral("Журнал-источник не найден: '%1'").arg(from));
    if (from == to)
        refuse(QStringLiteral("Источник и получатель — один и тот же журнал."));
    Database source(from);
    Database target(to);
    StoreBackend& in = source.backend();
    StoreBackend& out = target.backend();
    for (const TableColumns& t : journal_tables())
        if (out.count_rows(t.table) != 0)
            refuse(QStringLiteral("Журнал-получатель не пуст (таблица %1): перенос возможен только в пустой журнал.")
                       .arg(QString::fromLatin1(t.table)));

    std::vector<TableCopy> copies;
    out.run_in_transaction([&] {
        for (const TableColumns& t : journal_tables()) {
            TableCopy copy{QString::fromLatin1(t.table)};
            std::vector<QByteArray> checksums;
            in.for_each_row(t.table, t.columns, [&](const RawRow& row) {
                out.insert_row(t.table, t.columns, row);
                checksums.push_back(row_checksum(row));
                for (const auto& value : row)
                    copy.bytes += value ? static_cast<std::int64_t>(value->size()) : 0;
            });
            copy.rows = static_cast<std::int64_t>(checksums.size());
            if (out.count_rows(t.table) != copy.rows)
                refuse(QStringLiteral("Перенос прерван: в таблице %1 получателя не то число строк.").arg(copy.table));
            std::size_t index = 0;
            out.for_each_row(t.table, t.columns, [&](const RawRow& row) {
                if (index >= checksums.size() || row_checksum(row) != checksums[index])
                    refuse(
                        QStringLiteral("Перенос прерван: строка %1 таблицы %2 у получателя отличается от "
                                       "источника.")
                            .arg(QString::fromStdString(row.empty() || !row[0] ? std::string() : *row[0]), copy.table));
                ++index;
            });
            copies.push_back(copy);
        }
        copy_attachment_bytes(source, target, copies);
        out.finish_copy();
    });
    return copies;
}

}  // namespace veltrano::store
