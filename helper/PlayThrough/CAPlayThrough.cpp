#include "helper/PlayThrough/CAPlayThrough.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <vector>

#include "catalogue/StandardSelectors.h"
#include "platform/coreaudio/AudioHardware.h"

using namespace platform;

namespace {

constexpr const char* kSourceFile = "CAPlayThrough.cpp";

// Prints a failed step with its status and place, and hands the status up.
void reportError(OSStatus status, int line) {
    std::printf("CAPlayThrough Error: %ld ->  %s:  %d\n", static_cast<long>(status), kSourceFile, line);
    std::fflush(stdout);
}

#define checkErr(err)                      \
    do {                                   \
        const OSStatus status_ = (err);    \
        if (status_ != 0) {                \
            reportError(status_, __LINE__); \
            return status_;                \
        }                                  \
    } while (0)

using zelmar::catalogue::kNominalSampleRate;

// Steering of the read position: the lag's error is filtered over kLagFilterSeconds and removed
// over kSteerSeconds, by a trim of the playback rate of at most kMaxTrim (0.2 %, 3.5 cents).
constexpr double kLagFilterSeconds = 1.0;
constexpr double kSteerSeconds = 4.0;
constexpr double kMaxTrim = 0.002;

const AudioComponentDescription kHALOutputDescription{kAudioUnitType_Output, kAudioUnitSubType_HALOutput,
                                                      kAudioUnitManufacturer_System};
const AudioComponentDescription kVarispeedDescription{kAudioUnitType_FormatConverter, kAudioUnitSubType_Varispeed,
                                                      kAudioUnitManufacturer_System};

}  // namespace

CAPlayThrough::CAPlayThrough(AudioObjectID input, UInt32 inputElement_, AudioObjectID output, UInt32 destination)
    : destinationChannel(destination), inputElement(inputElement_) {
    initStatus_ = Init(input, output);
    if (initStatus_ != 0) std::fputs("CAPlayThrough ERROR: Cannot Init CAPlayThrough", stderr);
}

CAPlayThrough::~CAPlayThrough() { Cleanup(); }

OSStatus CAPlayThrough::Init(AudioObjectID input, AudioObjectID output) {
    checkErr(SetupAUHAL(input));
    checkErr(SetupGraph(output));
    checkErr(SetupBuffers());
    checkErr(AUGraphConnectNodeInput(graph, varispeedNode, 0, outputNode, 0));
    checkErr(AUGraphInitialize(graph));
    ComputeThruOffset();
    return 0;
}

OSStatus CAPlayThrough::SetupAUHAL(AudioObjectID in) {
    AudioComponent component = AudioComponentFindNext(nullptr, &kHALOutputDescription);
    // Without a hardware unit there is no engine: the construction fails and says so.
    if (component == nullptr) checkErr(kAudioUnitErr_NoComponent);
    checkErr(AudioComponentInstanceNew(component, &inputUnit));
    checkErr(AudioUnitInitialize(inputUnit));
    checkErr(EnableIO());
    checkErr(SetInputDeviceAsCurrent(in));
    checkErr(CallbackSetup());
    return AudioUnitInitialize(inputUnit);
}

OSStatus CAPlayThrough::EnableIO() {
    UInt32 enableIO = 1;
    checkErr(AudioUnitSetProperty(inputUnit, kAudioOutputUnitProperty_EnableIO, kAudioUnitScope_Input, 1, &enableIO,
                                  sizeof(enableIO)));
    enableIO = 0;
    return AudioUnitSetProperty(inputUnit, kAudioOutputUnitProperty_EnableIO, kAudioUnitScope_Output, 0, &enableIO,
                                sizeof(enableIO));
}

OSStatus CAPlayThrough::SetInputDeviceAsCurrent(AudioObjectID in) {
    inputDevice.Init(in, true);
    checkErr(AudioUnitSetProperty(inputUnit, kAudioOutputUnitProperty_CurrentDevice, kAudioUnitScope_Global, 0,
                                  &inputDevice.deviceID, sizeof(inputDevice.deviceID)));
    return 0;
}

OSStatus CAPlayThrough::SetOutputDeviceAsCurrent(AudioObjectID out) {
    outputDevice.Init(out, false);
    return AudioUnitSetProperty(outputUnit, kAudioOutputUnitProperty_CurrentDevice, kAudioUnitScope_Global, 0,
                                &outputDevice.deviceID, sizeof(outputDevice.deviceID));
}

