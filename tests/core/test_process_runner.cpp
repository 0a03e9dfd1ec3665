/*
 * Runs QtProcessRunner against the system sh outside Windows, skipping when no sh is found. Run
 * gives the child's exit code, or an empty optional when the program cannot be started.
 */
#include "process_runner.h"

#include <QStandardPaths>

#include <gtest/gtest.h>

#include <optional>

using namespace veltrano;

#ifndef _WIN32

// The real runner: every argument arrives as one, untouched by any shell.
TEST(QtProcessRunner, PassesArgumentsAsTheyAreAndReportsTheExitCode)
{
    const QString shell = QStandardPaths::findExecutable("sh");
    if (shell.isEmpty())
        GTEST_SKIP() << "no sh";
    QtProcessRunner runner;
    const QString tricky = "a \"b\" $HOME;`x` *";
    // With -c, "sh" fills $0, so $# counts only the two tricky copies; exit 0 means both arrived
    // whole and equal.
    EXPECT_EQ(runner.run(shell, {"-c", "[ \"$#\" -eq 2 ] && [ \"$1\" = \"$2\" ]", "sh", tricky, tricky}), 0);
    EXPECT_EQ(runner.run(shell, {"-c", "[ \"$1\" = 'a' ]", "sh", tricky}), 1);
    EXPECT_EQ(runner.run(shell, {"-c", "echo out; echo err >&2; exit 3"}), 3);
    EXPECT_EQ(runner.run("/nonexistent/schtasks", {"/Delete"}), std::nullopt);
}

#endif  // _WIN32
