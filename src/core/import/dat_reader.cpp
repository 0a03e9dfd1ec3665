#include "dat_reader.h"

#include "txt_reader.h"

#include <bit>
#include <cstdint>
#include <system_error>

namespace veltrano {

namespace {

constexpr const char* DAT_FAILED = "Could not parse DAT file";

}  // namespace

ImportedData import_dat_file(const QString& file_path)
{
    detail::FileBytes bytes;
    std::error_code ec;
    if (detail::read_whole_file(file_path, bytes, ec))
        return import_dat_bytes(bytes.view(), file_path);
    // A pipe or an oversized file is no DAT file that failed to parse.
    if (detail::is_refusal(ec))
        throw ImportError(detail::refusal_text(ec, file_path).toStdString());
    // Unreadable: neither the text nor the binary reading gives a pair. The
    // modification time is still taken first, and its failure reaches the caller.
    (void)file_modification_timestamp(file_path);
    throw ImportError(DAT_FAILED);
}

ImportedData import_dat_bytes(QByteArrayView bytes, const QString& file_path, ModifiedTimestamp modified)
{
    try {
        return import_txt_bytes(bytes, file_path, modified);
    } catch (const SpectrumTooLarge&) {
        throw;  // a text table after all, only too large
    } catch (const ImportError&) {
        // Not a text table: the bytes may still be binary pairs.
    }
    ImportedData result;
    result.timestamp = modified(file_path);
    if (bytes.isEmpty() || bytes.size() % 8 != 0)
        throw ImportError(DAT_FAILED);
    check_spectrum_points(static_cast<unsigned long long>(bytes.size() / 8), file_path);
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const auto little_endian_float = [](const unsigned char* b) {
        const std::uint32_t bits = std::uint32_t(b[0]) | std::uint32_t(b[1]) << 8 | std::uint32_t(b[2]) << 16 |
                                   std::uint32_t(b[3]) << 24;
        return static_cast<double>(std::bit_cast<float>(bits));
    };
    result.data_points.reserve(static_cast<std::size_t>(bytes.size() / 8));
    for (qsizetype i = 0; i < bytes.size(); i += 8)
        result.data_points.push_back({little_endian_float(p + i), little_endian_float(p + i + 4)});
    result.x_axis_label = detail::SPECTRUM_X_LABEL;
    result.y_axis_label = detail::SPECTRUM_Y_LABEL;
    result.file_path = file_path;
    return result;
}

}  // namespace veltrano
