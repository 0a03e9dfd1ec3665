// TXT reading of arbitrary bytes: never a crash, a result with points or an
// ImportError; pure-ASCII input gives the same result on the byte path and on
// the decoded path (forced by a trailing non-ASCII comment line).
#include "spectrometer_importer.h"
#include "fuzz_support.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

using namespace veltrano;
using namespace veltrano::fuzzing;

namespace {

// Runs the byte importer on one input. An ImportError becomes an empty optional, so an accepted
// input and a rejected one can be compared across both paths. Any other exception escapes and ends
// the run as a crash.
std::optional<ImportedData> read(const std::string& bytes)
{
    try {
        return import_txt_bytes(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())),
                                QStringLiteral("fuzz.txt"), fixed_mtime);
    } catch (const ImportError&) {
        return std::nullopt;
    }
}

// Two NaNs count as equal here, because NaN == NaN is false and a file holding NaN values must
// still match on both paths.
bool same(double a, double b)
{
    return a == b || (std::isnan(a) && std::isnan(b));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const auto result = read(bytes);
    if (result) {
        check(!result->data_points.empty());
        check(result->parameters.size() <= 6);
        // fixed_mtime gives "2000-01-01T00:00:00", which has 19 characters, so the timestamp is
        // expected to keep exactly that length.
        check(result->timestamp.size() == 19);
        check(!result->parameters_text);
        check(SpectrometerImporter::validate_data(to_json(*result)));
    }

    // A single byte of 0x80 or above ends the run: only pure-ASCII input is expected to read the
    // same on both paths.
    bool ascii = true;
    for (const char c : bytes)
        ascii = ascii && static_cast<unsigned char>(c) < 0x80;
    if (!ascii)
        return 0;
    std::string decoded_path = bytes;
    // An unterminated last line gets a line feed first, so the appended comment cannot merge into
    // it. For example "1 2" becomes "1 2\n" before the comment is added.
    if (!decoded_path.empty() && decoded_path.back() != '\n' && decoded_path.back() != '\r')
        decoded_path += '\n';
    // A comment line holding one two-byte UTF-8 character, which pushes the reader onto its
    // decoded path without adding data.
    decoded_path += "#\xc3\xa9";
    const auto other = read(decoded_path);
    // Both paths must accept the input, or both must reject it.
    check(result.has_value() == other.has_value());
    if (result) {
        check(result->data_points.size() == other->data_points.size());
        for (std::size_t i = 0; i < result->data_points.size(); ++i) {
            check(same(result->data_points[i].x, other->data_points[i].x));
            check(same(result->data_points[i].y, other->data_points[i].y));
        }
        check(result->parameters == other->parameters);
        check(result->timestamp == other->timestamp);
    }
    return 0;
}
