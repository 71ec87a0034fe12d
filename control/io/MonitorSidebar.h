#pragma once

#include <memory>
#include <vector>

#include "control/io/MonitorDefinitions.h"
#include "control/io/MonitorHeader.h"
#include "control/io/MonitorHeadphone.h"
#include "control/io/MonitorMain.h"
#include "control/io/SpeakerSetBlock.h"
#include "control/toolkit/MeterBlocks.h"
#include "device-model/ChangeSubscription.h"

namespace zelmar {

class AudioDevice;

// One unit's section of the monitor column, as tall as the mixer page: from the top the meter
// captions, the monitor meters, the headphone blocks, a filler when needed, the speaker-set block
// and the main monitor block at the bottom. The headphone blocks start at the column's
// highestNonHeadphoneBlock(), so that they line up across the units. Covered by the offline
// overlay while the unit is offline. Not flipped: blocks stack up from the bottom edge.
class MonitorSidebar : public CustomNSView {
public:
    static std::shared_ptr<MonitorSidebar> make(const std::shared_ptr<AudioDevice>& device);
    explicit MonitorSidebar(std::shared_ptr<AudioDevice> device);

    std::shared_ptr<MonitorHeader> monitorHeader;
    std::shared_ptr<MonitorMeterBlock> monitorMeterBlock;
    std::vector<std::shared_ptr<MonitorHeadphone>> monitorHeadphones;
    std::shared_ptr<SpeakerSetBlock> speakerSetBlock;
    std::shared_ptr<MonitorBlock> emptyBlock;
    std::shared_ptr<MonitorMain> monitorMain;
    // Stacking order, bottom first: main, speaker sets, then the headphone blocks.
    std::vector<std::shared_ptr<CustomNSView>> blocks;
    std::shared_ptr<AudioDevice> device;

    // Takes the mixer page's height and stacks the blocks, the meters filling what is left.
    void layout() override;
    void drawRect(const appkit::Rect& dirtyRect) override;

private:
    void build();
    // The measure of the column that holds this section; 0 outside a column.
    double highestNonHeadphoneBlock() const;
    // What the section follows; ends with it.
    ChangeSubscriptions subscriptions_;
};

}  // namespace zelmar
