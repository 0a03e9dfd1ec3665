/*
 * Makes and restores journal backups: zip archives holding a consistent copy of the SQLite
 * database plus every file under the attachments folder. create_backup copies the live database
 * with SQLite's online backup into a private working folder beside the archive, compresses the
 * copy and the attachments there through libzip, then renames the finished archive onto the target
 * path. restore_backup checks every entry's name and declared size before extracting anything,
 * checks free space, extracts into a private folder beside the target, runs an integrity check on
 * the database and only then renames that folder into place. Progress is reported as bytes done
 * out of a total, and a callback answering false raises BackupCancelled; other failures raise
 * BackupError carrying a Russian message.
 */
#include "backup.h"

#include "journal_paths.h"
#include "store/sqlite_setup.h"
#include "store_records.h"
#include "temp_files.h"
#include "user_errors.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QStorageInfo>
#include <QTemporaryDir>

#include <sqlite3.h>
#include <zip.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace veltrano::backup {

namespace {

// The working folders beside the archive and beside a restored journal: this
// prefix, the process id, "-" and a random part, so that a killed run's is known.
constexpr const char* BACKUP_WORK_PREFIX = ".veltrano-backup-";
constexpr const char* RESTORE_WORK_PREFIX = ".veltrano-restore-";
constexpr const char* ARCHIVE_WORK_NAME = "archive.zip";
// With 4096-byte pages, each step copies 256 × 4096 = 1 MiB before another writer can get in.
constexpr int PAGES_PER_STEP = 256;
// The pause between retries while a step finds the source locked.
constexpr int LOCKED_WAIT_MS = 20;
// Both SQLite's own busy wait and the copy loop's limit on time spent without progress.
constexpr int BUSY_TIMEOUT_MS = 5000;
// Extraction reads each entry through one reused 1 MiB buffer.
constexpr qint64 READ_CHUNK = 1 << 20;

[[noreturn]] void fail(const QString& text)
{
    throw BackupError(text.toStdString());
}

// SQLite and libzip take the name as bytes: UTF-8 with native separators on Windows, the
// file-system encoding elsewhere.
QByteArray native_name(const QString& path)
{
#ifdef _WIN32
    return QDir::toNativeSeparators(path).toUtf8();  // libzip takes UTF-8 names on Windows
#else
    return QFile::encodeName(path);
#endif
}

// On Windows the path goes through a wide string so that non-ASCII names survive.
std::filesystem::path fs_path(const QString& path)
{
#ifdef _WIN32
    return std::filesystem::path(path.toStdWString());
#else
    return std::filesystem::path(QFile::encodeName(path).toStdString());
#endif
}

[[noreturn]] void fail_busy(const QString& db_path, int code)
{
    // Wrapping the code in a DatabaseError gives the user the same wording as other store errors
    // for a busy or locked journal.
    fail(describe_store_error(DatabaseError(sqlite3_errstr(code), code, db_path)));
}

struct SqliteCloser {
    // Closes the connection when the handle leaves scope, including when fail throws.
    void operator()(sqlite3* db) const { sqlite3_close(db); }
};
using SqliteHandle = std::unique_ptr<sqlite3, SqliteCloser>;

SqliteHandle open_sqlite(const QString& path, int flags)
{
    sqlite3* raw = nullptr;
    // The handle is wrapped before the return code is checked, so a connection SQLite hands back
    // from a failed open is still closed; the message then comes from that connection when there
    // is one.
    store::prepare_sqlite();
    const int rc = sqlite3_open_v2(native_name(path).constData(), &raw, flags, nullptr);
    SqliteHandle db(raw);
    if (rc != SQLITE_OK)
        fail(QStringLiteral("не удалось открыть базу данных %1: %2")
                 .arg(path, QString::fromUtf8(raw ? sqlite3_errmsg(raw) : sqlite3_errstr(rc))));
    // Each command on this connection waits up to five seconds for another program's lock before
    // reporting busy.
    sqlite3_busy_timeout(raw, BUSY_TIMEOUT_MS);
    return db;
}

struct ZipDiscarder {
    // Discarding writes nothing, so an archive abandoned by an exception leaves no output file;
    // after a successful close the handle is released instead.
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
using ZipHandle = std::unique_ptr<zip_t, ZipDiscarder>;

QString zip_message(zip_t* archive)
{
    return QString::fromUtf8(zip_strerror(archive));
}

QString zip_open_message(int code)
{
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    const QString text = QString::fromUtf8(zip_error_strerror(&error));
    zip_error_fini(&error);
    return text;
}

struct AttachmentFile {
    QString path;
    QString entry;  // "attachments/..." with forward slashes
    qint64 size = 0;
};

// A missing folder means no attachments. Hidden files in every subfolder are included, and sorting
// by entry name keeps the archive's order the same from run to run.
std::vector<AttachmentFile> list_attachments(const QString& attachments_dir)
{
    std::vector<AttachmentFile> files;
    const QDir root(attachments_dir);
    if (!root.exists())
        return files;
    QDirIterator it(attachments_dir, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        files.push_back({info.filePath(),
                         QLatin1StringView(ATTACHMENTS_ENTRY) + u'/' + root.relativeFilePath(info.filePath()),
                         info.size()});
    }
    std::sort(files.begin(), files.end(),
              [](const AttachmentFile& a, const AttachmentFile& b) { return a.entry < b.entry; });
    return files;
}

// Formats whose data is compressed already gain nothing from deflate.
bool is_compressed_format(const QString& entry)
{
    static const QStringList SUFFIXES = {
        QStringLiteral("png"),  QStringLiteral("jpg"), QStringLiteral("jpeg"), QStringLiteral("gif"),
        QStringLiteral("webp"), QStringLiteral("zip"), QStringLiteral("docx"), QStringLiteral("xlsx"),
        QStringLiteral("pptx"), QStringLiteral("odt"), QStringLiteral("ods"),  QStringLiteral("gz"),
        QStringLiteral("bz2"),  QStringLiteral("xz"),  QStringLiteral("7z"),   QStringLiteral("mp4")};
    // The suffix is compared in lower case, so "Photo.JPG" is stored without compression.
    return SUFFIXES.contains(QFileInfo(entry).suffix().toLower());
}

// The online backup, a few pages at a time so that writers of the program are
// held up only for a step; a write between two steps makes SQLite start again.
std::int64_t copy_database(const QString& db_path, const QString& copy_path, std::int64_t total_extra,
                           const Progress& progress)
{
    // A missing database gets its own message here rather than SQLite's open error.
    if (!QFileInfo(db_path).isFile())
        fail(QStringLiteral("база данных не найдена: %1").arg(db_path));
    SqliteHandle source = open_sqlite(db_path, SQLITE_OPEN_READONLY);
    // The copy is created inside the working folder, never beside the journal itself.
    SqliteHandle target = open_sqlite(copy_path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    sqlite3_backup* step = sqlite3_backup_init(target.get(), "main", source.get(), "main");
    // Without a backup handle nothing was copied, and the error is read from the target
    // connection, where SQLite reports it.
    if (!step)
        fail(QStringLiteral("не удалось начать копирование базы данных: %1")
                 .arg(QString::fromUtf8(sqlite3_errmsg(target.get()))));
    // Reading the page size takes the read lock: another program's exclusive
    // transaction shows here, after the same wait as every other command.
    int page_size = 4096;
    int rc = SQLITE_OK;
    {
        sqlite3_stmt* stmt = nullptr;
        rc = sqlite3_prepare_v2(source.get(), "PRAGMA page_size", -1, &stmt, nullptr);
        if (rc == SQLITE_OK && (rc = sqlite3_step(stmt)) == SQLITE_ROW)
            page_size = sqlite3_column_int(stmt, 0);
        sqlite3_finalize(stmt);
    }
    // Masking with 0xff reduces extended result codes to their primary code, so every busy or
    // locked variant is caught; the backup handle is finished before throwing so it does not
    // outlive the connections.
    if ((rc & 0xff) == SQLITE_BUSY || (rc & 0xff) == SQLITE_LOCKED) {
        sqlite3_backup_finish(step);
        fail_busy(db_path, rc);
    }
    bool cancelled = false;
    bool busy = false;
    QElapsedTimer since_progress;
    since_progress.start();
    while (true) {
        rc = sqlite3_backup_step(step, PAGES_PER_STEP);
        const std::int64_t pages = sqlite3_backup_pagecount(step);
        // Bytes copied are the finished pages times the page size. The total counts the database
        // twice, once for this copy and once for compressing it, plus the attachments: 1000 pages
        // of 4096 bytes with 1 MB of attachments give 8,192,000 + 1,000,000.
        const std::int64_t done = (pages - sqlite3_backup_remaining(step)) * page_size;
        if (progress && !progress(done, pages * page_size * 2 + total_extra)) {
            cancelled = true;
            break;
        }
        if (rc == SQLITE_BUSY || rc == SQLITE_LOCKED) {
            // A lock held between two steps: wait for it as long as the other commands do.
            if (since_progress.elapsed() >= BUSY_TIMEOUT_MS) {
                busy = true;
                break;
            }
            sqlite3_sleep(LOCKED_WAIT_MS);
            continue;
        }
        since_progress.restart();
        // SQLITE_DONE ends the loop here, and so does any other error; the two are told apart
        // after finishing.
        if (rc != SQLITE_OK)
            break;
    }
    // Finishing always comes before any throw, so the source's read lock is released on every
    // path.
    const int finish_rc = sqlite3_backup_finish(step);
    if (cancelled)
        throw BackupCancelled();
    if (busy)
        fail_busy(db_path, rc);
    // Success needs both the last step's SQLITE_DONE and a clean finish.
    if (rc != SQLITE_DONE || finish_rc != SQLITE_OK)
        fail(QStringLiteral("не удалось скопировать базу данных: %1").arg(QString::fromUtf8(sqlite3_errstr(rc))));
    // The copy's connection is closed before its size is read, so the size is that of the complete
    // file.
    target.reset();
    return QFileInfo(copy_path).size();
}

// Handed to libzip's callbacks by pointer, so it must outlive zip_close.
struct ZipCallbacks {
    const Progress* progress = nullptr;
    std::int64_t done_before = 0;
    std::int64_t zip_bytes = 0;
    std::int64_t total = 0;
    bool cancelled = false;
};

void on_zip_progress(zip_t*, double fraction, void* state)
{
    auto* callbacks = static_cast<ZipCallbacks*>(state);
    // Once cancelled, the progress function is not called again, and an empty function is never
    // called.
    if (callbacks->cancelled || !*callbacks->progress)
        return;
    // The archive's share of the progress follows the database copy already reported. With a 10 MB
    // database and 5 MB of attachments, done_before is 10, zip_bytes 15 and total 25, so a
    // fraction of 0.5 reports 17.5 of 25.
    const auto done = callbacks->done_before + static_cast<std::int64_t>(fraction * double(callbacks->zip_bytes));
    if (!(*callbacks->progress)(done, callbacks->total))
        callbacks->cancelled = true;
}

int on_zip_cancel(zip_t*, void* state)
{
    // A non-zero answer asks libzip to stop the close it is running.
    return static_cast<ZipCallbacks*>(state)->cancelled ? 1 : 0;
}

zip_int64_t add_file(zip_t* archive, const QString& path, const QString& entry)
{
    // libzip reads the file only when the archive is closed, so a file changing before then goes
    // in as it is at close.
    zip_source_t* source = zip_source_file(archive, native_name(path).constData(), 0, -1);
    if (!source)
        fail(QStringLiteral("не удалось прочитать %1: %2").arg(path, zip_message(archive)));
    const zip_int64_t index = zip_file_add(archive, entry.toUtf8().constData(), source, ZIP_FL_ENC_UTF_8);
    // When the entry could not be added the source still belongs to the caller, so it is freed
    // here before failing.
    if (index < 0) {
        zip_source_free(source);
        fail(QStringLiteral("не удалось добавить %1: %2").arg(path, zip_message(archive)));
    }
    // Level 1: a large journal is written in a fraction of the time for a few per cent more.
    if (is_compressed_format(entry))
        zip_set_file_compression(archive, zip_uint64_t(index), ZIP_CM_STORE, 0);
    else
        zip_set_file_compression(archive, zip_uint64_t(index), ZIP_CM_DEFLATE, 1);
    return index;
}

// A name of the archive that stays inside the target folder.
bool is_safe_entry(const QString& name)
{
    // The database entry must match exactly. Every other entry must start with the attachments
    // prefix and a slash, have no backslash or colon, and have no "." or ".." part and no empty
    // part except a trailing one, which marks a folder entry. "attachments/../x" and
    // "attachments//a" are refused, "attachments/sub/" is accepted.
    if (name == QLatin1StringView(DATABASE_ENTRY))
        return true;
    if (!name.startsWith(QLatin1StringView(ATTACHMENTS_ENTRY) + u'/') || name.contains(u'\\') || name.contains(u':'))
        return false;
    const QStringList parts = name.split(u'/');
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const QString& part = parts[i];
        const bool last = i + 1 == parts.size();
        if (part == u"." || part == u".." || (part.isEmpty() && !last))
            return false;
    }
    return true;
}

void check_integrity(const QString& db_path)
{
    SqliteHandle db = open_sqlite(db_path, SQLITE_OPEN_READONLY);
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db.get(), "PRAGMA integrity_check", -1, &stmt, nullptr) != SQLITE_OK)
        fail(QStringLiteral("проверка базы данных не удалась: %1").arg(QString::fromUtf8(sqlite3_errmsg(db.get()))));
    QStringList rows;
    int rc = SQLITE_ROW;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW)
        rows << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)));
    sqlite3_finalize(stmt);
    if (rc != SQLITE_DONE)
        fail(QStringLiteral("проверка базы данных не удалась: %1").arg(QString::fromUtf8(sqlite3_errstr(rc))));
    // The check must return exactly one row reading "ok"; any other rows are joined into the
    // message.
    if (rows != QStringList{QStringLiteral("ok")})
        fail(QStringLiteral("база данных повреждена: %1").arg(rows.join(QStringLiteral("; "))));
}

