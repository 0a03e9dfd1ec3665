#include "process_runner.h"

#include <QProcess>

namespace veltrano {

namespace {

#ifdef Q_OS_WIN
// CREATE_NO_WINDOW; spelled out to keep <windows.h> out of this file.
constexpr unsigned long NO_CONSOLE_WINDOW = 0x08000000;
#endif

}  // namespace

std::optional<int> QtProcessRunner::run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    // A console tool started from a windowed program would flash a console window.
#ifdef Q_OS_WIN
    process.setCreateProcessArgumentsModifier(
        [](QProcess::CreateProcessArguments* args) { args->flags |= NO_CONSOLE_WINDOW; });
#endif
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(program, arguments);
    if (!process.waitForStarted())
        return std::nullopt;
    if (!process.waitForFinished(PROCESS_TIMEOUT_MS)) {
        process.kill();
        process.waitForFinished();
        return std::nullopt;
    }
    if (process.exitStatus() != QProcess::NormalExit)
        return std::nullopt;
    return process.exitCode();
}

}  // namespace veltrano
