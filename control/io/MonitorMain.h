#pragma once

#include <memory>
#include <optional>

#include "control/io/MonitorDefinitions.h"
#include "control/io/MonitorOutputBlock.h"

namespace zelmar {

class CoreAudioTripletProperty;

// The main monitor block of a unit's monitor section: source menu, level knob and the mute, dim
// and sum-to-mono toggles of the unit's main output, under the caption "Main" and a speaker icon
// (a line icon while the level does not read). Every change ends in layout(), which re-reads the
// monitor. 148 x 138, flipped.
class MonitorMain : public MonitorOutputBlock {
public:
    static std::shared_ptr<MonitorMain> make(const std::shared_ptr<MonitorControl>& monitor,
                                             EOutputDisplaySetup displayConfiguration, int64_t deviceIndex,
                                             const std::shared_ptr<CoreAudioTripletProperty>& mainOutMode);
    MonitorMain(std::shared_ptr<MonitorControl> monitor, int64_t deviceIndex,
                std::shared_ptr<CoreAudioTripletProperty> mainOutMode);

    // Kept for the section; the block neither reads nor follows it.
    std::shared_ptr<CoreAudioTripletProperty> mainOutMode;

    // Shows the speaker icon and every control; the setup is not used.
    void configureDisplay(EOutputDisplaySetup setup);
    // Neither the level nor the source reads.
    bool needsToBeHidden() const;
    // The source does not read.
    bool isKnobOnlyBlock() const;
    double blockHeight() const;

    // Re-reads the monitor into the controls, hides the block when it has nothing to show, then
    // shows or hides the offline overlay.
    void layout() override;
    void drawRect(const appkit::Rect& dirtyRect) override;

protected:
    void resync() override { layout(); }
};

}  // namespace zelmar
