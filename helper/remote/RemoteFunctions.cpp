/*
 * Applies the remote's functions to the audio devices: mute, dim and mono of the outputs, the
 * speaker set, the switches and levels of an input, meters, talkback and knob focus. The target
 * differs by group: the headphone and all-output functions walk the whole device list, the speaker
 * functions act on the first device, and the input and talkback functions act on the active one.
 * Toggles on a device mostly read the current value and write its opposite, and several functions
 * call errorState when what they need is missing. The per-position tables are indexed by place in
 * audioDeviceList, so the two must stay in step. Functions that move the focus update the stored
 * selection first and then call updateControlFocus.
 */
#include "helper/remote/RemoteControlManager.h"

#include "device-model/AudioInputChannel.h"
#include "device-model/CoreAudioGroupProperty.h"
#include "device-model/CoreAudioSpeakerSetProperty.h"
#include "device-model/CoreAudioTripletProperty.h"
#include "helper/remote/RemoteTables.h"
#include "platform/foundation/Workspace.h"

// The remote functions: what a press of an assignable control does, by its function code.

namespace zelmar::helper {

using remote_tables::entry;

namespace {

constexpr char kControlBundleIdentifier[] = "com.zelmarworks.ZelmarControl";
// The output configurations that offer one or two alternate speaker sets.
constexpr uint32_t kMainOutModeWithAlt1Only = 2;
constexpr uint32_t kMainOutModeWithAlt2 = 3;

}  // namespace

// ---- Device and monitor output functions ------------------------------------------------------------

void RemoteControlManager::toggleDevice() {
    // With fewer than two devices there is nothing to switch to. Otherwise the index wraps: with
    // two devices, position 1 goes to (1 + 1) % 2 = 0.
    const int count = static_cast<int>(audioDeviceList.size());
    if (count < 2) {
        errorState();
        return;
    }
    activeDevice = (activeDevice + 1) % count;
    // Must follow the change of activeDevice, so that the focus written belongs to the newly
    // active device.
    updateControlFocus();
    updateLEDStatus();
}

void RemoteControlManager::speakerToggle(MonitorSwitch which) {
    // Only the first device's main output, whatever device is active.
    auto first = firstDevice();
    auto main = first ? first->mainOut() : nullptr;
    // A missing device, a missing main output and a switch that does not read all end up as an
    // empty value here, so one test covers the three and nothing is written.
    const auto value = main ? ((*main).*which)()->value() : std::nullopt;
    if (!value) {
        errorState();
        return;
    }
    ((*main).*which)()->setValue(*value == 0 ? 1u : 0u);
}

void RemoteControlManager::headphoneToggle(MonitorSwitch which) {
    // Every readable headphone switch on: all go off; otherwise all go on.
    bool allOn = true;
    // The vote runs over the headphone switches of all devices, and one that does not read has no
    // say. If hp1 is on and hp2 is off, allOn becomes false and both are switched on; the next
    // press then switches both off. If no switch reads, allOn stays true and 0 is written.
    for (const auto& device : audioDeviceList) {
        for (const auto& output : {device->hp1Monitor(), device->hp2Monitor()}) {
            if (const auto& v = ((*output).*which)()->value()) allOn = allOn && *v != 0;
        }
    }
    const uint32_t x = allOn ? 0 : 1;
    for (size_t i = 0; i < audioDeviceList.size(); ++i) {
        const auto& device = audioDeviceList[i];
        ((*device->hp1Monitor()).*which)()->setValue(x);
        // The second headphone output is written only where the stored count for this device
        // position is at least 2.
        if (entry(headphoneChannelCount, static_cast<int>(i)) >= 2) ((*device->hp2Monitor()).*which)()->setValue(x);
    }
}

void RemoteControlManager::allOutputsToggle(MonitorSwitch which) {
    // Here the main outputs vote along with the headphones. With every headphone muted but one
    // main output open, the first press mutes that output too, and only the second opens them all.
    bool allOn = true;
    for (const auto& device : audioDeviceList) {
        for (const auto& output : {device->hp1Monitor(), device->hp2Monitor(), device->mainOut()}) {
            if (const auto& v = ((*output).*which)()->value()) allOn = allOn && *v != 0;
        }
    }
    const uint32_t x = allOn ? 0 : 1;
    for (size_t i = 0; i < audioDeviceList.size(); ++i) {
        const auto& device = audioDeviceList[i];
        ((*device->hp1Monitor()).*which)()->setValue(x);
        if (entry(headphoneChannelCount, static_cast<int>(i)) >= 2) ((*device->hp2Monitor()).*which)()->setValue(x);
        // A main output whose switch does not read is left alone.
        const auto& main = ((*device->mainOut()).*which)();
        if (main->value()) main->setValue(x);
    }
}

void RemoteControlManager::muteAllOutputs() {
    // Writes 1 whatever the current state, so a repeated press leaves everything muted. The second
    // headphone output is judged by whether its level reads, not by the stored channel count.
    for (const auto& device : audioDeviceList) {
        device->hp1Monitor()->Mute_()->setValue(1u);
        if (device->hp2Monitor()->Level_()->value()) device->hp2Monitor()->Mute_()->setValue(1u);
        if (device->mainOut()->Mute_()->value()) device->mainOut()->Mute_()->setValue(1u);
    }
}

void RemoteControlManager::setHPMute(bool on) {
    const uint32_t x = on ? 1 : 0;
    for (size_t i = 0; i < audioDeviceList.size(); ++i) {
        const auto& device = audioDeviceList[i];
        device->hp1Monitor()->Mute_()->setValue(x);
        if (entry(headphoneChannelCount, static_cast<int>(i)) >= 2) device->hp2Monitor()->Mute_()->setValue(x);
    }
}

// Swaps the mute between the first device's main output and the headphones of all devices. The
// main output's state alone decides: even if both sides were muted or both open before, one press
// leaves them opposite. Without a readable main mute, only the headphones are toggled.
void RemoteControlManager::toggleMuteEitherSpeakerHeadphones() {
    auto first = firstDevice();
    const auto mainMute = first ? first->mainOut()->mute() : std::nullopt;
    if (!mainMute) {
        toggleMuteHeadphones();
        return;
    }
    // In both branches the side being opened is written before the side being muted.
    if (*mainMute) {
        first->mainOut()->setMute(false);
        setHPMute(true);
    } else {
        setHPMute(false);
        first->mainOut()->setMute(true);
    }
}

// These nine wrappers differ only in the outputs their helper covers and in the switch they pass,
// a pointer to the MonitorControl accessor that the helper calls on each output.
void RemoteControlManager::toggleMuteSpeakers() { speakerToggle(&zelmar::MonitorControl::Mute_); }
void RemoteControlManager::toggleDimSpeakers() { speakerToggle(&zelmar::MonitorControl::Dim_); }
void RemoteControlManager::toggleSumToMonoSpeakers() { speakerToggle(&zelmar::MonitorControl::Sum_); }
void RemoteControlManager::toggleMuteHeadphones() { headphoneToggle(&zelmar::MonitorControl::Mute_); }
void RemoteControlManager::toggleDimHeadphones() { headphoneToggle(&zelmar::MonitorControl::Dim_); }
void RemoteControlManager::toggleSumToMonoHeadphones() { headphoneToggle(&zelmar::MonitorControl::Sum_); }
void RemoteControlManager::togglemuteAllOutputs() { allOutputsToggle(&zelmar::MonitorControl::Mute_); }
void RemoteControlManager::toggleDimAllOutputs() { allOutputsToggle(&zelmar::MonitorControl::Dim_); }
void RemoteControlManager::toggleSumToMonoAll() { allOutputsToggle(&zelmar::MonitorControl::Sum_); }

// ---- Speaker set and reference level ----------------------------------------------------------------

void RemoteControlManager::toggleSpeakerSet() {
    auto first = firstDevice();
    // The raw value has one bit per set: 1 main, 2 alt1, 4 alt2. With two alternates the presses
    // go 1, 2, 4, 1; with one alternate they go 1, 2, 1.
    const auto set = readableSpeakerSet();
    if (!first || !set) {
        errorState();
        return;
    }
    auto speakerSet = first->speakerSet();
    switch (*set) {
    case 1: speakerSet->setValue(zelmar::SpeakerSet::alt1); break;
    case 2: {
        // From alt1 the next step depends on the output configuration. An empty mode equals
        // neither constant, so then the set stays as it is, without a blink.
        const auto& mode = first->mainOutMode()->currentID()->value();
        if (mode == kMainOutModeWithAlt1Only) {
            speakerSet->setValue(zelmar::SpeakerSet::main);
        } else if (mode == kMainOutModeWithAlt2) {
            speakerSet->setValue(zelmar::SpeakerSet::alt2);
        }
        break;
    }
    case 4: speakerSet->setValue(zelmar::SpeakerSet::main); break;
    default: break;  // a combination of sets stays
    }
}

void RemoteControlManager::setReferenceLevel() {
    auto first = firstDevice();
    if (!first || !first->mainOut()->Level_()->value()) return;
    // The stored reference is a positive number negated into a level: 20 becomes -20.0. The cast
    // comes before the minus, so the negation is done in floating point. If the level or the
    // reference does not read, the press does nothing and does not blink.
    const auto& reference = first->remoteReferenceLevel()->value();
    if (!reference) return;
    // The main output's range limits the level (to -64 dB when the range does not read).
    first->mainOut()->setValue(-static_cast<double>(*reference));
}

// ---- Input channel functions ------------------------------------------------------------------------

std::shared_ptr<zelmar::AudioInputChannel> RemoteControlManager::selectedInput() const {
    // The selection must lie below the mic-pre count of the active position: with a count of 4,
    // selections 0 to 3 pass and 4 gives null. Callers have to handle null, and the input
    // functions answer it with errorState.
    const int d = activeDevice;
    const int s = entry(channelSelection, d);
    if (s < 0 || s >= entry(micPreChannelCount, d)) return nullptr;
    return entry(entry(micPreChannels, d), s);
}

void RemoteControlManager::toggleInputSwitch(
    const std::function<std::shared_ptr<zelmar::BoolPropertyProtocol>(zelmar::AudioInputChannel&)>& member) {
    // Each step runs only if the one before gave something, so member is never called without an
    // input. No input, no such property on it, or no readable value all lead to the same blink.
    auto input = selectedInput();
    auto property = input ? member(*input) : nullptr;
    const auto on = property ? property->value() : std::nullopt;
    if (!on) {
        errorState();
        return;
    }
    property->setValue(!*on);
}

void RemoteControlManager::cycleInputLevel(
    const std::function<std::shared_ptr<zelmar::CoreAudioTripletProperty>(zelmar::AudioInputChannel&)>& member) {
    auto input = selectedInput();
    auto level = input ? member(*input) : nullptr;
    const auto index = level ? level->selectedIndex() : std::nullopt;
    const auto choices = level ? level->selections() : std::nullopt;
    // A current choice or a list that cannot be read cannot be stepped.
    if (!index || !choices || choices->empty()) {
        errorState();
        return;
    }
    const int count = static_cast<int>(choices->size());
    // Steps to the next choice and wraps after the last: with three choices the index goes 0, 1,
    // 2, 0. An index past the end of the list also returns to 0.
    level->setSelectedIndex(*index < count - 1 ? *index + 1 : 0);
}

void RemoteControlManager::toggleAnalogLevel() {
    cycleInputLevel([](zelmar::AudioInputChannel& c) { return c.inputType(); });
}

void RemoteControlManager::toggleDigitalLevel() {
    cycleInputLevel([](zelmar::AudioInputChannel& c) { return c.digitalRefLevel(); });
}

void RemoteControlManager::togglePhantomPower() {
    auto input = selectedInput();
    // Phantom power is toggled only while the input is set to mic. This test comes before the
    // shared toggle, which checks only that the switch exists and reads.
    if (!input || input->analogInputType() != zelmar::AnalogInputType::isMic) {
        errorState();
        return;
    }
    toggleInputSwitch([](zelmar::AudioInputChannel& c) { return c.phantomPower(); });
}

void RemoteControlManager::toggleGroup() {
    toggleInputSwitch([](zelmar::AudioInputChannel& c) { return c.group(); });
}

void RemoteControlManager::togglePhaseInvert() {
    toggleInputSwitch([](zelmar::AudioInputChannel& c) { return c.phaseInvert(); });
}

void RemoteControlManager::toggleInsertEnable() {
    toggleInputSwitch([](zelmar::AudioInputChannel& c) { return c.insertEnable(); });
}

void RemoteControlManager::toggleHighPassFilter() {
    toggleInputSwitch([](zelmar::AudioInputChannel& c) { return c.highPassFilter(); });
}

void RemoteControlManager::toggleSoftLimit() {
    auto input = selectedInput();
    // Soft limit is read and set through the channel's own pair of calls, so it does not go
    // through toggleInputSwitch, but it blinks in the same cases.
    const auto on = input ? input->softLimitEnable() : std::nullopt;
    if (!on) {
        errorState();
        return;
    }
    // On is choice 1, or 5 on the models that number it so.
    input->setSoftLimitEnable(!*on);
}

// ---- Meters and talkback ----------------------------------------------------------------------------

void RemoteControlManager::clearMeters() {
    for (const auto& device : audioDeviceList) {
        // Every write clears the device's peak and over holds; the value only alternates.
        auto clear = device->clearPeakOverMeters()->theUInt32Property();
        const auto value = clear->value();
        // A device whose value does not read is skipped whole, its displayed meters included, and
        // the loop goes on with the next one.
        if (!value) continue;
        clear->setValue(*value == 0 ? 1u : 0u);
        device->clearMetersUI();
    }
}

void RemoteControlManager::toggleTalkback() {
    // Without an active device the function returns before the record flips, so talkbackOn changes
    // only together with a write to a device.
    auto device = activeAudioDevice();
    if (!device) return;
    // The remote's own record decides, not the device's current state.
    talkbackOn = !talkbackOn;
    device->talkBackOn()->setValue(talkbackOn);
}

void RemoteControlManager::momentaryTalkbackOn() {
    auto device = activeAudioDevice();
    if (!device) return;
    // Sets the record as well as the device, and repeating it keeps talkback on. A toggleTalkback
    // that follows therefore switches it off.
    talkbackOn = true;
    device->talkBackOn()->setValue(true);
}

// ---- Knob focus codes, speaker sets by number, launch -----------------------------------------------

void RemoteControlManager::focusInput(int index) {
    const size_t a = static_cast<size_t>(activeDevice);
    // Every table used below is checked before anything is stored, so a refused focus leaves both
    // selections unchanged. The test for a negative activeDevice comes first because the cast
    // would turn -1 into a huge index.
    if (activeDevice < 0 || a >= audioDeviceList.size() || a >= micPreChannels.size() ||
        a >= channelSelection.size() || a >= analogInputSelection.size()) {
        errorState();
        return;
    }
    const auto& inputs = micPreChannels[a];
    // The order matters: the range is tested before the element is read, and the element for null
    // before it is called. With four inputs, index 3 can pass and index 4 blinks.
    if (index < 0 || static_cast<size_t>(index) >= inputs.size() || !inputs[static_cast<size_t>(index)] ||
        !inputs[static_cast<size_t>(index)]->isMicPreChannel()) {
        errorState();
        return;
    }
    // Both selections move together and before updateControlFocus, which writes the knob focus to
    // the first device.
    channelSelection[a] = index;
    analogInputSelection[a] = index;
    updateControlFocus();
}

void RemoteControlManager::setSpeakerSet(int set) {
    auto device = firstDevice();
    if (!device || !readableSpeakerSet()) {
        errorState();
        return;
    }
    // The argument counts the sets 1, 2, 3 and is not the raw value: 3 selects alt2, whose raw
    // value is 4. Any other number blinks.
    switch (set) {
    case 1: device->speakerSet()->setValue(zelmar::SpeakerSet::main); break;
    case 2: device->speakerSet()->setValue(zelmar::SpeakerSet::alt1); break;
    case 3: {
        const auto& mode = device->mainOutMode()->currentID()->value();
        // Alt2 is refused only when the configuration reads and is a different one. An unreadable
        // configuration lets the write through, unlike in toggleSpeakerSet, where it leaves the
        // set alone.
        if (!mode || *mode == kMainOutModeWithAlt2) {
            device->speakerSet()->setValue(zelmar::SpeakerSet::alt2);
        } else {
            errorState();
        }
        break;
    }
    default: errorState(); break;
    }
}

void RemoteControlManager::launchFacetControl() {
    // The result is not looked at: the remote has no way to show it.
    platform::Workspace::shared().launchApplication(kControlBundleIdentifier);
}

}  // namespace zelmar::helper
