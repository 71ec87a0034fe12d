// talkback-soak: runs Facet Helper's talkback controller on the emulated plug-in for a number of
// simulated seconds, the way a user drives it: the other maker's microphone chosen as source on
// the system device, an output pair chosen, the talkback switch on. Prints the ring fill, every
// glitch, and what the render path (the IO procs of both devices) costs as a share of a buffer,
// measured on the IO threads' own CPU clocks.

#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "catalogue/DeviceSelectors.h"
#include "catalogue/ElementRules.h"
#include "catalogue/StandardSelectors.h"
#include "emulator/Emulator.h"
#include "emulator/Scenario.h"
#include "emulator/audio/AudioServerIO.h"
#include "emulator/audio/InputSignals.h"
#include "helper/PlayThrough/TalkbackController.h"
#include "platform/coreaudio/AudioHardware.h"
#include "platform/coreaudio/EnvelopeCoding.h"
#include "platform/foundation/ProgramStart.h"
#include "platform/runloop/RunLoop.h"

using namespace platform;
using namespace zelmar::emulator;
namespace cat = zelmar::catalogue;

namespace {

// The defaults and the 86400 limit are spelled out here and again as literals in main, so a change
// in one place needs the same change in the other.
const char* kUsage =
    "usage: talkback-soak [--emulate UNITS] [options]\n"
    "  --seconds S     simulated seconds of talkback (default 3600, at most 86400)\n"
    "  --pair K        destination choice K: output channels 2K and 2K+1 (default 0)\n"
    "  --input-ppm P   clock error of the microphone (default 1000)\n"
    "  --report S      simulated seconds between report lines (default 600)\n"
    "Exit status: 0 without glitches, 1 with glitches, 2 for bad arguments or when talkback does not run.\n";

// Accepts text only when std::stod consumes all of it, so "10s" fails with one character left
// over. The finite test turns away "inf" and "nan", which stod parses. Text that is no number, or
// is too large for a double, makes stod throw and ends as false too. The out parameter may already
// be overwritten when a range check fails.
bool number(const std::string& text, double lo, double hi, double& out) {
    try {
        size_t used = 0;
        out = std::stod(text, &used);
        return used == text.size() && std::isfinite(out) && out >= lo && out <= hi;
    } catch (const std::exception&) {
        return false;
    }
}

// The value travels as raw bytes inside a property list envelope, and the property's data is the
// reference to that envelope. Hence the size passed is that of a reference, not the four bytes of
// the value.
OSStatus setCustomU32(AudioObjectID object, const AudioObjectPropertyAddress& a, uint32_t value) {
    PlistRef envelope = makeEnvelopeRef(PlistValue(toBytes(value)));
    return AudioObjectSetPropertyData(object, &a, 0, nullptr, kReferenceDataSize, &envelope);
}

// Reads a list of 32-bit IDs packed end to end in the envelope's data. A failed read and a payload
// without data both give an empty list, which main's range check then reports as not offered. An
// incomplete ID at the end is dropped: 10 bytes yield two IDs.
std::vector<uint32_t> customIDs(AudioObjectID object, uint32_t selector) {
    const AudioObjectPropertyAddress a{selector, cat::kScopeGlobal, 0};
    PlistRef envelope;
    UInt32 size = kReferenceDataSize;
    if (AudioObjectGetPropertyData(object, &a, 0, nullptr, &size, &envelope) != 0) return {};
    const PlistValue* payload = envelopePayload(envelope);
    std::vector<uint32_t> ids;
    if (payload && payload->data())
        for (size_t at = 0; at + 4 <= payload->data()->size(); at += 4) ids.push_back(*fromBytes<uint32_t>(
            Bytes(payload->data()->begin() + static_cast<long>(at), payload->data()->begin() + static_cast<long>(at) + 4)));
    return ids;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    double seconds = 3600, pair = 0, inputPPM = 1000, report = 600;
    // Simulated time passes only through advance on this clock. The run loop is built on it, so
    // the clock has to be declared first and destroyed last.
    VirtualClock clock;
    ScopedMainRunLoop loop(clock);
    AudioHardwareBackendScope backendScope;
    std::string error;
    // This call has to take --emulate and its value out of args, because the loop below rejects
    // any option that is not its own.
    auto scenario = scenarioFromArguments(args, &error);
    if (!scenario) {
        std::fprintf(stderr, "talkback-soak: %s\n%s", error.c_str(), kUsage);
        return 2;
    }
    // Each option takes one value.
    for (size_t i = 0; i < args.size(); i += 2) {
        // Help and version are handled before the check for a following value, since they take
        // none.
        if (args[i] == "--help" || args[i] == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (args[i] == "--version") {
            std::printf("talkback-soak %s\n", buildVersion());
            return 0;
        }
        double* target = args[i] == "--seconds" ? &seconds : args[i] == "--pair" ? &pair
                       : args[i] == "--input-ppm" ? &inputPPM : args[i] == "--report" ? &report : nullptr;
        // The lower bound of 0.01 keeps the length and the report interval positive, so each pass
        // of the report loop moves time on. A pair of at least 0 can be cast to an index; the cast
        // drops a fraction, so 2.7 means pair 2.
        const double lo = args[i] == "--input-ppm" ? -50000 : args[i] == "--pair" ? 0 : 0.01;
        const double hi = args[i] == "--input-ppm" ? 50000 : args[i] == "--pair" ? 2048 : 86400;
        if (!target) {
            std::fprintf(stderr, "talkback-soak: unknown option %s\n%s", args[i].c_str(), kUsage);
            return 2;
        }
        if (i + 1 >= args.size()) {
            std::fprintf(stderr, "talkback-soak: %s needs a value\n%s", args[i].c_str(), kUsage);
            return 2;
        }
        if (!number(args[i + 1], lo, hi, *target)) {
            std::fprintf(stderr, "talkback-soak: bad value \"%s\" for %s\n%s", args[i + 1].c_str(), args[i].c_str(), kUsage);
            return 2;
        }
    }

    auto emulator = Emulator::create(*scenario, loop.loop());
    emulator->log().setEnabled(false);
    const auto drain = [&] { clock.advance(0.0); };
    if (emulator->systemDevices().empty() || emulator->otherDevices().empty()) {
        std::fputs("talkback-soak: the scenario needs a system device and the other maker's microphone\n", stderr);
        return 2;
    }
    const AudioObjectID system = emulator->systemDevices().front();
    const AudioObjectID microphone = emulator->otherDevices().front();
    auto& audio = AudioServerIO::of(*emulator);
    // At 48 kHz, 1000 ppm is 48 frames a second, or 172800 frames over the default hour, that the
    // engine has to absorb by its playback rate. The rate in the report should therefore settle
    // near 1.001.
    audio.setRateErrorPPM(microphone, inputPPM);
    audio.device(microphone)->setInputSignal(channelRamps(480));

    auto talkback = zelmar::helper::TalkbackController::make();
    drain();
    // The source: the microphone's position in the published list.
    size_t position = 0;
    // Ends at the list's size when the microphone is not in it. The position found is used as an
    // index into the source IDs, so both lists must keep the same order.
    while (position < talkback->inputCoreAudioDevices.size() &&
           talkback->inputCoreAudioDevices[position]->audioObjectID() != microphone)
        ++position;
    const auto sources = customIDs(system, cat::kTalkBackSourceIDs);
    const auto pairs = customIDs(system, cat::kTalkBackDestinationIDs);
    if (position >= sources.size() || static_cast<size_t>(pair) >= pairs.size()) {
        std::fputs("talkback-soak: the microphone or the pair is not offered\n", stderr);
        return 2;
    }
    setCustomU32(system, {cat::kTalkBackSource, cat::kScopeGlobal, 0}, sources[position]);
    setCustomU32(system, {cat::kTalkBackDestination, cat::kScopeGlobal, 0}, pairs[static_cast<size_t>(pair)]);
    // The switch comes last, so that both choices are in place when talkback is asked to run. The
    // result is looked at only after the drain.
    setCustomU32(system, {cat::kDeviceSwitches, cat::kScopeGlobal, cat::kTalkBackElement}, 1);
    drain();
    if (!talkback->playThrough || !talkback->playThrough->host().IsRunning()) {
        std::fputs("talkback-soak: talkback does not run\n", stderr);
        return 2;
    }
    // This reference, and the monitor taken from it below, hold only as long as the host keeps
    // this engine. A changed parameter or stream format makes the host build another, so nothing
    // may change either from here on.
    CAPlayThrough& engine = *talkback->playThrough->host().engine();
    auto inputIO = audio.device(microphone);
    auto outputIO = audio.device(system);
    inputIO->setTimesClients(true);
    outputIO->setTimesClients(true);
    std::printf("talkback from %u (channel %u) to %u, output channels %u-%u of %u, buffers %u / %u frames, "
                "microphone clock %+g ppm\n",
                microphone, engine.GetInputElement(), system, engine.GetDestinationChannel() + 1,
                engine.GetDestinationChannel() + 2, outputIO->channelCount(false), inputIO->bufferFrameSize(),
                outputIO->bufferFrameSize(), inputPPM);

    const auto& m = engine.monitor();
    const auto realStart = std::chrono::steady_clock::now();
    // Starting the wrong way round lets the first locked sample set both limits. If none is taken,
    // the minimum stays above the maximum and the summary leaves the fill line out.
    SInt64 minFill = INT64_MAX, maxFill = INT64_MIN;
    uint64_t seenGlitches = 0;
    for (double elapsed = 0; elapsed < seconds;) {
        // The last step is cut to what remains: 1500 seconds with reports every 600 run as 600,
        // 600 and 300.
        const double step = std::min(report, seconds - elapsed);
        clock.advance(step);
        elapsed += step;
        const SInt64 fill = m.ringEnd.load() - m.readEnd.load();
        // Before the read position is locked, the difference says nothing about steady running.
        // The fill is sampled at report times only, so peaks between two reports do not show.
        if (m.locked.load()) {
            minFill = std::min(minFill, fill);
            maxFill = std::max(maxFill, fill);
        }
        // The counters run from the engine's start, so a glitch in the first interval appears in
        // every later line too.
        const uint64_t glitches = m.underruns.load() + m.overruns.load() + m.realignments.load();
        std::printf("t=%8.1fs  fill %6lld  rate %.7f  fetches %llu  glitches %llu\n", elapsed,
                    static_cast<long long>(fill), m.rate.load(), static_cast<unsigned long long>(m.fetches.load()),
                    static_cast<unsigned long long>(glitches));
        seenGlitches = glitches;
    }
    // Has to be read before the switch goes off, which is meant to make it false.
    const bool stillRunning = talkback->playThrough->host().IsRunning();
    setCustomU32(system, {cat::kDeviceSwitches, cat::kScopeGlobal, cat::kTalkBackElement}, 0);
    drain();
    const double realSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - realStart).count();

    // Mean nanoseconds per timed cycle, or zero when no cycle was timed, which avoids a division
    // by zero.
    const auto perCycle = [](const EmulatedAudioDevice& io) {
        return io.timedCycles() ? static_cast<double>(io.clientCpuNanoseconds()) / static_cast<double>(io.timedCycles()) : 0.0;
    };
    // For example, 512 frames at 48000 Hz last 10.67 ms; 50 us of input and 30 us of output would
    // then be 0.75 % of the buffer.
    const double bufferNs = 1e9 * outputIO->bufferFrameSize() / outputIO->nominalSampleRate();
    std::printf("\nplayed %g simulated seconds in %.1f s; the switch off stopped it: %s\n", seconds, realSeconds,
                talkback->playThrough->host().IsRunning() ? "no" : "yes");
    if (minFill <= maxFill)
        std::printf("ring fill between %lld and %lld of %u frames\n", static_cast<long long>(minFill),
                    static_cast<long long>(maxFill), engine.ringCapacityFrames());
    std::printf("glitches: %llu underruns, %llu overruns, %llu realignments\n",
                static_cast<unsigned long long>(m.underruns.load()), static_cast<unsigned long long>(m.overruns.load()),
                static_cast<unsigned long long>(m.realignments.load()));
    std::printf("render path per buffer: input %.1f us + output %.1f us = %.2f %% of a %.2f ms buffer\n",
                perCycle(*inputIO) / 1e3, perCycle(*outputIO) / 1e3,
                100.0 * (perCycle(*inputIO) + perCycle(*outputIO)) / bufferNs, bufferNs / 1e6);
    // An engine that stopped by itself during the run fails the soak even with no glitch counted.
    // The glitch total tested next is the one from the last report, taken before the switch went
    // off.
    if (!stillRunning) return 1;
    return seenGlitches == 0 ? 0 : 1;
}
