// The requests that change settings of the served devices. Each writes through the device model
// and raises the pending flag whose update the next tick sends; nothing is answered directly, and
// a request that cannot be applied is dropped.

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

#include "device-model/AudioInputChannel.h"
#include "helper/network/RemoteProxyServer.h"

namespace zelmar::network {

using P = RemoteRequestParameters;
using platform::PlistDictionary;

namespace {

// A selection position as the selection property takes it; a number beyond an int names no
// position, so nothing is written.
int selectionPosition(int64_t v) {
    // The range is tested before the cast because narrowing would wrap: 4294967297 would become 1
    // and select a real entry. Negative numbers that fit an int pass through unchanged.
    if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max()) return -1;
    return static_cast<int>(v);
}

// Writes a Boolean setting only when its current value is known.
template <typename Property>
void setIfKnown(const std::shared_ptr<Property>& property, bool value) {
    // The test asks whether a value is present, not whether it is true, so a switch known to be
    // off can still be turned on.
    if (property->value()) property->setValue(value);
}

enum class Output { Main, HP1, HP2 };

}  // namespace

// The result says whether the command name belongs here, not whether anything was written. A
// request dropped for a bad index or value still returns true, which stops applySettingRequest
// from trying the other handlers.
bool RemoteProxyServer::applyChannelRequest(const std::string& cmd, const PlistDictionary& request) {
    static const char* const commands[] = {"setInputChannelGain", "setInputPhantomPower", "setInputPhaseInvert",
                                           "setInputGroup",       "setInputSoftLimit",    "setHighPassFilter",
                                           "setInsertEnable",     "setInputTypeSelection"};
    if (std::find(std::begin(commands), std::end(commands), cmd) == std::end(commands)) return false;
    const auto index = P::integer(request, "index");
    // No served device, no index, or one outside the mixer list: dropped.
    if (!index || ourDevices.empty() || *index < 0) return true;
    const auto& channels = ourDevices.front()->mixerChannels();
    if (static_cast<uint64_t>(*index) >= channels.size() || !channels[static_cast<size_t>(*index)]) return true;
    AudioInputChannel& channel = *channels[static_cast<size_t>(*index)];

    if (cmd == "setInputChannelGain") {
        const auto fraction = P::real(request, "value");
        if (!fraction) return true;
        const auto gain = channel.gain();
        // With the level unknown the gain is left alone, yet control still reaches
        // markInputPending below.
        if (gain->Level_()->value()) {
            const auto range = gain->Range_()->value();
            // Maps the fraction linearly onto the gain range. Without a known range, 0.5 gives 0.5
            // * (64 - 0) + 0 = 32; with a range of -10 to 50, 0.25 gives 0.25 * 60 - 10 = 5.
            const double lo = range ? range->mMinimum : 0.0, hi = range ? range->mMaximum : 64.0;
            gain->setValue(*fraction * (hi - lo) + lo);
        }
    } else if (cmd == "setInputTypeSelection") {
        const auto position = P::integer(request, "value");
        // Leaving here skips markInputPending, so a request without a usable value causes no
        // update.
        if (!position) return true;
        channel.inputType()->setSelectedIndex(selectionPosition(*position));
    } else {
        const auto on = P::boolean(request, "value");
        if (!on) return true;
        // Phantom power, phase and group are written only when their present value is known, while
        // the high pass filter and insert are written without that test. The soft limit is a
        // selection, not a switch: on becomes index 1 and off index 0.
        if (cmd == "setInputPhantomPower") setIfKnown(channel.phantomPower(), *on);
        else if (cmd == "setInputPhaseInvert") setIfKnown(channel.phaseInvert(), *on);
        else if (cmd == "setInputGroup") setIfKnown(channel.group(), *on);
        else if (cmd == "setHighPassFilter") channel.highPassFilter()->setValue(*on);
        else if (cmd == "setInsertEnable") channel.insertEnable()->setValue(*on);
        else if (cmd == "setInputSoftLimit" && channel.softLimit()->selectedIndex())
            channel.softLimit()->setSelectedIndex(*on ? 1 : 0);
    }
    markInputPending(*index);
    return true;
}

