/*
 * Tests how reminders become scheduled tasks: the due-moment arithmetic and scheduler date fields,
 * and Windows command-line quoting, checked by re-splitting with a local model of
 * CommandLineToArgvW. It also covers the UTF-16 task definition handed to schtasks and the
 * argument lists given to systemd-run and systemctl. RecordingRunner replaces the real
 * ProcessRunner: it keeps each call, reads the /XML definition file while the call is in progress
 * and replays scripted exit codes. Each text in NASTY_TEXTS goes through an encoding and back
 * through parse_command_line, which must return the same title and message. The Linux backend
 * tests, built only off Windows, drive LinuxNotifications through the same runner.
 */
#include "command_line.h"
#include "env_override.h"
#include "process_runner.h"
#include "platform/windows/task_xml.h"
#include "reminder_schedule.h"
#include "system_integration.h"
#include "temp_files.h"

#ifndef _WIN32
#include "platform/linux/linux_notifications.h"
#endif

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

#include <deque>
#include <limits>
#include <stdexcept>
#include <vector>

using namespace veltrano;

namespace {

// Splits a command line as CommandLineToArgvW does: the program name runs to the next
// double quote when it starts with one, else to the first blank, and knows no escapes.
// After it, blanks and tabs separate arguments outside double quotes; 2n backslashes
// before a double quote give n backslashes and the quote opens or closes a quoted part,
// 2n+1 give n backslashes and a literal quote; other backslashes stand for themselves.
QStringList split_windows_command_line(const QString& line)
{
    QStringList arguments;
    const qsizetype n = line.size();
    qsizetype i = 0;
    // A leading quote makes the program name everything up to the next quote, backslashes
    // included. Example: "C:\P F\v.exe" a gives C:\P F\v.exe, and scanning resumes just past the
    // closing quote.
    if (line.startsWith(u'"')) {
        const qsizetype close = line.indexOf(u'"', 1);
        const qsizetype end = close < 0 ? n : close;
        arguments.append(line.mid(1, end - 1));
        // With no closing quote, end is n and i lands one past it, which the i >= n test below
        // takes as the end of the line.
        i = end + 1;
    } else {
        while (i < n && line[i] != u' ' && line[i] != u'\t')
            ++i;
        arguments.append(line.left(i));
    }
    // Each pass skips blanks and tabs, then gathers one argument up to an unquoted blank or the
    // end; a lone pair of quotes still appends an empty argument, as the p "" x case expects.
    for (;;) {
        while (i < n && (line[i] == u' ' || line[i] == u'\t'))
            ++i;
        if (i >= n)
            break;
        QString argument;
        bool quoted = false;
        // While quoted is set, blanks and tabs are kept; the flag carries across quoted and
        // unquoted pieces, so a"b c"d is one argument.
        while (i < n && (quoted || (line[i] != u' ' && line[i] != u'\t'))) {
            // A run of backslashes is counted as a whole, since its meaning depends only on
            // whether a quote follows it. Example: three backslashes then a quote give one
            // backslash and a literal quote; four give two backslashes and toggle quoting.
            if (line[i] == u'\\') {
                qsizetype backslashes = 0;
                while (i < n && line[i] == u'\\') {
                    ++backslashes;
                    ++i;
                }
                if (i < n && line[i] == u'"') {
                    argument += QString(backslashes / 2, u'\\');
                    if (backslashes % 2 == 1)
                        argument += u'"';
                    else
                        quoted = !quoted;
                    ++i;
                } else {
                    // No quote follows, so every backslash is kept: a\\b stays a\\b.
                    argument += QString(backslashes, u'\\');
                }
            } else if (line[i] == u'"') {
                // An unescaped quote only toggles quoting and is not added to the argument.
                quoted = !quoted;
                ++i;
            } else {
                argument += line[i++];
            }
        }
        arguments.append(argument);
    }
    return arguments;
}

// One recorded process start: the program, its arguments, and the bytes of the /XML definition
// file if one was named.
struct Run {
    QString program;
    QStringList arguments;
    QByteArray definition;  // the file after "/XML", read while the tool runs
};

// Records every start and answers with scripted exit codes (0 once the script runs out).
class RecordingRunner : public ProcessRunner {
public:
    // Exit codes are handed out front first, one per run; an empty optional stands for a program
    // that could not be started.
    explicit RecordingRunner(std::deque<std::optional<int>> exit_codes = {}) : exit_codes_(std::move(exit_codes)) {}

