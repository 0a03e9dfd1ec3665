// Summary reports over chosen experiments, as PDF or DOCX, in Russian.
#pragma once

#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

namespace veltrano {

class Database;

// The font of the PDF report: "DejaVuSans" once fonts/DejaVuSans.ttf is
// registered, else "Helvetica".
extern QString FONT_NAME;
// Registers the report font once per run (called at program start; the
// writers call it too). Writes the two warning lines when the font is missing.
void register_report_font();
// The font family that FONT_NAME stands for in Qt.
QString _report_font_family();
// Forgets the registration, so that the next register_report_font() looks
// for the font again (tests point the resource folder elsewhere first).
void _reset_report_font();

class ReportGenerator {
public:
    // Works with the connection of the page that created it.
    explicit ReportGenerator(std::shared_ptr<Database> db);

    // Throws when the document cannot be built or written; store errors pass through.
    void generate_pdf(const std::vector<std::int64_t>& experiment_ids, const QString& output_path,
                      const QString& current_x_axis = QStringLiteral("magnetic_field"));
    void generate_docx(const std::vector<std::int64_t>& experiment_ids, const QString& output_path,
                       const QString& current_x_axis = QStringLiteral("magnetic_field"));

private:
    std::shared_ptr<Database> db_;
};

}  // namespace veltrano