// The private folder a journal is restored into; it goes unless moved into place.
struct RestoreFolder {
    // Empty until make_restore_folder succeeds, so the destructor removes nothing before then.
    QString path;
    // Set only after the final rename, so that the destructor does not delete the restored
    // journal.
    bool moved = false;
    RestoreFolder() = default;
    // Copying is deleted so that only one object removes the folder.
    RestoreFolder(const RestoreFolder&) = delete;
    RestoreFolder& operator=(const RestoreFolder&) = delete;
    ~RestoreFolder()
    {
        if (!moved && !path.isEmpty())
            QDir(path).removeRecursively();
    }
};

// Made exclusively with the default permissions a restored journal's folder would get.
void make_restore_folder(const QString& parent, const QString& target_dir, RestoreFolder& folder)
{
    // The name is the restore prefix, the process id, "-" and six random letters or digits.
    static const char LETTERS[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    const QString stem = QLatin1StringView(RESTORE_WORK_PREFIX) + QString::number(QCoreApplication::applicationPid()) +
                         u'-';
    std::error_code error;
    for (int attempt = 0; attempt < 100; ++attempt) {
        QString name = stem;
        for (int i = 0; i < 6; ++i)
            name += QLatin1Char(LETTERS[QRandomGenerator::global()->bounded(int(sizeof(LETTERS) - 1))]);
        const QString path = QDir(parent).filePath(name);
        // create_directory returns false without an error when the name already exists, so only
        // that case is retried, up to 100 times; any real error stops at once and is reported.
        if (std::filesystem::create_directory(fs_path(path), error)) {
            folder.path = path;
            return;
        }
        if (error)
            break;
    }
    fail(QStringLiteral("не удалось восстановить журнал в %1: %2")
             .arg(target_dir, error ? describe_file_error(parent, error.default_error_condition().value(),
                                                          QString::fromLocal8Bit(error.message()))
                                    : QStringLiteral("все имена заняты")));
}

std::optional<std::int64_t> system_free_bytes(const QString& dir)
{
    const QStorageInfo volume(dir);
    // Nothing is returned when the volume is unknown or not ready, and restore then skips its
    // space check.
    if (!volume.isValid() || !volume.isReady() || volume.bytesAvailable() < 0)
        return std::nullopt;
    return volume.bytesAvailable();
}

QString bytes_left_text(const QString& dir)
{
    const std::optional<std::int64_t> left = system_free_bytes(dir);
    // Added to write-failure messages so that a full disk shows in the text.
    return left ? QStringLiteral(" (свободно %1 байт)").arg(*left) : QString();
}

}  // namespace