    std::optional<int> run(const QString& program, const QStringList& arguments) override
    {
        QByteArray definition;
        // Only an "/XML" that has a following path is read, and it is read during the call,
        // because the code under test removes the file once the tool returns; a file that will not
        // open leaves definition empty.
        if (const qsizetype at = arguments.indexOf(QStringLiteral("/XML")); at >= 0 && at + 1 < arguments.size()) {
            QFile file(arguments[at + 1]);
            if (file.open(QIODevice::ReadOnly))
                definition = file.readAll();
        }
        // The call is recorded before an exit code is picked, so failed and unstartable runs still
        // appear in runs.
        runs.push_back({program, arguments, definition});
        if (exit_codes_.empty())
            return 0;
        const std::optional<int> code = exit_codes_.front();
        exit_codes_.pop_front();
        return code;
    }

    std::vector<Run> runs;

private:
    std::deque<std::optional<int>> exit_codes_;
};

// An install path with a blank in it, so every command line must quote the program name.
const QString EXE = R"(C:\Program Files\Veltrano\veltrano.exe)";

// The text of a definition file: UTF-16 little-endian behind its byte-order mark.
QString definition_text(const QByteArray& bytes)
{
    // Data without the little-endian mark, or with an odd byte count, yields an empty string,
    // which the callers treat as a failure.
    if (!bytes.startsWith("\xFF\xFE") || bytes.size() % 2 != 0)
        return QString();
    // The bytes after the two-byte mark are taken as 16-bit QChar units in host byte order.
    return QString(reinterpret_cast<const QChar*>(bytes.constData() + 2), (bytes.size() - 2) / 2);
}

// The text of the first element of that name in a task definition, as an XML parser reads it.
QString element_text(const QString& xml, const QString& name)
{
    // readElementText decodes entities such as &quot; and &amp;, so tests compare the text a
    // parser sees, not the escaped markup.
    QXmlStreamReader reader(xml);
    while (!reader.atEnd()) {
        if (reader.readNext() == QXmlStreamReader::StartElement && reader.name() == name)
            return reader.readElementText();
    }
    // A missing element gives a marker instead of an empty string, so it cannot match an empty
    // expected value by accident.
    return QStringLiteral("<missing %1>").arg(name);
}

QDateTime at(int year, int month, int day, int hour, int minute, int second = 0, int msec = 0)
{
    return QDateTime(QDate(year, month, day), QTime(hour, minute, second, msec));
}

// Bundles the recording runner, a clock frozen at now, and the fixed executable path into the
// environment the schtasks functions take.
ReminderEnvironment environment(const std::shared_ptr<RecordingRunner>& runner, const QDateTime& now)
{
    return {runner, [now] { return now; }, EXE};
}

// Texts that have broken command lines before.
const QString NASTY_TEXTS[] = {
    "Семинар по ЭПР",
    "Семинар \"ЭПР\" в 10:00",
    "\"",
    "\"\"",
    "\"в кавычках\"",
    R"(C:\data\)",
    R"(C:\data\\)",
    R"(a\"b)",
    R"(a\\"b)",
    R"(\)",
    R"(\\\")",
    "конец с пробелом и \\ ",
    "<>&'",
    "&amp; <b>жирный</b>",
    "",
    " ",
    "-x",
    "-",
    "--",
    "--title",
    "--message",
    "--notify",
    "--title=подмена",
    "-5",
    "-2.5",
    "- важно",
    "=",
    "таб\tи\nперевод строки",
    "%PATH% $HOME ${USER} $$",
    "a  b   c",
};

}  // namespace

