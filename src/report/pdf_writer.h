// The PDF form of a report: A4 pages laid out line by line with the report
// font, page numbers, the parameter tables and the spectrum images.
#pragma once

#include <QString>

namespace veltrano::report {

struct ReportContent;

// Draws the spectrum images itself and deletes them once the file is written.
// An empty content gives a PDF with one blank page. Throws with the system's
// text when the file cannot be written; the target is then left untouched.
void write_pdf(const ReportContent& content, const QString& output_path);

}  // namespace veltrano::report
