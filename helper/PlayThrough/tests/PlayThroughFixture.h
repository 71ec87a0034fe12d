/*
 * Builds an emulated audio system for a test and measures what its devices play. Setup puts an
 * emulator on the main run loop, which is driven by the fixture's virtual clock; a test then adds
 * devices, sets them through the ordinary property calls and reaches their IO by object ID.
 * Teardown clears the shared hardware object before letting the emulator go. Output buffers can be
 * fed to the statistics, which keep a running result per buffer.
 */
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "catalogue/StandardSelectors.h"
#include "emulator/Emulator.h"
#include "emulator/audio/AudioServerIO.h"
#include "platform/coreaudio/AudioHardware.h"
#include "platform/runloop/RunLoop.h"

namespace playthrough::test {

using namespace platform;
using namespace zelmar::emulator;
namespace cat = zelmar::catalogue;

// Devices of the emulated plug-in with the channel counts a test asks for, their IO on a
// virtual clock.
class PlayThroughFixture : public ::testing::Test {
protected:
    void SetUp() override {
        emulator = Emulator::create(*Scenario::parse("none;noother"), loop->loop());
        emulator->log().setEnabled(false);
    }
    // The hardware object is shared, so a backend or listener left in it would carry over into the
    // next test.
    void TearDown() override {
        AudioHardware::shared().setBackend(nullptr);
        AudioHardware::shared().removeAllListeners();
        emulator.reset();
    }

    AudioObjectID addDevice(const std::string& name, UInt32 inputs, UInt32 outputs) {
        const AudioObjectID id = emulator->addOtherDevice(name);
        for (auto [scope, channels] : {std::pair{cat::kScopeInput, inputs}, std::pair{cat::kScopeOutput, outputs}}) {
            // An AudioBufferList with one buffer: the buffer count at offset 0, padding, then the
            // channel count at offset 8. Size and data pointer stay zero. A count of 0 still gives
            // one buffer, with no channels.
            Bytes layout(24, 0);
            const UInt32 one = 1;
            std::memcpy(layout.data(), &one, 4);
            std::memcpy(layout.data() + 8, &channels, 4);
            EXPECT_TRUE(emulator->changeFromUnit(id, {cat::kStreamConfiguration, scope, 0}, EmulatedValue::bytes(layout)));
        }
        return id;
    }
    void setBufferFrames(AudioObjectID device, UInt32 frames) {
        const AudioObjectPropertyAddress address{cat::kBufferFrameSize, cat::kScopeGlobal, 0};
        ASSERT_EQ(AudioObjectSetPropertyData(device, &address, 0, nullptr, sizeof(frames), &frames), 0);
    }
    static OSStatus setNominalRate(AudioObjectID device, Float64 rate) {
        const AudioObjectPropertyAddress address{cat::kNominalSampleRate, cat::kScopeGlobal, 0};
        return AudioObjectSetPropertyData(device, &address, 0, nullptr, sizeof(rate), &rate);
    }
    std::shared_ptr<EmulatedAudioDevice> io(AudioObjectID device) { return AudioServerIO::of(*emulator).device(device); }

    // Runs the main loop until `done` holds, for at most `seconds` of real time: work that other
    // threads post to the main loop arrives on its own time.
    bool runMainUntil(const std::function<bool()>& done, double seconds = 10) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (!done()) {
            if (std::chrono::steady_clock::now() > end) return false;
            loop->loop().runUntilIdle();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

    // Order matters: the loop is built on the clock and the emulator on the loop, and destruction
    // runs in reverse.
    VirtualClock clock;
    std::unique_ptr<ScopedMainRunLoop> loop = std::make_unique<ScopedMainRunLoop>(clock);
    std::shared_ptr<Emulator> emulator;
};

// Per output channel: the largest magnitude seen and whether every sample was exactly zero.
struct OutputStats {
    std::vector<float> peak;
    std::vector<bool> exactlyZero;
    // The first call fixes the number of channels, so later buffer lists must not have more.
    // Results accumulate: samples 0, -0.5 and 0.25 give peak 0.5 and clear the zero flag, which
    // even a tiny nonzero sample does.
    void take(const AudioBufferList& out) {
        if (peak.empty()) {
            peak.assign(out.mNumberBuffers, 0.0f);
            exactlyZero.assign(out.mNumberBuffers, true);
        }
        for (UInt32 c = 0; c < out.mNumberBuffers; ++c) {
            const auto* s = static_cast<const float*>(out.mBuffers[c].mData);
            for (UInt32 i = 0; i < out.mBuffers[c].mDataByteSize / sizeof(float); ++i) {
                peak[c] = std::max(peak[c], std::abs(s[i]));
                if (s[i] != 0.0f) exactlyZero[c] = false;
            }
        }
    }
};

}  // namespace playthrough::test
