#pragma once

#include "AudioObject.h"

namespace zelmar {

// A device of the plug-in ("adev" or "aagg"), and through its subclass one unit of a system.
class AudioDevice : public AudioObject {
public:
    static std::shared_ptr<AudioDevice> make(AudioObjectID objectID) { return std::make_shared<AudioDevice>(objectID); }
    explicit AudioDevice(AudioObjectID objectID) : AudioObject(objectID) {}
};

}  // namespace zelmar
