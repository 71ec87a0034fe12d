#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "device-model/CoreAudioBoolProperty.h"
#include "device-model/PropertyProtocols.h"

namespace zelmar {

class AudioInputChannel;

enum class muteState { off = 0, on = 1, softMuted = 2 };
enum class soloState { off = 0, on = 1, soloSafeOff = 2, soloSafeOn = 3 };

class mixerMutePropertyProtocol : public virtual PropertyChangeNotificationProtocol {
public:
    virtual std::optional<muteState> value() const = 0;
    virtual void setValue(std::optional<muteState> value) = 0;
    virtual void updateMuteStateForSoloChange() = 0;
};

class mixerSoloPropertyProtocol : public virtual PropertyChangeNotificationProtocol {
public:
    virtual std::optional<soloState> value() const = 0;
    virtual void setValue(std::optional<soloState> value) = 0;
};

// The mute of one mixer input in one mix: the hardware mute "ZFMm" joined with the soft mute that
// a solo elsewhere causes (which exists only in the model). Callbacks are queued on the main run
// loop, one task each.
class ZelmarMixerMuteControl : public mixerMutePropertyProtocol, public std::enable_shared_from_this<ZelmarMixerMuteControl> {
public:
    static std::shared_ptr<ZelmarMixerMuteControl> make(const std::shared_ptr<AudioInputChannel>& channel, int mixerIndex);
    ~ZelmarMixerMuteControl() override;

    std::optional<muteState> value() const override;
    void setValue(std::optional<muteState> value) override;
    void updateMuteStateForSoloChange() override;
    bool mutedDueToASolo();
    void addChangeNotificationForName(const std::string& name, ChangeCallback notification) override;
    // Lets go at once of the callbacks whose owners are gone.
    void dropCallbacksOfGoneOwners() { zelmar::dropCallbacksOfGoneOwners(_changeListeners); }
    void notifyChangeListeners();

    int mixerIndex() const { return _mixerIndex; }
    const std::shared_ptr<CoreAudioBoolProperty>& muteProperty() const { return _mute; }

private:
    ZelmarMixerMuteControl(const std::shared_ptr<AudioInputChannel>& channel, int mixerIndex)
        : _mixerIndex(mixerIndex), _channel(channel) {}
    void applyHardwareMute();

    int _mixerIndex;
    std::weak_ptr<AudioInputChannel> _channel;
    std::shared_ptr<CoreAudioBoolProperty> _mute;
    muteState _muteState = muteState::off;
    bool changeFromHardware = false;
    std::map<std::string, std::vector<ChangeCallback>> _changeListeners;
};

// The solo of one mixer input: the solo "ZFMs" and solo-safe "ZFs4" switches as one state.
class ZelmarMixerSoloControl : public mixerSoloPropertyProtocol, public std::enable_shared_from_this<ZelmarMixerSoloControl> {
public:
    static std::shared_ptr<ZelmarMixerSoloControl> make(const std::shared_ptr<AudioInputChannel>& channel);
    ~ZelmarMixerSoloControl() override;

    std::optional<soloState> value() const override;
    void setValue(std::optional<soloState> value) override;
    void updateFromHardware();
    void updateSoloStateFromHardware();
    void updateSoloSafeStateFromHardware();
    void addChangeNotificationForName(const std::string& name, ChangeCallback notification) override;
    // Lets go at once of the callbacks whose owners are gone.
    void dropCallbacksOfGoneOwners() { zelmar::dropCallbacksOfGoneOwners(_changeListeners); }
    void notifyChangeListeners();

    const std::shared_ptr<CoreAudioBoolProperty>& soloProperty() const { return _solo; }
    const std::shared_ptr<CoreAudioBoolProperty>& soloSafeProperty() const { return _soloSafe; }

private:
    explicit ZelmarMixerSoloControl(const std::shared_ptr<AudioInputChannel>& channel) : _channel(channel) {}
    void updateDeviceMuteStates();

    std::weak_ptr<AudioInputChannel> _channel;
    std::shared_ptr<CoreAudioBoolProperty> _solo, _soloSafe;
    soloState _value = soloState::off;
    bool changeFromHardware = false;
    bool intialHWUpdate = true;
    std::map<std::string, std::vector<ChangeCallback>> _changeListeners;
};

// A mix's pre-fader switch ("ZFMf"): a Boolean property whose program writes make the device
// work out its soft mutes again.
class CoreAudioMixPreFaderBool : public CoreAudioBoolProperty {
public:
    static std::shared_ptr<CoreAudioMixPreFaderBool> make(const std::shared_ptr<AudioObject>& owner, uint32_t sel,
                                                          std::optional<uint32_t> el = std::nullopt,
                                                          std::optional<uint32_t> scope = std::nullopt) {
        return makeStarted<CoreAudioMixPreFaderBool>(owner, sel, el, scope);
    }
    void setValue(std::optional<bool> value) override;

protected:
    friend class CoreAudioProperty;
    using CoreAudioBoolProperty::CoreAudioBoolProperty;
};

}  // namespace zelmar
