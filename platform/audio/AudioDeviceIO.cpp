/*
 * Maps device IDs to their IO objects in a fixed array of atomic slots, which find() reads without
 * a lock. Ownership lies apart in owned_, changed together with the slots under the mutex. When
 * get() finds no device, it asks the providers, which are expected to add one.
 */
#include "platform/audio/AudioDeviceIO.h"

#include <algorithm>

namespace platform {

AudioDeviceIORegistry& AudioDeviceIORegistry::shared() {
    // Never destroyed: audio servers held by other statics may still leave it at exit.
    static auto* registry = new AudioDeviceIORegistry;
    return *registry;
}

bool AudioDeviceIORegistry::add(const std::shared_ptr<AudioDeviceIO>& device) {
    // Zero marks a free slot, so it cannot serve as a device's ID.
    if (!device || device->deviceID() == 0) return false;
    std::lock_guard lock(mutex_);
    const AudioObjectID id = device->deviceID();
    for (const Slot& s : slots_)
        if (s.id.load(std::memory_order_relaxed) == id) return false;
    for (Slot& s : slots_) {
        if (s.id.load(std::memory_order_relaxed) != 0) continue;
        // The pointer goes in before the ID. The release store pairs with the acquire in find(),
        // so a reader that sees the ID also sees the pointer.
        s.device.store(device.get(), std::memory_order_relaxed);
        s.id.store(id, std::memory_order_release);
        owned_.push_back(device);
        return true;
    }
    return false;
}

void AudioDeviceIORegistry::remove(AudioObjectID id) {
    if (id == 0) return;
    std::lock_guard lock(mutex_);
    for (Slot& s : slots_) {
        if (s.id.load(std::memory_order_relaxed) != id) continue;
        AudioDeviceIO* device = s.device.load(std::memory_order_relaxed);
        // The ID is cleared first, so new lookups miss the slot before its pointer goes. Dropping
        // the owned reference may then destroy the device.
        s.id.store(0, std::memory_order_release);
        s.device.store(nullptr, std::memory_order_release);
        owned_.erase(std::remove_if(owned_.begin(), owned_.end(),
                                    [device](const auto& d) { return d.get() == device; }),
                     owned_.end());
    }
}

AudioDeviceIO* AudioDeviceIORegistry::find(AudioObjectID id) const {
    if (id == 0) return nullptr;
    // The scan covers all slots, since removals leave gaps between used ones.
    for (const Slot& s : slots_) {
        if (s.id.load(std::memory_order_acquire) == id) return s.device.load(std::memory_order_acquire);
    }
    return nullptr;
}

// The caller must hold mutex_, because this walks owned_. The call to find() takes no lock, so it
// cannot deadlock.
std::shared_ptr<AudioDeviceIO> AudioDeviceIORegistry::owning(AudioObjectID id) const {
    AudioDeviceIO* device = find(id);
    if (device == nullptr) return nullptr;
    for (const auto& d : owned_)
        if (d.get() == device) return d;
    return nullptr;
}

std::shared_ptr<AudioDeviceIO> AudioDeviceIORegistry::get(AudioObjectID id) {
    std::vector<Provider> providers;
    {
        std::lock_guard lock(mutex_);
        if (auto d = owning(id)) return d;
        for (const auto& [token, p] : providers_) providers.push_back(p);
    }
    // Providers add what they make, so they are asked without the lock held.
    for (const auto& provider : providers) {
        // The provider's answer is only a sign of success. The device returned is the one
        // registered under the ID, and if none is there, the next provider is asked.
        if (provider(id) == nullptr) continue;
        std::lock_guard lock(mutex_);
        if (auto d = owning(id)) return d;
    }
    return nullptr;
}

uint64_t AudioDeviceIORegistry::addProvider(Provider provider) {
    std::lock_guard lock(mutex_);
    const uint64_t token = nextProviderToken_++;
    providers_.emplace_back(token, std::move(provider));
    return token;
}

// A get() already under way works on its own copy of the list and can still call the provider
// after this returns.
void AudioDeviceIORegistry::removeProvider(uint64_t token) {
    std::lock_guard lock(mutex_);
    std::erase_if(providers_, [token](const auto& p) { return p.first == token; });
}

OSStatus AudioDeviceGetCurrentTime(AudioObjectID inDevice, AudioTimeStamp* outTime) {
    if (outTime == nullptr) return kAudio_ParamError;
    // This asks no provider, so a device not yet registered counts as a bad device.
    AudioDeviceIO* device = AudioDeviceIORegistry::shared().find(inDevice);
    if (device == nullptr) return kAudioHardwareBadDeviceError;
    return device->currentTime(*outTime);
}

}  // namespace platform
