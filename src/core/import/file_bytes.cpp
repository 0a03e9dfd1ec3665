#include "file_bytes.h"

#include "file_names.h"
#include "imported_data.h"
#include "local_time.h"
#include "page_memory.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include <fcntl.h>
#include <sys/stat.h>
#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace veltrano {

namespace detail {

std::filesystem::path native_path(const QString& file_path)
{
#ifdef _WIN32
    return std::filesystem::path(file_path.toStdWString());
#else
    return std::filesystem::path(encode_file_name(file_path).toStdString());
#endif
}

}  // namespace detail

namespace {

using detail::native_path;

[[noreturn]] void throw_system_error(const std::error_code& ec, const QString& file_path)
{
    throw ImportError(ec.message() + ": " + file_path.toStdString());
}

// file_clock -> system_clock: exact where the library offers to_sys, else
// through the two clocks' present moments.
template <typename Clock, typename Duration>
SystemTime to_system_time(std::chrono::time_point<Clock, Duration> t)
{
    using namespace std::chrono;
    if constexpr (requires { Clock::to_sys(t); }) {
        return floor<system_clock::duration>(Clock::to_sys(t));
    } else {
        return floor<system_clock::duration>(t - Clock::now() + system_clock::now());
    }
}

class RefusalCategory : public std::error_category {
public:
    const char* name() const noexcept override { return "veltrano-file-refusal"; }
    std::string message(int code) const override
    {
        return code == int(detail::FileRefusal::TooLarge) ? "file too large" : "not a regular file";
    }
};

const RefusalCategory& refusal_category()
{
    static const RefusalCategory category;
    return category;
}

// "2 ГБ" for whole gibibytes, else the bytes.
QString size_text(std::int64_t bytes)
{
    constexpr std::int64_t GIB = std::int64_t(1) << 30;
    if (bytes >= GIB && bytes % GIB == 0)
        return QStringLiteral("%1 ГБ").arg(bytes / GIB);
    return QStringLiteral("%1 байт").arg(bytes);
}

}  // namespace

