#include "sqlite_setup.h"

#include "page_memory.h"

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <limits>
#include <mutex>
#include <vector>

namespace veltrano::store {

namespace {

// A spectrum's text of about a million points; smaller blocks stay with the
// allocator SQLite has, and so do the very largest, whose size in whole pages
// would not fit SQLite's int.
constexpr int LARGE_BLOCK = 16 << 20;
constexpr int LARGEST_BLOCK = std::numeric_limits<int>::max() - (1 << 20);

bool is_large(int n)
{
    return n >= LARGE_BLOCK && n <= LARGEST_BLOCK;
}

struct LargeBlock {
    void* data;
    int size;
};

sqlite3_mem_methods base{};
std::mutex blocks_mutex;
std::vector<LargeBlock> blocks;  // live large blocks: a handful at most
std::atomic<int> live_blocks{0};  // lets every other call skip the lock

// The size of p if it is a live large block, else 0.
int large_size(void* p)
{
    if (live_blocks.load(std::memory_order_acquire) == 0 || !p)
        return 0;
    std::lock_guard lock(blocks_mutex);
    const auto it = std::find_if(blocks.begin(), blocks.end(), [p](const LargeBlock& b) { return b.data == p; });
    return it == blocks.end() ? 0 : it->size;
}

void* large_malloc(int n)
{
    const std::size_t size = page_memory::rounded(static_cast<std::size_t>(n));
    void* p = page_memory::allocate(size);
    if (!p)
        return base.xMalloc(n);
    try {
        std::lock_guard lock(blocks_mutex);
        blocks.push_back({p, static_cast<int>(size)});
    } catch (...) {
        page_memory::release_in_background(p, size);
        return base.xMalloc(n);
    }
    live_blocks.fetch_add(1, std::memory_order_release);
    // SQLite copies into a new block from its start: the second half's pages
    // are faulted in meanwhile by another thread, the first half's here, in
    // one call rather than a fault each.
    page_memory::populate_in_background(static_cast<char*>(p) + size / 2, size - size / 2);
    page_memory::populate(p, size / 2);
    return p;
}

void large_free(void* p)
{
    std::size_t size = 0;
    {
        std::lock_guard lock(blocks_mutex);
        const auto it = std::find_if(blocks.begin(), blocks.end(), [p](const LargeBlock& b) { return b.data == p; });
        size = static_cast<std::size_t>(it->size);
        blocks.erase(it);
    }
    live_blocks.fetch_sub(1, std::memory_order_release);
    page_memory::release_in_background(p, size);
}

void* memory_malloc(int n)
{
    return is_large(n) ? large_malloc(n) : base.xMalloc(n);
}

void memory_free(void* p)
{
    if (large_size(p) > 0)
        large_free(p);
    else
        base.xFree(p);
}

int memory_size(void* p)
{
    const int large = large_size(p);
    return large > 0 ? large : base.xSize(p);
}

void* memory_realloc(void* p, int n)
{
    const int old_large = large_size(p);
    if (old_large == 0 && !is_large(n))
        return base.xRealloc(p, n);
    void* fresh = memory_malloc(n);
    if (!fresh)
        return nullptr;
    const int old_size = old_large > 0 ? old_large : base.xSize(p);
    std::memcpy(fresh, p, static_cast<std::size_t>(std::min(old_size, n)));
    memory_free(p);
    return fresh;
}

int memory_roundup(int n)
{
    return is_large(n) ? static_cast<int>(page_memory::rounded(static_cast<std::size_t>(n))) : base.xRoundup(n);
}

int memory_init(void* data)
{
    return base.xInit(data);
}

void memory_shutdown(void* data)
{
    base.xShutdown(data);
}

}  // namespace

bool prepare_sqlite_memory()
{
    static const bool installed = [] {
        // Fails only when SQLite is already running: it then keeps its allocator.
        if (sqlite3_config(SQLITE_CONFIG_GETMALLOC, &base) != SQLITE_OK || !base.xMalloc)
            return false;
        static const sqlite3_mem_methods methods{memory_malloc,  memory_free, memory_realloc,  memory_size,
                                                 memory_roundup, memory_init, memory_shutdown, nullptr};
        return sqlite3_config(SQLITE_CONFIG_MALLOC, &methods) == SQLITE_OK;
    }();
    return installed;
}

}  // namespace veltrano::store
