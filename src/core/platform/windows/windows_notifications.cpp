/*
 * The Windows backend. ensure_app_shortcut creates a Start-menu link under %APPDATA% when none
 * exists, then writes APP_ID onto it. show_windows_toast checks that toasts can be shown, ensures
 * the link, then shows the toast under that same id. Reminders go to the schtasks helpers with the
 * stored environment_.
 */
#include "windows_notifications.h"

#include "resources.h"
#include "windows_shell.h"

#include <QDir>
#include <QFileInfo>

namespace veltrano {

std::unique_ptr<SystemNotifications> make_platform_notifications()
{
    // Built with a default environment_.
    return std::make_unique<WindowsNotifications>();
}

void WindowsNotifications::ensure_app_shortcut(const QString& shortcut_name)
{
    // Without APPDATA there is no Start menu of the user to put the link in.
    const QString appdata = qEnvironmentVariable("APPDATA");
    if (appdata.isEmpty())
        return;
    const QString folder = QDir(appdata).filePath(QStringLiteral("Microsoft/Windows/Start Menu/Programs"));
    if (!QFileInfo(folder).isDir())
        return;
    // Native separators, because the path goes to the shell's own APIs.
    const QString link = QDir::toNativeSeparators(QDir(folder).filePath(shortcut_name));

    // An existing link keeps its target and icon; only the id is written again.
    if (!QFileInfo::exists(link)) {
        const QString executable = get_executable_path();
        if (executable.isEmpty())
            return;
        const QFileInfo program(executable);
        const QString ico = QDir(program.absolutePath()).filePath(QStringLiteral("assets/app.ico"));
        // The same icon choice as the Linux entry: assets/app.ico if present, else the executable.
        const QString icon = QFileInfo::exists(ico) ? ico : executable;
        // If the link cannot be created, the id step is skipped.
        if (!win_shell::create_shell_link(link.toStdWString(), QDir::toNativeSeparators(executable).toStdWString(),
                                          QDir::toNativeSeparators(program.absolutePath()).toStdWString(),
                                          QDir::toNativeSeparators(icon).toStdWString()))
            return;
    }
    // Runs for new and existing links alike; its result is ignored.
    win_shell::set_app_user_model_id(link.toStdWString(), QString::fromLatin1(APP_ID).toStdWString());
}

void WindowsNotifications::show_windows_toast(const QString& title, const QString& message)
{
    // Checked first, so a system without a toast manager creates no shortcut either.
    if (!win_shell::toasts_available())
        return;
    // An exception from the shortcut does not stop the toast.
    try {
        ensure_app_shortcut(QString::fromLatin1(DEFAULT_SHORTCUT_NAME));
    } catch (...) {
    }
    win_shell::show_toast(QString::fromLatin1(APP_ID).toStdWString(), toast_xml(title, message).toStdWString());
}

void WindowsNotifications::schedule_windows_reminder(std::int64_t event_id, const QString& title,
                                                     const QString& description, const QString& date_str,
                                                     const QString& time_str, std::int64_t reminder_minutes)
{
    // Forwards with environment_ as given at construction.
    schtasks_schedule_reminder(environment_, event_id, title, description, date_str, time_str, reminder_minutes);
}

void WindowsNotifications::cancel_windows_reminder(std::int64_t event_id)
{
    schtasks_cancel_reminder(environment_, event_id);
}

}  // namespace veltrano