TEST(WindowsSplitter, FollowsTheDocumentedRules)
{
    // These pin the model down before it judges the encoders. Example: in p a\\\\"b c" d, four
    // backslashes before the quote give two and open quoting, so the blank stays inside and the
    // next quote closes it.
    const std::pair<QString, QStringList> cases[] = {
        {R"("C:\P F\v.exe" a b)", {R"(C:\P F\v.exe)", "a", "b"}},
        {R"(C:\v.exe "a b" c)", {R"(C:\v.exe)", "a b", "c"}},
        {R"(p a\\\"b)", {"p", R"(a\"b)"}},
        {R"(p a\\\\"b c" d)", {"p", R"(a\\b c)", "d"}},
        {R"(p a\\b)", {"p", R"(a\\b)"}},
        {R"(p "a\"b")", {"p", R"(a"b)"}},
        {R"(p "" x)", {"p", "", "x"}},
        {"p\ta\t\"b\tc\"", {"p", "a", "b\tc"}},
        {R"(p --t="x y")", {"p", "--t=x y"}},
    };
    for (const auto& [line, arguments] : cases)
        EXPECT_EQ(split_windows_command_line(line), arguments) << line.toStdString();
}

TEST(DueMoment, LeadTimesAndSchedulerFields)
{
    struct Case {
        QString date;
        QString time;
        std::int64_t minutes;
        QString scheduler_date;
        QString scheduler_time;
    };
    // Each row gives the event date and time, the lead minutes, and the fields expected from
    // format_schtasks_datetime. Example: 10:00 less 660 minutes is 23:00 the day before, and 10080
    // minutes is exactly seven days. Times with one digit, extra leading zeros, blanks or a plus
    // sign are still read as hours and minutes.
    const Case cases[] = {
        {"2025-03-10", "10:00", 30, "2025/03/10", "09:30"},
        {"2025-03-10", "10:00", 600, "2025/03/10", "00:00"},
        {"2025-03-10", "10:00", 660, "2025/03/09", "23:00"},
        {"2025-03-10", "10:00", 0, "2025/03/10", "10:00"},
        // Negative lead times count as 0: the task fires at the event moment.
        {"2025-03-10", "10:00", -15, "2025/03/10", "10:00"},
        {"2025-03-10", "", 60, "2025/03/09", "23:00"},
        {"2025-03-10", "", 0, "2025/03/10", "00:00"},
        {"2024-03-01", "00:10", 20, "2024/02/29", "23:50"},
        {"2025-01-01", "00:00", 1, "2024/12/31", "23:59"},
        {"2025-03-10", "23:59", 10080, "2025/03/03", "23:59"},
        {"2025-03-10", "9:5", 0, "2025/03/10", "09:05"},
        {"2025-03-10", "007:08", 0, "2025/03/10", "07:08"},
        {"2025-03-10", " +9 : 05", 0, "2025/03/10", "09:05"},
        {"0999-06-15", "12:00", 0, "0999/06/15", "12:00"},
    };
    for (const Case& c : cases) {
        // An empty result fails the row through ASSERT_TRUE, which ends the test at that row.
        const auto due = detail::scheduled_due_moment(c.date, c.time, c.minutes);
        ASSERT_TRUE(due) << c.date.toStdString() << ' ' << c.time.toStdString() << ' ' << c.minutes;
        // Scheduler dates use slashes and keep four year digits even below 1000, as the 0999 row
        // shows.
        const detail::SchtasksDateTime formatted = detail::format_schtasks_datetime(*due);
        EXPECT_EQ(formatted.date, c.scheduler_date) << c.date.toStdString() << ' ' << c.minutes;
        EXPECT_EQ(formatted.time, c.scheduler_time) << c.date.toStdString() << ' ' << c.minutes;
    }
}

TEST(DueMoment, UnreadableDateOrTimeGivesNothing)
{
    // Dates must be exactly YYYY-MM-DD and name a real day from year 1 on. Times need hours below
    // 24, minutes below 60, exactly one colon and ASCII digits; an empty time is accepted only
    // with a valid date, and a date with a trailing blank is rejected.
    const std::pair<QString, QString> cases[] = {
        {"2025-3-10", "10:00"},    {"2025-02-30", "10:00"}, {"25-03-10", "10:00"},
        {"2025/03/10", "10:00"},   {"", "10:00"},           {"2025-03-10 ", ""},
        {"0000-01-01", ""},        {"2025-03-10", "10"},    {"2025-03-10", "10:00:00"},
        {"2025-03-10", "24:00"},   {"2025-03-10", "10:60"}, {"2025-03-10", "a:b"},
        {"2025-03-10", ":"},       {"2025-03-10", "10:"},   {"2025-03-10", "-1:00"},
        {"2025-03-10", "１０:00"},
    };
    for (const auto& [date, time] : cases)
        EXPECT_FALSE(detail::scheduled_due_moment(date, time, 15)) << date.toStdString() << " / " << time.toStdString();
    // Lead times that reach before year 1, and ones far beyond any calendar.
    EXPECT_FALSE(detail::scheduled_due_moment("0001-01-01", "00:00", 1));
    // The largest lead time cannot become a moment and gives nothing, while the smallest, being
    // negative, counts as zero and still yields the event moment.
    EXPECT_FALSE(detail::scheduled_due_moment("2025-03-10", "10:00", std::numeric_limits<std::int64_t>::max()));
    EXPECT_TRUE(detail::scheduled_due_moment("2025-03-10", "10:00", std::numeric_limits<std::int64_t>::min()));
}

