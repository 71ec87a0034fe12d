/*
 * Frames one object as a text header plus a body, and rebuilds the object from received bytes. For
 * sending, initWithObject encodes everything into _data and writeToOutputStream drains it step by
 * step. For receiving, readWith feeds a chunk from initForReading; when the header is complete,
 * _decodeHeader sets the encoding and _totalBytes, which bounds the body reads. Check hasFailed()
 * after each read, since the read that causes a failure still returns its byte count, and call
 * decodedObject once isTransmissionComplete() is true.
 */
#include "helper/network/PeerLinkDataChunk.h"

#include <algorithm>
#include <cstdio>
#include <iostream>

#include "platform/foundation/Diagnostics.h"
#include "platform/foundation/KeyedArchive.h"
#include "helper/network/JSONPlist.h"

namespace zelmar::network {

using platform::Bytes;
using platform::PlistValue;

namespace {

constexpr const char* kOctetStream = "application/octet-stream";
constexpr const char* kJSON = "application/json";

bool isSkipped(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }
bool isLineEnd(char c) { return c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

void skip(std::string_view text, size_t& pos) {
    while (pos < text.size() && isSkipped(text[pos])) ++pos;
}

// Gathers each code point in cp, so that overlong forms, surrogates and values above 10FFFF hex
// are refused as well as broken sequences.
bool validUTF8(const uint8_t* p, size_t n) {
    size_t i = 0;
    while (i < n) {
        const uint8_t c = p[i];
        size_t extra;
        uint32_t cp;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            extra = 1;
            cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            extra = 2;
            cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            extra = 3;
            cp = c & 0x07;
        } else {
            return false;
        }
        // n - i counts the lead byte too, so a 3-byte form (extra 2) needs at least 3 bytes left.
        // This keeps p[i + k] inside the buffer.
        if (extra >= n - i) return false;
        for (size_t k = 1; k <= extra; ++k) {
            if ((p[i + k] & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (p[i + k] & 0x3F);
        }
        // Smallest code point that needs this many continuation bytes: C0 80 decodes to 0, which
        // is below 0x80 for extra 1, and is refused.
        static const uint32_t minimum[] = {0, 0x80, 0x800, 0x10000};
        if (cp < minimum[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += extra + 1;
    }
    return true;
}

// A decimal integer with an optional sign and nothing else; none otherwise.
std::optional<long long> parseInteger(const std::string& s) {
    size_t i = 0;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    // Empty text or a lone sign has no digits and gives none.
    if (i == s.size()) return std::nullopt;
    unsigned long long v = 0;
    for (; i < s.size(); ++i) {
        if (s[i] < '0' || s[i] > '9') return std::nullopt;
        if (v > (1ULL << 62)) return negative ? std::optional<long long>(-1) : std::optional<long long>(1LL << 62);
        v = v * 10 + static_cast<unsigned>(s[i] - '0');
    }
    const long long value = static_cast<long long>(std::min<unsigned long long>(v, 1ULL << 62));
    return negative ? -value : value;
}

}  // namespace

// Integers, reals and booleans share one name, and a type without a case here becomes NSNull.
// _decodeHeader does not use the Class line, so the name has no effect on decoding.
std::string peerLinkClassName(const PlistValue& object) {
    using T = PlistValue::Type;
    switch (object.type()) {
        case T::Dictionary: return "NSDictionary";
        case T::Array: return "NSArray";
        case T::String: return "NSString";
        case T::Data: return "NSData";
        case T::Integer:
        case T::Real:
        case T::Bool: return "NSNumber";
        case T::Date: return "NSDate";
        default: return "NSNull";
    }
}

std::optional<PeerLinkDataChunk> PeerLinkDataChunk::initWithObject(const PlistValue& object, int encoding,
                                                                   PeerLinkError* error) {
    PeerLinkDataChunk chunk;
    // The cast lets any int through; _encodeObject turns down values other than 0 and 1.
    chunk._encoding = static_cast<PeerLinkContentType>(encoding);
    if (!chunk._encodeObject(object, error)) return std::nullopt;
    return chunk;
}

std::optional<PeerLinkDataChunk> PeerLinkDataChunk::initWithObject(const PlistValue& object,
                                                                   PeerLinkContentType encoding,
                                                                   PeerLinkError* error) {
    return initWithObject(object, static_cast<int>(encoding), error);
}

PeerLinkDataChunk PeerLinkDataChunk::initForReading() {
    PeerLinkDataChunk chunk;
    // The header is appended one byte at a time, and the reserve avoids repeated reallocation
    // meanwhile.
    chunk._data.reserve(1000);
    return chunk;
}

// Encodes the body first, because the header states its length. On failure _data and the counters
// stay untouched.
bool PeerLinkDataChunk::_encodeObject(const PlistValue& object, PeerLinkError* error) {
    auto failWith = [&](std::string description) {
        if (error) *error = PeerLinkError{PeerLinkDataConnectionErrorDomain, 1, std::move(description)};
        return false;
    };
    Bytes body;
    const char* type = nullptr;
    if (_encoding == PeerLinkContentType::keyedArchive) {
        auto archive = platform::KeyedArchiver::archivedDataWithRootObject(object);
        if (!archive) return failWith("Object " + object.describe() + " does not conform to NSCoding");
        body = std::move(*archive);
        type = kOctetStream;
    } else if (_encoding == PeerLinkContentType::json) {
        auto text = jsonTextFromPlist(object);
        if (!text) return failWith("Object " + object.describe() + " is not a valid root object for JSON serialization");
        body.assign(text->begin(), text->end());
        type = kJSON;
    } else {
        return failWith("Unknown encoding type " + std::to_string(static_cast<int>(_encoding)));
    }
    // The empty line at the end is what _hasCompleteHeader waits for. Content-Length needs no
    // blank after its colon, as the scanner skips zero or more. A dictionary with a 2-byte JSON
    // body gives a 98-byte header (sequence number 0), so _totalBytes is 100.
    const std::string header = "PUT\r\nClass: " + peerLinkClassName(object) + "\r\nContent-Type: " + type +
                               "\r\nSequence-Number: " + std::to_string(static_cast<long>(_sequenceNumber)) +
                               "\r\nContent-Length:" + std::to_string(static_cast<long>(body.size())) + "\r\n\r\n";
    _contentLength = body.size();
    _rangeOfHeaderLength = header.size();
    _totalBytes = header.size() + body.size();
    _data.reserve(_totalBytes);
    _data.assign(header.begin(), header.end());
    _data.insert(_data.end(), body.begin(), body.end());
    return true;
}

ssize_t PeerLinkDataChunk::writeToOutputStream(platform::OutputStream& stream) {
    const uint64_t remaining = _data.size() - _numberOfTransferredBytes;
    // A result of 0 can mean that all is sent or that the stream is blocked;
    // isTransmissionComplete() tells them apart.
    if (remaining == 0) return 0;
    if (!stream.hasSpaceAvailable() && _closeOnBlockedWrite) return 0;
    const ssize_t written = stream.write(_data.data() + _numberOfTransferredBytes, remaining);
    // A stream may take only part of the bytes; the next call goes on from this offset. Errors
    // leave it unchanged.
    if (written > 0) _numberOfTransferredBytes += static_cast<uint64_t>(written);
    return written;
}

ssize_t PeerLinkDataChunk::readFromInputStream(platform::InputStream& stream) {
    return readWith([&stream](uint8_t* buffer, size_t length) { return stream.read(buffer, length); });
}

ssize_t PeerLinkDataChunk::readWith(const std::function<ssize_t(uint8_t*, size_t)>& read) {
    // A refused header leaves _totalBytes at 0 with the header length already set, so without this
    // check the subtraction below would wrap and reading would go on.
    if (hasFailed()) return -1;
    // A header length of 0 doubles as the mark that the closing empty line has not arrived.
    const bool headerIncomplete = _rangeOfHeaderLength == 0;
    const size_t wanted =
        headerIncomplete ? 1 : static_cast<size_t>(std::min<uint64_t>(_totalBytes - _numberOfTransferredBytes, kReadSize));
    uint8_t buffer[kReadSize];
    const ssize_t n = read(buffer, wanted);
    if (n <= 0) return n;
    // For example, with 100 bytes held, 50000 announced and full reads of 16384, the reserves are
    // 16484, then 32968 (twice the size), then 50000 (the cap).
    if (!headerIncomplete && _data.capacity() < _data.size() + static_cast<size_t>(n)) {
        // Grow as a vector would, but never beyond the announced message: memory follows what
        // actually arrived and stays within the body limit.
        _data.reserve(static_cast<size_t>(
            std::min<uint64_t>(_totalBytes, std::max<uint64_t>(2 * _data.size(), _data.size() + static_cast<size_t>(n)))));
    }
    _data.insert(_data.end(), buffer, buffer + n);
    if (headerIncomplete) {
        // The end is tested before the limit, so a header that finishes on exactly its 8192nd byte
        // is still accepted.
        if (_hasCompleteHeader()) _decodeHeader();
        else if (_data.size() >= kMaxHeaderBytes) fail("header longer than " + std::to_string(kMaxHeaderBytes) + " bytes");
    }
    // Counted after decoding, so a message with an empty body is complete as soon as its header
    // is.
    _numberOfTransferredBytes += static_cast<uint64_t>(n);
    return n;
}

bool PeerLinkDataChunk::_hasCompleteHeader() {
    // Header bytes arrive one at a time, so the end can only be at the end of what is here.
    static const uint8_t end[] = {'\r', '\n', '\r', '\n'};
    // The size test comes first because end() - 4 would otherwise point before the buffer.
    if (_data.size() < 4 || !std::equal(end, end + 4, _data.end() - 4)) return false;
    _rangeOfHeaderLength = _data.size();
    return true;
}

void PeerLinkDataChunk::fail(const std::string& why) {
    // The first reason is kept. An empty reason would not register, since hasFailed() tests this
    // string.
    if (_failure.empty()) _failure = why;
}

void PeerLinkDataChunk::_decodeHeader() {
    if (!validUTF8(_data.data(), _rangeOfHeaderLength)) {
        platform::diagnosticLine("Error decoding header, not a valid NSString");
        return fail("header is not valid UTF-8");
    }
    const std::string text(_data.begin(), _data.begin() + static_cast<long>(_rangeOfHeaderLength));
    size_t pos = 0;
    skip(text, pos);
    static const std::string put = "PUT";
    // The length test keeps std::equal from reading past the text. Only the received letters are
    // upper-cased, so "put" matches too.
    if (text.size() - pos < put.size() ||
        !std::equal(put.begin(), put.end(), text.begin() + static_cast<long>(pos),
                    [](char a, char b) { return a == std::toupper(static_cast<unsigned char>(b)); }))
        return fail("header does not start with PUT");
    pos += put.size();
    std::map<std::string, std::string> headers;
    if (!scanBonjourConnectionHeaders(text, pos, &headers)) return fail("header lines cannot be parsed");

    auto type = headers.find("Content-Type");
    // Names and values are compared exactly, including case.
    if (type != headers.end() && type->second == kJSON) {
        _encoding = PeerLinkContentType::json;
    } else if (type != headers.end() && type->second == kOctetStream) {
        _encoding = PeerLinkContentType::keyedArchive;
    } else {
        platform::diagnosticLine("Unknown transport type: " + (type != headers.end() ? type->second : std::string("(null)")));
        return fail("unknown content type");
    }
    long long length = 0;
    // A missing or unreadable length counts as 0, which makes the message header only.
    if (auto it = headers.find("Content-Length"); it != headers.end()) length = parseInteger(it->second).value_or(0);
    if (length < 0) return fail("negative content length");
    // Checked before _totalBytes is set, so a refused message never counts as complete and no body
    // byte is read for it.
    if (static_cast<uint64_t>(length) > _maximumBodyBytes)
        return fail("body of " + std::to_string(length) + " bytes is longer than the " +
                    std::to_string(_maximumBodyBytes) + " allowed");
    _contentLength = static_cast<uint64_t>(length);
    _totalBytes = _contentLength + _rangeOfHeaderLength;
}

std::optional<PlistValue> PeerLinkDataChunk::decodedObject() const {
    // _totalBytes is 0 until a header has been accepted, so this also covers failed messages. A
    // chunk built for sending passes at once, as its _data is already whole.
    if (_totalBytes == 0 || _data.size() < _totalBytes) {
        platform::diagnosticLine("Insufficient data received yet for decoding object");
        return std::nullopt;
    }
    const uint8_t* body = _data.data() + _rangeOfHeaderLength;
    std::string why;
    std::optional<PlistValue> object;
    if (_encoding == PeerLinkContentType::keyedArchive) {
        object = platform::KeyedUnarchiver::unarchiveObjectWithData(body, _contentLength, {}, &why);
    } else if (_encoding == PeerLinkContentType::json) {
        // The JSON reader's default limits on depth and number of values apply here.
        object = plistFromJSONText(body, _contentLength, &why);
    }
    if (!object) platform::diagnosticLine("Unable to decode object" + (why.empty() ? std::string() : ": " + why));
    return object;
}

// Collects into a local map and moves position only at the end, which is how a failure leaves both
// arguments untouched. A repeated name keeps its last value.
bool scanBonjourConnectionHeaders(std::string_view text, size_t& position, std::map<std::string, std::string>* headers) {
    size_t pos = position;
    std::map<std::string, std::string> found;
    skip(text, pos);
    while (pos < text.size()) {
        // The name runs up to the next colon (line ends included, as the scanner does).
        const size_t colon = text.find(':', pos);
        // Without a further colon the rest of the text is taken as a name with no value: it adds
        // no entry, and the scan ends successfully.
        const size_t nameEnd = colon == std::string_view::npos ? text.size() : colon;
        if (nameEnd == pos) return false;  // nothing before the colon: position stays
        const std::string name(text.substr(pos, nameEnd - pos));
        pos = nameEnd;
        if (pos < text.size()) ++pos;  // the colon
        skip(text, pos);
        size_t valueEnd = pos;
        while (valueEnd < text.size() && !isLineEnd(text[valueEnd])) ++valueEnd;
        // From "Content-Length:2" and a line end this stores "2"; the line end stays out because
        // isLineEnd stops at the carriage return.
        if (valueEnd > pos) found[name] = std::string(text.substr(pos, valueEnd - pos));
        pos = valueEnd;
        // Skipping the line ends here lets the loop finish on the header's closing empty line
        // instead of looking for another name.
        skip(text, pos);
    }
    position = pos;
    if (headers) *headers = std::move(found);
    return true;
}

}  // namespace zelmar::network
