/*
 * Formats system-clock moments as local time text and supplies the calendar's today, which a
 * stored function can replace.
 */
#include "local_time.h"

#include <ctime>

namespace veltrano {

namespace {

std::function<QDate()>& today_source()
{
    // A function-local static, so the override exists before first use. While it is empty,
    // calendar_today falls back to QDate::currentDate.
    static std::function<QDate()> source;
    return source;
}

}  // namespace

QString format_local_timestamp(SystemTime moment)
{
    using namespace std::chrono;
    const auto since_epoch = moment.time_since_epoch();
    auto secs = duration_cast<seconds>(since_epoch);
    auto micros = duration_cast<microseconds>(since_epoch - secs).count();
    // Before the epoch the remainder is negative. For example, -1.5 s gives secs -1 and micros
    // -500000, and borrowing one second turns that into -2 s and 500000 µs. This keeps the
    // fraction in [0, 999999] for the ".%06lld" suffix.
    if (micros < 0) {
        micros += 1000000;
        secs -= seconds(1);
    }
    const std::time_t t = static_cast<std::time_t>(secs.count());
    std::tm tm{};
#ifdef _WIN32
    localtime_s(&tm, &t);
#else
    localtime_r(&t, &tm);
#endif
    QString text = QString::asprintf("%04d-%02d-%02dT%02d:%02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                                     tm.tm_hour, tm.tm_min, tm.tm_sec);
    if (micros != 0)
        text += QString::asprintf(".%06lld", static_cast<long long>(micros));
    return text;
}

QString now_local_timestamp()
{
    return format_local_timestamp(std::chrono::system_clock::now());
}

QDate calendar_today()
{
    const auto& source = today_source();
    return source ? source() : QDate::currentDate();
}

void set_calendar_today(std::function<QDate()> today)
{
    today_source() = std::move(today);
}

}  // namespace veltrano
