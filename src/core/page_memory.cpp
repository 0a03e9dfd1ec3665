#include "page_memory.h"

#include <cstdint>
#include <system_error>
#include <thread>

#ifndef _WIN32
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace veltrano::page_memory {

namespace {

std::size_t page_size()
{
#ifndef _WIN32
    static const std::size_t size = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    return size;
#else
    return 4096;
#endif
}

// Runs work on a thread of its own, or here when no thread can be started.
// The threads are detached: they touch nothing but the system's page tables,
// so they may still be at it when the process ends.
template <typename Work>
void in_background(Work work)
{
    try {
        std::thread(work).detach();
    } catch (const std::system_error&) {
        work();
    }
}

}  // namespace

std::size_t rounded(std::size_t n)
{
    const std::size_t page = page_size();
    return (n + page - 1) / page * page;
}

void* allocate([[maybe_unused]] std::size_t n)
{
#ifndef _WIN32
    void* p = ::mmap(nullptr, rounded(n), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return p == MAP_FAILED ? nullptr : p;
#else
    return nullptr;
#endif
}

void populate([[maybe_unused]] void* p, [[maybe_unused]] std::size_t n)
{
#if !defined(_WIN32) && defined(MADV_POPULATE_WRITE)
    const std::size_t page = page_size();
    const auto first = (reinterpret_cast<std::uintptr_t>(p) + page - 1) / page * page;
    const auto end = reinterpret_cast<std::uintptr_t>(p) + n;
    if (end > first)
        ::madvise(reinterpret_cast<void*>(first), end - first, MADV_POPULATE_WRITE);
#endif
}

void populate_in_background([[maybe_unused]] void* p, [[maybe_unused]] std::size_t n)
{
#if !defined(_WIN32) && defined(MADV_POPULATE_WRITE)
    // A block given back in the meantime only makes the call fail.
    in_background([p, n] { populate(p, n); });
#endif
}

void release_in_background([[maybe_unused]] void* p, [[maybe_unused]] std::size_t n)
{
#ifndef _WIN32
    in_background([p, n] { ::munmap(p, rounded(n)); });
#endif
}

}  // namespace veltrano::page_memory
