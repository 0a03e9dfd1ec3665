// Placeholder until the DOCX writer lands.
#include "docx_writer.h"

#include <stdexcept>

namespace veltrano::report {

void write_docx(const ReportContent&, const QString&)
{
    throw std::runtime_error("DOCX writer not built");
}

}  // namespace veltrano::report
