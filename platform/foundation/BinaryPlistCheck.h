#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace platform {

// A structural check of a binary property list, made before the bytes reach the property-list
// reader. The reader builds every reference it meets afresh, so a few hundred bytes that refer to
// one array many times over could make it build millions of nodes, a long chain of references
// could recurse deeply, and a string holding a NUL character stops the process. This walk over the
// object table checks offsets and lengths, bounds the nesting, refuses reference cycles and NUL
// characters in strings, and counts the nodes the reader would build.
class BinaryPlistCheck {
public:
    BinaryPlistCheck(const uint8_t* p, size_t n) : p_(p), n_(n) {}

    // Answers whether the bytes may be handed to the reader; `error` says why not.
    bool run(size_t maxNodes, int maxDepth, std::string& error) {
        maxNodes_ = maxNodes;
        maxDepth_ = maxDepth;
        if (n_ < 8 + 1 + 32 || std::memcmp(p_, "bplist00", 8) != 0) return set(error, "not a binary property list");
        const uint8_t* trailer = p_ + n_ - 32;
        offsetSize_ = trailer[6];
        refSize_ = trailer[7];
        numObjects_ = be(trailer + 8, 8);
        const uint64_t top = be(trailer + 16, 8);
        tableOffset_ = be(trailer + 24, 8);
        if (offsetSize_ < 1 || offsetSize_ > 8 || refSize_ < 1 || refSize_ > 8) return set(error, "bad integer sizes");
        if (numObjects_ == 0 || top >= numObjects_) return set(error, "bad object count or top object");
        const uint64_t limit = n_ - 32;
        if (tableOffset_ < 9 || tableOffset_ > limit || numObjects_ > (limit - tableOffset_) / offsetSize_)
            return set(error, "offset table out of range");
        state_.assign(numObjects_, 0);
        nodes_.assign(numObjects_, 0);
        uint64_t total = 0;
        if (!visit(top, 0, total, error)) return false;
        return true;
    }

private:
    static uint64_t be(const uint8_t* p, size_t size) {
        uint64_t v = 0;
        for (size_t i = 0; i < size; ++i) v = (v << 8) | p[i];
        return v;
    }

    static bool set(std::string& error, const char* why) {
        error = why;
        return false;
    }

    bool visit(uint64_t index, int depth, uint64_t& total, std::string& error) {
        if (depth > maxDepth_) return set(error, "property list nested too deeply");
        if (state_[index] == 1) return set(error, "reference cycle in property list");
        if (state_[index] == 2) {
            total += nodes_[index];
            return total <= maxNodes_ || set(error, "property list too large when expanded");
        }
        const uint64_t offset = be(p_ + tableOffset_ + index * offsetSize_, offsetSize_);
        if (offset < 8 || offset >= tableOffset_) return set(error, "object offset out of range");
        const uint8_t marker = p_[offset];
        const unsigned type = marker >> 4;
        uint64_t own = 1;
        uint64_t count = marker & 0x0F;
        uint64_t pos = offset + 1;
        if (count == 0x0F && (type == 0x5 || type == 0x6 || type == 0xA || type == 0xC || type == 0xD)) {
            if (pos >= tableOffset_ || (p_[pos] >> 4) != 0x1) return set(error, "bad object length");
            const size_t len = size_t{1} << (p_[pos] & 0x0F);
            if (len > 8 || pos + 1 + len > tableOffset_) return set(error, "bad object length");
            count = be(p_ + pos + 1, len);
            pos += 1 + len;
        }
        if (type == 0x5 || type == 0x6) {
            // The reader cannot hold text with a NUL character in it (it stops the process).
            const uint64_t unit = type == 0x6 ? 2 : 1;
            if (count > (tableOffset_ - pos) / unit) return set(error, "string runs past its data");
            for (uint64_t i = 0; i < count; ++i) {
                const uint8_t* c = p_ + pos + i * unit;
                if (c[0] == 0 && (unit == 1 || c[1] == 0)) return set(error, "string with a NUL character");
            }
        }
        if (marker == 0x33) {
            // The reader takes a date as 32-bit whole seconds: one outside them (or no number)
            // would come out as another date, which could not be written back either.
            if (pos + 8 > tableOffset_) return set(error, "date runs past its data");
            const uint64_t bits = be(p_ + pos, 8);
            double seconds = 0;
            std::memcpy(&seconds, &bits, sizeof seconds);
            if (!(seconds >= -2147483648.0 && seconds < 2147483648.0)) return set(error, "date out of range");
        }
        if (type == 0xA || type == 0xC || type == 0xD) {
            const uint64_t refs = type == 0xD ? 2 : 1;
            if (count > (tableOffset_ - pos) / (refs * refSize_)) return set(error, "container runs past its data");
            state_[index] = 1;
            for (uint64_t i = 0; i < count * refs; ++i) {
                const uint64_t child = be(p_ + pos + i * refSize_, refSize_);
                if (child >= numObjects_) return set(error, "object reference out of range");
                uint64_t sub = 0;
                if (!visit(child, depth + 1, sub, error)) return false;
                own += sub;
                if (own > maxNodes_) return set(error, "property list too large when expanded");
            }
        }
        state_[index] = 2;
        nodes_[index] = own;
        total += own;
        return total <= maxNodes_ || set(error, "property list too large when expanded");
    }

    const uint8_t* p_;
    size_t n_;
    size_t maxNodes_ = 0;
    int maxDepth_ = 0;
    unsigned offsetSize_ = 0, refSize_ = 0;
    uint64_t numObjects_ = 0, tableOffset_ = 0;
    std::vector<uint8_t> state_;   // 0 not seen, 1 on the current path, 2 done
    std::vector<uint64_t> nodes_;  // nodes built for a finished object
};

}  // namespace platform
