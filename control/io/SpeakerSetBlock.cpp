/*
 * Builds and updates one sidebar block with two faces, a row of speaker-set toggles or a source
 * menu, and picks between them from the main output mode. make() constructs the block and then
 * runs build(), which adds the controls and binds them to the unit's properties. After the menu's
 * binding has shown a change, updateMainOutMode() sets the block's visibility and size and has its
 * parent lay out again. A separate subscription drives the offline state. The callbacks hold the
 * block weakly, so they do nothing once it is gone.
 */
#include "control/io/SpeakerSetBlock.h"

#include "catalogue/ElementRules.h"
#include "control/binding/ButtonBinding.h"
#include "control/binding/MenuBinding.h"
#include "control/binding/SpeakerSetSwitches.h"
#include "control/io/MonitorOutputBlock.h"
#include "control/toolkit/BlockStyle.h"
#include "control/toolkit/ToolkitResources.h"
#include "control/toolkit/Ui.h"
#include "device-model/AudioDevice.h"
#include "platform/appkit/FontTable.h"
#include "platform/appkit/GraphicsContext.h"

namespace zelmar {

namespace {
appkit::Color rgb(double r, double g, double b) { return appkit::Color::rgb255(r, g, b); }
}  // namespace

std::shared_ptr<SpeakerSetBlock> SpeakerSetBlock::make(const std::shared_ptr<CoreAudioNestedProperty>& source,
                                                       EOutputDisplaySetup, int64_t deviceIndex,
                                                       const std::shared_ptr<CoreAudioSpeakerSetProperty>& speakerSet,
                                                       const std::shared_ptr<CoreAudioTripletProperty>& mainOutMode) {
    auto block = std::make_shared<SpeakerSetBlock>(source, deviceIndex, speakerSet, mainOutMode);
    // Kept out of the constructor because build() takes a shared pointer to the block itself,
    // which exists only after make_shared has returned.
    block->build();
    return block;
}

SpeakerSetBlock::SpeakerSetBlock(std::shared_ptr<CoreAudioNestedProperty> source, int64_t deviceIndex,
                                 std::shared_ptr<CoreAudioSpeakerSetProperty> speakerSet,
                                 std::shared_ptr<CoreAudioTripletProperty> mainOutMode)
    : CustomNSView(appkit::Rect{}),
      deviceIndex(deviceIndex),
      source(std::move(source)),
      speakerSetMask(std::move(speakerSet)),
      mainOutMode(std::move(mainOutMode)) {
    inputSelectButton = std::make_shared<CustomMenuButton>(appkit::Rect{8, 6, 132, 16}, "Playback 1-2",
                                                           appkit::Color::black(), appkit::Color::white());
    // Centres the 22-point-high buttons: in a block 49 high, 27 points are shared between the
    // space above and below.
    const double y = (ui::monitorAltBlockHeight - 22) / 2;
    auto speakerButton = [&](double x, const std::string& digit) {
        // The digit picks the pair of images, so "1" uses spSetON1 and spSet1.
        return std::make_shared<CustomImageButton>(appkit::Rect{x, y, ui::monitorSidebarButtonWidth, 22}, rgb(62, 62, 66),
                                                   "spSetON" + digit, "spSet" + digit);
    };
    mainButton = speakerButton(ui::monitorSidebarButton1X, "1");
    alt1Button = speakerButton(ui::monitorSidebarButton2X, "2");
    alt2Button = speakerButton(ui::monitorSidebarButton3X, "3");
    setWantsLayer(true);
    iconImage = toolkitImageOrEmpty("altSectionLineIcon");
}

void SpeakerSetBlock::build() {
    auto self = sharedAs<SpeakerSetBlock>();
    std::weak_ptr<SpeakerSetBlock> weak = self;
    // The buttons stand for the speaker sets of the mask (SpeakerSetSwitches.h).
    for (const auto& button : {mainButton, alt1Button, alt2Button}) {
        blocks::styleBlockButton(*button);
        button->buttonColorOn = rgb(166, 168, 171);
        addSubview(button);
        button->setHoverHelpKey("SpeakerSetSelection");
    }
    setBindings = bindSpeakerSets(speakerSetMask, {mainButton, alt1Button, alt2Button}, mainOutMode);
    addSubview(inputSelectButton);
    // The menu is filled again at each change of the source, before its binding shows the choice.
    // A pick is written even while the unit's source is not in the list (the menu shows while the
    // source reads at all, and the main-output mode feeds no speaker sets; a mode that cannot be
    // read leaves it as it shows), and a refused pick shows the source the unit kept at once.
    const auto updateFace = [weak] {
        if (auto block = weak.lock()) block->updateMainOutMode();
    };
    std::weak_ptr<CoreAudioTripletProperty> weakMode = mainOutMode;
    std::weak_ptr<CoreAudioNestedProperty> weakSource = source;
    const auto menuShown = [weakMode, weakSource]() -> std::optional<bool> {
        auto m = weakMode.lock();
        auto s = weakSource.lock();
        // Three outcomes: an unread mode gives no answer, a mode that feeds speaker sets gives
        // false even if the source reads, and any other mode gives true only if the source reads.
        // The source test asks whether there is a value, so a source ID of 0 still counts.
        const auto id = m ? m->currentID()->value() : std::nullopt;
        if (!id) return std::nullopt;
        return catalogue::speakerSetsFed(*id) == 0 && s && s->currentID()->value();
    };
    sourceBinding = MenuBinding::bind(inputSelectButton, BoundChoice::of(source),
                                      {.refill = true, .keepUnread = true, .shownWhen = menuShown, .writeUnread = true});
    // The mode through the menu's binding: the block's layout follows after the menu shows.
    sourceBinding->follow(mainOutMode);
    sourceBinding->afterShow(updateFace);
    inputSelectButton->setHoverHelpKey("AltSourceDropdown");
    // Sets the first visibility and size directly, without relying on the binding's hook to have
    // run.
    updateMainOutMode();

    // Without an owner at this point there is no offline flag to follow; the call below still
    // settles the state once.
    if (auto owner = ownerDevice())
        subscriptions_.add(owner->offline()->theUInt32Property(), "FacetControl", [weak] {
            if (auto block = weak.lock()) block->updateOffline();
        });
    updateOffline();
}

std::shared_ptr<AudioDevice> SpeakerSetBlock::ownerDevice() const {
    // The mask must not be null. The result is null when the mask has no owner or its owner is not
    // an AudioDevice.
    return std::dynamic_pointer_cast<AudioDevice>(speakerSetMask->owner());
}

void SpeakerSetBlock::updateOffline() {
    setOffline(monitorUnitOffline(ownerDevice()));
    setNeedsLayout(true);
}

void SpeakerSetBlock::hardwareSync() {
    updateMainOutMode();
    setNeedsDisplay(true);
}

std::optional<uint32_t> SpeakerSetBlock::mode() const { return mainOutMode->currentID()->value(); }

void SpeakerSetBlock::updateMainOutMode() {
    // Visibility comes before the parent's layout because the stacking leaves out hidden blocks;
    // the other way round the section would be laid out for the previous mode. During build()
    // there is no superview yet and that step is skipped.
    setHidden(needsToBeHidden());
    setFrameSize({ui::monitorSidebarWidth, ui::monitorAltBlockHeight});
    if (auto* section = superview()) section->layout();
    setNeedsDisplay(true);
}

bool SpeakerSetBlock::needsToBeHidden() const {
    // The order decides: an unread mode hides the block whatever the source says, and a
    // speaker-set mode shows it even when the source does not read. Only the menu face depends on
    // the source.
    if (!mode()) return true;
    if (isSpeakerSetBlock()) return false;
    return !source->currentID()->value();
}

bool SpeakerSetBlock::isSpeakerSetBlock() const {
    const auto m = mode();
    // Also false for an unread mode, so callers that must tell "menu face" from "not known" check
    // mode() as well, as drawRect() does.
    return m && catalogue::speakerSetsFed(*m) != 0;
}

double SpeakerSetBlock::blockHeight() const { return ui::monitorAltBlockHeight; }

void SpeakerSetBlock::drawRect(const appkit::Rect& dirtyRect) {
    auto* g = appkit::GraphicsContext::current();
    if (!g) return;
    g->setFillColor(MonitorBlock::background());
    g->fillRect(dirtyRect);
    // The background is painted for both faces, but the icon and the caption belong to the menu
    // face alone and would otherwise lie under the speaker buttons.
    if (!mode() || isSpeakerSetBlock()) return;
    drawMonitorIcon(iconImage, {111, 28});
    drawMonitorCaption("Alt", {21, 27, 20, 20},
                {appkit::fonts::helveticaNeue(9), appkit::Color::white(), appkit::TextAlignment::Left});
}

}  // namespace zelmar
