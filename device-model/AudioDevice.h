#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "device-model/AudioChannelMeterData.h"
#include "device-model/AudioInputChannel.h"
#include "device-model/AudioObject.h"
#include "device-model/AudioOutputChannel.h"
#include "device-model/CoreAudioBoolProperty.h"
#include "device-model/CoreAudioDictionaryProperty.h"
#include "device-model/CoreAudioHoldProperty.h"
#include "device-model/CoreAudioNSArrayProperty.h"
#include "device-model/CoreAudioNestedProperty.h"
#include "device-model/CoreAudioSampleRateProperty.h"
#include "device-model/CoreAudioSpeakerSetProperty.h"
#include "device-model/CoreAudioStringProperty.h"
#include "device-model/CoreAudioTripletProperty.h"
#include "device-model/MonitorControl.h"
#include "platform/coreaudio/AudioHardware.h"
#include "platform/runloop/Timer.h"

namespace zelmar::catalogue {
enum class ZelmarModel;  // catalogue/ZelmarModel.h
}  // namespace zelmar::catalogue

namespace zelmar {

using catalogue::ZelmarModel;
class AudioSubDevice;
class AudioStream;

using InputChannelList = std::vector<std::shared_ptr<AudioInputChannel>>;
using OutputChannelList = std::vector<std::shared_ptr<AudioOutputChannel>>;
using FocusList = std::vector<std::shared_ptr<Focusable>>;
using MeterList = std::vector<AudioChannelMeterData>;
template <typename T>
using ValuePropertyPtr = std::shared_ptr<CoreAudioValueProperty<T>>;

// Model display name and mixer count of a model (empty and 0 for no model).
std::string modelDisplayName(std::optional<ZelmarModel> model);
int modelMixerCount(std::optional<ZelmarModel> model);

// One device of the plug-in ("adev" or "aagg"), and the base of AudioSubDevice (one unit of a
// system). Every setting is a property object made on first use, owned by the device and holding
// it weakly. Members marked "system" are the whole system's: a unit answers its parent's.
// Member definitions are spread by topic: AudioDevice.cpp (identity, versions, metering),
// AudioDeviceSettings.cpp (property objects), AudioDeviceChannels.cpp (channel and focus lists,
// monitors).
class AudioDevice : public AudioObject, public meterModeProtocol {
public:
    static std::shared_ptr<AudioDevice> make(AudioObjectID objectID) { return std::make_shared<AudioDevice>(objectID); }
    explicit AudioDevice(AudioObjectID objectID);
    ~AudioDevice() override;

    // ---- Identity -----------------------------------------------------------------------------
    virtual bool isMultiUnitSystem() const;
    virtual std::string driverVersion();
    // The model's display name; with `bare` false a unit of a multi-unit system gets "A " or "B ".
    std::string friendlyName(bool bare = false);
    virtual std::string snapShotTemplateKey() const { return _snapShotTemplateKey; }
    std::shared_ptr<CoreAudioStringProperty> modelUID();
    std::optional<ZelmarModel> zelmarModel();
    virtual int numberOfMixers();
    virtual std::optional<int> subDeviceIndex() const { return std::nullopt; }
    virtual bool isChoraleSystem();
    std::string getDriverVersionString();
    struct iomoduleVersionStrings {
        std::string name, uid, firmware;
    };
    struct firmwareVersionStrings {
        std::string hardwareRev, mainFirmware, fpgaFirmware, uid, name;
        std::vector<iomoduleVersionStrings> iomodules;
    };
    firmwareVersionStrings getFirmwareVersion();
    ValuePropertyPtr<uint32_t> transportType();
    std::shared_ptr<CoreAudioStringProperty> deviceUID();
    std::shared_ptr<CoreAudioStringProperty> manufName();
    std::string description() const;

