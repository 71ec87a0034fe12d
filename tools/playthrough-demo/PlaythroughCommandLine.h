/*
 * Holds the options with their defaults, fills them from the command line, and refuses an emulator
 * choice the program cannot work with. The caller makes a PlaythroughOptions, gives it to
 * playthroughStart, parses with the ProgramStart that comes back, and then hands that to
 * checkPlaythroughCommandLine. Values are written straight into the caller's struct as the options
 * are read, so they count as final once both steps have passed.
 */
#pragma once

// The command line of playthrough-demo: its options and their checks, apart from the program so
// that they can be read without running it.
#include <optional>
#include <string>

#include "platform/coreaudio/CoreAudioTypes.h"
#include "platform/foundation/CheckedNumber.h"
#include "platform/foundation/ProgramStart.h"

namespace zelmar::tools {

struct PlaythroughOptions {
    bool list = false;
    // Empty means that the option was not given, and main then picks the first fitting device
    // itself.
    std::optional<platform::AudioObjectID> input, output;
    uint32_t element = 1;
    uint32_t pair = 0;
    double seconds = 60;
    double inputPPM = 1000;
    double outputPPM = 0;
    std::optional<platform::UInt32> buffer;
    double report = 10;
};

// The start-up with the program's options; `o` takes their values and must outlive it.
inline platform::ProgramStart playthroughStart(PlaythroughOptions& o) {
    platform::ProgramStart start(
        {.name = "playthrough-demo",
         .synopsis = "playthrough-demo [--emulate UNITS] [OPTIONS]",
         .description = "Plays one input channel of one emulated device through to an output pair of another\n"
                        "and reports the ring fill, the rate, the latency and every glitch. Exit status: 0\n"
                        "without glitches, 1 with glitches, 2 for bad arguments or a failed build.\n",
         .units = true});
    // The inner function captures the pointer by value, because it runs later, during the parse,
    // when this call and its parameter are gone.
    auto device = [](std::optional<platform::AudioObjectID>* target) {
        return [target](const std::string& v, std::string& why) {
            // Zero is refused here because main uses 0 as its mark for no device. A refused text
            // leaves the target as it was.
            auto n = platform::parseUnsigned(v, 1, 0xFFFFFFFF, &why);
            if (n) *target = static_cast<platform::AudioObjectID>(*n);
            return n.has_value();
        };
    };
    start.flag("--list", "list the audio devices and their channels, then quit", &o.list);
    start.option("--input", "ID", "input device (default: the first device of another maker)", device(&o.input));
    start.option("--output", "ID", "output device (default: the first Zelmar system device)", device(&o.output));
    start.unsignedWhole("--element", "N", "1-based input channel (default 1; 0 also means the first)", &o.element, 0,
                        4096);
    // K counts from 0 while printed channels count from 1: pair 1 is destination 2 and is printed
    // as channels 3-4.
    start.unsignedWhole("--pair", "K", "destination pair K: output channels 2K and 2K+1 (default 0)", &o.pair, 0, 2048);
    start.seconds("--seconds", "S", "simulated seconds to play (default 60, at most 86400)", &o.seconds, 0.1, 86400);
    start.real("--input-ppm", "P", "clock error of the input device (default 1000)", &o.inputPPM, -50000, 50000);
    start.real("--output-ppm", "P", "clock error of the output device (default 0)", &o.outputPPM, -50000, 50000);
    start.option("--buffer", "FRAMES", "IO buffer size of both devices, 16 to 4096 (default: the devices' own)",
                 [&o](const std::string& v, std::string& why) {
                     auto n = platform::parseUnsigned(v, 16, 4096, &why);
                     if (n) o.buffer = static_cast<platform::UInt32>(*n);
                     return n.has_value();
                 });
    start.seconds("--report", "S", "seconds between report lines (default 10)", &o.report, 0.01, 86400);
    return start;
}

// What the program refuses once the start-up read the command line: the exit status, or nothing.
inline std::optional<int> checkPlaythroughCommandLine(const platform::ProgramStart& start) {
    if (start.emulatorChoice() == "shared")
        return start.fail("the play-through runs on emulated devices of its own (--emulator shared is not for it)");
    return std::nullopt;
}

}  // namespace zelmar::tools
