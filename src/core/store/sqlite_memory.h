// SQLite's memory, with very large blocks taken straight from the system.
#pragma once

namespace veltrano::store {

// Before the first connection of the process; later calls do nothing. A large
// spectrum's text is copied once more into a record of the same size: that
// record's pages are faulted in by a second thread while SQLite fills the
// first half, and given back off the caller's path. Whether SQLite runs on it:
// not when it was started before.
bool prepare_sqlite_memory();

}  // namespace veltrano::store
