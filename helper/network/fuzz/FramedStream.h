#pragma once

// Shared by the network harnesses: a byte stream of framed messages read as a connection reads
// them, in pieces of at most `step` bytes.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>

#include "helper/network/PeerLinkDataChunk.h"

namespace zelmar::network::fuzz {

// Hands each decoded message to `take` (nothing for a body that does not decode) until the stream
// ends, a message fails, or `take` answers false.
inline void readFramedMessages(const uint8_t* data, size_t size, size_t step,
                               const std::function<bool(const std::optional<platform::PlistValue>&)>& take) {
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
        if (!chunk.isTransmissionComplete() || !take(chunk.decodedObject())) return;
    }
}

}  // namespace zelmar::network::fuzz
