// DAT reading of arbitrary bytes: text first, else binary pairs; a non-zero
// multiple of 8 bytes always gives a result.
#include "spectrometer_importer.h"

#include <cstdint>
#include <cstdlib>

using namespace veltrano;

namespace {

QString fixed_mtime(const QString&)
{
    return QStringLiteral("2000-01-01T00:00:00");
}

}  // namespace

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
