#pragma once

#include <cstdint>
#include <string_view>

#include "platform/foundation/PlistValue.h"

namespace zelmar::network {

// Writes MessagePack values, each in its most compact form, one after another: a map or array
// header is followed by its entries (a map's as key, value, key, value...).
class MessagePackWriter {
public:
    void map(size_t count);
    void array(size_t count);
    void string(std::string_view text);
    void unsignedInteger(uint64_t value);
    // Always the 32-bit float form (marker CA hex, then the IEEE bits most significant first).
    void float32(float value);

    const platform::Bytes& bytes() const { return bytes_; }
    platform::Bytes take() { return std::move(bytes_); }

private:
    void header(size_t count, uint8_t fixBase, size_t fixLimit, uint8_t marker16, uint8_t marker32);
    void bigEndian(uint64_t value, int byteCount);

    platform::Bytes bytes_;
};

}  // namespace zelmar::network
