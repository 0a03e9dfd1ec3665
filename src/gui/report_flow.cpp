/*
 * Drives the one report-writing path from marked experiments to a result box. run_report_flow
 * warns and stops when nothing is marked, asks for a save path, then writes the file with the
 * caller's generator and shows an info or error box. write_report turns every exception into text,
 * so the flow tells success from failure only by whether that text is empty. A cancelled dialog or
 * an empty path ends the flow before the status callback is called.
 */
#include "report_flow.h"

#include "dialogs.h"
#include "report_generator.h"
#include "user_errors.h"

#include <QApplication>

#include <exception>
#include <optional>

namespace veltrano::gui {

namespace {

// Nothing when the user cancels or gives an empty path.
std::optional<QString> ask_report_path(QWidget* parent, ReportFormat format)
{
    const QString ext = report_extension(format);
    const QString EXT = ext.toUpper();
    std::optional<QString> path = dialogs().save_file(
        parent, QStringLiteral("Сохранить отчёт как %1").arg(EXT), QStringLiteral(".") + ext,
        {{QStringLiteral("Файлы %1").arg(EXT), QStringLiteral("*.") + ext},
         {QStringLiteral("Все файлы"), QStringLiteral("*.*")}});
    // An accepted dialog that returns an empty string is treated like a cancel, so the caller
    // needs only one check, for absence.
    if (path && path->isEmpty())
        path.reset();
    return path;
}

// The writer's message, or a word for a failure that has none.
QString write_report(ReportGenerator& generator, const std::vector<std::int64_t>& ids, ReportFormat format,
                     const QString& path)
{
    // The report runs on the GUI thread; show that the window is busy.
    struct BusyCursor {
        // The wait cursor is set on construction and restored in the destructor, so it is undone
        // on every return below, including the two from the catch blocks.
        BusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
        ~BusyCursor() { QApplication::restoreOverrideCursor(); }
    } busy;
    try {
        if (format == ReportFormat::pdf)
            generator.generate_pdf(ids, path);
        else
            generator.generate_docx(ids, path);
    } catch (const std::exception& e) {
        // Store errors, the experiment whose data failed and the report's own file, in words.
        return describe_write_error(path, e);
    } catch (...) {
        // A non-std exception carries no message; a fixed phrase keeps the result non-empty, so
        // the caller still sees a failure.
        return QStringLiteral("неизвестная ошибка");
    }
    // Empty text is run_report_flow's only sign of success.
    return QString();
}

}  // namespace

QString report_extension(ReportFormat format)
{
    return format == ReportFormat::pdf ? QStringLiteral("pdf") : QStringLiteral("docx");
}

void run_report_flow(ReportGenerator& generator, const ReportRequest& request)
{
    // show_status may be empty in the request; the wrapper lets the steps below report progress
    // without checking it each time.
    const auto show_status = [&](const QString& text) {
        if (request.show_status)
            request.show_status(text);
    };
    if (request.ids.empty()) {
        dialogs().show_warning(request.parent, QStringLiteral("Не выбрано"), request.nothing_marked_text);
        return;
    }
    const std::optional<QString> path = ask_report_path(request.parent, request.format);
    if (!path)
        return;

    // The format's extension in capitals names it, e.g. docx gives "DOCX"; the status appears only
    // after a path was chosen.
    show_status(QStringLiteral("Создание отчёта %1...").arg(report_extension(request.format).toUpper()));
    const QString error = write_report(generator, request.ids, request.format, *path);
    if (error.isEmpty()) {
        dialogs().show_info(request.parent, QStringLiteral("Успех"),
                            QStringLiteral("Отчёт успешно создан!\n%1").arg(*path));
        show_status(QStringLiteral("Готово"));
    } else {
        dialogs().show_error(request.parent, QStringLiteral("Ошибка"),
                             QStringLiteral("Ошибка при создании отчёта: %1").arg(error));
        show_status(QStringLiteral("Ошибка при создании отчёта"));
    }
}

}  // namespace veltrano::gui
