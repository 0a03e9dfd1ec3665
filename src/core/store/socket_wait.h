// Waiting on a socket with a time limit, the same on every system: a server
// journal's connection waits here instead of inside libpq, which would wait
// for ever on a server that stopped answering.
#pragma once

namespace veltrano::store {

struct SocketReady {
    bool failed = false;  // the wait itself failed (a closed socket, no memory)
    bool readable = false;
    bool writable = false;
};

// Waits at most timeout_ms for the socket to have bytes to read (or a closed
// or broken connection, which reading reports) or, when asked, room to write.
SocketReady wait_for_socket(int socket, bool want_write, int timeout_ms);

// Ends both directions of a connection given up on, while its handle stays
// open for its owner to close: a server that wakes up finds it gone and
// drops what it was sent, where an open one would keep a transaction (and
// its locks) waiting for a client that left.
void shut_down_socket(int socket);

}  // namespace veltrano::store
