/*
 * Turns a hardware remote's input reports into changes on audio devices, and device state back
 * into LED reports. A knob turn or button press enters at dataReceived, changes a level, the focus
 * or an assigned function, and normally ends in refreshLEDs; listeners on device properties lead
 * to the same refresh. The focus lives in tables indexed by device position, which must be rebuilt
 * whenever the device list changes. With one or two devices it is also stored on the first device
 * and decoded from there. During sleep or a blink, status reports are held back.
 */
#include "helper/remote/RemoteControlManager.h"

#include <algorithm>
#include <array>
#include <limits>

#include "device-model/AudioInputChannel.h"
#include "device-model/CoreAudioGroupProperty.h"
#include "device-model/CoreAudioSpeakerSetProperty.h"
#include "device-model/CoreAudioTripletProperty.h"
#include "device-model/MonitorControl.h"
#include "helper/remote/RemoteReports.h"
#include "helper/remote/RemoteTables.h"
#include "platform/runloop/RunLoop.h"

namespace zelmar::helper {

namespace report = remote_report;

using remote_tables::entry;
using remote_tables::assignedCode;

namespace {

// The blink: three lit and dark frames 50 ms apart, then the status report 100 ms after the last
// dark frame's pause.
constexpr int kBlinkFrames = 6;
const platform::Duration kBlinkFrameSpacing = platform::milliseconds(50);
const platform::Duration kBlinkSettle = platform::milliseconds(100);
// A turn within this time of the previous one steps by 2.
const platform::Duration kEncoderReset = platform::milliseconds(100);
// The input report's bytes: the knob, eight assignable buttons, three fixed buttons, the knob push.
constexpr size_t kInputReportBytes = 13;

// The device list reaches the manager through a listener that holds it weakly, so that the
// devices manager it owns does not keep it alive.
class DeviceListForwarder final : public zelmar::devicesChangedListener {
public:
    explicit DeviceListForwarder(std::weak_ptr<RemoteControlManager> manager) : manager_(std::move(manager)) {}
    void devicesAdded(const zelmar::DeviceList& added, const zelmar::DeviceList& current) override {
        // The locked pointer keeps the manager alive until the call returns; once the manager is
        // gone, the news is dropped.
        if (auto manager = manager_.lock()) manager->devicesAdded(added, current);
    }
    void devicesRemoved(const zelmar::DeviceList& removed, const zelmar::DeviceList& current) override {
        if (auto manager = manager_.lock()) manager->devicesRemoved(removed, current);
    }
    std::optional<std::vector<std::string>> interestModelUIDs() const override {
        return RemoteControlManager::interestModelUIDs();
    }

private:
    std::weak_ptr<RemoteControlManager> manager_;
};

// A missing property or a value that cannot be read counts as off.
bool isOn(const std::shared_ptr<zelmar::CoreAudioValueProperty<uint32_t>>& property) {
    return property && property->value() && *property->value() != 0;
}

}  // namespace

std::shared_ptr<RemoteControlManager> RemoteControlManager::make() {
    // Set-up is a separate step because weak_from_this gives an empty pointer until a shared_ptr
    // owns the object. Run from the constructor, construct would hand out callbacks that never
    // reach the manager.
    std::shared_ptr<RemoteControlManager> manager(new RemoteControlManager());
    manager->construct();
    return manager;
}

void RemoteControlManager::construct() {
    hidManager = std::make_unique<HIDDevicesManager>();
    hidManager->deviceChangeListeners.push_back(this);

    // This switch belongs to the class, not to one object, and is set before make so that it is
    // already in place when the devices manager is built.
    zelmar::DevicesManager::metersEnabled = false;
    devicesManager = zelmar::CoreAudioDevicesManager::make(
        {std::make_shared<DeviceListForwarder>(weak_from_this())}, false);

    updateLEDStatus();

    std::weak_ptr<RemoteControlManager> weak = weak_from_this();
    // The observer sits in a shared monitor that can outlive this manager, so it holds the manager
    // weakly and the destructor removes it by its token.
    sleepToken_ = platform::SleepWakeMonitor::shared().addObserver([weak](platform::SleepWakeMonitor::Event event) {
        if (auto manager = weak.lock()) manager->sleepListener(event);
    });

    fillButtonFunctions();
}

// Weak pointers to the manager have already expired when this runs, so a callback that locks one
// does nothing. The remotes and the HID manager hold bare pointers instead, which is why
// hidManager has to be reset here explicitly.
RemoteControlManager::~RemoteControlManager() {
    platform::SleepWakeMonitor::shared().removeObserver(sleepToken_);
    if (blinkTimer_) blinkTimer_->cancel();
    if (encoderTimer) encoderTimer->cancel();
    // The remotes go before the manager they report to.
    hidManager.reset();
}

void RemoteControlManager::fillButtonFunctions() {
    // Entries hold the manager weakly: the table belongs to the manager.
    std::weak_ptr<RemoteControlManager> weak = weak_from_this();
    auto bind = [weak](void (RemoteControlManager::*operation)()) -> std::function<void()> {
        return [weak, operation] {
            if (auto manager = weak.lock()) ((*manager).*operation)();
        };
    };
    // Code 0 is an assignment that does nothing. The keys of this table are the codes held in
    // programmableButtons, and updateProgrammableLEDsStatus switches on the same numbers, so a
    // code changed here must change there too.
    buttonFunctions[0] = [] {};
    buttonFunctions[1] = bind(&RemoteControlManager::toggleDevice);
    buttonFunctions[2] = bind(&RemoteControlManager::muteAllOutputs);
    buttonFunctions[3] = bind(&RemoteControlManager::toggleMuteSpeakers);
    buttonFunctions[4] = bind(&RemoteControlManager::toggleMuteHeadphones);
    buttonFunctions[5] = bind(&RemoteControlManager::togglemuteAllOutputs);
    buttonFunctions[6] = bind(&RemoteControlManager::toggleMuteEitherSpeakerHeadphones);
    buttonFunctions[7] = bind(&RemoteControlManager::toggleDimSpeakers);
    buttonFunctions[8] = bind(&RemoteControlManager::toggleDimHeadphones);
    buttonFunctions[9] = bind(&RemoteControlManager::toggleDimAllOutputs);
    buttonFunctions[10] = bind(&RemoteControlManager::toggleSumToMonoSpeakers);
    buttonFunctions[11] = bind(&RemoteControlManager::toggleSumToMonoHeadphones);
    buttonFunctions[12] = bind(&RemoteControlManager::toggleSumToMonoAll);
    buttonFunctions[13] = bind(&RemoteControlManager::toggleSpeakerSet);
    buttonFunctions[14] = bind(&RemoteControlManager::setReferenceLevel);
    buttonFunctions[15] = bind(&RemoteControlManager::clearMeters);
    buttonFunctions[16] = bind(&RemoteControlManager::toggleTalkback);
    buttonFunctions[17] = bind(&RemoteControlManager::momentaryTalkbackOn);
    buttonFunctions[18] = bind(&RemoteControlManager::toggleAnalogLevel);
    buttonFunctions[19] = bind(&RemoteControlManager::togglePhantomPower);
    buttonFunctions[20] = bind(&RemoteControlManager::togglePhaseInvert);
    buttonFunctions[21] = bind(&RemoteControlManager::toggleGroup);
    buttonFunctions[22] = bind(&RemoteControlManager::toggleSoftLimit);
    for (int k = 0; k < 8; ++k) {
        // Codes 23 to 30 focus inputs 0 to 7; code 25, for example, calls focusInput(2).
        buttonFunctions[23 + k] = [weak, k] {
            if (auto manager = weak.lock()) manager->focusInput(k);
        };
    }
    buttonFunctions[31] = bind(&RemoteControlManager::launchFacetControl);
    buttonFunctions[32] = bind(&RemoteControlManager::toggleDigitalLevel);
    buttonFunctions[33] = bind(&RemoteControlManager::toggleHighPassFilter);
    buttonFunctions[34] = bind(&RemoteControlManager::toggleInsertEnable);
    // Function 35 has none.
    for (int set = 1; set <= 3; ++set) {
        // Codes 36 to 38 choose speaker sets 1 to 3.
        buttonFunctions[35 + set] = [weak, set] {
            if (auto manager = weak.lock()) manager->setSpeakerSet(set);
        };
    }
}

std::vector<std::string> RemoteControlManager::interestModelUIDs() {
    return zelmarUnitModelUIDs();
}

// The selection and count tables can be longer than the device list, so an index that fits them
// need not have a device behind it. This check tells the two apart.
bool RemoteControlManager::isBoundPosition(int position) const {
    return position >= 0 && static_cast<size_t>(position) < audioDeviceList.size();
}

void RemoteControlManager::resetUnboundPositions() {
    // The tables never shrink below kDevicePositions, even with no device. Resizing fills only new
    // entries with 0, so a position that still has a device keeps its values here until initDevice
    // replaces them.
    const size_t positions = std::max(kDevicePositions, audioDeviceList.size());
    for (auto* table : {&channelSelection, &analogInputSelection, &headphoneSelection, &speakerSelection,
                        &micPreChannelCount, &headphoneChannelCount, &speakerCount}) {
        table->resize(positions, 0);
        // A position whose device has gone keeps nothing that could name its inputs or outputs.
        for (size_t p = audioDeviceList.size(); p < positions; ++p) (*table)[p] = 0;
    }
    // Unlike the tables above, this one is exactly as long as the device list. Reads that may hit
    // a position without a device go through entry instead of a plain index.
    micPreChannels.resize(audioDeviceList.size());
    if (!isBoundPosition(activeDevice)) activeDevice = 0;
}

// Rebuilds everything kept for one position. Controls are numbered in a row: the m mic-pre inputs
// from 0, then the headphones from m, then the main output at m plus the headphone count. With
// four inputs and two headphones, the inputs are 0 to 3, the headphones 4 and 5, and the main
// output 6.
void RemoteControlManager::initDevice(int index) {
    if (!isBoundPosition(index)) return;
    const auto& device = audioDeviceList[static_cast<size_t>(index)];
    const auto p = static_cast<size_t>(index);
    // Builds the device's focus list, which numbers the controls the knob can be on.
    (void)device->focusChannels();
    // The counts are raised one by one below, and this method runs again for the same position
    // when the device list changes, so they have to start from 0.
    micPreChannelCount[p] = headphoneChannelCount[p] = speakerCount[p] = 0;

    // The mixer's inputs (an even input whose guitar flag reads false is the second half of its
    // pair), then of those the mic-pre inputs.
    std::vector<std::shared_ptr<zelmar::AudioInputChannel>> inputs;
    for (const auto& channel : device->inputChannels()) {
        const auto guitar = channel->isGuitarChannel()->value();
        // With the flag reading false, element 3 is kept and element 4 is dropped as the other
        // half of its pair. Element 4 stays when the flag reads true or cannot be read.
        const bool mixerChannel = !guitar || *guitar || channel->element % 2 == 1;
        if (mixerChannel && channel->isMicPreChannel()) inputs.push_back(channel);
    }
    micPreChannels.resize(std::max(micPreChannels.size(), p + 1));
    micPreChannels[p] = std::move(inputs);
    const int m = static_cast<int>(micPreChannels[p].size());
    micPreChannelCount[p] = m;

    for (const auto& headphone : {device->hp1Monitor(), device->hp2Monitor()}) {
        // A headphone output counts only if its level can be read. This count decides where the
        // main output's number falls.
        if (headphone->Level_()->value()) ++headphoneChannelCount[p];
    }
    if (device->mainOut()->Level_()->value()) ++speakerCount[p];
    if (device->auxRefLevel()->selectedIndex()) ++speakerCount[p];

    // The knob starts on the first input, and the other two selections point at the first
    // headphone and the main output. When devices are added, decodeControlFocus runs afterwards
    // and may replace these starting values with the stored focus.
    channelSelection[p] = analogInputSelection[p] = 0;
    headphoneSelection[p] = m;
    speakerSelection[p] = m + headphoneChannelCount[p];
}

void RemoteControlManager::refreshLEDs() {
    // The button states are worked out first because updateLEDStatus copies programmableLEDs into
    // the report; the other way round, the report would show the states of the previous refresh.
    updateProgrammableLEDsStatus();
    updateLEDStatus();
}

// These listeners go on each device, not just the first, because some button LEDs combine the
// mute, dim or mono state of the outputs of all devices.
void RemoteControlManager::registerDeviceCallbacks(const std::shared_ptr<zelmar::AudioDevice>& device) {
    std::weak_ptr<RemoteControlManager> weak = weak_from_this();
    auto refresh = [weak] {
        if (auto manager = weak.lock()) manager->refreshLEDs();
    };
    subscriptions_.add(device->speakerSet(), kListenerName, refresh);
    for (const auto& output : {device->hp1Monitor(), device->hp2Monitor(), device->mainOut()}) {
        subscriptions_.add(output, &zelmar::MonitorControl::addChangeNotificationMute, kListenerName, refresh);
        subscriptions_.add(output, &zelmar::MonitorControl::addChangeNotificationDim, kListenerName, refresh);
        subscriptions_.add(output, &zelmar::MonitorControl::addChangeNotificationSumToMono, kListenerName, refresh);
    }
}

// These properties decide the input type LEDs and the LEDs of codes 19 to 22, so a change made
// elsewhere has to reach the remote as well.
void RemoteControlManager::registerChannelCallbacks(const std::shared_ptr<zelmar::AudioInputChannel>& channel) {
    std::weak_ptr<RemoteControlManager> weak = weak_from_this();
    auto refresh = [weak] {
        if (auto manager = weak.lock()) manager->refreshLEDs();
    };
    subscriptions_.add(channel->phantomPower(), kListenerName, refresh);
    subscriptions_.add(channel->inputType(), kListenerName, refresh);
    subscriptions_.add(channel->softLimit(), kListenerName, refresh);
    subscriptions_.add(channel->phaseInvert(), kListenerName, refresh);
    subscriptions_.add(channel->group(), kListenerName, refresh);
}

// The knob focus, button assignments, talkback LED and reference level are read from the device at
// position 0, so these listeners are registered for that device only.
void RemoteControlManager::registerFirstDeviceCallbacks(const std::shared_ptr<zelmar::AudioDevice>& device) {
    std::weak_ptr<RemoteControlManager> weak = weak_from_this();
    auto refresh = [weak] {
        if (auto manager = weak.lock()) manager->refreshLEDs();
    };
    subscriptions_.add(device->_controlFocus(), kListenerName, [weak] {
        // Decoding comes before the refresh, so that the LEDs show the new focus and not the old
        // one.
        if (auto manager = weak.lock()) manager->decodeControlFocus();
        if (auto manager = weak.lock()) manager->refreshLEDs();
    });
    const auto& assignments = device->remoteButtonAssignment();
    for (size_t k = 0; k < assignments.size() && k < kAssignableControls; ++k) {
        // Held weakly, because a strong pointer inside the property's own listener could keep the
        // property alive.
        std::weak_ptr<zelmar::CoreAudioValueProperty<uint32_t>> property = assignments[k];
        subscriptions_.add(assignments[k], kListenerName, [weak, property, k] {
            auto assignment = property.lock();
            // An assignment that cannot be read leaves the button with its previous code.
            if (!assignment || !assignment->value()) return;
            auto manager = weak.lock();
            if (!manager) return;
            manager->programmableButtons[k] = assignedCode(*assignment->value());
            manager->refreshLEDs();
        });
    }
    subscriptions_.add(device->talkBackOn()->theUInt32Property(), kListenerName, [weak] {
        auto manager = weak.lock();
        if (!manager) return;
        // A value that cannot be read (or no device at all) keeps the previous state.
        if (auto first = manager->firstDevice()) {
            if (auto on = first->talkBackOn()->value()) manager->talkbackOn = *on;
        }
        manager->refreshLEDs();
    });
    subscriptions_.add(device->mainOut(), &zelmar::MonitorControl::addChangeNotificationForLevel, kListenerName, refresh);
    subscriptions_.add(device->remoteReferenceLevel(), kListenerName, refresh);
    subscriptions_.add(device->mainOutMode(), kListenerName, refresh);
}

// The order matters. The tables are sized first, then each device is initialised, which fills
// micPreChannels, and only then can the channel listeners be registered. Decoding the focus comes
// last because it needs the counts of every position and overwrites the selections that initDevice
// has just reset.
void RemoteControlManager::devicesAdded(const zelmar::DeviceList&, const zelmar::DeviceList& currentDeviceList) {
    audioDeviceList = currentDeviceList;
    // Emptied before resetUnboundPositions resizes it, so no position keeps channels from the
    // earlier list.
    micPreChannels.clear();
    resetUnboundPositions();
    if (auto first = firstDevice()) {
        // An assignment that cannot be read keeps the code it had.
        const auto& assignments = first->remoteButtonAssignment();
        for (size_t k = 0; k < assignments.size() && k < kAssignableControls; ++k) {
            if (const auto& code = assignments[k]->value()) programmableButtons[k] = assignedCode(*code);
        }
    }
    for (size_t c = 0; c < audioDeviceList.size(); ++c) {
        initDevice(static_cast<int>(c));
        registerDeviceCallbacks(audioDeviceList[c]);
    }
    if (!audioDeviceList.empty()) {
        for (const auto& inputs : micPreChannels) {
            for (const auto& channel : inputs) registerChannelCallbacks(channel);
        }
        registerFirstDeviceCallbacks(audioDeviceList.front());
        decodeControlFocus();
    }
    refreshLEDs();
}

void RemoteControlManager::devicesRemoved(const zelmar::DeviceList&, const zelmar::DeviceList& currentDeviceList) {
    audioDeviceList = currentDeviceList;
    micPreChannels.clear();
    // Positions shift when a device leaves: if the first of two goes, the one at position 1
    // becomes position 0. The old index could then mean another device or none, so the knob
    // returns to position 0.
    activeDevice = 0;
    resetUnboundPositions();
    // Every remaining device is rebuilt at its new position, so that no position keeps the
    // inputs or counts of the device that was there before.
    for (size_t c = 0; c < audioDeviceList.size(); ++c) initDevice(static_cast<int>(c));
    updateLEDStatus();
}

// A newly listed remote has no receiver, so each one is given this manager, which is harmless for
// those that already have it. The status report then lights the new remote. Waking from sleep
// takes this path too.
void RemoteControlManager::devicesChanged() {
    for (auto& device : hidManager->hidDevices) device->dataReceivedDelegate = this;
    updateLEDStatus();
}

// ---- Input ------------------------------------------------------------------------------------------

void RemoteControlManager::dataReceived(const uint8_t* report, long reportLength) {
    if (report == nullptr || reportLength <= 0) return;
    // Bytes 0 to 12 are used; a shorter report reads 0 for the bytes it lacks.
    std::array<uint8_t, kInputReportBytes> b{};
    // Clamping to the array's size means a longer report cannot write past it; the extra bytes are
    // ignored.
    std::copy_n(report, std::min<long>(reportLength, static_cast<long>(b.size())), b.begin());
    // Controls 0 to 7 read bytes 1 to 8. The control after them is the knob push in byte 12,
    // because bytes 9 to 11 belong to the fixed buttons.
    auto controlByte = [&b](size_t control) { return control < 8 ? b[control + 1] : b[12]; };

    // One report triggers at most one action, in a fixed order: the knob, the three fixed buttons,
    // then the lowest-numbered assignable control that is down.
    if (b[0] != 0) {
        turn(b[0]);
        // A turn aimed at an output while no device is bound ends there.
        if (audioDeviceList.empty() && entry(channelSelection, activeDevice) >= entry(micPreChannelCount, activeDevice)) {
            return;
        }
    } else if (b[9] == 1) {
        nextInputChannel();
    } else if (b[10] == 1) {
        nextHeadphone();
    } else if (b[11] == 1) {
        selectSpeaker();
    } else {
        std::optional<size_t> pressed;
        for (size_t control = 0; control < kAssignableControls && !pressed; ++control) {
            if (controlByte(control) == 1) pressed = control;
        }
        if (pressed) {
            performFunction(programmableButtons[*pressed]);
        } else {
            // Nothing pressed: a released momentary-talkback control switches talkback off.
            for (size_t control = 0; control < kAssignableControls; ++control) {
                // The control must still be assigned to momentary talkback, be up in this report,
                // and be the one recorded as held. An empty momentaryTalkbackButton equals no
                // control, so a report with nothing pressed does not switch off talkback that was
                // turned on another way.
                if (programmableButtons[control] != kMomentaryTalkbackCode || controlByte(control) != 0 ||
                    momentaryTalkbackButton != static_cast<int>(control)) {
                    continue;
                }
                talkbackOn = false;
                if (auto device = activeAudioDevice()) device->talkBackOn()->setValue(false);
                momentaryTalkbackButton.reset();
            }
        }
    }
    // The momentary-talkback control held in this report (the last one, when several are).
    for (size_t control = 0; control < kAssignableControls; ++control) {
        // Recorded after the action, so the press that switches talkback on is remembered for the
        // later report that shows its release.
        if (programmableButtons[control] == kMomentaryTalkbackCode && controlByte(control) == 1) {
            momentaryTalkbackButton = static_cast<int>(control);
        }
    }
    refreshLEDs();
}

void RemoteControlManager::resetEncoderAmount() { encoderAmount = 1.0; }

void RemoteControlManager::turn(uint8_t direction) {
    // Turns within 0.1 s of each other step by 2.
    if (encoderTimer) encoderTimer->cancel();
    std::weak_ptr<RemoteControlManager> weak = weak_from_this();
    // The timer restarts with every turn and puts the step back to 1 once the knob has rested.
    // Turns at 0, 60 and 200 ms step by 1, 2 and 1, because the timer set at 60 ms fires at 160
    // ms.
    encoderTimer = platform::RunLoop::main().after(kEncoderReset, [weak] {
        if (auto manager = weak.lock()) manager->resetEncoderAmount();
    });
    // 0x01 steps up and 0xFF steps down. Any other value that is not 0 steps up by 1 whatever the
    // speed.
    const double step = direction == 0x01 ? encoderAmount : direction == 0xFF ? -encoderAmount : 1.0;
    // Raised only after the step has been taken, so the first turn after a pause still moves by 1;
    // the test stops the growth at 2.
    if (encoderAmount < 2.0) encoderAmount += 1.0;

    const int a = activeDevice;
    const int c = entry(channelSelection, a);
    if (c < entry(micPreChannelCount, a)) {
        // The focus is on an input, so the method returns below even when that input or its level
        // cannot be read. Otherwise the turn would go on to move an output.
        if (auto input = entry(entry(micPreChannels, a), c)) {
            auto gain = input->gain();
            // The gain control keeps the value inside the input's range.
            if (const auto& level = gain->Level_()->value()) gain->setValue(static_cast<double>(*level) + step);
        }
        return;
    }
    auto device = activeAudioDevice();
    if (!device) return;
    // The main output is the default. It is replaced only when the knob is on the selected
    // headphone, where number m means the first headphone and any other means the second.
    std::shared_ptr<zelmar::MonitorControl> output = device->mainOut();
    if (c == entry(headphoneSelection, a)) {
        output = c == entry(micPreChannelCount, a) ? device->hp1Monitor() : device->hp2Monitor();
    }
    // The level is an attenuation: the output's level in dB moves by the step, inside its range.
    if (const auto& attenuation = output->Level_()->value()) {
        // The stored value counts downward from 0 dB, hence the changed sign. An attenuation of 20
        // with a step of 2 gives -18, which is louder; a step of -2 gives -22.
        output->setValue(step - static_cast<double>(*attenuation));
    }
}

void RemoteControlManager::performFunction(int code) {
    // Looked up with find, so a code without a function, such as 35, does nothing and adds no
    // entry to the table.
    auto function = buttonFunctions.find(code);
    if (function != buttonFunctions.end() && function->second) function->second();
}

// ---- Remotes, sleep and the blink -------------------------------------------------------------------

void RemoteControlManager::sleepListener(platform::SleepWakeMonitor::Event event) {
    switch (event) {
    case platform::SleepWakeMonitor::Event::WillSleep: {
        // Dark until wake: a blink running now ends here (without its closing status report), and
        // every report but the dark one is held back while the computer sleeps.
        if (blinkTimer_) blinkTimer_->cancel();
        blinkTimer_.reset();
        inErrorState = false;
        // Set before the dark report goes out, which sendReport still lets through because all its
        // bytes are 0.
        asleep_ = true;
        const auto off = report::allOffReport();
        sendMessage({off.begin(), off.end()});
        break;
    }
    case platform::SleepWakeMonitor::Event::DidWake:
        // Cleared before devicesChanged, or sendReport would hold back the status report that
        // lights the remote again.
        asleep_ = false;
        devicesChanged();
        break;
    }
}

void RemoteControlManager::sendReport(const uint8_t* bytes) {
    // The pointer must cover kOutputReportLength bytes, since both this scan and the send below
    // read that many.
    if (asleep_ && std::any_of(bytes, bytes + report::kOutputReportLength, [](uint8_t b) { return b != 0; })) return;
    for (auto& device : hidManager->hidDevices) {
        // A remote that refuses keeps its LEDs until the next report.
        device->deviceRef->setReport(platform::HIDReportType::Output, report::kOutputReportID, bytes,
                                     report::kOutputReportLength);
    }
}

void RemoteControlManager::sendMessage(const std::vector<uint8_t>& bytes) {
    // The report always goes out at full length: a shorter message is filled up with zeros and a
    // longer one is cut.
    report::OutputReport padded{};
    std::copy_n(bytes.begin(), std::min(bytes.size(), padded.size()), padded.begin());
    sendReport(padded.data());
}

void RemoteControlManager::errorState() {
    // Asleep, the remote stays dark: there is nothing to blink.
    if (inErrorState || asleep_) return;
    // Set here, on the main thread, so a second request made before the first frame goes out is
    // dropped as well.
    inErrorState = true;
    blinkStep(0);
}

// Each step sets the timer for the next. Steps 0 to 5 send frames at 0, 50, 100, 150, 200 and 250
// ms, step 6 at 300 ms only waits, and step 7 at 400 ms ends the blink. These are the earliest
// times, since the run loop may call later.
void RemoteControlManager::blinkStep(int step) {
    std::weak_ptr<RemoteControlManager> weak = weak_from_this();
    auto next = [weak, step] {
        if (auto manager = weak.lock()) manager->blinkStep(step + 1);
    };
    if (step < kBlinkFrames) {
        // Even steps are lit and odd ones dark, so the last frame, step 5, leaves the remote dark
        // before the status report.
        const auto frame = step % 2 == 0 ? report::blinkFrame() : report::allOffReport();
        sendReport(frame.data());
        blinkTimer_ = platform::RunLoop::main().after(kBlinkFrameSpacing, next);
    } else if (step == kBlinkFrames) {
        blinkTimer_ = platform::RunLoop::main().after(kBlinkSettle, next);
    } else {
        // The blink is over: the status report it held back (the refreshes of a button's report,
        // its release included, or of a change) goes out now, once.
        blinkTimer_.reset();
        inErrorState = false;
        updateLEDStatus();
    }
}

std::shared_ptr<zelmar::AudioDevice> RemoteControlManager::firstDevice() const {
    return audioDeviceList.empty() ? nullptr : audioDeviceList.front();
}

std::shared_ptr<zelmar::AudioDevice> RemoteControlManager::activeAudioDevice() const {
    return entry(audioDeviceList, activeDevice);
}

// Answers the selected input only while the knob is on it. With input 1 selected and the knob on a
// headphone at number 4, there is no focused input, and the LEDs that depend on one stay dark.
std::shared_ptr<zelmar::AudioInputChannel> RemoteControlManager::focusedMicPreInput() const {
    const auto& inputs = entry(micPreChannels, activeDevice);
    if (inputs.empty()) return nullptr;
    const int selected = entry(analogInputSelection, activeDevice);
    if (entry(channelSelection, activeDevice) != selected) return nullptr;
    return entry(inputs, selected);
}

std::optional<uint32_t> RemoteControlManager::readableSpeakerSet() const {
    auto device = firstDevice();
    if (!device) return std::nullopt;
    const auto& raw = device->speakerSet()->speakerSetSelections()->value();
    // A raw value that names no known speaker set is treated like one that cannot be read.
    if (!raw || !zelmar::speakerSetFromRaw(*raw)) return std::nullopt;
    return *raw;
}

void RemoteControlManager::updateProgrammableLEDsStatus() {
    // The LED states are left as they were. They do not show, because updateLEDStatus sends the
    // idle report when there is no device.
    if (audioDeviceList.empty()) return;
    auto first = audioDeviceList.front();
    const size_t deviceCount = audioDeviceList.size();

    // Lit when every readable output of the kind is on (also when none reads).
    using Output = std::shared_ptr<zelmar::MonitorControl>;
    using Value = const std::shared_ptr<zelmar::CoreAudioValueProperty<uint32_t>>& (zelmar::MonitorControl::*)() const;
    auto allOn = [&](Value value, bool withMain) {
        bool lit = true;
        for (size_t d = 0; d < deviceCount; ++d) {
            const auto& device = audioDeviceList[d];
            std::vector<Output> outputs{device->hp1Monitor(), device->hp2Monitor()};
            if (withMain) outputs.push_back(device->mainOut());
            for (const auto& output : outputs) {
                const auto& property = ((*output).*value)();
                // An output that cannot be read is skipped here, whereas isOn counts it as off.
                // One unreadable headphone therefore does not keep the LED dark.
                if (property && property->value()) lit = lit && *property->value() != 0;
            }
        }
        return lit;
    };
    auto firstMain = [&](Value value) { return isOn(((*first->mainOut()).*value)()); };
    auto focusedInputHas = [&](auto read) {
        auto input = focusedMicPreInput();
        return input && read(*input).value_or(false);
    };
    auto talkback = [&] { return first->talkBackOn()->value().value_or(false); };

    for (size_t i = 0; i < programmableLEDs.size(); ++i) {
        programmableLEDs[i] = false;
        const int code = entry(programmableButtons, static_cast<int>(i));
        bool lit = false;
        switch (code) {
        // Lit while the knob is on the second device.
        case 1: lit = activeDevice == 1; break;
        case 2: case 5: lit = allOn(&zelmar::MonitorControl::Mute_, true); break;
        case 3: case 6: lit = firstMain(&zelmar::MonitorControl::Mute_); break;
        case 4: lit = allOn(&zelmar::MonitorControl::Mute_, false); break;
        case 7: lit = firstMain(&zelmar::MonitorControl::Dim_); break;
        case 8: lit = allOn(&zelmar::MonitorControl::Dim_, false); break;
        case 9: lit = allOn(&zelmar::MonitorControl::Dim_, true); break;
        case 10: lit = firstMain(&zelmar::MonitorControl::Sum_); break;
        case 11: lit = allOn(&zelmar::MonitorControl::Sum_, false); break;
        case 12: lit = allOn(&zelmar::MonitorControl::Sum_, true); break;
        case 13: {
            auto set = readableSpeakerSet();
            // Any readable set other than main lights the button; an unreadable one leaves it
            // dark.
            lit = set && *set != static_cast<uint32_t>(zelmar::SpeakerSet::main);
            break;
        }
        case 14: {
            const auto& level = first->mainOut()->Level_()->value();
            const auto& reference = first->remoteReferenceLevel()->value();
            // The comparison is exact, so the light goes out as soon as the level differs at all
            // from the reference.
            lit = level && reference && *level == *reference;
            break;
        }
        case 16: case 17: lit = talkback(); break;
        case 19: lit = focusedInputHas([](zelmar::AudioInputChannel& c) { return c.phantomPower()->value(); }); break;
        case 20: lit = focusedInputHas([](zelmar::AudioInputChannel& c) { return c.phaseInvert()->value(); }); break;
        case 21: lit = focusedInputHas([](zelmar::AudioInputChannel& c) { return c.group()->value(); }); break;
        case 22: lit = focusedInputHas([](zelmar::AudioInputChannel& c) { return c.softLimitEnable(); }); break;
        case 23: case 24: case 25: case 26: case 27: case 28: case 29: case 30: {
            // Only an input the device has can hold the knob.
            const int selected = entry(analogInputSelection, activeDevice, -1);
            const auto& inputs = entry(micPreChannels, activeDevice);
            // Code 25 is lit only when input 2 is selected and under the knob. The first
            // comparison also rules out a negative selection before the cast to size_t.
            lit = selected == code - 23 && entry(channelSelection, activeDevice, -2) == selected &&
                  static_cast<size_t>(selected) < inputs.size();
            break;
        }
        case 36: case 37: case 38: {
            static constexpr uint32_t kSets[] = {1, 2, 4};
            auto set = readableSpeakerSet();
            // Codes 36, 37 and 38 compare with the raw values 1, 2 and 4, so the third set is 4
            // and not 3.
            lit = set && *set == kSets[code - 36];
            break;
        }
        // Codes without a case, such as 15, 18 and 31 to 34, have no state to show and stay dark.
        default: break;
        }
        programmableLEDs[i] = lit;
    }
}

// Builds the whole report from current state, starting from zeros. Later steps overwrite earlier
// ones: presence and mute are written first, and the focus last so that it shows on top.
void RemoteControlManager::updateLEDStatus() {
    // The blink plays whole: its end sends the status report.
    if (inErrorState) return;
    const int a = activeDevice;
    auto device = activeAudioDevice();
    if (!device) {
        const auto idle = report::idleReport();
        sendMessage({idle.begin(), idle.end()});
        return;
    }
    report::OutputReport out{};
    const auto& inputs = entry(micPreChannels, a);
    const int selection = entry(analogInputSelection, a);
    const auto selected = entry(inputs, selection);

    // 1. The bank of eight inputs that holds the selected input's channel element.
    if (!inputs.empty()) {
        const uint32_t e = selected ? selected->element : 0;
        // Elements count from 1 and banks hold eight. Element 10 gives (9 / 8) * 8 = 8, so the
        // LEDs show list entries 8 to 15. Element 0 is handled apart because subtracting 1 from it
        // would wrap around.
        const size_t start = e == 0 ? 0 : ((e - 1) / 8) * 8;
        for (size_t n = 0; n < report::kInputLEDCount; ++n) {
            if (start + n < inputs.size()) {
                out[report::kInputLEDs + n] = inputs[start + n]->isMicPreChannel() ? report::kLEDPresent : report::kLEDOff;
            }
        }
    }
    // 2 to 4. The outputs.
    const bool hp1Muted = isOn(device->hp1Monitor()->Mute_());
    const bool hp2Muted = isOn(device->hp2Monitor()->Mute_());
    const auto& mainMute = device->mainOut()->Mute_()->value();
    const bool hasHP2 = entry(headphoneChannelCount, a) >= 2;
    out[report::kHP1LED] = hp1Muted ? report::kLEDMuted : report::kLEDPresent;
    if (hasHP2) out[report::kHP2LED] = hp2Muted ? report::kLEDMuted : report::kLEDPresent;
    // With an unreadable mute state the main LED stays dark here, though the focus step below can
    // still light it.
    if (mainMute) out[report::kMainLED] = *mainMute != 0 ? report::kLEDMuted : report::kLEDPresent;

    // 5 and 6. The input type: dimly for the selected input, brightly for the one under the knob.
    auto markType = [&out](zelmar::AudioInputChannel& input, uint8_t value, uint8_t phantomValue) {
        // An input whose type cannot be read marks no LED. For a microphone, phantom power moves
        // the mark from the microphone LED to the phantom one, so only one of the two is set in
        // each call.
        auto type = input.analogInputType();
        if (!type) return;
        switch (*type) {
        case zelmar::AnalogInputType::isMic:
            if (input.phantomPower()->value().value_or(false)) {
                out[report::kPhantomMicLED] = phantomValue;
            } else {
                out[report::kMicLED] = value;
            }
            break;
        case zelmar::AnalogInputType::isLine: out[report::kLineLED] = value; break;
        case zelmar::AnalogInputType::isInstrument: out[report::kInstrumentLED] = value; break;
        }
    };
    if (selected && selected->isMicPreChannel()) markType(*selected, report::kLEDPresent, report::kLEDPresent);

    const int c = entry(channelSelection, a);
    const int m = entry(micPreChannelCount, a);
    if (c >= 0 && c < m) {
        // This runs after the dim mark, so when the selected input is also the one under the knob,
        // the brighter value replaces the dim one on the same LED.
        if (auto focused = entry(inputs, c)) markType(*focused, report::kLEDFocus, report::kLEDPhantomFocus);
        // The LED is the input's place within its bank: input 10 lights LED 2.
        out[report::kInputLEDs + static_cast<size_t>(c) % report::kInputLEDCount] = report::kLEDFocus;
    } else if (c == m) {
        out[report::kHP1LED] = hp1Muted ? report::kLEDMutedFocus : report::kLEDFocus;
    } else if (c == m + 1 && hasHP2) {
        // With a single headphone, m + 1 is the main output's number. The hasHP2 test sends that
        // case on to the last branch.
        out[report::kHP2LED] = hp2Muted ? report::kLEDMutedFocus : report::kLEDFocus;
    } else {
        out[report::kMainLED] = mainMute && *mainMute != 0 ? report::kLEDMutedFocus : report::kLEDFocus;
    }

    // 7. The assignable buttons.
    for (size_t k = 0; k < report::kProgrammableLEDCount; ++k) {
        out[report::kProgrammableLEDs + k] =
            k < programmableLEDs.size() && programmableLEDs[k] ? report::kLEDFunctionActive : report::kLEDOff;
    }
    sendMessage({out.begin(), out.end()});
}

// ---- Knob focus -------------------------------------------------------------------------------------

int64_t RemoteControlManager::storedFocusValue() const {
    auto first = firstDevice();
    if (!first) return 0;
    // A focus that cannot be read counts as 0, the first number. The wide type holds any stored
    // unsigned value without turning it negative.
    return first->_controlFocus()->value().value_or(0);
}

void RemoteControlManager::nextInputChannel() {
    // The inputs of every position in a row: those of position 0, then of position 1, and so on.
    int total = 0;
    for (int m : micPreChannelCount) total += m;
    // Without inputs, locate would find no position to stop at and the remainder below would
    // divide by 0.
    if (total == 0) return;
    int b = analogInputButtonSelection;
    // The remembered index may come from a longer device list, so one that is now out of range
    // starts over at the first input.
    if (b < 0 || b >= total) b = 0;
    // Where running index b lies: position x, input `offset` of it.
    auto locate = [this](int index, int& x, int& offset) {
        // Subtracts the count of each position until the rest fits. With counts 2 and 4, index 3
        // gives position 1, input 1. The index must be below the total, or the loop would run past
        // the table; positions with no inputs are stepped over.
        x = 0;
        offset = index;
        while (offset >= micPreChannelCount[static_cast<size_t>(x)]) offset -= micPreChannelCount[static_cast<size_t>(x++)];
    };
    int x = 0;
    int offset = 0;
    // The first press after the knob went elsewhere returns to the input selected last. With more
    // than two devices the focus is not written, so the knob's own position tells.
    locate(b, x, offset);
    const bool onLastSelected = audioDeviceList.size() > 2
                                    ? activeDevice == x && channelSelection[static_cast<size_t>(x)] == offset
                                    : storedFocusValue() == b;
    // Moves on only if the knob was already on this input. With six inputs in all, index 5 wraps
    // to 0.
    if (onLastSelected) b = (b + 1) % total;
    locate(b, x, offset);
    activeDevice = x;
    analogInputSelection[static_cast<size_t>(x)] = offset;
    auto input = entry(entry(micPreChannels, x), offset);
    if (!input || !input->isMicPreChannel()) return;
    channelSelection[static_cast<size_t>(x)] = offset;
    analogInputButtonSelection = b;
    updateControlFocus();
}

// Repeated presses step through the headphones of one device and then go on to the next device.
// With one device, four inputs and two headphones, the focus goes 4, 5 and back to 4.
void RemoteControlManager::nextHeadphone() {
    if (!isBoundPosition(activeDevice)) return;
    const int a = activeDevice;
    const int c = entry(channelSelection, a);
    const int m = entry(micPreChannelCount, a);
    if (c == entry(headphoneSelection, a)) {
        if (c == m && entry(headphoneChannelCount, a) == 2) {
            headphoneSelection[static_cast<size_t>(a)] = m + 1;
        } else if (c == m || c == m + 1) {
            // On to the first headphone of the next device.
            if (audioDeviceList.size() >= 2) activeDevice = (a + 1) % static_cast<int>(audioDeviceList.size());
            headphoneSelection[static_cast<size_t>(activeDevice)] = micPreChannelCount[static_cast<size_t>(activeDevice)];
        }
    } else {
        // Back to the headphone this button selected last, counted over every position.
        int total = 0;
        for (int h : headphoneChannelCount) total += h;
        if (total == 0) return;
        int k = headphoneButtonSelection;
        if (k < 0 || k >= total) k = 0;
        int x = 0;
        while (k >= headphoneChannelCount[static_cast<size_t>(x)]) k -= headphoneChannelCount[static_cast<size_t>(x++)];
        // What is left of k is the headphone's place on its device. With two headphones on each of
        // two devices, index 3 becomes position 1, headphone 1.
        activeDevice = x;
        headphoneSelection[static_cast<size_t>(x)] = micPreChannelCount[static_cast<size_t>(x)] + k;
    }
    const auto x = static_cast<size_t>(activeDevice);
    int before = 0;
    for (size_t p = 0; p < x; ++p) before += headphoneChannelCount[p];
    // The reverse of the search above: the place on the device plus the headphones at earlier
    // positions. Headphone 1 of position 1, with two before it, is stored as 3.
    headphoneButtonSelection = headphoneSelection[x] - micPreChannelCount[x] + before;
    channelSelection[x] = headphoneSelection[x];
    updateControlFocus();
}

void RemoteControlManager::selectSpeaker() {
    auto first = firstDevice();
    // Without a device, or with a main output whose mute state cannot be read, the remote blinks
    // and the focus stays where it is.
    if (!first || !first->mainOut()->Mute_()->value()) {
        errorState();
        return;
    }
    activeDevice = 0;
    // The main output's number follows the last headphone, the same sum that initDevice puts in
    // speakerSelection.
    channelSelection[0] = micPreChannelCount[0] + headphoneChannelCount[0];
    updateControlFocus();
}

// Stores the focus on the first device, where a listener decodes it again. The numbers written
// here must therefore match what decodeControlFocus reads, or the knob would land on another
// control.
void RemoteControlManager::updateControlFocus() {
    auto first = firstDevice();
    if (!first) return;
    std::optional<int> value;
    if (audioDeviceList.size() == 1) {
        // With one device, the local control number is itself the stored value.
        value = channelSelection[0];
    } else if (audioDeviceList.size() == 2) {
        // Two devices share one numbering: the focus number of the control under the knob.
        const int x = activeDevice;
        const int c = entry(channelSelection, x);
        const int m = entry(micPreChannelCount, x);
        auto device = activeAudioDevice();
        if (!device) return;
        if (c < m) {
            if (auto input = entry(entry(micPreChannels, x), entry(analogInputSelection, x))) {
                value = input->getFocusNumber();
            }
        } else if (c == entry(headphoneSelection, x)) {
            value = (c == m ? device->hp1Monitor() : device->hp2Monitor())->getFocusNumber();
        } else if (x == 0 && c == speakerSelection[0]) {
            // Only the main output at position 0 has a place in the shared numbering;
            // decodeControlFocus knows no number for that of position 1.
            value = first->mainOut()->getFocusNumber();
        }
    }
    // With more devices, or a control without a number, the focus is not written.
    if (!value || *value < 0) return;
    first->_controlFocus()->setValue(static_cast<uint32_t>(*value));
}

void RemoteControlManager::decodeControlFocus() {
    // With more than two devices the focus is never written, so a stored value would say nothing
    // about the knob.
    if (audioDeviceList.empty() || audioDeviceList.size() > 2) return;
    const int64_t f = storedFocusValue();
    const int64_t m0 = micPreChannelCount[0], h0 = headphoneChannelCount[0];
    // Clamps a large stored value instead of letting the cast turn it negative, which would make
    // it look like an input.
    auto narrow = [](int64_t v) { return static_cast<int>(std::min<int64_t>(v, std::numeric_limits<int>::max())); };
    if (audioDeviceList.size() == 1) {
        channelSelection[0] = narrow(f);
        if (f < m0) {
            analogInputSelection[0] = narrow(f);
        } else if (f < m0 + h0) {
            headphoneSelection[0] = narrow(f);
        } else {
            // A value beyond the last headphone means the main output. channelSelection keeps the
            // number as stored, and turn and updateLEDStatus treat any number past the headphones
            // as the main output.
            speakerSelection[0] = narrow(m0 + h0);
        }
        return;
    }
    // The shared numbering runs through the inputs of both devices, then the headphones of both,
    // then the first main output. With 2 and 4 inputs and 1 and 2 headphones, 0 and 1 are inputs
    // of position 0, 2 to 5 inputs of position 1, 6 the headphone of position 0, 7 and 8 those of
    // position 1, and 9 the main output.
    const int64_t m1 = micPreChannelCount[1], h1 = headphoneChannelCount[1];
    if (f < m0) {
        activeDevice = 0;
        analogInputSelection[0] = channelSelection[0] = narrow(f);
    } else if (f < m0 + m1) {
        activeDevice = 1;
        analogInputSelection[1] = channelSelection[1] = narrow(f - m0);
    } else if (f < m0 + m1 + h0) {
        activeDevice = 0;
        // Only the other device's inputs are taken off, because the local number still counts this
        // device's own. In the example above, 6 - 4 = 2, the first number after its two inputs.
        headphoneSelection[0] = channelSelection[0] = narrow(f - m1);
    } else if (f < m0 + m1 + h0 + h1) {
        activeDevice = 1;
        // Takes off everything that belongs to position 0: 7 - 2 - 1 = 4, the first number after
        // the four inputs of position 1.
        headphoneSelection[1] = channelSelection[1] = narrow(f - m0 - h0);
    } else if (f == m0 + m1 + h0 + h1) {
        activeDevice = 0;
        speakerSelection[0] = channelSelection[0] = narrow(m0 + h0);
    }
    // A greater value names no control: nothing changes.
}

}  // namespace zelmar::helper
