#pragma once

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace platform::test {

// Writes one byte to a socket whose other end is closed: answers the error of the write (EPIPE
// where SIGPIPE is handled), or 0 if the write went through. A process that does not handle
// SIGPIPE ends here.
inline int writeToAClosedPeer() {
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, ends) != 0) return errno;
    close(ends[1]);
    const char byte = 0;
    const int error = write(ends[0], &byte, 1) < 0 ? errno : 0;
    close(ends[0]);
    return error;
}

}  // namespace platform::test
