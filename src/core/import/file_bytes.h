// A file's bytes and its modification time, read straight from the system.
#pragma once

#include <QByteArrayView>
#include <QString>

#include <cstddef>
#include <system_error>

namespace veltrano {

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
    static constexpr std::size_t LARGE = std::size_t(4) << 20;

private:
    static void release(char* data, std::size_t capacity, bool mapped);

    char* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
    bool mapped_ = false;
};

// The whole file in one buffer. A directory or any other thing that cannot be
// read as a file gives the system's error.
bool read_whole_file(const QString& file_path, FileBytes& out, std::error_code& ec);
// The same, with the system's error as an ImportError.
void read_file_or_throw(const QString& file_path, FileBytes& bytes);

bool path_exists(const QString& file_path);

}  // namespace detail
}  // namespace veltrano