TEST(TaskCommandLine, ThePlainForm)
{
    EXPECT_EQ(detail::reminder_task_name(42), "Veltrano_Reminder_42");
    // The executable and both values are quoted, with --notify ahead of --title and --message.
    EXPECT_EQ(detail::task_command_line(EXE, "Семинар", "Зал 3"),
              R"("C:\Program Files\Veltrano\veltrano.exe" --notify --title "Семинар" --message "Зал 3")");
    // An empty description: the line ends in two double quotes after " --message ".
    EXPECT_TRUE(detail::task_command_line(EXE, "Семинар", "").endsWith(R"( --message "")"));
    // A double quote becomes backslash + quote.
    EXPECT_EQ(detail::task_command_line(EXE, "Семинар \"ЭПР\"", "a\"b"),
              R"("C:\Program Files\Veltrano\veltrano.exe" --notify --title "Семинар \"ЭПР\"" --message "a\"b")");
}

TEST(TaskCommandLine, BackslashesBeforeQuotesAreDoubled)
{
    // Each double quote gets one backslash; a backslash run is doubled only when a quote follows
    // it or it ends the text, where the closing quote will follow. Example: a\\"b becomes four
    // backslashes then \"b, while a\b\\c is unchanged, and <>&' gets no XML escaping here.
    const std::pair<QString, QString> cases[] = {
        {"", ""},
        {"plain", "plain"},
        {"\"", R"(\")"},
        {R"(C:\data\)", R"(C:\data\\)"},
        {R"(C:\data\\)", R"(C:\data\\\\)"},
        {R"(a\"b)", R"(a\\\"b)"},
        {R"(a\\"b)", R"(a\\\\\"b)"},
        {R"(a\b\\c)", R"(a\b\\c)"},
        {"<>&'", "<>&'"},
    };
    for (const auto& [text, escaped] : cases)
        EXPECT_EQ(detail::escape_command_line_text(text), escaped) << text.toStdString();
}

TEST(TaskCommandLine, ValuesThatLookLikeOptionsAreJoinedToTheirSwitch)
{
    // A value that would read as an option is written as --title="-x", so parse_command_line
    // cannot take it for a switch.
    EXPECT_EQ(detail::task_command_line(EXE, "-x", "--title"),
              R"("C:\Program Files\Veltrano\veltrano.exe" --notify --title="-x" --message="--title")");
    // Negative numbers and texts with blanks are values as they stand.
    EXPECT_EQ(detail::task_command_line(EXE, "-5", "- важно"),
              R"("C:\Program Files\Veltrano\veltrano.exe" --notify --title "-5" --message "- важно")");
}

TEST(TaskCommandLine, ReadsBackAsTheSameTitleAndMessage)
{
    for (const QString& title : NASTY_TEXTS) {
        for (const QString& description : {QString("Образец 1"), title, QString()}) {
            // Round trip: build the line, split it with the model, and parse what follows the
            // program name, for each nasty text with a plain, a repeated and an empty description.
            const QString line = detail::task_command_line(EXE, title, description);
            const QStringList argv = split_windows_command_line(line);
            ASSERT_FALSE(argv.isEmpty());
            EXPECT_EQ(argv[0], EXE) << line.toStdString();
            // A CommandLineError becomes a failure naming the line, so one bad text does not stop
            // the remaining combinations.
            try {
                const CommandLine parsed = parse_command_line(argv.mid(1));
                EXPECT_TRUE(parsed.notify) << line.toStdString();
                EXPECT_EQ(parsed.title, title) << line.toStdString();
                EXPECT_EQ(parsed.message, description) << line.toStdString();
            } catch (const CommandLineError& error) {
                ADD_FAILURE() << line.toStdString() << ": " << error.what();
            }
        }
    }
}

