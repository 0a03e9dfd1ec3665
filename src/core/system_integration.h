// Operating-system integration: the Start-menu shortcut that carries the
// application id, desktop notifications and the scheduled tasks that bring a
// reminder while the program is closed. Every failure is swallowed.
#pragma once

#include <QString>

#include <cstdint>
#include <memory>

namespace veltrano {

inline constexpr const char* APP_ID = "Veltrano.App";
inline constexpr const char* DEFAULT_SHORTCUT_NAME = "Veltrano.lnk";

// One backend per platform; tests install their own.
class SystemNotifications {
public:
    virtual ~SystemNotifications() = default;
    virtual void ensure_app_shortcut(const QString& shortcut_name) = 0;
    virtual void show_windows_toast(const QString& title, const QString& message) = 0;
    // A one-time task that starts the program with --notify at the due moment, unless that has passed.
    virtual void schedule_windows_reminder(std::int64_t event_id, const QString& title, const QString& description,
                                           const QString& date_str, const QString& time_str,
                                           std::int64_t reminder_minutes) = 0;
    virtual void cancel_windows_reminder(std::int64_t event_id) = 0;
};

// The backend of the platform the program runs on; each platform's backend defines it.
std::unique_ptr<SystemNotifications> make_platform_notifications();

// The backend in use (the platform's, unless a test replaced it).
SystemNotifications& system_notifications();
void set_system_notifications(std::unique_ptr<SystemNotifications> backend);  // null: the platform's again

// Module-level entry points; a failure of the backend is swallowed.
void ensure_app_shortcut(const QString& shortcut_name = QString::fromLatin1(DEFAULT_SHORTCUT_NAME)) noexcept;
void show_windows_toast(const QString& title, const QString& message) noexcept;
void schedule_windows_reminder(std::int64_t event_id, const QString& title, const QString& description,
                               const QString& date_str, const QString& time_str,
                               std::int64_t reminder_minutes) noexcept;
void cancel_windows_reminder(std::int64_t event_id) noexcept;

// The toast document: toast/visual/binding(template="ToastGeneric") with two texts.
QString toast_xml(const QString& title, const QString& message);

namespace detail {

// "&", "<", ">", '"' and "'" as XML entities, the ampersand first.
QString escape_xml(const QString& text);

}  // namespace detail

}  // namespace veltrano
