// The PDF form of a report: A4 pages laid out line by line with the report
// font, page numbers, the parameter tables and the spectrum images.
#pragma once

#include "report_content.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <vector>

class QImage;

namespace veltrano::report {

class ReportSource;

// Reads the sections one at a time, draws their images itself and writes each
// page as it is laid out. An empty source gives a PDF with one blank page.
// Throws with the system's text when the file cannot be written; the target
// is then left untouched.
void write_pdf(ReportSource& source, const QString& output_path);
// The same over sections composed beforehand.
void write_pdf(const ReportContent& content, const QString& output_path);

// Where the sections of the PDF form start, found by laying the report out
// once without drawing; the DOCX contents name the same pages.
struct PdfPlan {
    ReportContent front;  // title, introduction and closing lines; no sections
    std::vector<QString> toc_entries;  // the contents lines as printed
    std::vector<int> first_pages;  // per section, counting the title page as 1
};
PdfPlan plan_pdf_pages(ReportSource& source);

namespace detail {

// An image's samples as 8-bit RGB in a zlib stream, as a PDF image with
// /FlateDecode holds them.
QByteArray deflated_rgb(const QImage& image);

// Whether the cross-reference table of a whole PDF file points every object
// in use at its "N 0 obj" line.
bool table_points_at_objects(QByteArrayView pdf);

}  // namespace detail

}  // namespace veltrano::report