OSStatus CAPlayThrough::CallbackSetup() {
    AURenderCallbackStruct input{&CAPlayThrough::InputProc, this};
    checkErr(AudioUnitSetProperty(inputUnit, kAudioOutputUnitProperty_SetInputCallback, kAudioUnitScope_Global, 0,
                                  &input, sizeof(input)));
    return 0;
}

OSStatus CAPlayThrough::SetupGraph(AudioObjectID out) {
    checkErr(NewAUGraph(&graph));
    checkErr(AUGraphOpen(graph));
    checkErr(MakeGraph());
    checkErr(SetOutputDeviceAsCurrent(out));
    // The output side keeps the device's own sample times.
    UInt32 startAtZero = 0;
    checkErr(AudioUnitSetProperty(outputUnit, kAudioOutputUnitProperty_StartTimestampsAtZero, kAudioUnitScope_Global, 0,
                                  &startAtZero, sizeof(startAtZero)));
    AURenderCallbackStruct output{&CAPlayThrough::OutputProc, this};
    checkErr(AudioUnitSetProperty(varispeedUnit, kAudioUnitProperty_SetRenderCallback, kAudioUnitScope_Input, 0, &output,
                                  sizeof(output)));
    return 0;
}

OSStatus CAPlayThrough::MakeGraph() {
    checkErr(AUGraphAddNode(graph, &kVarispeedDescription, &varispeedNode));
    checkErr(AUGraphAddNode(graph, &kHALOutputDescription, &outputNode));
    checkErr(AUGraphNodeInfo(graph, varispeedNode, nullptr, &varispeedUnit));
    checkErr(AUGraphNodeInfo(graph, outputNode, nullptr, &outputUnit));
    return 0;
}

OSStatus CAPlayThrough::SetupBuffers() {
    UInt32 bufferSizeFrames = 0;
    UInt32 size = sizeof(bufferSizeFrames);
    checkErr(AudioUnitGetProperty(inputUnit, kAudioDevicePropertyBufferFrameSize, kAudioUnitScope_Global, 0,
                                  &bufferSizeFrames, &size));

    AudioStreamBasicDescription inputDeviceFormat{}, working{}, outputDeviceFormat{};
    size = sizeof(AudioStreamBasicDescription);
    checkErr(AudioUnitGetProperty(inputUnit, kAudioUnitProperty_StreamFormat, kAudioUnitScope_Input, 1,
                                  &inputDeviceFormat, &size));
    size = sizeof(AudioStreamBasicDescription);
    checkErr(AudioUnitGetProperty(inputUnit, kAudioUnitProperty_StreamFormat, kAudioUnitScope_Output, 1, &working, &size));
    size = sizeof(AudioStreamBasicDescription);
    checkErr(AudioUnitGetProperty(outputUnit, kAudioUnitProperty_StreamFormat, kAudioUnitScope_Output, 0,
                                  &outputDeviceFormat, &size));

    // The working format carries as many channels as the output device: client channel k is
    // output channel k.
    working.mChannelsPerFrame = outputDeviceFormat.mChannelsPerFrame;

    Float64 rate = 0;
    size = sizeof(rate);
    AudioObjectPropertyAddress address{kNominalSampleRate, kAudioObjectPropertyScopeGlobal, 0};
    checkErr(AudioObjectGetPropertyData(inputDevice.deviceID, &address, 0, nullptr, &size, &rate));
    working.mSampleRate = rate;
    inputRate_ = rate;
    size = sizeof(AudioStreamBasicDescription);
    checkErr(AudioUnitSetProperty(inputUnit, kAudioUnitProperty_StreamFormat, kAudioUnitScope_Output, 1, &working, size));
    checkErr(AudioUnitSetProperty(varispeedUnit, kAudioUnitProperty_StreamFormat, kAudioUnitScope_Input, 0, &working, size));

    size = sizeof(rate);
    checkErr(AudioObjectGetPropertyData(outputDevice.deviceID, &address, 0, nullptr, &size, &rate));
    working.mSampleRate = rate;
    outputRate_ = rate;
    size = sizeof(AudioStreamBasicDescription);
    checkErr(AudioUnitSetProperty(varispeedUnit, kAudioUnitProperty_StreamFormat, kAudioUnitScope_Output, 0, &working, size));
    checkErr(AudioUnitSetProperty(outputUnit, kAudioUnitProperty_StreamFormat, kAudioUnitScope_Input, 0, &working, size));

    // Channel map: the chosen input channel on both channels of the destination pair, silence on
    // every other channel; a pair that does not fit on the output device leaves it all silent.
    const UInt32 channels = outputDeviceFormat.mChannelsPerFrame;
    std::vector<SInt32> channelMap(channels, -1);
    if (static_cast<uint64_t>(destinationChannel) + 1 < channels) {
        const SInt32 source = inputElement > 1 ? static_cast<SInt32>(inputElement - 1) : 0;
        channelMap[destinationChannel] = source;
        channelMap[destinationChannel + 1] = source;
    }
    const OSStatus mapStatus = AudioUnitSetProperty(inputUnit, kAudioOutputUnitProperty_ChannelMap,
                                                    kAudioUnitScope_Output, 1, channelMap.data(),
                                                    static_cast<UInt32>(channelMap.size() * sizeof(SInt32)));
    // The channels the input map leaves silent carry exact zeros for the whole life of the engine,
    // and zeros resample to exact zeros: the varispeed plays them as silence without resampling
    // them. Should it refuse, it resamples every channel, with the same result.
    std::vector<SInt32> varispeedMap(channels, -1);
    for (UInt32 k = 0; k < channels; ++k)
        if (channelMap[k] >= 0) varispeedMap[k] = static_cast<SInt32>(k);
    AudioUnitSetProperty(varispeedUnit, kAudioOutputUnitProperty_ChannelMap, kAudioUnitScope_Output, 0,
                         varispeedMap.data(), static_cast<UInt32>(varispeedMap.size() * sizeof(SInt32)));

    // Everything the callbacks use is allocated here, never on the audio threads.
    workingBufferFrames_ = bufferSizeFrames;
    inputBuffer = std::make_unique<AudioBufferListStorage>(channels, bufferSizeFrames * sizeof(float));
    ringBuffer = std::make_unique<CARingBuffer>();
    ringBuffer->Allocate(channels, working.mBytesPerFrame, bufferSizeFrames * 20);
    return mapStatus;
}

