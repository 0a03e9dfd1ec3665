// The desktop counterparts of the Windows integration: the Start-menu shortcut
// becomes a .desktop entry in the user's applications folder, the toast a
// notification sent to org.freedesktop.Notifications on the session bus, and a
// scheduled task a transient systemd user timer.
#pragma once

#include "reminder_schedule.h"
#include "system_integration.h"

#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>

namespace veltrano {

// The arguments of org.freedesktop.Notifications.Notify, in their order.
struct DesktopNotification {
    QString app_name;
    uint replaces_id = 0;
    QString app_icon;
    QString summary;
    QString body;
    QStringList actions;
    QVariantMap hints;
    int expire_timeout = -1;
};

using NotifySender = std::function<void(const DesktopNotification&)>;

// Blocks for at most this long when a notification server does not answer.
inline constexpr int NOTIFY_CALL_TIMEOUT_MS = 2500;
// Our stand-in for the Windows application user-model id of the shortcut.
inline constexpr const char* DESKTOP_APP_ID_KEY = "X-Veltrano-AppId";

class LinuxNotifications : public SystemNotifications {
public:
    // Empty fields mean the real ones: the user's applications folder (looked up at
    // each call), the running executable, the session bus, QProcess and the local clock.
    struct Options {
        QString applications_dir;
        // Folders of installed entries (a package's); empty means those of
        // XDG_DATA_DIRS when applications_dir is the real one too, else none.
        QStringList installed_applications_dirs;
        QString executable_path;
        NotifySender send;
        std::shared_ptr<ProcessRunner> runner;
        std::function<QDateTime()> now;
    };

    LinuxNotifications();
    explicit LinuxNotifications(Options options);

    void ensure_app_shortcut(const QString& shortcut_name) override;
    void show_windows_toast(const QString& title, const QString& message) override;
    void schedule_windows_reminder(std::int64_t event_id, const QString& title, const QString& description,
                                   const QString& date_str, const QString& time_str,
                                   std::int64_t reminder_minutes) override;
    void cancel_windows_reminder(std::int64_t event_id) override;

private:
    ReminderEnvironment reminder_environment() const;

    Options options_;
};

// Sends over the session bus; does nothing without a bus or a notification server.
void send_desktop_notification(const DesktopNotification& notification);

namespace detail {

// $XDG_DATA_HOME/applications, or ~/.local/share/applications.
QString default_applications_dir();
// applications/ under each folder of $XDG_DATA_DIRS, or of /usr/local/share:/usr/share.
QStringList installed_applications_dirs();
// "Veltrano.lnk" -> "Veltrano.desktop".
QString desktop_entry_file_name(const QString& shortcut_name);
// One argument of an Exec key, quoted and escaped for a desktop entry file.
QString quote_exec_argument(const QString& argument);
// "&", "<" and ">" as entities: servers may read the body as markup.
QString escape_body_markup(const QString& text);
// Lines of a new desktop entry that starts the given executable.
QString desktop_entry_text(const QString& executable_path);
// The entry with the application id key set once in its [Desktop Entry] group;
// empty when the text has no such group.
QString with_app_id(const QString& entry_text);

}  // namespace detail

}  // namespace veltrano
