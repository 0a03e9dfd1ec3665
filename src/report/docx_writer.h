// The DOCX form of a report: lays out composed report content as a
// word-processing document and draws its spectrum images itself.
#pragma once

#include <QString>

namespace veltrano::report {

struct ReportContent;
class ReportSource;

// Reads the sections one at a time; the contents lines name the pages of the
// PDF form through fields. Throws when the document cannot be written.
void write_docx(ReportSource& source, const QString& output_path);
// The same over sections composed beforehand, whose contents lines are kept as they are.
void write_docx(const ReportContent& content, const QString& output_path);

}  // namespace veltrano::report
