#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "helper/PlayThrough/CAPlayThrough.h"
#include "platform/coreaudio/AudioHardware.h"
#include "platform/runloop/RunLoop.h"
#include "platform/runloop/SerialQueue.h"

// Owns one play-through engine, remembers whether it should run, and builds it again with the
// same four parameters whenever the physical format of a stream of either device changes,
// starting the new engine when it was meant to run.
//
// Threads: every operation of the host runs on the main thread. The format listeners are called
// on the host's serial queue "com.CAPlayThough.StreamListenerQueue" (one per build of the
// engine); they only post the rebuild to the main run loop, so a rebuild never overlaps a call
// of the controller, and the queue is never waited on from inside its own task. Of several
// notices waiting on the main loop, the latest rebuilds; after the host has gone none does.
class CAPlayThroughHost {
public:
    using AudioObjectID = platform::AudioObjectID;
    using OSStatus = platform::OSStatus;
    using UInt32 = platform::UInt32;

    CAPlayThroughHost(AudioObjectID input, UInt32 inputElement, AudioObjectID output, UInt32 destination);
    ~CAPlayThroughHost();
    CAPlayThroughHost(const CAPlayThroughHost&) = delete;
    CAPlayThroughHost& operator=(const CAPlayThroughHost&) = delete;

    // Builds a new engine with these parameters, a new listener queue, and the format listeners
    // on the input device's input streams and the output device's output streams.
    void CreatePlayThrough(AudioObjectID input, UInt32 inputElement, AudioObjectID output, UInt32 destination);
    // Stops and destroys the engine, with its listeners and queue; nothing without an engine.
    void DeletePlayThrough();
    // Builds the engine again from the parameters of the last build; starts it when it should run.
    void ResetPlayThrough();
    bool PlayThroughExists() const { return playThroughEngine != nullptr; }
    // Set and clear the wish to run, and start or stop the engine when there is one.
    OSStatus Start();
    OSStatus Stop();
    bool IsRunning();

    bool runFlag() const { return runFlag_; }
    // The current engine (null between a delete and the next create).
    CAPlayThrough* engine() const { return playThroughEngine.get(); }
    // How many engines this host has built.
    uint64_t buildCount() const { return builds_; }
    // The streams that carry a format listener now.
    size_t listenedStreamCount() const { return listenedStreams_.size(); }

private:
    // Where one direction's listener is registered.
    struct ListenedStream {
        AudioObjectID stream;
        bool input;
    };

    void AddDeviceListeners(AudioObjectID device, bool isInput);
    void RemoveDeviceListeners(bool isInput);
    // On the main thread: a stream format of a device changed.
    void formatChanged();

    bool runFlag_ = false;
    std::unique_ptr<platform::SerialQueue> streamListenerQueue;
    platform::AudioObjectPropertyListenerBlock inputStreamListener;
    platform::AudioObjectPropertyListenerBlock outputStreamListener;
    std::unique_ptr<CAPlayThrough> playThroughEngine;

    // The parameters of the last build: a rebuild uses them, also when the engine's own device
    // records were never filled because its construction failed.
    AudioObjectID input_ = 0, output_ = 0;
    UInt32 inputElement_ = 0, destination_ = 0;
    // The streams the listeners were added to: they are removed from exactly these, whatever the
    // devices' stream lists say by then, so no listener outlives the queue it names.
    std::vector<ListenedStream> listenedStreams_;
    uint64_t builds_ = 0;
    platform::RunLoop& mainLoop_;
    // What the listeners reach the host through. `host` is read and cleared on the main thread
    // only; `notices` counts the notices of every listener.
    struct Anchor {
        explicit Anchor(CAPlayThroughHost* h) : host(h) {}
        CAPlayThroughHost* host;
        std::atomic<uint64_t> notices{0};
    };
    std::shared_ptr<Anchor> anchor_;
};
