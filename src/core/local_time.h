// Local timestamps as the store writes them: YYYY-MM-DDTHH:MM:SS, with
// ".ffffff" only when the microseconds are not zero.
#pragma once

#include <QDate>
#include <QString>

#include <chrono>
#include <functional>

namespace veltrano {

using SystemTime = std::chrono::system_clock::time_point;

QString format_local_timestamp(SystemTime moment);
QString now_local_timestamp();

// Today's local date as the calendar pages see it; tests fix it.
QDate calendar_today();
void set_calendar_today(std::function<QDate()> today);  // empty: the system clock again

}  // namespace veltrano
