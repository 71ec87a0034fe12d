/*
 * Draws and runs the column beside the mixer strips: captions for the strips' rows, a dot per mix
 * that shows or hides its row, a pre-fader dot in each shown row, and the button that opens the
 * input picker. Row positions are not stored but worked out from the block heights of the first
 * strip on the page, so the strips have to be laid out before this column. make builds the fixed
 * parts, populate the parts that depend on the number of mixes, and layout places both. Clicks
 * pass through MixerSidebar::clicked, which lays the column out again; layout and drawRect both
 * read the dots' states.
 */
#include "control/mixer/MixerLabelView.h"

#include "control/access/AudioDevices.h"
#include "control/access/DeviceLookups.h"
#include "control/access/DeviceViewAccess.h"
#include "control/access/MainWindowCommands.h"
#include "control/binding/ButtonBinding.h"
#include "control/mixer/ChannelInputBlock.h"
#include "control/mixer/MixerChannelStripView.h"
#include "control/mixer/MixerDeviceView.h"
#include "control/mixer/MixerInputView.h"
#include "control/mixer/MixerInputWindow.h"
#include "control/mixer/MixerMainView.h"
#include "control/mixer/MixerStyle.h"
#include "control/toolkit/Ui.h"
#include "device-model/AudioDevice.h"
#include "platform/appkit/FontTable.h"

