/*
 * Runs both directions of one TCP socket as two streams over a shared SocketCore. Opening a stream
 * asks the core to connect, or to report an existing connection, and the run loop's watcher then
 * calls handle(), which turns readiness into events for the delegates. Each direction is armed for
 * one event at a time: handle() disarms it before delivering, and a read or write arms it again.
 * The streams own the core while the core refers back weakly, so the descriptor closes once both
 * streams are closed or gone. Readiness is watched only after one of them has been scheduled.
 */
#include "platform/net/SocketStream.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace platform {

// The socket shared by the two streams of a pair: connecting, watching it on the run loop and
// handing readiness to the stream that asked for it.
class SocketCore : public std::enable_shared_from_this<SocketCore> {
public:
    SocketCore(int fd, bool connected) : fd_(fd), connected_(connected) {}
    // The watcher goes before the descriptor, so the loop never polls a number the system may
    // already have given to another file.
    ~SocketCore() {
        if (watcher_) watcher_->cancel();
        if (fd_ >= 0) ::close(fd_);
    }

    int fd() const { return fd_; }

    static StreamPair makePair(const std::shared_ptr<SocketCore>& core);

    void setTarget(const sockaddr_storage& addr, socklen_t len) {
        target_ = addr;
        targetLen_ = len;
    }

    // One loop and one set of modes serve both directions, so scheduling either stream is enough
    // for the pair.
    void schedule(RunLoop& loop, TimerModes modes) {
        loop_ = &loop;
        modes_ = modes;
        updateWatcher();
    }

    // Disarms only this stream's direction. The loop stays set because the other stream may still
    // be waiting on it.
    void unschedule(Stream& s) {
        (s.isInput() ? readArmed_ : writeArmed_) = false;
        updateWatcher();
    }

    // Posted events fall back to the main loop when nothing is scheduled, whereas watching the
    // descriptor needs an explicit loop.
    RunLoop& loop() { return loop_ != nullptr ? *loop_ : RunLoop::main(); }

    void opened(Stream& s) {
        if (connected_) {
            // The platform reports "open completed" from the run loop, never inside open().
            std::weak_ptr<Stream> weak = s.shared_from_this();
            // The closure holds the core but only a weak reference to the stream, so a pending
            // report does not keep an abandoned stream alive.
            loop().post([self = shared_from_this(), weak] {
                if (auto st = weak.lock()) self->completeOpen(*st);
            });
            return;
        }
        // The pair shares one connection attempt. The second stream to open just stays in Opening
        // until handle() completes both.
        if (connectStarted_) return;
        connectStarted_ = true;
        const int rc = ::connect(fd_, reinterpret_cast<const sockaddr*>(&target_), targetLen_);
        if (rc == 0) {
            connected_ = true;
            // The connection already stands, so this second call takes the connected branch above
            // and posts the report.
            opened(s);
            if (auto other = otherOf(s)) {
                if (other->streamStatus() == StreamStatus::Opening) opened(*other);
            }
        } else if (errno == EINPROGRESS) {
            connecting_ = true;
            updateWatcher();
        } else {
            failAll(std::strerror(errno));
        }
    }

    // Closing one direction leaves the other working. The descriptor is released only when both
    // flags are set, so a closed input still lets the output finish sending.
    void streamClosed(Stream& s) {
        (s.isInput() ? readArmed_ : writeArmed_) = false;
        (s.isInput() ? inputClosed_ : outputClosed_) = true;
        if (s.isInput()) ::shutdown(fd_, SHUT_RD);
        if (inputClosed_ && outputClosed_) closeSocket();
        else updateWatcher();
    }

    // Called after a read or write, also one that found nothing to do, so that the next readiness
    // produces a new event.
    void rearm(bool input) {
        (input ? readArmed_ : writeArmed_) = true;
        updateWatcher();
    }

private:
    std::shared_ptr<Stream> otherOf(Stream& s) {
        if (s.isInput()) return output_.lock();
        return input_.lock();
    }

    void completeOpen(Stream& s) {
        // The stream may have been closed or have failed between the post and this call; then
        // nothing is reported.
        if (s.status_ != StreamStatus::Opening) return;
        // Status and arming come before the delivery, so a delegate can read, write or close from
        // inside the "open completed" event.
        s.status_ = StreamStatus::Open;
        (s.isInput() ? readArmed_ : writeArmed_) = true;
        updateWatcher();
        s.deliver(StreamEventOpenCompleted);
    }

    // Marks both streams failed before any event goes out, so a delegate that looks at the other
    // stream sees the failure too. The events are posted, which keeps delegates from running
    // inside open().
    void failAll(const std::string& why) {
        std::shared_ptr<Stream> streams[2] = {input_.lock(), output_.lock()};
        for (auto& s : streams) {
            if (!s || s->status_ == StreamStatus::Closed || s->status_ == StreamStatus::Error) continue;
            s->status_ = StreamStatus::Error;
            s->error_ = why;
        }
        readArmed_ = writeArmed_ = connecting_ = false;
        updateWatcher();
        for (auto& s : streams) {
            if (s && s->status_ == StreamStatus::Error) {
                std::weak_ptr<Stream> weak = s;
                loop().post([weak] {
                    // The status is checked again when the post runs, since the stream may have
                    // been closed meanwhile.
                    if (auto st = weak.lock(); st && st->status_ == StreamStatus::Error) st->deliver(StreamEventErrorOccurred);
                });
            }
        }
    }

