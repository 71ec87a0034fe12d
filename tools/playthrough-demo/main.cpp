// playthrough-demo: plays one input channel of one emulated device through to an output pair of
// another for a number of simulated seconds, and prints the latency from capture to play, how far
// the read position lags the input (against the in-to-out offset it is steered to), the rate's
// trim, the playback rate, the ring fill and every glitch. The two devices' clocks can be set
// apart.

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "catalogue/StandardSelectors.h"
#include "emulator/audio/AudioServerIO.h"
#include "emulator/EmbeddedEmulator.h"
#include "emulator/audio/InputSignals.h"
#include "emulator/audio/LatencyProbe.h"
#include "platform/foundation/CheckedNumber.h"
#include "platform/foundation/ProgramStart.h"
#include "tools/playthrough-demo/PlaythroughCommandLine.h"
#include "helper/PlayThrough/CAPlayThrough.h"
#include "platform/coreaudio/AudioHardware.h"
#include "platform/runloop/RunLoop.h"

using namespace platform;
using namespace zelmar::emulator;
namespace cat = zelmar::catalogue;

namespace {

// The text is copied into the returned string, so nothing points into the local buffer once the
// function ends.
std::string nameOf(AudioObjectID device) {
    playthrough::AudioDevice record;
    record.Init(device, false);
    char name[128];
    return record.GetName(name, sizeof(name));
}

// The direction goes in with Init, so inputs and outputs of one device need two records and two
// calls.
UInt32 channelsOf(AudioObjectID device, bool input) {
    playthrough::AudioDevice record;
    record.Init(device, input);
    return record.CountChannels();
}

}  // namespace

