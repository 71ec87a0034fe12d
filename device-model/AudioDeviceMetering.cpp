#include "AudioDeviceMetering.h"

#include "AudioDevice.h"

namespace zelmar {

void AudioDeviceMetering::refreshMeters() {
    if (!enabled || device.expired()) return;
}

}  // namespace zelmar
