/*
 * Turns audio server messages into length-prefixed byte frames and back. encodeAudioServerMessage
 * appends the header, two datums, the addresses and the words to one buffer, then writes the body
 * length into the four bytes it kept free; decodeAudioServerMessage walks the same order through a
 * Reader. Meters messages have a second path: AudioServerMeterWriter builds the frame in the
 * caller's buffer and patches counts in afterwards, audioServerMeterTableOf finds the table in a
 * received body, and AudioServerMeterReader steps through it in place. Both paths rest on the same
 * field order, so a layout change must reach both.
 */
#include "platform/coreaudio/AudioServerWire.h"

#include <cstring>

namespace platform {

namespace {

// The type byte and the seven 32-bit fields from id to size, 29 bytes in all; the meter offsets
// below are built on it.
constexpr size_t kHeaderSize = 1 + 4 * 7;

void putU32(Bytes& out, uint32_t v) {
    uint8_t b[4];
    std::memcpy(b, &v, 4);
    out.insert(out.end(), b, b + 4);
}

// Reads the body front to back; every read checks what is left.
class Reader {
public:
    Reader(const uint8_t* p, size_t n) : p_(p), n_(n) {}
    bool u8(uint8_t& v) {
        if (n_ < 1) return false;
        v = *p_++;
        --n_;
        return true;
    }
    bool u32(uint32_t& v) {
        if (n_ < 4) return false;
        std::memcpy(&v, p_, 4);
        p_ += 4;
        n_ -= 4;
        return true;
    }
    // Hands out a pointer into the body instead of a copy, so `at` lasts only as long as the body
    // does; on failure nothing is consumed.
    bool take(size_t count, const uint8_t*& at) {
        if (n_ < count) return false;
        at = p_;
        p_ += count;
        n_ -= count;
        return true;
    }
    size_t left() const { return n_; }

private:
    const uint8_t* p_;
    size_t n_;
};

// A failure leaves the tag already in `out`, so the caller has to drop the buffer, as
// encodeAudioServerMessage does by returning nothing.
bool encodeDatum(Bytes& out, const AudioServerDatum& d, PropertyListSerialization::Format format, std::string* error) {
    out.push_back(static_cast<uint8_t>(d.kind));
    switch (d.kind) {
    case AudioServerDatum::Kind::None: putU32(out, 0); return true;
    case AudioServerDatum::Kind::Bytes:
        putU32(out, static_cast<uint32_t>(d.bytes.size()));
        out.insert(out.end(), d.bytes.begin(), d.bytes.end());
        return true;
    case AudioServerDatum::Kind::Reference: {
        // A missing reference and one holding a null value both become length 0, which decodeDatum
        // turns into a null pointer.
        if (!d.reference || d.reference->isNull()) {
            putU32(out, 0);
            return true;
        }
        auto data = PropertyListSerialization::dataFromValue(*d.reference, format, error);
        if (!data) return false;
        putU32(out, static_cast<uint32_t>(data->size()));
        out.insert(out.end(), data->begin(), data->end());
        return true;
    }
    }
    if (error) *error = "unknown datum kind";
    return false;
}

bool decodeDatum(Reader& in, AudioServerDatum& d, const AudioServerDecodeOptions& options, std::string& why) {
    uint8_t tag;
    uint32_t length;
    const uint8_t* bytes;
    // The length is checked against the rest of the body before the tag is looked at, so the cases
    // below can use `bytes` and `length` as they are.
    if (!in.u8(tag) || !in.u32(length) || !in.take(length, bytes)) {
        why = "truncated value";
        return false;
    }
    switch (tag) {
    case 0:
        if (length != 0) {
            why = "an empty value with bytes";
            return false;
        }
        d = AudioServerDatum::none();
        return true;
    case 1: d = AudioServerDatum::ofBytes(bytes, length); return true;
    case 2: {
        if (length == 0) {
            d = AudioServerDatum::ofReference(nullptr);
            return true;
        }
        static constexpr char kBinaryMagic[] = "bplist";
        // Compared before the parser runs, so a refused binary list is never expanded. Six bytes
        // leave out the array's closing zero.
        if (!options.acceptBinaryPropertyLists && length >= 6 && std::memcmp(bytes, kBinaryMagic, 6) == 0) {
            why = "a binary property list where XML is expected";
            return false;
        }
        std::string plistError;
        auto value = PropertyListSerialization::valueFromData(bytes, length, &plistError);
        if (!value) {
            why = "a malformed property list: " + plistError;
            return false;
        }
        d = AudioServerDatum::ofReference(makePlistRef(std::move(*value)));
        return true;
    }
    default: why = "an unknown value tag"; return false;
    }
}

}  // namespace

// Bits 0-7 hold get, bits 8-15 set and bit 16 the qualifier flag: get Reference, set Translation
// and a reference qualifier give 1 | 0x200 | 0x10000 = 0x10201.
uint32_t AudioDataShape::pack() const {
    return static_cast<uint32_t>(get) | (static_cast<uint32_t>(set) << 8) | (referenceQualifier ? 1u << 16 : 0u);
}

std::optional<AudioDataShape> AudioDataShape::unpack(uint32_t packed) {
    // The qualifier takes the whole upper half, so a stray bit above bit 16 makes it greater than
    // 1 and the value is refused.
    const uint32_t get = packed & 0xFF, set = (packed >> 8) & 0xFF, qualifier = packed >> 16;
    if (get > 2 || set > 2 || qualifier > 1) return std::nullopt;
    return AudioDataShape{static_cast<AudioDataPassing>(get), static_cast<AudioDataPassing>(set), qualifier == 1};
}

AudioServerDatum AudioServerDatum::ofBytes(const void* data, size_t size) {
    const auto* p = static_cast<const uint8_t*>(data);
    return ofBytes(size ? Bytes(p, p + size) : Bytes{});
}

uint32_t audioServerFrameLength(const uint8_t prefix[4]) {
    uint32_t length;
    // Copied rather than cast, as the prefix need not be aligned. The result is not compared with
    // kAudioServerMaxMessageSize here.
    std::memcpy(&length, prefix, 4);
    return length;
}

std::optional<Bytes> encodeAudioServerMessage(const AudioServerMessage& m, PropertyListSerialization::Format format,
                                              std::string* error) {
    Bytes out;
    // The fixed parts take 4 + 29 + 5 + 5 + 4 + 4 = 51 bytes, so 64 covers them; references,
    // addresses and words may still make the buffer grow.
    out.reserve(64 + m.qualifier.bytes.size() + m.data.bytes.size());
    putU32(out, 0);  // the length, filled in below
    out.push_back(static_cast<uint8_t>(m.type));
    for (uint32_t v : {m.id, m.object, m.address.mSelector, m.address.mScope, m.address.mElement,
                       static_cast<uint32_t>(m.status), m.size})
        putU32(out, v);
    if (!encodeDatum(out, m.qualifier, format, error) || !encodeDatum(out, m.data, format, error)) return std::nullopt;
    // The same caps as in the decoder, so an oversized list fails at the sender with a reason.
    if (m.addresses.size() > kAudioServerMaxNoticeAddresses || m.words.size() > kAudioServerMaxWords) {
        if (error) *error = "too many addresses or words";
        return std::nullopt;
    }
    putU32(out, static_cast<uint32_t>(m.addresses.size()));
    for (const auto& a : m.addresses) {
        putU32(out, a.mSelector);
        putU32(out, a.mScope);
        putU32(out, a.mElement);
    }
    putU32(out, static_cast<uint32_t>(m.words.size()));
    for (const auto& w : m.words) {
        if (w.size() > kAudioServerMaxWordLength) {
            if (error) *error = "a word over the length limit";
            return std::nullopt;
        }
        putU32(out, static_cast<uint32_t>(w.size()));
        out.insert(out.end(), w.begin(), w.end());
    }
    // The prefix counts only what follows it, so its own four bytes are left out.
    const size_t body = out.size() - 4;
    if (body > kAudioServerMaxMessageSize) {
        if (error) *error = "the message is over the size limit";
        return std::nullopt;
    }
    const auto length = static_cast<uint32_t>(body);
    std::memcpy(out.data(), &length, 4);
    return out;
}

// ---- Meter tables ---------------------------------------------------------------------------------

namespace {

// Where the table's length lies in a Meters message: after the prefix and the header, the empty
// qualifier (tag and length) and the data's tag.
constexpr size_t kMeterDataLengthAt = 4 + kHeaderSize + 5 + 1;
// With a 29-byte header the data length lies at 4 + 29 + 5 + 1 = 39 and the table starts at 43.
constexpr size_t kMeterTableAt = kMeterDataLengthAt + 4;

void setU32(Bytes& out, size_t at, uint32_t v) { std::memcpy(out.data() + at, &v, 4); }

}  // namespace

// Lays down the 43 bytes before the table. Those left at zero include the id, the status and the
// qualifier's length; finish fills in the prefix, the size and the table length.
AudioServerMeterWriter::AudioServerMeterWriter(Bytes& out) : out_(out) {
    out_.clear();
    out_.resize(kMeterTableAt, 0);
    out_[4] = static_cast<uint8_t>(AudioServerMessageType::Meters);
    out_[4 + kHeaderSize] = static_cast<uint8_t>(AudioServerDatum::Kind::None);
    out_[kMeterDataLengthAt - 1] = static_cast<uint8_t>(AudioServerDatum::Kind::Bytes);
}

// The number of blocks is known only once the object ends, so a zero goes in here and the next
// beginObject, or finish, patches it. End the last block first, or it is missing from that count.
void AudioServerMeterWriter::beginObject(AudioObjectID object, uint32_t tag) {
    if (objectAt_) setU32(out_, objectAt_, blocks_);
    putU32(out_, object);
    putU32(out_, tag);
    objectAt_ = out_.size();
    putU32(out_, 0);
    blocks_ = 0;
    ++objects_;
}

void AudioServerMeterWriter::beginBlock() {
    // An offset rather than a pointer, since appending may move the buffer.
    blockAt_ = out_.size();
    putU32(out_, 0);
    putU32(out_, 0);
}

void AudioServerMeterWriter::endBlock(OSStatus status) {
    if (status) out_.resize(blockAt_ + 8);  // a failed read carries no bytes
    setU32(out_, blockAt_, static_cast<uint32_t>(status));
    // With blockAt_ 100 and 12 bytes appended the size is 120, so the length is 120 - 100 - 8 =
    // 12; after a failed read the size is 108 and the length 0.
    setU32(out_, blockAt_ + 4, static_cast<uint32_t>(out_.size() - blockAt_ - 8));
    ++blocks_;
}

bool AudioServerMeterWriter::finish() {
    if (objectAt_) setU32(out_, objectAt_, blocks_);
    // Measured before the two trailing counts go in, as they belong to the message and not to the
    // table.
    const size_t table = out_.size() - kMeterTableAt;
    putU32(out_, 0);  // no addresses
    putU32(out_, 0);  // no words
    const size_t body = out_.size() - 4;
    // The prefix still holds the constructor's zero at this point, so the buffer is no usable
    // frame and must not be sent.
    if (body > kAudioServerMaxMessageSize) return false;
    setU32(out_, 0, static_cast<uint32_t>(body));
    setU32(out_, 4 + 1 + 4 * 6, static_cast<uint32_t>(objects_));  // the header's size
    setU32(out_, kMeterDataLengthAt, static_cast<uint32_t>(table));
    return true;
}

std::optional<std::pair<const uint8_t*, size_t>> audioServerMeterTableOf(const uint8_t* body, size_t size) {
    // The body as the writer lays it out: the header, an empty qualifier, the table as bytes, no
    // addresses and no words.
    constexpr size_t tableAt = kMeterTableAt - 4;
    // The least is 39 + 8 = 47 bytes, a message with an empty table; this also keeps the
    // subtraction below from wrapping.
    if (!body || size < tableAt + 8 || body[0] != static_cast<uint8_t>(AudioServerMessageType::Meters)) return std::nullopt;
    if (body[kHeaderSize] != 0 || body[tableAt - 5] != static_cast<uint8_t>(AudioServerDatum::Kind::Bytes))
        return std::nullopt;
    uint32_t qualifier, table, addresses, words;
    std::memcpy(&qualifier, body + kHeaderSize + 1, 4);
    std::memcpy(&table, body + tableAt - 4, 4);
    // A 67-byte body must claim 67 - 39 - 8 = 20 table bytes, enough for one object (12) with one
    // empty block (8).
    if (qualifier != 0 || table != size - tableAt - 8) return std::nullopt;
    std::memcpy(&addresses, body + size - 8, 4);
    std::memcpy(&words, body + size - 4, 4);
    if (addresses != 0 || words != 0) return std::nullopt;
    // Points into `body`, which has to outlive the reader and the blocks it hands out.
    return std::pair{body + tableAt, size_t(table)};
}

bool AudioServerMeterReader::u32(uint32_t& v) {
    // Nothing sets ok_ back to true, and nextObject and nextBlock both stop on it.
    if (n_ < 4) return ok_ = false;
    std::memcpy(&v, p_, 4);
    p_ += 4;
    n_ -= 4;
    return true;
}

// Answers false at the proper end of the table as well as on a broken one; ok() tells the two
// apart.
bool AudioServerMeterReader::nextObject(Object& object) {
    Block skipped;
    while (blocksLeft_ > 0)
        if (!nextBlock(skipped)) return false;
    if (!ok_ || n_ == 0) return false;
    if (!u32(object.object) || !u32(object.tag) || !u32(object.blocks)) return false;
    // Each block takes 8 bytes at least: a count past what is left is no table.
    if (object.blocks > n_ / 8) return ok_ = false;
    blocksLeft_ = object.blocks;
    return true;
}

bool AudioServerMeterReader::nextBlock(Block& block) {
    // Running out of blocks leaves ok_ alone: it ends this object, not the table.
    if (!ok_ || blocksLeft_ == 0) return false;
    uint32_t status, length;
    if (!u32(status) || !u32(length)) return false;
    if (length > n_) return ok_ = false;
    block.status = static_cast<OSStatus>(status);
    block.data = p_;
    block.size = length;
    p_ += length;
    n_ -= length;
    --blocksLeft_;
    return true;
}

std::optional<AudioServerMessage> decodeAudioServerMessage(const uint8_t* body, size_t size,
                                                           const AudioServerDecodeOptions& options, std::string* error) {
    auto fail = [&](std::string why) -> std::optional<AudioServerMessage> {
        if (error) *error = std::move(why);
        return std::nullopt;
    };
    if (!body && size) return fail("no bytes");
    if (size > kAudioServerMaxMessageSize) return fail("the message is over the size limit");
    // Guarantees the 29 header bytes, which is why the results of the header reads below are not
    // looked at.
    if (size < kHeaderSize) return fail("the message is shorter than its header");
    Reader in(body, size);
    AudioServerMessage m;
    uint8_t type;
    uint32_t status;
    in.u8(type);
    // Cast without a check, so the type may be none of the enumerators.
    m.type = static_cast<AudioServerMessageType>(type);
    in.u32(m.id);
    in.u32(m.object);
    in.u32(m.address.mSelector);
    in.u32(m.address.mScope);
    in.u32(m.address.mElement);
    in.u32(status);
    m.status = static_cast<OSStatus>(status);
    in.u32(m.size);
    std::string why;
    if (!decodeDatum(in, m.qualifier, options, why) || !decodeDatum(in, m.data, options, why)) return fail(why);

    uint32_t count;
    if (!in.u32(count)) return fail("truncated address list");
    // Bounds the count before resize allocates and makes the three reads per address certain to
    // succeed: with 30 bytes left, 2 addresses pass and 3 do not.
    if (count > kAudioServerMaxNoticeAddresses || count > in.left() / 12) return fail("too many addresses");
    m.addresses.resize(count);
    for (auto& a : m.addresses) {
        in.u32(a.mSelector);
        in.u32(a.mScope);
        in.u32(a.mElement);
    }
    if (!in.u32(count)) return fail("truncated word list");
    // Four bytes is the least a word takes, its length alone, so each word's own bytes still need
    // checking in the loop.
    if (count > kAudioServerMaxWords || count > in.left() / 4) return fail("too many words");
    m.words.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t length;
        const uint8_t* bytes;
        if (!in.u32(length) || length > kAudioServerMaxWordLength || !in.take(length, bytes))
            return fail("a truncated or overlong word");
        m.words.emplace_back(reinterpret_cast<const char*>(bytes), length);
    }
    if (in.left() != 0) return fail("bytes after the end of the message");
    return m;
}

}  // namespace platform
