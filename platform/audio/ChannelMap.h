#pragma once

#include <array>
#include <cstddef>

#include "platform/audio/AudioUnitTypes.h"

namespace platform {

// A unit's channel map (kAudioOutputUnitProperty_ChannelMap): for each channel on one side, the
// channel on the other side that it takes, or -1 for silence. Until one is set, every channel takes
// its own.
class ChannelMap {
public:
    static constexpr size_t kMaxChannels = 256;

    // Channel k's source: its entry (-1 past the entries), or k itself without a map.
    SInt32 source(UInt32 k) const {
        if (size_ == 0) return static_cast<SInt32>(k);
        return k < size_ ? entries_[k] : -1;
    }
    void clear() { size_ = 0; }

    // Reads a property value: whole SInt32 entries, at most kMaxChannels, none below -1.
    static OSStatus parse(const void* data, UInt32 size, ChannelMap& out);
    // The property's size and value: the entries, or the identity over `channels` without a map.
    UInt32 byteSize(UInt32 channels) const;
    OSStatus write(UInt32 channels, void* outData, UInt32* ioSize) const;

private:
    std::array<SInt32, kMaxChannels> entries_{};
    UInt32 size_ = 0;
};

}  // namespace platform
