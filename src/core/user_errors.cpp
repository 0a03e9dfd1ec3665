/*
 * Turns exceptions and system failures into one Russian sentence for the user, naming the file or
 * journal when it is known. describe_error dispatches on the exception's type: store errors by
 * SQLite's primary result code, JSON parse errors as damaged data, filesystem errors by their
 * code, and any other text by an errno message found in it. The file and write describers fill a
 * missing reason from errno, from Qt's error kind or from a nearly full disk. When the disk was
 * full they add the free byte count. errno_in_text recognises a code only by the system's own
 * wording, as system_text_of produces it.
 */
#include "user_errors.h"

#include "database.h"
#include "display_text.h"
#include "journal_paths.h"
#include "json.h"

#include <QDir>
#include <QFileInfo>
#include <QStorageInfo>
#include <QStringList>

#include <sqlite3.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <optional>
#include <system_error>

namespace veltrano {

namespace {

// A title of any length must not bury the reason after it.
constexpr qsizetype TITLE_CHARS = 80;
// The tables of another program's database named in the message, and their length.
constexpr qsizetype NAMED_FOREIGN_TABLES = 5;
constexpr qsizetype TABLE_NAME_CHARS = 80;

// errno_in_text matches texts against this same wording, so both sides must use it.
QString system_text_of(int errno_value)
{
    return QString::fromLocal8Bit(std::generic_category().message(errno_value));
}

// " '…'" for a known file, nothing for an unknown one.
QString quoted(const QString& path)
{
    // The leading space lets callers append it straight after a word, as in "файла" followed by
    // the quoted path.
    return path.isEmpty() ? QString() : QStringLiteral(" '%1'").arg(QDir::toNativeSeparators(path));
}

QString short_title(const QString& title)
{
    if (title.size() <= TITLE_CHARS)
        return title;
    // Example: a 100-character title keeps its first 80 characters plus one ellipsis, 81 in all.
    return title.left(TITLE_CHARS) + QChar(0x2026);
}

bool names_missing_structure(const QString& message)
{
    // SQLite's wording for a table or column that the statements expect but the file lacks.
    return message.startsWith(QLatin1String("no such column")) || message.startsWith(QLatin1String("no such table")) ||
           message.contains(QLatin1String("has no column named"));
}

// Qt says "Unknown error" where the system gave no reason.
bool is_empty_reason(const QString& text)
{
    return text.trimmed().isEmpty() || text == QLatin1String("Unknown error");
}

bool has_unknown_reason(const QString& text)
{
    // Looser than is_empty_reason: "Unknown error" anywhere in a longer text also counts.
    return text.trimmed().isEmpty() || text.contains(QLatin1String("Unknown error"));
}

// A text the program wrote (in Russian) says what happened already.
bool is_russian(const QString& text)
{
    // A single Cyrillic character is enough.
    return std::any_of(text.begin(), text.end(), [](QChar c) { return c.script() == QChar::Script_Cyrillic; });
}

// A writer that lost the system's reason (one large write that came back
// short, a flush at commit) may still have met a full disk: the disk says so.
constexpr qint64 NEARLY_FULL_BYTES = 1 << 20;

std::optional<qint64> bytes_left_if_nearly_full(const QString& path)
{
    // Measures the volume holding the file's folder. An invalid, unready or unmeasured volume, or
    // one with 1 MiB or more free, gives nothing.
    const QStorageInfo volume(QFileInfo(path).absolutePath());
    if (!volume.isValid() || !volume.isReady() || volume.bytesAvailable() < 0 ||
        volume.bytesAvailable() >= NEARLY_FULL_BYTES)
        return std::nullopt;
    return volume.bytesAvailable();
}

// What happened to the file, in a sentence that names it when it is known.
QString file_sentence(int errno_value, const QString& path)
{
    const QString file = quoted(path);
    // Example: ENOSPC with no path gives the bare disk-full sentence; with a path, the sentence
    // names the file.
    switch (errno_value) {
    case ENOSPC:
#ifdef EDQUOT
    // Only where the platform defines EDQUOT is a quota overrun treated as a full disk.
    case EDQUOT:
#endif
        return path.isEmpty() ? QStringLiteral("Недостаточно места на диске")
                              : QStringLiteral("Недостаточно места на диске для файла%1").arg(file);
    case EFBIG: return QStringLiteral("Файл%1 больше, чем позволяет система").arg(file);
    case EACCES:
    case EPERM: return QStringLiteral("Нет доступа к файлу%1").arg(file);
    case EROFS:
        return path.isEmpty() ? QStringLiteral("Диск доступен только для чтения")
                              : QStringLiteral("Файл%1 лежит на диске только для чтения").arg(file);
    case ENOENT: return QStringLiteral("Не найден файл или папка%1").arg(file);
    case EISDIR: return QStringLiteral("На месте файла%1 находится папка").arg(file);
    case EIO: return QStringLiteral("Ошибка ввода-вывода при работе с файлом%1").arg(file);
    default: return QStringLiteral("Ошибка при работе с файлом%1").arg(file);
    }
}

}  // namespace

// Example: id 7, title "Run" and reason "x" give "Эксперимент 7 «Run»: x". Only the id is kept as
// a field.
ExperimentError::ExperimentError(std::int64_t experiment_id, const QString& title, const QString& reason)
    : std::runtime_error(QStringLiteral("Эксперимент %1 «%2»: %3")
                             .arg(QString::number(experiment_id), short_title(title), reason)
                             .toStdString()),
      experiment_id_(experiment_id)
{}

QString describe_store_error(const DatabaseError& error)
{
    // A mistyped server location is opened as a file: its password is never shown.
    const QString system = without_password(QString::fromUtf8(error.what()), error.path());
    const QString file = quoted(masked_location(error.path()));
    // Checked before the code switch so that the tables found in the file are named, whatever its
    // code.
    if (const auto* foreign = dynamic_cast<const ForeignDatabaseError*>(&error)) {
        QStringList tables;
        for (const QString& table : foreign->tables()) {
            // At most five names, then a lone ellipsis: six tables give five names and "…", while
            // exactly five give all five.
            if (tables.size() == NAMED_FOREIGN_TABLES) {
                tables.append(QString(QChar(0x2026)));
                break;
            }
            tables.append(QStringLiteral("«%1»").arg(elided_for_display(table, TABLE_NAME_CHARS)));
        }
        return QStringLiteral("Файл%1 — база данных другой программы, а не журнал экспериментов: в нём нет таблиц "
                              "журнала, только свои (%2). Файл оставлен без изменений.")
            .arg(file, tables.join(QStringLiteral(", ")));
    }
    // The low byte of an extended result code is its primary code, so SQLITE_IOERR_WRITE (778)
    // masks to SQLITE_IOERR (10). A code of 0, used for failures that are not SQLite's, reaches
    // the generic sentence.
    switch (error.code() & 0xff) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return QStringLiteral("База данных занята другой программой, действие не выполнено; повторите его позже: %1")
            .arg(system);
    case SQLITE_FULL: return QStringLiteral("Недостаточно места на диске для журнала%1: %2").arg(file, system);
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_AUTH: return QStringLiteral("Нет прав на запись в журнал%1: %2").arg(file, system);
    case SQLITE_CANTOPEN: return QStringLiteral("Не удалось открыть файл журнала%1: %2").arg(file, system);
    case SQLITE_CORRUPT: return QStringLiteral("Файл журнала%1 повреждён: %2").arg(file, system);
    case SQLITE_NOTADB:
        return QStringLiteral("Файл%1 не является журналом экспериментов или повреждён: %2").arg(file, system);
    case SQLITE_IOERR: return QStringLiteral("Ошибка чтения или записи файла журнала%1: %2").arg(file, system);
    case SQLITE_NOMEM: return QStringLiteral("Недостаточно памяти для работы с журналом: %1").arg(system);
    case SQLITE_CONSTRAINT: return QStringLiteral("Журнал отклонил запись: %1").arg(system);
    // Only a generic error that names missing structure gets its own text; any other falls through
    // to the generic sentence.
    case SQLITE_ERROR:
        if (names_missing_structure(system))
            return QStringLiteral("Структура журнала%1 не подходит программе (журнал старой версии или чужой): %2")
                .arg(file, system);
        break;
    default: break;
    }
    return QStringLiteral("Ошибка базы данных%1: %2").arg(file, system);
}

