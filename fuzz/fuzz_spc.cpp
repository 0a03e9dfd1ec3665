// ESP/WinEPR data sets from arbitrary bytes: the first two bytes
// (little-endian) give the .par file's length, the rest is the .spc file. The
// reader either fails with an ImportError or gives rows of equal length whose
// values all come from the data.
#include "import/esp_reader.h"
#include "fuzz_support.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

using namespace veltrano;
using namespace veltrano::fuzzing;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2)
        return 0;
    const auto [par, spc] = split_two_files(data, size);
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
