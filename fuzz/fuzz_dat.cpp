// DAT reading of arbitrary bytes: text first, else binary pairs; a non-zero
// multiple of 8 bytes always gives a result.
#include "spectrometer_importer.h"
#include "fuzz_support.h"

#include <cstdint>
#include <cstdlib>

using namespace veltrano;
using namespace veltrano::fuzzing;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArrayView bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    try {
        const ImportedData result = import_dat_bytes(bytes, QStringLiteral("fuzz.dat"), fixed_mtime);
        if (result.data_points.empty() || result.parameters_text)
            std::abort();
        if (!SpectrometerImporter::validate_data(to_json(result)))
            std::abort();
    } catch (const ImportError&) {
        if (size > 0 && size % 8 == 0)
            std::abort();
    }
    return 0;
}
