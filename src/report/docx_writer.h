// The DOCX form of a report: lays out composed report content as a
// word-processing document and draws its spectrum images itself.
#pragma once

#include <QString>

namespace veltrano::report {

struct ReportContent;

// Throws when the document cannot be written.
void write_docx(const ReportContent& content, const QString& output_path);

}  // namespace veltrano::report
