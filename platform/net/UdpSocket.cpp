/*
 * Keeps at most one non-blocking UDP descriptor, which connect() replaces and send() uses; fd_
 * stays at -1 whenever there is no peer.
 */
#include "platform/net/UdpSocket.h"

#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

namespace platform {

UdpSocket::~UdpSocket() {
    if (fd_ >= 0) ::close(fd_);
}

bool UdpSocket::connect(const std::string& host, uint16_t port) {
    // The old peer is dropped first, so a failed call leaves the socket unconnected rather than on
    // the former address.
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    if (port == 0) return false;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_DGRAM;
    // Numeric only: no name lookup can block the caller.
    hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0 || !found) return false;
    const int fd = ::socket(found->ai_family, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    const bool connected = fd >= 0 && ::connect(fd, found->ai_addr, found->ai_addrlen) == 0;
    ::freeaddrinfo(found);
    if (!connected) {
        if (fd >= 0) ::close(fd);
        return false;
    }
    fd_ = fd;
    return true;
}

bool UdpSocket::send(const Bytes& datagram) {
    if (fd_ < 0) return false;
    const ssize_t n = ::send(fd_, datagram.data(), datagram.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    // Only a datagram taken whole counts as sent.
    return n == static_cast<ssize_t>(datagram.size());
}

}  // namespace platform
