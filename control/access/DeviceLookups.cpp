/*
 * Answers questions about the first entry of the shared device list and about a channel's owner
 * and partner, giving null, false or 0 when there is nothing to ask.
 */
#include "control/access/DeviceLookups.h"

#include "control/access/AudioDevices.h"
#include "device-model/AudioDevice.h"

namespace zelmar::devices {

std::shared_ptr<AudioDevice> firstDevice() { return audioDevices.empty() ? nullptr : audioDevices.front(); }

bool firstDeviceIsChorale() {
    auto d = firstDevice();
    return d && d->isChoraleSystem();
}

int firstDeviceMixerCount() {
    auto d = firstDevice();
    return d ? d->numberOfMixers() : 0;
}

std::shared_ptr<AudioDevice> ownerDevice(const AudioChannel& channel) {
    return std::dynamic_pointer_cast<AudioDevice>(channel.owner());
}

std::shared_ptr<AudioInputChannel> siblingInput(const std::shared_ptr<AudioInputChannel>& channel) {
    if (!channel) return nullptr;
    auto owner = ownerDevice(*channel);
    if (!owner) return nullptr;
    // A partner that is not an input channel fails the cast and comes back as null.
    return std::dynamic_pointer_cast<AudioInputChannel>(owner->siblingChannel(channel));
}

}  // namespace zelmar::devices
