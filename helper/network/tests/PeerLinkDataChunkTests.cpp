/*
 * Checks PeerLinkDataChunk in both directions, turning an object into a PUT message and taking one
 * back off the wire, and scanBonjourConnectionHeaders by itself. Reading tests compose wire bytes
 * with message() or text(), put them in a Source and pass that to readOne(), which steps a fresh
 * chunk until it completes, fails or runs dry. The Source outlives the loop and keeps the request
 * sizes and its position, so a test can check how far the chunk read as well as what it decoded. A
 * body that arrives whole but does not decode still counts as a complete transmission, so
 * completion and decoding are checked separately.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "platform/foundation/KeyedArchive.h"
#include "helper/network/PeerLinkDataChunk.h"

using namespace zelmar::network;
using platform::Bytes;
using platform::PlistArray;
using platform::PlistDictionary;
using platform::PlistValue;

namespace {

// Bytes handed out on request, recording how much each read asked for.
struct Source {
    explicit Source(Bytes b) : bytes(std::move(b)) {}
    Bytes bytes;
    // Stays at or below bytes.size(), because read() advances it by no more than what is left; the
    // unsigned subtraction there relies on this.
    size_t pos = 0;
    std::vector<size_t> asked;
    std::vector<ssize_t> got;

    // Returns 0 once the bytes are used up, which readOne() takes as the end of the source.
    ssize_t read(uint8_t* out, size_t n) {
        asked.push_back(n);
        // A request larger than the remainder is cut short: with 10 bytes left and 16384 asked
        // for, k is 10.
        const size_t k = std::min(n, bytes.size() - pos);
        std::memcpy(out, bytes.data() + pos, k);
        pos += k;
        got.push_back(static_cast<ssize_t>(k));
        return static_cast<ssize_t>(k);
    }
};

// Reads one message the way a connection does: one read per step until it is complete, has
// failed, or the source has nothing more.
PeerLinkDataChunk readOne(Source& source) {
    PeerLinkDataChunk chunk = PeerLinkDataChunk::initForReading();
    while (!chunk.isTransmissionComplete() && !chunk.hasFailed()) {
        // The chunk chooses n and the source merely obeys. Leaving on 0 keeps a truncated message
        // from looping forever; such a chunk comes back neither complete nor failed.
        if (chunk.readWith([&](uint8_t* b, size_t n) { return source.read(b, n); }) <= 0) break;
    }
    return chunk;
}

// Copies by the string's length rather than up to a terminator, and bytes such as \xff pass
// through unchanged.
Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Each line in headerLines must bring its own CRLF, since just the blank line that ends the header
// is added here. Nothing works out Content-Length, so the caller has to state a length that fits
// the body.
Bytes message(const std::string& headerLines, const Bytes& body) {
    Bytes out = text("PUT\r\n" + headerLines + "\r\n");
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

// 0.25 is exact in binary, so the value survives both encodings and can be compared with plain
// equality.
const PlistValue levelRequest = PlistDictionary{{"cmd", "setMainOutLevel"}, {"value", 0.25}, {"index", 0}};

}  // namespace

TEST(PeerLinkDataChunk, WritesTheHeaderByteForByte) {
    auto chunk = PeerLinkDataChunk::initWithObject(levelRequest, PeerLinkContentType::keyedArchive);
    ASSERT_TRUE(chunk);
    // The body comes from the same archiver the chunk is expected to use, so a difference below
    // points at the header or at how the two parts are joined.
    const Bytes archive = *platform::KeyedArchiver::archivedDataWithRootObject(levelRequest);
    // Content-Length is written without a blank after its colon, unlike the other lines. The
    // comparison is byte for byte, so line order and blanks count too.
    const Bytes expected = message("Class: NSDictionary\r\nContent-Type: application/octet-stream\r\n"
                                   "Sequence-Number: 0\r\nContent-Length:" + std::to_string(archive.size()) + "\r\n",
                                   archive);
    EXPECT_EQ(chunk->data(), expected);
    // The total covers header and body together, not the body alone.
    EXPECT_EQ(chunk->totalBytes(), expected.size());
    EXPECT_EQ(chunk->numberOfTransferredBytes(), 0u);
    EXPECT_FALSE(chunk->isTransmissionComplete());

    auto json = PeerLinkDataChunk::initWithObject(levelRequest, PeerLinkContentType::json);
    ASSERT_TRUE(json);
    // The keys stand in the order levelRequest lists them, not sorted; a dictionary that reordered
    // its keys would fail here.
    const std::string body = R"({"cmd":"setMainOutLevel","value":0.25,"index":0})";
    EXPECT_EQ(json->data(), message("Class: NSDictionary\r\nContent-Type: application/json\r\nSequence-Number: 0\r\n"
                                    "Content-Length:" + std::to_string(body.size()) + "\r\n",
                                    text(body)));
}

TEST(PeerLinkDataChunk, EncodingFailuresCarryTheirReasons) {
    // One error object serves all three calls, so each failure has to overwrite what the one
    // before left in it.
    PeerLinkError error;
    // The dictionary itself is archivable; the date inside it is what makes the call fail.
    EXPECT_FALSE(PeerLinkDataChunk::initWithObject(PlistDictionary{{"d", platform::PlistDate{1}}},
                                                   PeerLinkContentType::keyedArchive, &error));
    EXPECT_EQ(error.domain, "PeerLinkDataConnection");
    EXPECT_EQ(error.code, 1);
    EXPECT_NE(error.localizedDescription.find("does not conform to NSCoding"), std::string::npos);
    // A bare string is refused because the JSON root has to be a container.
    EXPECT_FALSE(PeerLinkDataChunk::initWithObject(PlistValue("text"), PeerLinkContentType::json, &error));
    EXPECT_NE(error.localizedDescription.find("is not a valid root object for JSON serialization"), std::string::npos);
    EXPECT_FALSE(PeerLinkDataChunk::initWithObject(levelRequest, 7, &error));
    EXPECT_EQ(error.localizedDescription, "Unknown encoding type 7");
}

TEST(PeerLinkDataChunk, ReadsWhatItWrites) {
    for (auto type : {PeerLinkContentType::keyedArchive, PeerLinkContentType::json}) {
        // The wire bytes are the writer's own output, so header and body are read back exactly as
        // they would be sent.
        Source source{PeerLinkDataChunk::initWithObject(levelRequest, type)->data()};
        PeerLinkDataChunk chunk = readOne(source);
        ASSERT_TRUE(chunk.isTransmissionComplete());
        // The reader is not told the encoding beforehand, so this value has to come from the
        // Content-Type line.
        EXPECT_EQ(chunk.encoding(), type);
        EXPECT_EQ(chunk.decodedObject(), levelRequest);
    }
}

TEST(PeerLinkDataChunk, ReadsTheHeaderByteByByteAndTheBodyInBoundedReads) {
    // The blob is 39800 bytes, more than two reads of 16384 (32768), so the body needs a first, a
    // middle and a last read.
    const Bytes body = *platform::KeyedArchiver::archivedDataWithRootObject(
        PlistDictionary{{"blob", Bytes(40000 - 200, 9)}});
    Bytes wire = message("Content-Type: application/octet-stream\r\nContent-Length:" + std::to_string(body.size()) + "\r\n",
                         body);
    // Counts the PUT line, the header lines and the blank line, which is everything before the
    // body.
    const size_t headerLength = wire.size() - body.size();
    wire.insert(wire.end(), {'P', 'U', 'T'});  // the start of the next message
    Source source{wire};
    PeerLinkDataChunk chunk = readOne(source);
    ASSERT_TRUE(chunk.isTransmissionComplete());
    EXPECT_TRUE(chunk.decodedObject());
    // One read per header byte, then the body size divided by 16384 and rounded up: 40000 bytes
    // would give (40000 + 16383) / 16384 = 3 reads.
    ASSERT_EQ(source.asked.size(), headerLength + (body.size() + 16383) / 16384);
    for (size_t i = 0; i < headerLength; ++i) ASSERT_EQ(source.asked[i], 1u);
    EXPECT_EQ(source.asked[headerLength], std::min<size_t>(body.size(), 16384));
    // The last request must be cut to what the body still lacks, 7232 for a body of 40000. A full
    // 16384 there would swallow the PUT that follows.
    EXPECT_EQ(source.asked.back(), body.size() % 16384);
    EXPECT_EQ(source.pos, wire.size() - 3);  // nothing of the next message was taken
}

TEST(PeerLinkDataChunk, AcceptsHeaderVariantsThePeersMaySend) {
    const Bytes archive = *platform::KeyedArchiver::archivedDataWithRootObject(levelRequest);
    const std::string json = R"({"cmd":"getDevice"})";
    const std::string n = std::to_string(archive.size());
    // The wires differ from what the writer produces, yet each must decode to its expected object.
    // A class name that matches nothing does no harm because Content-Type selects the decoder, and
    // the first and third cases leave out Class and Sequence-Number altogether.
    const struct {
        const char* name;
        Bytes wire;
        PlistValue expected;
    } cases[] = {
        {"blank after the length colon",
         message("Content-Type: application/octet-stream\r\nContent-Length: " + n + "\r\n", archive), levelRequest},
        {"lines in another order, extra lines",
         message("X-Extra: 1\r\nContent-Length:" + n + "\r\nSequence-Number: 9\r\nClass: Whatever\r\n"
                 "Content-Type: application/octet-stream\r\n", archive),
         levelRequest},
        {"JSON body", message("Content-Type: application/json\r\nContent-Length:" + std::to_string(json.size()) + "\r\n",
                              text(json)),
         PlistDictionary{{"cmd", "getDevice"}}},
    };
    for (const auto& c : cases) {
        Source source{c.wire};
        PeerLinkDataChunk chunk = readOne(source);
        ASSERT_TRUE(chunk.isTransmissionComplete()) << c.name;
        EXPECT_EQ(chunk.decodedObject(), c.expected) << c.name;
    }
}

TEST(PeerLinkDataChunk, AZeroLengthBodyCompletesWithTheHeader) {
    // No body byte follows, so the chunk has to complete on the blank line itself; if it waited
    // for a body read, the source would return 0 and readOne() would give back an incomplete
    // chunk.
    Source source{message("Content-Type: application/json\r\nContent-Length:0\r\n", {})};
    PeerLinkDataChunk chunk = readOne(source);
    EXPECT_TRUE(chunk.isTransmissionComplete());
    EXPECT_FALSE(chunk.decodedObject());  // an empty body holds no object
    // A chunk that has read nothing answers the same way as one with an empty body.
    EXPECT_FALSE(PeerLinkDataChunk::initForReading().decodedObject());
}

TEST(PeerLinkDataChunk, FailsOnHeadersAndBodiesItMustNotWaitFor) {
    // The negative and oversized lengths have no body behind them, so a chunk that went on waiting
    // would run dry without failing. The last wire is 12 bytes of PUT and Class text plus
    // kMaxHeaderBytes of filler, so the limit is reached before the source ends.
    const struct {
        const char* name;
        Bytes wire;
    } cases[] = {
        {"not PUT", text("GET\r\nContent-Type: application/json\r\nContent-Length:2\r\n\r\n{}")},
        {"lower-case content type name", text("PUT\r\ncontent-type: application/json\r\nContent-Length:2\r\n\r\n{}")},
        {"unknown content type", text("PUT\r\nContent-Type: text/plain\r\nContent-Length:2\r\n\r\n{}")},
        {"name without colon", text("PUT\r\n: application/json\r\n\r\n")},
        {"not UTF-8", text("PUT\r\nClass: \xff\xfe\r\nContent-Type: application/json\r\nContent-Length:2\r\n\r\n{}")},
        {"negative length", text("PUT\r\nContent-Type: application/json\r\nContent-Length:-5\r\n\r\n")},
        {"body over the limit", text("PUT\r\nContent-Type: application/json\r\nContent-Length:999999999999\r\n\r\n")},
        {"header that never ends", text("PUT\r\nClass: " + std::string(PeerLinkDataChunk::kMaxHeaderBytes, 'x'))},
    };
    for (const auto& c : cases) {
        Source source{c.wire};
        PeerLinkDataChunk chunk = readOne(source);
        // readOne() also stops on a dry source, so hasFailed() is what shows that the chunk
        // rejected the message itself.
        EXPECT_TRUE(chunk.hasFailed()) << c.name;
        EXPECT_FALSE(chunk.isTransmissionComplete()) << c.name;
        EXPECT_LE(source.pos, PeerLinkDataChunk::kMaxHeaderBytes) << c.name;
    }
}

TEST(PeerLinkDataChunk, RefusesBodiesThatDoNotDecode) {
    // The brackets balance, so it is the 100 levels of nesting that get this text refused.
    const std::string deep = std::string(100, '[') + std::string(100, ']');
    // In turn: an object cut off midway, a bare number as root, nesting too deep, and text left
    // over after a finished object.
    for (const std::string& body : {std::string("{\"a\":"), std::string("42"), deep, std::string("{} trailing")}) {
        Source source{message("Content-Type: application/json\r\nContent-Length:" + std::to_string(body.size()) + "\r\n",
                              text(body))};
        PeerLinkDataChunk chunk = readOne(source);
        // The stated length is right, so the transmission ends normally; the bad content shows up
        // just in decodedObject().
        ASSERT_TRUE(chunk.isTransmissionComplete()) << body;
        EXPECT_FALSE(chunk.decodedObject()) << body;
    }
    Source archive{message("Content-Type: application/octet-stream\r\nContent-Length:4\r\n", text("junk"))};
    EXPECT_FALSE(readOne(archive).decodedObject());
}

TEST(ScanBonjourConnectionHeaders, ParsesNameValueLines) {
    std::map<std::string, std::string> headers;
    size_t pos = 0;
    // The text starts with the CRLF that would follow PUT. A repeated name keeps its last value,
    // the blank after a colon is dropped, and a blank at the end of a value is kept.
    ASSERT_TRUE(scanBonjourConnectionHeaders("\r\nA: 1\r\nB:two words \r\nA: 3\r\n\r\n", pos, &headers));
    EXPECT_EQ(headers, (std::map<std::string, std::string>{{"A", "3"}, {"B", "two words "}}));
    pos = 0;
    // The map still holds A and B from the call above, so finding it empty afterwards shows that a
    // successful scan replaces the contents instead of adding to them.
    ASSERT_TRUE(scanBonjourConnectionHeaders(" \r\n ", pos, &headers));
    EXPECT_TRUE(headers.empty());
    pos = 0;
    headers = {{"kept", "x"}};
    // An empty name fails the scan, and the two checks below require that position and map are
    // left as they were.
    EXPECT_FALSE(scanBonjourConnectionHeaders("\r\n:value\r\n", pos, &headers));
    EXPECT_EQ(pos, 0u);
    EXPECT_EQ(headers.size(), 1u);
}
