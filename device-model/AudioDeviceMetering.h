#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "device-model/AudioChannelMeterData.h"
#include "platform/coreaudio/CoreAudioTypes.h"

namespace zelmar {

class AudioChannelMeterData;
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

private:
    // The meter data of the unit's channels in the order of the block's words, found once (a
    // device makes each channel list once): the inputs with the blank channels passed over, and
    // the outputs. A tick then reads no channel object, only the data, which lies together (see
    // MeterDataBank). The lists they were found in are kept to see that they still are the unit's.
    struct ChannelData {
        const void* inputList = nullptr;
        size_t inputListSize = 0;
        const void* outputList = nullptr;
        size_t outputListSize = 0;
        std::vector<AudioChannelMeterData*> inputs, outputs;
    };
    ChannelData channelData_;
    // The hold modes as last read, for the device and the property values of then.
    struct Holds {
        const AudioDevice* of = nullptr;
        uint64_t values = 0;
        MeterHoldModes modes;
    };
    Holds holds_;
    // The element the block is read at, for the device it was worked out for.
    mutable std::pair<const AudioDevice*, uint32_t> element_{nullptr, 0};
};

}  // namespace zelmar
