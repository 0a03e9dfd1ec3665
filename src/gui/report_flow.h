// The one way a report is made, from the report page and from the workspace:
// the marked experiments, the save dialog, the writer and the result boxes.
#pragma once

#include <QString>

#include <cstdint>
#include <functional>
#include <vector>

class QWidget;

namespace veltrano {
class ReportGenerator;
}

namespace veltrano::gui {

enum class ReportFormat { pdf, docx };

// "pdf" or "docx": the file extension, in capitals the format's name in the texts shown.
QString report_extension(ReportFormat format);

struct ReportRequest {
    QWidget* parent = nullptr;  // of the dialog and the boxes
    std::vector<std::int64_t> ids;  // the marked experiments, in list order
    ReportFormat format = ReportFormat::pdf;
    QString nothing_marked_text;  // the warning when ids is empty
    // Told what is going on (the workspace's status bar); may be empty.
    std::function<void(const QString&)> show_status;
};

// Writes the report with the generator of the page that asks; every failure
// of the writer ends in the error box, a cancelled dialog in nothing at all.
void run_report_flow(ReportGenerator& generator, const ReportRequest& request);

}  // namespace veltrano::gui
