#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "emulator/audio/EmulatedAudioIO.h"
#include "platform/coreaudio/AudioHardware.h"

namespace zelmar::emulator {

class Emulator;

// The IO of the emulated plug-in's audio devices. The first time a hardware unit asks for a
// device, its IO is made from the facts the plug-in publishes for it (nominal rate, buffer size,
// safety offsets, channels of its stream configuration) and runs on the emulator's clock from
// then on; changes of the buffer size and the nominal rate made through the plug-in reach it.
// Tests choose each device's clock error and input signal here.
class AudioServerIO {
public:
    AudioServerIO() = default;
    ~AudioServerIO();
    AudioServerIO(const AudioServerIO&) = delete;
    AudioServerIO& operator=(const AudioServerIO&) = delete;

    // The audio IO of an emulator (set up by its handlers at creation).
    static AudioServerIO& of(Emulator& emulator);

    // The clock error a device's IO gets when it is made, or at once when it exists and is stopped.
    void setRateErrorPPM(AudioObjectID device, double ppm);
    // The IO of a device of the plug-in, made on first use; null for an object that is no device.
    std::shared_ptr<EmulatedAudioDevice> device(AudioObjectID id);
    // The IO of a device if it has been made already.
    std::shared_ptr<EmulatedAudioDevice> existingDevice(AudioObjectID id) const;

private:
    // What callbacks from other threads (the IO registry's provider, the nominal-rate listener)
    // reach this through: the destructor clears `io` under `mutex` before anything else goes, so
    // a callback either finishes first or finds nothing.
    struct CallbackGuard {
        std::recursive_mutex mutex;
        AudioServerIO* io = nullptr;
    };

    void bind(Emulator& emulator);
    std::shared_ptr<EmulatedAudioDevice> make(AudioObjectID id);
    void applyNominalSampleRate(AudioObjectID id);

    Emulator* emulator_ = nullptr;
    mutable std::recursive_mutex mutex_;
    std::unique_ptr<EmulatedAudioIO> io_;
    std::map<AudioObjectID, double> rateErrors_;
    uint64_t providerToken_ = 0;
    struct Listener {
        AudioObjectID device;
        platform::AudioObjectPropertyListenerBlock block;
    };
    std::vector<Listener> listeners_;
    std::shared_ptr<CallbackGuard> guard_ = std::make_shared<CallbackGuard>();
};

// The plug-in's handlers for what the audio IO needs: the buffer size (in any scope, passed on to
// the device's IO), and the name and stream format of a device asked in its input or output scope.
void registerAudioIOHandlers(Emulator& emulator);

}  // namespace zelmar::emulator