TEST(WindowsArguments, QuotedByTheUsualRules)
{
    // Arguments without blanks or tabs stay unquoted, though inner quotes are still escaped and a
    // trailing backslash is left single. Quoted ones double their trailing backslashes so the
    // closing quote stays a quote. An empty argument becomes two quotes so it still counts.
    const std::pair<QString, QString> cases[] = {
        {"/Create", "/Create"},
        {"", R"("")"},
        {"a b", R"("a b")"},
        {"a\tb", "\"a\tb\""},
        {R"(a"b)", R"(a\"b)"},
        {R"(a\"b)", R"(a\\\"b)"},
        {R"(a\b)", R"(a\b)"},
        {R"(a\)", R"(a\)"},
        {R"(a b\)", R"("a b\\")"},
        {R"(a b\\)", R"("a b\\\\")"},
        {R"("x y" --t "z")", R"("\"x y\" --t \"z\"")"},
    };
    for (const auto& [argument, quoted] : cases)
        EXPECT_EQ(detail::quote_windows_argument(argument), quoted) << argument.toStdString();
    // The quoted arguments are joined with single blanks.
    EXPECT_EQ(detail::join_windows_command_line({"/TN", "Veltrano_Reminder_1", "/TR", "a b"}),
              R"(/TN Veltrano_Reminder_1 /TR "a b")");
}

// The whole way of a title: into the task definition's Arguments, read back by the
// scheduler's XML parser, split again when the task starts.
TEST(WindowsArguments, TitlesSurviveTheTaskDefinition)
{
    for (const QString& title : NASTY_TEXTS) {
        // task_xml takes the arguments line and a start moment; the text is read back as an XML
        // parser would, so any entity escaping must undo itself exactly.
        const QString xml = detail::task_xml(EXE, detail::task_arguments_line(title, title), at(2025, 3, 10, 9, 45));
        EXPECT_EQ(element_text(xml, "Command"), EXE);
        const QString arguments = element_text(xml, "Arguments");
        // A placeholder program name "x " goes in front because the model splits the program name
        // by different rules than the arguments.
        const CommandLine parsed = parse_command_line(split_windows_command_line("x " + arguments).mid(1));
        EXPECT_EQ(parsed.title, title) << title.toStdString();
        EXPECT_EQ(parsed.message, title) << title.toStdString();
    }
    // The schtasks arguments themselves reach the tool as they are.
    const QStringList arguments = detail::schtasks_create_arguments(
        "Veltrano_Reminder_3", R"(C:\Users\Иван Петров\AppData\Local\Temp\veltrano-tmp-1-aB\reminder-x.xml)",
        "Иван Петров");
    // The temp path and the user name both hold blanks and non-ASCII letters; joining and
    // re-splitting must give back the same list.
    EXPECT_EQ(split_windows_command_line("schtasks " + detail::join_windows_command_line(arguments)).mid(1), arguments);
}

