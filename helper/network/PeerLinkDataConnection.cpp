#include "helper/network/PeerLinkDataConnection.h"

#include <algorithm>
#include <iostream>

#include "platform/foundation/Diagnostics.h"

namespace zelmar::network {

using platform::StreamEvent;
using platform::StreamStatus;

std::shared_ptr<PeerLinkDataConnection> PeerLinkDataConnection::initWithNativeSocketHandle(int fd) {
    auto pair = platform::streamPairWithSocket(fd);
    if (!pair) return nullptr;
    return initWithInputStream(std::move(pair->input), std::move(pair->output));
}

std::shared_ptr<PeerLinkDataConnection> PeerLinkDataConnection::initWithInputStream(
    std::shared_ptr<platform::InputStream> input, std::shared_ptr<platform::OutputStream> output) {
    if (!input || !output) return nullptr;
    return std::shared_ptr<PeerLinkDataConnection>(new PeerLinkDataConnection(std::move(input), std::move(output)));
}

PeerLinkDataConnection::PeerLinkDataConnection(std::shared_ptr<platform::InputStream> input,
                                               std::shared_ptr<platform::OutputStream> output)
    : _inputStream(std::move(input)), _outputStream(std::move(output)) {}

PeerLinkDataConnection::~PeerLinkDataConnection() {
    // Going away is not a close the delegate hears of.
    _delegate.reset();
    close();
}

bool PeerLinkDataConnection::openWithTimeout(double seconds) {
    if (!_inputStream) return true;
    std::weak_ptr<PeerLinkDataConnection> weak = weak_from_this();
    auto handler = [weak](platform::Stream& stream, StreamEvent event) {
        if (auto self = weak.lock()) self->streamHandleEvent(stream, event);
    };
    platform::RunLoop& main = platform::RunLoop::main();
    for (platform::Stream* s : {static_cast<platform::Stream*>(_inputStream.get()),
                                static_cast<platform::Stream*>(_outputStream.get())}) {
        s->setDelegate(handler);
        s->scheduleInRunLoop(main, platform::TimerModes::Common);
    }
    _inputStream->open();
    _outputStream->open();
    _openTimeout = main.after(platform::seconds(seconds), [weak] {
        if (auto self = weak.lock(); self && !self->isOpen()) self->close();
    });
    noteProgress();
    armIdleTimer();
    return true;
}

void PeerLinkDataConnection::noteProgress() {
    _lastProgress = platform::RunLoop::main().clock().nowSeconds();
}

// One timer for both limits, set for the earlier of the two; progress in the meantime only moves
// the next deadline, checked when the timer fires.
void PeerLinkDataConnection::armIdleTimer() {
    if (_idleTimeout <= 0 || !_inputStream) return;
    double deadline = _lastProgress + _idleTimeout;
    if (_receivingSince) deadline = std::min(deadline, *_receivingSince + _idleTimeout);
    const double delay = std::max(0.0, deadline - platform::RunLoop::main().clock().nowSeconds());
    std::weak_ptr<PeerLinkDataConnection> weak = weak_from_this();
    _idleTimer = platform::RunLoop::main().after(platform::seconds(delay), [weak] {
        if (auto self = weak.lock()) self->idleCheck();
    });
}

void PeerLinkDataConnection::idleCheck() {
    _idleTimer.reset();
    takeInWhatArrived();
    if (!_inputStream) return;
    const double now = platform::RunLoop::main().clock().nowSeconds();
    const bool stalledMessage = _receivingSince && now >= *_receivingSince + _idleTimeout;
    if (now >= _lastProgress + _idleTimeout || stalledMessage) {
        platform::diagnostics() << "Closing idle connection from " << peerHost << (stalledMessage ? ": message unfinished" : "")
                  << std::endl;
        close();
        return;
    }
    armIdleTimer();
}

void PeerLinkDataConnection::setReceiveLimits(std::optional<ReceiveLimits> limits) {
    _receiveLimits = limits;
    _receivedUnderLimits = 0;
}

// A time limit judges the peer on what it sent, not on when the server came to read it: what has
// arrived and the loop has not read yet (the loop held up on a busy machine, or this turn's timers
// run before its sockets are looked at) is read first.
void PeerLinkDataConnection::takeInWhatArrived() {
    if (_inputStream && _inputStream->hasBytesAvailable()) bytesAvailable();
}

void PeerLinkDataConnection::setDeadline(std::optional<double> seconds, std::string reason) {
    if (_deadline) _deadline->cancel();
    _deadline.reset();
    const uint64_t serial = ++_deadlineSerial;
    if (!seconds || !_inputStream) return;
    std::weak_ptr<PeerLinkDataConnection> weak = weak_from_this();
    _deadline = platform::RunLoop::main().after(platform::seconds(*seconds), [weak, serial, reason = std::move(reason)] {
        auto self = weak.lock();
        if (!self) return;
        self->takeInWhatArrived();
        // What it sent may have met the deadline (cleared or set anew meanwhile).
        if (!self->_inputStream || self->_deadlineSerial != serial) return;
        platform::diagnostics() << "Closing connection from " << self->peerHost << ": " << reason << std::endl;
        self->close();
    });
}

size_t PeerLinkDataConnection::queuedOutputBytes() const {
    size_t bytes = 0;
    for (const auto& chunk : _outputQueue) bytes += chunk.totalBytes() - chunk.numberOfTransferredBytes();
    return bytes;
}

bool PeerLinkDataConnection::isOpen() const {
    return _inputStream && _inputStream->streamStatus() == StreamStatus::Open && _outputStream &&
           _outputStream->streamStatus() == StreamStatus::Open;
}

void PeerLinkDataConnection::close() {
    if (!_inputStream && !_outputStream) return;
    auto keep = weak_from_this().lock();
    for (platform::Stream* s : {static_cast<platform::Stream*>(_inputStream.get()),
                                static_cast<platform::Stream*>(_outputStream.get())}) {
        if (s == nullptr) continue;
        s->setDelegate(nullptr);
        s->close();
        s->removeFromRunLoop();
    }
    _inputStream.reset();
    _outputStream.reset();
    if (_openTimeout) _openTimeout->cancel();
    if (_idleTimer) _idleTimer->cancel();
    _idleTimer.reset();
    if (_deadline) _deadline->cancel();
    _deadline.reset();
    _receivingChunk.reset();
    if (auto d = delegate()) d->connectionDidClose(*this);
}

bool PeerLinkDataConnection::sendObject(const platform::PlistValue& object, PeerLinkError* error) {
    if (!isOpen()) {
        if (error) *error = PeerLinkError{PeerLinkDataConnectionErrorDomain, 1, "Connection is not open"};
        return false;
    }
    auto chunk = PeerLinkDataChunk::initWithObject(object, _sendingContentType, error);
    if (!chunk) return false;
    if (!_outputQueue.empty() && queuedOutputBytes() + chunk->totalBytes() > _maximumQueuedOutputBytes) {
        // The peer does not read what it is sent: drop it rather than hold its messages.
        const std::string why = "Peer does not read: more than " + std::to_string(_maximumQueuedOutputBytes) +
                                " bytes queued for " + peerHost;
        platform::diagnostics() << why << std::endl;
        if (error) *error = PeerLinkError{PeerLinkDataConnectionErrorDomain, 2, why};
        close();
        return false;
    }
    chunk->setSequenceNumber(_chunkSequenceNumber);
    chunk->setCloseOnBlockedWrite(_closeOnBlockedWrite);
    const bool wasEmpty = _outputQueue.empty();
    _outputQueue.push_back(std::move(*chunk));
    if (wasEmpty && _outputStream->streamStatus() == StreamStatus::Open) {
        platform::RunLoop::main().async([self = shared_from_this()] { self->_startOutput(); });
    }
    return true;
}

void PeerLinkDataConnection::_startOutput() {
    if (_outputQueue.empty() || !_outputStream) return;
    auto keep = shared_from_this();
    PeerLinkDataChunk& chunk = _outputQueue.front();
    // A full socket is waited out: the next "space available" event continues the message.
    if (!chunk.closeOnBlockedWrite() && !_outputStream->hasSpaceAvailable() &&
        _outputStream->streamStatus() == StreamStatus::Open)
        return;
    if (chunk.numberOfTransferredBytes() == 0) {
        if (auto d = delegate()) d->connectionWillStartSendingChunk(*this, chunk);
    }
    if (!_outputStream) return;
    const ssize_t written = chunk.writeToOutputStream(*_outputStream);
    if (written <= 0) {
        close();
        return;
    }
    noteProgress();
    if (auto d = delegate()) d->connectionDidSendBytesOfChunk(*this, static_cast<uint64_t>(written), chunk);
    if (chunk.isTransmissionComplete() && !_outputQueue.empty() && &_outputQueue.front() == &chunk) {
        PeerLinkDataChunk done = std::move(_outputQueue.front());
        _outputQueue.pop_front();
        if (auto d = delegate()) d->connectionDidFinishSendingChunk(*this, done);
    }
}

void PeerLinkDataConnection::streamHandleEvent(platform::Stream& stream, StreamEvent event) {
    auto keep = shared_from_this();
    switch (event) {
        case platform::StreamEventOpenCompleted:
            if (isOpen() && !stream.isInput()) {
                if (auto d = delegate()) d->connectionDidOpen(*this);
            }
            break;
        case platform::StreamEventHasBytesAvailable: bytesAvailable(); break;
        case platform::StreamEventHasSpaceAvailable:
            if (!_outputQueue.empty()) _startOutput();
            break;
        case platform::StreamEventErrorOccurred:
            platform::diagnostics() << "Error occurred: " << stream.streamError() << std::endl;
            close();
            break;
        case platform::StreamEventEndEncountered: close(); break;
        default: break;
    }
}

void PeerLinkDataConnection::bytesAvailable() {
    // A message's header comes a byte a read. With one read an event, a small question took a
    // hundred turns of the loop, each shared with every other busy connection: under a storm of
    // strangers an admitted client waited a second. So an event reads on while bytes are there, up
    // to the end of one message and within a bound of reads and bytes: no peer takes more than a
    // message's share of a turn.
    _readThisEvent = 0;
    for (size_t reads = 0; reads < kReadsPerEvent && _readThisEvent < kBytesPerEvent; ++reads)
        if (!readSome()) return;
}

// Reads once into the message being received; answers whether to read on (bytes came, the
// connection is open, and the message is not complete yet).
bool PeerLinkDataConnection::readSome() {
    if (!_inputStream) return false;
    if (!_receivingChunk) {
        _receivingChunk = PeerLinkDataChunk::initForReading();
        if (_receiveLimits) _receivingChunk->setMaximumBodyBytes(_receiveLimits->maximumMessageBytes);
        _receivingSince = platform::RunLoop::main().clock().nowSeconds();
        if (auto d = delegate()) d->connectionWillStartReceivingChunk(*this, *_receivingChunk);
        if (!_inputStream || !_receivingChunk) return false;
    }
    const ssize_t n = _receivingChunk->readFromInputStream(*_inputStream);
    if (n < 0 || _receivingChunk->hasFailed()) {
        if (_receivingChunk->hasFailed())
            platform::diagnostics() << "Closing connection from " << peerHost << ": " << _receivingChunk->failure() << std::endl;
        close();
        return false;
    }
    if (n > 0) noteProgress();
    _readThisEvent += static_cast<size_t>(std::max<ssize_t>(n, 0));
    if (_receiveLimits && n > 0) {
        _receivedUnderLimits += static_cast<uint64_t>(n);
        if (_receivedUnderLimits > _receiveLimits->byteBudget) {
            platform::diagnostics() << "Closing connection from " << peerHost << ": more than "
                                    << _receiveLimits->byteBudget << " bytes before it was admitted" << std::endl;
            close();
            return false;
        }
    }
    if (auto d = delegate()) d->connectionDidReceiveBytesOfChunk(*this, static_cast<uint64_t>(n), *_receivingChunk);
    if (!_receivingChunk || !_receivingChunk->isTransmissionComplete()) return n > 0 && _inputStream;
    PeerLinkDataChunk chunk = std::move(*_receivingChunk);
    _receivingChunk.reset();  // the next bytes begin a new message
    _receivingSince.reset();
    if (auto d = delegate()) d->connectionDidFinishReceivingChunk(*this, chunk);
    auto object = chunk.decodedObject();
    if (!object) {
        // Nothing that cannot be decoded is passed on; the peer is not trusted further.
        close();
        return false;
    }
    if (auto d = delegate()) d->connectionDidReceiveObject(*this, *object);
    return false;
}

}  // namespace zelmar::network