    void closeSocket() {
        if (watcher_) watcher_->cancel();
        watcher_.reset();
        if (fd_ >= 0) ::close(fd_);
        // The value -1 tells updateWatcher(), read() and write() that the socket is gone, and
        // keeps the destructor from closing it twice.
        fd_ = -1;
    }

    // Watches only while someone waits for an event: the poller reports a hang-up even with no
    // events asked for, which would otherwise wake the loop again and again.
    void updateWatcher() {
        if (fd_ < 0) return;
        unsigned wanted = 0;
        // A pending connect shows its outcome as writability, so connecting asks for Writable even
        // though no stream is armed yet.
        if (connecting_ || writeArmed_) wanted |= FdWatcher::Writable;
        if (readArmed_) wanted |= FdWatcher::Readable;
        if (wanted == 0 || loop_ == nullptr) {
            if (watcher_) watcher_->cancel();
            watcher_.reset();
            return;
        }
        if (watcher_) {
            if (watcher_->events() != wanted) watcher_->setEvents(wanted);
            return;
        }
        // The core owns the watcher, so a strong reference in its callback would form a cycle and
        // keep both alive.
        std::weak_ptr<SocketCore> weak = weak_from_this();
        watcher_ = loop_->watch(
            fd_, wanted,
            [weak](unsigned ready) {
                if (auto self = weak.lock()) self->handle(ready);
            },
            modes_);
    }

    void handle(unsigned ready) {
        // A delegate may drop the last references to both streams; this keeps the core alive until
        // the function ends.
        auto keep = shared_from_this();
        if (connecting_) {
            int err = 0;
            socklen_t len = sizeof err;
            // SO_ERROR gives the result of the non-blocking connect: 0 for success, otherwise an
            // errno value.
            getsockopt(fd_, SOL_SOCKET, SO_ERROR, &err, &len);
            // No error and not yet writable means the connect is still under way, so wait for the
            // next wake-up.
            if (err == 0 && !(ready & FdWatcher::Writable)) return;
            connecting_ = false;
            if (err != 0) {
                failAll(std::strerror(err));
                return;
            }
            connected_ = true;
            // Strong references taken up front keep both streams alive while the first one's
            // delegate runs.
            std::shared_ptr<Stream> streams[2] = {input_.lock(), output_.lock()};
            for (auto& s : streams) {
                if (s) completeOpen(*s);
            }
            return;
        }
        if (readArmed_ && (ready & (FdWatcher::Readable | FdWatcher::Error))) {
            // Disarmed before delivery: if the delegate reads, rearm() sets the flag again, and
            // clearing it afterwards would lose that request.
            readArmed_ = false;
            auto in = input_.lock();
            uint8_t probe;
            // Readiness alone does not tell data from the end or an error. Peeking at one byte
            // does, and leaves that byte for read().
            const ssize_t n = ::recv(fd_, &probe, 1, MSG_PEEK | MSG_DONTWAIT);
            if (in && n > 0) {
                in->deliver(StreamEventHasBytesAvailable);
            } else if (in && n == 0) {
                in->status_ = StreamStatus::AtEnd;
                in->deliver(StreamEventEndEncountered);
            } else if (in && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
                in->status_ = StreamStatus::Error;
                in->error_ = std::strerror(errno);
                in->deliver(StreamEventErrorOccurred);
            } else if (in) {
                // A false wake-up delivers nothing, so the direction stays armed.
                readArmed_ = true;
            }
        }
        // The input delegate may just have closed both streams, which leaves fd_ at -1.
        if (fd_ >= 0 && writeArmed_ && (ready & (FdWatcher::Writable | FdWatcher::Error))) {
            writeArmed_ = false;
            auto out = output_.lock();
            int err = 0;
            socklen_t len = sizeof err;
            getsockopt(fd_, SOL_SOCKET, SO_ERROR, &err, &len);
            if (out && err != 0) {
                out->status_ = StreamStatus::Error;
                out->error_ = std::strerror(err);
                out->deliver(StreamEventErrorOccurred);
            } else if (out && (ready & FdWatcher::Writable)) {
                out->deliver(StreamEventHasSpaceAvailable);
            } else if (out) {
                writeArmed_ = true;
            }
        }
        // Takes up whatever the delegates changed. If neither direction was armed again, the
        // watcher is dropped.
        updateWatcher();
    }

    friend class Stream;
    int fd_;
    bool connected_;
    bool connecting_ = false;
    bool connectStarted_ = false;
    // Each is true while its stream is owed an event; together with connecting_ they decide what
    // is watched.
    bool readArmed_ = false, writeArmed_ = false;
    bool inputClosed_ = false, outputClosed_ = false;
    sockaddr_storage target_{};
    socklen_t targetLen_ = 0;
    std::weak_ptr<InputStream> input_;
    std::weak_ptr<OutputStream> output_;
    RunLoop* loop_ = nullptr;
    TimerModes modes_ = TimerModes::Common;
    FdWatcherHandle watcher_;
};

