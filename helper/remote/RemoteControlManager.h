#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "device-model/ChangeSubscription.h"
#include "device-model/DevicesManager.h"
#include "device-model/MonitorControl.h"
#include "helper/remote/HIDDevicesManager.h"
#include "platform/foundation/ProcessActivity.h"
#include "platform/runloop/Timer.h"

namespace zelmar {
class AudioInputChannel;
class BoolPropertyProtocol;
class CoreAudioTripletProperty;
}

namespace zelmar::helper {

// Facet Helper's handler of the USB hardware remote: owns the remotes (HIDDevicesManager) and a
// devices manager of its own, binds to the devices it reports (one position per entry of the
// device list), turns the remote's input reports into knob turns, focus moves and the function of
// each assignable control, keeps the LEDs in step with the devices, darkens them at sleep and
// restores them at wake, and shows a function that cannot apply as one short blink of the LEDs.
// Everything runs on the main run loop, the blink and the knob's acceleration timer included.
class RemoteControlManager : public devicesChangedNotificationProtocol,
                             public hidDataReceiverProtocol,
                             public std::enable_shared_from_this<RemoteControlManager> {
public:
    static constexpr size_t kAssignableControls = 9;  // eight buttons, then the knob push
    static constexpr size_t kProgrammableLEDs = 8;
    static constexpr size_t kDevicePositions = 2;     // the per-position tables hold at least this many
    static constexpr int kMomentaryTalkbackCode = 17;
    // The name the binding's change callbacks are registered under.
    static constexpr const char* kListenerName = "hidRemoteManager";

    // Constructs the manager on the main thread. Remotes and devices already present are reported
    // later, through the main run loop, so construction itself sends no report.
    static std::shared_ptr<RemoteControlManager> make();
    ~RemoteControlManager() override;
    RemoteControlManager(const RemoteControlManager&) = delete;
    RemoteControlManager& operator=(const RemoteControlManager&) = delete;

    // devicesChangedNotificationProtocol: a remote arrived or left, or the machine woke.
    void devicesChanged() override;
    // hidDataReceiverProtocol: one input report of a remote: a turn, a fixed button or an
    // assignable control, then the LED refresh. Missing bytes of a short report read as 0.
    void dataReceived(const uint8_t* report, long reportLength) override;
    // The action of the knob's timer: the next turn steps by 1 again.
    void resetEncoderAmount();

    // The devices the remote works on.
    void devicesAdded(const zelmar::DeviceList& added, const zelmar::DeviceList& currentDeviceList);
    void devicesRemoved(const zelmar::DeviceList& removed, const zelmar::DeviceList& currentDeviceList);
    static std::vector<std::string> interestModelUIDs();
    // Rebuilds the mic-pre inputs, counts and selections of the device at `index`.
    void initDevice(int index);

    void sleepListener(platform::SleepWakeMonitor::Event event);
    // Starts the error blink unless one is running. The status report waits for the blink's end,
    // which sends it.
    void errorState();
    // Sends the first 64 bytes of `bytes` (padded with zeros) as one output report to every remote,
    // in list order.
    void sendMessage(const std::vector<uint8_t>& bytes);

    void updateProgrammableLEDsStatus();
    void updateLEDStatus();

    // The function operations of the table.
    void toggleDevice();
    void muteAllOutputs();
    void togglemuteAllOutputs();
    void toggleMuteSpeakers();
    void toggleMuteHeadphones();
    void setHPMute(bool on);
    void toggleMuteEitherSpeakerHeadphones();
    void toggleDimAllOutputs();
    void toggleDimSpeakers();
    void toggleDimHeadphones();
    void toggleSumToMonoAll();
    void toggleSumToMonoSpeakers();
    void toggleSumToMonoHeadphones();
    void toggleSpeakerSet();
    void setReferenceLevel();
    void toggleAnalogLevel();
    void toggleDigitalLevel();
    void togglePhantomPower();
    void toggleGroup();
    void toggleSoftLimit();
    void togglePhaseInvert();
    void toggleInsertEnable();
    void toggleHighPassFilter();
    void clearMeters();
    void setSpeakerSet(int set);
    void momentaryTalkbackOn();
    void toggleTalkback();
    void launchFacetControl();
    // Knob focus to mic-pre input `index` (from 0) of the active device.
    void focusInput(int index);
    // The fixed buttons: next input, next headphone, the main output.
    void nextInputChannel();
    void nextHeadphone();
    void selectSpeaker();
    // Writes the knob focus to the first device's control focus, and reads it back.
    void updateControlFocus();
    void decodeControlFocus();

    // Stored state, in declaration order.
    std::shared_ptr<zelmar::CoreAudioDevicesManager> devicesManager;
    zelmar::DeviceList audioDeviceList;
    std::unique_ptr<HIDDevicesManager> hidManager;
    int activeDevice = 0;
    std::vector<int> programmableButtons = std::vector<int>(kAssignableControls, 0);
    std::vector<bool> programmableLEDs = std::vector<bool>(kProgrammableLEDs, false);
    std::map<int, std::function<void()>> buttonFunctions;
    std::vector<int> channelSelection = std::vector<int>(kDevicePositions, 0);
    std::vector<int> analogInputSelection = std::vector<int>(kDevicePositions, 0);
    std::vector<int> headphoneSelection = std::vector<int>(kDevicePositions, 0);
    std::vector<int> speakerSelection = std::vector<int>(kDevicePositions, 0);
    int analogInputButtonSelection = 0;
    int headphoneButtonSelection = 0;
    std::vector<int> micPreChannelCount = std::vector<int>(kDevicePositions, 0);
    std::vector<int> headphoneChannelCount = std::vector<int>(kDevicePositions, 0);
    std::vector<int> speakerCount = std::vector<int>(kDevicePositions, 0);
    std::vector<std::vector<std::shared_ptr<zelmar::AudioInputChannel>>> micPreChannels;
    bool talkbackOn = false;
    bool inErrorState = false;
    double encoderAmount = 1.0;
    std::optional<int> momentaryTalkbackButton;
    platform::TimerHandle encoderTimer;

private:
    RemoteControlManager() = default;
    void construct();
    void fillButtonFunctions();
    void sendReport(const uint8_t* bytes);
    void blinkStep(int step);
    void turn(uint8_t direction);
    void performFunction(int code);
    void refreshLEDs();
    // Sizes the tables and clears the positions that have no device.
    void resetUnboundPositions();
    void registerDeviceCallbacks(const std::shared_ptr<zelmar::AudioDevice>& device);
    void registerChannelCallbacks(const std::shared_ptr<zelmar::AudioInputChannel>& channel);
    void registerFirstDeviceCallbacks(const std::shared_ptr<zelmar::AudioDevice>& device);
    bool isBoundPosition(int position) const;
    using MonitorSwitch =
        const std::shared_ptr<zelmar::CoreAudioValueProperty<uint32_t>>& (zelmar::MonitorControl::*)() const;
    void speakerToggle(MonitorSwitch which);
    void headphoneToggle(MonitorSwitch which);
    void allOutputsToggle(MonitorSwitch which);
    // The input functions on the selected input: a switch toggled, a level stepped to the next choice.
    void toggleInputSwitch(
        const std::function<std::shared_ptr<zelmar::BoolPropertyProtocol>(zelmar::AudioInputChannel&)>& member);
    void cycleInputLevel(
        const std::function<std::shared_ptr<zelmar::CoreAudioTripletProperty>(zelmar::AudioInputChannel&)>& member);
    // The input under the knob of the active device (the one the input functions act on).
    std::shared_ptr<zelmar::AudioInputChannel> selectedInput() const;
    // The first device's control focus as stored; 0 when it does not read.
    int64_t storedFocusValue() const;
    std::shared_ptr<zelmar::AudioDevice> firstDevice() const;
    std::shared_ptr<zelmar::AudioDevice> activeAudioDevice() const;
    // Whether the knob of the active device is on one of its mic-pre inputs, and which.
    std::shared_ptr<zelmar::AudioInputChannel> focusedMicPreInput() const;
    // The first device's speaker set as its raw value, when it reads 1 to 7.
    std::optional<uint32_t> readableSpeakerSet() const;

    platform::SleepWakeMonitor::Token sleepToken_ = 0;
    platform::TimerHandle blinkTimer_;
    // From the computer's going to sleep until it wakes: the remote is kept dark.
    bool asleep_ = false;
    // What every device report registers (a device that stays gets its callbacks once more per
    // report); ends with the manager.
    zelmar::ChangeSubscriptions subscriptions_;
};

}  // namespace zelmar::helper
