/*
 * Converts a channel map between its stored form and the property value, a plain array of SInt32,
 * and checks a whole value before the caller's map changes.
 */
#include "platform/audio/ChannelMap.h"

#include <algorithm>
#include <cstring>

namespace platform {

OSStatus ChannelMap::parse(const void* data, UInt32 size, ChannelMap& out) {
    if (size % sizeof(SInt32) != 0 || (size > 0 && data == nullptr)) return kAudio_ParamError;
    const UInt32 count = size / static_cast<UInt32>(sizeof(SInt32));
    if (count > kMaxChannels) return kAudioUnitErr_InvalidPropertyValue;
    // Entries are read and checked in a local map, so out keeps its old content on an error. A
    // value of size 0 passes and yields the identity.
    ChannelMap map;
    if (count > 0) std::memcpy(map.entries_.data(), data, size);
    for (UInt32 k = 0; k < count; ++k)
        if (map.entries_[k] < -1) return kAudioUnitErr_InvalidPropertyValue;
    map.size_ = count;
    out = map;
    return 0;
}

UInt32 ChannelMap::byteSize(UInt32 channels) const {
    return (size_ ? size_ : channels) * static_cast<UInt32>(sizeof(SInt32));
}

OSStatus ChannelMap::write(UInt32 channels, void* outData, UInt32* ioSize) const {
    if (outData == nullptr || ioSize == nullptr) return kAudio_ParamError;
    const UInt32 count = size_ ? size_ : channels;
    // A short buffer gets only the entries that fit: 10 bytes take 2 of them, and ioSize comes
    // back as 8.
    const UInt32 fits = std::min<UInt32>(count, *ioSize / static_cast<UInt32>(sizeof(SInt32)));
    auto* out = static_cast<SInt32*>(outData);
    for (UInt32 k = 0; k < fits; ++k) out[k] = source(k);
    *ioSize = fits * static_cast<UInt32>(sizeof(SInt32));
    return 0;
}

}  // namespace platform
