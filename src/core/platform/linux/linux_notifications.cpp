/*
 * Maps the Windows-style notification calls onto the Linux desktop. ensure_app_shortcut writes or
 * updates a .desktop entry in the user's applications folder. show_windows_toast first ensures
 * that entry, then sends a Notify call that names it as the desktop-entry hint. Reminders go to
 * the systemd helpers. Every empty Options field falls back to the real environment on each call,
 * so tests can redirect the folders, the executable, the sender, the process runner and the clock.
 * File and bus failures end a call quietly.
 */
#include "linux_notifications.h"

#include "resources.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <atomic>

namespace veltrano {

namespace {

// Serves both as the Notify app_name and as the Name= key of new entries.
const QLatin1StringView APP_NAME("Veltrano");
const QLatin1StringView DESKTOP_ENTRY_GROUP("[Desktop Entry]");
const QLatin1StringView NOTIFICATIONS_SERVICE("org.freedesktop.Notifications");
const QLatin1StringView NOTIFICATIONS_PATH("/org/freedesktop/Notifications");

// The escapes of a desktop entry string value; backslashes first.
QString escape_entry_value(const QString& value)
{
    QString escaped = value;
    // Backslashes go first so the ones added by the later steps are not doubled: a tab becomes \t,
    // whereas tab-first order would end as \\t.
    escaped.replace(u'\\', QLatin1StringView("\\\\"));
    escaped.replace(u'\n', QLatin1StringView("\\n"));
    escaped.replace(u'\t', QLatin1StringView("\\t"));
    escaped.replace(u'\r', QLatin1StringView("\\r"));
    return escaped;
}

// Bytes outside [-0-9A-Za-z_/.\*] must be %-escaped in a D-Bus address.
QString escape_address_value(const QString& value)
{
    QString escaped;
    // Walks UTF-8 bytes rather than characters, so a non-ASCII character is escaped one byte at a
    // time.
    for (const char byte : value.toUtf8()) {
        const unsigned char c = static_cast<unsigned char>(byte);
        const bool plain = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-' ||
                           c == '_' || c == '/' || c == '.' || c == '\\' || c == '*';
        if (plain)
            escaped += QLatin1Char(static_cast<char>(c));
        else
            escaped += QStringLiteral("%%1").arg(c, 2, 16, QLatin1Char('0'));
    }
    return escaped;
}

// The session bus as libdbus finds it, short of autolaunching a bus daemon of its own.
QString session_bus_address()
{
    // A set variable is already an address and is returned as is, unescaped.
    const QString address = qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS");
    if (!address.isEmpty())
        return address;
    // Without a runtime folder, or without its bus socket, the result is empty and the sender
    // gives up instead of connecting.
    const QString runtime_dir = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (runtime_dir.isEmpty())
        return QString();
    const QString socket = runtime_dir + QStringLiteral("/bus");
    if (!QFileInfo::exists(socket))
        return QString();
    // For example /run/user/1000/bus holds only plain bytes and gives
    // unix:path=/run/user/1000/bus.
    return QStringLiteral("unix:path=") + escape_address_value(socket);
}

// The entry's id without its suffix, the form the desktop-entry hint takes: "Veltrano.lnk" ->
// "Veltrano.desktop" -> "Veltrano".
QString entry_name(const QString& shortcut_name)
{
    QString name = detail::desktop_entry_file_name(shortcut_name);
    name.chop(int(qstrlen(".desktop")));
    return name;
}

}  // namespace

// Returns the Linux backend with default Options, so every setting comes from the real
// environment.
std::unique_ptr<SystemNotifications> make_platform_notifications()
{
    return std::make_unique<LinuxNotifications>();
}

LinuxNotifications::LinuxNotifications() = default;

LinuxNotifications::LinuxNotifications(Options options) : options_(std::move(options))
{}

void LinuxNotifications::ensure_app_shortcut(const QString& shortcut_name)
{
    // The default folder is looked up on every call, so a changed XDG_DATA_HOME takes effect at
    // the next call.
    const QString dir = options_.applications_dir.isEmpty() ? detail::default_applications_dir()
                                                            : options_.applications_dir;
    // Like the Start-menu folder: when it is missing, there is no shortcut.
    if (dir.isEmpty() || !QFileInfo(dir).isDir())
        return;
    const QString path = QDir(dir).filePath(detail::desktop_entry_file_name(shortcut_name));

    QString text;
    // An entry without a [Desktop Entry] group (empty result), or one that already carries the id,
    // is not rewritten, so repeated calls leave the file untouched.
    if (QFileInfo::exists(path)) {
        // An existing entry keeps what it starts and its icon; only the id is written again.
        QFile existing(path);
        if (!existing.open(QIODevice::ReadOnly))
            return;
        const QString current = QString::fromUtf8(existing.readAll());
        text = detail::with_app_id(current);
        if (text.isEmpty() || text == current)
            return;
    } else {
        // An installed package's entry already starts the program the right way (in
        // the user's journal folder); one of our own would hide it.
        QStringList installed = options_.installed_applications_dirs;
        // Installed folders are searched only when neither list nor applications_dir is
        // overridden; a test that sets applications_dir alone sees no installed entries.
        if (installed.isEmpty() && options_.applications_dir.isEmpty())
            installed = detail::installed_applications_dirs();
        for (const QString& system_dir : installed) {
            if (QFileInfo::exists(QDir(system_dir).filePath(detail::desktop_entry_file_name(shortcut_name))))
                return;
        }
        // With no executable to point Exec at, no entry is written.
        const QString executable = options_.executable_path.isEmpty() ? get_executable_path()
                                                                      : options_.executable_path;
        if (executable.isEmpty())
            return;
        text = detail::desktop_entry_text(executable);
    }

    // QSaveFile writes to a temporary file and renames it on commit, so readers never see half an
    // entry; if opening or committing fails, the old file stays as it was.
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly))
        return;
    out.write(text.toUtf8());
    out.commit();
}

