#pragma once

#include <memory>
#include <string>

#include "control/io/MonitorDefinitions.h"
#include "control/io/MonitorOutputBlock.h"

namespace zelmar {

// The block of one headphone output in a unit's monitor section: source menu, level knob and
// the mute, dim and sum-to-mono toggles, under a headphone icon and the label "HP1" or "HP2"
// (with the unit letter while the device list holds more than one device). Every change ends in
// hardwareSync(). 148 x 120, flipped.
class MonitorHeadphone : public MonitorOutputBlock {
public:
    static std::shared_ptr<MonitorHeadphone> make(const std::shared_ptr<MonitorControl>& monitor,
                                                  EOutputDisplaySetup displayConfiguration, int64_t deviceIndex);
    MonitorHeadphone(std::shared_ptr<MonitorControl> monitor, int64_t deviceIndex);

    // The label drawn; its owner sets "HP1" or "HP2" after construction.
    std::string typeText = "HP1";

    // The second headphone output gives its controls up unless the unit runs speaker sets.
    void configureDisplay(EOutputDisplaySetup setup);
    // Shows every control whose value reads, whatever the display setup said.
    void hardwareSync();
    // The hover-help keys of the controls: "HP1..." for "HP1", "HP2..." for any other label.
    void defineHelpRegions(const std::string& label);

    void drawRect(const appkit::Rect& dirtyRect) override;

protected:
    void resync() override { hardwareSync(); }
};

}  // namespace zelmar
