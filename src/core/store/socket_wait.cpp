/*
 * Waits on one socket with a time limit through poll, or WSAPoll on Windows, and reduces what the
 * system reports to a SocketReady: readable, writable when writing was asked for, or failed. A
 * hang-up or error on the socket counts as readable, and as writable too when writing was asked,
 * so that the caller's next read or write meets the broken connection and reports it.
 * shut_down_socket ends both directions of a connection but leaves closing the handle to its
 * owner.
 */
#include "socket_wait.h"

#ifdef _WIN32
#include <winsock2.h>
#else
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#endif

namespace veltrano::store {

SocketReady wait_for_socket(int socket, bool want_write, int timeout_ms)
{
    SocketReady ready;
#ifdef _WIN32
    // libpq hands out a Windows socket as an int.
    WSAPOLLFD entry{};
    entry.fd = static_cast<SOCKET>(socket);
    // Reading is always watched; writing only when asked for.
    entry.events = static_cast<SHORT>(POLLRDNORM | (want_write ? POLLWRNORM : 0));
    const int found = WSAPoll(&entry, 1, timeout_ms);
    if (found == SOCKET_ERROR) {
        ready.failed = true;
        return ready;
    }
    const SHORT events = entry.revents;
    const bool hung_up = (events & (POLLHUP | POLLERR)) != 0;
    // A timeout returns zero, so both flags stay false and the caller sees no readiness.
    ready.readable = found > 0 && ((events & POLLRDNORM) != 0 || hung_up);
    ready.writable = found > 0 && want_write && ((events & POLLWRNORM) != 0 || hung_up);
    ready.failed = (events & POLLNVAL) != 0;
#else
    pollfd entry{};
    entry.fd = socket;
    entry.events = static_cast<short>(POLLIN | (want_write ? POLLOUT : 0));
    const int found = ::poll(&entry, 1, timeout_ms);
    // Interrupted by a signal: failed stays false and both flags false, the same answer as a
    // timeout.
    if (found < 0) {
        // A signal is no answer from the server: the caller waits again.
        ready.failed = errno != EINTR;
        return ready;
    }
    const short events = entry.revents;
    const bool hung_up = (events & (POLLHUP | POLLERR)) != 0;
    ready.readable = found > 0 && ((events & POLLIN) != 0 || hung_up);
    ready.writable = found > 0 && want_write && ((events & POLLOUT) != 0 || hung_up);
    // POLLNVAL means the descriptor was not open.
    ready.failed = (events & POLLNVAL) != 0;
#endif
    return ready;
}

void shut_down_socket(int socket)
{
#ifdef _WIN32
    ::shutdown(static_cast<SOCKET>(socket), SD_BOTH);
#else
    ::shutdown(socket, SHUT_RDWR);
#endif
}

}  // namespace veltrano::store
