// AudioDevice: the property objects of its settings, each made on first use.

#include "catalogue/DeviceSelectors.h"
#include "catalogue/ElementRules.h"
#include "catalogue/ModelFacts.h"
#include "catalogue/StandardSelectors.h"
#include "device-model/AudioDevice.h"
#include "device-model/AudioSystemObjects.h"
#include "device-model/CoreAudioValueArrayProperty.h"

namespace zelmar {

namespace cat = catalogue;
using std::nullopt;

// The getters below hand `lazy` a slot and the address of the property: the selector, then the
// element and scope where they are named. A slot must stay with one address, because the object
// made first is the one handed out later.
std::shared_ptr<CoreAudioStringProperty> AudioDevice::modelUID() { return lazy(_modelUID, cat::kModelUID); }
std::shared_ptr<CoreAudioStringProperty> AudioDevice::deviceUID() { return lazy(_deviceUID, cat::kDeviceUID); }
std::shared_ptr<CoreAudioStringProperty> AudioDevice::manufName() { return lazy(_manufName, cat::kManufacturer); }
ValuePropertyPtr<uint32_t> AudioDevice::transportType() { return lazy(_transportType, cat::kTransportType); }

// ---- System settings ------------------------------------------------------------------------------

std::shared_ptr<CoreAudioSampleRateProperty> AudioDevice::sampleRate() { return lazy(_sampleRate); }
std::shared_ptr<CoreAudioTripletProperty> AudioDevice::clockSource() { return lazy(_clockSource, cat::kClockSource); }
std::shared_ptr<CoreAudioTripletProperty> AudioDevice::masterDevice() { return lazy(_masterDevice, cat::kMasterDevice); }
std::shared_ptr<CoreAudioStringProperty> AudioDevice::systemStatusText() {
    return lazy(_systemStatusText, cat::kSystemStatusText);
}
std::shared_ptr<CoreAudioHoldProperty> AudioDevice::peakHoldMode() { return lazy(_peakHoldMode, cat::kPeakHoldMode); }
std::shared_ptr<CoreAudioHoldProperty> AudioDevice::overHoldMode() { return lazy(_overHoldMode, cat::kOverHoldMode); }
std::shared_ptr<CoreAudioTripletProperty> AudioDevice::keyboardVolumeControls() {
    return lazy(_keyboardVolumeControls, cat::kKeyboardVolumeControls);
}
ValuePropertyPtr<uint32_t> AudioDevice::autoLaunch() { return lazy(_autoLaunch, cat::kAutoLaunch); }
std::shared_ptr<CoreAudioDictionaryProperty> AudioDevice::snapShot() { return lazy(_snapShot, cat::kSnapshot); }
// Uses the selector of snapShot with element 1 and has a slot of its own, so a trial write does
// not go through the object that stands for the device's snapshot.
std::shared_ptr<CoreAudioDictionaryProperty> AudioDevice::_snapShotCheck() {
    return lazy(_snapShotCheckProperty, cat::kSnapshot, 1u);
}

// Tries the snapshot out on the check property and judges by whether that property has a value
// afterwards. The outcome of the write is not looked at separately, so the write must come before
// the read of the value.
bool AudioDevice::snapShotIsCompatible(const PlistDictionary& snapshot) {
    auto check = _snapShotCheck();
    check->alwaysUpdateFromHardware = false;
    check->setValue(snapshot);
    return check->value().has_value();
}

std::shared_ptr<CoreAudioTripletProperty> AudioDevice::remoteButtonFunction() {
    return lazy(_remoteButtonFunction, cat::kRemoteButtonFunction);
}

// One UInt32 value property per element, built in element order.
static std::vector<ValuePropertyPtr<uint32_t>> assignmentProperties(const std::shared_ptr<AudioObject>& owner,
                                                                     uint32_t selector, uint32_t first, uint32_t last) {
    std::vector<ValuePropertyPtr<uint32_t>> list;
    // Both ends are included: first 1 and last 4 give four properties, with element 1 at index 0
    // and element 4 at index 3. `last` must stay below the largest uint32_t, or the condition
    // would hold for every `el` and the loop would not end.
    for (uint32_t el = first; el <= last; ++el) list.push_back(CoreAudioValueProperty<uint32_t>::make(owner, selector, el));
    return list;
}

std::vector<ValuePropertyPtr<uint32_t>> AudioDevice::createButtonAssignmentProperties() {
    // The last element is the count minus one because the range includes its end. As it starts at
    // 0, index and element agree in this list. The count must not be 0, since the unsigned
    // subtraction would wrap round.
    return assignmentProperties(shared_from_this(), cat::kRemoteButtonAssignment, 0, cat::kRemoteAssignmentCount - 1);
}

// The create method makes new property objects at each call, so callers that are to share the same
// objects must come through this getter. The reference points into the device and is only good
// while the device lives.
const std::vector<ValuePropertyPtr<uint32_t>>& AudioDevice::remoteButtonAssignment() {
    if (!_remoteButtonAssignment) _remoteButtonAssignment = createButtonAssignmentProperties();
    return *_remoteButtonAssignment;
}

std::shared_ptr<CoreAudioTripletProperty> AudioDevice::fpButtonFunction() {
    return lazy(_fpButtonFunction, cat::kFrontPanelButtonFunction);
}
std::shared_ptr<CoreAudioBoolProperty> AudioDevice::snapShotDirty() { return lazy(_snapShotDirty, cat::kSnapshotDirty); }
ValuePropertyPtr<uint32_t> AudioDevice::remoteAssigned() { return lazy(_remoteAssigned, cat::kRemoteAssigned); }
std::shared_ptr<CoreAudioNSArrayProperty> AudioDevice::versionInfo() { return lazy(_versionInfo, cat::kVersionInfo); }
std::shared_ptr<CoreAudioPeakClearProperty> AudioDevice::clearPeakOverMeters() {
    return lazy(_clearPeakOverMeters, cat::kClearPeakOverMeters);
}
// This switch, _controlFocus and remoteReferenceLevel share one selector in the global scope and
// differ only in the element. Mixing up the elements would read or write another of these
// settings.
std::shared_ptr<CoreAudioBoolProperty> AudioDevice::talkBackOn() {
    return lazy(_talkBackOn, cat::kDeviceSwitches, uint32_t(cat::kTalkBackElement), cat::kScopeGlobal);
}
std::shared_ptr<CoreAudioTripletProperty> AudioDevice::talkBackDestination() {
    return lazy(_talkBackDestination, cat::kTalkBackDestination);
}
std::shared_ptr<CoreAudioTripletProperty> AudioDevice::talkBackSource() { return lazy(_talkBackSource, cat::kTalkBackSource); }
ValuePropertyPtr<uint32_t> AudioDevice::_controlFocus() {
    return lazy(controlFocus_, cat::kDeviceSwitches, uint32_t(cat::kControlFocusElement), cat::kScopeGlobal);
}
ValuePropertyPtr<uint32_t> AudioDevice::remoteReferenceLevel() {
    return lazy(_remoteReferenceLevel, cat::kDeviceSwitches, uint32_t(cat::kRemoteReferenceElement), cat::kScopeGlobal);
}
std::shared_ptr<CoreAudioBoolProperty> AudioDevice::popupEnabled() { return lazy(_popupEnabled, cat::kPopupEnabled); }
std::shared_ptr<CoreAudioDictionaryProperty> AudioDevice::talkBackConfiguration() {
    return lazy(_talkBackConfiguration, cat::kTalkBackConfiguration);
}
std::shared_ptr<CoreAudioDictionaryProperty> AudioDevice::driverDialogBox() {
    return lazy(_driverDialogBox, cat::kDriverDialogBox);
}

// ---- Settings of the device or unit itself -------------------------------------------------------

std::vector<ValuePropertyPtr<uint32_t>> AudioDevice::createFPAssignmentProperties() {
    // Elements 1 to 4, so index i holds element i + 1, unlike the remote's list, where index and
    // element are the same.
    return assignmentProperties(shared_from_this(), cat::kFrontPanelButtonAssignment, 1, 4);
}

const std::vector<ValuePropertyPtr<uint32_t>>& AudioDevice::fpButtonAssignment() {
    if (!_fpButtonAssignment) _fpButtonAssignment = createFPAssignmentProperties();
    return *_fpButtonAssignment;
}

std::shared_ptr<CoreAudioTripletProperty> AudioDevice::mainRefLevel() {
    // The element depends on the model and is looked up at each call, but it only matters when the
    // property is made. The model must therefore be known before the first call. The same goes for
    // auxRefLevel, which has the same selector and scope and takes its element from another model
    // fact.
    const uint32_t el = catalogue::modelFacts(zelmarModel()).mainRefLevelElement;
    return lazy(_mainRefLevel, cat::kReferenceLevel, el, cat::kScopeOutput);
}

std::shared_ptr<CoreAudioTripletProperty> AudioDevice::auxRefLevel() {
    const uint32_t el = catalogue::modelFacts(zelmarModel()).auxRefLevelElement;
    return lazy(_auxRefLevel, cat::kReferenceLevel, el, cat::kScopeOutput);
}

std::shared_ptr<CoreAudioTripletProperty> AudioDevice::mainOutMode() {
    return lazy(_mainOutMode, cat::kMainOutMode, 1u, cat::kScopeGlobal);
}
// The destination constant serves as the element here: the property holds the source that feeds
// that destination.
std::shared_ptr<CoreAudioNestedProperty> AudioDevice::auxOutSource() {
    return lazy(_auxOutSource, cat::kSource, uint32_t(cat::kDestinationAlt), cat::kScopeOutput);
}
std::shared_ptr<CoreAudioSpeakerSetProperty> AudioDevice::speakerSet() { return lazy(_speakerSet); }
std::shared_ptr<CoreAudioBoolProperty> AudioDevice::offline() { return lazy(_offline, cat::kOffline); }
std::shared_ptr<CoreAudioBoolProperty> AudioDevice::identify() { return lazy(_identify, cat::kIdentify); }
std::shared_ptr<CoreAudioBoolProperty> AudioDevice::analogToOpticalOut() {
    return lazy(_analogToOpticalOut, cat::kAnalogToOpticalOut);
}
// Input and output format share selector and element and are told apart by the scope alone.
std::shared_ptr<CoreAudioTripletProperty> AudioDevice::inputOpticalFormat() {
    return lazy(_inputOpticalFormat, cat::kOpticalFormat, 1u, cat::kScopeInput);
}
std::shared_ptr<CoreAudioTripletProperty> AudioDevice::outputOpticalFormat() {
    return lazy(_outputOpticalFormat, cat::kOpticalFormat, 1u, cat::kScopeOutput);
}
// Has the same address as inputOpticalFormat but a slot of its own, so the two getters give two
// objects for one setting. Port 2 below is element 2, also in the input scope.
std::shared_ptr<CoreAudioTripletProperty> AudioDevice::opticalPort1Format() {
    return lazy(_opticalPort1Format, cat::kOpticalFormat, 1u, cat::kScopeInput);
}
std::shared_ptr<CoreAudioTripletProperty> AudioDevice::opticalPort2Format() {
    return lazy(_opticalPort2Format, cat::kOpticalFormat, 2u, cat::kScopeInput);
}

// Builds an object for each owned ID and keeps those that turn out to be streams, in the order of
// the IDs. Finding out the class takes a read per ID, and objects of other classes are dropped
// again at once. Without a list of IDs the result is empty.
std::vector<std::shared_ptr<AudioStream>> AudioDevice::createAudioStreams() {
    std::vector<std::shared_ptr<AudioStream>> streams;
    const auto& ids = ownedObjectIDs()->value();
    if (!ids) return streams;
    // An object whose class cannot be read is left out; so is every object that is not a stream.
    for (uint32_t id : *ids)
        if (auto stream = std::dynamic_pointer_cast<AudioStream>(CreateAudioObject(id))) streams.push_back(stream);
    return streams;
}

// The streams are made once and then shared, and an empty result is kept like any other. Streams
// that the device gains or loses later do not change a list already made.
const std::vector<std::shared_ptr<AudioStream>>& AudioDevice::audioStreams() {
    if (!_audioStreams) _audioStreams = createAudioStreams();
    return *_audioStreams;
}

}  // namespace zelmar