void remove_stale_work(const QString& dir)
{
    // Clears leftovers of both kinds, backup and restore, from the given folder.
    for (const char* prefix : {BACKUP_WORK_PREFIX, RESTORE_WORK_PREFIX})
        temp_files::detail::remove_stale_dirs(dir, QLatin1StringView(prefix), temp_files::detail::process_start());
}

QString attachments_dir_for(const QString& db_path)
{
    return QFileInfo(db_path).absoluteDir().filePath(QLatin1StringView(ATTACHMENTS_ENTRY));
}

BackupSummary create_backup(const QString& db_path, const QString& attachments_dir, const QString& out_zip,
                            const Progress& progress)
{
    // The location is not repeated: it may carry a password.
    if (is_server_location(db_path))
        fail(QStringLiteral("Журнал на сервере PostgreSQL копируется средствами самого сервера (pg_dump); "
                            "резервная копия Veltrano делается только для журнала в файле"));
    // Writing the archive over the journal file itself is refused before anything is copied.
    if (is_journal_file(db_path, out_zip))
        fail(journal_target_text(out_zip));
    BackupSummary summary;
    // Attachment sizes are summed before the copy so that the first progress total already
    // includes them.
    const std::vector<AttachmentFile> files = list_attachments(attachments_dir);
    for (const AttachmentFile& file : files)
        summary.attachment_bytes += file.size;
    summary.attachment_files = std::int64_t(files.size());

    // The database copy is as large as the database: beside the archive, not in a
    // temporary folder that may live in memory.
    // Its name carries our process id, so the folders of killed runs are known and go now.
    const QString out_dir = QFileInfo(out_zip).absolutePath();
    temp_files::detail::remove_stale_dirs(out_dir, QLatin1StringView(BACKUP_WORK_PREFIX),
                                          temp_files::detail::process_start());
    // QTemporaryDir deletes the folder and the database copy on every exit, error or not.
    QTemporaryDir work(temp_files::detail::dir_template(out_dir, QLatin1StringView(BACKUP_WORK_PREFIX)));
    if (!work.isValid())
        fail(QStringLiteral("не удалось создать временную папку: %1").arg(work.errorString()));
    const QString copy_path = work.filePath(QLatin1StringView(DATABASE_ENTRY));
    summary.database_bytes = copy_database(db_path, copy_path, summary.attachment_bytes, progress);

    // libzip writes a temporary file beside the archive it closes: in the working
    // folder that is ours, a killed run's goes with the folder.
    const QString work_zip = work.filePath(QLatin1StringView(ARCHIVE_WORK_NAME));
    int open_error = 0;
    // ZIP_TRUNCATE starts from an empty archive even if a leftover file has the working name.
    ZipHandle archive(zip_open(native_name(work_zip).constData(), ZIP_CREATE | ZIP_TRUNCATE, &open_error));
    if (!archive)
        fail(QStringLiteral("не удалось создать %1: %2").arg(out_zip, zip_open_message(open_error)));
    // Adding only records the sources; zip_close does all the reading and compressing, which is
    // the long part the callbacks report on.
    add_file(archive.get(), copy_path, QLatin1StringView(DATABASE_ENTRY));
    for (const AttachmentFile& file : files)
        add_file(archive.get(), file.path, file.entry);

    // The first half of the progress was the database copy, so the archive reports from there,
    // over the copy plus the attachments, toward the same total as copy_database used.
    ZipCallbacks callbacks{&progress, summary.database_bytes, summary.database_bytes + summary.attachment_bytes,
                           2 * summary.database_bytes + summary.attachment_bytes, false};
    zip_register_progress_callback_with_state(archive.get(), 0.001, on_zip_progress, nullptr, &callbacks);
    zip_register_cancel_callback_with_state(archive.get(), on_zip_cancel, nullptr, &callbacks);
    // After a failed close the archive is still owned by the handle, which discards it when fail
    // throws.
    if (zip_close(archive.get()) != 0) {
        if (callbacks.cancelled)
            throw BackupCancelled();
        fail(QStringLiteral("не удалось записать %1: %2").arg(out_zip, zip_message(archive.get())));
    }
    // A successful zip_close frees the archive, so the handle must not discard it again.
    archive.release();
    // The last step's answer may come after the archive was complete: stop all the same.
    if (callbacks.cancelled)
        throw BackupCancelled();
    // The archive appears complete or not at all, replacing an earlier one in one step.
    std::error_code moved;
    // The archive is renamed within its own folder, so it stays on one volume and replaces an
    // older archive of the same name.
    std::filesystem::rename(fs_path(work_zip), fs_path(out_zip), moved);
    if (moved)
        fail(describe_file_error(out_zip, moved.default_error_condition().value(),
                                 QString::fromLocal8Bit(moved.message())));
    if (progress)
        progress(callbacks.total, callbacks.total);
    return summary;
}

