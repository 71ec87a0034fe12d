#pragma once

#include <atomic>
#include <memory>

#include "helper/PlayThrough/AudioDevice.h"
#include "platform/audio/AudioUnitAPI.h"
#include "platform/audio/CARingBuffer.h"

// Moves live audio from one input channel of one device to a pair of output channels of another,
// while the two devices run on their own clocks. The input hardware unit's callback renders the
// input device into a buffer list and stores it into a time-stamped ring; a varispeed pulls from
// the ring through its render callback and resamples by the ratio of the two device clocks; the
// output hardware unit, joined to the varispeed in a graph, plays to the output device.
//
// The read position starts the in-to-out offset behind the input's time stamps. The playback rate
// follows the ratio of the two clocks and is trimmed, by at most 0.2 %, to keep the read position
// at that offset: however the first callbacks of a run fall and however the clocks drift, the
// latency settles where the offset puts it. The varispeed resamples only the destination pair;
// every other output channel is silent and costs nothing.
//
// The two callbacks run on the devices' IO threads at once. They share the ring (one writer, one
// reader, no lock), the first input time and where the input clock stood at it; neither takes a
// lock or allocates. Construction, start, stop and destruction belong to the owner's thread.
class CAPlayThrough {
public:
    using AudioObjectID = platform::AudioObjectID;
    using OSStatus = platform::OSStatus;
    using UInt32 = platform::UInt32;
    using Float64 = platform::Float64;

    // What the output side saw of the ring, for watching a running engine. Written by the output
    // callback only.
    struct Monitor {
        std::atomic<platform::SInt64> readEnd{0};    // end of the last range fetched
        std::atomic<platform::SInt64> ringEnd{0};    // end of what the ring held then
        std::atomic<float> rate{1.0f};               // the last playback rate given to the varispeed
        std::atomic<double> lag{0};   // how far the read position lags the input's time stamps (frames)
        std::atomic<double> trim{0};  // the rate's correction that steers the lag to the offset
        std::atomic<uint64_t> fetches{0};
        std::atomic<uint64_t> underruns{0};   // a fetch reached past what had been stored
        std::atomic<uint64_t> overruns{0};    // a fetch began before what the ring still held
        std::atomic<uint64_t> realignments{0};  // the ring could not serve the range at all
        std::atomic<bool> locked{false};      // a fetch has been served whole since the start
    };

    // Builds the engine; on failure it prints why and stays as far as it got (initStatus() says so).
    CAPlayThrough(AudioObjectID input, UInt32 inputElement, AudioObjectID output, UInt32 destinationChannel);
    ~CAPlayThrough();
    CAPlayThrough(const CAPlayThrough&) = delete;
    CAPlayThrough& operator=(const CAPlayThrough&) = delete;

    OSStatus Start();
    OSStatus Stop();
    bool IsRunning();
    // Only stored: the channel map is made at construction, so a change needs a new engine.
    void SetDestinationChannel(UInt32 channel) { destinationChannel = channel; }
    OSStatus SetInputDeviceAsCurrent(AudioObjectID in);
    OSStatus SetOutputDeviceAsCurrent(AudioObjectID out);

    AudioObjectID GetInputDeviceID() const { return inputDevice.deviceID; }
    AudioObjectID GetOutputDeviceID() const { return outputDevice.deviceID; }
    UInt32 GetInputElement() const { return inputElement; }
    UInt32 GetDestinationChannel() const { return destinationChannel; }

    // 0 when construction succeeded, else the status of the step that failed.
    OSStatus initStatus() const { return initStatus_; }
    bool isBuilt() const { return initStatus_ == 0; }
    const Monitor& monitor() const { return monitor_; }
    Float64 inToOutOffset() const { return inToOutSampleOffset; }
    // The in-to-out offset the devices' buffer sizes and safety offsets give: where the read
    // position starts behind the input's time stamps, and where it is kept.
    UInt32 thruOffset() const;
    // The ring's capacity in frames (0 before it exists).
    UInt32 ringCapacityFrames() const { return ringBuffer ? ringBuffer->capacityFrames() : 0; }
    UInt32 workingBufferFrames() const { return workingBufferFrames_; }

private:
    OSStatus Init(AudioObjectID input, AudioObjectID output);
    OSStatus SetupAUHAL(AudioObjectID in);
    OSStatus EnableIO();
    OSStatus CallbackSetup();
    OSStatus SetupGraph(AudioObjectID out);
    OSStatus MakeGraph();
    OSStatus SetupBuffers();
    void ComputeThruOffset();
    void Cleanup();

    static OSStatus InputProc(void* inRefCon, platform::AudioUnitRenderActionFlags* ioActionFlags,
                              const platform::AudioTimeStamp* inTimeStamp, UInt32 inBusNumber, UInt32 inNumberFrames,
                              platform::AudioBufferList* ioData);
    static OSStatus OutputProc(void* inRefCon, platform::AudioUnitRenderActionFlags* ioActionFlags,
                               const platform::AudioTimeStamp* inTimeStamp, UInt32 inBusNumber, UInt32 inNumberFrames,
                               platform::AudioBufferList* ioData);
    void watchFetch(platform::SInt64 start, UInt32 frames);
    // On the input thread, at the first input of a run: where the input clock stood at ring time 0.
    void noteInputOrigin(const platform::AudioTimeStamp& firstInput);
    // On the output thread, after a fetch from `readTime` for the slice due at `slice`: measures the
    // read position's lag and updates the trim of the playback rate.
    void steer(const platform::AudioTimeStamp& slice, platform::SInt64 readTime, UInt32 frames,
               const platform::AudioTimeStamp& inputNow, const platform::AudioTimeStamp& outputNow);

    platform::AudioUnit inputUnit = nullptr;
    std::unique_ptr<platform::AudioBufferListStorage> inputBuffer;
    UInt32 destinationChannel;
    playthrough::AudioDevice inputDevice;
    playthrough::AudioDevice outputDevice;
    UInt32 inputElement;
    std::unique_ptr<platform::CARingBuffer> ringBuffer;
    platform::AUGraph graph = nullptr;
    platform::AUNode varispeedNode = 0;
    platform::AudioUnit varispeedUnit = nullptr;
    platform::AUNode outputNode = 0;
    platform::AudioUnit outputUnit = nullptr;
    std::atomic<Float64> firstInputTime{-1};
    Float64 firstOutputTime = -1;
    Float64 inToOutSampleOffset = 0;

    // The input device's sample time at ring time 0 in this run (NaN: unknown, no steering); set
    // by the input side before it publishes the first input time.
    std::atomic<Float64> inputOrigin_{0};
    // Output side: the filtered error of the lag and the trim it gives.
    Float64 lagError_ = 0;
    Float64 trim_ = 0;
    bool steering_ = false;
    Float64 inputRate_ = 0, outputRate_ = 0;

    OSStatus initStatus_ = 0;
    UInt32 workingBufferFrames_ = 0;
    Monitor monitor_;
};
