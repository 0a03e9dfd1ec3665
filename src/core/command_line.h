// The program's command line: --notify, --title, --message.
#pragma once

#include <QString>
#include <QStringList>

#include <stdexcept>

namespace veltrano {

struct CommandLine {
    bool notify = false;
    QString title = QStringLiteral("Напоминание");
    QString message;
};

// Misuse of the command line; the program ends with status 2.
class CommandLineError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Reads the arguments after the program name, already split by the platform.
CommandLine parse_command_line(const QStringList& arguments);

}  // namespace veltrano
