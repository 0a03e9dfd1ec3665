// BES3T descriptor reading of arbitrary bytes: never fails, keys are never
// empty, and the parameters text parses without raising.
#include "import/bes3t_descriptor.h"
#include "fuzz_support.h"
#include "report_parser.h"

#include <cstdint>
#include <cstdlib>

using namespace veltrano;
using namespace veltrano::fuzzing;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArrayView bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const Bes3tDescriptor descriptor = parse_bes3t_descriptor(bytes);
    for (const Bes3tEntry& entry : descriptor.entries)
        check(!entry.key.isEmpty() && !entry.key.front().isSpace());
    check(descriptor.parameters().size() <= descriptor.entries.size());
    const QString text = descriptor.parameters_text();
    check(!text.contains(u'\r'));
    (void)report_parser::parse_parameters(text, descriptor.parameters());
    return 0;
}
