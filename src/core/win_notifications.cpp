/*
 * Picks one notification backend per platform at build time and keeps it in a lazily filled
 * process-wide slot that tests may replace. Each free entry point fetches that backend and
 * swallows anything it throws, so callers never see a failure. toast_xml builds the toast
 * document, with both texts XML-escaped by _escape_xml. _get_executable_path asks the system for
 * the running binary first and falls back to Qt only when an application object exists.
 */
#include "win_notifications.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#ifdef _WIN32
#include "platform/windows/windows_notifications.h"
#include "platform/windows/windows_shell.h"
#else
#include "platform/linux/linux_notifications.h"
#endif

namespace veltrano {

namespace {

// A function-local static, so the slot is created on first use and is shared by
// system_notifications and set_system_notifications.
std::unique_ptr<SystemNotifications>& backend_slot()
{
    static std::unique_ptr<SystemNotifications> backend;
    return backend;
}

}  // namespace

std::unique_ptr<SystemNotifications> make_platform_notifications()
{
#ifdef _WIN32
    return std::make_unique<WindowsNotifications>();
#else
    return std::make_unique<LinuxNotifications>();
#endif
}

SystemNotifications& system_notifications()
{
    auto& backend = backend_slot();
    // Filled lazily; after set_system_notifications(nullptr) the next call builds the platform
    // backend again.
    if (!backend)
        backend = make_platform_notifications();
    return *backend;
}

void set_system_notifications(std::unique_ptr<SystemNotifications> backend)
{
    backend_slot() = std::move(backend);
}

void ensure_app_shortcut(const QString& shortcut_name)
{
    // Even a failure while creating the backend is swallowed here, because system_notifications
    // runs inside the try.
    try {
        system_notifications().ensure_app_shortcut(shortcut_name);
    } catch (...) {
    }
}

void show_windows_toast(const QString& title, const QString& message)
{
    try {
        system_notifications().show_windows_toast(title, message);
    } catch (...) {
    }
}

void schedule_windows_reminder(std::int64_t event_id, const QString& title, const QString& description,
                               const QString& date_str, const QString& time_str, std::int64_t reminder_minutes)
{
    try {
        system_notifications().schedule_windows_reminder(event_id, title, description, date_str, time_str,
                                                         reminder_minutes);
    } catch (...) {
    }
}

void cancel_windows_reminder(std::int64_t event_id)
{
    try {
        system_notifications().cancel_windows_reminder(event_id);
    } catch (...) {
    }
}

QString _escape_xml(const QString& text)
{
    QString escaped = text;
    // The ampersand must go first: replacing it after "<" would turn "&lt;" into "&amp;lt;". For
    // example, "a<b&c" becomes "a&lt;b&amp;c".
    escaped.replace(u'&', QLatin1StringView("&amp;"));
    escaped.replace(u'<', QLatin1StringView("&lt;"));
    escaped.replace(u'>', QLatin1StringView("&gt;"));
    escaped.replace(u'"', QLatin1StringView("&quot;"));
    escaped.replace(u'\'', QLatin1StringView("&apos;"));
    return escaped;
}

QString toast_xml(const QString& title, const QString& message)
{
    return QStringLiteral("<toast><visual><binding template=\"ToastGeneric\"><text>") + _escape_xml(title)
           + QStringLiteral("</text><text>") + _escape_xml(message)
           + QStringLiteral("</text></binding></visual></toast>");
}

QString _get_executable_path()
{
#ifdef __linux__
    // Works before (and without) an application object, as on the --notify road.
    const QString resolved = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    // canonicalFilePath follows the link and gives an empty string when it cannot be resolved;
    // that case falls through to the next source.
    if (!resolved.isEmpty())
        return resolved;
#endif
#ifdef _WIN32
    // Also before (and without) an application object, as on the --notify road.
    const std::wstring module = win_shell::module_file_name();
    if (!module.empty())
        return QString::fromStdWString(module);
#endif
    // Without an application object applicationFilePath cannot be asked, so the result is empty.
    if (QCoreApplication::instance())
        return QDir::toNativeSeparators(QCoreApplication::applicationFilePath());
    return QString();
}

}  // namespace veltrano
