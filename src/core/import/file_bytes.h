// A file's bytes and its modification time, read straight from the system.
#pragma once

#include <QByteArrayView>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <system_error>

namespace veltrano {

// Spectrometer files above this size are refused before a byte is read: no
// instrument writes one, and reading it would only exhaust memory.
inline constexpr std::int64_t MAX_IMPORT_FILE_BYTES = std::int64_t(2) << 30;

// The file's last-write time as a local timestamp; ImportError with the
// system's text when it cannot be read.
QString file_modification_timestamp(const QString& file_path);

namespace detail {

// A file's bytes. Large buffers are mapped with their pages populated in one
// call: faulting fresh memory in page by page costs more than reading and
// scanning it on some systems (virtual machines above all).
class FileBytes {
public:
    FileBytes() = default;
    FileBytes(const FileBytes&) = delete;
    FileBytes& operator=(const FileBytes&) = delete;
    ~FileBytes() { release(data_, capacity_, mapped_); }

    // Room for at least `capacity` bytes, keeping the first size() bytes.
    bool reserve(std::size_t capacity);

    char* data() { return data_; }
    std::size_t size() const { return size_; }
    std::size_t capacity() const { return capacity_; }
    void set_size(std::size_t size) { size_ = size; }
    QByteArrayView view() const { return QByteArrayView(data_, static_cast<qsizetype>(size_)); }

    static constexpr std::size_t PAGE_ROUND = std::size_t(64) << 10;

private:
    static void release(char* data, std::size_t capacity, bool mapped);

    char* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
    bool mapped_ = false;
};

// Why a file is refused unread: errors of their own category, told apart
// from the system's.
enum class FileRefusal { TooLarge = 1, NotRegular };
std::error_code make_error_code(FileRefusal refusal);
bool is_refusal(const std::error_code& ec);
// The refusal as the user reads it: what is wrong, then the file; empty for
// an error that is no refusal.
QString refusal_text(const std::error_code& ec, const QString& file_path, std::int64_t limit = MAX_IMPORT_FILE_BYTES);

// The whole file in one buffer, at most `limit` bytes. A directory gives the
// system's error; a file above the limit (also one that grows past it while
// it is read), a pipe, a device or a socket is a refusal: they may never end.
bool read_whole_file(const QString& file_path, FileBytes& out, std::error_code& ec,
                     std::int64_t limit = MAX_IMPORT_FILE_BYTES);
// The same, with a refusal's text or the system's error as an ImportError.
void read_file_or_throw(const QString& file_path, FileBytes& bytes, std::int64_t limit = MAX_IMPORT_FILE_BYTES);

bool path_exists(const QString& file_path);
// The path the system knows the file by (see file_names.h).
std::filesystem::path native_path(const QString& file_path);

}  // namespace detail
}  // namespace veltrano
