// The commands that draw (plot, report) live in a module of their own,
// veltrano-cli-draw, loaded only when one of them runs: the other commands
// start without Qt's widget, painting and SVG libraries and QCustomPlot.
#pragma once

#include <QCoreApplication>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace veltrano::cli {

// The module's file name without the platform's suffix (.so, .dll).
inline constexpr const char* DRAW_MODULE_NAME = "veltrano-cli-draw";
inline constexpr const char* DRAW_ENTRY_NAME = "veltrano_cli_draw";

// What the program hands to the module for one command.
struct DrawRequest {
    QString command;  // "plot" or "report"
    QStringList args;
    // The program's application object, swapped for a widget application when
    // drawing starts; argc and argv outlive it, as Qt requires.
    std::unique_ptr<QCoreApplication>* application = nullptr;
    int* argc = nullptr;
    char** argv = nullptr;
    // Set on misuse (status 2): the program prints it with the usage text.
    std::optional<QString> usage_problem;
};

// The module's entry: runs the command as the program runs its own and gives
// the exit status.
using DrawEntry = int (*)(DrawRequest* request);

}  // namespace veltrano::cli