BackupSummary restore_backup(const QString& zip_path, const QString& target_dir, const Progress& progress)
{
    // The public entry takes the default options: no test hooks and the default size limit.
    return detail::restore_backup(zip_path, target_dir, progress, {});
}

namespace detail {

BackupSummary restore_backup(const QString& zip_path, const QString& target_dir, const Progress& progress,
                             const RestoreOptions& options)
{
    int open_error = 0;
    // ZIP_CHECKCONS makes libzip check the archive's consistency when it opens it.
    ZipHandle archive(zip_open(native_name(zip_path).constData(), ZIP_RDONLY | ZIP_CHECKCONS, &open_error));
    if (!archive)
        fail(QStringLiteral("не удалось открыть %1: %2").arg(zip_path, zip_open_message(open_error)));

    struct Entry {
        zip_uint64_t index;
        QString name;
        std::int64_t size;
        std::optional<QDateTime> modified;
    };
    std::vector<Entry> entries;
    std::int64_t total = 0;
    bool has_database = false;
    // The first pass reads only the archive's directory, with names, sizes and times; nothing is
    // extracted until every entry has passed.
    const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t stat;
        if (zip_stat_index(archive.get(), zip_uint64_t(i), 0, &stat) != 0)
            fail(QStringLiteral("не удалось прочитать %1: %2").arg(zip_path, zip_message(archive.get())));
        const QString name = QString::fromUtf8(stat.name);
        if (!is_safe_entry(name))
            fail(QStringLiteral("%1 не является резервной копией Veltrano: запись %2").arg(zip_path, name));
        if (!(stat.valid & ZIP_STAT_SIZE))
            fail(QStringLiteral("%1: архив не объявляет размер записи %2").arg(zip_path, name));
        // Checked before it is added, so that no sum of claims can wrap around.
        if (stat.size > zip_uint64_t(options.max_bytes - total))
            fail(QStringLiteral("%1: записи архива объявляют больше %2 байт (%3 ГиБ), предела для резервной копии "
                                "журнала; архив не восстановлен")
                     .arg(zip_path)
                     .arg(options.max_bytes)
                     .arg(options.max_bytes >> 30));
        // The database entry must appear somewhere; folder entries and attachments are listed too.
        has_database = has_database || name == QLatin1StringView(DATABASE_ENTRY);
        std::optional<QDateTime> modified;
        if (stat.valid & ZIP_STAT_MTIME)
            modified = QDateTime::fromSecsSinceEpoch(stat.mtime);
        entries.push_back({zip_uint64_t(i), name, std::int64_t(stat.size), modified});
        total += std::int64_t(stat.size);
    }
    if (!has_database)
        fail(QStringLiteral("%1 не является резервной копией Veltrano: нет %2")
                 .arg(zip_path, QLatin1StringView(DATABASE_ENTRY)));