    // ---- System settings (a unit answers its parent's) ------------------------------------------
    virtual std::shared_ptr<CoreAudioSampleRateProperty> sampleRate();
    virtual std::shared_ptr<CoreAudioTripletProperty> clockSource();
    virtual std::shared_ptr<CoreAudioTripletProperty> masterDevice();
    virtual std::shared_ptr<CoreAudioStringProperty> systemStatusText();
    virtual std::shared_ptr<CoreAudioHoldProperty> peakHoldMode();
    virtual std::shared_ptr<CoreAudioHoldProperty> overHoldMode();
    virtual std::shared_ptr<CoreAudioTripletProperty> keyboardVolumeControls();
    virtual ValuePropertyPtr<uint32_t> autoLaunch();
    virtual std::shared_ptr<CoreAudioDictionaryProperty> snapShot();
    virtual std::shared_ptr<CoreAudioDictionaryProperty> _snapShotCheck();
    virtual bool snapShotIsCompatible(const PlistDictionary& snapshot);
    virtual std::shared_ptr<CoreAudioTripletProperty> remoteButtonFunction();
    virtual const std::vector<ValuePropertyPtr<uint32_t>>& remoteButtonAssignment();
    std::vector<ValuePropertyPtr<uint32_t>> createButtonAssignmentProperties();
    virtual std::shared_ptr<CoreAudioTripletProperty> fpButtonFunction();
    virtual std::shared_ptr<CoreAudioBoolProperty> snapShotDirty();
    virtual ValuePropertyPtr<uint32_t> remoteAssigned();
    virtual std::shared_ptr<CoreAudioNSArrayProperty> versionInfo();
    virtual std::shared_ptr<CoreAudioPeakClearProperty> clearPeakOverMeters();
    virtual std::shared_ptr<CoreAudioBoolProperty> talkBackOn();
    virtual std::shared_ptr<CoreAudioTripletProperty> talkBackDestination();
    virtual std::shared_ptr<CoreAudioTripletProperty> talkBackSource();
    virtual ValuePropertyPtr<uint32_t> _controlFocus();
    virtual ValuePropertyPtr<uint32_t> remoteReferenceLevel();
    virtual std::shared_ptr<CoreAudioBoolProperty> popupEnabled();
    std::shared_ptr<CoreAudioDictionaryProperty> talkBackConfiguration();
    std::shared_ptr<CoreAudioDictionaryProperty> driverDialogBox();

    // ---- Settings of the device or unit itself ---------------------------------------------------
    // Front-panel assignments "ZFL8", elements 1 to 4 (list position i is element i + 1).
    const std::vector<ValuePropertyPtr<uint32_t>>& fpButtonAssignment();
    std::vector<ValuePropertyPtr<uint32_t>> createFPAssignmentProperties();
    std::shared_ptr<CoreAudioTripletProperty> mainRefLevel();
    std::shared_ptr<CoreAudioTripletProperty> auxRefLevel();
    std::shared_ptr<CoreAudioTripletProperty> mainOutMode();
    std::shared_ptr<CoreAudioNestedProperty> auxOutSource();
    std::shared_ptr<CoreAudioSpeakerSetProperty> speakerSet();
    std::shared_ptr<CoreAudioBoolProperty> offline();
    std::shared_ptr<CoreAudioBoolProperty> identify();
    std::shared_ptr<CoreAudioBoolProperty> analogToOpticalOut();
    std::shared_ptr<CoreAudioTripletProperty> inputOpticalFormat();
    std::shared_ptr<CoreAudioTripletProperty> outputOpticalFormat();
    std::shared_ptr<CoreAudioTripletProperty> opticalPort1Format();
    std::shared_ptr<CoreAudioTripletProperty> opticalPort2Format();

    // ---- Control focus and master mute -----------------------------------------------------------
    virtual const FocusList& focusChannels();
    FocusList createFocusChannels();
    // The held focus position (0 while none is held); absent only for a unit without parent.
    virtual std::optional<int> controlFocus();
    void setControlFocus(std::optional<int> position);
    // Moves the focus to `index`, stepping by `direction` past entries that cannot take it.
    void setControlFocus(int index, int direction);
    void setMasterMute(bool mute);

