#pragma once

#include <memory>

namespace zelmar {

class AudioChannel;
class AudioDevice;
class AudioInputChannel;

// Lookups in the current device list and among a channel's relations, shared by the pages.
namespace devices {

// The first entry of the device list, and what the pages take from it.
std::shared_ptr<AudioDevice> firstDevice();
bool firstDeviceIsChorale();
int firstDeviceMixerCount();

// The device (or unit) that owns a channel, if it is still there.
std::shared_ptr<AudioDevice> ownerDevice(const AudioChannel& channel);
// The stereo partner of an input channel, when its owner has one that is an input.
std::shared_ptr<AudioInputChannel> siblingInput(const std::shared_ptr<AudioInputChannel>& channel);

}  // namespace devices
}  // namespace zelmar
