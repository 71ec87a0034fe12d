#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/coreaudio/CoreAudioTypes.h"
#include "platform/foundation/PropertyListSerialization.h"

namespace platform {

// The messages between a program and the shared emulated audio server, over a local stream socket.
//
// Every message is a 4-byte little-endian length followed by that many bytes of body:
//   type u8, id u32, object u32, selector u32, scope u32, element u32, status i32, size u32,
//   qualifier datum, data datum,
//   address count u32 and that many (selector, scope, element),
//   word count u32 and that many (length u32, bytes).
// A datum is a tag u8 (0 none, 1 bytes, 2 reference) with a length u32 and its bytes; a reference
// is a serialized property list, or no bytes for a null reference. Numbers are in host order:
// both ends are on this machine.
//
// A client opens with Hello (object = the magic, size = its version) and waits for the reply;
// then each request gets exactly one Reply with its id. Notices come unasked, between replies.
//
// Meters: a client that draws meters subscribes the meter blocks it wants (MeterSubscribe), and
// the server writes them all, on its own timer at the client's interval, as one Meters message a
// tick: one wake-up of the server for all its clients, and nothing the client has to ask for. A
// subscription lapses kAudioServerMeterLease after it was last sent, so a client renews it while
// it draws meters and the server stops once nobody reads them. A client that does not read what
// it is sent misses ticks; meter messages never pile up at the server.

inline constexpr uint32_t kAudioServerWireMagic = fourCC("ZEmu");
inline constexpr uint32_t kAudioServerWireVersion = 1;
// The largest body either side accepts; a longer length closes the connection.
inline constexpr size_t kAudioServerMaxMessageSize = 4u << 20;
// The largest value answered or written as raw bytes (leaves room for the rest of a message).
inline constexpr size_t kAudioServerMaxValueSize = kAudioServerMaxMessageSize - 4096;
inline constexpr size_t kAudioServerMaxNoticeAddresses = 4096;
inline constexpr size_t kAudioServerMaxWords = 64;
inline constexpr size_t kAudioServerMaxWordLength = 4096;

enum class AudioServerMessageType : uint8_t {
    Hello = 1,
    GetSize = 2,
    Get = 3,
    Set = 4,
    IsSettable = 5,
    Has = 6,
    Subscribe = 7,    // size: how many listeners the client adds at once (at least one)
    Unsubscribe = 8,
    Shape = 9,        // how values at an address are passed (see AudioDataShape)
    Control = 10,     // words: a command of zelmar-emulator (status, unplug, plug, ...)
    GetEach = 11,     // reads each of `addresses` on `object` by reference; the reply's data is an
                      // array with one dictionary per address: its "status" and, when read, its "value"
    MeterSubscribe = 12,  // the blocks at `addresses` on `object` (custom values whose payload is
                          // bytes), every `size` microseconds (0 ends the subscription); sent again
                          // to renew it or to change its addresses. The reply's size is the tag
                          // the object's entries carry from then on
    Reply = 64,
    Notice = 65,      // object and addresses that changed, for the client's subscriptions
    Meters = 66,      // unasked, for MeterSubscribe: data is a meter table (bytes), size its entries
};

// How long a meter subscription lasts without being sent again, and the intervals it may ask for.
inline constexpr uint32_t kAudioServerMeterLeaseMicroseconds = 3'000'000;
inline constexpr uint32_t kAudioServerMinMeterInterval = 5'000;
inline constexpr uint32_t kAudioServerMaxMeterInterval = 1'000'000;
inline constexpr size_t kAudioServerMaxMeterObjects = 64;  // subscribed objects of one client

// How a value at an address is passed through the HAL calls, as the plug-in decides it: raw
// bytes, a PlistRef slot of size 8 (texts, dictionaries, arrays, the custom envelope), or a
// 28-byte value-translation record (names of standard selections) whose input is raw bytes and
// whose output is a PlistRef slot.
enum class AudioDataPassing : uint8_t { Bytes = 0, Reference = 1, Translation = 2 };

struct AudioDataShape {
    AudioDataPassing get = AudioDataPassing::Bytes;
    AudioDataPassing set = AudioDataPassing::Bytes;
    bool referenceQualifier = false;  // the qualifier is a PlistRef slot (custom name-for-ID reads)

