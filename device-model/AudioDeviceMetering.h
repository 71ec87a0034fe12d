#pragma once

#include <memory>
#include <optional>

#include "platform/coreaudio/CoreAudioTypes.h"

namespace zelmar {

class AudioDevice;

// The metering of one unit: reads the unit's meter block and updates its meter data. Switched
// off at creation; the application switches it on.
class AudioDeviceMetering {
public:
    explicit AudioDeviceMetering(const std::shared_ptr<AudioDevice>& device) : device(device) {}
    // Reads the block and applies it.
    void refreshMeters();

    // Where the block is read: nothing while switched off or once the unit is gone.
    struct BlockAddress {
        platform::AudioObjectID object = 0;
        platform::AudioObjectPropertyAddress address{};
    };
    std::optional<BlockAddress> blockAddress() const;
    // Updates the unit's meters from a block as read (the custom envelope); a block that cannot be
    // read changes nothing.
    void apply(const platform::PlistRef& block);
    // The same from the block's bytes (the envelope's payload).
    void apply(const uint8_t* block, size_t size);

    std::weak_ptr<AudioDevice> device;
    bool enabled = false;
};

}  // namespace zelmar
