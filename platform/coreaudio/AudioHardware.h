#pragma once

#include <chrono>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "platform/coreaudio/CoreAudioTypes.h"
#include "platform/runloop/Timer.h"

namespace platform {

// A listener block: called on its dispatch queue with the addresses that changed. Blocks are
// compared by identity, so the block given to remove must be the one that was added.
using AudioObjectPropertyListenerFunction = std::function<void(UInt32 inNumberAddresses,
                                                               const AudioObjectPropertyAddress* inAddresses)>;
using AudioObjectPropertyListenerBlock = std::shared_ptr<const AudioObjectPropertyListenerFunction>;

inline AudioObjectPropertyListenerBlock makeListenerBlock(AudioObjectPropertyListenerFunction f) {
    return std::make_shared<const AudioObjectPropertyListenerFunction>(std::move(f));
}

// One value read by reference (a text, a dictionary, the custom envelope): the address in, its
// status and value out. A backend that passes custom values of bytes (the meter blocks) as they
// came may answer the envelope's payload instead: `bytes` and `size`, which stay valid until its
// next polled read of that object, with no value.
struct AudioReferenceRead {
    AudioObjectPropertyAddress address{};
    OSStatus status = 0;
    PlistRef value;
    const uint8_t* bytes = nullptr;
    size_t size = 0;
};

// What answers the property calls: the embedded emulator, or later a proxy to a shared one. Calls
// come from any thread; a backend guards its own state. Sizes are byte counts as on the real
// system; references (strings, dictionaries, the custom envelope) are PlistRef slots of size 8.
class AudioHardwareBackend {
public:
    virtual ~AudioHardwareBackend() = default;

    virtual OSStatus getPropertyDataSize(AudioObjectID object, const AudioObjectPropertyAddress& address,
                                         UInt32 qualifierSize, const void* qualifier, UInt32* outDataSize) = 0;
    // *ioDataSize holds the caller's buffer size on entry and the bytes written on return.
    virtual OSStatus getPropertyData(AudioObjectID object, const AudioObjectPropertyAddress& address,
                                     UInt32 qualifierSize, const void* qualifier, UInt32* ioDataSize,
                                     void* outData) = 0;
    virtual OSStatus setPropertyData(AudioObjectID object, const AudioObjectPropertyAddress& address,
                                     UInt32 qualifierSize, const void* qualifier, UInt32 dataSize,
                                     const void* data) = 0;
    virtual OSStatus isPropertySettable(AudioObjectID object, const AudioObjectPropertyAddress& address,
                                        bool* outSettable) = 0;
    virtual bool hasProperty(AudioObjectID object, const AudioObjectPropertyAddress& address) = 0;
    // Reads several values of one object by reference, values the caller reads again every
    // `interval` (the meter blocks). A backend may answer them from a read it made ahead of the
    // call, within two intervals before it, or from blocks its server sends at that interval
    // unasked. Here each is read in turn, now.
    virtual void getPolledReferences(AudioObjectID object, std::vector<AudioReferenceRead>& reads,
                                     std::chrono::steady_clock::duration interval);

    // Told when a listener is added or removed (for logging, or to subscribe a remote server).
    // The status answered by listenerAdded is the status of the add call.
    virtual OSStatus listenerAdded(AudioObjectID, const AudioObjectPropertyAddress&) { return 0; }
    virtual void listenerRemoved(AudioObjectID, const AudioObjectPropertyAddress&) {}
};

// The audio hardware of the process: the backend in use and the listener registrations. A backend
// reports changes through propertiesChanged(); each matching listener then runs once, on its queue,
// after the change was applied.
//
// Teardown: the shared instance is never destroyed, so listeners can be removed at any time, also
// while other statics are destroyed at exit. The backend installed in it is released when the
// process exits (return from main or exit()), before the statics that existed when it was first
// installed (its run loop, its clock): it is built on them, and its teardown removes listeners. A
// backend built on a local of main must be uninstalled before that local goes (see
// AudioHardwareBackendScope).
class AudioHardware {
public:
    AudioHardware() = default;
    // Releases the backend first: its teardown still finds the listener list.
    ~AudioHardware();
    AudioHardware(const AudioHardware&) = delete;
    AudioHardware& operator=(const AudioHardware&) = delete;

    static AudioHardware& shared();

    // Installs the backend the six calls reach; answers the previous one. Listeners stay.
    std::shared_ptr<AudioHardwareBackend> setBackend(std::shared_ptr<AudioHardwareBackend> backend);
    std::shared_ptr<AudioHardwareBackend> backend() const;

