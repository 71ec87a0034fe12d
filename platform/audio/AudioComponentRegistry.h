#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/audio/AudioUnitInstance.h"
#include "platform/audio/AudioUnitTypes.h"

namespace platform {

// One kind of audio unit that can be instantiated.
class AudioComponentEntry {
public:
    using Factory = std::function<std::unique_ptr<AudioUnitInstance>(const AudioComponentDescription&)>;

    AudioComponentEntry(AudioComponentDescription description, std::string name, Factory factory)
        : description_(description), name_(std::move(name)), factory_(std::move(factory)) {}

    const AudioComponentDescription& description() const { return description_; }
    const std::string& name() const { return name_; }
    std::unique_ptr<AudioUnitInstance> instantiate() const { return factory_(description_); }

private:
    AudioComponentDescription description_;
    std::string name_;
    Factory factory_;
};

// The audio units the process offers: the hardware unit and the varispeed are there from the
// start. A component can be withdrawn (a system without it) and offered again.
class AudioComponentRegistry {
public:
    static AudioComponentRegistry& shared();

    // The first component after `previous` (null: from the start) that matches: zero fields of
    // `description` match anything.
    AudioComponent findNext(AudioComponent previous, const AudioComponentDescription& description) const;

    void add(std::shared_ptr<const AudioComponentEntry> entry);
    // Withdraws every component matching the description; answers how many.
    size_t remove(const AudioComponentDescription& description);
    // Restores the built-in components, and only them.
    void restoreDefaults();

private:
    AudioComponentRegistry();

    mutable std::mutex mutex_;
    std::vector<std::shared_ptr<const AudioComponentEntry>> entries_;
    // Withdrawn entries stay alive: handles to them may still be held.
    std::vector<std::shared_ptr<const AudioComponentEntry>> withdrawn_;
};

// Withdraws matching components for the life of the object (tests).
class ScopedComponentWithdrawal {
public:
    explicit ScopedComponentWithdrawal(const AudioComponentDescription& description);
    ~ScopedComponentWithdrawal();
    ScopedComponentWithdrawal(const ScopedComponentWithdrawal&) = delete;
    ScopedComponentWithdrawal& operator=(const ScopedComponentWithdrawal&) = delete;
};

}  // namespace platform
