/*
 * Runs main's steps that need no window: a command-line parse whose CommandLineError becomes a
 * console line and exit code 2, and the notify road.
 */
#include "app_entry.h"

#include "console.h"
#include "system_integration.h"

namespace veltrano {

std::optional<CommandLine> read_command_line(const QStringList& arguments, int& exit_code)
{
    try {
        return parse_command_line(arguments);
    } catch (const CommandLineError& error) {
        console_error_line(QString::fromUtf8(error.what()));
        exit_code = 2;
        return std::nullopt;
    }
}

int run_notify_road(const CommandLine& command_line)
{
    show_windows_toast(command_line.title, command_line.message);
    return 0;
}

}  // namespace veltrano