    // ---- Channels and monitors -------------------------------------------------------------------
    const InputChannelList& inputChannels();
    InputChannelList createInputChannels();
    const OutputChannelList& outputChannels();
    const OutputChannelList& analogOutputChannels();
    const OutputChannelList& digitalOutputChannels();
    const OutputChannelList& topOutputPageChannels();
    const OutputChannelList& bottomOutputPageChannels();
    OutputChannelList createAnalogOutputChannels();
    OutputChannelList createDigitalOutputChannels();
    OutputChannelList createTopOutputPageChannels();
    OutputChannelList createBottomOutputPageChannels();
    virtual const InputChannelList& mixerChannels();
    InputChannelList createMixerChannels();
    // The lists made of every unit's channels (mixer inputs, focus order) are made again on next
    // use: called when the unit list changed, so a removed unit's channels leave them.
    void unitsChanged();
    std::shared_ptr<AudioChannel> siblingChannel(const std::shared_ptr<AudioChannel>& channel);
    std::shared_ptr<MonitorControl> mainOut();
    std::shared_ptr<MonitorControl> hp1Monitor();
    std::shared_ptr<MonitorControl> hp2Monitor();
    const std::vector<std::shared_ptr<MonitorControl>>& monitorControls();
    std::vector<std::shared_ptr<MonitorControl>> createMonitorControls();
    // The device's streams of both directions, in the order of its owned objects; built on first
    // use and kept (streams added later are not seen by this object).
    const std::vector<std::shared_ptr<AudioStream>>& audioStreams();
    std::vector<std::shared_ptr<AudioStream>> createAudioStreams();

    // ---- Mixer: pre-fader switches, soft mutes and bulk actions (AudioDeviceMixer.cpp) -----------
    // One pre-fader switch per mix ("ZFMf", mix element), on this device or unit.
    const std::vector<std::shared_ptr<CoreAudioMixPreFaderBool>>& mixerPreFaders();
    // Re-evaluates every mixer mute control after a solo change (a unit passes it to its parent).
    virtual void updateAllMuteStates();
    void soloAll(soloState state);
    void muteAll(muteState state, int muteChannel);
    // The resting levels (0 dB, a centred pan) for every value of a kind. `writable`, where given,
    // is asked of each value (its object) first, and one it refuses keeps its level.
    using Writable = std::function<bool(const void* value)>;
    void defaultAllFaders(int mix, const Writable& writable = nullptr);
    void defaultAllPans(int mix, const Writable& writable = nullptr);
    void defaultAllInputTrims(const Writable& writable = nullptr);
    void defaultAllOutputTrims(const Writable& writable = nullptr);
    void setAllInAnalogReferences(uint32_t id);
    void setAllInDigitalReferences(uint32_t id);
    void setAllOutAnalogReferences(uint32_t id);
    void setAllOutGuitarReferences(uint32_t id);
    // Clears the peak and over holds of every meter of this object.
    void clearMetersUI();
    // Asks the plug-in to forget this unit when it is offline; answers whether the plug-in
    // accepted the command (false when the unit is not offline or the write was refused).
    bool deleteOfflineDevice();

    // ---- Units and metering ----------------------------------------------------------------------
    std::vector<std::shared_ptr<AudioSubDevice>> subDevices;
    std::function<void()> uiMeterRefreshBlock;
    bool clearMeterFlag = false;
    std::optional<MeterList> _mainOutMetering = MeterList{};
    std::optional<MeterList> _altOutMetering;
    std::optional<std::vector<MeterList>> _mixerMetering;
    std::optional<MeterList> _hp1MonitorMetering = MeterList{};
    std::optional<MeterList> _hp2MonitorMetering;
    std::string _snapShotTemplateKey = "none";

