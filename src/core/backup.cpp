#include "backup.h"

#include "journal_paths.h"
#include "store/sqlite_setup.h"
#include "temp_files.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <sqlite3.h>
#include <zip.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace veltrano::backup {

namespace {

// The working folder beside the archive: this prefix, the process id, "-" and a random part.
constexpr const char* BACKUP_WORK_PREFIX = ".veltrano-backup-";
constexpr int PAGES_PER_STEP = 256;
constexpr int LOCKED_WAIT_MS = 20;
constexpr int BUSY_TIMEOUT_MS = 5000;
constexpr qint64 READ_CHUNK = 1 << 20;

[[noreturn]] void fail(const QString& text)
{
    throw BackupError(text.toStdString());
}

QByteArray native_name(const QString& path)
{
#ifdef _WIN32
    return QDir::toNativeSeparators(path).toUtf8();  // libzip takes UTF-8 names on Windows
#else
    return QFile::encodeName(path);
#endif
}

struct SqliteCloser {
    void operator()(sqlite3* db) const { sqlite3_close(db); }
};
using SqliteHandle = std::unique_ptr<sqlite3, SqliteCloser>;

SqliteHandle open_sqlite(const QString& path, int flags)
{
    sqlite3* raw = nullptr;
    store::prepare_sqlite();
    const int rc = sqlite3_open_v2(native_name(path).constData(), &raw, flags, nullptr);
    SqliteHandle db(raw);
    if (rc != SQLITE_OK)
        fail(QStringLiteral("не удалось открыть базу данных %1: %2")
                 .arg(path, QString::fromUtf8(raw ? sqlite3_errmsg(raw) : sqlite3_errstr(rc))));
    sqlite3_busy_timeout(raw, BUSY_TIMEOUT_MS);
    return db;
}

struct ZipDiscarder {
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
    return SUFFIXES.contains(QFileInfo(entry).suffix().toLower());
}

// The online backup, a few pages at a time so that writers of the program are
// held up only for a step; a write between two steps makes SQLite start again.
std::int64_t copy_database(const QString& db_path, const QString& copy_path, std::int64_t total_extra,
                           const Progress& progress)
{
    if (!QFileInfo(db_path).isFile())
        fail(QStringLiteral("база данных не найдена: %1").arg(db_path));
    SqliteHandle source = open_sqlite(db_path, SQLITE_OPEN_READONLY);
    SqliteHandle target = open_sqlite(copy_path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    sqlite3_backup* step = sqlite3_backup_init(target.get(), "main", source.get(), "main");
    if (!step)
        fail(QStringLiteral("не удалось начать копирование базы данных: %1")
                 .arg(QString::fromUtf8(sqlite3_errmsg(target.get()))));
    const int page_size = [&] {
        sqlite3_stmt* stmt = nullptr;
        int size = 4096;
        if (sqlite3_prepare_v2(source.get(), "PRAGMA page_size", -1, &stmt, nullptr) == SQLITE_OK &&
            sqlite3_step(stmt) == SQLITE_ROW)
            size = sqlite3_column_int(stmt, 0);
        sqlite3_finalize(stmt);
        return size;
    }();
    int rc = SQLITE_OK;
    bool cancelled = false;
    while (true) {
        rc = sqlite3_backup_step(step, PAGES_PER_STEP);
        const std::int64_t pages = sqlite3_backup_pagecount(step);
        const std::int64_t done = (pages - sqlite3_backup_remaining(step)) * page_size;
        if (progress && !progress(done, pages * page_size * 2 + total_extra)) {
            cancelled = true;
            break;
        }
        if (rc == SQLITE_BUSY || rc == SQLITE_LOCKED) {
            sqlite3_sleep(LOCKED_WAIT_MS);
            continue;
        }
        if (rc != SQLITE_OK)
            break;
    }
    const int finish_rc = sqlite3_backup_finish(step);
    if (cancelled)
        throw BackupCancelled();
    if (rc != SQLITE_DONE || finish_rc != SQLITE_OK)
        fail(QStringLiteral("не удалось скопировать базу данных: %1").arg(QString::fromUtf8(sqlite3_errstr(rc))));
    target.reset();
    return QFileInfo(copy_path).size();
}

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
    if (callbacks->cancelled || !*callbacks->progress)
        return;
    const auto done = callbacks->done_before + static_cast<std::int64_t>(fraction * double(callbacks->zip_bytes));
    if (!(*callbacks->progress)(done, callbacks->total))
        callbacks->cancelled = true;
}

int on_zip_cancel(zip_t*, void* state)
{
    return static_cast<ZipCallbacks*>(state)->cancelled ? 1 : 0;
}

zip_int64_t add_file(zip_t* archive, const QString& path, const QString& entry)
{
    zip_source_t* source = zip_source_file(archive, native_name(path).constData(), 0, -1);
    if (!source)
        fail(QStringLiteral("не удалось прочитать %1: %2").arg(path, zip_message(archive)));
    const zip_int64_t index = zip_file_add(archive, entry.toUtf8().constData(), source, ZIP_FL_ENC_UTF_8);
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
    if (rows != QStringList{QStringLiteral("ok")})
        fail(QStringLiteral("база данных повреждена: %1").arg(rows.join(QStringLiteral("; "))));
}

// Removes what a failed restore wrote, and the folder itself when it made it.
struct RestoreCleanup {
    QString dir;
    bool made_dir = false;
    bool keep = false;
    ~RestoreCleanup()
    {
        if (keep)
            return;
        QDir target(dir);
        if (made_dir) {
            target.removeRecursively();
            return;
        }
        for (const QFileInfo& info : target.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)) {
            if (info.isDir() && !info.isSymLink())
                QDir(info.filePath()).removeRecursively();
            else
                QFile::remove(info.filePath());
        }
    }
};

}  // namespace

