// The parts of main that need no window: reading the command line and the --notify road.
#pragma once

#include "command_line.h"

#include <optional>

namespace veltrano {

// Parses the arguments after the program name; on misuse writes the message to stderr, sets exit_code to 2 and returns
// nothing.
std::optional<CommandLine> read_command_line(const QStringList& arguments, int& exit_code);

// The --notify road: shows one notification (failures swallowed) and returns the exit status, always 0.
int run_notify_road(const CommandLine& command_line);

}  // namespace veltrano
