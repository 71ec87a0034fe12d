#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "device-model/DevicesManager.h"
#include "helper/remote/HIDDevicesManager.h"
#include "platform/foundation/ProcessActivity.h"
#include "platform/runloop/Timer.h"

namespace zelmar {
class AudioInputChannel;
}

namespace zelmar::helper {

// Facet Helper's handler of the USB hardware remote: owns the remotes (HIDDevicesManager) and a
// devices manager of its own, keeps the remote's state per device position, maps the function
// code of each assignable control to an operation, darkens the LEDs at sleep and restores them
// at wake, and shows a function that cannot apply as one short blink of the LEDs. Everything
// runs on the main run loop, the blink included.
class RemoteControlManager : public devicesChangedNotificationProtocol,
                             public hidDataReceiverProtocol,
                             public std::enable_shared_from_this<RemoteControlManager> {
public:
    static constexpr size_t kAssignableControls = 9;  // eight buttons, then the knob push
    static constexpr size_t kProgrammableLEDs = 8;
    static constexpr size_t kDevicePositions = 2;     // the per-position tables hold at least this many

    // Constructs the manager on the main thread. Remotes and devices already present are reported
    // later, through the main run loop, so construction itself sends no report.
    static std::shared_ptr<RemoteControlManager> make();
    ~RemoteControlManager() override;
    RemoteControlManager(const RemoteControlManager&) = delete;
    RemoteControlManager& operator=(const RemoteControlManager&) = delete;

    // devicesChangedNotificationProtocol: a remote arrived or left, or the machine woke.
    void devicesChanged() override;
    // hidDataReceiverProtocol: one input report of a remote.
    void dataReceived(const uint8_t* report, long reportLength) override;

    // The devices the remote works on.
    void devicesAdded(const zelmar::DeviceList& added, const zelmar::DeviceList& currentDeviceList);
    void devicesRemoved(const zelmar::DeviceList& removed, const zelmar::DeviceList& currentDeviceList);
    static std::vector<std::string> interestModelUIDs();

    void sleepListener(platform::SleepWakeMonitor::Event event);
    // Starts the error blink unless one is running.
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
    void updateControlFocus();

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
    // Sizes the per-position tables to the device list (at least two entries each).
    void sizeDeviceTables();
    void sendReport(const uint8_t* bytes);
    void blinkStep(int step);
    std::shared_ptr<zelmar::AudioDevice> firstDevice() const;
    std::shared_ptr<zelmar::AudioDevice> activeAudioDevice() const;
    // Whether the knob of the active device is on one of its mic-pre inputs, and which.
    std::shared_ptr<zelmar::AudioInputChannel> focusedMicPreInput() const;
    // The first device's speaker set as its raw value, when it reads 1 to 7.
    std::optional<uint32_t> readableSpeakerSet() const;

    platform::SleepWakeMonitor::Token sleepToken_ = 0;
    platform::TimerHandle blinkTimer_;
};

}  // namespace zelmar::helper
