#include "helper/remote/RemoteControlManager.h"

#include <algorithm>

#include "catalogue/ZelmarPropertyCatalogue.h"
#include "device-model/AudioInputChannel.h"
#include "device-model/CoreAudioGroupProperty.h"
#include "device-model/CoreAudioSpeakerSetProperty.h"
#include "device-model/CoreAudioTripletProperty.h"
#include "device-model/MonitorControl.h"
#include "helper/remote/RemoteReports.h"
#include "platform/foundation/Workspace.h"
#include "platform/runloop/RunLoop.h"

namespace zelmar::helper {

namespace report = remote_report;

namespace {

constexpr char kControlBundleIdentifier[] = "com.zelmarworks.ZelmarControl";
// The output configuration that offers the second alternate speaker set.
constexpr uint32_t kMainOutModeWithAlt2 = 3;
constexpr uint32_t kMainOutModeWithAlt1Only = 2;

// The blink: three lit and dark frames 50 ms apart, then the status report 100 ms after the last
// dark frame's pause.
constexpr int kBlinkFrames = 6;
const platform::Duration kBlinkFrameSpacing = platform::milliseconds(50);
const platform::Duration kBlinkSettle = platform::milliseconds(100);

// The device list reaches the manager through a listener that holds it weakly, so that the
// devices manager it owns does not keep it alive.
class DeviceListForwarder final : public zelmar::devicesChangedListener {
public:
    explicit DeviceListForwarder(std::weak_ptr<RemoteControlManager> manager) : manager_(std::move(manager)) {}
    void devicesAdded(const zelmar::DeviceList& added, const zelmar::DeviceList& current) override {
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

bool isOn(const std::shared_ptr<zelmar::CoreAudioValueProperty<uint32_t>>& property) {
    return property && property->value() && *property->value() != 0;
}

template <typename T>
T entry(const std::vector<T>& list, int index, T fallback = T{}) {
    return index >= 0 && static_cast<size_t>(index) < list.size() ? list[static_cast<size_t>(index)] : fallback;
}

}  // namespace

std::shared_ptr<RemoteControlManager> RemoteControlManager::make() {
    std::shared_ptr<RemoteControlManager> manager(new RemoteControlManager());
    manager->construct();
    return manager;
}

void RemoteControlManager::construct() {
    hidManager = std::make_unique<HIDDevicesManager>();
    hidManager->deviceChangeListeners.push_back(this);

    zelmar::DevicesManager::metersEnabled = false;
    devicesManager = zelmar::CoreAudioDevicesManager::make(
        {std::make_shared<DeviceListForwarder>(weak_from_this())}, false);

    updateLEDStatus();

    std::weak_ptr<RemoteControlManager> weak = weak_from_this();
    sleepToken_ = platform::SleepWakeMonitor::shared().addObserver([weak](platform::SleepWakeMonitor::Event event) {
        if (auto manager = weak.lock()) manager->sleepListener(event);
    });

    fillButtonFunctions();
}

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
        buttonFunctions[23 + k] = [weak, k] {
            if (auto manager = weak.lock()) manager->focusInput(k);
        };
    }
    buttonFunctions[31] = bind(&RemoteControlManager::launchFacetControl);
    buttonFunctions[32] = bind(&RemoteControlManager::toggleDigitalLevel);
    buttonFunctions[33] = bind(&RemoteControlManager::toggleHighPassFilter);
    buttonFunctions[34] = bind(&RemoteControlManager::toggleInsertEnable);
    // 35: no entry.
    for (int set = 1; set <= 3; ++set) {
        buttonFunctions[35 + set] = [weak, set] {
            if (auto manager = weak.lock()) manager->setSpeakerSet(set);
        };
    }
}

std::vector<std::string> RemoteControlManager::interestModelUIDs() {
    return {std::string(zelmar::catalogue::kFacetCModelUID), std::string(zelmar::catalogue::kFacetBModelUID),
            std::string(zelmar::catalogue::kFacetAModelUID), std::string(zelmar::catalogue::kChorale2ModelUID)};
}

void RemoteControlManager::sizeDeviceTables() {
    const size_t positions = std::max(kDevicePositions, audioDeviceList.size());
    for (auto* table : {&channelSelection, &analogInputSelection, &headphoneSelection, &speakerSelection,
                        &micPreChannelCount, &headphoneChannelCount, &speakerCount}) {
        table->resize(positions, 0);
    }
}

void RemoteControlManager::devicesAdded(const zelmar::DeviceList&, const zelmar::DeviceList& currentDeviceList) {
    audioDeviceList = currentDeviceList;
    sizeDeviceTables();
    micPreChannels.resize(audioDeviceList.size());
    if (!audioDeviceList.empty()) {
        updateProgrammableLEDsStatus();
        updateLEDStatus();
    }
}

void RemoteControlManager::devicesRemoved(const zelmar::DeviceList&, const zelmar::DeviceList& currentDeviceList) {
    audioDeviceList = currentDeviceList;
    micPreChannels.clear();
    micPreChannels.resize(audioDeviceList.size());
    activeDevice = 0;
    sizeDeviceTables();
    updateLEDStatus();
}

void RemoteControlManager::devicesChanged() {
    for (auto& device : hidManager->hidDevices) device->dataReceivedDelegate = this;
    updateLEDStatus();
}

void RemoteControlManager::dataReceived(const uint8_t*, long) {
    // The knob and the buttons are read by the input handling, which builds on this manager.
}

void RemoteControlManager::sleepListener(platform::SleepWakeMonitor::Event event) {
    switch (event) {
    case platform::SleepWakeMonitor::Event::WillSleep: {
        const auto off = report::allOffReport();
        sendMessage({off.begin(), off.end()});
        break;
    }
    case platform::SleepWakeMonitor::Event::DidWake:
        devicesChanged();
        break;
    }
}

void RemoteControlManager::sendReport(const uint8_t* bytes) {
    for (auto& device : hidManager->hidDevices) {
        // A remote that refuses keeps its LEDs until the next report.
        device->deviceRef->setReport(platform::HIDReportType::Output, report::kOutputReportID, bytes,
                                     report::kOutputReportLength);
    }
}

void RemoteControlManager::sendMessage(const std::vector<uint8_t>& bytes) {
    report::OutputReport padded{};
    std::copy_n(bytes.begin(), std::min(bytes.size(), padded.size()), padded.begin());
    sendReport(padded.data());
}

void RemoteControlManager::errorState() {
    if (inErrorState) return;
    // Set here, on the main thread, so a second request made before the first frame goes out is
    // dropped as well.
    inErrorState = true;
    blinkStep(0);
}

void RemoteControlManager::blinkStep(int step) {
    std::weak_ptr<RemoteControlManager> weak = weak_from_this();
    auto next = [weak, step] {
        if (auto manager = weak.lock()) manager->blinkStep(step + 1);
    };
    if (step < kBlinkFrames) {
        const auto frame = step % 2 == 0 ? report::blinkFrame() : report::allOffReport();
        sendReport(frame.data());
        blinkTimer_ = platform::RunLoop::main().after(kBlinkFrameSpacing, next);
    } else if (step == kBlinkFrames) {
        blinkTimer_ = platform::RunLoop::main().after(kBlinkSettle, next);
    } else {
        blinkTimer_.reset();
        updateLEDStatus();
        inErrorState = false;
    }
}

std::shared_ptr<zelmar::AudioDevice> RemoteControlManager::firstDevice() const {
    return audioDeviceList.empty() ? nullptr : audioDeviceList.front();
}

std::shared_ptr<zelmar::AudioDevice> RemoteControlManager::activeAudioDevice() const {
    return entry(audioDeviceList, activeDevice);
}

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
    if (!raw || !zelmar::speakerSetFromRaw(*raw)) return std::nullopt;
    return *raw;
}

