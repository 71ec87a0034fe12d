/*
 * Joins hardware switches with model state for the mute and solo of mixer inputs. A change comes
 * either from a property callback, which adopts the reading, or through setValue, which writes the
 * switches and reads them back before settling the state. A changed solo or a pre-fader write then
 * asks the device to update its mute states, and a mute uses mutedDueToASolo to decide whether a
 * solo elsewhere silences it. In both controls changeFromHardware marks a state taken from the
 * hardware, which must not be written back.
 */
#include "device-model/ZelmarMixerControls.h"

#include "catalogue/ChannelSelectors.h"
#include "catalogue/ElementRules.h"
#include "catalogue/MixerSelectors.h"
#include "device-model/AudioDevice.h"
#include "device-model/AudioInputChannel.h"
#include "device-model/InputGainControl.h"

namespace zelmar {

namespace cat = catalogue;

namespace {
// Null when the channel is gone or its owner is not an AudioDevice; callers treat both as having
// no device.
std::shared_ptr<AudioDevice> deviceOf(const std::shared_ptr<AudioInputChannel>& channel) {
    return channel ? std::dynamic_pointer_cast<AudioDevice>(channel->owner()) : nullptr;
}
}  // namespace

// ---- Mute ---------------------------------------------------------------------------------------

std::shared_ptr<ZelmarMixerMuteControl> ZelmarMixerMuteControl::make(const std::shared_ptr<AudioInputChannel>& channel,
                                                                     int mixerIndex) {
    auto c = std::shared_ptr<ZelmarMixerMuteControl>(new ZelmarMixerMuteControl(channel, mixerIndex));
    c->_mute = CoreAudioBoolProperty::make(channel->owner(), cat::kMixerMute,
                                           cat::mixerElement(static_cast<uint32_t>(mixerIndex), channel->element),
                                           std::nullopt);
    c->changeFromHardware = true;
    // An unreadable switch compares unequal to true, so the state stays off and value() reports
    // nothing.
    if (c->_mute->value() == true) c->_muteState = muteState::on;
    c->changeFromHardware = false;
    // The control owns the property that stores this callback, so a strong capture would form a
    // cycle and neither would ever be freed.
    std::weak_ptr<ZelmarMixerMuteControl> weak = c;
    c->_mute->addChangeNotificationForName("default", [weak] {
        if (auto self = weak.lock()) self->applyHardwareMute();
    });
    return c;
}

ZelmarMixerMuteControl::~ZelmarMixerMuteControl() {
    // The property can outlive the control through a pointer copied from muteProperty(), so the
    // registration is taken off here.
    if (_mute) _mute->theUInt32Property()->removeChangeNotificationsForName("default");
}

std::optional<muteState> ZelmarMixerMuteControl::value() const {
    if (!_mute->value()) return std::nullopt;
    return _muteState;
}

void ZelmarMixerMuteControl::applyHardwareMute() {
    changeFromHardware = true;
    if (const auto hw = _mute->value()) {
        if (*hw && _muteState != muteState::on) {
            _muteState = muteState::on;
            notifyChangeListeners();
        } else if (!*hw && _muteState != muteState::off) {
            // Releasing the hardware mute may uncover a soft mute: with another channel soloed, on
            // becomes softMuted, not off. A soft-muted input whose switch reads off also comes
            // here and is worked out afresh.
            _muteState = mutedDueToASolo() ? muteState::softMuted : muteState::off;
            notifyChangeListeners();
        }
    }
    changeFromHardware = false;
}

void ZelmarMixerMuteControl::setValue(std::optional<muteState> v) {
    if (!v || *v == _muteState) return;
    switch (*v) {
    case muteState::off:
        // Asking a soft-muted input for off cannot lift the solo's effect: the switch is written
        // false, but while another channel is soloed the state comes out as softMuted again.
        if (!changeFromHardware) _mute->setValue(false);
        // The state follows the hardware switch as it stands after the write: a refused write
        // leaves a muted input muted.
        if (_mute->value() != true) _muteState = mutedDueToASolo() ? muteState::softMuted : muteState::off;
        break;
    case muteState::on:
        if (!changeFromHardware) _mute->setValue(true);
        if (changeFromHardware || _mute->value() == true) _muteState = muteState::on;
        break;
    case muteState::softMuted:
        // A soft mute replaces only off and never touches the switch; a hardware mute takes
        // precedence and stays on.
        if (_muteState == muteState::off) _muteState = muteState::softMuted;
        break;
    }
    // Runs even if the state did not move, as after a refused write, so listeners can show what
    // really holds.
    notifyChangeListeners();
}

void ZelmarMixerMuteControl::updateMuteStateForSoloChange() {
    // An input muted in hardware matches neither branch, so solos coming and going leave it on.
    if (_muteState == muteState::off) {
        if (mutedDueToASolo()) {
            _muteState = muteState::softMuted;
            notifyChangeListeners();
        }
    } else if (_muteState == muteState::softMuted) {
        if (!mutedDueToASolo()) setValue(muteState::off);
    }
}

bool ZelmarMixerMuteControl::mutedDueToASolo() {
    auto channel = _channel.lock();
    if (!channel || channel->hardwareType == HardwareChannelType::isMaster) return false;
    auto device = deviceOf(channel);
    if (!device) return false;
    // Mix 0 skips the pre-fader test, so solos apply to it regardless of those switches.
    if (_mixerIndex > 0) {
        // A mix whose pre-fader switch is on ignores solos; a missing or unknown switch counts as off.
        const auto& preFaders = device->mixerPreFaders();
        if (static_cast<size_t>(_mixerIndex) < preFaders.size() && preFaders[static_cast<size_t>(_mixerIndex)]->value() == true)
            return false;
    }
    // Only a plain off can be soft muted. A soloed or solo-safe channel is exempt, and so is one
    // whose solo does not read, since an empty optional also differs from off.
    if (channel->solo()->value() != soloState::off) return false;
    // Other channels are other units' channels too: the same element number on another unit is
    // another channel.
    const auto owner = channel->owner();
    for (const auto& other : device->mixerChannels()) {
        if (other->element == channel->element && other->owner() == owner) continue;
        // A solo counts whether or not that channel is solo-safe; soloSafeOff and an unreadable
        // solo silence nobody.
        const auto v = other->solo()->value();
        if (v == soloState::on || v == soloState::soloSafeOn) return true;
    }
    return false;
}

void ZelmarMixerMuteControl::addChangeNotificationForName(const std::string& name, ChangeCallback notification) {
    addChangeCallback(_changeListeners, name, std::move(notification));
}

void ZelmarMixerMuteControl::notifyChangeListeners() { queueListeners(_changeListeners); }

// ---- Solo ---------------------------------------------------------------------------------------

std::shared_ptr<ZelmarMixerSoloControl> ZelmarMixerSoloControl::make(const std::shared_ptr<AudioInputChannel>& channel) {
    auto c = std::shared_ptr<ZelmarMixerSoloControl>(new ZelmarMixerSoloControl(channel));
    c->_solo = CoreAudioBoolProperty::make(channel->owner(), cat::kSolo, channel->element, std::nullopt);
    c->_soloSafe = CoreAudioBoolProperty::make(channel->owner(), cat::kSoloSafe, channel->element, std::nullopt);
    // Reads the switches before listening and while intialHWUpdate is still true, so creating a
    // control does not set the device recomputing its mutes.
    c->updateFromHardware();
    std::weak_ptr<ZelmarMixerSoloControl> weak = c;
    c->_solo->addChangeNotificationForName("default", [weak] {
        if (auto self = weak.lock()) self->updateSoloStateFromHardware();
    });
    c->_soloSafe->addChangeNotificationForName("default", [weak] {
        if (auto self = weak.lock()) self->updateSoloSafeStateFromHardware();
    });
    return c;
}

ZelmarMixerSoloControl::~ZelmarMixerSoloControl() {
    if (_solo) _solo->theUInt32Property()->removeChangeNotificationsForName("default");
    if (_soloSafe) _soloSafe->theUInt32Property()->removeChangeNotificationsForName("default");
}

std::optional<soloState> ZelmarMixerSoloControl::value() const {
    if (!_solo->value()) return std::nullopt;
    return _value;
}

void ZelmarMixerSoloControl::updateSoloStateFromHardware() {
    changeFromHardware = true;
    if (const auto solo = _solo->value()) {
        // Only the solo half moves and the safe half is kept: soloSafeOff with the switch now on
        // becomes soloSafeOn. A reading that agrees with the state leaves next empty, so nothing
        // is notified.
        std::optional<soloState> next;
        if (*solo && _value == soloState::off) next = soloState::on;
        if (!*solo && _value == soloState::on) next = soloState::off;
        if (*solo && _value == soloState::soloSafeOff) next = soloState::soloSafeOn;
        if (!*solo && _value == soloState::soloSafeOn) next = soloState::soloSafeOff;
        if (next) {
            setValue(next);
            // Cleared before the device is called, so that a setValue reached from there would
            // write the switches as usual.
            changeFromHardware = false;
            if (!intialHWUpdate) updateDeviceMuteStates();
        }
    }
    changeFromHardware = false;
}

void ZelmarMixerSoloControl::updateSoloSafeStateFromHardware() {
    changeFromHardware = true;
    if (const auto safe = _soloSafe->value()) {
        std::optional<soloState> next;
        if (*safe && _value == soloState::off) next = soloState::soloSafeOff;
        if (*safe && _value == soloState::on) next = soloState::soloSafeOn;
        if (!*safe && _value == soloState::soloSafeOff) next = soloState::off;
        if (!*safe && _value == soloState::soloSafeOn) next = soloState::on;
        if (next) setValue(next);
    }
    changeFromHardware = false;
}

void ZelmarMixerSoloControl::updateFromHardware() {
    // The two readings build on each other: with both switches on, off becomes on here and
    // soloSafeOn in the next call.
    updateSoloStateFromHardware();
    updateSoloSafeStateFromHardware();
    changeFromHardware = false;
    intialHWUpdate = false;
}

void ZelmarMixerSoloControl::updateDeviceMuteStates() {
    if (auto device = deviceOf(_channel.lock())) device->updateAllMuteStates();
}

void ZelmarMixerSoloControl::setValue(std::optional<soloState> v) {
    if (!v) return;
    if (changeFromHardware) {
        _value = *v;
        notifyChangeListeners();
        return;
    }
    // Writes nothing, but still notifies, unlike the mute's setValue, which returns silently for
    // an unchanged state.
    if (*v == _value) {
        notifyChangeListeners();
        return;
    }
    const bool wantSolo = *v == soloState::on || *v == soloState::soloSafeOn;
    const bool wantSafe = *v == soloState::soloSafeOff || *v == soloState::soloSafeOn;
    bool wrote = false;
    // Only a switch that differs is written: going from on to soloSafeOn writes just the safe
    // switch. One that does not read also differs, so the write is tried.
    if (_solo->value() != wantSolo) {
        _solo->setValue(wantSolo);
        wrote = true;
    }
    if (_soloSafe->value() != wantSafe) {
        _soloSafe->setValue(wantSafe);
        wrote = true;
    }
    // The state is what the switches hold after the writes: a refused write keeps the old state.
    const auto solo = _solo->value();
    const auto safe = _soloSafe->value();
    // If soloSafeOn was asked for and only the safe write was refused, the result is on. An
    // unreadable safe switch counts as off; an unreadable solo switch keeps the previous state.
    if (solo) {
        const bool isSafe = safe.value_or(false);
        _value = *solo ? (isSafe ? soloState::soloSafeOn : soloState::on)
                       : (isSafe ? soloState::soloSafeOff : soloState::off);
    }
    // Must follow the update of _value, because mutedDueToASolo judges channels by their solo
    // state and would otherwise see the old one.
    if (wrote) updateDeviceMuteStates();
    notifyChangeListeners();
}

void ZelmarMixerSoloControl::addChangeNotificationForName(const std::string& name, ChangeCallback notification) {
    addChangeCallback(_changeListeners, name, std::move(notification));
}

void ZelmarMixerSoloControl::notifyChangeListeners() { queueListeners(_changeListeners); }

// ---- Pre-fader switch -----------------------------------------------------------------------------

void CoreAudioMixPreFaderBool::setValue(std::optional<bool> value) {
    // The write comes first because mutedDueToASolo reads this switch while the mutes are worked
    // out.
    CoreAudioBoolProperty::setValue(value);
    // Whatever happened, the soft mutes are worked out again (a unit hands this to its parent).
    if (auto device = std::dynamic_pointer_cast<AudioDevice>(owner())) device->updateAllMuteStates();
}

}  // namespace zelmar
