#pragma once

#include <memory>

#include "helper/PlayThrough/CAPlayThroughHost.h"

// The play-through as talkback holds it: the four parameters (input device, 1-based input
// element, output device, first output channel of the destination pair) and the host that runs
// an engine built from them. A change of any parameter stops the engine, builds it anew and
// starts it again when it was running. Used on the main thread only.
class CAPlayThroughController {
public:
    using AudioObjectID = platform::AudioObjectID;
    using UInt32 = platform::UInt32;

    // Stores the four parameters and builds an engine from them at once, not started.
    CAPlayThroughController(AudioObjectID input, UInt32 inElement, AudioObjectID output, UInt32 dest);
    CAPlayThroughController(const CAPlayThroughController&) = delete;
    CAPlayThroughController& operator=(const CAPlayThroughController&) = delete;

    // Starts the engine unless it is meant to run already (a second start does nothing).
    void start();
    // Stops the engine when it is meant to run.
    void stop();
    // Builds the engine anew from the stored parameters, not started.
    void resetPlayThrough();

    void setInput(AudioObjectID value);
    void setInputElement(UInt32 value);
    void setOutput(AudioObjectID value);
    void setDestination(UInt32 value);

    AudioObjectID input() const { return inputDevice; }
    UInt32 element() const { return inputElement; }
    AudioObjectID output() const { return outputDevice; }
    UInt32 dest() const { return destination; }
    CAPlayThroughHost& host() const { return *playThroughHost; }

private:
    template <typename T>
    void change(T& field, T value);
    void createIfMissing();

    std::unique_ptr<CAPlayThroughHost> playThroughHost;
    AudioObjectID inputDevice;
    UInt32 inputElement;
    AudioObjectID outputDevice;
    UInt32 destination;
};
