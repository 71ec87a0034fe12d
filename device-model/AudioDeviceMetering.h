#pragma once

#include <memory>

namespace zelmar {

class AudioDevice;

// The metering of one unit: reads the unit's meter block and updates its meter data. Switched
// off at creation; the application switches it on.
class AudioDeviceMetering {
public:
    explicit AudioDeviceMetering(const std::shared_ptr<AudioDevice>& device) : device(device) {}
    void refreshMeters();

    std::weak_ptr<AudioDevice> device;
    bool enabled = false;
};

}  // namespace zelmar