int main(int argc, char** argv) {
    zelmar::tools::PlaythroughOptions o;
    ProgramStart start = zelmar::tools::playthroughStart(o);
    // A value here is the exit status of a run that ends already; an empty result means go on. The
    // check below needs the parsed choice, so it comes second.
    if (auto exit = start.parse(argc, argv)) return *exit;
    if (auto exit = zelmar::tools::checkPlaythroughCommandLine(start)) return *exit;
    const zelmar::tools::PlaythroughOptions* options = &o;

    // Declared before the loop that refers to it, so it is destroyed after it. Simulated time
    // moves on through the advance call in the play loop, independently of real time.
    VirtualClock clock;
    ScopedMainRunLoop loop(clock);
    // The emulator is built on the loop and clock above: on every way out it goes before them.
    AudioHardwareBackendScope backendScope;
    std::string error;
    const auto& units = start.emulate();
    // Without units on the command line the default scenario is used. A text that does not parse
    // leaves the scenario empty and the reason in `error`.
    auto scenario = units ? Scenario::parse(*units, &error) : Scenario::defaultScenario();
    if (!scenario) return start.fail(error);
    auto emulator = Emulator::create(*scenario, loop.loop());
    emulator->log().setEnabled(false);
    auto& audio = AudioServerIO::of(*emulator);

    // System devices come first and the others after them, which is also the order of the printed
    // list.
    std::vector<AudioObjectID> devices = emulator->systemDevices();
    for (AudioObjectID id : emulator->otherDevices()) devices.push_back(id);
    if (options->list) {
        for (AudioObjectID id : devices)
            std::printf("%u  %-28s inputs %u  outputs %u\n", id, nameOf(id).c_str(), channelsOf(id, true),
                        channelsOf(id, false));
        return 0;
    }
    // An empty device list gives 0, which the test below turns into exit status 2. The input comes
    // from the other devices and the output from the system devices, so the defaults are two
    // different clocks.
    const AudioObjectID input = options->input.value_or(emulator->otherDevices().empty() ? 0 : emulator->otherDevices().front());
    const AudioObjectID output = options->output.value_or(emulator->systemDevices().empty() ? 0 : emulator->systemDevices().front());
    if (input == 0 || output == 0) {
        std::fputs("playthrough-demo: no input or no output device in this scenario (see --list)\n", stderr);
        return 2;
    }
    // The sizes are set before the engine is built and before the latency figures are worked out,
    // so both start from the new buffers. The input is set first; if the output then refuses, the
    // run ends with status 2.
    if (options->buffer) {
        for (AudioObjectID id : {input, output}) {
            const AudioObjectPropertyAddress a{cat::kBufferFrameSize, kAudioObjectPropertyScopeGlobal, 0};
            if (AudioObjectSetPropertyData(id, &a, 0, nullptr, sizeof(*options->buffer), &*options->buffer) != 0) {
                std::fprintf(stderr, "playthrough-demo: device %u refuses a buffer of %u frames\n", id, *options->buffer);
                return 2;
            }
        }
    }
    // The engine has to make up the difference of the two clocks. At a nominal 48000 Hz, 1000 ppm
    // against 0 ppm is 48 frames in each second.
    audio.setRateErrorPPM(input, options->inputPPM);
    audio.setRateErrorPPM(output, options->outputPPM);
    auto inputIO = audio.device(input);
    auto outputIO = audio.device(output);
    if (!inputIO || !outputIO) {
        std::fputs("playthrough-demo: the input or output is no audio device (see --list)\n", stderr);
        return 2;
    }
    // The ramp has the probe's own period. Signal and probe must agree on it, since the latency is
    // read from the samples that arrive at the output.
    inputIO->setInputSignal(timeRamp(LatencyProbe::kPeriod));

    // Zero-based index of the pair's left channel; the printed numbers add 1 to it.
    const UInt32 destination = 2 * options->pair;
    // Both channels of the pair must exist: destination 2 on a device with 3 channels gives 3 >= 3
    // and warns. This is a warning and not an error, so the run goes on.
    if (uint64_t(destination) + 1 >= outputIO->channelCount(false))
        std::fprintf(stderr,
                     "playthrough-demo: warning: output %u has %u channels, so pair %u (channels %u-%u) does not "
                     "exist; the output plays silence\n",
                     output, outputIO->channelCount(false), options->pair, destination + 1, destination + 2);
    LatencyProbe latency(inputIO, outputIO, destination);
    outputIO->setOutputTap([&](const AudioBufferList& out, const AudioTimeStamp& t) { latency.take(out, t); });

    std::printf("input  %u \"%s\" channel %u of %u, clock %+g ppm\n", input, nameOf(input).c_str(),
                std::max<UInt32>(options->element, 1), inputIO->channelCount(true), options->inputPPM);
    std::printf("output %u \"%s\" channels %u-%u of %u, clock %+g ppm\n", output, nameOf(output).c_str(),
                destination + 1, destination + 2, outputIO->channelCount(false), options->outputPPM);
    std::printf("buffers %u / %u frames at %g Hz, %g simulated seconds\n", inputIO->bufferFrameSize(),
                outputIO->bufferFrameSize(), outputIO->nominalSampleRate(), options->seconds);

    // Building and starting are checked separately, and both failures give status 2, which keeps 1
    // for a run that played with glitches.
    CAPlayThrough engine(input, options->element, output, destination);
    if (!engine.isBuilt()) {
        std::fprintf(stderr, "\nplaythrough-demo: the play-through could not be built (status %d)\n", engine.initStatus());
        return 2;
    }
    std::printf("ring %u frames, in-to-out offset %g frames\n", engine.ringCapacityFrames(), engine.inToOutOffset());
    if (OSStatus s = engine.Start()) {
        std::fprintf(stderr, "playthrough-demo: start failed (status %d)\n", s);
        return 2;
    }

    // Latency is summed up once the engine has settled: the read position is steered to the
    // in-to-out offset within seconds of the start.
    const double settle = std::min(30.0, options->seconds / 2);
    const double rate = outputIO->nominalSampleRate();
    const double bufferSeconds = outputIO->bufferFrameSize() / rate;
    const double offsetSeconds = engine.thruOffset() / rate;
    // Expresses a latency as output buffers beyond the engine's offset. With 512 frames at 48000
    // Hz a buffer is 10.67 ms; an offset of 1024 frames is 21.33 ms, so 32 ms comes out as 1.00.
    const auto beyondOffset = [&](double seconds) { return (seconds - offsetSeconds) / bufferSeconds; };

    const auto realStart = std::chrono::steady_clock::now();
    const auto& m = engine.monitor();
    uint64_t seenGlitches = 0;
    // The limits start crossed over. If they are still crossed at the end, no step was locked and
    // the fill summary is left out.
    SInt64 minFill = INT64_MAX, maxFill = INT64_MIN;
    LatencyProbe::Spread settled;
    double settledSum = 0;
    double elapsed = 0;
    while (elapsed < options->seconds) {
        // The last step is cut to what remains: 25 seconds with a report of 10 run as 10, 10 and
        // 5.
        const double step = std::min(options->report, options->seconds - elapsed);
        clock.advance(step);
        // Tested before `elapsed` grows, so a step counts if it began at or after the settling
        // time. With 60 seconds and a report of 10, the steps from 30, 40 and 50 count. One single
        // step for the whole run begins at 0 and does not count.
        const bool counts = elapsed >= settle;
        elapsed += step;
        const SInt64 fill = m.ringEnd.load() - m.readEnd.load();
        if (m.locked.load()) {
            minFill = std::min(minFill, fill);
            maxFill = std::max(maxFill, fill);
        }
        const LatencyProbe::Spread heard = latency.spread();
        // The probe is emptied after its spread is copied, so each report line describes its own
        // step and not the run so far.
        latency.reset();
        if (counts && heard.samples) {
            // The first counted step sets the limits outright, because an empty spread has no
            // minimum or maximum to compare with.
            settled.min = settled.samples ? std::min(settled.min, heard.min) : heard.min;
            settled.max = settled.samples ? std::max(settled.max, heard.max) : heard.max;
            // Means are weighted by their sample counts: 20 ms over 100 samples and 30 ms over 300
            // give 27.5 ms, not 25.
            settledSum += heard.mean * static_cast<double>(heard.samples);
            settled.samples += heard.samples;
        }
        char heardText[64] = "latency -";
        if (heard.samples)
            std::snprintf(heardText, sizeof(heardText), "latency %6.2f ms (%+.2f buf)", heard.mean * 1e3,
                          beyondOffset(heard.mean));
        std::printf("t=%8.1fs  %s  lag %+7.1f  trim %+5.0f ppm  rate %.7f  fill %6lld  fetches %llu\n", elapsed,
                    heardText, m.lag.load() - engine.thruOffset(), m.trim.load() * 1e6, m.rate.load(),
                    static_cast<long long>(fill), static_cast<unsigned long long>(m.fetches.load()));
        // The counters run on from the start, so a changed sum marks a step with new glitches. The
        // line then prints the totals, not the increase.
        const uint64_t glitches = m.underruns.load() + m.overruns.load() + m.realignments.load();
        if (glitches != seenGlitches) {
            std::printf("  glitch: underruns %llu, overruns %llu, realignments %llu\n",
                        static_cast<unsigned long long>(m.underruns.load()),
                        static_cast<unsigned long long>(m.overruns.load()),
                        static_cast<unsigned long long>(m.realignments.load()));
            seenGlitches = glitches;
        }
    }
    engine.Stop();
    // The tap refers to the local probe, so it is removed while the probe still exists.
    outputIO->setOutputTap(nullptr);
    const double realSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - realStart).count();

    std::printf("\nplayed %g simulated seconds in %.2f s\n", options->seconds, realSeconds);
    if (minFill <= maxFill)
        std::printf("ring fill between %lld and %lld of %u frames\n", static_cast<long long>(minFill),
                    static_cast<long long>(maxFill), engine.ringCapacityFrames());
    if (settled.samples) {
        const double mean = settledSum / static_cast<double>(settled.samples);
        std::printf("latency from t=%gs: %.2f ms mean (%.2f to %.2f) = %.2f buffers of %u frames, %.2f (%.2f to %.2f) "
                    "beyond the in-to-out offset of %u frames\n",
                    settle, mean * 1e3, settled.min * 1e3, settled.max * 1e3, mean / bufferSeconds,
                    outputIO->bufferFrameSize(), beyondOffset(mean), beyondOffset(settled.min),
                    beyondOffset(settled.max), engine.thruOffset());
    }
    std::printf("glitches: %llu underruns, %llu overruns, %llu realignments\n",
                static_cast<unsigned long long>(m.underruns.load()), static_cast<unsigned long long>(m.overruns.load()),
                static_cast<unsigned long long>(m.realignments.load()));
    // The status rests on the sum seen by the last pass of the loop, which runs at least once
    // because the shortest play time is 0.1 seconds.
    return seenGlitches == 0 ? 0 : 1;
}
