/*
 * Reads a device's facts from the hardware layer through one address pattern: a selector, the
 * scope for the device's direction, and element 0. Init comes first, since it sets the ID and
 * direction that the other methods build their queries from. It also caches three facts, of which
 * SetBufferSize refreshes one; the channel count and the name are queried afresh on each call.
 */
#include "helper/PlayThrough/AudioDevice.h"

#include <cstring>
#include <vector>

#include "catalogue/StandardSelectors.h"
#include "platform/coreaudio/AudioHardware.h"

namespace playthrough {

using namespace platform;

namespace {

using zelmar::catalogue::kBufferFrameSize;
using zelmar::catalogue::kSafetyOffset;
using zelmar::catalogue::kStreamConfiguration;
constexpr AudioObjectPropertySelector kStreamFormat = zelmar::catalogue::kStreamVirtualFormat;
constexpr AudioObjectPropertySelector kDeviceName = zelmar::catalogue::kDeviceNameCString;

// A stream configuration is a flat buffer list: the buffer count (4 bytes, padded to 8), then
// per buffer its channel count, byte size and data pointer (16 bytes).
constexpr size_t kBufferListHeader = 8;
constexpr size_t kBufferRecord = 16;

}  // namespace

AudioObjectPropertyScope AudioDevice::scope() const {
    return isInputDevice ? kAudioObjectPropertyScopeInput : kAudioObjectPropertyScopeOutput;
}

void AudioDevice::Init(AudioObjectID id, bool isInput) {
    deviceID = id;
    isInputDevice = isInput;
    // Cleared before the reads so that a record initialised again keeps nothing from its previous
    // device when a read fails.
    safetyOffset = 0;
    bufferSizeFrames = 0;
    streamFormat = {};
    if (deviceID == 0) return;

    AudioObjectPropertyAddress address{kSafetyOffset, scope(), 0};
    UInt32 size = sizeof(safetyOffset);
    AudioObjectGetPropertyData(deviceID, &address, 0, nullptr, &size, &safetyOffset);
    address.mSelector = kBufferFrameSize;
    // The size goes in as the room available and comes back as the bytes written, so it is set
    // again before each read.
    size = sizeof(bufferSizeFrames);
    AudioObjectGetPropertyData(deviceID, &address, 0, nullptr, &size, &bufferSizeFrames);
    address.mSelector = kStreamFormat;
    size = sizeof(streamFormat);
    AudioObjectGetPropertyData(deviceID, &address, 0, nullptr, &size, &streamFormat);
}

OSStatus AudioDevice::SetBufferSize(UInt32 frames) {
    AudioObjectPropertyAddress address{kBufferFrameSize, scope(), 0};
    AudioObjectSetPropertyData(deviceID, &address, 0, nullptr, sizeof(frames), &frames);
    UInt32 size = sizeof(bufferSizeFrames);
    // The field takes the size the device reports, which can differ from the frames asked for.
    return AudioObjectGetPropertyData(deviceID, &address, 0, nullptr, &size, &bufferSizeFrames);
}

UInt32 AudioDevice::CountChannels() const {
    AudioObjectPropertyAddress address{kStreamConfiguration, scope(), 0};
    UInt32 size = 0;
    if (AudioObjectGetPropertyDataSize(deviceID, &address, 0, nullptr, &size) != 0 || size < kBufferListHeader) return 0;
    std::vector<uint8_t> data(size);
    if (AudioObjectGetPropertyData(deviceID, &address, 0, nullptr, &size, data.data()) != 0) return 0;
    // The second call may shorten the size; below the header length, the unsigned subtraction that
    // follows would wrap.
    if (size < kBufferListHeader) return 0;
    UInt32 buffers = 0;
    std::memcpy(&buffers, data.data(), sizeof(buffers));
    // Only the records the answer really holds count.
    const size_t held = (size - kBufferListHeader) / kBufferRecord;
    UInt32 channels = 0;
    // An answer of 40 bytes holds (40 - 8) / 16 = 2 records; with 2 and 6 channels the sum is 8,
    // even if the header claims 3 buffers.
    for (size_t i = 0; i < buffers && i < held; ++i) {
        UInt32 n = 0;
        std::memcpy(&n, data.data() + kBufferListHeader + i * kBufferRecord, sizeof(n));
        channels += n;
    }
    return channels;
}

char* AudioDevice::GetName(char* buffer, UInt32 maxLength) const {
    if (buffer == nullptr || maxLength == 0) return buffer;
    AudioObjectPropertyAddress address{kDeviceName, scope(), 0};
    UInt32 size = maxLength;
    if (AudioObjectGetPropertyData(deviceID, &address, 0, nullptr, &size, buffer) != 0) size = 0;
    // With maxLength 16, a size of 5 terminates at index 5, a size of 16 overwrites index 15, and
    // a failed read leaves an empty string.
    buffer[size < maxLength ? size : maxLength - 1] = '\0';
    return buffer;
}

}  // namespace playthrough