    // Refreshes every unit's meters, then runs the callbacks of the units whose metering is on.
    void refreshMeterData();
    virtual void initMetering() {}
    virtual void stopMetering();
    // Puts the device on the process's 0.05 s meter tick (MeterClock), once; it leaves it when the
    // device is dropped (stopMetering) or a tick finds meters switched off process-wide. The tick
    // itself runs only while something consumes meters. A dropped device never comes back on it:
    // a start posted before the drop finds it gone.
    void startMeterTimer(const std::function<bool()>& metersEnabled);
    // Whether the device is on the meter tick.
    bool meterTimerRunning() const;

    std::optional<meterMode> peakMode() override;
    std::optional<meterMode> overMode() override;

    // Where the device's channels take their meter data from.
    MeterDataBank& meterDataBank() { return meterDataBank_; }

private:
    bool droppedFromMetering_ = false;
    MeterDataBank meterDataBank_;
    // The meter tick's reads, kept from tick to tick so that a tick makes none anew: the units,
    // their reads grouped by the object they are read from, and where each unit's read lies.
    struct MeterReads {
        platform::AudioObjectID object = 0;
        std::vector<platform::AudioReferenceRead> reads;
    };
    std::vector<std::shared_ptr<AudioSubDevice>> meterUnits_;
    std::vector<MeterReads> meterReads_;
    std::vector<std::pair<size_t, size_t>> meterSlots_;

protected:
    template <typename P, typename... A>
    std::shared_ptr<P> lazy(std::shared_ptr<P>& slot, A&&... args) {
        if (!slot) slot = P::make(shared_from_this(), std::forward<A>(args)...);
        return slot;
    }
    std::shared_ptr<MonitorControl> monitor(std::shared_ptr<MonitorControl>& slot, uint32_t el, uint32_t dest,
                                            const char* name, MonitorControlType type, int index);

    std::shared_ptr<CoreAudioStringProperty> _modelUID, _deviceUID, _manufName, _systemStatusText;
    ValuePropertyPtr<uint32_t> _transportType, _autoLaunch, _remoteAssigned, controlFocus_, _remoteReferenceLevel;
    std::shared_ptr<CoreAudioSampleRateProperty> _sampleRate;
    std::shared_ptr<CoreAudioTripletProperty> _clockSource, _masterDevice, _keyboardVolumeControls,
        _remoteButtonFunction, _fpButtonFunction, _talkBackDestination, _talkBackSource, _mainOutMode, _mainRefLevel,
        _auxRefLevel, _inputOpticalFormat, _outputOpticalFormat, _opticalPort1Format, _opticalPort2Format;
    std::shared_ptr<CoreAudioHoldProperty> _peakHoldMode, _overHoldMode;
    std::shared_ptr<CoreAudioDictionaryProperty> _snapShot, _snapShotCheckProperty, _talkBackConfiguration,
        _driverDialogBox;
    std::optional<std::vector<ValuePropertyPtr<uint32_t>>> _remoteButtonAssignment, _fpButtonAssignment;
    std::shared_ptr<CoreAudioBoolProperty> _snapShotDirty, _talkBackOn, _popupEnabled, _offline, _identify,
        _analogToOpticalOut;
    std::shared_ptr<CoreAudioPeakClearProperty> _clearPeakOverMeters;
    std::shared_ptr<CoreAudioNSArrayProperty> _versionInfo;
    std::shared_ptr<CoreAudioNestedProperty> _auxOutSource;
    std::shared_ptr<CoreAudioSpeakerSetProperty> _speakerSet;
    std::optional<FocusList> _focusChannels;
    std::optional<InputChannelList> _mixerChannels, _inputChannels;
    std::optional<OutputChannelList> _outputChannels, _analogOutputChannels, _digitalOutputChannels,
        _topOutputPageChannels, _bottomOutputPageChannels;
    std::shared_ptr<MonitorControl> _mainOut, _hp1Monitor, _hp2Monitor;
    std::optional<std::vector<std::shared_ptr<MonitorControl>>> _monitorControls;
    std::optional<std::vector<std::shared_ptr<AudioStream>>> _audioStreams;
    std::optional<std::vector<std::shared_ptr<CoreAudioMixPreFaderBool>>> _mixerPreFaders;
};

}  // namespace zelmar
