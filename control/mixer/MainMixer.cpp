/*
 * Builds and runs the main mix block of one mixer strip, for an input or for a master, whose block
 * is wider, has a meter and leaves out solo and pan. build() makes the controls and ties them to
 * channel properties through bindings: user input goes through a binding to the channel, and the
 * channel's value comes back through the binding's show step. Show steps are chained, so the fader
 * refreshes the typed level, the typed level refreshes the cap picture, and the stereo link lays
 * out the page again. Pair logic rests on numbering: odd elements, whose strip index is even, are
 * left sides.
 */
#include <algorithm>
#include <cmath>

#include "catalogue/ModelFacts.h"
#include "control/access/DeviceLookups.h"
#include "control/access/MainWindowFocus.h"
#include "control/access/StereoPairLabel.h"
#include "control/binding/ButtonBinding.h"
#include "control/binding/FieldBinding.h"
#include "control/binding/SliderBinding.h"
#include "control/binding/TextBinding.h"
#include "control/binding/ValueTexts.h"
#include "control/mixer/MainMixer.h"
#include "control/mixer/MixerMainView.h"
#include "control/mixer/MixerStyle.h"
#include "control/toolkit/ToolkitResources.h"
#include "control/toolkit/Ui.h"
#include "device-model/AudioDevice.h"
#include "platform/appkit/FontTable.h"
#include "platform/appkit/TextView.h"

