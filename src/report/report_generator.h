// Summary reports over chosen experiments, as PDF or DOCX, in Russian.
#pragma once

#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

namespace veltrano {

class Database;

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
