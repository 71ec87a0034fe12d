/*
 * Opens a TCP listener, watches it in a run loop and passes accepted connections to a callback.
 * The order of calls is create, setReuseAddress if wanted, bindAndListen, then scheduleInRunLoop.
 * Changes to the paused and resting flags go through updateWatcher, which starts or stops the
 * watching, and acceptPending takes the connections when the descriptor is readable. After
 * invalidate the object remains but does nothing more.
 */
#include "platform/net/ListeningSocket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

std::unique_ptr<ListeningSocket> ListeningSocket::create(int family, AcceptCallback callback) {
    // Non-blocking, so that acceptPending gets an error instead of hanging once the backlog is
    // empty.
    const int fd = ::socket(family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return nullptr;
    return std::unique_ptr<ListeningSocket>(new ListeningSocket(fd, family, std::move(callback)));
}

ListeningSocket::ListeningSocket(int fd, int family, AcceptCallback callback)
    : fd_(fd), family_(family), callback_(std::move(callback)) {}

ListeningSocket::~ListeningSocket() { invalidate(); }

bool ListeningSocket::setReuseAddress(bool on) {
    const int value = on ? 1 : 0;
    return fd_ >= 0 && setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &value, sizeof value) == 0;
}

bool ListeningSocket::bindAndListen(const sockaddr* address, socklen_t length) {
    if (fd_ < 0) return false;
    if (family_ == AF_INET6) {
        // Only IPv6 on this socket, so that it can share its port with the IPv4 one.
        const int on = 1;
        setsockopt(fd_, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
    }
    return ::bind(fd_, address, length) == 0 && ::listen(fd_, SOMAXCONN) == 0;
}

// After binding to port 0, this tells which port the kernel chose.
std::optional<sockaddr_storage> ListeningSocket::boundAddress() const {
    sockaddr_storage addr{};
    socklen_t len = sizeof addr;
    if (fd_ < 0 || getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) return std::nullopt;
    return addr;
}

void ListeningSocket::scheduleInRunLoop(RunLoop& loop, TimerModes modes) {
    // Scheduling works once: loop_ is not cleared again, so a second call is ignored.
    if (fd_ < 0 || loop_ != nullptr) return;
    loop_ = &loop;
    modes_ = modes;
    updateWatcher();
}

void ListeningSocket::setAcceptingPaused(bool paused) {
    paused_ = paused;
    updateWatcher();
}

// Watches the socket only while accepting: neither paused nor resting.
void ListeningSocket::updateWatcher() {
    const bool wanted = fd_ >= 0 && loop_ != nullptr && !paused_ && !resting_;
    if (wanted && !watcher_) {
        watcher_ = loop_->watch(
            fd_, FdWatcher::Readable, [this](unsigned) { acceptPending(); }, modes_);
    } else if (!wanted && watcher_) {
        watcher_->cancel();
        watcher_.reset();
    }
}

void ListeningSocket::acceptPending() {
    // Held on the stack, as no member may be touched once the callback has destroyed the object.
    const std::weak_ptr<const bool> alive = alive_;
    // With 100 connections waiting, 64 are taken now and 36 are left for later.
    for (int taken = 0; taken < kMaximumAcceptsPerTurn; ++taken) {
        sockaddr_storage peer{};
        socklen_t len = sizeof peer;
        // The new descriptor is blocking: it does not inherit the listener's non-blocking mode,
        // and the flags do not ask for it.
        const int client = ::accept4(fd_, reinterpret_cast<sockaddr*>(&peer), &len, SOCK_CLOEXEC);
        // An empty backlog (EAGAIN) also ends the turn here, with the watcher left in place.
        if (client < 0) {
            if ((errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) && loop_ != nullptr && !resting_) {
                // The connection stays in the backlog; try again once descriptors may have been freed.
                // (The handle is kept until the next rest: the timer must outlive its own callback.)
                resting_ = true;
                rest_ = loop_->after(kDescriptorShortageRest, [this] {
                    resting_ = false;
                    updateWatcher();
                });
                updateWatcher();
            }
            return;
        }
        if (!callback_) {
            ::close(client);
            continue;
        }
        callback_(client, peer);
        // Destroyed by the callback, or paused or invalidated: the rest waits.
        if (alive.expired() || !watcher_) return;
    }
}

// May be called more than once, as the destructor calls it too. The watcher goes before the
// descriptor is closed, since the number may be given to another file at once.
void ListeningSocket::invalidate() {
    if (rest_) rest_->cancel();
    rest_.reset();
    resting_ = false;
    if (watcher_) watcher_->cancel();
    watcher_.reset();
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

// The port is turned to host order: the bytes 0x1F 0x90 give 8080. The scope id of an IPv6 address
// is not part of the text.
std::pair<std::optional<std::string>, uint16_t> hostAndPort(const sockaddr_storage& address) {
    if (address.ss_family == AF_INET6) {
        const auto* a = reinterpret_cast<const sockaddr_in6*>(&address);
        char buf[INET6_ADDRSTRLEN] = {};
        if (inet_ntop(AF_INET6, &a->sin6_addr, buf, sizeof buf) == nullptr) return {std::nullopt, 0};
        return {std::string(buf), ntohs(a->sin6_port)};
    }
    if (address.ss_family == AF_INET) {
        const auto* a = reinterpret_cast<const sockaddr_in*>(&address);
        char buf[INET_ADDRSTRLEN] = {};
        if (inet_ntop(AF_INET, &a->sin_addr, buf, sizeof buf) == nullptr) return {std::nullopt, 0};
        return {std::string(buf), ntohs(a->sin_port)};
    }
    return {std::nullopt, 0};
}

}  // namespace platform
