#pragma once

// The plug-in's custom selectors of the system device and its units: settings, selection triples,
// commands, the meter block and the firmware-update channel.

#include <cstdint>

#include "platform/coreaudio/CoreAudioTypes.h"

namespace zelmar::catalogue {

using platform::fourCC;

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

}  // namespace zelmar::catalogue