void LinuxNotifications::show_windows_toast(const QString& title, const QString& message)
{
    // Any exception from writing the entry is swallowed, so the notification is still sent without
    // it.
    try {
        ensure_app_shortcut(QString::fromLatin1(DEFAULT_SHORTCUT_NAME));
    } catch (...) {
    }

    DesktopNotification notification;
    notification.app_name = APP_NAME;
    // The server takes the icon from the entry named here.
    notification.hints.insert(QStringLiteral("desktop-entry"), entry_name(QString::fromLatin1(DEFAULT_SHORTCUT_NAME)));
    notification.summary = title;
    // Only the body is escaped; the summary is sent as is.
    notification.body = detail::escape_body_markup(message);
    // -1 leaves the display time to the server.
    notification.expire_timeout = -1;
    // A send override replaces the bus entirely, so tests see the finished notification without a
    // server.
    if (options_.send)
        options_.send(notification);
    else
        send_desktop_notification(notification);
}

void LinuxNotifications::schedule_windows_reminder(std::int64_t event_id, const QString& title,
                                                   const QString& description, const QString& date_str,
                                                   const QString& time_str, std::int64_t reminder_minutes)
{
    // Forwards unchanged, with an environment built from the current Options.
    systemd_schedule_reminder(reminder_environment(), event_id, title, description, date_str, time_str,
                              reminder_minutes);
}

void LinuxNotifications::cancel_windows_reminder(std::int64_t event_id)
{
    systemd_cancel_reminder(reminder_environment(), event_id);
}

ReminderEnvironment LinuxNotifications::reminder_environment() const
{
    // Built fresh on each call, so the reminder helpers see the same runner, clock and executable
    // overrides as the rest of the class.
    return {options_.runner, options_.now, options_.executable_path};
}

void send_desktop_notification(const DesktopNotification& notification)
{
    const QString address = session_bus_address();
    if (address.isEmpty())
        return;

    // A connection of our own: the shared session connection would remember a bus that was missing.
    static std::atomic<int> serial{0};
    const QString connection_name = QStringLiteral("veltrano-notify-%1").arg(serial++);
    {
        // Scoped so this handle is gone before the name is disconnected below.
        QDBusConnection bus = QDBusConnection::connectToBus(address, connection_name);
        if (bus.isConnected()) {
            QDBusMessage call = QDBusMessage::createMethodCall(NOTIFICATIONS_SERVICE, NOTIFICATIONS_PATH,
                                                               NOTIFICATIONS_SERVICE, QStringLiteral("Notify"));
            // The order and types must match the Notify signature: uint gives u, QStringList gives
            // as, QVariantMap gives a{sv} and int gives i.
            call << notification.app_name << notification.replaces_id << notification.app_icon << notification.summary
                 << notification.body << notification.actions << notification.hints << notification.expire_timeout;
            // The reply (an id or an error) tells us nothing we act on.
            bus.call(call, QDBus::Block, NOTIFY_CALL_TIMEOUT_MS);
        }
    }
    // Runs on both paths, because connectToBus registers the name even when the connection fails.
    QDBusConnection::disconnectFromBus(connection_name);
}