QString attachments_dir_for(const QString& db_path)
{
    return QFileInfo(db_path).absoluteDir().filePath(QLatin1StringView(ATTACHMENTS_ENTRY));
}

BackupSummary create_backup(const QString& db_path, const QString& attachments_dir, const QString& out_zip,
                            const Progress& progress)
{
    if (is_journal_file(db_path, out_zip))
        fail(journal_target_text(out_zip));
    BackupSummary summary;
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
    QTemporaryDir work(temp_files::detail::dir_template(out_dir, QLatin1StringView(BACKUP_WORK_PREFIX)));
    if (!work.isValid())
        fail(QStringLiteral("не удалось создать временную папку: %1").arg(work.errorString()));
    const QString copy_path = work.filePath(QLatin1StringView(DATABASE_ENTRY));
    summary.database_bytes = copy_database(db_path, copy_path, summary.attachment_bytes, progress);

    int open_error = 0;
    ZipHandle archive(zip_open(native_name(out_zip).constData(), ZIP_CREATE | ZIP_TRUNCATE, &open_error));
    if (!archive)
        fail(QStringLiteral("не удалось создать %1: %2").arg(out_zip, zip_open_message(open_error)));
    add_file(archive.get(), copy_path, QLatin1StringView(DATABASE_ENTRY));
    for (const AttachmentFile& file : files)
        add_file(archive.get(), file.path, file.entry);

    // libzip writes a temporary file beside out_zip and renames it when complete.
    ZipCallbacks callbacks{&progress, summary.database_bytes, summary.database_bytes + summary.attachment_bytes,
                           2 * summary.database_bytes + summary.attachment_bytes, false};
    zip_register_progress_callback_with_state(archive.get(), 0.001, on_zip_progress, nullptr, &callbacks);
    zip_register_cancel_callback_with_state(archive.get(), on_zip_cancel, nullptr, &callbacks);
    if (zip_close(archive.get()) != 0) {
        if (callbacks.cancelled)
            throw BackupCancelled();
        fail(QStringLiteral("не удалось записать %1: %2").arg(out_zip, zip_message(archive.get())));
    }
    archive.release();
    if (callbacks.cancelled) {
        // The last step's answer came after the archive was complete: stop all the same.
        QFile::remove(out_zip);
        throw BackupCancelled();
    }
    if (progress)
        progress(callbacks.total, callbacks.total);
    return summary;
}

