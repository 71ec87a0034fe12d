// What a network peer controls: a byte stream of framed messages (header scanning, size limits,
// archive and JSON bodies), read in pieces as a connection reads them. The first byte sets the
// size of the pieces.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "helper/network/PeerLinkDataChunk.h"
#include "platform/foundation/fuzz/FuzzSupport.h"

using namespace zelmar::network;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const size_t step = 1 + data[0] % 64;
    ++data;
    --size;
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
