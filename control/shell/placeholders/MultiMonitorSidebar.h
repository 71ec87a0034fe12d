#pragma once

// PLACEHOLDER of the monitor column (control/io): replace this file's content by the include of
// the real header.

#include <memory>
#include <vector>

#include "control/access/AudioDevices.h"
#include "control/shell/placeholders/PlaceholderView.h"
#include "control/toolkit/MeterBlocks.h"
#include "control/toolkit/Ui.h"

namespace zelmar {

// One device's monitor column: its monitor meter block, of a height that can be set.
class MonitorSidebarPlaceholder : public PlaceholderView {
public:
    explicit MonitorSidebarPlaceholder(const std::shared_ptr<AudioDevice>& device)
        : PlaceholderView({ui::monitorSidebarWidth, 300}, appkit::Color::rgb255(30, 30, 33)),
          monitorMeterBlock(std::make_shared<MonitorMeterBlock>(0, device)) {
        addSubview(monitorMeterBlock);
    }
    std::shared_ptr<MonitorMeterBlock> monitorMeterBlock;
    // The height of the meter block and so of this column.
    double meterBlockHeight = 300;
    void layout() override {
        calls.push_back("layout");
        setFrameSize({frame().width(), meterBlockHeight});
        monitorMeterBlock->setFrame({0, 0, frame().width(), meterBlockHeight});
        PlaceholderView::layout();
    }
};

// The right-hand column: one monitor column per entry of `audioDevices`, left to right.
class MultiMonitorSidebarPlaceholder : public PlaceholderView {
public:
    MultiMonitorSidebarPlaceholder() : PlaceholderView({0, 0}, appkit::Color::rgb255(0, 0, 0)) {
        for (const auto& device : audioDevices) {
            monitorSidebars.push_back(std::make_shared<MonitorSidebarPlaceholder>(device));
            addSubview(monitorSidebars.back());
        }
    }
    std::vector<std::shared_ptr<MonitorSidebarPlaceholder>> monitorSidebars;
    void layout() override {
        calls.push_back("layout");
        double x = 0, height = 0;
        for (const auto& sidebar : monitorSidebars) {
            sidebar->layout();
            sidebar->setFrameOrigin({x, 0});
            x += sidebar->frame().width();
            height = sidebar->frame().height();
        }
        setFrameSize({x, height});
        PlaceholderView::layout();
    }
};
using MonitorSidebar = MonitorSidebarPlaceholder;
using MultiMonitorSidebar = MultiMonitorSidebarPlaceholder;

}  // namespace zelmar
