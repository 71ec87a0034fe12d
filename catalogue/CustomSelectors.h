/*
 * Ties each custom four-character selector to a member name and a value type in one compile-time
 * table, and looks rows up by selector. The selector alone is the key. The table says nothing
 * about scope, element or owner, which a caller has to know from elsewhere. A selection triple
 * takes three neighbouring rows, typed SelectedID, IDList and NameForID, while its grouping for
 * lookup is kept separately in kSelectionTriples. A new selector needs its constant in one of the
 * included headers, a row here and a larger array size.
 */
#pragma once

// Every custom selector the plug-in answers, with the member name the model gives it and its value
// type: what the plug-in lists under "cust" and what tools print.

#include <array>
#include <cstdint>
#include <string_view>

#include "catalogue/ChannelSelectors.h"
#include "catalogue/DeviceSelectors.h"
#include "catalogue/MixerSelectors.h"

namespace zelmar::catalogue {

// ---- Value types of the catalogue -------------------------------------------------------------
enum class ValueType {
    // Also used for some on/off-sounding settings: kMonitorMute is UInt32 here while kMixerMute is
    // Switch, so take the type from the row and not from the name.
    UInt32,       // 4 bytes
    // Same 4 bytes as UInt32, but the number is not kept: a stored 2 reads as true and is written
    // back as 1.
    Switch,       // UInt32 written as 0/1, read as true when non-zero
    Float64,      // 8 bytes
    // Two Float64 values, minimum then maximum, even when the setting itself is an integer:
    // kInputGain is UInt32 but kInputGainRange is a Range, so comparing them needs a conversion.
    Range,        // AudioValueRange, 16 bytes
    // The count is not stored and follows from the size: 12 bytes hold 3 entries.
    UInt32Array,  // n x 4 bytes
    // The layout depends on the selector, so generic code can only pass these bytes on or dump
    // them.
    Bytes,        // raw bytes of any length (meter block, firmware packets)
    Text,         // a string
    Dictionary,   // a property-list dictionary
    Array,        // a property-list array
    // Holds an ID, not a position in the list; match it against the values of the IDList row.
    SelectedID,   // the selected ID of a selection triple (UInt32)
    IDList,       // the IDs of a selection triple (n x UInt32)
    // One read gives one name, so a menu of 3 IDs takes one IDList read of 12 bytes and then 3
    // name reads, each with a different ID as qualifier.
    NameForID,    // the name of one ID of a selection triple (the ID is the qualifier)
};

// Rows are built from string literals, so a copied row or its name stays valid for the whole run.
struct CustomSelectorInfo {
    // Must be unique in the table, because the lookup stops at the first match and a second row
    // would never be found.
    uint32_t selector;
    // Not a key: "mute" names both kMixerMute and kMonitorMute. It can also differ from the
    // constant, as with kUnitList, which is "subDevices".
    std::string_view name;  // the member name the model gives it
    ValueType type;
};

// The size must equal the number of rows. One row too many does not compile, but one too few does:
// the array is then padded with a row of selector 0, an empty name and type UInt32, which a lookup
// of 0 would find.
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

// Scans the table from the start, at compile time if the selector is a constant. The result points
// into the table itself, so it never expires and must not be freed.
constexpr const CustomSelectorInfo* customSelectorInfo(uint32_t selector) {
    // The loop variable has to be a reference: with a copy, the returned address would dangle as
    // soon as the function ends.
    for (const auto& info : kCustomSelectors)
        if (info.selector == selector) return &info;
    // Standard selectors such as kClockSource have no row and end here, so callers must test for
    // null before reading the name or type.
    return nullptr;
}

}  // namespace zelmar::catalogue
