/*
 * Builds the picker that decides which mixer inputs have a strip: a scrolled list of switches in
 * three columns under three titles. MixerInputView::populate makes a fresh scroll area, has its
 * content build a switch and a label for each input that is not a master, and adds the titles.
 * Changes of links and names arrive through one grouped callback that ends in hardwareSync, which
 * folds linked pairs and places the rows. Clicks run the other way, through the bindings made in
 * bindInput to the inputs' enabled() values, and then to a new layout of the pages. Rows and
 * inputs are matched by position, so their order must agree.
 */
#include "control/mixer/MixerInputView.h"

#include <algorithm>
#include <atomic>

#include "control/access/AudioDevices.h"
#include "control/access/DeviceLookups.h"
#include "control/access/DeviceViewAccess.h"
#include "control/access/PopupMenuAccess.h"
#include "control/access/StereoPairLabel.h"
#include "control/binding/ButtonBinding.h"
#include "control/mixer/MixerMainView.h"
#include "control/mixer/MixerStyle.h"
#include "control/toolkit/ImageViews.h"
#include "control/toolkit/Ui.h"
#include "device-model/AudioDevice.h"
#include "platform/appkit/FontTable.h"
#include "platform/appkit/Window.h"

namespace zelmar {

using mixer::rgb;

namespace {

// Counts up from 1; being atomic, it gives two views different keys even when they are made on
// different threads.
int64_t nextGroupingKey() {
    static std::atomic<int64_t> serial{0};
    return ++serial;
}

// hardwareSync searches the button's descriptor for these words to choose a column, so a word
// changed here must change there too. Digital inputs carry "optical"; a kind outside the three
// gets an empty text.
const char* descriptorOf(HardwareChannelType type) {
    switch (type) {
    case HardwareChannelType::isAnalog:
        return "analog";
    case HardwareChannelType::isDigital:
        return "optical";
    case HardwareChannelType::isPlayBack:
        return "playback";
    default:
        return "";
    }
}

// Asked again at each use instead of being stored, as the first device can change between calls;
// callers must expect null.
const InputChannelList* mixerInputs() {
    auto device = devices::firstDevice();
    return device ? &device->mixerChannels() : nullptr;
}

}  // namespace

// ---- InputButtonContentView ---------------------------------------------------------------------

InputButtonContentView::InputButtonContentView(appkit::Rect frame) : View(frame), groupingKey_(nextGroupingKey()) {
    // Replaces the frame passed in. The width of 350 stays, while hardwareSync sets the height
    // from the longest column.
    setFrame({100, 100, 350, ui::channelViewHeight});
    setWantsLayer(true);
    setLayerBackgroundColor(appkit::Color::rgb255(0, 0, 0, 0));
    setLayerCornerRadius(0);
    setLayerBorderWidth(0);
}

// Needs a view already owned by a shared_ptr, since it hands out pointers to itself, so the
// constructor cannot call it. The old rows go before the device is looked up, which leaves the
// list empty when there is none.
void InputButtonContentView::populate() {
    for (const auto& b : buttons) b->removeFromSuperview();
    for (const auto& l : buttonLabels) l->removeFromSuperview();
    buttons.clear();
    buttonLabels.clear();
    inputBindings_.clear();
    const auto* inputs = mixerInputs();
    if (!inputs) return;
    auto self = sharedAs<InputButtonContentView>();
    std::weak_ptr<InputButtonContentView> weak = self;
    populated_.clear();
    // Weak, because this view holds the subscriptions: a callback that owned the view would keep
    // both alive.
    const auto sync = [weak] {
        if (auto view = weak.lock()) view->hardwareSync();
    };
    for (size_t i = 0; i < inputs->size(); ++i) {
        const auto& input = (*inputs)[i];
        // Many inputs change at once (a snapshot): their reports are grouped into one sync.
        populated_.addGrouped(input->stereo(), groupingKey_, sync);
        populated_.addGrouped(input->topLabel(), groupingKey_, sync);
        // A master's changes are followed, but it gets no row. hardwareSync takes the input for
        // row k from position k of the device's list, which relies on masters standing after the
        // other inputs.
        if (input->hardwareType == HardwareChannelType::isMaster) continue;
        auto button = std::make_shared<SquareCircleButton>(appkit::Rect{0, 0, 16, 16}, rgb(49, 49, 53), rgb(242, 101, 34));
        button->index = static_cast<int64_t>(i);
        button->canToggle = true;
        // Must come before bindInput, whose keepUnread option leaves this state standing; set
        // afterwards, it would cover a state taken from the input.
        button->setState(true, Notify::No);
        bindInput(button, input);
        button->descriptor = descriptorOf(input->hardwareType);
        buttons.push_back(button);
        addSubview(button);
        auto label = std::make_shared<CustomNSTextView>(appkit::Rect{20, 30, 80, 16});
        label->setBackgroundColor(appkit::Color::clear());
        label->setDrawsBackground(false);
        label->setTextColor(rgb(166, 168, 171));
        if (const auto& name = input->topLabel()->value()) label->setString(*name);
        label->setAlignment(appkit::TextAlignment::Left);
        label->setFont(appkit::fonts::helveticaNeue(9));
        buttonLabels.push_back(label);
        addSubview(label);
    }
    hardwareSync();
}

void InputButtonContentView::updateChannelLabels() {
    const auto* inputs = mixerInputs();
    if (!inputs) return;
    // Writes the input's own name alone, where hardwareSync joins the two names of a linked pair.
    for (size_t k = 0; k < buttonLabels.size() && k < inputs->size(); ++k)
        if (const auto& name = (*inputs)[k]->topLabel()->value()) buttonLabels[k]->setString(*name);
}

void InputButtonContentView::hardwareSync() {
    const auto* inputs = mixerInputs();
    if (!inputs) return;
    // The next free height of each column. A row sits 10 below it and uses up 16 + 4, so three
    // rows of one column stand at 14, 34 and 54 and leave the counter at 64.
    double analog = 4, digital = 4, playback = 4;
    for (size_t k = 0; k < buttons.size() && k < inputs->size(); ++k) {
        const auto& input = (*inputs)[k];
        auto& button = *buttons[k];
        auto& label = *buttonLabels[k];
        // A link that does not read counts as linked. With elements 1 and 2 linked, the row of 2
        // is taken out and the row of 1 stands for both.
        const bool linked = input->stereo()->value().value_or(true);
        const bool odd = input->element % 2 != 0;
        if (!odd && linked) {
            button.removeFromSuperview();
            label.removeFromSuperview();
            continue;
        }
        // Brings back a row that an earlier sync took out, once its pair is no longer linked.
        addSubview(buttons[k]);
        addSubview(buttonLabels[k]);
        if (const auto& name = input->topLabel()->value()) {
            std::optional<std::string> partner;
            // The partner is the next input in the list; the bound check keeps the last input from
            // reading past the end. If the partner's name does not read, the input's own name is
            // shown alone.
            if (odd && linked && k + 1 < inputs->size()) partner = (*inputs)[k + 1]->topLabel()->value();
            label.setString(partner ? stereoString(name, partner) : *name);
        }
        // The left edges 20, 130 and 240 are those of the titles in MixerInputView::populate, so
        // both must move together. `offset` points at the counter of the chosen column, which the
        // end of the loop advances.
        double x = 20, *offset = &analog;
        if (button.descriptor.find("optical") != std::string::npos) {
            x = 130;
            offset = &digital;
        } else if (button.descriptor.find("playback") != std::string::npos) {
            x = 240;
            offset = &playback;
        } else if (button.descriptor.find("analog") == std::string::npos) {
            continue;  // a kind without a column
        }
        button.setFrameOrigin({x, *offset + 10});
        label.setFrameOrigin({x + button.frame().width() + 4, *offset + 10});
        *offset += button.frame().height() + 4;
    }
    // With a longest column of three rows the height is 64 + 25 = 89, while the last switch ends
    // at 70.
    setFrameSize({frame().width(), std::max({analog, digital, playback}) + 25});
}

// The view owns the binding, so the callbacks hold the view and the input weakly to avoid a cycle.
void InputButtonContentView::bindInput(const std::shared_ptr<SquareCircleButton>& button,
                                       const std::shared_ptr<AudioInputChannel>& input) {
    std::weak_ptr<InputButtonContentView> weak = sharedAs<InputButtonContentView>();
    std::weak_ptr<AudioInputChannel> weakInput = input;
    // An input whose state does not read shows on, as the switch is made, and still takes a click.
    inputBindings_.push_back(ButtonBinding::bind(
        button, BoundState::of(input->enabled()),
        {.keepUnread = true,
         .writeUnread = true,
         .everyChannel =
             [weak, weakInput](int64_t asked) {
                 // The device can go away between building the row and the click, so the list and
                 // the input are both looked up again.
                 const auto* inputs = mixerInputs();
                 auto clicked = weakInput.lock();
                 if (!inputs || !clicked) return;
                 // The binding wrote the clicked input; every input of its kind (itself among them)
                 // takes the same state.
                 for (const auto& other : *inputs)
                     if (other->hardwareType == clicked->hardwareType) other->enabled()->setValue(asked != 0);
                 // The unit reports the others later: their switches show what was written now.
                 if (auto view = weak.lock())
                     for (const auto& binding : view->inputBindings_) binding->show();
             },
         .afterWrite =
             [] {
                 // Runs once the values are written, so that both layouts work from the new
                 // states.
                 mixer::relayoutMixerPage();
                 if (auto* views = deviceViewAccess()) views->layoutEssentialsView();
             }}));
}

// ---- InputButtonScrollView ----------------------------------------------------------------------

InputButtonScrollView::InputButtonScrollView(appkit::Rect frame)
    : ScrollView(frame), inputButtonContentView(std::make_shared<InputButtonContentView>()) {
    // The height leaves out the 27 points above the list: in a picker 400 high, an origin of 27
    // plus a height of 373 ends at the bottom edge.
    setFrame({100, 100, 570, ui::channelViewHeight - 27});
    setWantsLayer(true);
    setLayerBackgroundColor(appkit::Color::rgb255(26, 26, 28, 0));
    setLayerCornerRadius(0);
    setLayerBorderWidth(0);
    setBackgroundColor(appkit::Color::clear());
    setDrawsBackground(false);
    setHasVerticalScroller(true);
    setHasHorizontalScroller(false);
    setDocumentView(inputButtonContentView);
    setScrollerKnobStyle(appkit::ScrollerKnobStyle::Light);
    setVerticalScroller(std::make_shared<CustomScroller>());
    setScrollerStyle(appkit::ScrollerStyle::Legacy);
}

void InputButtonScrollView::scrollWheel(appkit::Event& event) {
    if (auto* popups = popupMenuAccess()) popups->closeOpenPopup();
    ScrollView::scrollWheel(event);
}

// ---- MixerInputView -----------------------------------------------------------------------------

MixerInputView::MixerInputView(appkit::Rect frame)
    : CustomNSView(frame), inputButtonScrollView(std::make_shared<InputButtonScrollView>()) {}

void MixerInputView::populate() {
    inputButtonScrollView->removeFromSuperview();
    // A new scroll area brings a new content view, so no row or binding of the old list is carried
    // over. Reach it through this field each time, as a pointer kept from before names the
    // discarded one.
    inputButtonScrollView = std::make_shared<InputButtonScrollView>();
    inputButtonScrollView->inputButtonContentView->populate();
    inputButtonScrollView->setFrameOrigin({0, 27});
    addSubview(inputButtonScrollView);

    setFrameOrigin({0, 0});
    setWantsLayer(true);
    setLayerBackgroundColor(appkit::Color::rgb255(26, 26, 28, 0.9));
    setLayerCornerRadius(4);
    setLayerBorderWidth(1);
    setLayerBorderColor(appkit::Color::rgb255(123, 123, 136, 0.9));

    for (const auto& l : headlabels) l->removeFromSuperview();
    headlabels.clear();
    // The titles span 8 to 24, the underline 26 to 27, and the list starts at 27; change one and
    // the others must follow.
    lineYPos = 26;
    struct Title {
        const char* text;
        const char* helpKey;
    };
    const Title titles[] = {{"Analog In", "Enable/DisableAnalogChannels"},
                            {"Digital In", "Enable/DisableDigitalChannels"},
                            {"Playback", "Enable/DisablePlaybackChannels"}};
    for (size_t i = 0; i < 3; ++i) {
        auto title = std::make_shared<CustomNSTextView>(appkit::Rect{20 + 110.0 * static_cast<double>(i), 8, 90, 16});
        title->setBackgroundColor(appkit::Color::clear());
        title->setDrawsBackground(false);
        title->setTextColor(rgb(188, 190, 192));
        title->setString(titles[i].text);
        title->setAlignment(appkit::TextAlignment::Center);
        title->setFont(appkit::fonts::helveticaNeueBold(12));
        addSubview(title);
        headlabels.push_back(title);
        title->setHoverHelpKey(titles[i].helpKey);
    }
    setFrameSize({350, ui::channelViewHeight});
    // The picker may not be in a window yet; then its own frame alone is sized.
    if (auto* w = window()) w->setContentSize({350, ui::channelViewHeight});
    setNeedsDisplay(true);
}

void MixerInputView::drawRect(const appkit::Rect&) {
    auto* g = appkit::GraphicsContext::current();
    if (!g) return;
    g->setFillColor(rgb(188, 190, 192));
    // One line per title with the title's own x and width, so nothing is drawn before the first
    // populate.
    for (size_t i = 0; i < headlabels.size(); ++i)
        g->fillRect({20 + 110.0 * static_cast<double>(i), static_cast<double>(lineYPos), 90, 1});
}

}  // namespace zelmar
