#include "catalogue/DeviceSelectors.h"
#include "catalogue/ElementRules.h"
#include "control/binding/KnobValues.h"
#include "control/binding/SliderBinding.h"
#include "control/essentials/EssentialsView.h"
#include "control/essentials/EssentialsBlockView.h"
#include "control/essentials/EssentialsWindow.h"
#include "control/io/ChannelOutputBlock.h"
#include "control/io/ChoraleOutputView.h"
#include "control/io/IOMainView.h"
#include "control/io/OChannelStripView.h"
#include "control/mixer/ChannelInputBlock.h"
#include "control/mixer/MainMixer.h"
#include "control/mixer/MixerChannelStripView.h"
#include "control/mixer/MixerDeviceView.h"
#include "control/mixer/MixerMainView.h"
#include "control/toolkit/CustomSlider.h"
#include "control/toolkit/CustomTextView.h"
#include "control/shell/tests/ShellTestSupport.h"
#include "device-model/AudioDevice.h"
#include "device-model/AudioSubDevice.h"
#include "device-model/InputGainControl.h"
#include "device-model/MonitorControl.h"
#include "emulator/HALCallLog.h"
#include "platform/coreaudio/EnvelopeCoding.h"

namespace zelmar::test {
namespace {

namespace cat = catalogue;
namespace Key = appkit::KeyCode;

class KeyboardTest : public AppFixture {
protected:
    void press(uint16_t code, uint64_t flags = 0) {
        auto e = Event::key(EventType::KeyDown, code, "", flags);
        vc()->keyDown(e);
    }
    // A key-down the window system stamped `ago` seconds before the program takes it.
    void pressTakenLate(uint16_t code, double ago) {
        auto e = Event::key(EventType::KeyDown, code, "");
        e.timestamp -= ago;
        vc()->keyDown(e);
    }
    void release(uint16_t code) {
        auto e = Event::key(EventType::KeyUp, code, "");
        vc()->keyUp(e);
    }
    void tap(uint16_t code, uint64_t flags = 0) {
        press(code, flags);
        release(code);
        settle();
    }
    AudioDevice& first() const { return *audioDevices.front(); }
    const FocusList& focusList() const { return first().focusChannels(); }
    std::optional<uint32_t> focus() const { return first()._controlFocus()->value(); }
    // Writes of the control focus ("ZFDs" element 9) that reached the emulator.
    std::vector<uint32_t> focusWrites() const {
        std::vector<uint32_t> values;
        for (const auto& call : emulator->log().calls(emulator::HALCall::Op::Set, cat::kDeviceSwitches))
            if ((call.address.mElement & 0xFFFFFF) == cat::kControlFocusElement)
                if (auto v = platform::fromBytes<uint32_t>(call.bytes)) values.push_back(*v);
        return values;
    }
    void setFocus(uint32_t position) {
        first()._controlFocus()->setValue(position);
        settle();
    }
    // The emulator's object and address of a property object.
    template <typename P>
    static std::pair<AudioObjectID, AudioObjectPropertyAddress> where(const P& property) {
        auto owner = property.owner();
        return {owner->audioObjectID(),
                owner->audioObjectPropertyAddress(property.selector(), property.scope(), property.element())};
    }
    CustomImageMouseDownButton& essentialsTalkback() const {
        return *vc()->essentialsWindow->essentialsView->mv->blocks.front()->cb->talkbackButton;
    }
    std::shared_ptr<AudioInputChannel> micInput(size_t position) const {
        return std::dynamic_pointer_cast<AudioInputChannel>(focusList().at(position));
    }
};

TEST_F(KeyboardTest, HeldArrowAcceleratesWithTheRunLoopClockAndAnyKeyUpResets) {
    launch("FacetC");
    setFocus(0);
    auto input = micInput(0);
    ASSERT_TRUE(input);
    auto& level = input->gain()->Level_();
    input->gain()->setValue(10);
    settle();
    const auto start = *level->value();
    // Seconds since the first key-down of the held key, and the step in force then.
    const std::pair<double, int64_t> held[] = {{0, 1}, {0.25, 1}, {0.5, 1}, {0.55, 2}, {0.75, 3}, {1.0, 4}, {1.6, 6}};
    double now = 0;
    int64_t total = 0;
    for (const auto& [at, step] : held) {
        clock.advance(at - now);
        now = at;
        press(Key::UpArrow);
        EXPECT_EQ(vc()->increment, step) << at;
        total += step;
        settle();
    }
    EXPECT_EQ(*level->value(), start + total);
    // Another key's release ends the acceleration: the next press steps by one, downwards.
    release(Key::LeftArrow);
    clock.advance(2);
    press(Key::DownArrow);
    settle();
    EXPECT_EQ(vc()->increment, 1);
    EXPECT_EQ(*level->value(), start + total - 1);
}

// A program held up while Up repeats takes the waiting repeats at one instant: each steps by how long
// the key had been held when it repeated, not by when the program got to it.
TEST_F(KeyboardTest, HeldArrowTakenLateStepsByTheKeysOwnTimes) {
    launch("FacetC");
    setFocus(0);
    auto input = micInput(0);
    ASSERT_TRUE(input);
    input->gain()->setValue(0);
    settle();
    const std::pair<double, int64_t> held[] = {{0, 1}, {0.5, 1}, {0.55, 2}, {0.8, 3}, {1.05, 4}, {1.3, 5}};
    const double last = std::prev(std::end(held))->first;
    int64_t total = 0;
    for (const auto& [at, step] : held) {
        pressTakenLate(Key::UpArrow, last + 0.3 - at);
        EXPECT_EQ(vc()->increment, step) << at;
        total += step;
    }
    settle();
    EXPECT_EQ(*input->gain()->Level_()->value(), total);
}

TEST_F(KeyboardTest, ArrowsWrapAndNumberKeysSkipWhatCannotTakeTheFocus) {
    launch("FacetC");
    const auto n = static_cast<uint32_t>(focusList().size());
    ASSERT_GE(n, 6u);
    setFocus(n - 1);
    tap(Key::RightArrow);
    EXPECT_EQ(focus(), 0u);
    tap(Key::LeftArrow);
    EXPECT_EQ(focus(), n - 1);

    // Item 4 is a mic input switched to line level: key 5 lands on the next item that can focus.
    auto fifth = micInput(4);
    ASSERT_TRUE(fifth);
    const auto ids = *fifth->inputType()->ids();
    const auto line = std::find_if(ids.begin(), ids.end(), [](uint32_t id) { return id != 3 && id != 4; });
    ASSERT_NE(line, ids.end());
    fifth->inputType()->currentID()->setValue(*line);
    settle();
    ASSERT_FALSE(fifth->focusable());
    tap(Key::Digit5);
    EXPECT_EQ(focus(), 5u);
    tap(Key::Digit1);
    EXPECT_EQ(focus(), 0u);
}

TEST_F(KeyboardTest, NumberKeyPastTheListWrapsRound) {
    // A Facet B has seven items; with its second headphone level unreadable, six.
    launch("FacetB");
    const auto [object, address] = where(*first().hp2Monitor()->Level_());
    quit();
    launch("FacetB", true, [&, object = object, address = address] { emulator->failReads(object, address); });
    ASSERT_EQ(focusList().size(), 6u);
    setFocus(3);
    tap(Key::Digit8);
    EXPECT_EQ(focus(), 1u);
}

TEST_F(KeyboardTest, WithoutAUsableFocusOnlyUpAndDownAct) {
    launch("FacetC");
    // A focus outside the list (the unit's "none"): nothing to move from and nothing to step.
    setFocus(cat::kNoControlFocus);
    auto input = micInput(0);
    input->gain()->setValue(10);
    settle();
    emulator->log().clear();
    for (uint16_t code : {Key::LeftArrow, Key::RightArrow, Key::Digit3, Key::H, Key::UpArrow, Key::DownArrow})
        tap(code);
    EXPECT_TRUE(focusWrites().empty());
    EXPECT_EQ(input->gain()->Level_()->value(), 10u);

    // No focus stored at all (it cannot be read): up and down act on the first item, the other
    // keys write nothing.
    const auto [object, address] = where(*first()._controlFocus());
    quit();
    launch("FacetC", true, [&, object = object, address = address] { emulator->failReads(object, address); });
    ASSERT_FALSE(focus());
    input = micInput(0);
    input->gain()->setValue(10);
    settle();
    emulator->log().clear();
    for (uint16_t code : {Key::LeftArrow, Key::RightArrow, Key::Digit3, Key::H}) tap(code);
    EXPECT_TRUE(focusWrites().empty());
    tap(Key::UpArrow);
    EXPECT_EQ(input->gain()->Level_()->value(), 11u);
}

TEST_F(KeyboardTest, HGoesToTheFirstHeadphoneLevel) {
    launch("FacetC");
    setFocus(0);
    const auto number = first().hp1Monitor()->getFocusNumber();
    ASSERT_TRUE(number);
    tap(Key::H);
    EXPECT_EQ(focus(), static_cast<uint32_t>(*number));

    // A first headphone output whose level cannot be read is not in the list: H does nothing.
    const auto [object, address] = where(*first().hp1Monitor()->Level_());
    quit();
    launch("FacetC", true, [&, object = object, address = address] { emulator->failReads(object, address); });
    ASSERT_FALSE(first().hp1Monitor()->getFocusNumber());
    setFocus(0);
    emulator->log().clear();
    tap(Key::H);
    EXPECT_TRUE(focusWrites().empty());
}

TEST_F(KeyboardTest, ShiftMMutesEveryUnitsMonitorsAndMAloneNothing) {
    launch("FacetA+FacetB");
    ASSERT_EQ(audioDevices.size(), 2u);
    auto muted = [] {
        std::vector<bool> states;
        for (const auto& d : audioDevices)
            for (const auto& m : {d->hp1Monitor(), d->hp2Monitor(), d->mainOut()})
                if (m->mute()) states.push_back(*m->mute());
        return states;
    };
    ASSERT_GE(muted().size(), 4u);
    for (bool on : muted()) ASSERT_FALSE(on);
    tap(Key::M);
    tap(Key::M, Mod::Command);
    for (bool on : muted()) EXPECT_FALSE(on);
    tap(Key::M, Mod::Shift | Mod::Option);
    for (bool on : muted()) EXPECT_TRUE(on);
    EXPECT_TRUE(vc()->muteOuputButton->state());
}

TEST_F(KeyboardTest, CFlipsThePeakClearPropertyAndClearsTheDisplaysEachTime) {
    launch("FacetC");
    auto clear = first().clearPeakOverMeters();
    ASSERT_TRUE(clear->value());
    const bool initial = *clear->value();
    auto& meter = first().inputChannels().front()->metering();
    emulator->log().clear();
    for (int i = 0; i < 2; ++i) {
        meter.setOver(true);
        tap(Key::C);
        EXPECT_FALSE(meter.over()) << i;
    }
    const auto writes = emulator->log().calls(emulator::HALCall::Op::Set, cat::kClearPeakOverMeters);
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_EQ(platform::fromBytes<uint32_t>(writes[0].bytes), std::optional<uint32_t>(initial ? 0 : 1));
    EXPECT_EQ(platform::fromBytes<uint32_t>(writes[1].bytes), std::optional<uint32_t>(initial ? 1 : 0));
}

TEST_F(KeyboardTest, THeldKeepsTalkbackOnWithBothButtonsPressed) {
    launch("FacetC");
    auto talkback = first().talkBackOn();
    auto& toolbar = *vc()->talkbackButton;
    auto& essentials = essentialsTalkback();
    press(Key::T);
    press(Key::T);  // an automatic repeat
    settle();
    EXPECT_EQ(talkback->value(), true);
    for (auto* button : {&toolbar, &essentials}) {
        EXPECT_TRUE(button->isPressed());
        EXPECT_TRUE(button->canToggle);
    }
    // Releasing another key changes nothing.
    release(Key::A);
    settle();
    EXPECT_EQ(talkback->value(), true);
    EXPECT_TRUE(toolbar.isPressed());
    release(Key::T);
    settle();
    EXPECT_EQ(talkback->value(), false);
    for (auto* button : {&toolbar, &essentials}) {
        EXPECT_FALSE(button->isPressed());
        EXPECT_TRUE(button->canToggle);
    }
}

TEST_F(KeyboardTest, KeysReachTheControllerThroughThePrimaryWindow) {
    launch("FacetC");
    setFocus(0);
    ASSERT_EQ(primary().firstResponder(), &surface());
    auto e = Event::key(EventType::KeyDown, Key::RightArrow, "");
    primary().sendEvent(e);
    settle();
    EXPECT_EQ(focus(), 1u);
}

// The keyboard control's step is an action of the focused control's knob: while the knob's rule
// greys it, Up and Down write nothing; once the rule allows, they step the level again. An input's
// gain and a headphone monitor's level alike.
TEST_F(KeyboardTest, ArrowsStepNoLevelWhoseKnobIsGreyed) {
    launch("FacetC");
    struct Case {
        const char* name;
        uint32_t focus;
        std::function<BoundPosition()> value;
        std::function<std::optional<double>()> level;
    };
    const auto input = micInput(0);
    const auto headphones = first().hp1Monitor();
    ASSERT_TRUE(input && headphones->getFocusNumber());
    for (const Case& c : {Case{"input gain", 0, [&] { return gainKnobPosition(input->gain()); },
                               [&]() -> std::optional<double> { return input->gain()->Level_()->value(); }},
                          Case{"headphone level", static_cast<uint32_t>(*headphones->getFocusNumber()),
                               [&] { return monitorKnobPosition(headphones); },
                               [&]() -> std::optional<double> { return headphones->Level_()->value(); }}}) {
        SCOPED_TRACE(c.name);
        setFocus(c.focus);
        bool free = false;
        auto knob = std::make_shared<CustomSlider>(appkit::Rect{0, 0, 56, 57}, "gain-knob-reversed", 57);
        auto binding = SliderBinding::bind(knob, c.value(), {.enabledWhen = [&free] { return free; }});
        const auto start = c.level();
        ASSERT_TRUE(start);
        for (const auto key : {Key::UpArrow, Key::DownArrow, Key::DownArrow}) {
            auto e = Event::key(EventType::KeyDown, key, "");
            primary().sendEvent(e);
            release(key);
            settle();
        }
        EXPECT_EQ(c.level(), start);
        free = true;
        auto e = Event::key(EventType::KeyDown, Key::DownArrow, "");
        primary().sendEvent(e);
        release(Key::DownArrow);
        settle();
        EXPECT_NE(c.level(), start);
    }
}

// A value field takes the keys only while it is being edited: after a click on a readout, and
// after an edit ended by Return, Escape or a click elsewhere, the window's keyboard control has
// them (Right moves the control focus). Every kind of value field of the primary window and the
// Essentials window; the fader's field is edited from one click, the readouts from two.
TEST_F(KeyboardTest, ValueFieldsTakeTheKeysOnlyWhileEdited) {
    const auto centre = [](appkit::View& v) { return v.convertPointToView({v.bounds().midX(), v.bounds().midY()}, nullptr); };
    const auto send = [](appkit::Window& w, Event e) { w.sendEvent(e); };
    const auto click = [&](appkit::Window& w, appkit::Point p, int clicks) {
        for (int n = 1; n <= clicks; ++n) {
            send(w, Event::mouse(EventType::LeftMouseDown, p, 0, n));
            send(w, Event::mouse(EventType::LeftMouseUp, p, 0, n));
        }
    };
    const auto key = [&](appkit::Window& w, uint16_t code, const char* chars) {
        send(w, Event::key(EventType::KeyDown, code, chars));
        send(w, Event::key(EventType::KeyUp, code, chars));
    };
    struct Field {
        std::string name;
        CustomTextView* field;
        appkit::View* elsewhere;  // a control beside it that does not take the keys (clicked at its corner)
        int clicksToEdit;
    };
    enum class End { readoutClicked, Return, Escape, clickElsewhere };
    for (const char* system : {"FacetC", "Chorale"}) {
        launch(system);
        // Wide enough for the mixer page beside the sidebars and the monitor column.
        primary().setFrame({0, 0, 1400, 800}, true);
        std::vector<Field> fields;
        if (std::string(system) == "FacetC") {
            vc()->displayEssentialsWindow(true);
            settle();
            auto& strip = *surface().mixerView->cV->mixerDeviceViews.at(0)->channelStrips.at(0);
            auto& essentials = *vc()->essentialsWindow->essentialsView->cv->cV->views.at(0)->blocks.at(0);
            fields = {{"mixer gain", strip.channelInputBlock->label.get(), strip.channelInputBlock->gainKnob.get(), 2},
                      {"mixer fader", strip.mainMixer->faderLabel.get(), strip.mainMixer->faderSlider.get(), 1},
                      {"Essentials gain", essentials.gainLabel.get(), essentials.gainKnob.get(), 2}};
        } else {
            vc()->primarySelectIOView();
            settle();
            auto& output = *surface().ioView->cV->ioDeviceViews.at(0)->outputViews.at(0)->channelStrips.at(0)->channelOutputBlock;
            fields = {{"output trim", output.label.get(), output.gainKnob.get(), 2}};
        }
        for (const auto& f : fields) {
            for (const End end : {End::readoutClicked, End::Return, End::Escape, End::clickElsewhere}) {
                SCOPED_TRACE(std::string(system) + " " + f.name + " " + std::to_string(int(end)));
                if (end == End::readoutClicked && f.clicksToEdit == 1) continue;
                auto& window = *f.field->window();
                window.makeKeyAndOrderFront();
                const auto* hit = window.hitTestWindowPoint(centre(*f.field));
                ASSERT_EQ(hit, f.field) << typeid(*hit).name();
                click(window, centre(*f.field), end == End::readoutClicked ? 1 : f.clicksToEdit);
                EXPECT_EQ(f.field->currentEditor() != nullptr, end != End::readoutClicked);
                if (end == End::Return) key(window, Key::Return, "\r");
                if (end == End::Escape) key(window, Key::Escape, "\x1b");
                if (end == End::clickElsewhere) {
                    const auto corner = f.elsewhere->convertPointToView({2, 2}, nullptr);
                    ASSERT_EQ(window.hitTestWindowPoint(corner), f.elsewhere);
                    click(window, corner, 1);
                }
                settle();
                EXPECT_FALSE(f.field->currentEditor());
                EXPECT_NE(window.firstResponder(), f.field);
                setFocus(0);
                key(window, Key::RightArrow, "");
                settle();
                EXPECT_EQ(focus(), 1u) << "the keyboard control has the keys";
            }
        }
        quit();
    }
}

TEST_F(KeyboardTest, DoubleClickOnTheTopBandZooms) {
    launch("FacetC");
    struct Case {
        double belowTop;
        int clicks;
        bool zooms;
    };
    for (const auto& row : {Case{10, 2, true}, Case{69, 2, true}, Case{75, 2, false}, Case{10, 3, false},
                            Case{10, 1, false}}) {
        const bool before = primary().isZoomed();
        auto e = Event::mouse(EventType::LeftMouseUp, {300, primary().frame().height() - row.belowTop}, 0, row.clicks);
        vc()->mouseUp(e);
        EXPECT_EQ(primary().isZoomed() != before, row.zooms) << row.belowTop << " " << row.clicks;
    }
}

TEST_F(KeyboardTest, WithoutADeviceKeysDoNothing) {
    launch("none");
    press(Key::UpArrow);
    EXPECT_EQ(vc()->keypressedTime, 0);
    tap(Key::T);
    tap(Key::M, Mod::Shift);
    EXPECT_FALSE(vc()->talkbackButton->isPressed());
}

}  // namespace
}  // namespace zelmar::test
