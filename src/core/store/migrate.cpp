#include "migrate.h"

#include "database.h"
#include "store_backend.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <filesystem>
#include <string>
#include <system_error>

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

// Whether anything, a dangling link too, is at path.
bool taken(const QString& path)
{
    std::error_code ec;
    return std::filesystem::exists(std::filesystem::symlink_status(path.toStdU16String(), ec));
}

// A name of its own in the attachments folder for the bytes of a row that
// points elsewhere: the row's id and its file name, nothing that leads out.
QString own_attachment_path(const QString& attachments_dir, std::int64_t id, const QString& row_path)
{
    QString name = QString(row_path).replace(u'\\', u'/').section(u'/', -1);
    name.remove(QRegularExpression(QStringLiteral(R"([\x00-\x1f:*?"<>|])")));
    if (name.isEmpty() || name == u"." || name == u"..")
        name = QStringLiteral("file");
    const QDir dir(attachments_dir);
    QString path = dir.filePath(QStringLiteral("attachment-%1-%2").arg(id).arg(name));
    for (int n = 2; taken(path); ++n)
        path = dir.filePath(QStringLiteral("attachment-%1-%2-%3").arg(id).arg(n).arg(name));
    return path;
}

// A server keeps the files' bytes, a file journal their paths: into a server
// go the files its rows name (relative to the working folder, as stored), out
// of one come the files that are not there yet. Between two servers the bytes
// stay where they are and are not copied. A row of a shared journal may name
// any path: only the file journal's own attachments folder is read from or
// written to.
void copy_attachment_bytes(Database& source, Database& target, std::vector<TableCopy>& copies, QStringList& notices)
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
            if (!is_inside_attachments(source.path(), path)) {
                notices << QStringLiteral("Вложение %1 указывает на файл вне папки вложений журнала; файл не прочитан "
                                          "и не перенесён: '%2'")
                               .arg(id)
                               .arg(path);
                return;
            }
            if (!QFileInfo(path).isFile())
                return;
            target.store_attachment_bytes(id, path);
            files.bytes += QFileInfo(path).size();
            ++files.rows;
            return;
        }
        QString local = path;
        if (!is_inside_attachments(target.path(), path)) {
            const QString dir = attachments_dir_of(target.path());
            QDir().mkpath(dir);
            local = own_attachment_path(dir, id, path);
        } else if (taken(path)) {
            return;
        }
        QDir().mkpath(QFileInfo(local).absolutePath());
        if (!source.fetch_attachment_bytes(id, local))
            return;
        files.bytes += QFileInfo(local).size();
        ++files.rows;
        if (local != path)
            notices << QStringLiteral("Вложение %1 указывает на файл вне папки вложений журнала ('%2'); его "
                                      "содержимое сохранено как '%3'")
                           .arg(id)
                           .arg(path, local);
    });
    copies.push_back(files);
}

}  // namespace

std::vector<TableCopy> migrate_journal(const QString& from, const QString& to, QStringList* notices)
{
    if (!is_server_location(from) && !QFileInfo(from).isFile())
        refuse(QStringLiteral("Журнал-источник не найден: '%1'").arg(masked_location(from)));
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
        QStringList said;
        copy_attachment_bytes(source, target, copies, said);
        if (notices)
            *notices = said;
        out.finish_copy();
    });
    return copies;
}

}  // namespace veltrano::store
