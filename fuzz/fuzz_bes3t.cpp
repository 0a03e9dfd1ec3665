// BES3T data sets from arbitrary bytes: the first two bytes (little-endian)
// give the descriptor's length, the rest is the data file; bit 0 of the third
// byte also hands the data to the reader as the .XGF axis file. The reader
// either fails with an ImportError or gives rows of equal length, no more
// slices than the cap, and never more points than the data can hold.
#include "import/bes3t_reader.h"
#include "fuzz_support.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

using namespace veltrano;
using namespace veltrano::fuzzing;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 3)
        return 0;
    const TwoFiles input = split_two_files(data, size);
    Bes3tFiles files;
    files.descriptor = input.first;
    files.data = input.second;
    if (data[2] & 1)
        files.x_axis = files.data;
    try {
        const ImportedSpectra spectra = read_bes3t(files, QStringLiteral("fuzz.DSC"), fixed_mtime);
        check(!spectra.rows.empty());
        const std::size_t points = spectra.rows.front().data_points.size();
        check(points >= 1 && points <= static_cast<std::size_t>(files.data.size()));
        for (const ImportedData& row : spectra.rows)
            check(row.data_points.size() == points);
        check(spectra.parameters_text.has_value());
    } catch (const ImportError&) {
    }
    return 0;
}