BackupSummary restore_backup(const QString& zip_path, const QString& target_dir, const Progress& progress)
{
    int open_error = 0;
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
    const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t stat;
        if (zip_stat_index(archive.get(), zip_uint64_t(i), 0, &stat) != 0)
            fail(QStringLiteral("не удалось прочитать %1: %2").arg(zip_path, zip_message(archive.get())));
        const QString name = QString::fromUtf8(stat.name);
        if (!is_safe_entry(name))
            fail(QStringLiteral("%1 не является резервной копией Veltrano: запись %2").arg(zip_path, name));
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

    RestoreCleanup cleanup{QDir(target_dir).absolutePath()};
    const QFileInfo target_info(target_dir);
    if (target_info.exists()) {
        if (!target_info.isDir())
            fail(QStringLiteral("%1 не является папкой").arg(target_dir));
        if (!QDir(target_dir).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)) {
            cleanup.keep = true;
            fail(QStringLiteral("папка %1 не пуста").arg(target_dir));
        }
    } else {
        if (!QDir().mkpath(target_dir))
            fail(QStringLiteral("не удалось создать папку %1").arg(target_dir));
        cleanup.made_dir = true;
    }

    const QDir target(target_dir);
    BackupSummary summary;
    std::int64_t done = 0;
    QByteArray buffer(READ_CHUNK, Qt::Uninitialized);
    for (const Entry& entry : entries) {
        const QString path = target.filePath(entry.name);
        if (entry.name.endsWith(u'/')) {
            if (!QDir().mkpath(path))
                fail(QStringLiteral("не удалось создать папку %1").arg(path));
            continue;
        }
        if (!QDir().mkpath(QFileInfo(path).absolutePath()))
            fail(QStringLiteral("не удалось создать папку %1").arg(QFileInfo(path).absolutePath()));
        zip_file_t* in = zip_fopen_index(archive.get(), entry.index, 0);
        if (!in)
            fail(QStringLiteral("не удалось прочитать %1: %2").arg(entry.name, zip_message(archive.get())));
        QFile out(path);
        bool ok = out.open(QIODevice::WriteOnly | QIODevice::NewOnly);
        QString problem = ok ? QString() : out.errorString();
        while (ok) {
            // A damaged entry fails its CRC check at its end.
            const zip_int64_t got = zip_fread(in, buffer.data(), zip_uint64_t(buffer.size()));
            if (got < 0) {
                problem = QString::fromUtf8(zip_file_strerror(in));
                ok = false;
            } else if (got == 0) {
                break;
            } else if (out.write(buffer.constData(), got) != got) {
                problem = out.errorString();
                ok = false;
            } else {
                done += got;
                if (progress && !progress(done, total)) {
                    zip_fclose(in);
                    throw BackupCancelled();
                }
            }
        }
        zip_fclose(in);
        if (!ok)
            fail(QStringLiteral("не удалось восстановить %1: %2").arg(entry.name, problem));
        if (entry.modified)
            out.setFileTime(*entry.modified, QFileDevice::FileModificationTime);
        out.close();
        if (entry.name == QLatin1StringView(DATABASE_ENTRY)) {
            summary.database_bytes = entry.size;
        } else {
            ++summary.attachment_files;
            summary.attachment_bytes += entry.size;
        }
    }
    check_integrity(target.filePath(QLatin1StringView(DATABASE_ENTRY)));
    cleanup.keep = true;
    return summary;
}

}  // namespace veltrano::backup
