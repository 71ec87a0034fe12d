#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "emulator/audio/EmulatedAudioIO.h"
#include "platform/coreaudio/AudioHardware.h"

namespace zelmar::emulator {

// The audio IO of a program that uses the shared emulated audio server. Samples do not cross the
// server's socket: the first time a hardware unit asks for a device, its IO is made here, in the
// program, from the facts the server publishes for it through the HAL calls (nominal rate, buffer
// size, safety offsets, channels of its stream configuration), and runs on the queue's clock. A
// new rate or buffer size announced by the server reaches the running IO. When the server starts
// afresh ("srst"), every IO made for the run that ended goes: an ID that comes back is made again
// from what the new run publishes.
class SharedServerAudioIO {
public:
    // Listener blocks run on `queue`; the IO runs on its clock.
    explicit SharedServerAudioIO(platform::DispatchQueue& queue);
    ~SharedServerAudioIO();
    SharedServerAudioIO(const SharedServerAudioIO&) = delete;
    SharedServerAudioIO& operator=(const SharedServerAudioIO&) = delete;

    // The IO of a device of the server, made on first use; null for an object that is no device.
    std::shared_ptr<EmulatedAudioDevice> device(AudioObjectID id);

private:
    std::shared_ptr<EmulatedAudioDevice> make(AudioObjectID id);
    void followChanges(AudioObjectID id);
    void forgetDevices();

    platform::DispatchQueue& queue_;
    std::recursive_mutex mutex_;
    EmulatedAudioIO io_;
    uint64_t providerToken_ = 0;
    struct Listener {
        AudioObjectID device;
        platform::AudioObjectPropertyAddress address;
        platform::AudioObjectPropertyListenerBlock block;
    };
    std::vector<Listener> listeners_;
    std::vector<AudioObjectID> made_;
    platform::AudioObjectPropertyListenerBlock restartListener_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace zelmar::emulator
