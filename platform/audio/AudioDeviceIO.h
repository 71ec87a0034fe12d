#pragma once

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/audio/AudioTypes.h"

namespace platform {

constexpr OSStatus kAudioHardwareBadDeviceError = static_cast<OSStatus>(fourCC("!dev"));
constexpr OSStatus kAudioDeviceUnsupportedFormatError = static_cast<OSStatus>(fourCC("!dat"));

// Called once per IO cycle of a device on the device's IO thread. `inputData` holds the device's
// input channels captured for `inputTime` (one buffer per channel; empty without input), and
// `outputData` the output channels to fill for `outputTime` (pre-zeroed; empty without output).
using AudioDeviceIOProc = OSStatus (*)(AudioObjectID device, const AudioTimeStamp* now,
                                       const AudioBufferList* inputData, const AudioTimeStamp* inputTime,
                                       AudioBufferList* outputData, const AudioTimeStamp* outputTime,
                                       void* clientData);

// The IO side of one audio device: what the hardware units need to move its audio. The device's
// descriptive properties (name, streams, formats) are published through the hardware property
// layer; this interface carries the facts that IO needs and the IO cycle itself.
class AudioDeviceIO {
public:
    virtual ~AudioDeviceIO() = default;

    virtual AudioObjectID deviceID() const = 0;
    // Channels of all the device's streams in one direction.
    virtual UInt32 channelCount(bool input) const = 0;
    virtual Float64 nominalSampleRate() const = 0;
    virtual UInt32 bufferFrameSize() const = 0;
    virtual OSStatus setBufferFrameSize(UInt32 frames) = 0;
    virtual UInt32 safetyOffset(bool input) const = 0;

    // An IO proc that is started gets a call every cycle until stopped. Starting the same proc and
    // client twice counts once. Both may be called from any thread except the device's IO thread.
    virtual OSStatus startIOProc(AudioDeviceIOProc proc, void* clientData) = 0;
    virtual OSStatus stopIOProc(AudioDeviceIOProc proc, void* clientData) = 0;
    virtual bool isRunning() const = 0;

    // The device's clock now: sample time, host time and rate scalar. Fails while the device is
    // not running. Safe from any thread; neither locks nor allocates.
    virtual OSStatus currentTime(AudioTimeStamp& out) const = 0;
};

// The devices whose IO the hardware units can reach, by object ID. Lookups are lock-free, so the
// IO threads may look devices up; adding and removing take a lock. A device must be stopped and
// no longer in use by any unit before it is removed. A provider (the audio server) can bring a
// device's IO into being the first time a unit asks for it.
class AudioDeviceIORegistry {
public:
    static constexpr size_t kCapacity = 64;
    // Answers the IO of a device it knows (having added it), or null.
    using Provider = std::function<std::shared_ptr<AudioDeviceIO>(AudioObjectID)>;

    static AudioDeviceIORegistry& shared();

    // Asked in turn by get() for a device that is not there; answers a token for removeProvider.
    uint64_t addProvider(Provider provider);
    void removeProvider(uint64_t token);

    // Answers false when the registry is full or the ID is taken.
    bool add(const std::shared_ptr<AudioDeviceIO>& device);
    void remove(AudioObjectID id);
    // The device with that ID, or null (lock-free; asks no provider).
    AudioDeviceIO* find(AudioObjectID id) const;
    // The device with that ID, asking the providers when it is not there yet; or null.
    std::shared_ptr<AudioDeviceIO> get(AudioObjectID id);

private:
    struct Slot {
        std::atomic<AudioObjectID> id{0};
        std::atomic<AudioDeviceIO*> device{nullptr};
    };
    std::array<Slot, kCapacity> slots_;
    mutable std::mutex mutex_;
    std::vector<std::shared_ptr<AudioDeviceIO>> owned_;
    std::vector<std::pair<uint64_t, Provider>> providers_;
    uint64_t nextProviderToken_ = 1;

    std::shared_ptr<AudioDeviceIO> owning(AudioObjectID id) const;
};

// The device's current time stamp, as the hardware layer reports it.
OSStatus AudioDeviceGetCurrentTime(AudioObjectID inDevice, AudioTimeStamp* outTime);

}  // namespace platform
