#include "win_notifications.h"

#include <QCoreApplication>
#include <QFileInfo>

#ifndef _WIN32
#include "platform/linux/linux_notifications.h"
#endif

namespace veltrano {

namespace {

std::unique_ptr<SystemNotifications>& backend_slot()
{
    static std::unique_ptr<SystemNotifications> backend;
    return backend;
}

#ifdef _WIN32
// Stands in until the shell-link and toast code for Windows is in place.
class NoNotifications : public SystemNotifications {
public:
    void ensure_app_shortcut(const QString&) override {}
    void show_windows_toast(const QString&, const QString&) override {}
};
#endif

}  // namespace

std::unique_ptr<SystemNotifications> make_platform_notifications()
{
#ifdef _WIN32
    return std::make_unique<NoNotifications>();
#else
    return std::make_unique<LinuxNotifications>();
#endif
}

SystemNotifications& system_notifications()
{
    auto& backend = backend_slot();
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

QString _escape_xml(const QString& text)
{
    QString escaped = text;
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
    if (!resolved.isEmpty())
        return resolved;
#endif
    if (QCoreApplication::instance())
        return QCoreApplication::applicationFilePath();
    return QString();
}

}  // namespace veltrano
