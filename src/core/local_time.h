// Local timestamps as the store writes them: YYYY-MM-DDTHH:MM:SS, with
// ".ffffff" only when the microseconds are not zero.
#pragma once

#include <QString>

#include <chrono>

namespace veltrano {

using SystemTime = std::chrono::system_clock::time_point;

QString format_local_timestamp(SystemTime moment);
QString now_local_timestamp();

}  // namespace veltrano
