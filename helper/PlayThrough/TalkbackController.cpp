/*
 * Turns device-list changes, setting changes and sleep events into calls on one play-through.
 * Device notices settle the system device first and the input list second; a changed list then
 * picks the source, is published, and resolves the routing. Subscriptions on the system device's
 * settings enter the same chain further down: the source and destination selections lead to the
 * routing step, and the switch starts or stops the play-through directly. Callbacks hold the
 * controller weakly and look up the current system device when they run, so one that fires late
 * finds nothing to act on.
 */
#include "helper/PlayThrough/TalkbackController.h"

#include <algorithm>
#include <iostream>

#include "catalogue/ModelTable.h"
#include "device-model/AudioSystemObjects.h"
#include "helper/Dialog/WeakDevicesListener.h"
#include "platform/foundation/Diagnostics.h"

namespace zelmar::helper {

namespace cat = catalogue;
using platform::SleepWakeMonitor;

namespace {

// A model UID that has no value counts as no match.
bool isSystemDevice(const std::shared_ptr<AudioDevice>& device) {
    const auto& uid = device->modelUID()->value();
    return uid && *uid == cat::kSystemDeviceModelUID;
}

// A device that contains the larger interface: talkback takes its front-panel microphone input.
bool containsChorale(const std::shared_ptr<AudioDevice>& device) {
    return std::any_of(device->subDevices.begin(), device->subDevices.end(), [](const auto& unit) {
        const auto& uid = unit->modelUID()->value();
        return uid && *uid == cat::kChorale2ModelUID;
    });
}

// This name and element go together: a device that passes containsChorale is published under the
// name, and its input is taken from the element instead of element 1.
constexpr const char* kChoraleMicName = "Chorale FP Mic";
constexpr platform::UInt32 kChoraleMicElement = 9;

}  // namespace

// Construction has two steps because the callbacks need a weak pointer to the controller, which
// exists only once a shared pointer owns it.
std::shared_ptr<TalkbackController> TalkbackController::make() {
    auto controller = std::shared_ptr<TalkbackController>(new TalkbackController());
    // No system device is known yet, so nothing is written.
    controller->setConfigDictionary();
    std::weak_ptr<TalkbackController> weak = controller;
    // The controller owns this manager, so a strong pointer in the listener would form a cycle and
    // the destructor would never run.
    controller->audioDevicesManager = CoreAudioDevicesManager::make(
        {std::make_shared<WeakDevicesListener>(std::weak_ptr<devicesChangedListener>(weak))}, false);
    controller->sleepToken_ = SleepWakeMonitor::shared().addObserver([weak](SleepWakeMonitor::Event event) {
        if (auto self = weak.lock()) self->sleepListener(event);
    });
    return controller;
}

TalkbackController::~TalkbackController() {
    SleepWakeMonitor::shared().removeObserver(sleepToken_);
    // The engine stops before the devices it plays between are dropped.
    playThrough.reset();
}

void TalkbackController::restartPlayThroughIfEnabled() {
    if (!facetCoreAudioDevice || !playThrough) return;
    // The switch value is optional; one that is not known counts as off here.
    if (facetCoreAudioDevice->talkBackOn()->value() != true) return;
    // The stop has to come first: start() does nothing while the run flag is set.
    playThrough->stop();
    playThrough->start();
}

void TalkbackController::sleepListener(SleepWakeMonitor::Event event) {
    switch (event) {
    case SleepWakeMonitor::Event::WillSleep:
        // This also clears the run flag, without which the start on wake would be skipped.
        if (playThrough) playThrough->stop();
        break;
    case SleepWakeMonitor::Event::DidWake:
        if (!facetCoreAudioDevice || facetCoreAudioDevice->talkBackOn()->value() != true) break;
        platform::diagnostics() << "Restarting talkback now" << std::endl;
        if (playThrough) playThrough->start();
        break;
    }
}

// The source selection is a position in this array, so every input device gets an entry in list
// order, even one with no readable properties. A property without a value just leaves its key out.
PlistDictionary TalkbackController::configDictionary() {
    PlistArray devices;
    for (const auto& device : inputCoreAudioDevices) {
        PlistDictionary entry;
        // The terminal type of the first input stream that starts at the device's first channel.
        for (const auto& stream : device->audioStreams()) {
            // Streams that are outputs or start at a later channel are passed over. The first
            // match ends the search, whether or not it has a terminal type.
            if (!stream->isInput() || stream->startingElement()->value() != 1u) continue;
            if (const auto& terminal = stream->terminalType()->value()) entry["terminalType"] = *terminal;
            break;
        }
        if (const auto& transport = device->transportType()->value()) entry["transportType"] = *transport;
        if (const auto& name = device->name()->value()) entry["name"] = containsChorale(device) ? kChoraleMicName : *name;
        if (const auto& uid = device->deviceUID()->value()) entry["deviceUID"] = *uid;
        if (const auto& model = device->modelUID()->value()) entry["modelUID"] = *model;
        if (const auto& maker = device->manufName()->value()) entry["manufName"] = *maker;
        devices.emplace_back(std::move(entry));
    }
    return PlistDictionary{{"devices", std::move(devices)}};
}

void TalkbackController::setConfigDictionary() {
    PlistDictionary dictionary = configDictionary();
    if (facetCoreAudioDevice) facetCoreAudioDevice->talkBackConfiguration()->setValue(dictionary);
}

// Without a chosen source the input ID keeps its last value, which is 1 at the start. Without a
// system device the routing stops before the play-through is touched.
void TalkbackController::updateInputAndOutputDevices() {
    if (inputCoreAudioDevice) inputDeviceID = inputCoreAudioDevice->audioObjectID();
    if (!facetCoreAudioDevice) return;
    outputDeviceID = facetCoreAudioDevice->audioObjectID();
    // Destination choice k is the output pair 2k, 2k + 1.
    const auto choice = facetCoreAudioDevice->talkBackDestination()->selectedIndex();
    // Choice 3 gives channel 6 as the first of its pair. No choice, zero or a negative one gives
    // channel 0.
    const platform::UInt32 destination = choice && *choice > 0 ? 2 * static_cast<platform::UInt32>(*choice) : 0;
    const platform::UInt32 element = inputCoreAudioDevice && containsChorale(inputCoreAudioDevice) ? kChoraleMicElement : 1;
    if (playThrough) {
        // Each setter returns early on an equal value and otherwise rebuilds the engine, so a
        // source change that also changes the element builds it twice.
        playThrough->setInputElement(element);
        playThrough->setInput(inputDeviceID);
        playThrough->setOutput(outputDeviceID);
        playThrough->setDestination(destination);
    } else {
        playThrough = std::make_unique<CAPlayThroughController>(inputDeviceID, element, outputDeviceID, destination);
    }
    // A newly made play-through is not started yet, so this is what gets it running when the
    // switch is already on.
    restartPlayThroughIfEnabled();
}

// Sub-devices are left out even when they have inputs of their own; the order of the rest is kept.
DeviceList TalkbackController::inputDevicesOf(const DeviceList& current) {
    DeviceList inputs;
    for (const auto& device : current)
        if (!std::dynamic_pointer_cast<AudioSubDevice>(device) && audioDeviceHasInput(device)) inputs.push_back(device);
    return inputs;
}

void TalkbackController::devicesAdded(const DeviceList&, const DeviceList& currentDeviceList) {
    const DeviceList inputs = inputDevicesOf(currentDeviceList);
    // The system device is adopted before the list is set, because publishing and routing do
    // nothing without one. If several match, the last one stays.
    for (const auto& device : currentDeviceList)
        if (isSystemDevice(device)) setFacetDevice(device);
    setCoreAudioInputDevicesList(inputs);
}

void TalkbackController::devicesRemoved(const DeviceList&, const DeviceList& currentDeviceList) {
    // A system device that is still there keeps its registrations.
    if (std::none_of(currentDeviceList.begin(), currentDeviceList.end(), isSystemDevice)) setFacetDevice(nullptr);
    setCoreAudioInputDevicesList(inputDevicesOf(currentDeviceList));
}

void TalkbackController::setFacetDevice(const std::shared_ptr<AudioDevice>& device) {
    // Without a system device the play-through is left as it is; the callbacks of an earlier one
    // find no system device and do nothing.
    facetCoreAudioDevice = device;
    if (!device) return;
    std::weak_ptr<TalkbackController> weak = weak_from_this();
    // The switch is read when the callback runs, not captured. A value that is not known leaves
    // the play-through as it is.
    subscriptions_.add(device->talkBackOn(), "talkback", [weak] {
        auto self = weak.lock();
        if (!self || !self->facetCoreAudioDevice || !self->playThrough) return;
        const auto on = self->facetCoreAudioDevice->talkBackOn()->value();
        if (!on) return;
        if (*on) self->playThrough->start();
        else self->playThrough->stop();
    });
    subscriptions_.add(device->talkBackSource(), "talkbacksource", [weak] {
        auto self = weak.lock();
        // Routing is resolved again only when the selection leads to another object ID, so
        // choosing the same source again does not interrupt the sound.
        if (self && self->selectInputDevice()) self->updateInputAndOutputDevices();
    });
    subscriptions_.add(device->talkBackDestination(), "talkbackdest", [weak] {
        if (auto self = weak.lock()) self->updateInputAndOutputDevices();
    });
    restartPlayThroughIfEnabled();
}

void TalkbackController::setCoreAudioInputDevicesList(const DeviceList& list) {
    // The same devices in another order change nothing: the old list stays, and with it the
    // positions already published.
    if (compareDeviceArrays(inputCoreAudioDevices, list)) return;
    inputCoreAudioDevices = list;
    // The source is chosen from the new list before routing. The result is ignored because the
    // routing below runs in either case.
    selectInputDevice();
    setConfigDictionary();
    updateInputAndOutputDevices();
}

// A missing, negative or too large position returns false and keeps the earlier source: with two
// devices, position 2 is refused. When no source was chosen before, 1 is taken as the previous ID.
bool TalkbackController::selectInputDevice() {
    if (!facetCoreAudioDevice) return false;
    const auto position = facetCoreAudioDevice->talkBackSource()->selectedIndex();
    if (!position || *position < 0 || static_cast<size_t>(*position) >= inputCoreAudioDevices.size()) return false;
    const AudioObjectID previous = inputCoreAudioDevice ? inputCoreAudioDevice->audioObjectID() : 1;
    inputCoreAudioDeviceIndex = static_cast<size_t>(*position);
    inputCoreAudioDevice = inputCoreAudioDevices[*inputCoreAudioDeviceIndex];
    return inputCoreAudioDevice->audioObjectID() != previous;
}

// With equal sizes, each ID of the first list must occur exactly once in the second. IDs 5, 7
// match 7, 5, but not 5, 5. Two empty lists match, so an empty first list triggers no update.
bool TalkbackController::compareDeviceArrays(const DeviceList& first, const DeviceList& second) {
    if (first.size() != second.size()) return false;
    return std::all_of(first.begin(), first.end(), [&](const auto& device) {
        const AudioObjectID id = device->audioObjectID();
        return std::count_if(second.begin(), second.end(), [id](const auto& d) { return d->audioObjectID() == id; }) == 1;
    });
}

std::optional<bool> TalkbackController::sortFunction(const std::shared_ptr<AudioDevice>&,
                                                     const std::shared_ptr<AudioDevice>&) const {
    return std::nullopt;
}

bool TalkbackController::audioDeviceHasInput(const std::shared_ptr<AudioDevice>& device) {
    const auto& streams = device->audioStreams();
    return std::any_of(streams.begin(), streams.end(), [](const auto& stream) { return stream->isInput(); });
}

}  // namespace zelmar::helper