QString describe_file_error(const QString& path, int errno_value, const QString& system_text)
{
    // An empty or "Unknown error" reason is replaced by the system's text for a non-zero code.
    const QString system = is_empty_reason(system_text) && errno_value != 0 ? system_text_of(errno_value) : system_text;
    // With code 0 and no reason, the generic file sentence says the system gave no reason.
    if (errno_value == 0 && is_empty_reason(system))
        return file_sentence(0, path) + QStringLiteral(": система не сообщила причину");
    return file_sentence(errno_value, path) + QStringLiteral(": ") + system;
}

QString describe_file_error(const QString& path, QFileDevice::FileError error, const QString& system_text)
{
    // Qt keeps the system's text, not its code: the text tells the most.
    if (const int code = detail::errno_in_text(system_text))
        return describe_file_error(path, code, system_text);
    const QString file = quoted(path);
    const bool no_reason = is_empty_reason(system_text);
    const QString system = no_reason ? QStringLiteral("система не сообщила причину") : system_text;
    // Reached only when the text holds none of the messages errno_in_text knows. ResourceError and
    // PermissionsError are mapped to errno values so they share the file sentences. An empty
    // reason is passed on empty, so the code's system text fills it.
    switch (error) {
    case QFileDevice::ResourceError:
        // Qt's code for a write that found the disk full.
        return describe_file_error(path, ENOSPC, no_reason ? QString() : system_text);
    case QFileDevice::PermissionsError: return describe_file_error(path, EACCES, no_reason ? QString() : system_text);
    case QFileDevice::WriteError: return QStringLiteral("Не удалось записать файл%1: %2").arg(file, system);
    case QFileDevice::ReadError: return QStringLiteral("Не удалось прочитать файл%1: %2").arg(file, system);
    case QFileDevice::OpenError: return QStringLiteral("Не удалось открыть файл%1: %2").arg(file, system);
    // Other kinds get the generic file sentence with whatever text Qt gave.
    default: return describe_file_error(path, 0, system_text);
    }
}