namespace detail {

std::error_code make_error_code(FileRefusal refusal)
{
    return {int(refusal), refusal_category()};
}

bool is_refusal(const std::error_code& ec)
{
    return ec.category() == refusal_category();
}

QString refusal_text(const std::error_code& ec, const QString& file_path, std::int64_t limit)
{
    if (!is_refusal(ec))
        return QString();
    if (ec.value() == int(FileRefusal::TooLarge))
        return QStringLiteral("Файл слишком велик для импорта (больше %1): %2").arg(size_text(limit), file_path);
    return QStringLiteral("Файл не является обычным файлом (канал, устройство или сокет) и не импортируется: %1")
        .arg(file_path);
}

bool FileBytes::reserve(std::size_t capacity)
{
    if (capacity <= capacity_)
        return true;
    char* fresh = nullptr;
    bool mapped = false;
    if (capacity >= page_memory::LARGE) {
        const std::size_t rounded = (capacity + PAGE_ROUND - 1) / PAGE_ROUND * PAGE_ROUND;
        if ((fresh = static_cast<char*>(page_memory::allocate(rounded)))) {
            page_memory::populate(fresh, rounded);
            capacity = rounded;
            mapped = true;
        }
    }
    if (!fresh)
        fresh = static_cast<char*>(std::malloc(std::max<std::size_t>(capacity, 1)));
    if (!fresh)
        return false;
    if (size_ > 0)
        std::memcpy(fresh, data_, size_);
    release(data_, capacity_, mapped_);
    data_ = fresh;
    capacity_ = capacity;
    mapped_ = mapped;
    return true;
}

void FileBytes::release(char* data, std::size_t capacity, bool mapped)
{
    if (mapped)
        page_memory::release_in_background(data, capacity);
    else
        std::free(data);
}

bool read_whole_file(const QString& file_path, FileBytes& out, std::error_code& ec, std::int64_t limit)
{
    // The C library would end the name at a NUL and open another file.
    if (file_path.isEmpty() || file_path.contains(QChar(0))) {
        ec = std::make_error_code(file_path.isEmpty() ? std::errc::no_such_file_or_directory
                                                      : std::errc::invalid_argument);
        return false;
    }
#ifdef _WIN32
    const int fd = _wopen(reinterpret_cast<const wchar_t*>(file_path.utf16()), _O_RDONLY | _O_BINARY);
#else
    // Non-blocking only while opening: a named pipe without a writer would
    // otherwise hang here.
    const int fd = ::open(encode_file_name(file_path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
#endif
    if (fd < 0) {
        ec = std::error_code(errno, std::generic_category());
        return false;
    }
    struct Closer {
        int fd;
        ~Closer()
        {
#ifdef _WIN32
            _close(fd);
#else
            ::close(fd);
#endif
        }
    } closer{fd};

#ifdef _WIN32
    struct _stat64 st {};
    if (_fstat64(fd, &st) != 0) {
#else
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
#endif
        ec = std::error_code(errno, std::generic_category());
        return false;
    }
    const auto type = st.st_mode & S_IFMT;
    if (type == S_IFDIR) {
        ec = std::make_error_code(std::errc::is_a_directory);
        return false;
    }
    // Pipes and devices may never end (a FIFO, /dev/zero, a console).
    if (type != S_IFREG) {
        ec = make_error_code(FileRefusal::NotRegular);
        return false;
    }
    if (st.st_size > limit) {
        ec = make_error_code(FileRefusal::TooLarge);
        return false;
    }
#ifndef _WIN32
    if (const int flags = ::fcntl(fd, F_GETFL); flags >= 0)
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
#endif
    // Regular files come in one read; the size is only a hint (a file may grow
    // while it is read). One byte more than the limit tells a file that grew past it.
    const auto most = static_cast<std::size_t>(std::max<std::int64_t>(limit, 0)) + 1;
    const std::size_t hint = std::min(st.st_size > 0 ? static_cast<std::size_t>(st.st_size) + 1 : 64 * 1024, most);
    if (!out.reserve(hint)) {
        ec = std::make_error_code(std::errc::not_enough_memory);
        return false;
    }
    std::size_t filled = 0;
    for (;;) {
        if (filled >= most) {
            ec = make_error_code(FileRefusal::TooLarge);
            return false;
        }
        if (filled == out.capacity() && !out.reserve(std::min(out.capacity() * 2, most))) {
            ec = std::make_error_code(std::errc::not_enough_memory);
            return false;
        }
        const std::size_t want = std::min<std::size_t>(out.capacity() - filled, std::size_t(1) << 30);
#ifdef _WIN32
        const auto got = _read(fd, out.data() + filled, static_cast<unsigned>(want));
#else
        const auto got = ::read(fd, out.data() + filled, want);
#endif
        if (got < 0) {
            if (errno == EINTR)
                continue;
            ec = std::error_code(errno, std::generic_category());
            return false;
        }
        if (got == 0)
            break;
        filled += static_cast<std::size_t>(got);
        out.set_size(filled);
    }
    return true;
}

void read_file_or_throw(const QString& file_path, FileBytes& bytes, std::int64_t limit)
{
    std::error_code ec;
    if (read_whole_file(file_path, bytes, ec, limit))
        return;
    if (is_refusal(ec))
        throw ImportError(refusal_text(ec, file_path, limit).toStdString());
    throw_system_error(ec, file_path);
}

bool path_exists(const QString& file_path)
{
    if (file_path.isEmpty() || file_path.contains(QChar(0)))
        return false;
    std::error_code ec;
    return std::filesystem::exists(native_path(file_path), ec) && !ec;
}

}  // namespace detail

QString file_modification_timestamp(const QString& file_path)
{
    std::error_code ec;
    const auto written = std::filesystem::last_write_time(native_path(file_path), ec);
    if (ec)
        throw_system_error(ec, file_path);
    return format_local_timestamp(to_system_time(written));
}

}  // namespace veltrano
