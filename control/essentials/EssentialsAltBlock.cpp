/*
 * Fills one block place with either of two faces: three speaker-set buttons, or a source menu with
 * a stereo meter. Constructors create the main controls, and make() then calls build(), which
 * needs shared_from_this() and so works only once a shared_ptr owns the block. Later changes come
 * in through binding callbacks and subscriptions that hold the block weakly. The speaker-set block
 * answers them by calling its holder's layout(), where the choice between the two faces is made.
 */
#include "control/essentials/EssentialsAltBlock.h"

#include "catalogue/ElementRules.h"
#include "control/access/AudioDevices.h"
#include "control/binding/ButtonBinding.h"
#include "control/binding/MenuBinding.h"
#include "control/binding/SpeakerSetSwitches.h"
#include "control/essentials/EssentialsWindow.h"
#include "control/toolkit/CustomMenuView.h"
#include "control/toolkit/CustomMenuWindow.h"
#include "control/toolkit/ToolkitResources.h"
#include "control/toolkit/Ui.h"
#include "device-model/AudioDevice.h"
#include "platform/appkit/FontTable.h"

namespace zelmar {

namespace {

// A mode that could not be read counts as feeding no sets, so the callers need no separate test
// for it.
bool feedsSpeakerSets(std::optional<uint32_t> mode) { return mode && catalogue::speakerSetsFed(*mode) != 0; }

// A title is plain text: neither editable nor selectable, so a click on it starts no edit session.
std::shared_ptr<CustomTextView> blockTitle(appkit::Rect frame, const std::string& text) {
    auto title = std::make_shared<CustomTextView>(frame, false);
    title->setEditable(false);
    title->setSelectable(false);
    title->setTextColor(appkit::Color::white());
    title->setStringValue(text);
    title->setFont(appkit::fonts::helveticaNeue(10));
    return title;
}

}  // namespace

// ---- Speaker sets ---------------------------------------------------------------------------------

std::shared_ptr<EssentialsSpeakerSetBlock> EssentialsSpeakerSetBlock::make(
    const std::shared_ptr<CoreAudioSpeakerSetProperty>& speakerSet,
    const std::shared_ptr<CoreAudioTripletProperty>& mode) {
    auto block = std::make_shared<EssentialsSpeakerSetBlock>(speakerSet, mode);
    block->build();
    return block;
}

EssentialsSpeakerSetBlock::EssentialsSpeakerSetBlock(const std::shared_ptr<CoreAudioSpeakerSetProperty>& speakerSet,
                                                     const std::shared_ptr<CoreAudioTripletProperty>& mode)
    : speakerSetMask(speakerSet), mainOutMode(mode) {
    const appkit::Color fill = appkit::Color::rgb255(62, 62, 66);
    auto button = [&](int n, const std::string& digit) {
        // The buttons stack downwards by height plus margin: 38 for n = 0, 38 + 29 = 67 for n = 1
        // and 96 for n = 2. The digit in the image names is one higher than n, so button 0 uses
        // "spSetON1" and "spSet1".
        const double y = AltDimensions::topMargin + n * (AltDimensions::buttonHeight + AltDimensions::buttonMargin);
        return std::make_shared<CustomImageButton>(
            appkit::Rect{AltDimensions::rightMargin, y, AltDimensions::buttonWidth, AltDimensions::buttonHeight}, fill,
            "spSetON" + digit, "spSet" + digit);
    };
    mainButton = button(0, "1");
    alt1Button = button(1, "2");
    alt2Button = button(2, "3");
    setFrameSize({ui::eBlockWidth, ui::eBlockHeight});
}

void EssentialsSpeakerSetBlock::build() {
    auto self = std::static_pointer_cast<EssentialsSpeakerSetBlock>(shared_from_this());
    isSpeakerSetBlock = false;

    channelLabel = blockTitle({0, -2, frame().width(), 16}, "Speaker Sets");
    addSubview(channelLabel);
    channelLabel->setHoverHelpKey("SpeakerSetSelection");

    // The buttons stand for the speaker sets of the mask (SpeakerSetSwitches.h).
    for (const auto& button : {mainButton, alt1Button, alt2Button}) {
        button->radius = 2;
        button->canToggle = true;
        button->setCustomFont(appkit::fonts::helveticaNeue(9));
        button->textColor = appkit::Color::rgb255(166, 168, 171);
        button->textColorToggled = appkit::Color::rgb255(34, 31, 31);
        button->textOffsetY = 2;
        button->canHover = true;
        button->buttonColorHover = appkit::Color::rgb255(82, 82, 85);
        button->buttonColorOn = appkit::Color::rgb255(166, 168, 171);
        addSubview(button);
        button->setHoverHelpKey("SpeakerSetSelection");
    }
    // The order of this list ties each button to its set, main first. The hook below and the one
    // in EssentialsAltBlock::make() both call back() on the result, so it must not be empty.
    setBindings = bindSpeakerSets(speakerSetMask, {mainButton, alt1Button, alt2Button}, mainOutMode);

    // This first sync runs before the block has a holder, so it sets only the block's own
    // visibility; the holder calls layout() itself once both faces are in place.
    hardwareSync();

    // The callbacks hold the block weakly because the block owns the bindings that run them; a
    // shared_ptr here would keep the block alive through its own members.
    std::weak_ptr<EssentialsSpeakerSetBlock> weak = self;
    const auto refresh = [weak] {
        if (auto block = weak.lock()) block->hardwareSync();
    };
    // The mask and the mode through their bindings (after the last of the three shows them); the
    // rest directly.
    setBindings.back()->afterShow(refresh);
    for (const auto& device : audioDevices) {
        if (!device) continue;
        // A device whose speaker set is the very object this block is bound to is passed over, as
        // the binding's callback already refreshes for it. The comparison is by pointer, not by
        // value.
        if (device->speakerSet() != speakerSetMask) subscriptions_.add(device->speakerSet(), "FacetControl", refresh);
        subscriptions_.add(device->auxOutSource(), "FacetControl", refresh);
    }
}

void EssentialsSpeakerSetBlock::hardwareSync() {
    updateMainOutMode();
    setNeedsDisplay(true);
}

// An unread mode leaves the block's own hidden flag as it was. The holder still lays out
// afterwards and has the last word, since its layout() sets the same flag from the mode and the
// alternate source.
void EssentialsSpeakerSetBlock::updateMainOutMode() {
    // The buttons show as their bindings find the mode; the block goes with them.
    if (const auto mode = mainOutMode->currentID()->value()) setHidden(!feedsSpeakerSets(mode));
    // There is no holder while build() runs, hence the null test.
    if (auto* holder = superview()) holder->layout();
}

void EssentialsSpeakerSetBlock::drawRect(const appkit::Rect& dirty) {
    drawEssentialsBlockBackground(dirty, frame().width());
}

// ---- Alternate source -----------------------------------------------------------------------------

std::shared_ptr<EssentialsAltSourceBlock> EssentialsAltSourceBlock::make(const std::shared_ptr<CoreAudioNestedProperty>& master) {
    auto block = std::make_shared<EssentialsAltSourceBlock>(master);
    block->build();
    return block;
}

EssentialsAltSourceBlock::EssentialsAltSourceBlock(const std::shared_ptr<CoreAudioNestedProperty>& source)
    : master(source) {
    // The menu button is made here rather than in build() because build() takes the title's place
    // from its frame: x 2 and width 70.
    inputSelectButton = std::make_shared<CustomMenuButton>(appkit::Rect{2, 23, 70, 16}, "Setting",
                                                           appkit::Color::black(), appkit::Color::white());
    setFrameSize({ui::eBlockWidth, ui::eBlockHeight});
}

void EssentialsAltSourceBlock::build() {
    auto self = std::static_pointer_cast<EssentialsAltSourceBlock>(shared_from_this());
    const appkit::Rect menuFrame = inputSelectButton->frame();
    channelLabel = blockTitle({menuFrame.x(), -2, menuFrame.width(), 14}, "Alt");
    addSubview(channelLabel);

    // The member holds the speaker picture here, whatever its name says; drawRect() paints it, and
    // an empty image is simply not drawn.
    micImage = toolkitImageOrEmpty("output-icon-speaker");

    meter = std::make_shared<Meter>(MeterType::stereo);
    meter->setHeights(70);
    meter->descriptor = "MeterBlock";
    meter->setHoverHelpKey("OutputLevelMeter");
    meter->setFrameOrigin({76, 49});
    meter->setBackdrop(essentialsBlockBackground());
    addSubview(meter);

    std::weak_ptr<EssentialsAltSourceBlock> weak = self;
    // The list of sources is read again at each change.
    const auto sync = [weak] {
        if (auto block = weak.lock()) block->hardwareSync();
    };
    sourceBinding = MenuBinding::bind(inputSelectButton, BoundChoice::of(master), {.refill = true, .keepUnread = true});
    // The hook runs after the menu has shown its value, so hardwareSync() then decides whether the
    // button stays in the block.
    sourceBinding->afterShow(sync);
    addSubview(inputSelectButton);
    inputSelectButton->setHoverHelpKey("AltSourceDropdown");

    // The button was added just above, but this call takes it out again at once if the source has
    // no selected index.
    hardwareSync();
}

// The button is taken out of the block rather than hidden. The inputSelectButton member keeps it
// alive meanwhile, so a later sync can put the same button, with its binding, back.
void EssentialsAltSourceBlock::hardwareSync() {
    if (master->selectedIndex()) {
        addSubview(inputSelectButton);
    } else {
        inputSelectButton->removeFromSuperview();
    }
    setNeedsDisplay(true);
}

void EssentialsAltSourceBlock::drawRect(const appkit::Rect& dirty) {
    // The background goes first, as it would paint over the icon.
    drawEssentialsBlockBackground(dirty, frame().width());
    drawEssentialsIcon(micImage, {77, 22});
}

// ---- The alternate block --------------------------------------------------------------------------

std::shared_ptr<EssentialsAltBlock> EssentialsAltBlock::make(const std::shared_ptr<CoreAudioSpeakerSetProperty>& speakerset,
                                                             const std::shared_ptr<CoreAudioTripletProperty>& mainOutMode,
                                                             const std::shared_ptr<CoreAudioNestedProperty>& altSource) {
    auto block = std::make_shared<EssentialsAltBlock>();
    // Both faces are made before either is added, because layout() does nothing until spk and alt
    // are both set. They have the same size as this block and are given no origin of their own, so
    // they share one place and only one of them should be visible.
    block->spk = EssentialsSpeakerSetBlock::make(speakerset, mainOutMode);
    block->alt = EssentialsAltSourceBlock::make(altSource);
    block->setFrameSize({ui::eBlockWidth, ui::eBlockHeight});
    block->addSubview(block->spk);
    block->addSubview(block->alt);
    // The faces synced themselves before they had a holder, so those syncs could not reach this
    // layout(); the face is chosen here.
    block->layout();
    // A new mode changes what the window can show: after the speaker-set block has switched its
    // face (its buttons' bindings follow the mode), the window takes its new limits.
    block->spk->setBindings.back()->afterShow([] {
        // The window is looked up at each call and may be absent, for instance while the block is
        // built before any window exists.
        if (auto window = controllerEssentialsWindow()) window->setMinAndMaxWindowSize();
    });
    return block;
}

void EssentialsAltBlock::layout() {
    // A block made with the plain constructor has no faces yet, and the tests below would go
    // through null pointers.
    if (!spk || !alt) return;
    // The speaker sets come first: when the mode feeds them, the alternate source is not even
    // asked. Both this branch and the next show the holder again, because the last one may have
    // hidden it.
    if (feedsSpeakerSets(spk->mainOutMode->currentID()->value())) {
        spk->setHidden(false);
        alt->setHidden(true);
        setHidden(false);
    } else if (alt->master->selectedIndex()) {
        spk->setHidden(true);
        alt->setHidden(false);
        setHidden(false);
    } else {
        // With neither face to show, only the holder is hidden. The flags of the faces stay as
        // they were, which does no harm since the other branches set both again.
        setHidden(true);
    }
}

}  // namespace zelmar
