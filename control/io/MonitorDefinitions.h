#pragma once

#include "control/toolkit/CustomNSView.h"

namespace zelmar {

// How a unit's monitor section lays out its outputs. The monitor section always asks for the main
// speakers; only the headphone block reads the value.
enum class EOutputDisplaySetup {
    eOutputDisplaySetup_Cnt2MainSpeakers,
    eOutputDisplaySetup_Cnt2SpeakerSets,
    eOutputDisplaySetup_Cnt2MainLine,
};

// A plain block in the monitor blocks' background colour; the monitor section's filler. Created
// with a zero frame and sized and placed by its owner.
class MonitorBlock : public CustomNSView {
public:
    explicit MonitorBlock(appkit::Rect frame = {}) : CustomNSView(frame) {}

    void drawRect(const appkit::Rect& dirtyRect) override;

    static appkit::Color background() { return appkit::Color::rgb255(26, 26, 28); }
};

}  // namespace zelmar
