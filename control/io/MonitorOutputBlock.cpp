#include "control/io/MonitorOutputBlock.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "control/access/MainWindowCommands.h"
#include "control/binding/KnobValues.h"
#include "control/binding/MenuBinding.h"
#include "control/toolkit/BlockStyle.h"
#include "control/toolkit/Ui.h"
#include "device-model/AudioDevice.h"
#include "device-model/InputGainControl.h"
#include "device-model/MonitorControl.h"
#include "device-model/MonitorLevel.h"
#include "platform/appkit/FontTable.h"
#include "platform/appkit/GraphicsContext.h"

namespace zelmar {

namespace {
appkit::Color rgb(double r, double g, double b) { return appkit::Color::rgb255(r, g, b); }
}  // namespace

void drawMonitorIcon(const appkit::Image& image, appkit::Point at) {
    auto* g = appkit::GraphicsContext::current();
    if (!g || image.isEmpty()) return;
    g->drawImage(image, {at.x, at.y, std::trunc(image.size().width), std::trunc(image.size().height)});
}

void drawMonitorCaption(const std::string& text, appkit::Rect rect, const appkit::TextAttributes& attributes) {
    auto* g = appkit::GraphicsContext::current();
    if (!g) return;
    rect.size.width = std::max(rect.width(), std::ceil(appkit::sizeOfString(text, attributes).width));
    g->drawText(text, rect, attributes);
}

MonitorOutputBlock::MonitorOutputBlock(std::shared_ptr<MonitorControl> monitor, int64_t deviceIndex,
                                       const Geometry& geometry)
    : CustomNSView(appkit::Rect{}), deviceIndex(deviceIndex), monitor(std::move(monitor)) {
    const double y = geometry.buttonsY, w = ui::monitorSidebarButtonWidth;
    muteButton = std::make_shared<CustomButton>(appkit::Rect{ui::monitorSidebarButton1X, y, w, 22}, "M", rgb(0, 206, 195));
    dimButton = std::make_shared<CustomButton>(appkit::Rect{ui::monitorSidebarButton2X, y, w, 22}, "D", rgb(255, 130, 46));
    sumButton = std::make_shared<CustomButton>(appkit::Rect{ui::monitorSidebarButton3X, y, w, 22}, "\u03a3",
                                               rgb(166, 168, 171));
    inputSelectButton = std::make_shared<CustomMenuButton>(appkit::Rect{8, geometry.menuY, 132, 16},
                                                           "Playback 1-2", appkit::Color::black(), appkit::Color::white());
    gainKnob = std::make_shared<CustomSlider>(geometry.knobFrame, geometry.knobImage, geometry.knobOffset);
    setWantsLayer(true);
}

void MonitorOutputBlock::build() {
    auto self = sharedAs<MonitorOutputBlock>();
    std::weak_ptr<MonitorOutputBlock> weak = self;
    // The source menu, filled again from the list at each change, shown while the source reads
    // (a monitor without a source has none); a choice the unit refuses re-syncs the block at once
    // (as a refused mute, dim, sum or level does through theirs).
    const auto resync = [weak] {
        if (auto block = weak.lock()) block->resync();
    };
    // A block set to give up its controls (the second headphone of a unit that runs no speaker
    // sets) shows none of them.
    const auto kept = [weak]() -> std::optional<bool> {
        auto block = weak.lock();
        return block && !block->hideForConfiguration;
    };
    auto source = monitor->source();
    sourceBinding = MenuBinding::bind(inputSelectButton, BoundChoice::of(source), {.refill = true, .shownWhen = kept});
    if (source) sourceBinding->afterShow(resync);
    addSubview(inputSelectButton);
    addSubview(gainKnob);
    // An accepted write is shown when the unit echoes it; a refused one leaves the old level,
    // which the block shows again at once. The knob shows while the level reads.
    const auto levelShown = [kept, levelReads = monitorLevelReads(monitor)]() -> std::optional<bool> {
        if (const auto k = kept(); k && !*k) return false;
        return levelReads();
    };
    gainBinding = SliderBinding::bind(gainKnob, monitorKnobPosition(monitor),
                                      {.hideUnread = false, .shownWhen = levelShown, .refused = resync});
    for (const auto& [button, tip] : {std::pair{muteButton, "Mute"}, std::pair{dimButton, "Dim"},
                                      std::pair{sumButton, "Sum To Mono"}}) {
        button->setToolTip(tip);
        blocks::styleBlockButton(*button);
        addSubview(button);
    }
    // The switches write the monitor's flags; a refused write shows what the unit kept at once.
    // The mute also relights the toolbar's mute-all.
    switches = MonitorSwitches::bind(monitor, muteButton, dimButton, sumButton,
                                     {.afterMute =
                                          [] {
                                              if (auto* commands = mainWindowCommands()) commands->updateMuteAllButton();
                                          },
                                      .shownWhen = kept});
    sumButton->font = appkit::fonts::helveticaNeue(9.5);
    registerCallbacks();
}

void MonitorOutputBlock::showControls() {
    if (sourceBinding) sourceBinding->show();
    if (gainBinding) gainBinding->show();
    for (const auto& binding : {switches.mute, switches.dim, switches.sum})
        if (binding) binding->show();
}

void MonitorOutputBlock::registerCallbacks() {
    std::weak_ptr<MonitorOutputBlock> weak = sharedAs<MonitorOutputBlock>();
    const auto sync = [weak] {
        if (auto block = weak.lock()) block->resync();
    };
    // The level and the three flags: after their bindings show them.
    gainBinding->afterShow(sync);
    for (const auto& binding : {switches.mute, switches.dim, switches.sum}) binding->afterShow(sync);
    // The focus and the offline flag of the unit that owns the monitor (a unit's focus is its
    // system's).
    if (auto owner = ownerDevice()) {
        subscriptions_.add(owner->_controlFocus(), "FacetControl", sync);
        subscriptions_.add(owner->offline()->theUInt32Property(), "FacetControl", [weak] {
            if (auto block = weak.lock()) block->updateOffline();
        });
    }
}

std::shared_ptr<AudioDevice> MonitorOutputBlock::ownerDevice() const {
    return std::dynamic_pointer_cast<AudioDevice>(monitor->owner());
}

bool monitorUnitOffline(const std::shared_ptr<AudioDevice>& unit) {
    const auto flag = unit ? unit->offline()->value() : std::nullopt;
    return !flag || *flag;
}

void MonitorOutputBlock::updateOffline() {
    setOffline(monitorUnitOffline(ownerDevice()));
    setNeedsLayout(true);
}

bool MonitorOutputBlock::syncKnob() {
    if (!monitor->Level_()->value()) return false;
    gainKnob->setNeedsDisplay(true);
    return true;
}

void MonitorOutputBlock::syncFocus() {
    const auto number = monitor->getFocusNumber();
    auto owner = ownerDevice();
    const bool focused = number && owner && owner->controlFocus() == *number;
    if (gainKnob->selected != focused) {
        gainKnob->selected = focused;
        gainKnob->setNeedsDisplay(true);
    }
}

}  // namespace zelmar
