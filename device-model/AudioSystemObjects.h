#pragma once

#include "catalogue/StandardSelectors.h"
#include "device-model/AudioObject.h"
#include "device-model/CoreAudioValueProperty.h"

namespace zelmar {

// An audio server plug-in object ("aplg"); nothing the system reads beyond its class.
class AudioHALPlugIn : public AudioObject {
public:
    using AudioObject::AudioObject;
};

// A stream of a device ("astr"): direction, terminal type and first channel, made on first use.
class AudioStream : public AudioObject {
public:
    using AudioObject::AudioObject;
    std::shared_ptr<CoreAudioValueProperty<uint32_t>> _direction() { return lazy(direction_, catalogue::kStreamDirection); }
    std::shared_ptr<CoreAudioValueProperty<uint32_t>> terminalType() { return lazy(terminal_, catalogue::kStreamTerminalType); }
    std::shared_ptr<CoreAudioValueProperty<uint32_t>> startingElement() { return lazy(starting_, catalogue::kStreamStartingChannel); }
    // An input stream: the direction reads 1. An unread direction counts as output.
    bool isInput() { return _direction()->value() == 1u; }

private:
    std::shared_ptr<CoreAudioValueProperty<uint32_t>> lazy(std::shared_ptr<CoreAudioValueProperty<uint32_t>>& slot,
                                                           uint32_t sel) {
        if (!slot) slot = CoreAudioValueProperty<uint32_t>::make(shared_from_this(), sel, std::nullopt,
                                                                 platform::kAudioObjectPropertyScopeGlobal);
        return slot;
    }
    std::shared_ptr<CoreAudioValueProperty<uint32_t>> direction_, terminal_, starting_;
};

// The system object ("asys", ID 1): the default input and output devices, made on first use.
class AudioSystemObject : public AudioObject {
public:
    using AudioObject::AudioObject;
    std::shared_ptr<CoreAudioValueProperty<uint32_t>> defaultInputDeviceID() { return lazy(input_, catalogue::kDefaultInputDevice); }
    std::shared_ptr<CoreAudioValueProperty<uint32_t>> defaultOutputDeviceID() { return lazy(output_, catalogue::kDefaultOutputDevice); }

private:
    std::shared_ptr<CoreAudioValueProperty<uint32_t>> lazy(std::shared_ptr<CoreAudioValueProperty<uint32_t>>& slot,
                                                           uint32_t sel) {
        if (!slot) slot = CoreAudioValueProperty<uint32_t>::make(shared_from_this(), sel, std::nullopt,
                                                                 platform::kAudioObjectPropertyScopeGlobal);
        return slot;
    }
    std::shared_ptr<CoreAudioValueProperty<uint32_t>> input_, output_;
};

}  // namespace zelmar
