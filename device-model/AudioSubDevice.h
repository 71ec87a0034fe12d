#pragma once

#include "device-model/AudioDevice.h"
#include "device-model/AudioDeviceMetering.h"

namespace zelmar {

// One unit of a system: an AudioDevice whose traffic goes to its parent device's object, with the
// unit's top byte in every element it addresses. System-wide settings are the parent's; the unit
// holds its parent weakly.
class AudioSubDevice : public AudioDevice {
public:
    static std::shared_ptr<AudioSubDevice> make(AudioObjectID unitID, const std::shared_ptr<AudioDevice>& parent,
                                                int subDeviceIndex) {
        return std::make_shared<AudioSubDevice>(unitID, parent, subDeviceIndex);
    }
    AudioSubDevice(AudioObjectID unitID, const std::shared_ptr<AudioDevice>& parent, int subDeviceIndex);
    ~AudioSubDevice() override;

    // The parent's object (0 when the parent is gone, so every call fails).
    AudioObjectID audioObjectID() const override;
    // Scope "glob" when absent; element (0 when absent) in the low 24 bits, the unit in the top byte.
    AudioObjectPropertyAddress audioObjectPropertyAddress(uint32_t selector, std::optional<uint32_t> scope,
                                                          std::optional<uint32_t> element) const override;
    // The unit's own ID from the parent's unit list.
    AudioObjectID unitObjectID() const { return AudioObject::audioObjectID(); }
    std::shared_ptr<AudioDevice> parentDevice() const { return parent.lock(); }
    // The unit's name ("ZUna").
    std::shared_ptr<CoreAudioStringProperty> _name() override;
    std::shared_ptr<CoreAudioStringProperty> _subname() { return _name(); }

    bool isMultiUnitSystem() const override;
    std::string driverVersion() override;
    std::string snapShotTemplateKey() const override;
    int numberOfMixers() override;
    std::optional<int> subDeviceIndex() const override { return _subDeviceIndex; }
    bool isChoraleSystem() override;
    // The larger-interface test of this unit, decided once from its name.
    bool isChorale();

    std::shared_ptr<CoreAudioSampleRateProperty> sampleRate() override;
    std::shared_ptr<CoreAudioTripletProperty> clockSource() override;
    std::shared_ptr<CoreAudioTripletProperty> masterDevice() override;
    std::shared_ptr<CoreAudioStringProperty> systemStatusText() override;
    std::shared_ptr<CoreAudioHoldProperty> peakHoldMode() override;
    std::shared_ptr<CoreAudioHoldProperty> overHoldMode() override;
    std::shared_ptr<CoreAudioTripletProperty> keyboardVolumeControls() override;
    ValuePropertyPtr<uint32_t> autoLaunch() override;
    std::shared_ptr<CoreAudioDictionaryProperty> snapShot() override;
    std::shared_ptr<CoreAudioDictionaryProperty> _snapShotCheck() override;
    bool snapShotIsCompatible(const PlistDictionary& snapshot) override;
    std::shared_ptr<CoreAudioTripletProperty> remoteButtonFunction() override;
    const std::vector<ValuePropertyPtr<uint32_t>>& remoteButtonAssignment() override;
    std::shared_ptr<CoreAudioTripletProperty> fpButtonFunction() override;
    std::shared_ptr<CoreAudioBoolProperty> snapShotDirty() override;
    ValuePropertyPtr<uint32_t> remoteAssigned() override;
    std::shared_ptr<CoreAudioNSArrayProperty> versionInfo() override;
    std::shared_ptr<CoreAudioPeakClearProperty> clearPeakOverMeters() override;
    std::shared_ptr<CoreAudioBoolProperty> talkBackOn() override;
    std::shared_ptr<CoreAudioTripletProperty> talkBackDestination() override;
    std::shared_ptr<CoreAudioTripletProperty> talkBackSource() override;
    ValuePropertyPtr<uint32_t> _controlFocus() override;
    ValuePropertyPtr<uint32_t> remoteReferenceLevel() override;
    std::shared_ptr<CoreAudioBoolProperty> popupEnabled() override;
    const FocusList& focusChannels() override;
    std::optional<int> controlFocus() override;
    const InputChannelList& mixerChannels() override;
    void updateAllMuteStates() override;

    void initMetering() override;
    void stopMetering() override;

    std::shared_ptr<AudioDeviceMetering> meteringControl;

protected:
    std::shared_ptr<AudioObject> addressedObject() const override { return parent.lock(); }

    std::weak_ptr<AudioDevice> parent;
    std::optional<bool> _isChorale;
    std::shared_ptr<CoreAudioStringProperty> subname_;
    int _subDeviceIndex = 0;
};

}  // namespace zelmar