UInt32 CAPlayThrough::thruOffset() const {
    return inputDevice.safetyOffset + inputDevice.bufferSizeFrames + outputDevice.safetyOffset +
           outputDevice.bufferSizeFrames;
}

void CAPlayThrough::ComputeThruOffset() { inToOutSampleOffset = static_cast<Float64>(thruOffset()); }

OSStatus CAPlayThrough::Start() {
    if (initStatus_ != 0) return initStatus_;  // nothing to run: construction failed
    if (IsRunning()) return 0;
    // Each run measures its own offset from its first callbacks; clear the stamps before the
    // devices can call.
    firstInputTime.store(-1);
    firstOutputTime = -1;
    monitor_.locked.store(false);
    lagError_ = trim_ = 0;
    steering_ = false;
    monitor_.trim.store(0);
    // Nor may the varispeed play what it still held from the previous run.
    AudioUnitReset(varispeedUnit, kAudioUnitScope_Global, 0);
    checkErr(AudioOutputUnitStart(inputUnit));
    checkErr(AUGraphStart(graph));
    return 0;
}

OSStatus CAPlayThrough::Stop() {
    if (!IsRunning()) return 0;
    if (inputUnit) checkErr(AudioOutputUnitStop(inputUnit));
    if (graph) checkErr(AUGraphStop(graph));
    firstInputTime.store(-1);
    firstOutputTime = -1;
    return 0;
}

bool CAPlayThrough::IsRunning() {
    UInt32 unitRunning = 0;
    bool graphRunning = false;
    if (inputUnit) {
        UInt32 size = sizeof(unitRunning);
        const OSStatus status =
            AudioUnitGetProperty(inputUnit, kAudioOutputUnitProperty_IsRunning, kAudioUnitScope_Global, 0, &unitRunning, &size);
        if (status != 0) {
            reportError(status, __LINE__);
            unitRunning = 0;  // an unreadable state counts as not running
        }
    }
    if (graph) {
        const OSStatus status = AUGraphIsRunning(graph, &graphRunning);
        if (status != 0) {
            reportError(status, __LINE__);
            graphRunning = false;
        }
    }
    return unitRunning != 0 || graphRunning;
}

