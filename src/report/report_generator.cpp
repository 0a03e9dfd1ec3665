// The report writers' entry points.
#include "report_generator.h"

#include "database.h"
#include "docx_writer.h"
#include "journal_paths.h"
#include "pdf_writer.h"
#include "report_content.h"
#include "report_font.h"
#include "report_source.h"

#include <stdexcept>

namespace veltrano {

namespace {

// A report written over the open database would destroy the journal.
void refuse_journal_target(const Database& db, const QString& output_path)
{
    // The output path is compared with the open database's path before anything is read or drawn,
    // so nothing is written when the target is the journal.
    if (is_journal_file(db.path(), output_path))
        throw std::runtime_error(journal_target_text(output_path).toStdString());
}

}  // namespace

ReportGenerator::ReportGenerator(std::shared_ptr<Database> db) : db_(std::move(db))
{}

void ReportGenerator::generate_pdf(const std::vector<std::int64_t>& experiment_ids, const QString& output_path,
                                   const QString& current_x_axis)
{
    // The journal check comes first, then the font registration and the reading, so a refused
    // target costs no work.
    refuse_journal_target(*db_, output_path);
    register_report_font();
    // The source reads each experiment only when the writer visits it, so db_ must stay open for
    // the whole write.
    report::DatabaseReportSource source(*db_, experiment_ids, current_x_axis);
    report::write_pdf(source, output_path);
}

void ReportGenerator::generate_docx(const std::vector<std::int64_t>& experiment_ids, const QString& output_path,
                                    const QString& current_x_axis)
{
    // generate_docx makes the same journal check, but it does not call register_report_font.
    refuse_journal_target(*db_, output_path);
    report::DatabaseReportSource source(*db_, experiment_ids, current_x_axis);
    report::write_docx(source, output_path);
}

}  // namespace veltrano