TEST(Schtasks, CreatesTheTaskFromAPrivateDefinitionFile)
{
    // USERNAME is set so that the /RU value is known.
    EnvOverride user("USERNAME", QByteArray("ivanov"));
    auto runner = std::make_shared<RecordingRunner>();
    // The event is at 10:00 with a 15-minute lead, so the task starts at 09:45, after the 08:00
    // clock.
    schtasks_schedule_reminder(environment(runner, at(2025, 3, 10, 8, 0)), 42, "Семинар \"ЭПР\"", "Зал 3", "2025-03-10",
                               "10:00", 15);
    ASSERT_EQ(runner->runs.size(), 1u);
    const auto& run = runner->runs[0];
    EXPECT_EQ(run.program, "schtasks");
    // Eight arguments: /Create /F /TN name /XML path /RU user, with the path at index 5.
    ASSERT_EQ(run.arguments.size(), 8);
    EXPECT_EQ(run.arguments.mid(0, 5), (QStringList{"/Create", "/F", "/TN", "Veltrano_Reminder_42", "/XML"}));
    EXPECT_EQ(run.arguments.mid(6), (QStringList{"/RU", "ivanov"}));
    // A file of its own in the private folder, gone once the tool has run.
    const QString path = QDir::fromNativeSeparators(run.arguments[5]);
    EXPECT_EQ(QFileInfo(path).absolutePath(), QFileInfo(temp_files::private_dir()).absoluteFilePath());
    // The file is gone after the call, though RecordingRunner read it while the tool was running.
    EXPECT_FALSE(QFileInfo::exists(path));

    const QString xml = definition_text(run.definition);
    // On failure the first 16 bytes are printed in hex to show what encoding arrived.
    ASSERT_FALSE(xml.isEmpty()) << run.definition.left(16).toHex().toStdString();
    EXPECT_TRUE(xml.startsWith(R"(<?xml version="1.0" encoding="UTF-16"?>)"));
    EXPECT_EQ(element_text(xml, "StartBoundary"), "2025-03-10T09:45:00");
    EXPECT_EQ(element_text(xml, "RunLevel"), "HighestAvailable");
    EXPECT_EQ(element_text(xml, "Command"), EXE);
    // In the XML the quotes are escaped; element_text gives back the plain arguments line.
    EXPECT_EQ(element_text(xml, "Arguments"), R"(--notify --title "Семинар \"ЭПР\"" --message "Зал 3")");
}

TEST(Schtasks, UserFallsBackToSystem)
{
    EnvOverride user("USERNAME", std::nullopt);
    EXPECT_EQ(detail::schtasks_user(), "SYSTEM");
    auto runner = std::make_shared<RecordingRunner>();
    schtasks_schedule_reminder(environment(runner, at(2025, 3, 10, 8, 0)), 1, "T", "", "2025-03-10", "", 0);
    // An event at midnight of a day already begun has passed.
    EXPECT_TRUE(runner->runs.empty());
    // Midnight of the next day is ahead of the 08:00 clock, so one call is made, with
    // StartBoundary at 00:00 of 2025-03-11.
    schtasks_schedule_reminder(environment(runner, at(2025, 3, 10, 8, 0)), 1, "T", "", "2025-03-11", "", 0);
    ASSERT_EQ(runner->runs.size(), 1u);
    EXPECT_EQ(runner->runs[0].arguments.mid(6), (QStringList{"/RU", "SYSTEM"}));
    EXPECT_EQ(element_text(definition_text(runner->runs[0].definition), "StartBoundary"), "2025-03-11T00:00:00");
}

TEST(Schtasks, RetriesWithoutTheUserOnlyAfterANonZeroExitCode)
{
    EnvOverride user("USERNAME", QByteArray("ivanov"));
    struct Case {
        std::deque<std::optional<int>> exit_codes;
        std::size_t calls;
    };
    // Each row gives the scripted exit codes and the number of calls expected. Any non-zero code,
    // negative ones included, causes one retry; 0 or an unstartable tool ends it after the first
    // call.
    const Case cases[] = {
        {{0}, 1},
        {{1}, 2},
        {{-1}, 2},
        {{1, 1}, 2},  // the second call's result is not looked at
        {{std::nullopt}, 1},  // a tool that cannot be started is not tried again
    };
    for (const Case& c : cases) {
        auto runner = std::make_shared<RecordingRunner>(c.exit_codes);
        schtasks_schedule_reminder(environment(runner, at(2025, 3, 10, 8, 0)), 7, "T", "D", "2025-03-10", "10:00", 15);
        ASSERT_EQ(runner->runs.size(), c.calls);
        EXPECT_EQ(runner->runs[0].arguments.size(), 8);
        if (c.calls == 2) {
            EXPECT_EQ(runner->runs[1].program, "schtasks");
            // The retry drops /RU and the user but keeps the first six arguments, so it uses the
            // same definition path.
            EXPECT_EQ(runner->runs[1].arguments, runner->runs[0].arguments.mid(0, 6));
            // The same definition, still there for the second call.
            EXPECT_EQ(runner->runs[1].definition, runner->runs[0].definition);
            EXPECT_EQ(element_text(definition_text(runner->runs[1].definition), "StartBoundary"),
                      "2025-03-10T09:45:00");
        }
    }
}