void CAPlayThrough::Cleanup() {
    Stop();
    // The units stop their devices before they go, so no callback runs past this point.
    if (inputUnit) AudioUnitUninitialize(inputUnit);
    if (graph) {
        AUGraphClose(graph);
        DisposeAUGraph(graph);
        graph = nullptr;
    }
    if (inputUnit) {
        AudioComponentInstanceDispose(inputUnit);
        inputUnit = nullptr;
    }
    ringBuffer.reset();
    inputBuffer.reset();
}

OSStatus CAPlayThrough::InputProc(void* inRefCon, AudioUnitRenderActionFlags* ioActionFlags,
                                  const AudioTimeStamp* inTimeStamp, UInt32 inBusNumber, UInt32 inNumberFrames,
                                  AudioBufferList*) {
    auto* self = static_cast<CAPlayThrough*>(inRefCon);
    if (self->firstInputTime.load(std::memory_order_acquire) < 0) {
        self->noteInputOrigin(*inTimeStamp);
        self->firstInputTime.store(inTimeStamp->mSampleTime, std::memory_order_release);
    }

    checkErr(AudioUnitRender(self->inputUnit, ioActionFlags, inTimeStamp, inBusNumber, inNumberFrames,
                             self->inputBuffer->list()));
    return self->ringBuffer->Store(self->inputBuffer->list(), inNumberFrames,
                                   static_cast<SInt64>(inTimeStamp->mSampleTime));
}

OSStatus CAPlayThrough::OutputProc(void* inRefCon, AudioUnitRenderActionFlags*, const AudioTimeStamp* inTimeStamp,
                                   UInt32, UInt32 inNumberFrames, AudioBufferList* ioData) {
    auto* self = static_cast<CAPlayThrough*>(inRefCon);
    const Float64 firstInput = self->firstInputTime.load(std::memory_order_acquire);
    if (firstInput < 0) {
        silenceBufferList(*ioData);
        return 0;
    }

    // The ratio of the two device clocks, applied afresh every cycle.
    AudioTimeStamp inputNow, outputNow;
    if (AudioDeviceGetCurrentTime(self->inputDevice.deviceID, &inputNow) != 0) {
        silenceBufferList(*ioData);
        return 0;
    }
    checkErr(AudioDeviceGetCurrentTime(self->outputDevice.deviceID, &outputNow));
    // Trimmed to keep the read position at the in-to-out offset.
    const auto rate = static_cast<Float32>(inputNow.mRateScalar / outputNow.mRateScalar * (1.0 + self->trim_));
    checkErr(AudioUnitSetParameter(self->varispeedUnit, kVarispeedParam_PlaybackRate, kAudioUnitScope_Global, 0, rate, 0));
    self->monitor_.rate.store(rate, std::memory_order_relaxed);

    if (self->firstOutputTime < 0) {
        // First pull of this run: align the read position to the first input.
        self->firstOutputTime = inTimeStamp->mSampleTime;
        const Float64 delta = firstInput - self->firstOutputTime;
        self->ComputeThruOffset();
        self->inToOutSampleOffset -= delta;
        silenceBufferList(*ioData);
        return 0;
    }

    const auto readTime = static_cast<SInt64>(inTimeStamp->mSampleTime - self->inToOutSampleOffset);
    if (self->ringBuffer->Fetch(ioData, inNumberFrames, readTime) != kCARingBufferError_OK) {
        silenceBufferList(*ioData);
        CARingBuffer::SampleTime bufferStart = 0, bufferEnd = 0;
        if (self->ringBuffer->GetTimeBounds(bufferStart, bufferEnd) == kCARingBufferError_OK)
            self->inToOutSampleOffset = inTimeStamp->mSampleTime - static_cast<Float64>(bufferStart);
        self->monitor_.realignments.fetch_add(1, std::memory_order_relaxed);
        self->steering_ = false;  // the lag starts afresh from the new position
        return 0;
    }
    self->watchFetch(readTime, inNumberFrames);
    self->steer(*inTimeStamp, readTime, inNumberFrames, inputNow, outputNow);
    return 0;
}

