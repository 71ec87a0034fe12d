/*
 * Appends values to one byte buffer, choosing for each count, length or integer the shortest form
 * that holds it. A map or array header only announces its entries, so the caller must then write
 * exactly that many.
 */
#include "helper/network/MessagePackWriter.h"

#include <bit>

namespace zelmar::network {

// Takes the highest wanted byte first: 0x1234 with byteCount 2 appends 12 then 34 hex.
void MessagePackWriter::bigEndian(uint64_t value, int byteCount) {
    for (int shift = 8 * (byteCount - 1); shift >= 0; shift -= 8) bytes_.push_back(static_cast<uint8_t>(value >> shift));
}

// Up to fixLimit the count sits in the low bits of the marker, so fixBase must have those bits
// clear: a map of 3 is 83 hex, one of 16 is DE 00 10.
void MessagePackWriter::header(size_t count, uint8_t fixBase, size_t fixLimit, uint8_t marker16, uint8_t marker32) {
    if (count <= fixLimit) {
        bytes_.push_back(static_cast<uint8_t>(fixBase | count));
    } else if (count <= 0xFFFF) {
        bytes_.push_back(marker16);
        bigEndian(count, 2);
    } else {
        bytes_.push_back(marker32);
        bigEndian(count, 4);
    }
}

void MessagePackWriter::map(size_t count) { header(count, 0x80, 15, 0xDE, 0xDF); }

void MessagePackWriter::array(size_t count) { header(count, 0x90, 15, 0xDC, 0xDD); }

void MessagePackWriter::string(std::string_view text) {
    // Length in bytes, not characters: 31 still fits the marker (BF hex), 32 takes D9 20.
    const size_t n = text.size();
    if (n <= 31) {
        bytes_.push_back(static_cast<uint8_t>(0xA0 | n));
    } else if (n <= 0xFF) {
        bytes_.push_back(0xD9);
        bigEndian(n, 1);
    } else if (n <= 0xFFFF) {
        bytes_.push_back(0xDA);
        bigEndian(n, 2);
    } else {
        bytes_.push_back(0xDB);
        bigEndian(n, 4);
    }
    bytes_.insert(bytes_.end(), text.begin(), text.end());
}

void MessagePackWriter::unsignedInteger(uint64_t value) {
    // Small values are their own marker: 127 is 7F hex, 128 becomes CC 80.
    if (value < 0x80) {
        bytes_.push_back(static_cast<uint8_t>(value));
    } else if (value <= 0xFF) {
        bytes_.push_back(0xCC);
        bigEndian(value, 1);
    } else if (value <= 0xFFFF) {
        bytes_.push_back(0xCD);
        bigEndian(value, 2);
    } else if (value <= 0xFFFFFFFF) {
        bytes_.push_back(0xCE);
        bigEndian(value, 4);
    } else {
        bytes_.push_back(0xCF);
        bigEndian(value, 8);
    }
}

void MessagePackWriter::float32(float value) {
    bytes_.push_back(0xCA);
    bigEndian(std::bit_cast<uint32_t>(value), 4);
}

}  // namespace zelmar::network
