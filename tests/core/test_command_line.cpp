/*
 * Checks the reminder program's command-line rules at three levels: parse_command_line alone,
 * read_command_line with console output captured, and the built program run as a child process.
 * The case table fixes the rules. --notify, --title and --message take abbreviations and the
 * --name=value form. Unknown arguments are ignored, "--" stops option processing, and a later
 * occurrence replaces an earlier one. Every misuse throws CommandLineError. read_command_line
 * turns that error into one stderr line and exit code 2. The Program fixture checks that misuse
 * and --notify both end without creating the database.
 */
#include "app_entry.h"
#include "command_line.h"
#include "console.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <optional>

using namespace veltrano;

namespace {

// The title the parser must give when no --title value is read.
const QString DEFAULT_TITLE = QStringLiteral("Напоминание");

struct Parsed {
    bool notify;
    QString title;
    QString message;
};

struct Case {
    const char* label;
    QStringList arguments;
    std::optional<Parsed> expected;  // nullopt: misuse
};

Parsed parsed(bool notify, const QString& title, const QString& message)
{
    return Parsed{notify, title, message};
}

}  // namespace

TEST(CommandLine, Cases)
{
    // Double quotes inside a value must come back unchanged.
    const QString quoted_title = QStringLiteral("Образец \"А-1\" готов");
    // A separate value starting with a minus is refused as looking like an option. A lone minus,
    // text holding a blank, and a negative decimal such as -5, -.5 or -3.25 are still values, but
    // -3. and -3.2.5 are not. Abbreviations must be true prefixes, so --notifyx, --Notify,
    // ---title and single-dash forms are ignored. An ignored option takes no value, so the
    // --notify after --x still counts. --notify never takes a value, whether separate (ignored) or
    // after an equals sign (misuse).
    const Case cases[] = {
        {"no arguments", {}, parsed(false, DEFAULT_TITLE, "")},
        {"notify alone", {"--notify"}, parsed(true, DEFAULT_TITLE, "")},
        {"title and message without notify", {"--title", "T", "--message", "M"}, parsed(false, "T", "M")},
        {"notify, title and message",
         {"--notify", "--title", "Собрание", "--message", "В 10:00"},
         parsed(true, "Собрание", "В 10:00")},
        {"title with nothing after it", {"--notify", "--title"}, std::nullopt},
        {"message with nothing after it", {"--message"}, std::nullopt},
        {"message followed by minus and a letter", {"--notify", "--message", "-x"}, std::nullopt},
        {"message followed by minus, letter, digit", {"--notify", "--message", "-5a"}, std::nullopt},
        {"title followed by another option", {"--title", "--notify"}, std::nullopt},
        {"title followed by the separator", {"--title", "--", "x"}, std::nullopt},
        {"value starting with minus and holding a blank",
         {"--notify", "--message", "- word"},
         parsed(true, DEFAULT_TITLE, "- word")},
        {"option-like text with a blank is a value", {"--title", "--message x"}, parsed(false, "--message x", "")},
        {"negative integer as value", {"--notify", "--message", "-5"}, parsed(true, DEFAULT_TITLE, "-5")},
        {"negative fraction without integer part", {"--message", "-.5"}, parsed(false, DEFAULT_TITLE, "-.5")},
        {"negative fraction", {"--title", "-3.25"}, parsed(false, "-3.25", "")},
        {"not a number: two points", {"--title", "-3.2.5"}, std::nullopt},
        {"not a number: nothing after the point", {"--title", "-3."}, std::nullopt},
        {"a single minus is a value", {"--title", "-"}, parsed(false, "-", "")},
        {"an empty argument is a value", {"--notify", "--title", ""}, parsed(true, "", "")},
        {"help switches are ignored", {"-h", "--help"}, parsed(false, DEFAULT_TITLE, "")},
        {"help switch before notify", {"--help", "--notify"}, parsed(true, DEFAULT_TITLE, "")},
        {"abbreviated message before notify", {"--mess", "text", "--notify"}, parsed(true, DEFAULT_TITLE, "text")},
        {"title holding double quotes", {"--notify", "--title", quoted_title}, parsed(true, quoted_title, "")},
        {"empty value after equals", {"--title="}, parsed(false, "", "")},
        {"value holding equals", {"--title=a=b"}, parsed(false, "a=b", "")},
        {"option-like value after equals", {"--message=-x"}, parsed(false, DEFAULT_TITLE, "-x")},
        {"abbreviation with equals", {"--ti=x", "--m=y"}, parsed(false, "x", "y")},
        {"notify with a value", {"--notify=1"}, std::nullopt},
        {"notify with an empty value", {"--notify="}, std::nullopt},
        {"abbreviated notify with a value", {"--n=yes"}, std::nullopt},
        {"separator ends option processing",
         {"--title", "A", "--", "--title", "B", "--notify"},
         parsed(false, "A", "")},
        {"nothing after the separator is checked", {"--", "--title"}, parsed(false, DEFAULT_TITLE, "")},
        {"last occurrence wins",
         {"--title", "A", "--message", "1", "--ti", "B", "--message=2"},
         parsed(false, "B", "2")},
        {"misuse is not undone by a later value", {"--title", "--title", "B"}, std::nullopt},
        {"shortest prefixes", {"--n", "--t", "T", "--m", "M"}, parsed(true, "T", "M")},
        {"longer prefixes", {"--no", "--tit", "T", "--messag", "M"}, parsed(true, "T", "M")},
        {"prefix longer than the name", {"--notifyx", "--titles", "x"}, parsed(false, DEFAULT_TITLE, "")},
        {"unknown options and words are ignored",
         {"--x", "word", "-n", "--Notify", "---title", "--=x", "-5"},
         parsed(false, DEFAULT_TITLE, "")},
        {"unknown option takes no value", {"--x", "--notify"}, parsed(true, DEFAULT_TITLE, "")},
        {"notify takes no value", {"--notify", "word"}, parsed(true, DEFAULT_TITLE, "")},
    };

    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        if (!c.expected) {
            // A case expected to be misuse passes only if CommandLineError is thrown. No fields
            // are checked for it.
            EXPECT_THROW(parse_command_line(c.arguments), CommandLineError);
            continue;
        }
        CommandLine line;
        // An unexpected throw ends the whole test here, because the field checks below would
        // otherwise read a default-built CommandLine.
        ASSERT_NO_THROW(line = parse_command_line(c.arguments));
        EXPECT_EQ(line.notify, c.expected->notify);
        EXPECT_EQ(line.title, c.expected->title);
        EXPECT_EQ(line.message, c.expected->message);
    }
}

