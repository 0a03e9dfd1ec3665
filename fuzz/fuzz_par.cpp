// ESP/WinEPR parameter reading of arbitrary bytes: never fails, one text line
// per entry, and the parameters text parses without raising.
#include "import/esp_parameters.h"
#include "fuzz_support.h"
#include "report_parser.h"

#include <cstdint>
#include <cstdlib>

using namespace veltrano;
using namespace veltrano::fuzzing;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArrayView bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const EspParameters par = parse_esp_parameters(bytes);
    const QString text = par.parameters_text();
    check(par.entries.empty() ? text.isEmpty() : text.count(u'\n') + 1 == static_cast<qsizetype>(par.entries.size()));
    for (const auto& [key, value] : par.entries)
        check(!key.isEmpty() && !value.contains(u'\n'));
    (void)report_parser::parse_parameters(text, par.parameters());
    return 0;
}