TEST(Schtasks, PastDueMomentsMakeNoCall)
{
    struct Case {
        QDateTime now;
        bool scheduled;
    };
    // Due at 09:45:00.
    const Case cases[] = {
        {at(2025, 3, 10, 9, 44, 1), true},  // under a minute ahead
        {at(2025, 3, 10, 9, 45, 0), true},  // exactly now
        {at(2025, 3, 10, 9, 45, 0, 1), false}, {at(2025, 3, 10, 9, 46), false},
        {at(2025, 3, 11, 0, 0), false},        {at(2024, 3, 10, 9, 45), true},
    };
    // One millisecond past the due moment already counts as passed, while a clock a year early
    // schedules as usual.
    for (const Case& c : cases) {
        auto runner = std::make_shared<RecordingRunner>();
        schtasks_schedule_reminder(environment(runner, c.now), 7, "T", "D", "2025-03-10", "10:00", 15);
        EXPECT_EQ(runner->runs.size(), c.scheduled ? 1u : 0u) << c.now.toString(Qt::ISODateWithMs).toStdString();
    }
    auto runner = std::make_shared<RecordingRunner>();
    // Dates or times that cannot be read make no call, even with a clock far in the past.
    schtasks_schedule_reminder(environment(runner, at(2020, 1, 1, 0, 0)), 7, "T", "D", "2025-02-30", "10:00", 15);
    schtasks_schedule_reminder(environment(runner, at(2020, 1, 1, 0, 0)), 7, "T", "D", "2025-03-10", "10", 15);
    EXPECT_TRUE(runner->runs.empty());
}

TEST(Schtasks, DeleteCall)
{
    // The scripted failure code 1 brings no retry: a single delete call with /F and the task name
    // is expected.
    auto runner = std::make_shared<RecordingRunner>(std::deque<std::optional<int>>{1});
    schtasks_cancel_reminder(environment(runner, at(2025, 3, 10, 8, 0)), 42);
    ASSERT_EQ(runner->runs.size(), 1u);
    EXPECT_EQ(runner->runs[0].program, "schtasks");
    EXPECT_EQ(runner->runs[0].arguments, (QStringList{"/Delete", "/F", "/TN", "Veltrano_Reminder_42"}));
}

TEST(Systemd, TransientTimerArguments)
{
    const QString exe = "/opt/Veltrano 1.0/veltrano";
    // The moment's own date and time fill --on-calendar, and the unit takes the task name. The
    // timer settings come before "--" and the program's arguments, and an empty message is still
    // passed as its own argument.
    EXPECT_EQ(detail::systemd_run_arguments("Veltrano_Reminder_5", QDateTime(QDate(2025, 3, 9), QTime(23, 0), Qt::UTC),
                                            exe, "Семинар \"ЭПР\" <&>", ""),
              (QStringList{"--user", "--on-calendar=2025-03-09 23:00:00", "--unit=Veltrano_Reminder_5",
                           "--timer-property=AccuracySec=1s", "--timer-property=RemainAfterElapse=no", "--", exe,
                           "--notify", "--title", "Семинар \"ЭПР\" <&>", "--message", ""}));
    // systemd would expand $NAME in the command; a value that looks like an option is joined to its switch.
    EXPECT_EQ(detail::systemd_run_arguments("Veltrano_Reminder_5", QDateTime(QDate(2025, 3, 9), QTime(23, 0), Qt::UTC),
                                            exe, "-x", "$HOME ${USER} $$")
                  .mid(7),
              (QStringList{"--notify", "--title=-x", "--message", "$$HOME $${USER} $$$$"}));
    // The executable stays as it is: systemd-run looks it up as a file itself, and the
    // manager starts that path unexpanded; a doubled "$" would name no file.
    const QString dollar_exe = "/home/u/$HOME/v$$/veltrano";
    // mid(5, 4) picks "--", the executable, --notify and --title, showing the path keeps its
    // single dollar signs.
    EXPECT_EQ(detail::systemd_run_arguments("Veltrano_Reminder_5", QDateTime(QDate(2025, 3, 9), QTime(23, 0), Qt::UTC),
                                            dollar_exe, "$T", "")
                  .mid(5, 4),
              (QStringList{"--", dollar_exe, "--notify", "--title"}));
    // Stopping targets the .timer unit named after the task.
    EXPECT_EQ(detail::systemd_stop_arguments("Veltrano_Reminder_5"),
              (QStringList{"--user", "stop", "Veltrano_Reminder_5.timer"}));
}

