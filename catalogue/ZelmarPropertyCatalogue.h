#pragma once

// The custom property catalogue of the Zelmar audio server plug-in: every selector the plug-in
// answers, the selection triples, the element rules and the model table. Shared by the emulated
// plug-in, the device model and the updater, so all sides speak the same protocol.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "platform/coreaudio/CoreAudioTypes.h"

namespace zelmar::catalogue {

using platform::fourCC;

// ---- Value types of the catalogue -------------------------------------------------------------
enum class ValueType {
    UInt32,       // 4 bytes
    Switch,       // UInt32 written as 0/1, read as true when non-zero
    Float64,      // 8 bytes
    Range,        // AudioValueRange, 16 bytes
    UInt32Array,  // n x 4 bytes
    Bytes,        // raw bytes of any length (meter block, firmware packets)
    Text,         // a string
    Dictionary,   // a property-list dictionary
    Array,        // a property-list array
    SelectedID,   // the selected ID of a selection triple (UInt32)
    IDList,       // the IDs of a selection triple (n x UInt32)
    NameForID,    // the name of one ID of a selection triple (the ID is the qualifier)
};

// ---- Device and unit settings ----------------------------------------------------------------
inline constexpr uint32_t kUnitList = fourCC("ZMOw");               // device: unit object IDs
inline constexpr uint32_t kUnitName = fourCC("ZUna");               // unit: name
inline constexpr uint32_t kOffline = fourCC("Zfln");                // unit: known but not connected
inline constexpr uint32_t kSystemStatusText = fourCC("ZFs3");       // device: status line
inline constexpr uint32_t kAutoLaunch = fourCC("ZFac");             // device: launch the control app
inline constexpr uint32_t kSnapshot = fourCC("ZFSs");               // device: el 0 state, el 1 check
inline constexpr uint32_t kSnapshotDirty = fourCC("ZFSd");          // device: changed since save
inline constexpr uint32_t kVersionInfo = fourCC("ZFt1");            // device el 0 tree; unit u(k) 3 bytes
inline constexpr uint32_t kRemoteAssigned = fourCC("ZFrc");         // device: hardware remote assigned
inline constexpr uint32_t kClearPeakOverMeters = fourCC("ZFpc");    // device: clear-meters command
inline constexpr uint32_t kPeakHoldMode = fourCC("ZFs6");           // device: 0 off, 1 2 s, 2 infinite
inline constexpr uint32_t kOverHoldMode = fourCC("ZFs5");           // device: same choices
inline constexpr uint32_t kMeterData = fourCC("ZFmD");              // unit: meter block
inline constexpr uint32_t kDeviceSwitches = fourCC("ZFDs");         // elements below
inline constexpr uint32_t kRemoteButtonAssignment = fourCC("ZFrb"); // device el 0..8: function code
inline constexpr uint32_t kFrontPanelButtonAssignment = fourCC("ZFL8");  // unit el 1..4
inline constexpr uint32_t kRemoteButtonFunction = fourCC("ZFgi");   // triple
inline constexpr uint32_t kRemoteButtonFunctionIDs = fourCC("ZFgl");
inline constexpr uint32_t kRemoteButtonFunctionNames = fourCC("ZFgn");
inline constexpr uint32_t kFrontPanelButtonFunction = fourCC("ZFGi");  // triple
inline constexpr uint32_t kFrontPanelButtonFunctionIDs = fourCC("ZFGl");
inline constexpr uint32_t kFrontPanelButtonFunctionNames = fourCC("ZFGn");
inline constexpr uint32_t kMasterDevice = fourCC("Zmdi");           // triple
inline constexpr uint32_t kMasterDeviceIDs = fourCC("Zmdl");
inline constexpr uint32_t kMasterDeviceNames = fourCC("Zmni");
inline constexpr uint32_t kTalkBackSource = fourCC("Ztsi");         // triple
inline constexpr uint32_t kTalkBackSourceIDs = fourCC("Ztsl");
inline constexpr uint32_t kTalkBackSourceNames = fourCC("Ztsn");
inline constexpr uint32_t kTalkBackDestination = fourCC("Ztdi");    // triple
inline constexpr uint32_t kTalkBackDestinationIDs = fourCC("Ztdl");
inline constexpr uint32_t kTalkBackDestinationNames = fourCC("Ztdn");
inline constexpr uint32_t kKeyboardVolumeControls = fourCC("ZFmo"); // triple
inline constexpr uint32_t kKeyboardVolumeControlsIDs = fourCC("ZFos");
inline constexpr uint32_t kKeyboardVolumeControlsNames = fourCC("ZFon");
inline constexpr uint32_t kMainOutMode = fourCC("ZFog");            // unit el 1, triple
inline constexpr uint32_t kMainOutModeIDs = fourCC("ZFoh");
inline constexpr uint32_t kMainOutModeNames = fourCC("ZFoj");
inline constexpr uint32_t kReferenceLevel = fourCC("ZFrl");         // triple: input type, output type, main/alt level
inline constexpr uint32_t kReferenceLevelIDs = fourCC("ZFrM");
inline constexpr uint32_t kReferenceLevelNames = fourCC("ZFrN");
inline constexpr uint32_t kSource = fourCC("ZFrO");                 // nested triple: output and monitor sources
inline constexpr uint32_t kSourceIDs = fourCC("ZFrI");
inline constexpr uint32_t kSourceNames = fourCC("ZFRN");
inline constexpr uint32_t kOpticalFormat = fourCC("ZFf1");          // triple
inline constexpr uint32_t kOpticalFormatIDs = fourCC("ZFf2");
inline constexpr uint32_t kOpticalFormatNames = fourCC("ZFf3");
inline constexpr uint32_t kAnalogToOpticalOut = fourCC("ZA2o");     // unit switch
inline constexpr uint32_t kIdentify = fourCC("ZFbb");               // unit switch; the unit ends it
inline constexpr uint32_t kPopupEnabled = fourCC("ZMG4");           // device switch
inline constexpr uint32_t kDriverDialogBox = fourCC("Zdlg");        // device dictionary
inline constexpr uint32_t kTalkBackConfiguration = fourCC("Ztcf");  // device dictionary, written by the helper
inline constexpr uint32_t kFirmwareUpdate = fourCC("ZFFU");         // unit: firmware update channel
inline constexpr uint32_t kMixPreFader = fourCC("ZFMf");            // unit, mix element: switch

// ---- Channel settings ------------------------------------------------------------------------
inline constexpr uint32_t kChannelType = fourCC("ZFC3");      // 0 digital, 1 analog, 3 playback
inline constexpr uint32_t kChannelName = fourCC("ZMen");      // text
inline constexpr uint32_t kBottomLabel = fourCC("ZFML");      // glob, channel element: text
inline constexpr uint32_t kInputGain = fourCC("ZFmg");        // UInt32 gain units
inline constexpr uint32_t kInputGainRange = fourCC("ZFgr");   // range
inline constexpr uint32_t kPhantomPower = fourCC("ZFph");
inline constexpr uint32_t kPhaseInvert = fourCC("ZFre");
inline constexpr uint32_t kHighPassFilter = fourCC("ZFhf");
inline constexpr uint32_t kInsertEnable = fourCC("ZFir");
inline constexpr uint32_t kGroup = fourCC("ZFgp");
inline constexpr uint32_t kSoftLimit = fourCC("ZFsl");        // triple
inline constexpr uint32_t kSoftLimitIDs = fourCC("ZFsM");
inline constexpr uint32_t kSoftLimitNames = fourCC("ZFsN");
inline constexpr uint32_t kDigitalRefLevel = fourCC("ZFdr");  // triple
inline constexpr uint32_t kDigitalRefLevelIDs = fourCC("ZFdS");
inline constexpr uint32_t kDigitalRefLevelNames = fourCC("ZFdT");
inline constexpr uint32_t kOpticalIsSPDIF = fourCC("ZFof");
inline constexpr uint32_t kIsGuitarChannel = fourCC("ZFC2");
inline constexpr uint32_t kTrim = fourCC("ZFtr");             // Float64 dB
inline constexpr uint32_t kTrimRange = fourCC("ZFtv");        // range
inline constexpr uint32_t kModuleIndex = fourCC("Zmid");
inline constexpr uint32_t kMixerInputEnabled = fourCC("ZFMv");  // glob, channel element
inline constexpr uint32_t kStereoLink = fourCC("ZFMc");       // glob, channel element
inline constexpr uint32_t kSolo = fourCC("ZFMs");             // glob, channel element
inline constexpr uint32_t kSoloSafe = fourCC("ZFs4");         // glob, channel element
inline constexpr uint32_t kUnityGain = fourCC("ZFC1");        // outputs that have the switch

// ---- Mixer and monitor settings --------------------------------------------------------------
inline constexpr uint32_t kMixerFader = fourCC("ZFMl");  // Float64 dB, mixer element
inline constexpr uint32_t kMixerPan = fourCC("ZFMp");    // Float64 -64..64, mixer element
inline constexpr uint32_t kMixerMute = fourCC("ZFMm");   // switch, mixer element
inline constexpr uint32_t kMonitorLevel = fourCC("ZFl3");  // UInt32 attenuation, monitor element
inline constexpr uint32_t kMonitorRange = fourCC("ZFor");  // range (dB)
inline constexpr uint32_t kMonitorMute = fourCC("ZFm1");
inline constexpr uint32_t kMonitorDim = fourCC("ZFm4");
inline constexpr uint32_t kMonitorSum = fourCC("ZFm5");

// ---- Every custom selector the plug-in answers, with its value type ---------------------------
struct CustomSelectorInfo {
    uint32_t selector;
    std::string_view name;  // the member name the model gives it
    ValueType type;
};

inline constexpr std::array<CustomSelectorInfo, 87> kCustomSelectors{{
    {kUnitList, "subDevices", ValueType::UInt32Array},
    {kOffline, "offline", ValueType::Switch},
    {kSystemStatusText, "systemStatusText", ValueType::Text},
    {kAutoLaunch, "autoLaunch", ValueType::UInt32},
    {kSnapshot, "snapShot", ValueType::Dictionary},
    {kSnapshotDirty, "snapShotDirty", ValueType::Switch},
    {kVersionInfo, "versionInfo", ValueType::Array},
    {kRemoteAssigned, "remoteAssigned", ValueType::UInt32},
    {kClearPeakOverMeters, "clearPeakOverMeters", ValueType::Switch},
    {kPeakHoldMode, "peakHoldMode", ValueType::UInt32},
    {kOverHoldMode, "overHoldMode", ValueType::UInt32},
    {kDeviceSwitches, "deviceSwitches", ValueType::UInt32},
    {kRemoteButtonAssignment, "remoteButtonAssignment", ValueType::UInt32},
    {kRemoteButtonFunction, "remoteButtonFunction", ValueType::SelectedID},
    {kRemoteButtonFunctionIDs, "remoteButtonFunctionIDs", ValueType::IDList},
    {kRemoteButtonFunctionNames, "remoteButtonFunctionNames", ValueType::NameForID},
    {kFrontPanelButtonFunction, "fpButtonFunction", ValueType::SelectedID},
    {kFrontPanelButtonFunctionIDs, "fpButtonFunctionIDs", ValueType::IDList},
    {kFrontPanelButtonFunctionNames, "fpButtonFunctionNames", ValueType::NameForID},
    {kMasterDevice, "masterDevice", ValueType::SelectedID},
    {kMasterDeviceIDs, "masterDeviceIDs", ValueType::IDList},
    {kMasterDeviceNames, "masterDeviceNames", ValueType::NameForID},
    {kTalkBackSource, "talkBackSource", ValueType::SelectedID},
    {kTalkBackSourceIDs, "talkBackSourceIDs", ValueType::IDList},
    {kTalkBackSourceNames, "talkBackSourceNames", ValueType::NameForID},
    {kTalkBackDestination, "talkBackDestination", ValueType::SelectedID},
    {kTalkBackDestinationIDs, "talkBackDestinationIDs", ValueType::IDList},
    {kTalkBackDestinationNames, "talkBackDestinationNames", ValueType::NameForID},
    {kKeyboardVolumeControls, "keyboardVolumeControls", ValueType::SelectedID},
    {kKeyboardVolumeControlsIDs, "keyboardVolumeControlsIDs", ValueType::IDList},
    {kKeyboardVolumeControlsNames, "keyboardVolumeControlsNames", ValueType::NameForID},
    {kPopupEnabled, "popupEnabled", ValueType::Switch},
    {kDriverDialogBox, "driverDialogBox", ValueType::Dictionary},
    {kTalkBackConfiguration, "talkBackConfiguration", ValueType::Dictionary},
    {kUnitName, "subname", ValueType::Text},
    {kIdentify, "identify", ValueType::Switch},
    {kAnalogToOpticalOut, "analogToOpticalOut", ValueType::Switch},
    {kMainOutMode, "mainOutMode", ValueType::SelectedID},
    {kMainOutModeIDs, "mainOutModeIDs", ValueType::IDList},
    {kMainOutModeNames, "mainOutModeNames", ValueType::NameForID},
    {kReferenceLevel, "referenceLevel", ValueType::SelectedID},
    {kReferenceLevelIDs, "referenceLevelIDs", ValueType::IDList},
    {kReferenceLevelNames, "referenceLevelNames", ValueType::NameForID},
    {kSource, "source", ValueType::SelectedID},
    {kSourceIDs, "sourceIDs", ValueType::IDList},
    {kSourceNames, "sourceNames", ValueType::NameForID},
    {kOpticalFormat, "opticalFormat", ValueType::SelectedID},
    {kOpticalFormatIDs, "opticalFormatIDs", ValueType::IDList},
    {kOpticalFormatNames, "opticalFormatNames", ValueType::NameForID},
    {kFrontPanelButtonAssignment, "fpButtonAssignment", ValueType::UInt32},
    {kMixPreFader, "mixerPreFaders", ValueType::Switch},
    {kMeterData, "meterData", ValueType::Bytes},
    {kChannelType, "channelType", ValueType::UInt32},
    {kFirmwareUpdate, "firmwareUpdate", ValueType::Bytes},
    {kChannelName, "label", ValueType::Text},
    {kBottomLabel, "bottomLabel", ValueType::Text},
    {kInputGain, "gain", ValueType::UInt32},
    {kInputGainRange, "gainRange", ValueType::Range},
    {kPhantomPower, "phantomPower", ValueType::Switch},
    {kPhaseInvert, "phaseInvert", ValueType::Switch},
    {kHighPassFilter, "highPassFilter", ValueType::Switch},
    {kInsertEnable, "insertEnable", ValueType::Switch},
    {kGroup, "group", ValueType::UInt32},
    {kSoftLimit, "softLimit", ValueType::SelectedID},
    {kSoftLimitIDs, "softLimitIDs", ValueType::IDList},
    {kSoftLimitNames, "softLimitNames", ValueType::NameForID},
    {kDigitalRefLevel, "digitalRefLevel", ValueType::SelectedID},
    {kDigitalRefLevelIDs, "digitalRefLevelIDs", ValueType::IDList},
    {kDigitalRefLevelNames, "digitalRefLevelNames", ValueType::NameForID},
    {kOpticalIsSPDIF, "opticalIsSPDIF", ValueType::Switch},
    {kIsGuitarChannel, "isGuitarChannel", ValueType::Switch},
    {kTrim, "trim", ValueType::Float64},
    {kTrimRange, "trimRange", ValueType::Range},
    {kModuleIndex, "moduleIndex", ValueType::UInt32},
    {kMixerInputEnabled, "enabled", ValueType::Switch},
    {kStereoLink, "stereo", ValueType::Switch},
    {kSolo, "solo", ValueType::Switch},
    {kSoloSafe, "soloSafe", ValueType::Switch},
    {kUnityGain, "unityGain", ValueType::Switch},
    {kMixerFader, "fader", ValueType::Float64},
    {kMixerPan, "pan", ValueType::Float64},
    {kMixerMute, "mute", ValueType::Switch},
    {kMonitorLevel, "level", ValueType::UInt32},
    {kMonitorRange, "range", ValueType::Range},
    {kMonitorMute, "mute", ValueType::UInt32},
    {kMonitorDim, "dim", ValueType::UInt32},
    {kMonitorSum, "sum", ValueType::UInt32},
}};

constexpr const CustomSelectorInfo* customSelectorInfo(uint32_t selector) {
    for (const auto& info : kCustomSelectors)
        if (info.selector == selector) return &info;
    return nullptr;
}

// ---- Standard selectors and classes ----------------------------------------------------------
inline constexpr uint32_t kOwnedObjects = platform::kAudioObjectPropertyOwnedObjects;
inline constexpr uint32_t kClass = fourCC("clas");
inline constexpr uint32_t kModelUID = fourCC("muid");
inline constexpr uint32_t kCustomPropertyInfoList = fourCC("cust");
inline constexpr uint32_t kNominalSampleRate = fourCC("nsrt");
inline constexpr uint32_t kAvailableNominalSampleRates = fourCC("nsr#");
inline constexpr uint32_t kClockSource = fourCC("csrc");
inline constexpr uint32_t kClockSources = fourCC("csc#");
inline constexpr uint32_t kClockSourceNameForID = fourCC("lcsn");
inline constexpr uint32_t kObjectName = fourCC("lnam");
inline constexpr uint32_t kManufacturer = fourCC("lmak");
inline constexpr uint32_t kDeviceUID = fourCC("uid ");
inline constexpr uint32_t kTransportType = fourCC("tran");
inline constexpr uint32_t kDefaultInputDevice = fourCC("dIn ");
inline constexpr uint32_t kDefaultOutputDevice = fourCC("dOut");
inline constexpr uint32_t kStreamDirection = fourCC("sdir");
inline constexpr uint32_t kStreamTerminalType = fourCC("term");
inline constexpr uint32_t kStreamStartingChannel = fourCC("schn");
inline constexpr uint32_t kStreams = fourCC("stm#");
inline constexpr uint32_t kStreamPhysicalFormat = fourCC("pft ");
inline constexpr uint32_t kStreamVirtualFormat = fourCC("sfmt");
inline constexpr uint32_t kSafetyOffset = fourCC("saft");
inline constexpr uint32_t kBufferFrameSize = platform::kAudioDevicePropertyBufferFrameSize;
inline constexpr uint32_t kStreamConfiguration = fourCC("slay");
inline constexpr uint32_t kDeviceNameCString = fourCC("name");
inline constexpr uint32_t kNominalLineLevel = fourCC("nlvl");
inline constexpr uint32_t kNominalLineLevels = fourCC("nlv#");
inline constexpr uint32_t kNominalLineLevelNameForID = fourCC("lcnl");

inline constexpr uint32_t kClassSystemObject = fourCC("asys");
inline constexpr uint32_t kClassPlugIn = fourCC("aplg");
inline constexpr uint32_t kClassDevice = fourCC("adev");
inline constexpr uint32_t kClassAggregateDevice = fourCC("aagg");
inline constexpr uint32_t kClassStream = fourCC("astr");

inline constexpr uint32_t kScopeGlobal = platform::kAudioObjectPropertyScopeGlobal;
inline constexpr uint32_t kScopeInput = platform::kAudioObjectPropertyScopeInput;
inline constexpr uint32_t kScopeOutput = platform::kAudioObjectPropertyScopeOutput;

// ---- Selection triples: value, IDs and names selectors on the same owner, scope and element ----
struct SelectionTriple {
    uint32_t value;
    uint32_t ids;
    uint32_t names;
};

// The five triples written here in full are answered by the plug-in but used by nothing in the
// system, so they have no names of their own.
inline constexpr std::array<SelectionTriple, 19> kSelectionTriples{{
    {kReferenceLevel, kReferenceLevelIDs, kReferenceLevelNames},
    {kRemoteButtonFunction, kRemoteButtonFunctionIDs, kRemoteButtonFunctionNames},
    {kSoftLimit, kSoftLimitIDs, kSoftLimitNames},
    {kFrontPanelButtonFunction, kFrontPanelButtonFunctionIDs, kFrontPanelButtonFunctionNames},
    {kSource, kSourceIDs, kSourceNames},
    {kDigitalRefLevel, kDigitalRefLevelIDs, kDigitalRefLevelNames},
    {kMainOutMode, kMainOutModeIDs, kMainOutModeNames},
    {kOpticalFormat, kOpticalFormatIDs, kOpticalFormatNames},
    {kKeyboardVolumeControls, kKeyboardVolumeControlsIDs, kKeyboardVolumeControlsNames},
    {fourCC("ZFit"), fourCC("ZFiu"), fourCC("ZFiv")},
    {kMasterDevice, kMasterDeviceIDs, kMasterDeviceNames},
    {fourCC("ZFs0"), fourCC("ZFs1"), fourCC("ZFs2")},
    {kTalkBackDestination, kTalkBackDestinationIDs, kTalkBackDestinationNames},
    {fourCC("ZFsG"), fourCC("ZFsH"), fourCC("ZFsI")},
    {kTalkBackSource, kTalkBackSourceIDs, kTalkBackSourceNames},
    {fourCC("ZFs7"), fourCC("ZFs8"), fourCC("ZFs9")},
    {kClockSource, kClockSources, kClockSourceNameForID},
    {fourCC("ZFsJ"), fourCC("ZFsK"), fourCC("ZFsL")},
    {kNominalLineLevel, kNominalLineLevels, kNominalLineLevelNameForID},
}};

// The triple a selector belongs to (as value, IDs or names selector), if any.
constexpr std::optional<SelectionTriple> tripleFor(uint32_t selector) {
    for (const auto& t : kSelectionTriples)
        if (t.value == selector || t.ids == selector || t.names == selector) return t;
    return std::nullopt;
}

// ---- Element rules ---------------------------------------------------------------------------
// A unit's setting lies on its parent device, with the unit's top byte in the element.
constexpr uint32_t subDeviceElement(uint32_t unitID, uint32_t element) {
    return (unitID & 0xFF000000u) | (element & 0x00FFFFFFu);
}
constexpr uint32_t unitByte(uint32_t element) { return element & 0xFF000000u; }
constexpr uint32_t localElement(uint32_t element) { return element & 0x00FFFFFFu; }
// One input of one mix: mix 0 is the main mix.
constexpr uint32_t mixerElement(uint32_t mix, uint32_t channel) { return ((mix & 0xFu) << 16) | channel; }
// A whole mix (the pre-fader switch).
constexpr uint32_t mixElement(uint32_t mix) { return (mix << 16) & 0xF0000u; }
// The source of an output pair: outputs 1-2 -> 16, 3-4 -> 17, ...
constexpr uint32_t outputPairElement(uint32_t outputChannel) { return 16 + (outputChannel - 1) / 2; }

inline constexpr uint32_t kMasterInputElement = 0x2000;  // the master input channel
inline constexpr uint32_t kBlankChannelElement = 0;

// Monitor elements ("ZFl3", "ZFor", "ZFm1", "ZFm4", "ZFm5") and destinations ("ZFrO" outp).
enum MonitorElement : uint32_t { kMonitorMain = 1, kMonitorHP1 = 2, kMonitorHP2 = 3 };
enum MonitorDestination : uint32_t { kDestinationMain = 1, kDestinationAlt = 2, kDestinationHP1 = 3, kDestinationHP2 = 4 };

// Elements of "ZFDs".
enum DeviceSwitchElement : uint32_t {
    kSpeakerSetElement = 3,       // on a unit: speaker set mask 1..7
    kTalkBackElement = 6,         // talkback on
    kControlFocusElement = 9,     // knob focus position, kNoControlFocus for none
    kRemoteReferenceElement = 13, // remote reference level (attenuation)
};
inline constexpr uint32_t kNoControlFocus = 0xFFFFFFFFu;

// Remote assignments: "ZFrb" elements 0..8; front-panel assignments: "ZFL8" elements 1..4.
inline constexpr uint32_t kRemoteAssignmentCount = 9;
inline constexpr uint32_t kRemoteFunctionCount = 39;
inline constexpr uint32_t kFrontPanelFunctionCount = 23;

// Writing this code to a unit's "Zfln" while the unit is offline makes the system forget it.
inline constexpr uint32_t kOfflineUnitDeleteCode = 0x64656C55;  // "delU"

// "ZFC3" channel type codes.
enum ChannelTypeCode : uint32_t { kChannelDigital = 0, kChannelAnalog = 1, kChannelPlayback = 3 };

// Status of one firmware part during an update ("ZFFU" u(k), first 4 bytes).
enum class ZelmarProgressStatus : uint32_t { Idle = 0, InProgress = 1, Done = 2, Failed = 3, Invalid = 4 };

// Meter block "ZFmD": header of three 16-bit counts and 8 unread bytes, then 16-bit words.
inline constexpr size_t kMeterHeaderSize = 14;
inline constexpr uint16_t kMeterLevelMask = 0x3FFF;
inline constexpr uint16_t kMeterOverBit = 0x8000;

// ---- Models ----------------------------------------------------------------------------------
enum class ZelmarModel { FacetA, FacetB, FacetC, CantataX, Chorale2 };

struct ModelInfo {
    ZelmarModel model;
    std::string_view modelUID;
    std::string_view displayName;  // friendly name
    std::string_view updaterName;  // firmware version list key, snapshot template key part
    int mixerCount;
};

inline constexpr std::string_view kSystemDeviceModelUID = "Facet-Chorale Thunderbolt System";
inline constexpr std::string_view kFirmwareUpdaterBundleID = "com.zelmarworks.Zelmar-Thunderbolt-Firmware-Updater";

// The model UIDs the units answer ("muid").
inline constexpr std::string_view kFacetAModelUID = "ZelmarThunderboltDevice:FacetA2";
inline constexpr std::string_view kFacetBModelUID = "ZelmarThunderboltDevice:FacetB2";
inline constexpr std::string_view kFacetCModelUID = "ZelmarThunderboltDevice:FacetC2";
inline constexpr std::string_view kCantataXModelUID = "ZelmarThunderboltDevice:CantataX";
inline constexpr std::string_view kChorale2ModelUID = "ZelmarThunderboltDevice:Chorale2";

inline constexpr std::array<ModelInfo, 5> kModels{{
    {ZelmarModel::FacetA, kFacetAModelUID, "Facet A", "FacetA", 3},
    {ZelmarModel::FacetB, kFacetBModelUID, "Facet B", "FacetB", 4},
    {ZelmarModel::FacetC, kFacetCModelUID, "Facet C", "FacetC", 5},
    {ZelmarModel::CantataX, kCantataXModelUID, "Cantata I/O", "", 5},
    {ZelmarModel::Chorale2, kChorale2ModelUID, "Chorale", "Chorale", 4},
}};

constexpr const ModelInfo& modelInfo(ZelmarModel model) {
    for (const auto& m : kModels)
        if (m.model == model) return m;
    return kModels[0];
}

constexpr std::optional<ZelmarModel> modelForUID(std::string_view uid) {
    for (const auto& m : kModels)
        if (m.modelUID == uid) return m.model;
    return std::nullopt;
}

// Firmware parts and their "ZFt1" / "ZFFU" unit elements (0 = the part has none).
enum class FirmwarePart { MainHardware, MainPSoC, MainFPGA, MainResource };
struct FirmwareElements {
    uint32_t version;  // "ZFt1" u(k)
    uint32_t update;   // "ZFFU" u(k)
};
constexpr FirmwareElements firmwareElements(ZelmarModel model, FirmwarePart part) {
    const bool chorale = model == ZelmarModel::Chorale2;
    switch (part) {
    case FirmwarePart::MainHardware: return chorale ? FirmwareElements{3, 0} : FirmwareElements{1, 1};
    case FirmwarePart::MainPSoC: return chorale ? FirmwareElements{1, 1} : FirmwareElements{2, 2};
    case FirmwarePart::MainFPGA: return chorale ? FirmwareElements{2, 3} : FirmwareElements{3, 3};
    case FirmwarePart::MainResource: return chorale ? FirmwareElements{4, 2} : FirmwareElements{4, 4};
    }
    return {0, 0};
}

}  // namespace zelmar::catalogue
