// A notifications double for page tests: records the scheduler calls instead
// of reaching the system.
#pragma once

#include "system_integration.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

namespace veltrano::testing {

// A cancel keeps the defaults: empty texts and zero minutes.
struct SchedulerCall {
    QString kind;  // "schedule" or "cancel"
    std::int64_t event_id = 0;
    QStringList texts;  // title, description, date, time
    std::int64_t minutes = 0;
};

class RecordingNotifications : public SystemNotifications {
public:
    // Does not own the vector: the test keeps it alive as long as this object is used, then reads
    // the recorded calls from it.
    explicit RecordingNotifications(std::vector<SchedulerCall>* calls) : calls_(calls) {}
    // Shortcut and toast calls are dropped unrecorded, so only reminder scheduling and cancelling
    // reach calls_.
    void ensure_app_shortcut(const QString&) override {}
    void show_windows_toast(const QString&, const QString&) override {}
    void schedule_windows_reminder(std::int64_t event_id, const QString& title, const QString& description,
                                   const QString& date_str, const QString& time_str,
                                   std::int64_t reminder_minutes) override
    {
        calls_->push_back(
            {QStringLiteral("schedule"), event_id, {title, description, date_str, time_str}, reminder_minutes});
    }
    // Records only the event id, one entry per call, with no check that a reminder was scheduled.
    void cancel_windows_reminder(std::int64_t event_id) override
    {
        calls_->push_back({QStringLiteral("cancel"), event_id, {}, 0});
    }

private:
    std::vector<SchedulerCall>* calls_;
};

}  // namespace veltrano::testing
