/*
 * Builds one unit's section of the monitor column and stacks its blocks. make() constructs the
 * section and then runs build(), which creates the blocks, adds them as subviews and follows the
 * unit's offline flag; a change of that flag runs layout() again. layout() works upward from y = 0
 * through the stacking list, asks the enclosing column at which height the headphone blocks start,
 * and leaves the remaining height below the header to the meters.
 */
#include "control/io/MonitorSidebar.h"

#include <algorithm>

#include "control/access/DeviceViewAccess.h"
#include "control/io/MultiMonitorSidebar.h"
#include "control/toolkit/Ui.h"
#include "device-model/AudioDevice.h"
#include "platform/appkit/GraphicsContext.h"

namespace zelmar {

namespace {
constexpr auto kSetup = EOutputDisplaySetup::eOutputDisplaySetup_Cnt2MainSpeakers;

// The height of the mixer page's content, which every section takes.
double mixerPageHeight() {
    return deviceViewAccess() ? deviceViewAccess()->mixerContentHeight() : 0;
}
}  // namespace

std::shared_ptr<MonitorSidebar> MonitorSidebar::make(const std::shared_ptr<AudioDevice>& device) {
    // Two steps, because build() takes a shared pointer to the section itself, which exists only
    // once make_shared has returned.
    auto section = std::make_shared<MonitorSidebar>(device);
    section->build();
    return section;
}

MonitorSidebar::MonitorSidebar(std::shared_ptr<AudioDevice> device)
    : CustomNSView(appkit::Rect{}), emptyBlock(std::make_shared<MonitorBlock>()), device(std::move(device)) {
    setFrameSize({ui::monitorSidebarWidth, ui::setElsewhere});
    setFrameOrigin({0, 0});
    setWantsLayer(true);
    setLayerBackgroundColor(appkit::Color::rgb255(0, 0, 0));
    setLayerCornerRadius(0);
    setLayerBorderWidth(0);
}

void MonitorSidebar::build() {
    const auto& d = device;
    monitorHeader = std::make_shared<MonitorHeader>(d);
    monitorMeterBlock = std::make_shared<MonitorMeterBlock>(static_cast<int>(kSetup), d);
    monitorMeterBlock->layoutType = MeterLayoutType::input;
    speakerSetBlock = SpeakerSetBlock::make(d->auxOutSource(), kSetup, 0, d->speakerSet(), d->mainOutMode());
    monitorMain = MonitorMain::make(d->mainOut(), kSetup, 0, d->mainOutMode());
    addSubview(monitorHeader);
    addSubview(monitorMeterBlock);
    addSubview(speakerSetBlock);
    addSubview(monitorMain);

    // A headphone output the unit lacks has no level: no block for it. The label keeps the
    // output's number either way.
    const auto monitors = {d->hp1Monitor(), d->hp2Monitor()};
    int position = 0;
    for (const auto& monitor : monitors) {
        // Counted before the skip: when only the second output reads its level, position is 2 at
        // its turn and the single block is labelled HP2.
        ++position;
        if (!monitor->Level_()->value()) continue;
        auto block = MonitorHeadphone::make(monitor, kSetup, d->subDeviceIndex().value_or(0));
        monitorHeadphones.push_back(block);
        addSubview(block);
        block->typeText = "HP" + std::to_string(position);
        block->defineHelpRegions(block->typeText);
    }

    std::weak_ptr<MonitorSidebar> weak = sharedAs<MonitorSidebar>();
    // The section holds this subscription, so the callback takes a weak pointer; a strong one
    // would keep the section alive through its own member.
    subscriptions_.add(d->offline(), "FacetControl", [weak] {
        if (auto section = weak.lock()) section->layout();
    });
    // layout() relies on the headphone blocks coming last: the y it has reached at the first of
    // them must be the height of the two other blocks.
    blocks = {monitorMain, speakerSetBlock};
    for (const auto& block : monitorHeadphones) blocks.push_back(block);
}

double MonitorSidebar::highestNonHeadphoneBlock() const {
    if (auto* column = dynamic_cast<MultiMonitorSidebar*>(superview())) return column->highestNonHeadphoneBlock();
    return 0;
}

void MonitorSidebar::layout() {
    const double H = mixerPageHeight();
    // Empty when the flag does not read; the overlays of the blocks and of the section then keep
    // their present state.
    const auto unitOffline = device->offline()->value();
    double y = 0;
    for (const auto& block : blocks) {
        if (block == monitorMain) {
            monitorMain->setFrameSize({ui::monitorSidebarWidth, ui::monitorBlockHeight});
            addSubview(monitorMain);
        }
        // Runs before the hidden test and the height read below, since a block's own layout can
        // hide or show it.
        block->layout();
        if (block->isHidden()) continue;
        if (unitOffline) block->setOffline(*unitOffline);
        if (!monitorHeadphones.empty() && block == monitorHeadphones.front()) {
            // The headphone blocks of every section start at the same height.
            const double top = highestNonHeadphoneBlock();
            // With the main block alone here (138 + 1) and a column maximum of 189, y is 139 and
            // the gap 50: the filler takes 49 points, the last point stays free as the usual gap,
            // and the headphones start at 189.
            const double gap = top - y;
            if (gap > 1) {
                emptyBlock->setFrame({0, y, ui::monitorSidebarWidth, gap - 1});
                addSubview(emptyBlock);
            } else {
                emptyBlock->removeFromSuperview();
            }
            y = top;
        }
        block->setFrameOrigin({0, y});
        y += block->frame().height() + 1;
    }
    const double headerHeight = monitorHeader->frame().height();
    monitorHeader->setFrameOrigin({0, H - headerHeight});
    // A mixer page lower than the stack leaves the meters no room, never a negative height.
    const double meterHeight = std::max(0.0, H - headerHeight - y);
    monitorMeterBlock->setFrameSize({ui::monitorSidebarWidth, meterHeight});
    monitorMeterBlock->layout();
    // With H = 600, a header of 20 and y = 300, the meters get 280 points and start at 300,
    // straight above the stack.
    monitorMeterBlock->setFrameOrigin({0, H - headerHeight - meterHeight});
    setFrameSize({ui::monitorSidebarWidth, H});
    if (unitOffline) setOffline(*unitOffline);
    CustomNSView::layout();
}

void MonitorSidebar::drawRect(const appkit::Rect& dirtyRect) {
    appkit::setFillColor(appkit::Color::rgb255(0, 0, 0));
    appkit::rectFill(dirtyRect);
}

}  // namespace zelmar
