/*
 * Shows one monitor output and ties its controls to the monitor's settings through bindings. make
 * constructs the block and then runs build, which creates the remaining parts, binds the menu,
 * knob and switches, and finishes with a first hardwareSync. The bindings carry values both ways;
 * hardwareSync follows after them and settles what they do not cover: the icon, the focus ring and
 * whether the block is hidden. It also runs when the control focus of the first system device
 * changes.
 */
#include "control/essentials/EssentialsMonitorBlock.h"

#include "control/access/AudioDevices.h"
#include "control/access/MainWindowCommands.h"
#include "control/binding/KnobValues.h"
#include "control/binding/MenuBinding.h"
#include "control/toolkit/CustomMenuView.h"
#include "control/toolkit/CustomMenuWindow.h"
#include "control/toolkit/ToolkitResources.h"
#include "control/toolkit/Ui.h"
#include "device-model/AudioSubDevice.h"
#include "device-model/MonitorControl.h"
#include "device-model/MonitorLevel.h"
#include "platform/appkit/FontTable.h"

namespace zelmar {

namespace {

std::shared_ptr<CustomButton> toggle(int n, const appkit::Color& colour) {
    // Each step is the side of 10 plus a gap of 4, so switches 0, 1 and 2 start at x 18, 32 and
    // 46.
    const double x = 18 + (smallButtonSize + 4) * n;
    return std::make_shared<CustomButton>(appkit::Rect{x, 109, double(smallButtonSize), double(smallButtonSize)}, "",
                                          colour);
}

}  // namespace

std::shared_ptr<EssentialsMonitorBlock> EssentialsMonitorBlock::make(const std::shared_ptr<MonitorControl>& monitor,
                                                                     int index) {
    auto block = std::make_shared<EssentialsMonitorBlock>(monitor, index);
    block->build();
    return block;
}

EssentialsMonitorBlock::EssentialsMonitorBlock(const std::shared_ptr<MonitorControl>& m, int index)
    : monitor(m), channelIndex(index) {
    inputSelectButton = std::make_shared<CustomMenuButton>(appkit::Rect{2, 23, 70, 16}, "Setting",
                                                           appkit::Color::black(), appkit::Color::calibratedRGB(1, 1, 1));
    muteButton = toggle(0, appkit::Color::rgb255(0, 206, 195));
    dimButton = toggle(1, appkit::Color::rgb255(255, 130, 46));
    sumButton = toggle(2, appkit::Color::rgb255(166, 168, 171));
    setFrameSize({ui::eBlockWidth, ui::eBlockHeight});
}

// Only a headphone output owned by a unit of a multi-unit system gets a letter: a name of HP1
// reads "A HP1" on unit 0 and "B HP1" on unit 1. From unit 2 on, and for an owner that is not a
// unit, the bare name is returned.
std::string EssentialsMonitorBlock::labelText() const {
    std::string prefix;
    if (monitor->type() == MonitorControlType::Headphones)
        if (auto unit = std::dynamic_pointer_cast<AudioSubDevice>(monitor->owner()); unit && unit->isMultiUnitSystem()) {
            const auto index = unit->subDeviceIndex();
            prefix = index == 0 ? "A " : index == 1 ? "B " : "";
        }
    return prefix + monitor->name();
}

void EssentialsMonitorBlock::build() {
    auto self = std::static_pointer_cast<EssentialsMonitorBlock>(shared_from_this());
    std::weak_ptr<EssentialsMonitorBlock> weak = self;
    // Held by the bindings and the subscription, which the block itself owns; the weak pointer
    // keeps them from owning the block in turn.
    const auto sync = [weak] {
        if (auto block = weak.lock()) block->hardwareSync();
    };

    const appkit::Rect source = inputSelectButton->frame();
    channelLabel = std::make_shared<CustomTextView>(appkit::Rect{source.x(), -2, source.width(), 16}, false);
    channelLabel->setEditable(false);
    channelLabel->setSelectable(false);
    channelLabel->setTextColor(appkit::Color::white());
    checkLabel(labelText(), *channelLabel);
    channelLabel->setFont(appkit::fonts::helveticaNeue(10));
    addSubview(channelLabel);

    // The headphone icon set here stays for the life of the block, while hardwareSync chooses the
    // icon of the main output again at each run.
    micImage = toolkitImageOrEmpty(monitor->type() == MonitorControlType::Headphones ? "output-icon-headphones"
                                                                                       : "output-icon-speaker");

    meter = std::make_shared<Meter>(MeterType::stereo);
    meter->descriptor = "MeterBlock";
    meter->setHeights(70);
    meter->setHoverHelpKey("OutputLevelMeter");
    meter->setFrameOrigin({76, 49});
    meter->setBackdrop(essentialsBlockBackground());
    addSubview(meter);

    auto menu = inputSelectButton->customMenuWindow()->menuView;
    menu->enableSelectedTextFormatting = true;
    // The list of sources is read again at each change; the block hides while neither the menu
    // nor the knob shows.
    sourceBinding = MenuBinding::bind(inputSelectButton, BoundChoice::of(monitor->source()), {.refill = true});
    // The menu is wider than its button, 88 against 70.
    menu->setFrameSize({88, inputSelectButton->frame().height()});
    // Whether the block is hidden depends on the source as well as the level, so a change of
    // source must run hardwareSync too, once the menu shows the new choice.
    sourceBinding->afterShow(sync);
    addSubview(inputSelectButton);

    gainKnob = std::make_shared<CustomSlider>(appkit::Rect{9, 44, 56, 57}, "input-gain-knob", 57);
    gainKnob->setFrameOrigin({9, 44});
    addSubview(gainKnob);
    // The knob shows while the level reads.
    gainBinding = SliderBinding::bind(gainKnob, monitorKnobPosition(monitor),
                                      {.hideUnread = false, .shownWhen = monitorLevelReads(monitor), .refused = [weak] {
                                           if (auto block = weak.lock()) block->hardwareSync();
                                       }});

    const std::pair<std::shared_ptr<CustomButton>&, const char*> toggles[] = {
        {muteButton, "Mute"}, {dimButton, "Dim"}, {sumButton, "Sum To Mono"}};
    for (const auto& [button, toolTip] : toggles) {
        button->setToolTip(toolTip);
        button->radius = 0;
        button->canToggle = true;
        button->textColor = appkit::Color::rgb255(166, 168, 171);
        button->textColorToggled = appkit::Color::rgb255(34, 31, 31);
        addSubview(button);
    }

    // The switches write the monitor's flags; a refused write shows the block again at once
    // rather than the click's state. The mute also relights the toolbar's mute-all.
    switches = MonitorSwitches::bind(monitor, muteButton, dimButton, sumButton,
                                     {.afterMute = [] {
                                          // The main window may be absent, in which case only the
                                          // monitor's own mute changes.
                                          if (auto* commands = mainWindowCommands()) commands->updateMuteAllButton();
                                      }});

    // The level and the three flags: after their bindings show them.
    gainBinding->afterShow(sync);
    for (const auto& binding : {switches.mute, switches.dim, switches.sum}) binding->afterShow(sync);
    if (auto system = firstSystemDevice()) subscriptions_.add(system->_controlFocus(), "FacetControl", sync);

    const std::string label = labelText();
    // The last character of the label picks the headphone keys: a label ending in 1 gives index 0,
    // and any other ending, or an empty label, gives index 1. The empty test comes first because
    // back() on an empty string is undefined. The unit letter is a prefix, so it does not disturb
    // the ending of a named output.
    defineHelpRegions(monitor->type(), !label.empty() && label.back() == '1' ? 0 : 1);
    // Comes last because it uses the knob and the bound source, and gives the block its icon, ring
    // and visibility before any change arrives.
    hardwareSync();
}

// An absent text empties the label instead of leaving the former one.
void EssentialsMonitorBlock::checkLabel(const std::optional<std::string>& text, appkit::TextField& label) {
    label.setStringValue(text.value_or(""));
}

void EssentialsMonitorBlock::defineHelpRegions(MonitorControlType type, int monitorIndex) {
    // The index counts only for outputs other than Main: 0 gives keys such as HP1MuteButton, and
    // any other value gives HP2MuteButton. Main gives MainMuteButton whatever the index.
    const std::string prefix = type == MonitorControlType::Main ? "Main" : monitorIndex == 0 ? "HP1" : "HP2";
    inputSelectButton->setHoverHelpKey(prefix + "SourceDropdown");
    gainKnob->setHoverHelpKey(prefix + "OutputLevel");
    muteButton->setHoverHelpKey(prefix + "MuteButton");
    dimButton->setHoverHelpKey(prefix + "DimButton");
    sumButton->setHoverHelpKey(prefix + "SumToMonoButton");
}

void EssentialsMonitorBlock::hardwareSync() {
    const bool isMain = monitor->type() == MonitorControlType::Main;

    // A monitor without a level setting and one whose level does not read are treated alike from
    // here on.
    const auto level = monitor->Level_() ? monitor->Level_()->value() : std::nullopt;
    if (!level) {
        // Without a level the main output trades its speaker icon for another one; the branch
        // below brings the speaker back when the level reads again.
        if (isMain) micImage = toolkitImageOrEmpty("altSectionLineIcon");
    } else {
        gainKnob->setNeedsDisplay(true);
        if (isMain) micImage = toolkitImageOrEmpty("output-icon-speaker");
    }

    showKnobFocus(*gainKnob, monitor->getFocusNumber(), monitor->owner());

    // Either a selected source or a readable level is enough to keep the block. layoutStackOfViews
    // gives a hidden block no room, so the strip closes up over it at its next layout.
    setHidden(!monitor->source()->selectedIndex() && !level);
    setNeedsDisplay(true);
}

void EssentialsMonitorBlock::drawRect(const appkit::Rect& dirty) {
    // The background fills the dirty rectangle, so it has to be painted before the icon or it
    // would cover it.
    drawEssentialsBlockBackground(dirty, frame().width());
    drawEssentialsIcon(micImage, {monitor->type() == MonitorControlType::Main ? 76.0 : 75.0, 22});
}

}  // namespace zelmar
