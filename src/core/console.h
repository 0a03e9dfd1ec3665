// Problems that do not stop the work go to standard output only.
#pragma once

#include <QString>

namespace veltrano {

void console_line(const QString& text);        // standard output, UTF-8, one line
void console_error_line(const QString& text);  // standard error

}  // namespace veltrano
