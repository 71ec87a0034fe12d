#pragma once

#include <cstdint>
#include <type_traits>

#include "platform/coreaudio/CoreAudioTypes.h"

namespace zelmar {

using platform::AudioStreamBasicDescription;
using platform::AudioValueRange;

// The fixed-size value types that typed reads and value properties accept: each has a blank value
// (its default) and an equality. A stream format compares its eight 32-bit fields and ignores the
// sample rate; a range compares both bounds.
template <typename T>
concept BlankInit = std::is_same_v<T, uint32_t> || std::is_same_v<T, float> || std::is_same_v<T, double> ||
                    std::is_same_v<T, bool> || std::is_same_v<T, AudioStreamBasicDescription> ||
                    std::is_same_v<T, AudioValueRange>;

template <BlankInit T>
bool blankEquals(const T& a, const T& b) {
    if constexpr (std::is_same_v<T, AudioStreamBasicDescription>) {
        return a.mFormatID == b.mFormatID && a.mFormatFlags == b.mFormatFlags && a.mBytesPerPacket == b.mBytesPerPacket &&
               a.mFramesPerPacket == b.mFramesPerPacket && a.mBytesPerFrame == b.mBytesPerFrame &&
               a.mChannelsPerFrame == b.mChannelsPerFrame && a.mBitsPerChannel == b.mBitsPerChannel &&
               a.mReserved == b.mReserved;
    } else if constexpr (std::is_same_v<T, AudioValueRange>) {
        return a.mMinimum == b.mMinimum && a.mMaximum == b.mMaximum;
    } else {
        return a == b;
    }
}

// Absent equals absent; present values compare by the type's equality.
template <BlankInit T>
bool optionalBlankEquals(const std::optional<T>& a, const std::optional<T>& b) {
    if (!a || !b) return !a && !b;
    return blankEquals(*a, *b);
}

}  // namespace zelmar