    uint32_t pack() const;
    static std::optional<AudioDataShape> unpack(uint32_t packed);
    bool operator==(const AudioDataShape&) const = default;
};

// One value on the wire: nothing, raw bytes, or a reference (possibly null).
struct AudioServerDatum {
    enum class Kind : uint8_t { None = 0, Bytes = 1, Reference = 2 };
    Kind kind = Kind::None;
    Bytes bytes;
    PlistRef reference;

    static AudioServerDatum none() { return {}; }
    static AudioServerDatum ofBytes(Bytes b) { return {Kind::Bytes, std::move(b), nullptr}; }
    static AudioServerDatum ofBytes(const void* data, size_t size);
    static AudioServerDatum ofReference(PlistRef r) { return {Kind::Reference, {}, std::move(r)}; }
};

struct AudioServerMessage {
    AudioServerMessageType type = AudioServerMessageType::Reply;
    uint32_t id = 0;
    AudioObjectID object = 0;
    AudioObjectPropertyAddress address{};
    OSStatus status = 0;
    uint32_t size = 0;
    AudioServerDatum qualifier;
    AudioServerDatum data;
    std::vector<AudioObjectPropertyAddress> addresses;
    std::vector<std::string> words;
};

// The whole framed message (length prefix included), its references written in `format`.
// Nothing (with the reason) when a reference cannot be serialized or the message is too large.
std::optional<Bytes> encodeAudioServerMessage(const AudioServerMessage& message, PropertyListSerialization::Format format,
                                              std::string* error = nullptr);

struct AudioServerDecodeOptions {
    // The server reads only XML from its clients: a binary list can expand far beyond its size.
    bool acceptBinaryPropertyLists = true;
};

// Decodes one message body (the bytes after the length). Anything short, long, over a cap or
// malformed is refused with a reason; an unknown type is answered as it is (the server replies
// with an error). Takes bytes only, so that it can be fed anything.
std::optional<AudioServerMessage> decodeAudioServerMessage(const uint8_t* body, size_t size,
                                                           const AudioServerDecodeOptions& options,
                                                           std::string* error = nullptr);

// The length of the body that follows a 4-byte prefix.
uint32_t audioServerFrameLength(const uint8_t prefix[4]);

// ---- Meter tables ---------------------------------------------------------------------------------
//
// The data of a Meters message, in host order: per subscribed object its ID u32, its tag u32 and
// its block count u32, then that many blocks, each a status i32, a length u32 and that many bytes
// (the custom value's payload). Written into a buffer that is used again tick after tick, and read
// where it lies: no allocation either side once the buffers have grown.

// Writes a whole framed Meters message (length prefix included) into `out`, which it clears.
class AudioServerMeterWriter {
public:
    explicit AudioServerMeterWriter(Bytes& out);
    void beginObject(AudioObjectID object, uint32_t tag);
    // A block: its bytes go in with `append` (any number of calls) before the block ends.
    void beginBlock();
    void append(const uint8_t* data, size_t size) { out_.insert(out_.end(), data, data + size); }
    Bytes& buffer() { return out_; }
    void endBlock(OSStatus status);
    // Fills in the counts and lengths; false when the message is over the size limit.
    bool finish();

private:
    Bytes& out_;
    size_t objects_ = 0;
    size_t objectAt_ = 0;  // where the open object's count goes (0: none open)
    uint32_t blocks_ = 0;
    size_t blockAt_ = 0;
};

// The meter table of a Meters message body (the bytes after its length), where it lies: nothing
// when the body is no Meters message of the wire's shape.
std::optional<std::pair<const uint8_t*, size_t>> audioServerMeterTableOf(const uint8_t* body, size_t size);

// Reads a meter table front to back, checking every length against what is left.
class AudioServerMeterReader {
public:
    AudioServerMeterReader(const uint8_t* table, size_t size) : p_(table), n_(size) {}
    struct Object {
        AudioObjectID object = 0;
        uint32_t tag = 0;
        uint32_t blocks = 0;
    };
    struct Block {
        OSStatus status = 0;
        const uint8_t* data = nullptr;
        size_t size = 0;
    };
    // The next object; its blocks follow with nextBlock (any left unread are passed over).
    bool nextObject(Object& object);
    bool nextBlock(Block& block);
    // False once a read ran past the end: the rest of the table is not to be trusted.
    bool ok() const { return ok_; }
    // Where the next read starts.
    const uint8_t* position() const { return p_; }

private:
    bool u32(uint32_t& v);
    const uint8_t* p_;
    size_t n_;
    uint32_t blocksLeft_ = 0;
    bool ok_ = true;
};

}  // namespace platform
