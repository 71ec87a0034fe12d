// What a network peer controls: a byte stream of framed messages (header scanning, size limits,
// archive and JSON bodies), read in pieces as a connection reads them. The first byte sets the
// size of the pieces.
#include <cstdint>

#include "helper/network/fuzz/FramedStream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const size_t step = 1 + data[0] % 64;
    ++data;
    --size;
    zelmar::network::fuzz::readFramedMessages(data, size, step, [](const auto&) { return true; });
    return 0;
}
