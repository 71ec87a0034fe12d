#pragma once

#include <map>
#include <memory>

#include "emulator/audio/EmulatedAudioDevice.h"

namespace zelmar::emulator {

// The IO side of the emulated audio server: one EmulatedAudioDevice per device that moves audio,
// registered with the audio layer so that its hardware units reach it by object ID. Devices go
// away with this object (stopped first).
class EmulatedAudioIO {
public:
    explicit EmulatedAudioIO(platform::Clock& clock);
    ~EmulatedAudioIO();
    EmulatedAudioIO(const EmulatedAudioIO&) = delete;
    EmulatedAudioIO& operator=(const EmulatedAudioIO&) = delete;

    // Adds a device; answers null when the ID is 0 or taken.
    std::shared_ptr<EmulatedAudioDevice> addDevice(const EmulatedAudioDeviceConfig& config);
    void removeDevice(AudioObjectID id);
    std::shared_ptr<EmulatedAudioDevice> device(AudioObjectID id) const;
    platform::Clock& clock() const { return clock_; }

private:
    platform::Clock& clock_;
    std::map<AudioObjectID, std::shared_ptr<EmulatedAudioDevice>> devices_;
};

}  // namespace zelmar::emulator