void RemoteControlManager::updateProgrammableLEDsStatus() {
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
            lit = set && *set != static_cast<uint32_t>(zelmar::SpeakerSet::main);
            break;
        }
        case 14: {
            const auto& level = first->mainOut()->Level_()->value();
            const auto& reference = first->remoteReferenceLevel()->value();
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
            lit = selected == code - 23 && entry(channelSelection, activeDevice, -2) == selected &&
                  static_cast<size_t>(selected) < inputs.size();
            break;
        }
        case 36: case 37: case 38: {
            static constexpr uint32_t kSets[] = {1, 2, 4};
            auto set = readableSpeakerSet();
            lit = set && *set == kSets[code - 36];
            break;
        }
        default: break;
        }
        programmableLEDs[i] = lit;
    }
}

void RemoteControlManager::updateLEDStatus() {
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
    if (mainMute) out[report::kMainLED] = *mainMute != 0 ? report::kLEDMuted : report::kLEDPresent;

    // 5 and 6. The input type: dimly for the selected input, brightly for the one under the knob.
    auto markType = [&out](zelmar::AudioInputChannel& input, uint8_t value, uint8_t phantomValue) {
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
        if (auto focused = entry(inputs, c)) markType(*focused, report::kLEDFocus, report::kLEDPhantomFocus);
        out[report::kInputLEDs + static_cast<size_t>(c) % report::kInputLEDCount] = report::kLEDFocus;
    } else if (c == m) {
        out[report::kHP1LED] = hp1Muted ? report::kLEDMutedFocus : report::kLEDFocus;
    } else if (c == m + 1 && hasHP2) {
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

void RemoteControlManager::toggleDevice() {
    const int count = static_cast<int>(audioDeviceList.size());
    if (count < 2) {
        errorState();
        return;
    }
    activeDevice = (activeDevice + 1) % count;
    updateControlFocus();
    updateLEDStatus();
}

void RemoteControlManager::focusInput(int index) {
    const size_t a = static_cast<size_t>(activeDevice);
    if (activeDevice < 0 || a >= audioDeviceList.size() || a >= micPreChannels.size() ||
        a >= channelSelection.size() || a >= analogInputSelection.size()) {
        errorState();
        return;
    }
    const auto& inputs = micPreChannels[a];
    if (index < 0 || static_cast<size_t>(index) >= inputs.size() || !inputs[static_cast<size_t>(index)] ||
        !inputs[static_cast<size_t>(index)]->isMicPreChannel()) {
        errorState();
        return;
    }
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
    switch (set) {
    case 1: device->speakerSet()->setValue(zelmar::SpeakerSet::main); break;
    case 2: device->speakerSet()->setValue(zelmar::SpeakerSet::alt1); break;
    case 3: {
        const auto& mode = device->mainOutMode()->currentID()->value();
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

// The operations below act on the device through the input handling and device binding that
// build on this manager; until then a press of their code changes nothing.
void RemoteControlManager::updateControlFocus() {}
void RemoteControlManager::muteAllOutputs() {}
void RemoteControlManager::togglemuteAllOutputs() {}
void RemoteControlManager::toggleMuteSpeakers() {}
void RemoteControlManager::toggleMuteHeadphones() {}
void RemoteControlManager::toggleMuteEitherSpeakerHeadphones() {}
void RemoteControlManager::toggleDimAllOutputs() {}
void RemoteControlManager::toggleDimSpeakers() {}
void RemoteControlManager::toggleDimHeadphones() {}
void RemoteControlManager::toggleSumToMonoAll() {}
void RemoteControlManager::toggleSumToMonoSpeakers() {}
void RemoteControlManager::toggleSumToMonoHeadphones() {}
void RemoteControlManager::toggleSpeakerSet() {}
void RemoteControlManager::setReferenceLevel() {}
void RemoteControlManager::toggleAnalogLevel() {}
void RemoteControlManager::toggleDigitalLevel() {}
void RemoteControlManager::togglePhantomPower() {}
void RemoteControlManager::toggleGroup() {}
void RemoteControlManager::toggleSoftLimit() {}
void RemoteControlManager::togglePhaseInvert() {}
void RemoteControlManager::toggleInsertEnable() {}
void RemoteControlManager::toggleHighPassFilter() {}
void RemoteControlManager::clearMeters() {}
void RemoteControlManager::momentaryTalkbackOn() {}
void RemoteControlManager::toggleTalkback() {}

}  // namespace zelmar::helper
