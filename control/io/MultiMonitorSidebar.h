#pragma once

#include <memory>
#include <vector>

#include "control/io/MonitorSidebar.h"
#include "device-model/ChangeSubscription.h"
#include "platform/appkit/View.h"

namespace zelmar {

// The monitor column at the right edge of the main window: one MonitorSidebar per entry of
// `audioDevices`, side by side in list order, the second one point to the right of the first.
// A change of any unit's main output mode lays the whole column out again. Flipped.
class MultiMonitorSidebar : public appkit::View {
public:
    // Builds the sections for the current device list; lays nothing out.
    static std::shared_ptr<MultiMonitorSidebar> make();
    MultiMonitorSidebar();

    std::vector<std::shared_ptr<MonitorSidebar>> monitorSidebars;

    bool isFlipped() const override { return true; }
    // Lays out every section, places them left to right and takes their size.
    void layout() override;
    // The tallest stack of main and speaker-set blocks over all sections, 1-point gaps included:
    // 0, 50, 139 or 189.
    double highestNonHeadphoneBlock() const;
    // The header band that shows in the gap above the second section.
    void drawRect(const appkit::Rect& dirtyRect) override;

private:
    // What the column follows; ends with it.
    ChangeSubscriptions subscriptions_;
};

}  // namespace zelmar
