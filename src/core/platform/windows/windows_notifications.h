// The Windows backend: the Start-menu shell link with the application id, toasts through
// the Windows Runtime, and reminders as Task Scheduler tasks made with schtasks.
#pragma once

#include "reminder_schedule.h"
#include "system_integration.h"

namespace veltrano {

class WindowsNotifications : public SystemNotifications {
public:
    WindowsNotifications() = default;
    explicit WindowsNotifications(ReminderEnvironment environment) : environment_(std::move(environment)) {}

    void ensure_app_shortcut(const QString& shortcut_name) override;
    void show_windows_toast(const QString& title, const QString& message) override;
    void schedule_windows_reminder(std::int64_t event_id, const QString& title, const QString& description,
                                   const QString& date_str, const QString& time_str,
                                   std::int64_t reminder_minutes) override;
    void cancel_windows_reminder(std::int64_t event_id) override;

private:
    ReminderEnvironment environment_;
};

}  // namespace veltrano
