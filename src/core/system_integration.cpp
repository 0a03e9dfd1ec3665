/*
 * Keeps the one notifications backend the program uses and forwards the module-level calls to it,
 * swallowing anything they throw. The backend is made on first use by make_platform_notifications.
 * set_system_notifications replaces it, and after a null replacement the next use makes the
 * platform's again. toast_xml builds the toast document with both texts escaped.
 */
#include "system_integration.h"

namespace veltrano {

namespace {

std::unique_ptr<SystemNotifications>& backend_slot()
{
    static std::unique_ptr<SystemNotifications> backend;
    return backend;
}

}  // namespace

SystemNotifications& system_notifications()
{
    auto& backend = backend_slot();
    // Empty on first use or after set_system_notifications(nullptr): the platform's backend is
    // made here.
    if (!backend)
        backend = make_platform_notifications();
    return *backend;
}

void set_system_notifications(std::unique_ptr<SystemNotifications> backend)
{
    // Destroys the previous backend at once, so a reference taken earlier from
    // system_notifications() must not be used afterwards.
    backend_slot() = std::move(backend);
}

void ensure_app_shortcut(const QString& shortcut_name) noexcept
{
    // Catching everything keeps the noexcept promise; an escaping exception would call
    // std::terminate.
    try {
        system_notifications().ensure_app_shortcut(shortcut_name);
    } catch (...) {
    }
}

void show_windows_toast(const QString& title, const QString& message) noexcept
{
    try {
        system_notifications().show_windows_toast(title, message);
    } catch (...) {
    }
}

void schedule_windows_reminder(std::int64_t event_id, const QString& title, const QString& description,
                               const QString& date_str, const QString& time_str, std::int64_t reminder_minutes) noexcept
{
    try {
        system_notifications().schedule_windows_reminder(event_id, title, description, date_str, time_str,
                                                         reminder_minutes);
    } catch (...) {
    }
}

void cancel_windows_reminder(std::int64_t event_id) noexcept
{
    try {
        system_notifications().cancel_windows_reminder(event_id);
    } catch (...) {
    }
}

namespace detail {

QString escape_xml(const QString& text)
{
    QString escaped = text;
    // The ampersand goes first; replacing it later would turn the '&' of an already made '&lt;'
    // into '&amp;lt;'.
    escaped.replace(u'&', QLatin1StringView("&amp;"));
    escaped.replace(u'<', QLatin1StringView("&lt;"));
    escaped.replace(u'>', QLatin1StringView("&gt;"));
    escaped.replace(u'"', QLatin1StringView("&quot;"));
    escaped.replace(u'\'', QLatin1StringView("&apos;"));
    return escaped;
}

}  // namespace detail

QString toast_xml(const QString& title, const QString& message)
{
    return QStringLiteral("<toast><visual><binding template=\"ToastGeneric\"><text>") + detail::escape_xml(title) +
           QStringLiteral("</text><text>") + detail::escape_xml(message) +
           QStringLiteral("</text></binding></visual></toast>");
}

}  // namespace veltrano
