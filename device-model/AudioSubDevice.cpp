/*
 * Lets one unit of a multi-unit device behave as a device of its own while its property traffic
 * goes to the parent's object. Calls use the parent's object ID with the unit's ID folded into the
 * element, so the unit's name and other per-unit values stay distinct. System-wide members are
 * forwarded: the weak parent pointer is locked on each call, and a fallback answers when the lock
 * fails. Unit name, mixer count and meter lists are worked out here, with the index in the system
 * deciding between the unit's own model and the parent's count.
 */
#include "device-model/AudioSubDevice.h"

#include <iostream>

#include "catalogue/DeviceSelectors.h"
#include "catalogue/ElementRules.h"
#include "catalogue/ModelFacts.h"
#include "catalogue/StandardSelectors.h"
#include "platform/foundation/Diagnostics.h"

namespace zelmar {

namespace cat = catalogue;

// The base class keeps the unit's own ID, which unitObjectID() returns later. Inside the
// parentheses, parent is the argument, which hides the member of the same name.
AudioSubDevice::AudioSubDevice(AudioObjectID unitID, const std::shared_ptr<AudioDevice>& parent, int subDeviceIndex)
    : AudioDevice(unitID), parent(parent), _subDeviceIndex(subDeviceIndex) {}

AudioSubDevice::~AudioSubDevice() {
    platform::diagnostics() << "AudioSubDevice " << static_cast<const void*>(this) << " deinit" << std::endl;
}

AudioObjectID AudioSubDevice::audioObjectID() const {
    auto p = parent.lock();
    return p ? p->audioObjectID() : 0;
}

AudioObjectPropertyAddress AudioSubDevice::audioObjectPropertyAddress(uint32_t selector, std::optional<uint32_t> scope,
                                                                      std::optional<uint32_t> element) const {
    // unitObjectID() is needed here because audioObjectID() would give the parent's ID and lose
    // which unit is meant.
    return {selector, scope.value_or(cat::kScopeGlobal), cat::subDeviceElement(unitObjectID(), element.value_or(0))};
}

std::shared_ptr<CoreAudioStringProperty> AudioSubDevice::_name() {
    // shared_from_this() needs a living shared_ptr owner, so this cannot run from the constructor.
    if (!subname_) subname_ = CoreAudioStringProperty::make(shared_from_this(), cat::kUnitName);
    return subname_;
}

bool AudioSubDevice::isMultiUnitSystem() const {
    auto p = parent.lock();
    return p && p->isMultiUnitSystem();
}

int AudioSubDevice::numberOfMixers() {
    // The first unit counts from its own model; later units repeat the parent's total, or 0 once
    // the parent is gone.
    if (_subDeviceIndex == 0) return modelMixerCount(zelmarModel());
    auto p = parent.lock();
    return p ? p->numberOfMixers() : 0;
}

bool AudioSubDevice::isChorale() {
    // The first answer is kept, including the false given for an absent name, so a later rename
    // does not change it.
    if (!_isChorale) {
        const auto& name = _name()->value();
        if (!name) _isChorale = false;
        else if (name->size() >= 3 && name->compare(name->size() - 3, 3, "6QW") == 0) _isChorale = true;
        else _isChorale = name->rfind("Chr", 0) == 0;
    }
    return *_isChorale;
}

bool AudioSubDevice::isChoraleSystem() {
    auto p = parent.lock();
    return p && p->isChoraleSystem();
}

void AudioSubDevice::initMetering() {
    // Each call builds a new list of two meters, so no two outputs share meter data.
    auto pair = [this] { return MeterList{AudioChannelMeterData(this), AudioChannelMeterData(this)}; };
    _mainOutMetering = pair();
    _hp1MonitorMetering = pair();
    // This must follow the assignment above, which would otherwise bring the list back.
    if (isChorale() && _subDeviceIndex != 0) _mainOutMetering.reset();
    const auto model = zelmarModel();
    const auto& facts = catalogue::modelFacts(model);
    if (facts.altOutMeters) _altOutMetering = pair();
    if (facts.hp2Meters) _hp2MonitorMetering = pair();
    // The list exists from here on, so the early return below leaves it present but empty.
    _mixerMetering.emplace();
    int mixers;
    if (_subDeviceIndex == 0) {
        if (!model) return;
        mixers = modelMixerCount(model);
    } else {
        auto p = parent.lock();
        mixers = p ? p->numberOfMixers() : 0;
    }
    // One pair per mixer: a count of 3 gives three lists of two meters.
    for (int m = 0; m < mixers; ++m) _mixerMetering->push_back(pair());
}

void AudioSubDevice::stopMetering() {
    // Only the flag is lowered; the control object stays in place.
    if (meteringControl) meteringControl->enabled = false;
}

// ---- Members a unit takes from its parent --------------------------------------------------------
// With the parent gone there is no defined answer; the unit then answers its own member, whose
// calls all fail (object ID 0), so readers see absent values.

#define ZELMAR_FROM_PARENT(type, member)          \
    type AudioSubDevice::member() {               \
        if (auto p = parent.lock()) return p->member(); \
        return AudioDevice::member();             \
    }

// The fallback names AudioDevice explicitly, since a plain virtual call would come back here and
// recurse without end. Members returning a const reference pass on what the parent returned, and
// the lock ends on return, so callers should not keep it beyond the parent's life. A return type
// with a comma in its template arguments would be split by the macro.
ZELMAR_FROM_PARENT(std::string, driverVersion)
ZELMAR_FROM_PARENT(std::shared_ptr<CoreAudioSampleRateProperty>, sampleRate)
ZELMAR_FROM_PARENT(std::shared_ptr<CoreAudioTripletProperty>, clockSource)
ZELMAR_FROM_PARENT(std::shared_ptr<CoreAudioTripletProperty>, masterDevice)
ZELMAR_FROM_PARENT(std::shared_ptr<CoreAudioStringProperty>, systemStatusText)
ZELMAR_FROM_PARENT(std::shared_ptr<CoreAudioHoldProperty>, peakHoldMode)
ZELMAR_FROM_PARENT(std::shared_ptr<CoreAudioHoldProperty>, overHoldMode)
ZELMAR_FROM_PARENT(std::shared_ptr<CoreAudioTripletProperty>, keyboardVolumeControls)
ZELMAR_FROM_PARENT(ValuePropertyPtr<uint32_t>, autoLaunch)
ZELMAR_FROM_PARENT(std::shared_ptr<CoreAudioDictionaryProperty>, snapShot)
ZELMAR_FROM_PARENT(std::shared_ptr<CoreAudioDictionaryProperty>, _snapShotCheck)
ZELMAR_FROM_PARENT(std::shared_ptr<CoreAudioTripletProperty>, remoteButtonFunction)
ZELMAR_FROM_PARENT(const std::vector<ValuePropertyPtr<uint32_t>>&, remoteButtonAssignment)
ZELMAR_FROM_PARENT(std::shared_ptr<CoreAudioTripletProperty>, fpButtonFunction)
ZELMAR_FROM_PARENT(std::shared_ptr<CoreAudioBoolProperty>, snapShotDirty)
ZELMAR_FROM_PARENT(ValuePropertyPtr<uint32_t>, remoteAssigned)
ZELMAR_FROM_PARENT(std::shared_ptr<CoreAudioNSArrayProperty>, versionInfo)
ZELMAR_FROM_PARENT(std::shared_ptr<CoreAudioPeakClearProperty>, clearPeakOverMeters)
ZELMAR_FROM_PARENT(std::shared_ptr<CoreAudioBoolProperty>, talkBackOn)
ZELMAR_FROM_PARENT(std::shared_ptr<CoreAudioTripletProperty>, talkBackDestination)
ZELMAR_FROM_PARENT(std::shared_ptr<CoreAudioTripletProperty>, talkBackSource)
ZELMAR_FROM_PARENT(ValuePropertyPtr<uint32_t>, _controlFocus)
ZELMAR_FROM_PARENT(ValuePropertyPtr<uint32_t>, remoteReferenceLevel)
ZELMAR_FROM_PARENT(std::shared_ptr<CoreAudioBoolProperty>, popupEnabled)
ZELMAR_FROM_PARENT(const FocusList&, focusChannels)
ZELMAR_FROM_PARENT(const InputChannelList&, mixerChannels)

#undef ZELMAR_FROM_PARENT

std::string AudioSubDevice::snapShotTemplateKey() const {
    // Written out because the macro produces no const members.
    auto p = parent.lock();
    return p ? p->snapShotTemplateKey() : AudioDevice::snapShotTemplateKey();
}

bool AudioSubDevice::snapShotIsCompatible(const PlistDictionary& snapshot) {
    if (auto p = parent.lock()) return p->snapShotIsCompatible(snapshot);
    // Without a parent no snapshot is accepted, and the base class is not asked.
    return false;
}

void AudioSubDevice::updateAllMuteStates() {
    if (auto p = parent.lock()) p->updateAllMuteStates();
}

std::optional<int> AudioSubDevice::controlFocus() {
    auto p = parent.lock();
    // An absent value keeps a lost parent distinct from a focus of 0.
    if (!p) return std::nullopt;
    return p->controlFocus();
}

}  // namespace zelmar
