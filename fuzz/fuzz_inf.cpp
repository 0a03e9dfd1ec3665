// INF reading of arbitrary bytes: never fails; the parameters text has no
// blank lines and at least one line per mapping entry.
#include "spectrometer_importer.h"
#include "fuzz_support.h"

#include <cstdint>
#include <cstdlib>

using namespace veltrano;
using namespace veltrano::fuzzing;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArrayView bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const ImportedData result = import_inf_bytes(bytes, QStringLiteral("fuzz.inf"), fixed_mtime);
    check(result.data_points.empty());
    check(result.parameters_text.has_value());
    const QString& text = *result.parameters_text;
    check(!text.contains(u'\r'));
    if (!text.isEmpty()) {
        check(!text.startsWith(u'\n') && !text.endsWith(u'\n') && !text.contains(u"\n\n"));
        check(text.count(u'\n') + 1 >= static_cast<qsizetype>(result.parameters.size()));
    } else {
        check(result.parameters.empty());
    }
    check(SpectrometerImporter::validate_data(to_json(result)));
    return 0;
}
