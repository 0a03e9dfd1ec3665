// Starting helper programs (the task scheduler, systemd-run) as child processes.
#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace veltrano {

class ProcessRunner {
public:
    virtual ~ProcessRunner() = default;
    // Runs the program with each argument passed as one argument, never through a shell,
    // and waits for it to end. Its output is read and dropped. The exit code; nothing when
    // it could not be started, crashed or did not end in time.
    virtual std::optional<int> run(const QString& program, const QStringList& arguments) = 0;
};

// Waits at most this long for a child before killing it, so a hung tool cannot freeze the GUI.
inline constexpr int PROCESS_TIMEOUT_MS = 60000;

// QProcess; on Windows the child gets no console window.
class QtProcessRunner : public ProcessRunner {
public:
    std::optional<int> run(const QString& program, const QStringList& arguments) override;
};

}  // namespace veltrano