QString describe_failed_write(const QString& path, int errno_value, const QString& system_text)
{
    // Free space on the file's volume, or -1 when it is not known; std::max folds any other
    // negative value into -1.
    const QStorageInfo volume(QFileInfo(path).absolutePath());
    // -1: not known.
    const qint64 left = volume.isValid() && volume.isReady() ? std::max<qint64>(volume.bytesAvailable(), -1) : -1;
    // An explicit code wins over one read from the text.
    int code = errno_value != 0 ? errno_value : detail::errno_in_text(system_text);
    const bool no_reason = has_unknown_reason(system_text);
    // A write that came back short says nothing; a nearly full disk does.
    if (code == 0 && no_reason && left >= 0 && left < NEARLY_FULL_BYTES)
        code = ENOSPC;
    // Example: no code and no reason with 500000 bytes free became ENOSPC above. With 5000000
    // bytes free, the code stays 0 and the sentence says no reason was given.
    if (code == 0) {
        return QStringLiteral("Не удалось записать файл%1: %2")
            .arg(quoted(path), no_reason ? QStringLiteral("система не сообщила причину") : system_text);
    }
    QString text = describe_file_error(path, code, no_reason ? QString() : system_text);
    bool full = code == ENOSPC;
#ifdef EDQUOT
    full = full || code == EDQUOT;
#endif
    // Free bytes are added only for a full disk or quota with a known count, as in " (свободно
    // 4096 байт)".
    if (full && left >= 0)
        text += QStringLiteral(" (свободно %1 байт)").arg(left);
    return text;
}