namespace detail {

QString default_applications_dir()
{
    // An empty or relative value falls back to the home folder, for example
    // /home/u/.local/share/applications.
    QString data_home = qEnvironmentVariable("XDG_DATA_HOME");
    // Relative paths in XDG variables are to be ignored.
    if (data_home.isEmpty() || QDir::isRelativePath(data_home))
        data_home = QDir::homePath() + QStringLiteral("/.local/share");
    return data_home + QStringLiteral("/applications");
}

QStringList installed_applications_dirs()
{
    QStringList dirs;
    // "/usr/share::rel" yields only /usr/share/applications: the empty part is skipped and the
    // relative one dropped.
    for (const QString& dir : qEnvironmentVariable("XDG_DATA_DIRS").split(u':', Qt::SkipEmptyParts)) {
        // Relative paths in XDG variables are to be ignored.
        if (!QDir::isRelativePath(dir))
            dirs << dir + QStringLiteral("/applications");
    }
    // Used when the variable is unset or holds nothing absolute.
    if (dirs.isEmpty())
        dirs = {QStringLiteral("/usr/local/share/applications"), QStringLiteral("/usr/share/applications")};
    return dirs;
}

QString desktop_entry_file_name(const QString& shortcut_name)
{
    QString name = shortcut_name;
    // The .lnk test ignores case but the .desktop test does not: "Foo.LNK" gives "Foo.desktop",
    // while "Foo.DESKTOP" gives "Foo.DESKTOP.desktop".
    if (name.endsWith(QLatin1StringView(".lnk"), Qt::CaseInsensitive))
        name.chop(4);
    if (!name.endsWith(QLatin1StringView(".desktop")))
        name += QLatin1StringView(".desktop");
    return name;
}

QString quote_exec_argument(const QString& argument)
{
    QString quoted;
    quoted.reserve(argument.size() + 2);
    quoted += u'"';
    for (const QChar c : argument) {
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
            quoted += u'\\';
        if (c == u'%')
            quoted += u'%';
        quoted += c;
    }
    quoted += u'"';
    // The string escapes apply before the Exec quoting is read.
    return escape_entry_value(quoted);
}

QString escape_body_markup(const QString& text)
{
    QString escaped = text;
    // & goes first so the & of the entities added after it is not escaped again.
    escaped.replace(u'&', QLatin1StringView("&amp;"));
    escaped.replace(u'<', QLatin1StringView("&lt;"));
    escaped.replace(u'>', QLatin1StringView("&gt;"));
    return escaped;
}

QString desktop_entry_text(const QString& executable_path)
{
    const QFileInfo executable(executable_path);
    const QString folder = executable.absolutePath();
    const QString ico = folder + QStringLiteral("/assets/app.ico");
    // Prefers assets/app.ico next to the executable, else the executable file itself.
    const QString icon = QFileInfo::exists(ico) ? ico : executable.absoluteFilePath();

    QString text;
    text += DESKTOP_ENTRY_GROUP + u'\n';
    text += QStringLiteral("Type=Application\n");
    text += QStringLiteral("Name=") + APP_NAME + u'\n';
    text += QStringLiteral("Exec=") + quote_exec_argument(executable.absoluteFilePath()) + u'\n';
    // Starts the program in its own folder.
    text += QStringLiteral("Path=") + escape_entry_value(folder) + u'\n';
    text += QStringLiteral("Icon=") + escape_entry_value(icon) + u'\n';
    text += QStringLiteral("Terminal=false\n");
    text += QStringLiteral("Categories=Science;Education;\n");
    // The window class Qt gives by default: the executable's name.
    text += QStringLiteral("StartupWMClass=") + escape_entry_value(executable.baseName()) + u'\n';
    text += QLatin1StringView(DESKTOP_APP_ID_KEY) + u'=' + QLatin1StringView(APP_ID) + u'\n';
    return text;
}

QString with_app_id(const QString& entry_text)
{
    // Splitting on \n alone keeps the \r on each line of a CRLF file, so joining restores the
    // original endings.
    QStringList lines = entry_text.split(u'\n');
    const auto is_group_header = [](const QString& line) { return line.trimmed().startsWith(u'['); };

    qsizetype group = -1;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        // Only the first such group is used.
        if (lines[i].trimmed() == DESKTOP_ENTRY_GROUP) {
            group = i;
            break;
        }
    }
    // The empty result tells ensure_app_shortcut to leave the file alone.
    if (group < 0)
        return QString();

    // Copies the header's line ending onto the new line.
    const bool crlf = lines[group].endsWith(u'\r');
    qsizetype last_in_group = group;
    for (qsizetype i = group + 1; i < lines.size() && !is_group_header(lines[i]);) {
        const QString key = lines[i].section(u'=', 0, 0).trimmed();
        // Every old id line in the group is removed, duplicates too, and i does not advance after
        // a removal. Keys are compared trimmed, so "X-Veltrano-AppId = old" matches as well.
        if (lines[i].contains(u'=') && key == QLatin1StringView(DESKTOP_APP_ID_KEY)) {
            lines.removeAt(i);
            continue;
        }
        // Tracks the last non-blank line, so the key goes right after the group's content and
        // blank lines before the next group stay in place.
        if (!lines[i].trimmed().isEmpty())
            last_in_group = i;
        ++i;
    }
    QString app_id_line = QLatin1StringView(DESKTOP_APP_ID_KEY) + u'=' + QLatin1StringView(APP_ID);
    if (crlf)
        app_id_line += u'\r';
    // For "[Desktop Entry]\nName=V\n\n[Other]" the key line lands after Name=V, ahead of the blank
    // line.
    lines.insert(last_in_group + 1, app_id_line);
    return lines.join(u'\n');
}

}  // namespace detail

}  // namespace veltrano
