// Problems that do not stop the work go to standard output only.
#pragma once

#include <QString>

#include <functional>

namespace veltrano {

void console_line(const QString& text);  // standard output, UTF-8, one line
void console_error_line(const QString& text);  // standard error

// Tests capture the console: the sink gets each line and whether it went to stderr.
using ConsoleSink = std::function<void(const QString& line, bool is_error)>;
void set_console_sink(ConsoleSink sink);  // an empty sink restores the real streams

}  // namespace veltrano
