/*
 * Turns an event's date, time and lead minutes into a due moment on the wall clock and hands it to
 * an outside tool. For schtasks, a task XML definition is written to a temporary file; for
 * systemd-run, a transient user timer starts the program with --notify arguments. Unreadable dates
 * or times and due moments already past stop each schedule call before any process starts. The
 * detail functions only build strings and argument lists. The four public functions run the tools
 * through the environment's runner, and cancelling targets the task or timer named after the event
 * id.
 */
#include "reminder_schedule.h"

#include "command_line.h"
#include "process_runner.h"
#include "platform/windows/task_xml.h"
#include "resources.h"
#include "temp_files.h"

#include <QDir>
#include <QTemporaryFile>
#include <QTime>

#include <algorithm>
#include <exception>

namespace veltrano {

namespace {

// Lead times beyond this reach before year 1 from any date; refused before the arithmetic overflows.
constexpr std::int64_t MAX_LEAD_MINUTES = std::int64_t(10000) * 366 * 24 * 60;

// Only the ten ASCII digits pass; QChar::isDigit would also accept decimal digits from other
// scripts.
bool is_ascii_digit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

// A whole number: blanks around it, an optional sign, ASCII digits.
std::optional<int> read_whole_number(QStringView text)
{
    // Blanks around the number are allowed, so " 7" reads as 7.
    text = text.trimmed();
    bool negative = false;
    // A lone "+" or "-" leaves empty text, which the next check refuses.
    if (!text.isEmpty() && (text.front() == u'+' || text.front() == u'-')) {
        negative = text.front() == u'-';
        text = text.mid(1);
    }
    if (text.isEmpty())
        return std::nullopt;
    std::int64_t value = 0;
    for (const QChar c : text) {
        if (!is_ascii_digit(c))
            return std::nullopt;
        // The value is capped at 1000000000, so a long run of digits cannot overflow the int64 or
        // the int cast. For example, "99999999999" reads as 1000000000 and then fails the range
        // checks of its callers.
        value = std::min<std::int64_t>(value * 10 + (c.unicode() - u'0'), 1'000'000'000);
    }
    return int(negative ? -value : value);
}

std::optional<QTime> read_schedule_time(const QString& time_str)
{
    // "7:05:00" splits into three parts and is refused; "7:5" reads as 07:05.
    const QStringList parts = time_str.split(u':');
    if (parts.size() != 2)
        return std::nullopt;
    const std::optional<int> hour = read_whole_number(parts[0]);
    const std::optional<int> minute = read_whole_number(parts[1]);
    if (!hour || !minute || *hour < 0 || *hour > 23 || *minute < 0 || *minute > 59)
        return std::nullopt;
    return QTime(*hour, *minute);
}

QString padded(int value, int width)
{
    // The number is zero-filled on the left to the given width but never cut, so padded(7, 2) is
    // "07" and padded(12345, 4) is "12345".
    return QStringLiteral("%1").arg(value, width, 10, QLatin1Char('0'));
}

// Backslashes count double only before a double quote; when the text ends inside quotes,
// its closing quote follows.
QString escape_quotes(const QString& text, bool closing_quote_follows)
{
    QString escaped;
    escaped.reserve(text.size() + 8);
    qsizetype backslashes = 0;
    for (const QChar c : text) {
        // Backslashes are only counted here, because how many to write depends on what comes after
        // the run.
        if (c == u'\\') {
            ++backslashes;
            continue;
        }
        if (c == u'"') {
            // Example: a\"b becomes a\\\"b. The single backslash is doubled, and one more escapes
            // the quote.
            escaped += QString(backslashes * 2 + 1, u'\\');
            escaped += u'"';
        } else {
            // Backslashes that are not followed by a quote are taken literally by the splitter, so
            // they are written once.
            escaped += QString(backslashes, u'\\');
            escaped += c;
        }
        backslashes = 0;
    }
    escaped += QString(closing_quote_follows ? backslashes * 2 : backslashes, u'\\');
    return escaped;
}

QString option_with_quoted_value(QLatin1StringView option, const QString& value)
{
    const QString quoted = u'"' + detail::escape_command_line_text(value) + u'"';
    // If the parser would take the value for an option, it is joined with "=". So --title "Lunch"
    // stays apart, while "-x" becomes --title="-x".
    return QString(option) + (detail::reads_back_as_value(value) ? u' ' : u'=') + quoted;
}

// systemd expands $NAME and ${NAME} in the command of a unit; "$$" stands for "$".
QString literal_for_systemd(const QString& text)
{
    QString escaped = text;
    // "$5" becomes "$$5", which systemd turns back into "$5".
    escaped.replace(u'$', QLatin1StringView("$$"));
    return escaped;
}

std::shared_ptr<ProcessRunner> runner_of(const ReminderEnvironment& environment)
{
    if (environment.runner)
        return environment.runner;
    // A fresh runner is made for each call when the environment gives none.
    return std::make_shared<QtProcessRunner>();
}

QDateTime now_of(const ReminderEnvironment& environment)
{
    // Now is moved onto the wall clock, so it compares like for like with due moments built by
    // scheduled_due_moment.
    return detail::wall_clock(environment.now ? environment.now() : QDateTime::currentDateTime());
}

QString executable_of(const ReminderEnvironment& environment)
{
    return environment.executable_path.isEmpty() ? get_executable_path() : environment.executable_path;
}

// The due moment when it has not passed yet; an unreadable or past one gives nothing.
std::optional<QDateTime> pending_due_moment(const ReminderEnvironment& environment, const QString& date_str,
                                            const QString& time_str, std::int64_t reminder_minutes)
{
    const std::optional<QDateTime> due = detail::scheduled_due_moment(date_str, time_str, reminder_minutes);
    if (!due || *due < now_of(environment))
        return std::nullopt;
    return due;
}

}  // namespace

namespace detail {

QDateTime wall_clock(const QDateTime& local)
{
    const QDateTime on_clock = local.toLocalTime();
    // A local 14:30 is kept as 14:30 UTC. Shifting it by minutes then follows the clock face, even
    // across a daylight-saving change.
    return QDateTime(on_clock.date(), on_clock.time(), Qt::UTC);
}

QDate read_calendar_date(const QString& text)
{
    // The shape is checked before toInt, so signs, blanks and other separators never reach the
    // conversion.
    if (text.size() != 10 || text[4] != u'-' || text[7] != u'-')
        return QDate();
    for (const int i : {0, 1, 2, 3, 5, 6, 8, 9}) {
        if (!is_ascii_digit(text[i]))
            return QDate();
    }
    const QDate date(text.left(4).toInt(), text.mid(5, 2).toInt(), text.mid(8, 2).toInt());
    // The year has four digits, so only years 1 to 9999 get through.
    return date.isValid() && date.year() >= 1 ? date : QDate();
}

std::optional<QDateTime> scheduled_due_moment(const QString& date_str, const QString& time_str,
                                              std::int64_t reminder_minutes)
{
    const QDate date = read_calendar_date(date_str);
    if (!date.isValid())
        return std::nullopt;
    // An empty time means midnight of the event day.
    QTime time(0, 0);
    if (!time_str.isEmpty()) {
        const std::optional<QTime> read = read_schedule_time(time_str);
        if (!read)
            return std::nullopt;
        time = *read;
    }
    // A negative lead is clamped to zero, so the reminder never falls after the event.
    const std::int64_t lead = std::max<std::int64_t>(reminder_minutes, 0);
    if (lead > MAX_LEAD_MINUTES)
        return std::nullopt;
    // An event at 09:00 with 90 minutes becomes 07:30. With 600 minutes it becomes 23:00 the day
    // before.
    const QDateTime due = QDateTime(date, time, Qt::UTC).addSecs(-lead * 60);
    // A lead within the cap can still reach back before year 1 from an early date, so the result
    // is checked again.
    if (!due.isValid() || due.date().year() < 1)
        return std::nullopt;
    return due;
}

SchtasksDateTime format_schtasks_datetime(const QDateTime& moment)
{
    const QDate date = moment.date();
    const QTime time = moment.time();
    // A moment at 07:30 gives "07:30", with the year padded to four digits and the month and day
    // to two.
    return {padded(date.year(), 4) + u'/' + padded(date.month(), 2) + u'/' + padded(date.day(), 2),
            padded(time.hour(), 2) + u':' + padded(time.minute(), 2)};
}

QString reminder_task_name(std::int64_t event_id)
{
    return QStringLiteral("Veltrano_Reminder_") + QString::number(event_id);
}

bool reads_back_as_value(const QString& text)
{
    try {
        // The value is parsed back as if it followed --message. Any CommandLineError counts as not
        // readable, so the caller joins it with "=".
        return parse_command_line({QStringLiteral("--message"), text}).message == text;
    } catch (const CommandLineError&) {
        return false;
    }
}

QString escape_command_line_text(const QString& text)
{
    // The text is always enclosed in quotes here, so trailing backslashes are always doubled.
    return escape_quotes(text, true);
}

QString task_arguments_line(const QString& title, const QString& description)
{
    return QStringLiteral("--notify ") + option_with_quoted_value(QLatin1StringView("--title"), title) + u' ' +
           option_with_quoted_value(QLatin1StringView("--message"), description);
}

QString task_command_line(const QString& executable_path, const QString& title, const QString& description)
{
    // The executable path goes between quotes as it is, followed by the arguments from
    // task_arguments_line.
    return u'"' + executable_path + QStringLiteral("\" ") + task_arguments_line(title, description);
}

QString quote_windows_argument(const QString& argument)
{
    const bool enclose = argument.isEmpty() || argument.contains(u' ') || argument.contains(u'\t');
    const QString escaped = escape_quotes(argument, enclose);
    return enclose ? u'"' + escaped + u'"' : escaped;
}

QString join_windows_command_line(const QStringList& arguments)
{
    QStringList quoted;
    quoted.reserve(arguments.size());
    for (const QString& argument : arguments)
        quoted.append(quote_windows_argument(argument));
    return quoted.join(u' ');
}

QString schtasks_user()
{
    const QString user = qEnvironmentVariable("USERNAME");
    // A USERNAME that is set but empty gives an empty user, not SYSTEM.
    return qEnvironmentVariableIsSet("USERNAME") ? user : QStringLiteral("SYSTEM");
}

QStringList schtasks_create_arguments(const QString& task_name, const QString& xml_path, const QString& user)
{
    // /RU and the user must stay last. The retry keeps the first SCHTASKS_RETRY_ARGUMENT_COUNT
    // (six) arguments, which drops exactly this pair.
    return {QStringLiteral("/Create"), QStringLiteral("/F"),
            QStringLiteral("/TN"),     task_name,
            QStringLiteral("/XML"),    xml_path,
            QStringLiteral("/RU"),     user};
}

QStringList schtasks_delete_arguments(const QString& task_name)
{
    return {QStringLiteral("/Delete"), QStringLiteral("/F"), QStringLiteral("/TN"), task_name};
}

QStringList notify_arguments(const QString& title, const QString& message)
{
    QStringList arguments{QStringLiteral("--notify")};
    const auto add = [&arguments](const QString& option, const QString& value) {
        // Values go as separate list items, so no quoting is needed; only parser ambiguity decides
        // whether "=" joins them.
        if (reads_back_as_value(value))
            arguments << option << value;
        else
            arguments << option + u'=' + value;
    };
    add(QStringLiteral("--title"), title);
    add(QStringLiteral("--message"), message);
    return arguments;
}

QString systemd_calendar_moment(const QDateTime& moment)
{
    const QDate date = moment.date();
    const QTime time = moment.time();
    // A moment at 07:30 gives the date, then "07:30:00"; seconds are always zero.
    return padded(date.year(), 4) + u'-' + padded(date.month(), 2) + u'-' + padded(date.day(), 2) + u' ' +
           padded(time.hour(), 2) + u':' + padded(time.minute(), 2) + QStringLiteral(":00");
}

QStringList systemd_run_arguments(const QString& task_name, const QDateTime& due, const QString& executable_path,
                                  const QString& title, const QString& description)
{
    // AccuracySec=1s makes the timer fire close to the set minute rather than within systemd's
    // default one-minute window.
    QStringList arguments{QStringLiteral("--user"), QStringLiteral("--on-calendar=") + systemd_calendar_moment(due),
                          QStringLiteral("--unit=") + task_name, QStringLiteral("--timer-property=AccuracySec=1s"),
                          // An elapsed timer unloads, so the name is free again.
                          QStringLiteral("--timer-property=RemainAfterElapse=no"), QStringLiteral("--"),
                          executable_path};
    for (const QString& argument : notify_arguments(title, description))
        arguments.append(literal_for_systemd(argument));
    return arguments;
}

QStringList systemd_stop_arguments(const QString& task_name)
{
    // Stops the .timer unit that systemd_run_arguments named after the task.
    return {QStringLiteral("--user"), QStringLiteral("stop"), task_name + QStringLiteral(".timer")};
}

}  // namespace detail

void schtasks_schedule_reminder(const ReminderEnvironment& environment, std::int64_t event_id, const QString& title,
                                const QString& description, const QString& date_str, const QString& time_str,
                                std::int64_t reminder_minutes)
{
    const std::optional<QDateTime> due = pending_due_moment(environment, date_str, time_str, reminder_minutes);
    if (!due)
        return;
    // schtasks and the XML get the path with backslashes.
    const QString executable = QDir::toNativeSeparators(executable_of(environment));
    const QByteArray definition = detail::task_xml_file_bytes(
        detail::task_xml(executable, detail::task_arguments_line(title, description), *due));
    // The definition lives in the process's private folder while schtasks reads it, and goes with this scope.
    QString folder;
    try {
        // Any std::exception from the private folder drops the reminder without a report.
        folder = temp_files::private_dir();
    } catch (const std::exception&) {
        return;
    }
    // QTemporaryFile replaces XXXXXX with a unique suffix and removes the file when it goes out of
    // scope, which happens after both schtasks runs.
    QTemporaryFile file(QDir(folder).filePath(QStringLiteral("reminder-XXXXXX.xml")));
    // A short write or a failed flush stops here, so schtasks never reads a partial definition.
    if (!file.open() || file.write(definition) != definition.size() || !file.flush())
        return;
    // The file is closed but not removed, so schtasks can open it by name.
    file.close();
    const QStringList arguments = detail::schtasks_create_arguments(
        detail::reminder_task_name(event_id), QDir::toNativeSeparators(file.fileName()), detail::schtasks_user());
    const std::shared_ptr<ProcessRunner> runner = runner_of(environment);
    const QString program = QString::fromLatin1(SCHTASKS_PROGRAM);
    // The named user may be refused (no password stored, no right): then the task runs as the caller.
    // A tool that cannot be started at all is not tried again.
    const std::optional<int> exit_code = runner->run(program, arguments);
    // The retry happens only when schtasks ran and returned non-zero. An empty result (not
    // started, crashed, timed out) gets no second try.
    if (exit_code && *exit_code != 0)
        runner->run(program, arguments.mid(0, detail::SCHTASKS_RETRY_ARGUMENT_COUNT));
}

void schtasks_cancel_reminder(const ReminderEnvironment& environment, std::int64_t event_id)
{
    // The exit code is ignored, so deleting a task that does not exist is silent.
    runner_of(environment)
        ->run(QString::fromLatin1(SCHTASKS_PROGRAM),
              detail::schtasks_delete_arguments(detail::reminder_task_name(event_id)));
}

void systemd_schedule_reminder(const ReminderEnvironment& environment, std::int64_t event_id, const QString& title,
                               const QString& description, const QString& date_str, const QString& time_str,
                               std::int64_t reminder_minutes)
{
    const std::optional<QDateTime> due = pending_due_moment(environment, date_str, time_str, reminder_minutes);
    if (!due)
        return;
    const QString executable = executable_of(environment);
    // Without an executable path there is no command for the timer, so nothing is scheduled.
    if (executable.isEmpty())
        return;
    // Without a systemd user session the tool fails, and there is no timer.
    const QStringList arguments = detail::systemd_run_arguments(detail::reminder_task_name(event_id), *due, executable,
                                                                title, description);
    runner_of(environment)->run(QString::fromLatin1(SYSTEMD_RUN_PROGRAM), arguments);
}

void systemd_cancel_reminder(const ReminderEnvironment& environment, std::int64_t event_id)
{
    // As with schtasks, a failed stop, such as when no timer exists, is ignored.
    runner_of(environment)
        ->run(QString::fromLatin1(SYSTEMCTL_PROGRAM),
              detail::systemd_stop_arguments(detail::reminder_task_name(event_id)));
}

}  // namespace veltrano