namespace zelmar {

using mixer::rgb;

namespace {

}  // namespace

MainMixer::MainMixer(std::shared_ptr<AudioInputChannel> ch, int index) : channelIndex(index), channel(std::move(ch)) {}

// Works in two steps because build() calls sharedAs(), which needs a shared_ptr that already owns
// the block. The constructor only stores its arguments, so a block made without build() has null
// controls and bindings.
std::shared_ptr<MainMixer> MainMixer::make(const std::shared_ptr<AudioInputChannel>& channel, int index) {
    auto block = std::make_shared<MainMixer>(channel, index);
    block->build();
    return block;
}

bool MainMixer::isMaster() const { return channel->hardwareType == HardwareChannelType::isMaster; }

// These three look their entry up on every call instead of keeping it, so a binding that goes
// through them gets whatever the channel's lists hold at that moment. The result may be null, and
// callers must expect that.
std::shared_ptr<SliderPropertyProtocol> MainMixer::fader() const { return mixer::mixEntry(channel->faders(), 0); }
std::shared_ptr<SliderPropertyProtocol> MainMixer::pan() const { return mixer::mixEntry(channel->pans(), 0); }
std::shared_ptr<ZelmarMixerMuteControl> MainMixer::mute() const { return mixer::mixEntry(channel->mutes(), 0); }

// A first input of 0 stands for no such pair, and so does a channel whose owner cannot be found.
// With a first input of 9, elements 9 and 10 match and 11 does not. Without the test against 0,
// element 1 would match as 0 + 1.
bool MainMixer::isFixedPair() const {
    auto owner = devices::ownerDevice(*channel);
    const uint32_t first = owner ? catalogue::modelFacts(owner->zelmarModel()).fixedPairInput : 0;
    return first != 0 && (channel->element == first || channel->element == first + 1);
}

// Runs once, from make(). The order matters: a control must exist before it is bound, the typed
// level's binding must exist before the fader's show step can use it, and nameLabel must have its
// final value before populate() binds it.
void MainMixer::build() {
    auto self = sharedAs<MainMixer>();
    // The handlers below capture this weak pointer. The block owns the bindings that receive them,
    // so a shared pointer kept there would form a cycle and the block would never be freed.
    std::weak_ptr<MainMixer> weak = self;
    const bool master = isMaster();

    // The buttons, then the block.
    muteButton = std::make_shared<TripleCustomButton>(appkit::Rect{10, 210, 24, 22}, "M", mixer::muteOn());
    soloButton = std::make_shared<TripleCustomButton>(appkit::Rect{40, 210, 24, 22}, "S", mixer::soloOn());
    // Made for every block, even where it is not added as a subview further down: its binding and
    // the column's layout use the pointer without a null check.
    monoStereoButton = std::make_shared<CustomImageButton>(appkit::Rect{10, 238, 54, 14}, mixer::buttonOff(),
                                                           "input-aux-mixer-stereo-rings", "input-aux-mixer-mono-ring");
    masterLabel = std::make_shared<CustomNSTextView>(appkit::Rect{});
    const double width = master ? ui::masterChannelStripWidth : ui::channelStripWidth;
    // The origin is provisional. The strip's layout() later moves the block to x 0 at its place in
    // the stack and uses the height set here to position what follows.
    setFrame({100, 100, width, ui::mixer0Height});
    setWantsLayer(true);
    descriptor = "MainMixerBlock";

    // The background picture.
    auto background = std::make_shared<appkit::ImageView>(master ? appkit::Rect{8, 31, 98, 244} : appkit::Rect{8, 7, 58, 268});
    background->setImage(toolkitImageOrEmpty(master ? "input-master-mixer-background" : "input-main-mixer-background"));
    background->setImageAlignment(appkit::ImageAlignment::TopLeft);
    addSubview(background);

    // Mute, solo, stereo link.
    if (master) muteButton->setFrameOrigin({50, 210});
    const std::pair<std::shared_ptr<CustomButton>, const char*> buttons[] = {
        {muteButton, "Mute"}, {soloButton, "Solo"}, {monoStereoButton, "Mono/Stereo"}};
    for (const auto& [b, tip] : buttons) {
        b->setToolTip(tip);
        mixer::styleBlockButton(*b);
    }
    muteButton->styleMute();
    addSubview(muteButton);
    muteButton->setHoverHelpKey(master ? "MixerMasterMuteButton" : "ChannelMuteButton");
    soloButton->styleSolo();
    if (!master) {
        addSubview(soloButton);
        soloButton->setHoverHelpKey("Mix1SoloButton");
    }
    monoStereoButton->fakeToggle = true;
    monoStereoButton->radius = 3;
    const auto guitar = channel->isGuitarChannel()->value();
    // A value read from the channel decides alone, for a master as well: true adds the button,
    // false leaves it out. Without a value, an input gets the button and a master does not.
    if (guitar ? *guitar : !master) addSubview(monoStereoButton);
    if (!master) monoStereoButton->setHoverHelpKey("MonoStereoChannelButton");

    // The fader.
    faderSlider = std::make_shared<FaderSlider>(appkit::Rect{26, 45, 22, 165}, "input-fader-cap-main", 49);
    // The cap travels the 134 points of the scale.
    faderSlider->faderRect = {0, 0, 22, 31};
    // The numbers depend on each other: the slider is 165 points high and the cap 31, which leaves
    // 165 - 31 = 134 points of travel, the height of this track. The track starts at 15, about
    // half a cap, so the cap's middle runs along it. Change the three together.
    faderSlider->backgroundRect = {10, 15, 2, 134};
    faderSlider->backgroundColor = mixer::muteOn();
    auto ch = channel;
    addSubview(faderSlider);
    faderSlider->setHoverHelpKey(master ? "MixerMasterFader" : "ChannelFader");

    // The typed level.
    faderLabel = std::make_shared<CustomTextView_Gain>(appkit::Rect{0, 34, width, 15}, nullptr, true);
    faderLabel->setEditable(true);
    faderLabel->setSelectable(true);
    faderLabel->setTextColor(mixer::valueText());
    faderLabel->setFont(appkit::fonts::helveticaNeue(11));
    // The handler is registered under the same string that setAction() gives the field below. The
    // two must stay identical, or a commit in the field no longer reaches faderLabelAction().
    setActionHandler("faderLabelAction:", [weak](appkit::Object*) {
        if (auto b = weak.lock()) b->faderLabelAction();
    });
    faderLabel->setTarget(self);
    faderLabel->setAction("faderLabelAction:");
    addSubview(faderLabel);
    // A typed level is held within the fader's range (-60 to +6 dB); then the strip shows what
    // the unit holds.
    faderFieldBinding = FieldBinding::bind(faderLabel, FieldBinding::Source([weak]() -> BoundNumber {
                                               auto b = weak.lock();
                                               return BoundNumber::of(b ? b->fader() : nullptr, [] {
                                                   return std::optional(std::pair{-60.0, 6.0});
                                               });
                                           }),
                                           {.text = typedLevelText,
                                            .keepUnread = true,
                                            .endEditing = [weak] {
                                                if (auto b = weak.lock()) returnFocusToMainWindow(*b);
                                            }});
    // Second link of the show chain. hardwareSync() sets only the cap picture and shows no
    // binding, so the chain ends there instead of looping.
    faderFieldBinding->afterShow([weak] {
        if (auto b = weak.lock()) b->hardwareSync();
    });
    if (master) {
        faderSlider->setFrameOrigin({66, 45});
        // The slider now spans x 66 to 88. The field is 22 + 12 = 34 points wide and spans 60 to
        // 94, so both are centred on 77.
        faderLabel->setFrame({60, 31, faderSlider->frame().width() + 12, 15});
    }

    // The second name (a master's fixed "Master", whose name field is its title, below); its
    // binding is made by populate().
    auto second = std::make_shared<CustomTextView>(appkit::Rect{0, 260, width, 15}, true);
    // On a master this field is fixed text, so it gets no action. Making it editable alone would
    // not be enough, since populate() binds the title instead.
    if (master) {
        second->setEditable(false);
        second->setSelectable(false);
    } else {
        second->setEditable(true);
        second->setSelectable(true);
        setActionHandler("nameLabelAction:", [weak](appkit::Object*) {
            if (auto b = weak.lock()) b->nameLabelAction();
        });
        second->setTarget(self);
        second->setAction("nameLabelAction:");
    }
    second->setControlSize(appkit::ControlSize::Small);
    second->setTextColor(mixer::valueText());
    if (master) second->setStringValue("Master");
    second->setFont(appkit::fonts::helveticaNeueMedium(10));
    addSubview(second);
    if (!master) second->setHoverHelpKey("ChannelAuxLabel");
    // Final for an input but provisional for a master, where the title replaces it at the end. The
    // "Master" field then lives on as a subview only.
    nameLabel = second;

    // The pan (inputs only).
    panSlider = std::make_shared<PanSlider>(appkit::Rect{10, 8, 55, 16}, "pan-cap-aux", 49);
    panSlider->faderRect = {0, 0, 10, 16};
    panSlider->backgroundRect = {1, 8, 2, 2};
    panSlider->backgroundColor = mixer::muteOn();
    // Mute and solo write mix 0's entry and the channel's solo; a Command-click sets every input
    // alike. The stereo link writes the channel's.
    muteBinding = ButtonBinding::bind(muteButton, BoundState::of(weak, &MainMixer::mute), {.everyChannel = [weak](int64_t asked) {
        auto b = weak.lock();
        if (auto owner = b ? devices::ownerDevice(*b->channel) : nullptr) owner->muteAll(static_cast<muteState>(asked), 0);
    }});
    // Bound straight to the channel's property, and soloAll() takes no mix number, because solo
    // belongs to the channel and not to one of its mixes.
    soloBinding = ButtonBinding::bind(soloButton, BoundState::of(ch->solo()), {.everyChannel = [weak](int64_t asked) {
        auto b = weak.lock();
        if (auto owner = b ? devices::ownerDevice(*b->channel) : nullptr) owner->soloAll(static_cast<soloState>(asked));
    }});
    monoStereoBinding = ButtonBinding::bind(monoStereoButton, BoundState::of(ch->stereo()), {});
    // A new link changes the strip's names and cap, and the page's layout.
    monoStereoBinding->afterShow([weak] {
        if (auto b = weak.lock()) b->updateLayout();
    });
    // The fader and the pan show and write mix 0's entries: the pan's level in a tooltip as it
    // moves, the fader's on the cap (the typed level under it follows the fader). Option-click
    // centres the pan and sets the fader to 0 dB, Option-Command-click every input's alike.
    panBinding = SliderBinding::bind(panSlider, BoundPosition::of(weak, &MainMixer::pan),
                                     {.afterWrite = levelTooltip(panSlider, weak, &MainMixer::pan),
                                      .reset = [ch] {
                                          // The entry is looked up when the reset happens, and a
                                          // channel without a mix 0 entry is left alone. The
                                          // fader's reset below works the same way.
                                          if (auto p = mixer::mixEntry(ch->pans(), 0)) p->setValue(0.0);
                                      },
                                      .resetEvery = [ch](const ChangeAllowed& allowed) {
                                          if (auto owner = devices::ownerDevice(*ch)) owner->defaultAllPans(0, allowed);
                                      }});
    faderBinding = SliderBinding::bind(faderSlider, BoundPosition::of(weak, &MainMixer::fader),
                                       {.afterWrite = levelReadout(faderSlider, weak, &MainMixer::fader, tenthText),
                                        .reset = [ch] {
                                            if (auto f = mixer::mixEntry(ch->faders(), 0)) f->setValue(0.0);
                                        },
                                        .resetEvery = [ch](const ChangeAllowed& allowed) {
                                            if (auto owner = devices::ownerDevice(*ch)) owner->defaultAllFaders(0, allowed);
                                        }});
    // First link of the show chain: each time the fader is shown, the typed level is shown again
    // from the same mix entry. The binding called here was created above, so it can be used
    // without a check.
    faderBinding->afterShow([weak] {
        if (auto b = weak.lock()) b->faderFieldBinding->show();
    });

    // An input is finished here. populate() comes last on both paths because it binds whatever
    // nameLabel points to at that moment.
    if (!master) {
        addSubview(panSlider);
        panSlider->setHoverHelpKey("ChannelPanControl");
        populate();
        return;
    }

    // A master's meter and its title on top.
    meter = std::make_shared<Meter>(MeterType::stereo);
    meter->setFrameOrigin({13, 31});
    meter->setHeights(171);
    meter->setBackdrop(mixer::blockBackground());
    addSubview(meter);
    meter->setHoverHelpKey("MixerMasterMeter");
    auto title = std::make_shared<CustomTextView>(appkit::Rect{0, 6, width, 14}, true);
    title->setEditable(false);
    title->setSelectable(false);
    title->setTextColor(mixer::titleText());
    title->setStringValue("Mixer 1");
    title->setFont(appkit::fonts::helveticaNeue(10));
    addSubview(title);
    // From here on nameLabel means the title, so populate() replaces "Mixer 1" with the channel's
    // own second name as soon as that can be read.
    nameLabel = title;
    populate();
}

// Needs nameLabel in place. The binding reads through shownName() and writes through writeName(),
// so the pair rules live in those two methods. The closing hardwareSync() gives the fader its
// first correct cap, as build() creates it with the mono picture.
void MainMixer::populate() {
    std::weak_ptr<MainMixer> weak = sharedAs<MainMixer>();
    // The second name; a typed one is written (to both inputs of a pair when typed on its left
    // strip), then the field shows what the unit holds.
    nameBinding = TextBinding::bind(nameLabel,
                                    TextBinding::Source([weak] {
                                        BoundText name;
                                        name.read = [weak]() -> std::optional<std::string> {
                                            auto b = weak.lock();
                                            return b ? std::optional(b->shownName()) : std::nullopt;
                                        };
                                        name.write = [weak](const std::string& text) {
                                            if (auto b = weak.lock()) b->writeName(text);
                                        };
                                        return name;
                                    }),
                                    {.keepUnread = true, .endEditing = [weak] {
                                         if (auto b = weak.lock()) returnFocusToMainWindow(*b);
                                     }});
    nameBinding->follow(channel->bottomLabel());
    nameBinding->follow(channel->stereo());
    // A pair's text is made from both names, so a change on the other input must refresh this
    // field too. A channel without a sibling follows just its own name and link.
    if (auto sibling = devices::siblingInput(channel)) nameBinding->follow(sibling->bottomLabel());
    hardwareSync();
}

// A link that cannot be read counts as none, and a master is never treated as linked. A single
// input gives its own name, or an empty text while that is unread. A pair needs the sibling and
// both names, otherwise the text stays empty.
std::string MainMixer::shownName() const {
    const auto linkedValue = channel->stereo()->value();
    const bool linked = linkedValue && !isMaster() && *linkedValue;
    if (!linked && !isFixedPair()) return channel->bottomLabel()->value().value_or("");
    std::string name;
    if (auto sibling = devices::siblingInput(channel)) {
        const bool leftSide = channel->element % 2 != 0;
        const auto own = channel->bottomLabel()->value(), other = sibling->bottomLabel()->value();
        // The left name goes first whichever strip asks: element 3 passes (own, other) and element
        // 4 passes (other, own), so both strips of the pair show the same text.
        if (own && other) name = leftSide ? stereoString(own, other) : stereoString(other, own);
    }
    return name;
}

void MainMixer::hardwareSync() {
    const bool master = isMaster();
    const auto linkedValue = channel->stereo()->value();
    // The fader cap.
    const bool stereoCap = linkedValue.value_or(false) || master;
    // Chosen again on every call, because the link can change while the strip exists. An unread
    // link gives an input the mono cap. Assigning the picture is a plain field write, so the
    // redraw is requested separately.
    faderSlider->capImage = toolkitImageOrEmpty(stereoCap ? "input-fader-cap-stereo-main" : "input-fader-cap-main");
    faderSlider->setNeedsDisplay(true);
}

// The link decides which strips of a pair are visible, so changing this block's cap is not enough:
// the whole page has to be arranged again.
void MainMixer::updateLayout() {
    hardwareSync();
    mixer::relayoutMixerPage();
}

void MainMixer::faderLabelAction() { faderFieldBinding->write(); }

void MainMixer::nameLabelAction() { nameBinding->write(); }

// Writes this strip's own input first, in every case. A name typed on the right strip of a pair
// stops there and leaves the left input's name as it was.
void MainMixer::writeName(const std::string& text) {
    channel->bottomLabel()->setValue(text);
    // The left strip of a pair names both inputs; a link that cannot be read counts as none.
    if (channelIndex % 2 == 0 && (channel->stereo()->value().value_or(false) || isFixedPair()))
        if (auto sibling = devices::siblingInput(channel)) sibling->bottomLabel()->setValue(text);
}

void MainMixer::drawRect(const appkit::Rect& dirtyRect) { mixer::fillBlockBackground(dirtyRect); }

}  // namespace zelmar
