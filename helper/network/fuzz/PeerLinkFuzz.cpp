// libFuzzer target for what a network peer controls: the framed-message reader (header
// scanning, size limits, JSON bodies) and the keyed-archive reader. The first byte chooses:
// odd, the rest is one archive; even, the rest is a byte stream of framed messages, read as a
// connection reads them.
#include <cstdint>
#include <cstring>

#include "platform/foundation/KeyedArchive.h"
#include "helper/network/PeerLinkDataChunk.h"

using namespace zelmar::network;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const uint8_t mode = data[0];
    ++data;
    --size;
    if (mode & 1) {
        platform::KeyedUnarchiver::unarchiveObjectWithData(data, size, {}, nullptr);
        return 0;
    }
    // Reads arrive in pieces of at most `step` bytes, as a stream hands them out.
    const size_t step = 1 + (mode >> 1) % 64;
    size_t pos = 0;
    while (pos < size) {
        PeerLinkDataChunk chunk = PeerLinkDataChunk::initForReading();
        while (!chunk.isTransmissionComplete() && !chunk.hasFailed()) {
            const ssize_t n = chunk.readWith([&](uint8_t* out, size_t want) {
                const size_t k = std::min({want, size - pos, step});
                std::memcpy(out, data + pos, k);
                pos += k;
                return static_cast<ssize_t>(k);
            });
            if (n <= 0) break;
        }
        if (!chunk.isTransmissionComplete()) break;
        chunk.decodedObject();
    }
    return 0;
}