    // A link to a folder is restored into where it points, as before.
    const QFileInfo target_info(target_dir);
    // An existing target must be an empty folder. A link is checked through to what it points at,
    // so a link with a missing destination fails as not a folder.
    const bool target_exists = target_info.exists();
    if (target_exists || target_info.isSymLink()) {
        if (!target_info.isDir())
            fail(QStringLiteral("%1 не является папкой").arg(target_dir));
        if (!QDir(target_dir).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot))
            fail(QStringLiteral("папка %1 не пуста").arg(target_dir));
    }
    // An existing link is resolved so the rename replaces the folder it points to; otherwise the
    // absolute, cleaned path is used.
    const QString target = target_exists && target_info.isSymLink()
                               ? target_info.canonicalFilePath()
                               : QDir::cleanPath(QFileInfo(target_dir).absoluteFilePath());
    // The working folder is made in the target's parent so that the final rename stays on one
    // volume.
    const QString parent = QFileInfo(target).absolutePath();
    if (!QDir().mkpath(parent))
        fail(QStringLiteral("не удалось создать папку %1").arg(parent));

    temp_files::detail::remove_stale_dirs(parent, QLatin1StringView(RESTORE_WORK_PREFIX),
                                          temp_files::detail::process_start());
    // The free space is compared with the sum of declared sizes; options.free_bytes replaces the
    // volume query, and an unknown amount skips the check.
    const std::optional<std::int64_t> free = options.free_bytes ? options.free_bytes(parent)
                                                                : system_free_bytes(parent);
    if (free && total > *free)
        fail(QStringLiteral("Недостаточно места на диске для восстановления в '%1': нужно %2 байт, свободно %3 байт")
                 .arg(QDir::toNativeSeparators(target_dir))
                 .arg(total)
                 .arg(*free));

    RestoreFolder folder;
    make_restore_folder(parent, target_dir, folder);
    const QDir work(folder.path);
    const QDir shown(target_dir);
    BackupSummary summary;
    std::int64_t done = 0;
    QByteArray buffer(READ_CHUNK, Qt::Uninitialized);
    for (const Entry& entry : entries) {
        const QString path = work.filePath(entry.name);
        // A folder entry only creates its folder.
        if (entry.name.endsWith(u'/')) {
            if (!QDir().mkpath(path))
                fail(QStringLiteral("не удалось создать папку %1").arg(shown.filePath(entry.name)));
            continue;
        }
        if (!QDir().mkpath(QFileInfo(path).absolutePath()))
            fail(QStringLiteral("не удалось создать папку %1").arg(QFileInfo(shown.filePath(entry.name)).path()));
        zip_file_t* in = zip_fopen_index(archive.get(), entry.index, 0);
        if (!in)
            fail(QStringLiteral("не удалось прочитать %1: %2").arg(entry.name, zip_message(archive.get())));
        QFile out(path);
        QString problem;
        // NewOnly refuses an existing file, so a name repeated in the archive fails instead of
        // overwriting; Unbuffered makes a failed write show on the write call itself.
        if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered))
            problem = describe_file_error(shown.filePath(entry.name), out.error(), out.errorString());
        std::int64_t written = 0;
        // Each read asks for at most the buffer, or one byte more than still declared. With 10
        // declared bytes the first read asks for 11: eleven bytes mean too long, while ten lead to
        // a read of 1 that must return 0.
        while (problem.isEmpty()) {
            // One byte more than declared is enough to know the data run past it.
            const std::int64_t wanted = std::min<std::int64_t>(buffer.size(), entry.size - written + 1);
            // A damaged entry fails its CRC check at its end.
            const zip_int64_t got = zip_fread(in, buffer.data(), zip_uint64_t(wanted));
            if (got < 0) {
                problem = QStringLiteral("не удалось восстановить %1: %2")
                              .arg(entry.name, QString::fromUtf8(zip_file_strerror(in)));
            } else if (got == 0) {
                // An entry ending before its declared size is refused as short.
                if (written < entry.size)
                    problem = QStringLiteral("%1: запись %2 короче объявленных архивом %3 байт")
                                  .arg(zip_path, entry.name)
                                  .arg(entry.size);
                break;
            } else if (written + got > entry.size) {
                problem = QStringLiteral("%1: запись %2 длиннее объявленных архивом %3 байт")
                              .arg(zip_path, entry.name)
                              .arg(entry.size);
            } else if (out.write(buffer.constData(), got) != got) {
                problem = describe_file_error(shown.filePath(entry.name), out.error(), out.errorString()) +
                          bytes_left_text(folder.path);
            } else {
                written += got;
                done += got;
                // Cancelling closes the open entry; the folder and everything in it is removed by
                // RestoreFolder.
                if (progress && !progress(done, total)) {
                    zip_fclose(in);
                    throw BackupCancelled();
                }
            }
        }
        // The entry is closed on every path before a problem is thrown.
        zip_fclose(in);
        if (!problem.isEmpty())
            fail(problem);
        // The time from the archive is set before closing so that the file keeps it.
        if (entry.modified)
            out.setFileTime(*entry.modified, QFileDevice::FileModificationTime);
        out.close();
        // The summary counts bytes actually written, not the archive's claims.
        if (entry.name == QLatin1StringView(DATABASE_ENTRY)) {
            summary.database_bytes = written;
        } else {
            ++summary.attachment_files;
            summary.attachment_bytes += written;
        }
        // The hook runs after each entry, folder entries included, and once more with an empty
        // name after the integrity check.
        if (options.after_step)
            options.after_step(entry.name);
    }
    // The extracted database is checked before anything is moved, so a damaged copy never replaces
    // the target.
    check_integrity(work.filePath(QLatin1StringView(DATABASE_ENTRY)));
    if (options.after_step)
        options.after_step(QString());

    // The whole journal appears at once: an absent target by one rename, an
    // empty one replaced by the folder, keeping the target's permissions.
    if (target_exists)
        QFile::setPermissions(folder.path, QFileInfo(target).permissions());
    std::error_code moved;
#ifdef _WIN32
    // Windows renames onto no folder, even an empty one.
    if (target_exists)
        std::filesystem::remove(fs_path(target), moved);
#endif
    // The rename runs only when the removal gave no error; on other platforms nothing has set the
    // code yet, and the rename replaces an empty target folder.
    if (!moved)
        std::filesystem::rename(fs_path(folder.path), fs_path(target), moved);
    if (moved)
        fail(QStringLiteral("не удалось поместить восстановленный журнал в %1: %2")
                 .arg(target_dir, describe_file_error(target_dir, moved.default_error_condition().value(),
                                                      QString::fromLocal8Bit(moved.message()))));
    // From here the restored folder belongs to the target, so RestoreFolder leaves it in place.
    folder.moved = true;
    return summary;
}

}  // namespace detail

}  // namespace veltrano::backup
