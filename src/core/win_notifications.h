// Operating-system integration: the Start-menu shortcut that carries the
// application id, and desktop notifications. Every failure is swallowed.
#pragma once

#include <QString>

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
};

// The backend of the platform the program runs on.
std::unique_ptr<SystemNotifications> make_platform_notifications();

// The backend in use (the platform's, unless a test replaced it).
SystemNotifications& system_notifications();
void set_system_notifications(std::unique_ptr<SystemNotifications> backend);  // null: the platform's again

// Module-level entry points; they never throw.
void ensure_app_shortcut(const QString& shortcut_name = QString::fromLatin1(DEFAULT_SHORTCUT_NAME));
void show_windows_toast(const QString& title, const QString& message);

// "&", "<", ">", '"' and "'" as XML entities, the ampersand first.
QString _escape_xml(const QString& text);
// The toast document: toast/visual/binding(template="ToastGeneric") with two texts.
QString toast_xml(const QString& title, const QString& message);
// Full path of the running executable; empty when it cannot be found.
QString _get_executable_path();

}  // namespace veltrano
