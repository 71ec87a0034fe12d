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
    Reply = 64,
    Notice = 65,      // object and addresses that changed, for the client's subscriptions
};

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

}  // namespace platform
