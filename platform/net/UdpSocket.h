#pragma once

#include <cstdint>
#include <string>

#include "platform/foundation/PlistValue.h"

namespace platform {

// A UDP socket that sends datagrams to one peer. It holds no descriptor until connect() names
// the peer; sends never block, and a datagram the system cannot take at once is dropped.
class UdpSocket {
public:
    UdpSocket() = default;
    ~UdpSocket();
    UdpSocket(const UdpSocket&) = delete;
    UdpSocket& operator=(const UdpSocket&) = delete;

    // Connects to a numeric IPv4 or IPv6 address and a port (1 to 65535). False, leaving the
    // socket unconnected, for a host that is no numeric address, port 0, or a system refusal.
    bool connect(const std::string& host, uint16_t port);
    bool isConnected() const { return fd_ >= 0; }
    // Sends the bytes as one datagram to the connected peer; false when nothing was sent.
    bool send(const Bytes& datagram);

private:
    int fd_ = -1;
};

}  // namespace platform
