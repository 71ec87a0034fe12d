/*
 * Sets up and draws the block of one headphone output on top of MonitorOutputBlock. make() builds
 * the controls, applies the display setup and synchronises once; later refreshes go through
 * hardwareSync(), which resync() also calls. Icon, caption and unit letter are painted by
 * drawRect(), which follows the hideForConfiguration that configureDisplay() left.
 */
#include "control/io/MonitorHeadphone.h"

#include "control/access/AudioDevices.h"
#include "control/toolkit/BlockStyle.h"
#include "control/toolkit/ToolkitResources.h"
#include "control/toolkit/Ui.h"
#include "platform/appkit/FontTable.h"
#include "platform/appkit/GraphicsContext.h"

namespace zelmar {

std::shared_ptr<MonitorHeadphone> MonitorHeadphone::make(const std::shared_ptr<MonitorControl>& monitor,
                                                         EOutputDisplaySetup displayConfiguration, int64_t deviceIndex) {
    auto block = std::make_shared<MonitorHeadphone>(monitor, deviceIndex);
    block->build();
    // typeText still has its default "HP1" here, so this call hides nothing. After an owner sets
    // "HP2", configureDisplay() has to run again for the setup to take effect.
    block->configureDisplay(displayConfiguration);
    block->hardwareSync();
    block->updateOffline();
    return block;
}

MonitorHeadphone::MonitorHeadphone(std::shared_ptr<MonitorControl> monitor, int64_t deviceIndex)
    : MonitorOutputBlock(std::move(monitor), deviceIndex, {6, {46, 29, 56, 57}, "input-gain-knob", 57, 92}) {
    setFrame({100, 100, ui::monitorSidebarWidth, ui::monitorHeadphoneBlockHeight});
    iconImage = toolkitImageOrEmpty("output-icon-headphones");
}

void MonitorHeadphone::configureDisplay(EOutputDisplaySetup setup) {
    // The caption and icon go with the controls, which their bindings hide.
    hideForConfiguration = typeText == "HP2" && setup != EOutputDisplaySetup::eOutputDisplaySetup_Cnt2SpeakerSets;
    showControls();
    setNeedsDisplay(true);
}

void MonitorHeadphone::hardwareSync() {
    for (const auto& button : {muteButton, dimButton, sumButton}) button->setNeedsDisplay(true);
    syncKnob();
    syncFocus();
}

void MonitorHeadphone::defineHelpRegions(const std::string& label) {
    const std::string prefix = label == "HP1" ? "HP1" : "HP2";
    inputSelectButton->setHoverHelpKey(prefix + "SourceDropdown");
    gainKnob->setHoverHelpKey(prefix + "OutputLevel");
    muteButton->setHoverHelpKey(prefix + "MuteButton");
    dimButton->setHoverHelpKey(prefix + "DimButton");
    sumButton->setHoverHelpKey(prefix + "SumToMonoButton");
}

void MonitorHeadphone::drawRect(const appkit::Rect& dirtyRect) {
    auto* g = appkit::GraphicsContext::current();
    if (!g) return;
    g->setFillColor(MonitorBlock::background());
    g->fillRect(dirtyRect);
    // The background is filled before this test, so a block that gives up its controls still
    // covers its area.
    if (hideForConfiguration) return;
    drawMonitorIcon(iconImage, {110, 50});
    const bool several = audioDevices.size() > 1;
    const auto font = appkit::fonts::helveticaNeue(10);
    // With several devices the caption drops from y 49 to 53, making room for the unit letter,
    // whose box starts at 43.
    drawMonitorCaption(typeText, {17, 49.0 + (several ? 4 : 0), 20, 20}, {font, appkit::Color::white(), appkit::TextAlignment::Left});
    if (several)
        g->drawText(deviceIndex == 0 ? "A" : "B", {17, 43, 18, 20}, {font, appkit::Color::white(), appkit::TextAlignment::Center});
}

}  // namespace zelmar