TEST(CommandLine, ErrorNamesTheOption)
{
    // Returns the error text, or an empty string when the arguments parse, so contains() fails for
    // a line that does not throw.
    const auto message_of = [](const QStringList& arguments) {
        try {
            parse_command_line(arguments);
        } catch (const CommandLineError& error) {
            return QString::fromUtf8(error.what());
        }
        return QString();
    };
    // Each error must name the full option even when only an abbreviation was given: --ti names
    // --title and --no= names --notify.
    EXPECT_TRUE(message_of({"--ti"}).contains("--title"));
    EXPECT_TRUE(message_of({"--message", "-x"}).contains("--message"));
    EXPECT_TRUE(message_of({"--no="}).contains("--notify"));
}

class ReadCommandLine : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Lines go into the vector with their error flag instead of to the console. The sink holds
        // this fixture's pointer, so TearDown replaces it with an empty function.
        set_console_sink([this](const QString& line, bool is_error) { lines.push_back({line, is_error}); });
    }
    void TearDown() override { set_console_sink({}); }

    std::vector<std::pair<QString, bool>> lines;
};

TEST_F(ReadCommandLine, MisuseWritesTheMessageToStderrAndGivesStatus2)
{
    int exit_code = 0;
    // exit_code is an out parameter. Misuse must set it to 2 and write exactly one line, marked as
    // an error, that names the option at fault.
    EXPECT_FALSE(read_command_line({"--notify", "--title"}, exit_code).has_value());
    EXPECT_EQ(exit_code, 2);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].second);
    EXPECT_TRUE(lines[0].first.contains("--title"));
}

TEST_F(ReadCommandLine, GoodLineIsReturnedQuietly)
{
    int exit_code = 0;
    // Abbreviated options are accepted here too. A good line comes back with exit_code left at 0
    // and nothing written.
    const std::optional<CommandLine> line = read_command_line({"--n", "--mess", "M"}, exit_code);
    ASSERT_TRUE(line.has_value());
    EXPECT_TRUE(line->notify);
    EXPECT_EQ(line->message, "M");
    EXPECT_EQ(exit_code, 0);
    EXPECT_TRUE(lines.empty());
}

