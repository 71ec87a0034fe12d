#pragma once

// Selection triples: the value, IDs and names selectors of one setting.

#include <array>
#include <cstdint>
#include <optional>

#include "catalogue/ChannelSelectors.h"
#include "catalogue/DeviceSelectors.h"
#include "catalogue/StandardSelectors.h"

namespace zelmar::catalogue {

using platform::fourCC;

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

}  // namespace zelmar::catalogue
