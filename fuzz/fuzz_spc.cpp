// ESP/WinEPR data sets from arbitrary bytes: the first two bytes
// (little-endian) give the .par file's length, the rest is the .spc file. The
// reader either fails with an ImportError or gives rows of equal length whose
// values all come from the data.
#include "import/esp_reader.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

using namespace veltrano;

namespace {

QString fixed_mtime(const QString&)
{
    return QStringLiteral("2000-01-01T00:00:00");
}

void check(bool condition)
{
    if (!condition)
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2)
        return 0;
    const std::size_t length = std::min<std::size_t>(data[0] | std::size_t(data[1]) << 8, size - 2);
    const auto* text = reinterpret_cast<const char*>(data + 2);
    const QByteArrayView par(text, static_cast<qsizetype>(length));
    const QByteArrayView spc(text + length, static_cast<qsizetype>(size - 2 - length));
    try {
        const ImportedSpectra spectra = read_esp(par, spc, QStringLiteral("fuzz.spc"), fixed_mtime);
        check(!spectra.rows.empty() && spectra.rows.size() <= 2 * MAX_SLICES);
        const std::size_t points = spectra.rows.front().data_points.size();
        check(points >= 1 && 4 * points * spectra.rows.size() <= static_cast<std::size_t>(spc.size()));
        for (const ImportedData& row : spectra.rows)
            check(row.data_points.size() == points);
    } catch (const ImportError&) {
    }
    return 0;
}
