#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/PlistValue.h"
#include "platform/net/SocketStream.h"

namespace zelmar::network {

// How a message body is encoded; the code travels as the Content-Type line.
enum class PeerLinkContentType : int { keyedArchive = 0, json = 1 };

inline constexpr const char* PeerLinkDataConnectionErrorDomain = "PeerLinkDataConnection";

struct PeerLinkError {
    std::string domain = PeerLinkDataConnectionErrorDomain;
    int code = 1;
    std::string localizedDescription;
};

// One framed object message: a short "PUT" header in the manner of an HTTP request, then a body
// holding one object as a keyed archive or as JSON. A message to send is built whole and written
// out in as many steps as the stream needs; a received one is read header byte by header byte
// (so that nothing of the next message is taken), then its body in reads of at most 16384 bytes.
//
// Input from the network is bounded: a header longer than kMaxHeaderBytes, a header that cannot
// be decoded and a body longer than kMaxBodyBytes mark the message failed, and its connection
// closes.
class PeerLinkDataChunk {
public:
    static constexpr size_t kMaxHeaderBytes = 8 * 1024;
    static constexpr uint64_t kMaxBodyBytes = 4 * 1024 * 1024;
    static constexpr size_t kReadSize = 16384;

    // A message ready to send, or none (with the reason in `error`).
    static std::optional<PeerLinkDataChunk> initWithObject(const platform::PlistValue& object,
                                                           PeerLinkContentType encoding,
                                                           PeerLinkError* error = nullptr);
    static std::optional<PeerLinkDataChunk> initWithObject(const platform::PlistValue& object, int encoding,
                                                           PeerLinkError* error = nullptr);
    // An empty message for receiving.
    static PeerLinkDataChunk initForReading();

    // One write of what remains: the count written, 0 when nothing was written.
    ssize_t writeToOutputStream(platform::OutputStream& stream);
    // One read: the count read, 0 at the end of the stream, negative on an error.
    ssize_t readFromInputStream(platform::InputStream& stream);
    // The same step with any source of bytes (`read` fills at most the given count).
    ssize_t readWith(const std::function<ssize_t(uint8_t*, size_t)>& read);

    bool isTransmissionComplete() const { return _totalBytes != 0 && _numberOfTransferredBytes == _totalBytes; }
    // The object of a complete received message; none when incomplete or undecodable.
    std::optional<platform::PlistValue> decodedObject() const;

    // The longest body this received message may announce (kMaxBodyBytes unless lowered, as for
    // a peer that has not been admitted); set before the header arrives.
    void setMaximumBodyBytes(uint64_t bytes) { _maximumBodyBytes = std::min(bytes, kMaxBodyBytes); }
    uint64_t maximumBodyBytes() const { return _maximumBodyBytes; }

    // Set when a received message broke a limit or its header could not be decoded.
    bool hasFailed() const { return !_failure.empty(); }
    const std::string& failure() const { return _failure; }

    uint64_t sequenceNumber() const { return _sequenceNumber; }
    void setSequenceNumber(uint64_t n) { _sequenceNumber = n; }
    uint64_t totalBytes() const { return _totalBytes; }
    uint64_t numberOfTransferredBytes() const { return _numberOfTransferredBytes; }
    bool closeOnBlockedWrite() const { return _closeOnBlockedWrite; }
    void setCloseOnBlockedWrite(bool on) { _closeOnBlockedWrite = on; }
    PeerLinkContentType encoding() const { return _encoding; }
    const platform::Bytes& data() const { return _data; }

private:
    PeerLinkDataChunk() = default;
    bool _encodeObject(const platform::PlistValue& object, PeerLinkError* error);
    bool _hasCompleteHeader();
    void _decodeHeader();
    void fail(const std::string& why);

    platform::Bytes _data;
    uint64_t _numberOfTransferredBytes = 0;
    uint64_t _totalBytes = 0;
    uint64_t _sequenceNumber = 0;
    PeerLinkContentType _encoding = PeerLinkContentType::keyedArchive;
    size_t _rangeOfHeaderLength = 0;  // the header's range always starts at 0
    uint64_t _contentLength = 0;
    bool _closeOnBlockedWrite = false;
    uint64_t _maximumBodyBytes = kMaxBodyBytes;
    std::string _failure;
};

// Parses "Name: value" lines, skipping blanks and line ends around them, from `position` on.
// Answers false (leaving `position` and `headers` as they were) when a name cannot be scanned.
bool scanBonjourConnectionHeaders(std::string_view text, size_t& position, std::map<std::string, std::string>* headers);

// The class name written in the "Class" line for a root object.
std::string peerLinkClassName(const platform::PlistValue& object);

}  // namespace zelmar::network
