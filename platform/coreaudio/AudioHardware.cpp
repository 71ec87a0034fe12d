/*
 * Routes property calls to whichever backend is installed and keeps the listeners that hear of
 * property changes. Calls that read or write a property take a counted reference to the backend
 * from the shared instance and forward to it. A change travels the other way: the backend calls
 * propertiesChanged, which picks the matching registrations under mutex_ and hands their blocks to
 * dispatch queues once that lock is released. dispatchMutex_ spans the whole hand-over so that
 * waitUntilDispatched can wait for it. Where both locks are held, dispatchMutex_ is taken first.
 */
#include "platform/coreaudio/AudioHardware.h"

#include <algorithm>
#include <cstdlib>

#include "platform/runloop/RunLoop.h"

namespace platform {

AudioHardware& AudioHardware::shared() {
    // Never destroyed: see the class comment.
    static auto* hardware = new AudioHardware;
    return *hardware;
}

AudioHardware::~AudioHardware() {
    // If this was the last reference, the backend is destroyed here, outside mutex_ and while
    // listeners_ still exists, so its teardown can call removeListener.
    setBackend(nullptr).reset();
}

// Swaps under the lock and hands the old backend to the caller, so its destructor does not run
// with mutex_ held. Property calls under way hold their own reference, so the old backend can
// outlive the swap until they return.
std::shared_ptr<AudioHardwareBackend> AudioHardware::setBackend(std::shared_ptr<AudioHardwareBackend> backend) {
    if (backend && this == &shared()) {
        // Registered after what the first backend was built on, so it runs before their destructors.
        static std::once_flag once;
        // Exit handlers and destructors of statics run in reverse order of registration, so the
        // moment of the first install fixes the place of this one. The handler passes null, which
        // skips this branch.
        std::call_once(once, [] { std::atexit([] { AudioHardware::shared().setBackend(nullptr).reset(); }); });
    }
    std::lock_guard lock(mutex_);
    std::swap(backend_, backend);
    return backend;
}

std::shared_ptr<AudioHardwareBackend> AudioHardware::backend() const {
    std::lock_guard lock(mutex_);
    return backend_;
}

void AudioHardwareBackend::getPolledReferences(AudioObjectID object, std::vector<AudioReferenceRead>& reads,
                                               std::chrono::steady_clock::duration) {
    for (auto& read : reads) {
        // Set afresh for each read, because getPropertyData writes the resulting size back into
        // it.
        UInt32 size = kReferenceDataSize;
        // Callers reuse the entries from poll to poll; clearing them keeps an old value from
        // passing for the answer of a read that fails.
        read.value.reset();
        read.bytes = nullptr;
        read.size = 0;
        read.status = getPropertyData(object, read.address, 0, nullptr, &size, &read.value);
    }
}

// Wildcards count on either side, and all three parts must match. A listener with wildcard scope
// and element hears its selector in any scope; a notice with a wildcard selector reaches listeners
// of any selector, provided scope and element match too.
bool addressMatches(const AudioObjectPropertyAddress& listened, const AudioObjectPropertyAddress& changed) {
    auto part = [](uint32_t l, uint32_t c, uint32_t wildcard) { return l == c || l == wildcard || c == wildcard; };
    return part(listened.mSelector, changed.mSelector, kAudioObjectPropertySelectorWildcard) &&
           part(listened.mScope, changed.mScope, kAudioObjectPropertyScopeWildcard) &&
           part(listened.mElement, changed.mElement, kAudioObjectPropertyElementWildcard);
}

// The backend is asked first and without mutex_, so a refusal leaves nothing to undo and the
// backend may call back into this object. Adding the same block twice makes two registrations.
OSStatus AudioHardware::addListener(AudioObjectID object, const AudioObjectPropertyAddress& address,
                                    DispatchQueue* queue, AudioObjectPropertyListenerBlock block) {
    if (!block || !*block) return kAudioHardwareIllegalOperationError;
    auto b = backend();
    if (!b) return kAudioHardwareNotRunningError;
    if (OSStatus status = b->listenerAdded(object, address); status != kAudioHardwareNoError) return status;
    std::lock_guard lock(mutex_);
    auto& own = listeners_[object];
    // Taken before the block is moved into the list. The address of the function object is the
    // identity that removeListener looks up.
    const AudioObjectPropertyListenerFunction* key = block.get();
    own.inOrder.push_back({address, queue, std::move(block), std::make_shared<std::atomic<bool>>(true)});
    // List iterators stay valid while other entries come and go, so the index can point straight
    // into inOrder.
    own.byBlock.emplace(key, std::prev(own.inOrder.end()));
    ++listenerCount_;
    return kAudioHardwareNoError;
}

OSStatus AudioHardware::removeListener(AudioObjectID object, const AudioObjectPropertyAddress& address,
                                       DispatchQueue* queue, const AudioObjectPropertyListenerBlock& block) {
    std::shared_ptr<AudioHardwareBackend> b;
    {
        std::lock_guard lock(mutex_);
        auto own = listeners_.find(object);
        if (own == listeners_.end()) return kAudioHardwareUnknownPropertyError;
        auto& registrations = own->second;
        // The block narrows the search, then address and queue must be equal as well. The address
        // is compared with ==, not addressMatches, so a listener is removed with the address it
        // was added with. Of several equal registrations, one goes per call.
        auto [first, last] = registrations.byBlock.equal_range(block.get());
        auto found = std::find_if(first, last, [&](const auto& entry) {
            return entry.second->address == address && entry.second->queue == queue;
        });
        if (found == last) return kAudioHardwareUnknownPropertyError;
        // A notice already queued for this block is dropped too.
        found->second->active->store(false);
        // The list entry goes first, since its iterator is read from the index entry that the next
        // line erases.
        registrations.inOrder.erase(found->second);
        registrations.byBlock.erase(found);
        // Once the map entry is erased, own and registrations must not be used again.
        if (registrations.inOrder.empty()) listeners_.erase(own);
        --listenerCount_;
        b = backend_;
    }
    // Told outside mutex_ and through a copied reference, so the backend may call back here, or be
    // uninstalled meanwhile.
    if (b) b->listenerRemoved(object, address);
    return kAudioHardwareNoError;
}

void AudioHardware::removeAllListeners() {
    std::lock_guard lock(mutex_);
    // Calls already queued hold the same flags, so clearing them silences those calls too;
    // emptying the map alone would not. The backend gets no listenerRemoved from here.
    for (auto& [object, registrations] : listeners_)
        for (auto& r : registrations.inOrder) r.active->store(false);
    listeners_.clear();
    listenerCount_ = 0;
}

size_t AudioHardware::listenerCount() const {
    std::lock_guard lock(mutex_);
    return listenerCount_;
}

void AudioHardware::propertiesChanged(AudioObjectID object, const std::vector<AudioObjectPropertyAddress>& addresses) {
    // Held until every call is queued: see waitUntilDispatched().
    std::lock_guard dispatching(dispatchMutex_);
    // Holds copies, because a registration may be removed and freed once mutex_ is released. A
    // copy shares the block and the active flag, so a later removal still takes effect.
    std::vector<std::pair<Registration, std::vector<AudioObjectPropertyAddress>>> due;
    {
        std::lock_guard lock(mutex_);
        auto own = listeners_.find(object);
        if (own == listeners_.end()) return;
        for (const auto& r : own->second.inOrder) {
            // A listener on one selector in any scope, given a notice of that selector in two
            // scopes and of another selector, gets one call with two addresses.
            std::vector<AudioObjectPropertyAddress> matching;
            for (const auto& a : addresses)
                if (addressMatches(r.address, a)) matching.push_back(a);
            if (!matching.empty()) due.emplace_back(r, std::move(matching));
        }
    }
    for (auto& [r, matching] : due) {
        DispatchQueue* queue = r.queue ? r.queue : &RunLoop::main();
        // The closure owns the address array, so the pointer passed to the block is good only
        // during the call. The flag is read when the queue reaches the call: a removal before that
        // drops it, while a block already past the check runs to its end.
        queue->async([block = r.block, active = r.active, matching = std::move(matching)] {
            if (active->load()) (*block)(static_cast<UInt32>(matching.size()), matching.data());
        });
    }
}

void AudioHardware::waitUntilDispatched() {
    // Taking the lock is the whole wait: it is granted once a hand-over under way in
    // propertiesChanged has ended. The queued blocks may still be waiting to run.
    std::lock_guard wait(dispatchMutex_);
}

namespace {
// A counted reference keeps the backend alive through the call even when another thread uninstalls
// it.
std::shared_ptr<AudioHardwareBackend> current() { return AudioHardware::shared().backend(); }
}  // namespace

OSStatus AudioObjectGetPropertyDataSize(AudioObjectID inObjectID, const AudioObjectPropertyAddress* inAddress,
                                        UInt32 inQualifierDataSize, const void* inQualifierData,
                                        UInt32* outDataSize) {
    if (!inAddress || !outDataSize) return kAudioHardwareIllegalOperationError;
    auto b = current();
    if (!b) return kAudioHardwareNotRunningError;
    return b->getPropertyDataSize(inObjectID, *inAddress, inQualifierDataSize, inQualifierData, outDataSize);
}

void AudioObjectGetPolledReferences(AudioObjectID inObjectID, std::vector<AudioReferenceRead>& ioReads,
                                    std::chrono::steady_clock::duration inInterval) {
    auto b = current();
    if (!b) {
        // This function returns no status, so the missing backend is reported in each entry.
        for (auto& read : ioReads) {
            read.status = kAudioHardwareNotRunningError;
            read.value.reset();
        }
        return;
    }
    b->getPolledReferences(inObjectID, ioReads, inInterval);
}

OSStatus AudioObjectGetPropertyData(AudioObjectID inObjectID, const AudioObjectPropertyAddress* inAddress,
                                    UInt32 inQualifierDataSize, const void* inQualifierData, UInt32* ioDataSize,
                                    void* outData) {
    // A null buffer is accepted when the stated size is 0, and the call still reaches the backend.
    if (!inAddress || !ioDataSize || (!outData && *ioDataSize > 0)) return kAudioHardwareIllegalOperationError;
    auto b = current();
    if (!b) return kAudioHardwareNotRunningError;
    return b->getPropertyData(inObjectID, *inAddress, inQualifierDataSize, inQualifierData, ioDataSize, outData);
}

OSStatus AudioObjectSetPropertyData(AudioObjectID inObjectID, const AudioObjectPropertyAddress* inAddress,
                                    UInt32 inQualifierDataSize, const void* inQualifierData, UInt32 inDataSize,
                                    const void* inData) {
    if (!inAddress || (!inData && inDataSize > 0)) return kAudioHardwareIllegalOperationError;
    auto b = current();
    if (!b) return kAudioHardwareNotRunningError;
    return b->setPropertyData(inObjectID, *inAddress, inQualifierDataSize, inQualifierData, inDataSize, inData);
}

OSStatus AudioObjectIsPropertySettable(AudioObjectID inObjectID, const AudioObjectPropertyAddress* inAddress,
                                       bool* outIsSettable) {
    if (!inAddress || !outIsSettable) return kAudioHardwareIllegalOperationError;
    auto b = current();
    if (!b) return kAudioHardwareNotRunningError;
    return b->isPropertySettable(inObjectID, *inAddress, outIsSettable);
}

// With no status to return, a null address and a missing backend both read as an absent property.
bool AudioObjectHasProperty(AudioObjectID inObjectID, const AudioObjectPropertyAddress* inAddress) {
    if (!inAddress) return false;
    auto b = current();
    return b && b->hasProperty(inObjectID, *inAddress);
}

OSStatus AudioObjectAddPropertyListenerBlock(AudioObjectID inObjectID, const AudioObjectPropertyAddress* inAddress,
                                             DispatchQueue* inDispatchQueue,
                                             AudioObjectPropertyListenerBlock inListener) {
    if (!inAddress) return kAudioHardwareIllegalOperationError;
    return AudioHardware::shared().addListener(inObjectID, *inAddress, inDispatchQueue, std::move(inListener));
}

OSStatus AudioObjectRemovePropertyListenerBlock(AudioObjectID inObjectID,
                                                const AudioObjectPropertyAddress* inAddress,
                                                DispatchQueue* inDispatchQueue,
                                                const AudioObjectPropertyListenerBlock& inListener) {
    if (!inAddress) return kAudioHardwareIllegalOperationError;
    // Works without a backend too, so listeners can still be removed after it has been
    // uninstalled.
    return AudioHardware::shared().removeListener(inObjectID, *inAddress, inDispatchQueue, inListener);
}

}  // namespace platform