void CAPlayThrough::noteInputOrigin(const AudioTimeStamp& firstInput) {
    // The input unit counts its time stamps from its first cycle; the device's clock runs on. Where
    // it stood at the first input's sample follows from the device's current time and the host
    // time of that sample.
    Float64 origin = std::numeric_limits<Float64>::quiet_NaN();
    AudioTimeStamp now;
    const UInt32 needed = kAudioTimeStampSampleHostTimeValid;
    if ((firstInput.mFlags & kAudioTimeStampHostTimeValid) && inputRate_ > 0 &&
        AudioDeviceGetCurrentTime(inputDevice.deviceID, &now) == 0 && (now.mFlags & needed) == needed) {
        const double scalar = now.mRateScalar > 0 ? now.mRateScalar : 1.0;
        const double sinceFirst = (static_cast<double>(now.mHostTime) - static_cast<double>(firstInput.mHostTime)) *
                                  1e-9 * inputRate_ * scalar;
        origin = now.mSampleTime - sinceFirst - firstInput.mSampleTime;
    }
    inputOrigin_.store(origin, std::memory_order_relaxed);
}

void CAPlayThrough::steer(const AudioTimeStamp& slice, SInt64 readTime, UInt32 frames, const AudioTimeStamp& inputNow,
                          const AudioTimeStamp& outputNow) {
    const Float64 origin = inputOrigin_.load(std::memory_order_relaxed);
    const UInt32 needed = kAudioTimeStampSampleHostTimeValid;
    if (!std::isfinite(origin) || !(slice.mFlags & kAudioTimeStampHostTimeValid) ||
        (inputNow.mFlags & needed) != needed || (outputNow.mFlags & kAudioTimeStampHostTimeValid) == 0 ||
        inputRate_ <= 0 || outputRate_ <= 0)
        return;
    const double inputScalar = inputNow.mRateScalar > 0 ? inputNow.mRateScalar : 1.0;
    const double outputScalar = outputNow.mRateScalar > 0 ? outputNow.mRateScalar : 1.0;
    // The slice is due when the output plays it; the output device's cycle that needs it comes
    // its safety offset earlier. At that moment the input's time stamps stand one buffer and
    // the input's safety offset behind what the input device is capturing.
    const double due =
        static_cast<double>(slice.mHostTime) - outputDevice.safetyOffset * 1e9 / (outputRate_ * outputScalar);
    const double capturing =
        inputNow.mSampleTime + (due - static_cast<double>(inputNow.mHostTime)) * 1e-9 * inputRate_ * inputScalar;
    const double inputStamp = capturing - origin - inputDevice.bufferSizeFrames - inputDevice.safetyOffset;
    const double lag = inputStamp - static_cast<double>(readTime);

    // A lag above the offset is latency to shed (play a little faster), below it margin to win
    // back (a little slower).
    const double error = lag - thruOffset();
    if (!steering_) {
        lagError_ = error;
        steering_ = true;
    } else {
        lagError_ += (error - lagError_) * std::min(1.0, frames / (inputRate_ * kLagFilterSeconds));
    }
    trim_ = std::clamp(lagError_ / (inputRate_ * kSteerSeconds), -kMaxTrim, kMaxTrim);
    monitor_.lag.store(lag, std::memory_order_relaxed);
    monitor_.trim.store(trim_, std::memory_order_relaxed);
}

void CAPlayThrough::watchFetch(SInt64 start, UInt32 frames) {
    CARingBuffer::SampleTime heldStart = 0, heldEnd = 0;
    if (ringBuffer->GetTimeBounds(heldStart, heldEnd) != kCARingBufferError_OK) return;
    const SInt64 end = start + frames;
    Monitor& m = monitor_;
    m.fetches.fetch_add(1, std::memory_order_relaxed);
    m.readEnd.store(end, std::memory_order_relaxed);
    m.ringEnd.store(heldEnd, std::memory_order_relaxed);
    // Before the read position first lies inside the ring (warm-up) the silence is expected.
    if (!m.locked.load(std::memory_order_relaxed)) {
        if (start >= heldStart && end <= heldEnd) m.locked.store(true, std::memory_order_relaxed);
        return;
    }
    if (end > heldEnd) m.underruns.fetch_add(1, std::memory_order_relaxed);
    else if (start < heldStart) m.overruns.fetch_add(1, std::memory_order_relaxed);
}