Stream::Stream(std::shared_ptr<SocketCore> core, bool input) : core_(std::move(core)), input_(input) {}

Stream::~Stream() {
    // A stream dropped without close() still gives up its direction, otherwise the socket would
    // wait for it forever.
    if (status_ != StreamStatus::Closed && core_) core_->streamClosed(*this);
}

void Stream::scheduleInRunLoop(RunLoop& loop, TimerModes modes) { core_->schedule(loop, modes); }

void Stream::removeFromRunLoop() { core_->unschedule(*this); }

void Stream::open() {
    if (status_ != StreamStatus::NotOpen) return;
    status_ = StreamStatus::Opening;
    core_->opened(*this);
}

void Stream::close() {
    if (status_ == StreamStatus::Closed) return;
    status_ = StreamStatus::Closed;
    delegate_ = nullptr;
    core_->streamClosed(*this);
}

void Stream::deliver(StreamEvent event) {
    if (status_ == StreamStatus::Closed || !delegate_) return;
    // The callback may release the last outside reference to this stream, so hold one until it
    // returns.
    auto keep = shared_from_this();
    Delegate d = delegate_;  // the delegate may replace or clear itself
    d(*this, event);
}

ssize_t InputStream::read(uint8_t* buffer, size_t length) {
    // Reading again after the end keeps answering 0; any other state that is not Open answers -1.
    if (streamStatus() != StreamStatus::Open || core_->fd() < 0) return streamStatus() == StreamStatus::AtEnd ? 0 : -1;
    const ssize_t n = ::recv(core_->fd(), buffer, length, MSG_DONTWAIT);
    if (n > 0) {
        core_->rearm(true);
        return n;
    }
    if (n == 0) {
        status_ = StreamStatus::AtEnd;
        return 0;
    }
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) {
        core_->rearm(true);
        return 0;
    }
    status_ = StreamStatus::Error;
    error_ = std::strerror(errno);
    return -1;
}

bool InputStream::hasBytesAvailable() const {
    if (streamStatus() != StreamStatus::Open || core_->fd() < 0) return false;
    // A zero timeout makes this a check of the present moment that never blocks.
    pollfd p{core_->fd(), POLLIN, 0};
    return ::poll(&p, 1, 0) == 1 && (p.revents & POLLIN);
}

ssize_t OutputStream::write(const uint8_t* buffer, size_t length) {
    if (streamStatus() != StreamStatus::Open || core_->fd() < 0) return -1;
    // MSG_NOSIGNAL turns a write to a closed connection into an error result instead of a SIGPIPE
    // that could end the process.
    const ssize_t n = ::send(core_->fd(), buffer, length, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n >= 0) {
        core_->rearm(false);
        return n;
    }
    // A full send buffer is no failure: answer 0 and arm, so "space available" tells the caller
    // when to retry.
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) {
        core_->rearm(false);
        return 0;
    }
    status_ = StreamStatus::Error;
    error_ = std::strerror(errno);
    return -1;
}

bool OutputStream::hasSpaceAvailable() const {
    if (streamStatus() != StreamStatus::Open || core_->fd() < 0) return false;
    pollfd p{core_->fd(), POLLOUT, 0};
    return ::poll(&p, 1, 0) == 1 && (p.revents & POLLOUT);
}

// The back references must be set before either stream opens, since handle() and failAll() find
// the streams through them.
StreamPair SocketCore::makePair(const std::shared_ptr<SocketCore>& core) {
    StreamPair pair{std::shared_ptr<InputStream>(new InputStream(core, true)),
                    std::shared_ptr<OutputStream>(new OutputStream(core, false))};
    core->input_ = pair.input;
    core->output_ = pair.output;
    return pair;
}

std::optional<StreamPair> streamPairWithSocket(int fd) {
    if (fd < 0) return std::nullopt;
    // The existing flags are read first so that adding O_NONBLOCK keeps the others.
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) {
        ::close(fd);
        return std::nullopt;
    }
    return SocketCore::makePair(std::make_shared<SocketCore>(fd, true));
}

std::optional<StreamPair> streamPairToHost(const std::string& host, uint16_t port) {
    sockaddr_storage addr{};
    socklen_t len = 0;
    // Both pointers view the same storage, and the first form that parses decides the family and
    // the length.
    auto* v4 = reinterpret_cast<sockaddr_in*>(&addr);
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&addr);
    if (inet_pton(AF_INET, host.c_str(), &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
        v4->sin_port = htons(port);
        len = sizeof *v4;
    } else if (inet_pton(AF_INET6, host.c_str(), &v6->sin6_addr) == 1) {
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(port);
        len = sizeof *v6;
    } else {
        return std::nullopt;
    }
    const int fd = ::socket(addr.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return std::nullopt;
    auto core = std::make_shared<SocketCore>(fd, false);
    // Only stores the address; the connection starts at the first open().
    core->setTarget(addr, len);
    return SocketCore::makePair(core);
}

}  // namespace platform
