// Blocks of many megabytes straight from the system, for the buffers of a
// large spectrum. Fresh pages cost more to fault in and to give back than to
// fill on some systems (virtual machines above all), so both can be moved off
// the caller's path.
#pragma once

#include <cstddef>

namespace veltrano::page_memory {

// Blocks from this size on are worth the system call.
inline constexpr std::size_t LARGE = std::size_t(4) << 20;

// n bytes (rounded up to whole pages) of zeroed memory, or nullptr where the
// system has no such call or refuses; the caller then uses malloc.
void* allocate(std::size_t n);

// Faults the pages of [p, p + n) in with one call, cheaper than one fault per
// page; the contents are never changed. Does nothing where the system cannot.
void populate(void* p, std::size_t n);

// The same on another thread while the caller goes on: the caller may write
// there at once.
void populate_in_background(void* p, std::size_t n);

// Gives a block from allocate() back on another thread: returning tens of
// megabytes to the system takes milliseconds nobody needs to wait for.
void release_in_background(void* p, std::size_t n);

// The size allocate(n) really gives.
std::size_t rounded(std::size_t n);

}  // namespace veltrano::page_memory
