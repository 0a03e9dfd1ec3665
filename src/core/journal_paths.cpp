#include "journal_paths.h"

#include "store/postgres_backend.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <vector>

namespace veltrano {

bool is_server_location(const QString& location)
{
    return location.startsWith(u"postgresql://") || location.startsWith(u"postgres://") ||
           location.startsWith(u"service=");
}

namespace {

const QString MASK = QStringLiteral("***");

// libpq's keywords are case-sensitive; a wrongly written one is masked all the same.
bool is_secret_key(const QString& key)
{
    const QString k = key.trimmed().toLower();
    return k == u"password" || k == u"sslpassword";
}

QString percent_decoded(const QString& text)
{
    return QString::fromUtf8(QByteArray::fromPercentEncoding(text.toUtf8()));
}

// What the lexical reading found: the location with the secrets masked, and
// each secret as written and as meant.
struct Secrets {
    QString masked;
    QStringList values;
};

class SecretFinder {
public:
    explicit SecretFinder(const QString& text) : text_(text) {}

    Secrets find()
    {
        qsizetype start = 0;
        while (start < text_.size() && text_[start].isSpace())
            ++start;
        if (const qsizetype after = after_scheme(start); after >= 0)
            read_uri(after);
        else if (text_.contains(u'='))
            read_keywords(start);
        else if (const qsizetype slashes = text_.indexOf(QStringLiteral("//")); slashes >= 0)
            read_uri(slashes + 2);  // "postgresql//user:secret@host" and the like
        Secrets found;
        found.masked = text_;
        // Back to front, so that the earlier positions stay right.
        std::sort(spans_.begin(), spans_.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
        for (const auto& [from, length] : spans_)
            found.masked.replace(from, length, MASK);
        found.values = values_;
        return found;
    }

private:
    // "scheme:" with any slashes after it, where a user may have mistyped
    // "postgresql://": the position after it, or -1.
    qsizetype after_scheme(qsizetype i) const
    {
        if (i >= text_.size() || !is_ascii_letter(text_[i]))
            return -1;
        qsizetype p = i + 1;
        while (p < text_.size() && (is_ascii_letter(text_[p]) || text_[p].isDigit() || text_[p] == u'+' ||
                                    text_[p] == u'.' || text_[p] == u'-'))
            ++p;
        if (p >= text_.size() || text_[p] != u':')
            return -1;
        ++p;
        while (p < text_.size() && text_[p] == u'/')
            ++p;
        return p;
    }

    static bool is_ascii_letter(QChar c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }

    void hide(qsizetype from, qsizetype to, const QString& meant)
    {
        if (to <= from)
            return;
        spans_.emplace_back(from, to - from);
        values_ << text_.mid(from, to - from) << meant;
    }

    // user:password@ up to the last "@" before the parameters: a password
    // with a bare "/" or "@" in it is hidden whole, whatever libpq makes of it.
    void read_uri(qsizetype authority)
    {
        qsizetype end = authority;
        while (end < text_.size() && text_[end] != u'?' && text_[end] != u'#')
            ++end;
        const qsizetype at = text_.lastIndexOf(u'@', end - 1);
        if (at >= authority) {
            const qsizetype colon = text_.indexOf(u':', authority);
            if (colon >= 0 && colon < at)
                hide(colon + 1, at, percent_decoded(text_.mid(colon + 1, at - colon - 1)));
        }
        if (end >= text_.size() || text_[end] != u'?')
            return;
        qsizetype p = end + 1;
        while (p < text_.size() && text_[p] != u'#') {
            qsizetype stop = p;
            while (stop < text_.size() && text_[stop] != u'&' && text_[stop] != u'#')
                ++stop;
            const qsizetype eq = text_.indexOf(u'=', p);
            if (eq >= 0 && eq < stop && is_secret_key(percent_decoded(text_.mid(p, eq - p))))
                hide(eq + 1, stop, percent_decoded(text_.mid(eq + 1, stop - eq - 1)));
            p = stop < text_.size() && text_[stop] == u'&' ? stop + 1 : stop;
        }
    }

    // key = value pairs as libpq reads them: a value is a word or a quoted
    // text, with a backslash taking the next character as it is. A secret
    // whose value cannot be read is hidden to the end.
    void read_keywords(qsizetype p)
    {
        const qsizetype n = text_.size();
        while (p < n) {
            while (p < n && text_[p].isSpace())
                ++p;
            const qsizetype key_start = p;
            while (p < n && text_[p] != u'=' && !text_[p].isSpace())
                ++p;
            const QString key = text_.mid(key_start, p - key_start);
            while (p < n && text_[p].isSpace())
                ++p;
            if (p >= n || text_[p] != u'=') {
                if (is_secret_key(key)) {
                    hide(p, n, text_.mid(p));
                    return;
                }
                continue;
            }
            ++p;
            while (p < n && text_[p].isSpace())
                ++p;
            const qsizetype value_start = p;
            QString value;
            const bool quoted = p < n && text_[p] == u'\'';
            if (quoted)
                ++p;
            while (p < n) {
                const QChar c = text_[p];
                if (quoted ? c == u'\'' : c.isSpace())
                    break;
                if (c == u'\\' && p + 1 < n)
                    ++p;
                value += text_[p];
                ++p;
            }
            if (quoted && p < n)
                ++p;
            if (is_secret_key(key))
                hide(value_start, p, value);
        }
    }

    const QString& text_;
    std::vector<std::pair<qsizetype, qsizetype>> spans_;
    QStringList values_;
};

// Every secret of the location, longest first, so that a shorter one inside a
// longer one does not leave the rest of it.
QStringList secrets_of(const QString& location, Secrets& found)
{
    found = SecretFinder(location).find();
    QStringList values = found.values;
    values << store::passwords_in_location(location);
    values.removeAll(QString());
    values.removeDuplicates();
    std::sort(values.begin(), values.end(), [](const QString& a, const QString& b) { return a.size() > b.size(); });
    return values;
}

}  // namespace

QString masked_location(const QString& location)
{
    Secrets found;
    const QStringList values = secrets_of(location, found);
    QString masked = found.masked;
    for (const QString& value : values)
        masked.replace(value, MASK);
    return masked;
}

bool location_has_password(const QString& location)
{
    return masked_location(location) != location;
}

QString without_password(const QString& text, const QString& location)
{
    if (location.isEmpty())
        return text;
    Secrets found;
    const QStringList values = secrets_of(location, found);
    if (values.isEmpty())
        return text;
    QString result = text;
    result.replace(location, found.masked);
    for (const QString& value : values)
        result.replace(value, MASK);
    return result;
}

namespace fs = std::filesystem;

namespace {

// Absolute, with "..", "." and every link that exists resolved.
fs::path resolved(const QString& path)
{
    std::error_code ec;
    const fs::path p(QDir::cleanPath(QFileInfo(path).absoluteFilePath()).toStdU16String());
    fs::path r = fs::weakly_canonical(p, ec);
    return (ec ? p.lexically_normal() : r);
}

QString comparable(const fs::path& p)
{
    QString text = QDir::cleanPath(QString::fromStdU16String(p.u16string()));
#ifdef Q_OS_WIN
    text = text.toCaseFolded();
#endif
    return text;
}

}  // namespace

QString attachments_dir_of(const QString& db_path)
{
    // A server journal's local copies live where the default file's would.
    if (is_server_location(db_path))
        return QDir::current().absoluteFilePath(QStringLiteral("attachments"));
    return QFileInfo(db_path).absoluteDir().filePath(QStringLiteral("attachments"));
}

bool is_inside_attachments(const QString& db_path, const QString& file_path)
{
    if (file_path.isEmpty())
        return false;
    const QString root = comparable(resolved(attachments_dir_of(db_path)));
    const QString file = comparable(resolved(file_path));
    return file.size() > root.size() + 1 && file.startsWith(root) && file[root.size()] == u'/';
}

bool is_journal_file(const QString& db_path, const QString& target)
{
    if (db_path.isEmpty() || target.isEmpty())
        return false;
    const QString t = comparable(resolved(target));
    for (const char* suffix : {"", "-journal", "-wal", "-shm"})
        if (t == comparable(resolved(db_path + QLatin1String(suffix))))
            return true;
    return false;
}

QString journal_target_text(const QString& target)
{
    return QStringLiteral("Нельзя записать файл поверх базы данных журнала: '%1'").arg(target);
}

}  // namespace veltrano
