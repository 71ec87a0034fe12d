/*
 * Holds the ordered list of components from which audio units are made, and answers searches by
 * description. Callers get raw handles that outlive the lock, so an entry leaving the list moves
 * to withdrawn_ instead of being freed. One mutex guards both lists.
 */
#include "platform/audio/AudioComponentRegistry.h"

#include <algorithm>

#include "platform/audio/HALOutputUnit.h"
#include "platform/audio/VarispeedUnit.h"

namespace platform {

namespace {

// Only `wanted` has wildcards. With just the output type set and the other two fields zero, it
// matches the HAL entry and not the varispeed.
bool matches(const AudioComponentDescription& have, const AudioComponentDescription& wanted) {
    return (wanted.componentType == 0 || wanted.componentType == have.componentType) &&
           (wanted.componentSubType == 0 || wanted.componentSubType == have.componentSubType) &&
           (wanted.componentManufacturer == 0 || wanted.componentManufacturer == have.componentManufacturer);
}

// The order decides which component a broad search finds first. Each call makes new entries, whose
// handles differ from those of earlier calls.
std::vector<std::shared_ptr<const AudioComponentEntry>> builtIns() {
    AudioComponentDescription hal{kAudioUnitType_Output, kAudioUnitSubType_HALOutput, kAudioUnitManufacturer_System};
    AudioComponentDescription vari{kAudioUnitType_FormatConverter, kAudioUnitSubType_Varispeed,
                                   kAudioUnitManufacturer_System};
    return {
        std::make_shared<const AudioComponentEntry>(
            hal, "HAL Output", [](const AudioComponentDescription& d) { return std::make_unique<HALOutputUnit>(d); }),
        std::make_shared<const AudioComponentEntry>(
            vari, "Varispeed", [](const AudioComponentDescription& d) { return std::make_unique<VarispeedUnit>(d); }),
    };
}

}  // namespace

AudioComponentRegistry& AudioComponentRegistry::shared() {
    // Never destroyed: units disposed late at exit still find it.
    static auto* registry = new AudioComponentRegistry;
    return *registry;
}

AudioComponentRegistry::AudioComponentRegistry() : entries_(builtIns()) {}

// Passing each result back as `previous` walks the matches. With only the built-ins and an
// all-zero description, null gives the HAL output, that gives the varispeed, and that gives null.
AudioComponent AudioComponentRegistry::findNext(AudioComponent previous,
                                                const AudioComponentDescription& description) const {
    std::lock_guard lock(mutex_);
    auto it = entries_.begin();
    if (previous != nullptr) {
        it = std::find_if(entries_.begin(), entries_.end(), [previous](const auto& e) { return e.get() == previous; });
        // A handle that has been withdrawn has no place in the list any more, so the walk ends
        // here.
        if (it == entries_.end()) return nullptr;
        ++it;
    }
    for (; it != entries_.end(); ++it)
        if (matches((*it)->description(), description)) return it->get();
    return nullptr;
}

void AudioComponentRegistry::add(std::shared_ptr<const AudioComponentEntry> entry) {
    std::lock_guard lock(mutex_);
    entries_.push_back(std::move(entry));
}

size_t AudioComponentRegistry::remove(const AudioComponentDescription& description) {
    std::lock_guard lock(mutex_);
    size_t count = 0;
    for (auto it = entries_.begin(); it != entries_.end();) {
        if (matches((*it)->description(), description)) {
            // The copy is taken before the erase, which would otherwise drop the list's reference.
            withdrawn_.push_back(*it);
            it = entries_.erase(it);
            ++count;
        } else {
            ++it;
        }
    }
    return count;
}

void AudioComponentRegistry::restoreDefaults() {
    std::lock_guard lock(mutex_);
    // Every current entry is retired, even a built-in that was never withdrawn, so older handles
    // no longer work as `previous`.
    withdrawn_.insert(withdrawn_.end(), entries_.begin(), entries_.end());
    entries_ = builtIns();
}

ScopedComponentWithdrawal::ScopedComponentWithdrawal(const AudioComponentDescription& description) {
    AudioComponentRegistry::shared().remove(description);
}

// Restoring is not limited to what the constructor removed: it also ends other withdrawals and
// drops components added since.
ScopedComponentWithdrawal::~ScopedComponentWithdrawal() { AudioComponentRegistry::shared().restoreDefaults(); }

}  // namespace platform
