/*
 * Runs the block of the main output, whose shape follows what its monitor control can read.
 * layout() takes that state over: it syncs knob and focus, picks the icon, hides the block if
 * nothing reads, and moves the controls up when there is no source to choose. drawRect() applies
 * the same shift to the painted icon and caption, so both have to go by isKnobOnlyBlock().
 */
#include "control/io/MonitorMain.h"

#include <cmath>

#include "control/toolkit/BlockStyle.h"
#include "control/toolkit/ToolkitResources.h"
#include "control/toolkit/Ui.h"
#include "device-model/MonitorControl.h"
#include "platform/appkit/FontTable.h"
#include "platform/appkit/GraphicsContext.h"

namespace zelmar {

std::shared_ptr<MonitorMain> MonitorMain::make(const std::shared_ptr<MonitorControl>& monitor,
                                               EOutputDisplaySetup displayConfiguration, int64_t deviceIndex,
                                               const std::shared_ptr<CoreAudioTripletProperty>& mainOutMode) {
    auto block = std::make_shared<MonitorMain>(monitor, deviceIndex, mainOutMode);
    block->build();
    block->inputSelectButton->setHoverHelpKey("MainSourceDropdown");
    block->gainKnob->setHoverHelpKey("MainOutputLevel");
    block->muteButton->setHoverHelpKey("MainMuteButton");
    block->dimButton->setHoverHelpKey("MainDimButton");
    block->sumButton->setHoverHelpKey("MainSumToMonoButton");
    block->configureDisplay(displayConfiguration);
    block->layout();
    block->layout();
    block->updateOffline();
    return block;
}

MonitorMain::MonitorMain(std::shared_ptr<MonitorControl> monitor, int64_t deviceIndex,
                         std::shared_ptr<CoreAudioTripletProperty> mainOutMode)
    : MonitorOutputBlock(std::move(monitor), deviceIndex,
                         {9, {39, ui::mainOutGainKnobY, 71, 71}, "output-volume-knob-main", 71, ui::mainOutButtonsY}),
      mainOutMode(std::move(mainOutMode)) {
    setFrame({100, 50, ui::monitorSidebarWidth, ui::monitorBlockHeight});
    iconImage = toolkitImageOrEmpty("output-icon-speaker");
}

// The setup is ignored, as no setup takes the main output away. The icon set here lasts only until
// layout() chooses again.
void MonitorMain::configureDisplay(EOutputDisplaySetup) {
    hideForConfiguration = false;
    iconImage = toolkitImageOrEmpty("output-icon-speaker");
}

// Both conditions have to hold: a level that reads keeps the block without a source, and a
// selected source keeps it without a level.
bool MonitorMain::needsToBeHidden() const { return !monitor->Level_()->value() && isKnobOnlyBlock(); }

bool MonitorMain::isKnobOnlyBlock() const {
    auto source = monitor->source();
    // A missing source counts like one without a selection, and testing it first keeps the second
    // test from following a null pointer.
    return !source || !source->selectedIndex();
}

double MonitorMain::blockHeight() const { return ui::monitorBlockHeight; }

void MonitorMain::layout() {
    // syncKnob() does the syncing as well as choosing the icon, so the call has to stay even if
    // the icon no longer depends on it.
    iconImage = toolkitImageOrEmpty(syncKnob() ? "output-icon-speaker" : "altSectionLineIcon");
    syncFocus();
    setHidden(needsToBeHidden());
    const double d = isKnobOnlyBlock() ? ui::mainOutSourceHiddenOffset : 0;
    // The y values start from fixed constants, not from the current frames, so repeated layouts do
    // not push the controls further up.
    gainKnob->setFrameOrigin({gainKnob->frame().x(), ui::mainOutGainKnobY - d});
    for (const auto& button : {muteButton, sumButton, dimButton})
        button->setFrameOrigin({button->frame().x(), ui::mainOutButtonsY - d});
    setNeedsDisplay(true);
    CustomNSView::layout();
}

void MonitorMain::drawRect(const appkit::Rect& dirtyRect) {
    auto* g = appkit::GraphicsContext::current();
    if (!g) return;
    g->setFillColor(MonitorBlock::background());
    g->fillRect(dirtyRect);
    const double y = isKnobOnlyBlock() ? 58 - ui::mainOutSourceHiddenOffset : 58;
    drawMonitorIcon(iconImage, {115, y});
    drawMonitorCaption("Main", {14, y, 25, 20},
                {appkit::fonts::helveticaNeue(10), appkit::Color::white(), appkit::TextAlignment::Left});
}

}  // namespace zelmar