    OSStatus addListener(AudioObjectID object, const AudioObjectPropertyAddress& address, DispatchQueue* queue,
                         AudioObjectPropertyListenerBlock block);
    OSStatus removeListener(AudioObjectID object, const AudioObjectPropertyAddress& address, DispatchQueue* queue,
                            const AudioObjectPropertyListenerBlock& block);
    // Drops every listener (tests, and a backend switch that starts from nothing).
    void removeAllListeners();
    size_t listenerCount() const;

    // Called by the backend after it applied a change. Each listener whose address matches
    // (wildcards included) gets one call on its queue with the addresses of this notice that match it.
    void propertiesChanged(AudioObjectID object, const std::vector<AudioObjectPropertyAddress>& addresses);
    // Returns once every notice that was being handed to listener queues has been handed over.
    // A notice that matched a listener just before it was removed may still be on its way to
    // the listener's queue; after removing its listeners and waiting here, the owner of a queue
    // may release it. Must not be called while holding a lock that a queue's async takes.
    void waitUntilDispatched();

private:
    // A listener of the object it is filed under in listeners_.
    struct Registration {
        AudioObjectPropertyAddress address;
        DispatchQueue* queue;
        AudioObjectPropertyListenerBlock block;
        std::shared_ptr<std::atomic<bool>> active;
    };

    mutable std::mutex mutex_;
    // Held by propertiesChanged while it queues the calls (never while taking mutex_ for long).
    std::mutex dispatchMutex_;
    std::shared_ptr<AudioHardwareBackend> backend_;
    // The listeners of one object in the order they came, found by their block: a unit's views
    // come and go with thousands of listeners on its object, each removed on its own.
    struct ObjectListeners {
        std::list<Registration> inOrder;
        std::unordered_multimap<const AudioObjectPropertyListenerFunction*, std::list<Registration>::iterator> byBlock;
    };
    // By object: a notice is for one object.
    std::unordered_map<AudioObjectID, ObjectListeners> listeners_;
    size_t listenerCount_ = 0;
};

bool addressMatches(const AudioObjectPropertyAddress& listened, const AudioObjectPropertyAddress& changed);

// Uninstalls and releases the shared backend when the scope ends, whichever way it ends. Declared
// after the locals a backend is built on (a run loop, a clock), it lets the backend go before them.
class AudioHardwareBackendScope {
public:
    AudioHardwareBackendScope() = default;
    ~AudioHardwareBackendScope() { AudioHardware::shared().setBackend(nullptr); }
    AudioHardwareBackendScope(const AudioHardwareBackendScope&) = delete;
    AudioHardwareBackendScope& operator=(const AudioHardwareBackendScope&) = delete;
};

// The six property calls. With no backend installed every call answers kAudioHardwareNotRunningError.
// A null listener queue means the main run loop.
OSStatus AudioObjectGetPropertyDataSize(AudioObjectID inObjectID, const AudioObjectPropertyAddress* inAddress,
                                        UInt32 inQualifierDataSize, const void* inQualifierData,
                                        UInt32* outDataSize);
OSStatus AudioObjectGetPropertyData(AudioObjectID inObjectID, const AudioObjectPropertyAddress* inAddress,
                                    UInt32 inQualifierDataSize, const void* inQualifierData, UInt32* ioDataSize,
                                    void* outData);
OSStatus AudioObjectSetPropertyData(AudioObjectID inObjectID, const AudioObjectPropertyAddress* inAddress,
                                    UInt32 inQualifierDataSize, const void* inQualifierData, UInt32 inDataSize,
                                    const void* inData);
OSStatus AudioObjectIsPropertySettable(AudioObjectID inObjectID, const AudioObjectPropertyAddress* inAddress,
                                       bool* outIsSettable);
bool AudioObjectHasProperty(AudioObjectID inObjectID, const AudioObjectPropertyAddress* inAddress);
// Of this system's own: reads of values polled at a steady pace (AudioHardwareBackend::getPolledReferences).
void AudioObjectGetPolledReferences(AudioObjectID inObjectID, std::vector<AudioReferenceRead>& ioReads,
                                    std::chrono::steady_clock::duration inInterval);
OSStatus AudioObjectAddPropertyListenerBlock(AudioObjectID inObjectID, const AudioObjectPropertyAddress* inAddress,
                                             DispatchQueue* inDispatchQueue,
                                             AudioObjectPropertyListenerBlock inListener);
OSStatus AudioObjectRemovePropertyListenerBlock(AudioObjectID inObjectID,
                                                const AudioObjectPropertyAddress* inAddress,
                                                DispatchQueue* inDispatchQueue,
                                                const AudioObjectPropertyListenerBlock& inListener);

}  // namespace platform
