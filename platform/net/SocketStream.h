#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/runloop/RunLoop.h"

namespace platform {

// The states and events of a byte stream, with the platform's numeric codes.
enum class StreamStatus : int { NotOpen = 0, Opening = 1, Open = 2, Reading = 3, Writing = 4, AtEnd = 5, Closed = 6, Error = 7 };

enum StreamEvent : unsigned {
    StreamEventNone = 0,
    StreamEventOpenCompleted = 1,
    StreamEventHasBytesAvailable = 2,
    StreamEventHasSpaceAvailable = 4,
    StreamEventErrorOccurred = 8,
    StreamEventEndEncountered = 16,
};

class SocketCore;

// One direction of a TCP socket as a stream on a run loop. Events reach the delegate on the run
// loop the stream is scheduled in: "open completed" once; "bytes available" once per arrival,
// again only after the next read; "space available" once, again only after the next write;
// "end encountered" when the peer closed; "error occurred" on a socket error.
class Stream : public std::enable_shared_from_this<Stream> {
public:
    using Delegate = std::function<void(Stream&, StreamEvent)>;

    virtual ~Stream();
    Stream(const Stream&) = delete;
    Stream& operator=(const Stream&) = delete;

    void setDelegate(Delegate delegate) { delegate_ = std::move(delegate); }
    void scheduleInRunLoop(RunLoop& loop, TimerModes modes = TimerModes::Common);
    void removeFromRunLoop();
    void open();
    // Final: no event is delivered afterwards. The socket closes when both of its streams have.
    void close();

    StreamStatus streamStatus() const { return status_; }
    const std::string& streamError() const { return error_; }
    bool isInput() const { return input_; }

protected:
    Stream(std::shared_ptr<SocketCore> core, bool input);

    std::shared_ptr<SocketCore> core_;
    StreamStatus status_ = StreamStatus::NotOpen;
    std::string error_;

private:
    friend class SocketCore;
    void deliver(StreamEvent event);

    bool input_;
    Delegate delegate_;
};

class InputStream final : public Stream {
public:
    // One read of at most `length` bytes: the count read, 0 at the end of the stream or when
    // nothing is waiting, -1 on an error.
    ssize_t read(uint8_t* buffer, size_t length);
    bool hasBytesAvailable() const;

private:
    friend class SocketCore;
    using Stream::Stream;
};

class OutputStream final : public Stream {
public:
    // One write: the count the socket took (possibly fewer than given), 0 when it takes nothing
    // now, -1 on an error.
    ssize_t write(const uint8_t* buffer, size_t length);
    bool hasSpaceAvailable() const;

private:
    friend class SocketCore;
    using Stream::Stream;
};

struct StreamPair {
    std::shared_ptr<InputStream> input;
    std::shared_ptr<OutputStream> output;
};

// The two streams of an already connected socket (an accepted one). The streams own the socket
// and close it when both have closed. Fails (and closes the socket) for an invalid descriptor.
std::optional<StreamPair> streamPairWithSocket(int fd);

// Two streams that connect to host:port (numeric IPv4 or IPv6 address) when opened; they report
// "open completed" once the connection stands, or an error when it fails.
std::optional<StreamPair> streamPairToHost(const std::string& host, uint16_t port);

}  // namespace platform