TEST(Systemd, NotifyArgumentsReadBack)
{
    for (const QString& text : NASTY_TEXTS) {
        // notify_arguments builds the list directly, with no shell or Windows quoting in between,
        // so every nasty text must read back unchanged.
        const CommandLine parsed = parse_command_line(detail::notify_arguments(text, text));
        EXPECT_TRUE(parsed.notify);
        EXPECT_EQ(parsed.title, text);
        EXPECT_EQ(parsed.message, text);
    }
}

#ifndef _WIN32

namespace {

LinuxNotifications::Options linux_options(const std::shared_ptr<ProcessRunner>& runner, const QDateTime& now)
{
    // A backend whose applications folder does not exist, which discards sent notifications and
    // uses the given runner and frozen clock.
    LinuxNotifications::Options options;
    options.applications_dir = "/nonexistent/applications";
    options.executable_path = "/opt/veltrano/veltrano";
    options.send = [](const DesktopNotification&) {};
    options.runner = runner;
    options.now = [now] { return now; };
    return options;
}

class ThrowingRunner : public ProcessRunner {
public:
    // Throws on every start, to check that scheduling and cancelling do not let the exception out.
    std::optional<int> run(const QString&, const QStringList&) override { throw std::runtime_error("no fork"); }
};

}  // namespace

TEST(LinuxBackend, SchedulesAndCancelsThroughSystemd)
{
    auto runner = std::make_shared<RecordingRunner>(std::deque<std::optional<int>>{1, 1});
    // At 09:44:30, event 5 falls due at 09:45 and is scheduled; event 6, with a 30-minute lead,
    // fell due at 09:30 and is skipped.
    LinuxNotifications backend(linux_options(runner, at(2025, 3, 10, 9, 44, 30)));
    backend.schedule_windows_reminder(5, "Семинар", "Зал 3", "2025-03-10", "10:00", 15);
    backend.schedule_windows_reminder(6, "Семинар", "Зал 3", "2025-03-10", "10:00", 30);  // passed: no call
    backend.cancel_windows_reminder(5);
    ASSERT_EQ(runner->runs.size(), 2u);
    EXPECT_EQ(runner->runs[0].program, "systemd-run");
    EXPECT_EQ(runner->runs[0].arguments,
              (QStringList{"--user", "--on-calendar=2025-03-10 09:45:00", "--unit=Veltrano_Reminder_5",
                           "--timer-property=AccuracySec=1s", "--timer-property=RemainAfterElapse=no", "--",
                           "/opt/veltrano/veltrano", "--notify", "--title", "Семинар", "--message", "Зал 3"}));
    EXPECT_EQ(runner->runs[1].program, "systemctl");
    EXPECT_EQ(runner->runs[1].arguments, (QStringList{"--user", "stop", "Veltrano_Reminder_5.timer"}));
}

TEST(LinuxBackend, FailuresAreSwallowed)
{
    // The free functions run after a backend is installed with set_system_notifications; neither a
    // throwing runner nor one that cannot start may let an exception out.
    set_system_notifications(
        std::make_unique<LinuxNotifications>(linux_options(std::make_shared<ThrowingRunner>(), at(2020, 1, 1, 0, 0))));
    EXPECT_NO_THROW(schedule_windows_reminder(5, "T", "D", "2025-03-10", "10:00", 15));
    EXPECT_NO_THROW(cancel_windows_reminder(5));
    set_system_notifications(std::make_unique<LinuxNotifications>(
        linux_options(std::make_shared<RecordingRunner>(std::deque<std::optional<int>>{std::nullopt, std::nullopt}),
                      at(2020, 1, 1, 0, 0))));
    EXPECT_NO_THROW(schedule_windows_reminder(5, "T", "D", "2025-03-10", "10:00", 15));
    EXPECT_NO_THROW(cancel_windows_reminder(5));
    // Resetting to nullptr leaves no test backend installed for later tests.
    set_system_notifications(nullptr);
}

#endif  // _WIN32
