#include "sqlite_setup.h"

#include <sqlite3.h>

#if defined(__linux__)
#include <array>
#include <atomic>
#include <cstdint>

#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>
#endif

namespace veltrano::store {

#if defined(__linux__)

namespace {

// Writing a large spectrum leaves tens of megabytes in the page cache, and the
// commit's sync would wait for all of them at once. Every few megabytes
// written to a file, its writeback is started without waiting, as databases
// do: the disk works while SQLite goes on, and durability is unchanged, since
// SQLite still syncs at every commit.
constexpr std::int64_t WRITEBACK_AFTER = std::int64_t(4) << 20;

// Bytes written since the last start, by file descriptor (a few share a slot:
// they only start their writeback sooner).
std::array<std::atomic<std::int64_t>, 256> unstarted{};

using Pwrite = ssize_t (*)(int, const void*, size_t, off_t);
using Pwrite64 = ssize_t (*)(int, const void*, size_t, off64_t);
Pwrite system_pwrite = nullptr;
Pwrite64 system_pwrite64 = nullptr;

void written(int fd, ssize_t bytes)
{
    if (fd < 0 || bytes <= 0)
        return;
    std::atomic<std::int64_t>& count = unstarted[static_cast<std::size_t>(fd) % unstarted.size()];
    if (count.fetch_add(bytes, std::memory_order_relaxed) + bytes < WRITEBACK_AFTER)
        return;
    count.store(0, std::memory_order_relaxed);
    // A file system without it (or a failure) only means a longer sync later.
    ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
}

ssize_t pwrite_starting_writeback(int fd, const void* data, size_t n, off_t offset)
{
    const ssize_t result = system_pwrite(fd, data, n, offset);
    written(fd, result);
    return result;
}

ssize_t pwrite64_starting_writeback(int fd, const void* data, size_t n, off64_t offset)
{
    const ssize_t result = system_pwrite64(fd, data, n, offset);
    written(fd, result);
    return result;
}

}  // namespace

bool prepare_sqlite_writeback()
{
    static const bool set = [] {
        // The unix file system layer lets its system calls be replaced by name.
        sqlite3_vfs* vfs = sqlite3_vfs_find(nullptr);
        if (!vfs || vfs->iVersion < 3 || !vfs->xGetSystemCall || !vfs->xSetSystemCall)
            return false;
        bool any = false;
        if (auto p = reinterpret_cast<Pwrite>(vfs->xGetSystemCall(vfs, "pwrite"))) {
            system_pwrite = p;
            any |= vfs->xSetSystemCall(vfs, "pwrite",
                                       reinterpret_cast<sqlite3_syscall_ptr>(&pwrite_starting_writeback)) == SQLITE_OK;
        }
        if (auto p = reinterpret_cast<Pwrite64>(vfs->xGetSystemCall(vfs, "pwrite64"))) {
            system_pwrite64 = p;
            any |= vfs->xSetSystemCall(vfs, "pwrite64",
                                       reinterpret_cast<sqlite3_syscall_ptr>(&pwrite64_starting_writeback)) ==
                   SQLITE_OK;
        }
        return any;
    }();
    return set;
}

#else

bool prepare_sqlite_writeback()
{
    return false;
}

#endif

}  // namespace veltrano::store
