// Process-wide SQLite settings, made before the first connection of the
// process; later calls do nothing.
#pragma once

namespace veltrano::store {

// SQLite's memory, with very large blocks taken straight from the system. A
// large spectrum's text is copied once more into a record of the same size:
// that record's pages are faulted in by a second thread while SQLite fills the
// first half, and given back off the caller's path. Whether SQLite runs on it:
// not when it was started before.
bool prepare_sqlite_memory();

// Journal files start their way to the disk every few megabytes written, so
// that a commit after a large insert waits only for the last of them. Only
// where the system can (Linux); whether it is set.
bool prepare_sqlite_writeback();

inline void prepare_sqlite()
{
    prepare_sqlite_memory();
    prepare_sqlite_writeback();
}

}  // namespace veltrano::store
