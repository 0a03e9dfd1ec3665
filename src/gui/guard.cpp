/*
 * Writes an error that escaped a guarded action to the console, with its message or, for a null
 * pointer, an unknown error.
 */
#include "guard.h"

#include "console.h"

#include <QString>

namespace veltrano::gui {

void report_unhandled(const std::exception* error)
{
    console_error_line(QStringLiteral("Ошибка в обработчике: %1")
                           .arg(error ? QString::fromUtf8(error->what()) : QStringLiteral("неизвестная ошибка")));
}

}  // namespace veltrano::gui
