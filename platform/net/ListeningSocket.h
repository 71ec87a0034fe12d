#pragma once

#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/runloop/RunLoop.h"

namespace platform {

// A TCP socket that listens and hands each accepted connection to its callback on the run loop
// it is scheduled in. The accepted descriptor belongs to the callback.
//
// A turn of the loop takes every connection waiting, up to kMaximumAcceptsPerTurn, so that a
// client that connects during a flood of connections is not kept in the backlog behind all of
// them, one a turn. The callback may pause accepting, invalidate the socket or destroy it: the
// turn ends there.
//
// Accepting can be paused (connections then wait in the kernel's backlog). When the process runs
// out of descriptors, accepting pauses by itself for a moment instead of waking the loop again
// and again for a connection it cannot take.
class ListeningSocket {
public:
    using AcceptCallback = std::function<void(int fd, const sockaddr_storage& peer)>;

    // A new TCP socket of the family (AF_INET or AF_INET6); none when it cannot be made.
    static std::unique_ptr<ListeningSocket> create(int family, AcceptCallback callback);
    ~ListeningSocket();
    ListeningSocket(const ListeningSocket&) = delete;
    ListeningSocket& operator=(const ListeningSocket&) = delete;

    bool setReuseAddress(bool on);
    // Binds and starts listening. Answers false (with errno set) on failure.
    bool bindAndListen(const sockaddr* address, socklen_t length);
    std::optional<sockaddr_storage> boundAddress() const;
    void scheduleInRunLoop(RunLoop& loop, TimerModes modes = TimerModes::Common);
    void setAcceptingPaused(bool paused);
    bool isAcceptingPaused() const { return paused_; }
    // How long accepting rests after the process ran out of descriptors.
    static constexpr Duration kDescriptorShortageRest = std::chrono::milliseconds(250);
    // Connections taken in one turn of the loop at most, so that the other work of the loop
    // goes on while a flood lasts.
    static constexpr int kMaximumAcceptsPerTurn = 64;
    // Stops listening and closes the socket; no callback runs afterwards.
    void invalidate();

    int family() const { return family_; }
    int fd() const { return fd_; }

private:
    ListeningSocket(int fd, int family, AcceptCallback callback);
    void acceptPending();
    void updateWatcher();

    int fd_;
    int family_;
    AcceptCallback callback_;
    FdWatcherHandle watcher_;
    RunLoop* loop_ = nullptr;
    TimerModes modes_ = TimerModes::Common;
    bool paused_ = false;
    bool resting_ = false;
    TimerHandle rest_;
    // Gone with the socket: a turn that called back into code that destroyed it ends there.
    std::shared_ptr<const bool> alive_ = std::make_shared<const bool>(true);
};

// "192.0.2.1" or "2001:db8::1" and the port, from a socket address; no text for other families.
std::pair<std::optional<std::string>, uint16_t> hostAndPort(const sockaddr_storage& address);

}  // namespace platform