QString describe_failed_write(const QString& path, const QFileDevice& file)
{
    // QFileDevice keeps only the text and Qt's error kind, so the errno is read back from the text
    // first.
    int code = detail::errno_in_text(file.errorString());
    // Qt's code for a write that found the disk full.
    if (code == 0 && file.error() == QFileDevice::ResourceError)
        code = ENOSPC;
    return describe_failed_write(path, code, file.errorString());
}

QString describe_error(const std::exception& error)
{
    // DatabaseError and all its subclasses go to describe_store_error here, ahead of the
    // plain-text fallback.
    if (const auto* store = dynamic_cast<const DatabaseError*>(&error))
        return describe_store_error(*store);
    if (dynamic_cast<const json::ParseError*>(&error))
        return QStringLiteral("Сохранённые данные повреждены и не читаются: %1").arg(QString::fromUtf8(error.what()));
    if (const auto* fs = dynamic_cast<const std::filesystem::filesystem_error*>(&error)) {
        // Only codes of these two categories are passed on as errno values. Other categories fall
        // through to the text handling below.
        if (fs->code().category() == std::generic_category() || fs->code().category() == std::system_category())
            return describe_file_error(QString::fromStdU16String(fs->path1().u16string()), fs->code().value(),
                                       QString::fromLocal8Bit(fs->code().message()));
    }
    const QString text = QString::fromUtf8(error.what());
    // A foreign library text that names a known errno gets a sentence in front of it. A Russian
    // text is the program's own and stays as it is.
    if (const int code = detail::errno_in_text(text); code != 0 && !is_russian(text))
        return file_sentence(code, QString()) + QStringLiteral(": ") + text;
    return text;
}

QString describe_write_error(const QString& path, const std::exception& error)
{
    // These types carry their own wording, so the path argument is not used for them.
    if (dynamic_cast<const DatabaseError*>(&error) || dynamic_cast<const ExperimentError*>(&error) ||
        dynamic_cast<const json::ParseError*>(&error) || dynamic_cast<const std::filesystem::filesystem_error*>(&error))
        return describe_error(error);
    const QString text = QString::fromUtf8(error.what());
    const QString file = quoted(path);
    // The path may appear with either kind of separator.
    const bool named = text.contains(path) || text.contains(QDir::toNativeSeparators(path));
    // A text without a reason: a nearly full disk is reported as disk full with the bytes left.
    // Otherwise the write is said to have failed without a reason.
    if (has_unknown_reason(text)) {
        if (const std::optional<qint64> left = bytes_left_if_nearly_full(path))
            return QStringLiteral("%1 (свободно %2 байт)").arg(file_sentence(ENOSPC, path)).arg(*left);
        return QStringLiteral("Не удалось записать файл%1: система не сообщила причину").arg(file);
    }
    int code = detail::errno_in_text(text);
    if (code == 0 && text.contains(QLatin1String("disk is full")))
        code = ENOSPC;  // SQLite's words, from a writer that copies the journal
    // Prefixes the code's sentence unless the text already contains it. The path is left out of
    // that sentence when the text names it already, so it does not show twice.
    if (code != 0 && !text.contains(file_sentence(code, QString())))
        return file_sentence(code, named ? QString() : path) + QStringLiteral(": ") + text;
    // The program's own texts say what happened; a bare library text gets the file.
    if (!named && !is_russian(text))
        return QStringLiteral("Не удалось записать файл%1: %2").arg(file, text);
    // Russian texts, and texts that name the file, go out unchanged.
    return text;
}

namespace detail {

int errno_in_text(const QString& text)
{
    // Only these codes are recognised, EDQUOT only where it is defined. Their order decides which
    // code wins when a text contains several messages.
    static const int CODES[] = {
        ENOSPC,
#ifdef EDQUOT
        EDQUOT,
#endif
        EFBIG,  EACCES, EPERM, EROFS,
    };
    for (const int code : CODES)
        if (text.contains(system_text_of(code)))
            return code;
    return 0;
}

}  // namespace detail

}  // namespace veltrano
