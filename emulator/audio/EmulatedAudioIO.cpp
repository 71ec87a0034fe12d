/*
 * Owns the devices by ID and keeps its map in step with the shared IO registry: a device enters
 * the map only once the registry has taken it, and leaves the registry before the map.
 */
#include "emulator/audio/EmulatedAudioIO.h"

namespace zelmar::emulator {

EmulatedAudioIO::EmulatedAudioIO(platform::Clock& clock) : clock_(clock) {}

EmulatedAudioIO::~EmulatedAudioIO() {
    while (!devices_.empty()) removeDevice(devices_.begin()->first);
}

std::shared_ptr<EmulatedAudioDevice> EmulatedAudioIO::addDevice(const EmulatedAudioDeviceConfig& config) {
    if (config.deviceID == 0 || devices_.count(config.deviceID)) return nullptr;
    auto device = std::make_shared<EmulatedAudioDevice>(config, clock_);
    if (!platform::AudioDeviceIORegistry::shared().add(device)) return nullptr;
    devices_[config.deviceID] = device;
    return device;
}

// Drops this object's reference only; a device that a caller still holds lives on.
void EmulatedAudioIO::removeDevice(AudioObjectID id) {
    platform::AudioDeviceIORegistry::shared().remove(id);
    devices_.erase(id);
}

std::shared_ptr<EmulatedAudioDevice> EmulatedAudioIO::device(AudioObjectID id) const {
    auto it = devices_.find(id);
    return it == devices_.end() ? nullptr : it->second;
}

}  // namespace zelmar::emulator