// The program itself, run in a folder of its own with no session bus and no
// applications folder, so that neither a notification nor a shortcut leaves it.
class Program : public ::testing::Test {
protected:
    void SetUp() override
    {
        program_ = QString::fromUtf8(VELTRANO_APP_PATH);
        // The test is skipped rather than failed when the application binary is absent.
        if (!QFileInfo(program_).isExecutable())
            GTEST_SKIP() << "the program is not built";
        ASSERT_TRUE(dir_.isValid());
        ASSERT_TRUE(QDir(dir_.path()).mkpath(QStringLiteral("run")));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir_.filePath(QStringLiteral("run")));
        env.insert(QStringLiteral("HOME"), dir_.filePath(QStringLiteral("home")));
        env.insert(QStringLiteral("XDG_DATA_HOME"), dir_.filePath(QStringLiteral("home/share")));
        // The offscreen platform lets the program start without a display. The working directory
        // is dir_, which is where database_created looks for experiments.db.
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        process_.setProcessEnvironment(env);
        process_.setWorkingDirectory(dir_.path());
    }
    void TearDown() override
    {
        // A program still running after a test, as the Qt-options test leaves it, is killed so it
        // does not outlive the temporary directory.
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished(10000);
        }
    }

    // Runs the program to its end; the exit status, or -1 when it crashed or hung.
    int run(const QStringList& arguments)
    {
        process_.start(program_, arguments);
        // -1 marks a hang past 30 seconds or a crash, a value no test expects.
        if (!process_.waitForFinished(30000) || process_.exitStatus() != QProcess::NormalExit)
            return -1;
        return process_.exitCode();
    }
    bool database_created() const { return QFile::exists(dir_.filePath(QStringLiteral("experiments.db"))); }

    QString program_;
    QTemporaryDir dir_;
    QProcess process_;
};

TEST_F(Program, MisuseEndsWithStatus2BeforeAnythingStarts)
{
    // One case each of a missing value, a value that looks like an option, and a value given to
    // --notify.
    const QStringList misuses[] = {{"--notify", "--title"}, {"--notify", "--message", "-x"}, {"--notify=1"}};
    for (const QStringList& arguments : misuses) {
        SCOPED_TRACE(arguments.join(u' ').toStdString());
        EXPECT_EQ(run(arguments), 2);
        // A non-empty stderr shows the misuse message was written before the program exited.
        EXPECT_FALSE(process_.readAllStandardError().isEmpty());
        EXPECT_FALSE(database_created());
    }
}

TEST_F(Program, NotifyEndsWithStatus0WithoutTheDatabase)
{
    EXPECT_EQ(run({"--notify", "--title", "T", "--message", "M"}), 0);
    EXPECT_FALSE(database_created());
}

// Standard error of a reminder start, without the lines of a bus daemon that the run started.
QStringList notify_errors(QProcess& process)
{
    QStringList lines;
    // Empty pieces are skipped, so a trailing newline adds no entry. Lines from a bus daemon
    // started by dbus-run-session are dropped.
    for (const QString& line : QString::fromLocal8Bit(process.readAllStandardError()).split(u'\n', Qt::SkipEmptyParts))
        if (!line.startsWith(QStringLiteral("dbus-daemon[")))
            lines << line;
    return lines;
}

TEST_F(Program, NotifyWritesNothingToStandardErrorWhenNoServerAnswers)
{
    // A session bus with no notification server on it, and no bus at all; the
    // faults of this kind showed in about one run of three.
    const QString session_runner = QStandardPaths::findExecutable(QStringLiteral("dbus-run-session"));
    struct Setting {
        const char* name;
        bool on_a_bus;
    };
    for (const Setting& setting : {Setting{"empty session bus", true}, Setting{"no bus", false}}) {
        if (setting.on_a_bus && session_runner.isEmpty())
            continue;
        // Twenty runs per setting: a fault seen in one run of three goes unseen in all twenty with
        // chance (2/3)^20, about 0.0003.
        for (int run_number = 0; run_number < 20; ++run_number) {
            SCOPED_TRACE(std::string(setting.name) + ", run " + std::to_string(run_number));
            const QStringList notify{"--notify", "--title", "T", "--message", "M"};
            if (setting.on_a_bus)
                process_.start(session_runner, QStringList{"--", program_} + notify);
            else
                process_.start(program_, notify);
            // ASSERT stops the test on a hang, so the next run never starts a second process on
            // the same QProcess.
            ASSERT_TRUE(process_.waitForFinished(30000));
            EXPECT_EQ(process_.exitStatus(), QProcess::NormalExit);
            EXPECT_EQ(process_.exitCode(), 0);
            EXPECT_EQ(notify_errors(process_), QStringList()) << setting.name;
        }
    }
}

TEST_F(Program, QtOwnOptionsAreIgnoredLikeAnyOther)
{
    // Qt would read these as its own (a missing platform ends the program at once).
    process_.start(program_, {"--platform", "nonexistent", "-title", "T", "--help"});
    ASSERT_TRUE(process_.waitForStarted(10000));
    // Polls for up to 300 × 100 ms = 30 seconds. waitForFinished(100) serves as a pause that
    // returns early if the program exits.
    for (int i = 0; i < 300 && !database_created() && process_.state() != QProcess::NotRunning; ++i)
        process_.waitForFinished(100);
    EXPECT_TRUE(database_created()) << process_.readAllStandardError().toStdString();
    // Still running with the database created means the nonexistent platform name was never acted
    // on. TearDown then kills the process.
    EXPECT_EQ(process_.state(), QProcess::Running);
}