namespace zelmar {

using mixer::rgb;

namespace {

// A row label of the column: small grey text on nothing, as wide as the column.
std::shared_ptr<CustomNSTextView> rowLabel(const std::string& text, appkit::TextAlignment alignment = appkit::TextAlignment::Center) {
    auto label = std::make_shared<CustomNSTextView>(appkit::Rect{0, 0, ui::channelStripWidth, 12});
    label->setBackgroundColor(appkit::Color::clear());
    label->setDrawsBackground(false);
    label->setFont(appkit::fonts::helveticaNeue(9));
    label->setTextColor(rgb(123, 123, 136));
    label->setAlignment(alignment);
    label->setString(text);
    return label;
}

// The first colour equals the column's background as drawRect fills it.
std::shared_ptr<SquareCircleButton> dotButton(const appkit::Color& on) {
    auto b = std::make_shared<SquareCircleButton>(appkit::Rect{0, 0, 16, 16}, rgb(26, 26, 28), on);
    b->buttonColorHover = mixer::buttonText();
    b->radius = 1;
    b->canToggle = true;
    b->setHovered(false);
    return b;
}

// The first strip of the mixer page's first column, if there is one.
std::shared_ptr<MixerChannelStripView> firstStrip() {
    // The view access, the page, its columns and their strips can each be absent, so callers must
    // handle null. Just the first column is looked at: if it is empty the result is null, even
    // when a later column has strips.
    if (!deviceViewAccess()) return nullptr;
    auto page = deviceViewAccess()->mixerView();
    if (!page || page->cV->mixerDeviceViews.empty()) return nullptr;
    const auto& strips = page->cV->mixerDeviceViews.front()->channelStrips;
    return strips.empty() ? nullptr : strips.front();
}

double blockHeight(const MixerChannelStripView& strip, size_t i) {
    // A block the strip does not have counts as 0, so that the sums of heights below still work.
    return i < strip.blocks.size() ? strip.blocks[i]->frame().height() : 0;
}

// Mix `mix`'s pre-fader switch of the system: the first unit's as it reads, written to every unit.
BoundState preFaderOfEveryUnit(size_t mix) {
    auto device = devices::firstDevice();
    std::shared_ptr<CoreAudioMixPreFaderBool> first;
    if (device && mix < device->mixerPreFaders().size()) first = device->mixerPreFaders()[mix];
    // Starts from the first unit's value, possibly null, and then replaces the write alone:
    // reading stays with one unit while writing reaches them all.
    BoundState s = BoundState::of(first);
    s.write = [mix](int64_t state) {
        // Walks the units present at the time of the click, not those present when the row was
        // built. A unit with fewer mixes is passed over.
        for (const auto& unit : audioDevices) {
            const auto& preFaders = unit->mixerPreFaders();
            if (mix < preFaders.size()) preFaders[mix]->setValue(state != 0);
        }
    };
    return s;
}

// Compares with the text shown in the row, so the names must be spelled as mixer::mixName returns
// them; another name gets an empty key.
std::string preHelpKey(const std::string& row) {
    if (row == "Mixer 2") return "Mixer2PreButton";
    if (row == "Mixer 3") return "Mixer3PreButton";
    if (row == "Mixer 4") return "Mixer4PreButton";
    if (row == "FX Send") return "FXSendPreButton";
    return "";
}

}  // namespace

// ---- InputSidebar -------------------------------------------------------------------------------

InputSidebar::InputSidebar(appkit::Rect frame)
    : CustomNSView(frame),
      analogLevelLabel(rowLabel("Analog Level")),
      timeGainLabel(rowLabel("Trim/Gain")),
      inputSettingsLabel(rowLabel("Input Settings")) {
    setWantsLayer(true);
    addSubview(analogLevelLabel);
    addSubview(timeGainLabel);
    addSubview(inputSettingsLabel);
}

void InputSidebar::layout() {
    CustomNSView::layout();
    // Without a strip on the page the labels stay where they are.
    auto strip = firstStrip();
    if (!strip) return;
    const auto& block = *strip->channelInputBlock;
    // These heights are relative to the strip's input block. They fit here because
    // MixerSidebar::layout puts this view's origin where that block begins.
    analogLevelLabel->setFrameOrigin({0, block.inputSelectButton->frame().minY()});
    const auto knob = block.gainKnob->frame();
    // Puts the label's top at the middle of the knob, rounded down to a whole point: a knob at 30
    // with a height of 45 gives 52.5, so 52.
    timeGainLabel->setFrameOrigin({0, std::floor(knob.minY() + knob.height() / 2)});
    inputSettingsLabel->setFrameOrigin({0, block.softLimitButton->frame().minY()});
}

// ---- MixerSidebar -------------------------------------------------------------------------------

MixerSidebar::MixerSidebar(appkit::Rect) : CustomNSView({0, 0, ui::channelStripWidth, 300}) {}

// The way to create the column: build takes a shared pointer to the object, which does not exist
// until the constructor is done, and layout uses the views that build makes.
std::shared_ptr<MixerSidebar> MixerSidebar::make(appkit::Rect frame) {
    auto column = std::make_shared<MixerSidebar>(frame);
    column->build();
    return column;
}

void MixerSidebar::build() {
    auto self = sharedAs<MixerSidebar>();
    inputSidebar = std::make_shared<InputSidebar>(appkit::Rect{0, 0, ui::channelStripWidth, ui::inputBlockHeight});

    hideMixerInputButton = std::make_shared<CustomButton>(appkit::Rect{0, 0, 60, 16}, "Channel View", rgb(123, 123, 137));
    hideMixerInputButton->textOffsetY = 2;
    hideMixerInputButton->radius = 2;
    hideMixerInputButton->font = appkit::fonts::helvetica(9);
    hideMixerInputButton->buttonColorOff = rgb(49, 49, 53);
    hideMixerInputButton->textColor = mixer::buttonText();
    hideMixerInputButton->canToggle = true;
    // Asks the panel whether it is open instead of trusting the button's toggled state;
    // showMixerInputWindow then sets the button to match. The weak pointer keeps the button from
    // owning the column that owns it.
    hideMixerInputButton->onClick = [weak = std::weak_ptr<MixerSidebar>(self)](CustomButton&) {
        if (auto column = weak.lock()) column->clicked([&] { column->showMixerInputWindow(!column->mixerInputWindow->isVisible()); });
    };
    addSubview(hideMixerInputButton);
    hideMixerInputButton->setHoverHelpKey("ChannelViewButton");

    // Has to exist before populate, which fills the picker inside it.
    mixerInputWindow = appkit::Window::make<MixerInputWindow>(
        appkit::Rect{0, 0, ui::setElsewhere, ui::channelViewHeight},
        appkit::WindowStyle::Titled | appkit::WindowStyle::Closable | appkit::WindowStyle::Miniaturizable, false);
    mixerInputController = std::make_shared<appkit::WindowController>(mixerInputWindow);

    setFrame({0, 0, ui::channelStripWidth, 300});
    setWantsLayer(true);
    addSubview(inputSidebar);
    panLabel = rowLabel("Mixer 1");
    fadeLabel = rowLabel("Fader");
    muteSoloLabel = rowLabel("Mute | Solo");
    monoStereoLabel = rowLabel("Mono | Stereo");
    for (const auto& l : {panLabel, fadeLabel, muteSoloLabel, monoStereoLabel}) addSubview(l);
}

// The old views are taken off the column before the lists are cleared, since clearing drops just
// the lists' own pointers and the views would stay on screen.
void MixerSidebar::populate() {
    auto self = sharedAs<MixerSidebar>();
    for (const auto& v : mixerLabels) v->removeFromSuperview();
    for (const auto& v : preLabels) v->removeFromSuperview();
    for (const auto& v : preButtons) v->removeFromSuperview();
    for (const auto& v : mixerButtonLabels) v->removeFromSuperview();
    for (const auto& v : mixerButtons) v->removeFromSuperview();
    mixerLabels.clear();
    preLabels.clear();
    preButtons.clear();
    mixerButtonLabels.clear();
    mixerButtons.clear();

    // Mix 0 has the fixed "Mixer 1" caption, so rows and dots are made for mixes 1 to n - 1. With
    // n = 4 each of the five lists gets three entries, and entry k belongs to mix k + 1; a count
    // of 1 or 0 makes none.
    const int n = devices::firstDeviceMixerCount();
    for (int i = 1; i <= n - 1; ++i) {
        const std::string name = mixer::mixName(i, n);
        auto row = rowLabel(name);
        auto pre = rowLabel("Pre");
        auto preButton = dotButton(rgb(0, 209, 195));
        // The column shows and hides the dot with its mix; a value that does not read leaves it as it is.
        ButtonBinding::bind(preButton, preFaderOfEveryUnit(static_cast<size_t>(i)),
                            {.keepUnread = true, .writeUnread = true, .afterWrite = [weak = std::weak_ptr<MixerSidebar>(self)] {
                                 // The binding has already written the value, so the action is
                                 // empty; clicked is still needed for its snapshot check and
                                 // layout.
                                 if (auto column = weak.lock()) column->clicked([] {});
                             }});
        preButton->setHoverHelpKey(preHelpKey(name));
        pre->setHoverHelpKey(preHelpKey(name));
        // These three are not added to the column here; layout adds them when their mix is shown.
        mixerLabels.push_back(row);
        preLabels.push_back(pre);
        preButtons.push_back(preButton);
    }
    for (int k = 0; k <= n - 2; ++k) {
        auto label = rowLabel(mixer::mixName(k + 1, n), appkit::TextAlignment::Left);
        addSubview(label);
        auto button = dotButton(mixer::mixColor(k + 1, n));
        addSubview(button);
        // After a rebuild each mix starts as shown, whatever its old dot said. Set before onClick
        // exists and without a notice, so the page is not asked to change.
        button->setState(true, Notify::No);
        // The page changes its blocks first, then the monitor column and the main window are laid
        // out; clicked lays out this column last, against the strips' new heights.
        button->onClick = [weak = std::weak_ptr<MixerSidebar>(self)](CustomButton& b) {
            if (auto column = weak.lock()) column->clicked([&] {
                if (auto* views = deviceViewAccess()) {
                    if (auto page = views->mixerView()) page->cV->hideChannelBlock(b);
                    views->layoutMonitorSidebar();
                }
                if (auto* commands = mainWindowCommands()) commands->layout();
            });
        };
        // Numbered like the mixes, from 1, and so one more than the dot's place in mixerButtons.
        button->index = k + 1;
        button->setHoverHelpKey("MixerViewButtons");
        label->setHoverHelpKey("MixerViewButtons");
        mixerButtonLabels.push_back(label);
        mixerButtons.push_back(button);
    }
    hardwareSync();
    mixerInputWindow->mixerInputView->populate();
    layout();
}

void MixerSidebar::hardwareSync() { layout(); }

double MixerSidebar::positionofFirstMixer() const {
    // With blocks of 40, 100 and 160 the mixes begin at 40 + 100 + 1 + 160 = 301, and
    // positionofInputBlock gives 141. Without a strip both give 1.
    auto strip = firstStrip();
    if (!strip) return 1;
    return blockHeight(*strip, 0) + blockHeight(*strip, 1) + 1 + blockHeight(*strip, 2);
}

double MixerSidebar::positionofInputBlock() const {
    auto strip = firstStrip();
    if (!strip) return 1;
    return blockHeight(*strip, 0) + blockHeight(*strip, 1) + 1;
}

void MixerSidebar::layout() {
    CustomNSView::layout();
    hideMixerInputButton->setFrameOrigin({7, ui::headerHeight + 36});
    inputSidebar->layout();
    auto strip = firstStrip();
    const double h = strip ? blockHeight(*strip, 0) + blockHeight(*strip, 1) : 0;
    inputSidebar->setFrameOrigin({0, h + 1});
    double y = positionofFirstMixer();
    // Without a device the mix rows keep their last places; just the button and the input captions
    // have been placed.
    if (audioDevices.empty()) return;
    // Runs from the last mix to the first, so the highest one stands on top and entry 0 right
    // above "Mixer 1". The test comes before the decrement, which lets an unsigned index reach 0
    // and stop there.
    for (size_t k = mixerButtons.size(); k-- > 0;) {
        if (k >= mixerLabels.size()) continue;
        // A hidden mix adds no height, so the rows below it close up: with three dots and the
        // middle one off, entry 2 is at y, entry 0 at y + auxBlockHeight, and "Mixer 1" starts
        // after two blocks.
        if (mixerButtons[k]->state()) {
            mixerLabels[k]->setFrameOrigin({0, y + 11});
            mixerLabels[k]->setHidden(false);
            mixerLabels[k]->setNeedsDisplay(true);
            addSubview(mixerLabels[k]);
            // The "Pre" label's frame spans the column over the dot: the dot goes in front of it,
            // so that a click on the dot reaches the dot.
            preLabels[k]->setHidden(false);
            preLabels[k]->setNeedsDisplay(true);
            addSubview(preLabels[k]);
            preLabels[k]->setFrameOrigin({-3, y + 44});
            addSubview(preButtons[k]);
            preButtons[k]->setFrameOrigin({6, y + 42});
            preButtons[k]->setHidden(false);
            y += auxBlockHeight;
        } else {
            mixerLabels[k]->setHidden(true);
            preButtons[k]->setHidden(true);
            preLabels[k]->setHidden(true);
        }
    }
    panLabel->setFrameOrigin({0, y + 11});
    // Every dot is placed here, those of hidden mixes too, since the dot is what brings a mix
    // back. At 20 points each, six dots run from y + 76 to y + 192, where the "Fader" caption
    // begins; a seventh would cover it.
    double yb = y + 76;
    for (size_t k = mixerButtons.size(); k-- > 0;) {
        mixerButtons[k]->setFrameOrigin({6, yb});
        mixerButtonLabels[k]->setFrameOrigin({20, yb + 2});
        yb += 20;
    }
    fadeLabel->setFrameOrigin({0, y + 192});
    muteSoloLabel->setFrameOrigin({0, y + 218});
    monoStereoLabel->setFrameOrigin({0, y + 242});
    setNeedsDisplay(true);
}

void MixerSidebar::drawRect(const appkit::Rect& dirtyRect) {
    auto* g = appkit::GraphicsContext::current();
    if (!g) return;
    g->setFillColor(rgb(26, 26, 28));
    g->fillRect(dirtyRect);
    g->setFillColor(appkit::Color::black());
    g->fillRect({0, 0, frame().width(), ui::headerHeight});
    // Starts from the same height as layout, so that the lines fall on the edges of the rows.
    double y = positionofFirstMixer();
    g->setFillColor(rgb(62, 62, 62));
    g->fillRect({7, y, 60, 1});
    if (audioDevices.empty()) return;
    const int n = devices::firstDeviceMixerCount();
    // Draws a line below each shown mix. Going upwards gives the same lines as layout's downward
    // order, as each shown mix adds the same height. The second condition covers a device with
    // more mixes than there are dots, as before populate has run.
    for (int m = 1; m <= n - 1 && static_cast<size_t>(m - 1) < mixerButtons.size(); ++m) {
        if (!mixerButtons[static_cast<size_t>(m - 1)]->state()) continue;
        y += auxBlockHeight;
        g->fillRect({7, y, 60, 1});
    }
}

// The action runs to its end before this returns, so callers may capture locals by reference. The
// layout comes last because the action may have changed the states it reads.
void MixerSidebar::clicked(const std::function<void()>& action) {
    action();
    if (auto* commands = mainWindowCommands()) commands->checkDirtyGUISnapshot();
    layout();
}

void MixerSidebar::showMixerInputWindow(bool show) {
    // The button shows whether the panel is open, whatever asked for it.
    if (!show) {
        mixerInputWindow->setIsVisible(false);
        hideMixerInputButton->setState(false, Notify::No);
        return;
    }
    auto* w = window();
    if (!w) {  // placed beside the column, so only while the column is in a window
        hideMixerInputButton->setState(mixerInputWindow->isVisible(), Notify::No);
        return;
    }
    hideMixerInputButton->setState(true, Notify::No);
    // The column's top-left 60 × 16 area on the screen.
    const auto s = convertRectToScreen({0, 0, 60, 16});
    // Escape in the panel gives the keys back to this window, so it is set again at each opening.
    mixerInputWindow->setPopUpParent(w);
    // Screen heights grow upwards and a window's origin is its lower left corner: for an area
    // whose lower edge is at 700, a panel 400 high goes to 300 and its top meets that edge.
    mixerInputWindow->setFrameOrigin({s.maxX() + 10, s.minY() - mixerInputWindow->frame().height()});
    auto& scroll = *mixerInputWindow->mixerInputView->inputButtonScrollView;
    // Each opening starts at the top of the list. Moving the clip view directly does not move the
    // scroller, so the next call brings it in line.
    scroll.contentView()->scrollToPoint(scroll.inputButtonContentView->frame().origin);
    scroll.reflectScrolledClipView();
    // The panel must become key, because losing that state is what makes it hide itself on a click
    // elsewhere.
    mixerInputWindow->makeKeyAndOrderFront();
}

}  // namespace zelmar
