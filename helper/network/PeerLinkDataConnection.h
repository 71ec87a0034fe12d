#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/PlistValue.h"
#include "helper/network/PeerLinkDataChunk.h"
#include "platform/net/SocketStream.h"
#include "platform/runloop/RunLoop.h"

namespace zelmar::network {

class PeerLinkDataConnection;

// What a connection tells its delegate. Every operation is optional: the defaults do nothing.
class PeerLinkDataConnectionDelegate {
public:
    virtual ~PeerLinkDataConnectionDelegate() = default;
    virtual void connectionWillStartSendingChunk(PeerLinkDataConnection&, PeerLinkDataChunk&) {}
    virtual void connectionDidSendBytesOfChunk(PeerLinkDataConnection&, uint64_t, PeerLinkDataChunk&) {}
    virtual void connectionDidFinishSendingChunk(PeerLinkDataConnection&, PeerLinkDataChunk&) {}
    virtual void connectionWillStartReceivingChunk(PeerLinkDataConnection&, PeerLinkDataChunk&) {}
    virtual void connectionDidReceiveBytesOfChunk(PeerLinkDataConnection&, uint64_t, PeerLinkDataChunk&) {}
    virtual void connectionDidFinishReceivingChunk(PeerLinkDataConnection&, PeerLinkDataChunk&) {}
    virtual void connectionDidReceiveObject(PeerLinkDataConnection&, const platform::PlistValue&) {}
    virtual void connectionDidOpen(PeerLinkDataConnection&) {}
    virtual void connectionDidClose(PeerLinkDataConnection&) {}
};

// One peer connection: a stream pair on the main run loop, a queue of framed messages going out
// one at a time, one message coming in at a time. Connections are compared by identity.
//
// What a peer can make a connection hold is bounded: one incoming message of at most
// PeerLinkDataChunk::kMaxBodyBytes (less under receive limits), and outgoing messages up to a cap on the bytes queued (a
// peer that does not read is dropped when a message would pass it). With an idle time-out, a
// connection on which nothing moved either way for that long, or whose incoming message has
// been unfinished for that long, is closed.
class PeerLinkDataConnection : public std::enable_shared_from_this<PeerLinkDataConnection> {
public:
    static constexpr double PeerLinkDataConnectionDefaultTimeout = 60.0;
    static constexpr size_t kDefaultMaximumQueuedOutputBytes = 4 * 1024 * 1024;
    // What one readable event takes in at most: the rest of one message, within these many reads
    // (a header comes a byte a read) and bytes.
    static constexpr size_t kReadsPerEvent = 256;
    static constexpr size_t kBytesPerEvent = 64 * 1024;

    // A connection on an accepted socket; none (and the socket closed) when no streams result.
    static std::shared_ptr<PeerLinkDataConnection> initWithNativeSocketHandle(int fd);
    // A connection on an existing stream pair (for a client: a pair made to the server's address).
    static std::shared_ptr<PeerLinkDataConnection> initWithInputStream(std::shared_ptr<platform::InputStream> input,
                                                                       std::shared_ptr<platform::OutputStream> output);
    ~PeerLinkDataConnection();
    PeerLinkDataConnection(const PeerLinkDataConnection&) = delete;
    PeerLinkDataConnection& operator=(const PeerLinkDataConnection&) = delete;

    // Schedules and opens the streams; a connection not open within the time-out is closed.
    bool open() { return openWithTimeout(PeerLinkDataConnectionDefaultTimeout); }
    bool openWithTimeout(double seconds);
    // Final: queued and partly received messages are dropped, the delegate hears connectionDidClose.
    void close();
    bool isOpen() const;

    // Frames and queues the object; false (with the reason) when not open or not encodable.
    bool sendObject(const platform::PlistValue& object, PeerLinkError* error = nullptr);

    void setDelegate(std::weak_ptr<PeerLinkDataConnectionDelegate> delegate) { _delegate = std::move(delegate); }
    bool closeOnBlockedWrite() const { return _closeOnBlockedWrite; }
    void setCloseOnBlockedWrite(bool on) { _closeOnBlockedWrite = on; }
    PeerLinkContentType sendingContentType() const { return _sendingContentType; }
    void setSendingContentType(PeerLinkContentType type) { _sendingContentType = type; }
    size_t queuedChunkCount() const { return _outputQueue.size(); }
    // The bytes of queued messages not yet taken by the socket.
    size_t queuedOutputBytes() const;
    void setMaximumQueuedOutputBytes(size_t bytes) { _maximumQueuedOutputBytes = bytes; }
    // 0 (the default) keeps idle connections; set before open().
    void setIdleTimeout(double seconds) { _idleTimeout = seconds; }

    // Limits for a peer that is not trusted yet: each incoming message's body at most
    // `maximumMessageBytes`, and no more than `byteBudget` bytes received in all from now on
    // (header bytes included); breaking either closes the connection. None lifts them.
    struct ReceiveLimits {
        uint64_t maximumMessageBytes = 0;
        uint64_t byteBudget = 0;
    };
    void setReceiveLimits(std::optional<ReceiveLimits> limits);
    bool hasReceiveLimits() const { return _receiveLimits.has_value(); }
    // Closes the connection `seconds` from now, telling why, unless the deadline is cleared
    // (none) or set again before.
    void setDeadline(std::optional<double> seconds, std::string reason = {});
    bool hasDeadline() const { return static_cast<bool>(_deadline); }
    // Reads what has arrived and the loop has not read yet (one message at most), so that the
    // peer is judged on what it sent; nothing before the connection is open.
    void takeInWhatArrived();

    std::string peerHost;
    unsigned peerPort = 0;

private:
    PeerLinkDataConnection(std::shared_ptr<platform::InputStream> input, std::shared_ptr<platform::OutputStream> output);
    void streamHandleEvent(platform::Stream& stream, platform::StreamEvent event);
    void bytesAvailable();
    bool readSome();
    void _startOutput();
    void noteProgress();
    void armIdleTimer();
    void idleCheck();
    std::shared_ptr<PeerLinkDataConnectionDelegate> delegate() const { return _delegate.lock(); }

    std::shared_ptr<platform::InputStream> _inputStream;
    std::shared_ptr<platform::OutputStream> _outputStream;
    std::deque<PeerLinkDataChunk> _outputQueue;
    std::optional<PeerLinkDataChunk> _receivingChunk;
    uint64_t _chunkSequenceNumber = 0;
    std::weak_ptr<PeerLinkDataConnectionDelegate> _delegate;
    bool _closeOnBlockedWrite = false;
    PeerLinkContentType _sendingContentType = PeerLinkContentType::keyedArchive;
    platform::TimerHandle _openTimeout;
    size_t _maximumQueuedOutputBytes = kDefaultMaximumQueuedOutputBytes;
    double _idleTimeout = 0;
    double _lastProgress = 0;
    std::optional<double> _receivingSince;
    platform::TimerHandle _idleTimer;
    std::optional<ReceiveLimits> _receiveLimits;
    uint64_t _receivedUnderLimits = 0;
    size_t _readThisEvent = 0;
    platform::TimerHandle _deadline;
    uint64_t _deadlineSerial = 0;  // counts the deadlines set and cleared
};

}  // namespace zelmar::network