// As in applyChannelRequest, false means only that the name is unknown. The value and then the
// device are checked before any write, so a request failing either check changes nothing and
// raises no flag.
bool RemoteProxyServer::applyOutputRequest(const std::string& cmd, const PlistDictionary& request) {
    struct Target {
        Output output;
        const char* setting;
    };
    // Splits each command into an output and a setting so that one path serves all three outputs.
    // For AltSource the output is a mere filler, since that branch returns before reading it.
    static const std::map<std::string, Target> commands = {
        {"setMainOutLevel", {Output::Main, "Level"}},       {"setMainOutMute", {Output::Main, "Mute"}},
        {"setMainOutDim", {Output::Main, "Dim"}},           {"setMainOutSumToMono", {Output::Main, "SumToMono"}},
        {"setMainOutSourceIndex", {Output::Main, "Source"}}, {"setHP1Level", {Output::HP1, "Level"}},
        {"setHP1Mute", {Output::HP1, "Mute"}},              {"setHP1Dim", {Output::HP1, "Dim"}},
        {"setHP1SumToMono", {Output::HP1, "SumToMono"}},    {"setHP1SourceIndex", {Output::HP1, "Source"}},
        {"setHP2Level", {Output::HP2, "Level"}},            {"setHP2Mute", {Output::HP2, "Mute"}},
        {"setHP2Dim", {Output::HP2, "Dim"}},                {"setHP2SumToMono", {Output::HP2, "SumToMono"}},
        {"setHP2SourceIndex", {Output::HP2, "Source"}},      {"setAltOutSourceIndex", {Output::Main, "AltSource"}},
    };
    const auto found = commands.find(cmd);
    if (found == commands.end()) return false;
    const std::string setting = found->second.setting;
    const bool isLevel = setting == "Level", isSource = setting == "Source" || setting == "AltSource";

    // The value first: a level as a single float, a source as an integer, a switch as a Boolean.
    std::optional<double> level;
    // Just one of level, position and on gets filled, chosen by isLevel and isSource; the
    // dereferences further down rely on the same two tests.
    std::optional<int64_t> position;
    std::optional<bool> on;
    if (isLevel) {
        level = P::real(request, "value");
        // Finiteness is tested after narrowing to float: 1e300 is a finite double but overflows a
        // float, and is dropped.
        if (level && !std::isfinite(static_cast<float>(*level))) level.reset();
        if (!level) return true;
        level = static_cast<float>(*level);
    } else if (isSource) {
        // The condition tests presence, not the number, so position 0 is accepted; the Boolean
        // branch below likewise accepts false.
        if (!(position = P::integer(request, "value"))) return true;
    } else if (!(on = P::boolean(request, "value"))) {
        return true;
    }
    // The device by its position in the list; 0 without an index or with one of another kind.
    int64_t d = 0;
    if (const auto* given = request.find("index")) {
        // An infinite or NaN index drops the request; without this test it could fall back to 0
        // and change the first device.
        if (given->real() && !std::isfinite(*given->real())) return true;
        d = P::integer(request, "index").value_or(0);
    }
    // Also covers an empty device list, where even the default position 0 is out of range.
    if (d < 0 || static_cast<uint64_t>(d) >= ourDevices.size()) return true;
    AudioDevice& device = *ourDevices[static_cast<size_t>(d)];

    if (setting == "AltSource") {
        device.auxOutSource()->setSelectedIndex(selectionPosition(*position));
        mainOutPending = true;
        return true;
    }
    const Output output = found->second.output;
    const auto monitor = output == Output::Main ? device.mainOut() : output == Output::HP1 ? device.hp1Monitor() : device.hp2Monitor();
    if (isLevel) {
        // The level is passed on as a normalized value, unlike the input gain, which is scaled to
        // its range by hand.
        if (monitor->Level_()->value()) monitor->setNormalizedValue(*level);
    } else if (isSource) {
        monitor->source()->setSelectedIndex(selectionPosition(*position));
    } else if (setting == "Mute") {
        if (monitor->mute()) monitor->setMute(*on);
    } else if (setting == "Dim") {
        if (monitor->dim()) monitor->setDim(*on);
    } else if (monitor->sumToMono()) {
        monitor->setSumToMono(*on);
    }
    // Picks the flag by output only: setHP1Level raises hp1OutPending whether it addressed device
    // 0 or device 1.
    bool RemoteProxyServer::*flag = output == Output::Main  ? &RemoteProxyServer::mainOutPending
                                    : output == Output::HP1 ? &RemoteProxyServer::hp1OutPending
                                                            : &RemoteProxyServer::hp2OutPending;
    // Raised even when the write above was skipped because the present state is unknown.
    this->*flag = true;
    return true;
}

void RemoteProxyServer::applySettingRequest(const std::string& cmd, const PlistDictionary& request) {
    // The first handler to recognise the name ends the search. A name that matches nothing below
    // either is ignored silently.
    if (applyChannelRequest(cmd, request) || applyOutputRequest(cmd, request)) return;
    if (cmd == "clearMeters") {
        for (const auto& device : ourDevices) {
            const auto clear = device->clearPeakOverMeters();
            const auto current = clear->theUInt32Property()->value();
            // An unknown switch value skips this device entirely, clearMetersUI() included, and
            // the loop goes on to the next one.
            if (!current) continue;
            // Each request writes a changed value to the device's clear switch.
            clear->theUInt32Property()->setValue(*current == 0 ? 1u : 0u);
            device->clearMetersUI();
        }
    } else if (cmd == "doMasterMute") {
        // No value is read from the request: the command can only mute, and it does so on all
        // served devices.
        for (const auto& device : ourDevices) device->setMasterMute(true);
    } else if (cmd == "setTalkback") {
        if (ourDevices.empty()) return;
        // No flag is set here; setDevices registered a callback on this property that raises
        // devUpdatePending.
        if (const auto on = P::boolean(request, "value")) ourDevices.front()->talkBackOn()->setValue(*on);
    } else if (cmd == "setSpeakerSet") {
        if (ourDevices.empty()) return;
        const auto number = P::integer(request, "value");
        if (!number) return;
        // Numbers from 1 to 7 are cast to the enumerator of that value. Others, such as 0 or 8,
        // select SpeakerSet::main and are not dropped.
        const auto set = *number >= 1 && *number <= 7 ? static_cast<SpeakerSet>(*number) : SpeakerSet::main;
        ourDevices.front()->speakerSet()->setValue(set);
        devUpdatePending = true;
    }
}

}  // namespace zelmar::network
