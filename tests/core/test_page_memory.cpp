// Large blocks straight from the system, and the process-wide SQLite settings
// built on them.
#include "page_memory.h"
#include "store/sqlite_setup.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <thread>

using namespace veltrano;

namespace {

bool filled_with(const unsigned char* p, std::size_t n, unsigned char (*byte_at)(std::size_t))
{
    for (std::size_t i = 0; i < n; ++i)
        if (p[i] != byte_at(i))
            return false;
    return true;
}

unsigned char pattern(std::size_t i)
{
    return static_cast<unsigned char>(i * 7 + (i >> 12));
}

}  // namespace

#ifndef _WIN32
TEST(PageMemory, PopulatingNeverChangesWhatIsWritten)
{
    constexpr std::size_t SIZE = std::size_t(24) << 20;
    auto* block = static_cast<unsigned char*>(page_memory::allocate(SIZE));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % 4096, 0u);
    EXPECT_TRUE(filled_with(block, SIZE, [](std::size_t) -> unsigned char { return 0; }));
    // Populated from an odd address while the same pages are written here.
    page_memory::populate_in_background(block + 1000, SIZE - 1000);
    for (std::size_t i = 0; i < SIZE; ++i)
        block[i] = pattern(i);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_TRUE(filled_with(block, SIZE, pattern));
    page_memory::release_in_background(block, SIZE);
}
#endif

TEST(SqliteMemory, LargeBlocksKeepTheirContentsThroughEveryResize)
{
    // Each test runs in a process of its own; run together, another may have started SQLite first.
    if (!store::prepare_sqlite_memory())
        GTEST_SKIP() << "SQLite was started before its allocator could be set";
    constexpr int LARGE = 20 << 20;
    constexpr int SMALL = 1000;
    auto* large = static_cast<unsigned char*>(sqlite3_malloc(LARGE));
    ASSERT_NE(large, nullptr);
    EXPECT_GE(sqlite3_msize(large), sqlite3_uint64(LARGE));
#ifndef _WIN32
    // Whole pages from the system: SQLite really runs on this allocator.
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(large) % 4096, 0u);
#endif
    for (int i = 0; i < LARGE; ++i)
        large[i] = pattern(static_cast<std::size_t>(i));

    struct Step {
        int size;
        int kept;  // bytes of the pattern that must survive
    };
    const Step steps[] = {{LARGE * 2, LARGE}, {LARGE + 1, LARGE}, {SMALL, SMALL}, {SMALL * 3, SMALL}, {LARGE, SMALL}};
    unsigned char* p = large;
    for (const Step& step : steps) {
        p = static_cast<unsigned char*>(sqlite3_realloc(p, step.size));
        ASSERT_NE(p, nullptr) << step.size;
        EXPECT_GE(sqlite3_msize(p), sqlite3_uint64(step.size));
        EXPECT_TRUE(filled_with(p, static_cast<std::size_t>(step.kept), pattern)) << step.size;
    }
    sqlite3_free(p);

    // The largest blocks SQLite asks for, whose size in whole pages would not
    // fit its int, stay with its own allocator (address space only: never touched).
    // Where the system grants the same to malloc, SQLite's call must not fail.
    const int largest = std::numeric_limits<int>::max() - 1000;
    if (void* plain = std::malloc(static_cast<std::size_t>(largest) + 64)) {
        std::free(plain);
        void* huge = sqlite3_malloc(largest);
        ASSERT_NE(huge, nullptr);
        EXPECT_GE(sqlite3_msize(huge), sqlite3_uint64(largest));
        sqlite3_free(huge);
    }

    // Small blocks stay with SQLite's own allocator and work as before.
    auto* small = static_cast<unsigned char*>(sqlite3_malloc(SMALL));
    ASSERT_NE(small, nullptr);
    std::memset(small, 0x5a, SMALL);
    small = static_cast<unsigned char*>(sqlite3_realloc(small, LARGE));
    ASSERT_NE(small, nullptr);
    EXPECT_TRUE(filled_with(small, SMALL, [](std::size_t) -> unsigned char { return 0x5a; }));
    sqlite3_free(small);
}

// Every SQLite file write goes through the writeback starter where the
// system has one; the large round trips of the store tests check the data.
TEST(SqliteWriteback, SetOnLinux)
{
#if defined(__linux__)
    EXPECT_TRUE(store::prepare_sqlite_writeback());
    sqlite3_vfs* vfs = sqlite3_vfs_find(nullptr);
    ASSERT_NE(vfs, nullptr);
    // Set once: a second call leaves the replaced call as it is.
    const auto before = vfs->xGetSystemCall(vfs, "pwrite64");
    EXPECT_TRUE(store::prepare_sqlite_writeback());
    EXPECT_EQ(vfs->xGetSystemCall(vfs, "pwrite64"), before);
#else
    EXPECT_FALSE(store::prepare_sqlite_writeback());
#endif
}
