#include <algorithm>
#include <cmath>
#include <limits>

#include "catalogue/ChannelSelectors.h"
#include "catalogue/DeviceSelectors.h"
#include "control/binding/ValueTexts.h"
#include "control/io/tests/OutputTestSupport.h"
#include "control/toolkit/CustomMenuView.h"
#include "control/toolkit/CustomMenuWindow.h"
#include "control/toolkit/ToolkitResources.h"
#include "platform/appkit/Application.h"
#include "platform/appkit/Bitmap.h"

namespace zelmar::test {
namespace {

namespace cat = catalogue;

using OutputBlock = OutputTest;

TEST_F(OutputBlock, ShowsItsControlsByWhatReads) {
    startPage("Chorale2");
    // Output 1: no unity switch.
    auto& main = blockOf(1);
    EXPECT_EQ(main.frame().size, (appkit::Size{74, 109}));
    EXPECT_FALSE(main.outputTypeButton->isHidden());
    EXPECT_FALSE(main.gainKnob->isHidden());
    EXPECT_FALSE(main.label->isHidden());
    EXPECT_TRUE(main.unityGainButton->isHidden());
    EXPECT_EQ(main.outputTypeButton->buttonText(), "+4dBu");
    EXPECT_EQ(main.gainKnob->thehoverHelpKey, "OutputTrimControl");
    EXPECT_EQ(main.unityGainButton->thehoverHelpKey, "OutputDigitalRef");

    fromUnit(output(cat::kTrim, 1), EmulatedValue::f64(-3.46));
    EXPECT_EQ(main.label->stringValue(), "-3.5");
    EXPECT_DOUBLE_EQ(main.gainKnob->uiValue(), (64 - 3.46) / 64);
    EXPECT_EQ(main.gainKnob->capImage, toolkitImageOrEmpty("gain-knob-reversed"));

    // Output 3: the unity switch shows; the unity entry of the menu leaves only the menu.
    auto& line = blockOf(3);
    EXPECT_FALSE(line.unityGainButton->isHidden());
    fromUnit(output(cat::kReferenceLevel, 3), EmulatedValue::u32(5));
    EXPECT_EQ(line.outputTypeButton->buttonText(), "Unity Gain");
    EXPECT_FALSE(line.outputTypeButton->isHidden());
    EXPECT_TRUE(line.gainKnob->isHidden());
    EXPECT_TRUE(line.label->isHidden());
    EXPECT_TRUE(line.unityGainButton->isHidden());
    fromUnit(output(cat::kReferenceLevel, 3), EmulatedValue::u32(1));
    EXPECT_FALSE(line.gainKnob->isHidden());
    EXPECT_FALSE(line.unityGainButton->isHidden());

    // Master outputs are wider; playback and master outputs carry no hover help.
    for (auto type : {HardwareChannelType::isPlayBack, HardwareChannelType::isMaster}) {
        auto channel = AudioOutputChannel::make(devices_[0], 1);
        channel->hardwareType = type;
        auto block = ChannelOutputBlock::make(channel, 0);
        EXPECT_EQ(block->frame().size, (appkit::Size{type == HardwareChannelType::isMaster ? 114.0 : 74.0, 109}));
        for (const std::string& key : {block->outputTypeButton->thehoverHelpKey, block->unityGainButton->thehoverHelpKey,
                                       block->gainKnob->thehoverHelpKey, block->label->thehoverHelpKey})
            EXPECT_EQ(key, "");
    }
}

// The knob's binding shows the trim, and what the output type and unity gain decide about the
// knob runs after it: a trim, unity or type report keeps a knob the unity entry hides hidden.
TEST_F(OutputBlock, ReportsKeepTheKnobTheUnityEntryHides) {
    startPage("Chorale2");
    auto& line = blockOf(3);
    fromUnit(output(cat::kReferenceLevel, 3), EmulatedValue::u32(5));
    ASSERT_TRUE(line.gainKnob->isHidden());
    fromUnit(output(cat::kTrim, 3), EmulatedValue::f64(-5));
    EXPECT_TRUE(line.gainKnob->isHidden());
    EXPECT_TRUE(line.label->isHidden());
    fromUnit(output(cat::kUnityGain, 3), EmulatedValue::u32(1));
    EXPECT_TRUE(line.gainKnob->isHidden());
    EXPECT_TRUE(line.unityGainButton->isHidden());
    EXPECT_EQ(line.label->stringValue(), "-5.0");
}

// The knob shows its value in its middle: whatever the trim, live or greyed, its pointer keeps a
// pixel clear of the value's ink. The value's ink is what the field adds to the block as drawn;
// under it (a pixel around included) the knob alone shows only its dark body, nothing as light
// as the pointer.
TEST_F(OutputBlock, TheKnobsPointerKeepsClearOfItsValue) {
    startPage("Chorale2");
    auto& b = blockOf(3);
    auto lightness = [](const appkit::Color& c) { return std::max({c.red(), c.green(), c.blue()}) * c.alpha(); };
    std::vector<double> trims{-11.4, -12.5, -0.1};
    for (int dB = -64; dB <= 0; ++dB) trims.push_back(dB);
    for (const bool unity : {false, true}) {
        fromUnit(output(cat::kUnityGain, 3), EmulatedValue::u32(unity ? 1 : 0));
        for (const double trim : trims) {
            fromUnit(output(cat::kTrim, 3), EmulatedValue::f64(trim));
            ASSERT_FALSE(b.label->isHidden());
            const appkit::Bitmap withValue = b.renderToBitmap();
            b.label->setHidden(true);
            const appkit::Bitmap knobAlone = b.renderToBitmap();
            b.label->setHidden(false);
            int left = withValue.pixelWidth(), right = -1, top = withValue.pixelHeight(), bottom = -1;
            for (int y = 0; y < withValue.pixelHeight(); ++y)
                for (int x = 0; x < withValue.pixelWidth(); ++x)
                    if (!withValue.pixel(x, y).sameComponents(knobAlone.pixel(x, y))) {
                        left = std::min(left, x), right = std::max(right, x);
                        top = std::min(top, y), bottom = std::max(bottom, y);
                    }
            const std::string what = b.label->stringValue() + (unity ? " (greyed)" : "");
            ASSERT_GE(right, left) << what << ": no value drawn";
            double lightest = 0;
            for (int y = top - 1; y <= bottom + 1; ++y)
                for (int x = left - 1; x <= right + 1; ++x) lightest = std::max(lightest, lightness(knobAlone.pixel(x, y)));
            EXPECT_LT(lightest, 0.45) << what << ": the pointer runs into the value at " << left << "," << top << " "
                                      << right - left + 1 << "x" << bottom - top + 1;
        }
    }
}

TEST_F(OutputBlock, UnreadableSettingsHideTheirControls) {
    startPage("Chorale2", [&] {
        emulator->failReads(device(), output(cat::kReferenceLevel, 4));
        emulator->failReads(device(), output(cat::kTrim, 5));
        emulator->failReads(device(), output(cat::kUnityGain, 6));
    });
    struct Case {
        uint32_t element;
        bool menu, knob, unity;
    };
    for (const Case& c : {Case{4, false, true, true}, Case{5, true, false, true}, Case{6, true, true, false}}) {
        auto& b = blockOf(c.element);
        EXPECT_EQ(!b.outputTypeButton->isHidden(), c.menu) << c.element;
        EXPECT_EQ(!b.gainKnob->isHidden(), c.knob) << c.element;
        EXPECT_EQ(!b.label->isHidden(), c.knob) << c.element;
        EXPECT_EQ(!b.unityGainButton->isHidden(), c.unity) << c.element;
    }
}

TEST_F(OutputBlock, UnityGainFromAnywhereFixesTheLevel) {
    startPage("Chorale2");
    auto& b = blockOf(3);
    EXPECT_TRUE(b.label->dcEditable);

    // Switched on at the unit: the block follows at once.
    fromUnit(output(cat::kUnityGain, 3), EmulatedValue::u32(1));
    EXPECT_TRUE(b.unityGainButton->state());
    EXPECT_EQ(b.gainKnob->capImage, toolkitImageOrEmpty("gain-knob-reversed-bw"));
    EXPECT_EQ(b.label->textColor(), appkit::Color::rgb255(166, 168, 171));
    EXPECT_FALSE(b.label->dcEditable);

    // The knob writes nothing and stays where the unit has it; a double click opens no field.
    clearLog();
    const double position = b.gainKnob->uiValue();
    b.gainKnob->setValue(0.2);
    EXPECT_TRUE(writtenElements(cat::kTrim).empty());
    EXPECT_EQ(b.gainKnob->uiValue(), position);
    click(*b.label, {18, 7}, 0, 2);
    EXPECT_FALSE(b.label->isEditable());

    // Switched off with the button: the write goes out, the echo brings the live knob back.
    click(*b.unityGainButton, {20, 8});
    EXPECT_EQ(lastWritten<uint32_t>(cat::kUnityGain), 0u);
    drain();
    EXPECT_EQ(b.gainKnob->capImage, toolkitImageOrEmpty("gain-knob-reversed"));
    EXPECT_TRUE(b.label->dcEditable);
    clearLog();
    b.gainKnob->setValue(0.5);
    EXPECT_EQ(lastWritten<double>(cat::kTrim), -32.0);

    // A refused switch shows the unit's state again.
    emulator->refuseWrites(device(), output(cat::kUnityGain, 3));
    click(*b.unityGainButton, {20, 8});
    EXPECT_FALSE(b.unityGainButton->state());
}

// A drag on the knob while unity gain holds the level keeps nothing: once unity is off, a nudge
// moves the trim from where the unit holds it and the knob showed it, not from where the greyed
// drag left the knob's working value (26 dB higher at the speakers).
TEST_F(OutputBlock, ADragWhileUnityHoldsTheLevelKeepsNothing) {
    startPage("Chorale2");
    auto& b = blockOf(3);
    fromUnit(output(cat::kTrim, 3), EmulatedValue::f64(-32));
    fromUnit(output(cat::kUnityGain, 3), EmulatedValue::u32(1));
    auto& knob = *b.gainKnob;
    const double shown = knob.uiValue();
    // The pointer as the window system reports it: down, dragged up `steps` times by `up` points
    // (window points grow upward; a drag's deltaY is positive downward), released.
    const auto dragKnob = [&](int steps, double up) {
        const Point at = knob.convertPointToView({28, 28}, nullptr);
        auto& w = *knob.window();
        Event down = Event::mouse(EventType::LeftMouseDown, at);
        w.sendEvent(down);
        for (int i = 1; i <= steps; ++i) {
            Event e = Event::mouse(EventType::LeftMouseDragged, {at.x, at.y + i * up});
            e.deltaY = -up;
            w.sendEvent(e);
        }
        Event release = Event::mouse(EventType::LeftMouseUp, {at.x, at.y + steps * up});
        w.sendEvent(release);
    };
    clearLog();
    dragKnob(20, 4);  // 80 points up
    EXPECT_TRUE(writtenElements(cat::kTrim).empty());
    EXPECT_EQ(knob.uiValue(), shown);
    EXPECT_EQ(knob.value(), shown) << "the knob's working value is the unit's again";

    fromUnit(output(cat::kUnityGain, 3), EmulatedValue::u32(0));
    ASSERT_TRUE(b.label->dcEditable);
    dragKnob(1, 2);  // a hundredth of the travel
    const auto written = lastWritten<double>(cat::kTrim);
    ASSERT_TRUE(written);
    EXPECT_NEAR(*written, -32, 1.0);
}

TEST_F(OutputBlock, ACommandPickedTypeGoesToTheOutputsThatOfferIt) {
    startPage("Chorale2");
    struct Case {
        uint32_t element;
        int64_t index;
        std::vector<uint32_t> written;  // the pick, then the device-wide step
    };
    // Output 1 has no unity switch: "-10dBV" goes to the other output without one. Output 3 has
    // one: the type goes to every output with a switch (3 already holds it).
    for (const Case& c : {Case{1, 1, {1, 2}}, Case{3, 2, {3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14}}}) {
        clearLog();
        pick(*blockOf(c.element).outputTypeButton, c.index, Mod::Command);
        EXPECT_EQ(writtenElements(cat::kReferenceLevel), c.written) << c.element;
        EXPECT_EQ(lastWritten<uint32_t>(cat::kReferenceLevel), 2u);
        drain();
    }
    // Without Command only the one output changes.
    clearLog();
    pick(*blockOf(5).outputTypeButton, 1);
    EXPECT_EQ(writtenElements(cat::kReferenceLevel), std::vector<uint32_t>{5});

    // A refused pick spreads nothing and shows the type the output kept.
    drain();
    emulator->refuseWrites(device(), output(cat::kReferenceLevel, 6));
    clearLog();
    pick(*blockOf(6).outputTypeButton, 1, Mod::Command);
    EXPECT_EQ(writtenElements(cat::kReferenceLevel), std::vector<uint32_t>{6});
    EXPECT_EQ(blockOf(6).outputTypeButton->buttonText(), "-10dBV");

    // A type chosen at the unit moves the menu.
    fromUnit(output(cat::kReferenceLevel, 1), EmulatedValue::u32(1));
    EXPECT_EQ(blockOf(1).outputTypeButton->buttonText(), "+4dBu");
}

TEST_F(OutputBlock, OptionClicksResetTheTrims) {
    startPage("Chorale2");
    fromUnit(output(cat::kTrim, 1), EmulatedValue::f64(-10));
    fromUnit(output(cat::kTrim, 5), EmulatedValue::f64(-6));
    clearLog();
    click(*blockOf(1).gainKnob, {28, 28}, Mod::Option);
    EXPECT_EQ(writtenElements(cat::kTrim), std::vector<uint32_t>{1});
    EXPECT_EQ(lastWritten<double>(cat::kTrim), 0.0);
    drain();
    fromUnit(output(cat::kTrim, 1), EmulatedValue::f64(-10));
    clearLog();
    click(*blockOf(3).label, {18, 7}, Mod::Option | Mod::Command);
    EXPECT_EQ(writtenElements(cat::kTrim), (std::vector<uint32_t>{1, 5}));
}

// While unity gain holds Line 3's level, an Option-click (a middle click, as the window system
// sends it) and an Option-Command-click (Ctrl+middle click) on its greyed knob or its field write
// nothing; an Option-Command-click on Line 5's free knob resets every trim but the held one.
TEST_F(OutputBlock, OptionClicksLeaveALevelUnityGainHolds) {
    startPage("Chorale2+Chorale2");
    fromUnit(output(cat::kTrim, 3), EmulatedValue::f64(-12));
    fromUnit(output(cat::kTrim, 5), EmulatedValue::f64(-6));
    fromUnit(output(cat::kUnityGain, 3), EmulatedValue::u32(1));
    auto& line3 = blockOf(3);
    const auto middleClick = [](appkit::View& view, Point local, uint64_t flags) {
        for (const auto type : {EventType::OtherMouseDown, EventType::OtherMouseUp}) {
            Event e = Event::mouse(type, view.convertPointToView(local, nullptr), flags);
            e.buttonNumber = 2;
            e.window = view.window();
            appkit::Application::shared().sendEvent(e);
        }
    };
    struct Case {
        appkit::View& view;
        Point at;
        uint64_t flags;
    };
    for (const Case& c : {Case{*line3.gainKnob, {28, 28}, 0}, Case{*line3.gainKnob, {28, 28}, Mod::Command},
                          Case{*line3.label, {18, 7}, 0}, Case{*line3.label, {18, 7}, Mod::Command}}) {
        SCOPED_TRACE(std::string(&c.view == line3.label.get() ? "field" : "knob") + (c.flags ? ", Ctrl" : ""));
        clearLog();
        middleClick(c.view, c.at, c.flags);
        EXPECT_TRUE(writtenElements(cat::kTrim).empty());
        drain();
        EXPECT_EQ(line3.label->stringValue(), "-12.0");
    }
    clearLog();
    middleClick(*blockOf(5).gainKnob, {28, 28}, Mod::Command);
    const auto written = writtenElements(cat::kTrim);
    EXPECT_NE(std::find(written.begin(), written.end(), 5u), written.end());
    EXPECT_EQ(std::find(written.begin(), written.end(), 3u), written.end()) << "the held level";
    drain();
    EXPECT_EQ(line3.label->stringValue(), "-12.0");
    EXPECT_EQ(blockOf(5).label->stringValue(), "0.0");
}

TEST_F(OutputBlock, OnlyCompleteTypedTrimsAreWrittenWithinTheRange) {
    startPage("Chorale2");
    auto& b = blockOf(1);
    struct Case {
        const char* text;
        std::optional<double> written;
    };
    for (const Case& c : {Case{"", std::nullopt}, Case{"-", std::nullopt}, Case{"abc", std::nullopt}, Case{"1e400", std::nullopt},
                          Case{"-3.5", -3.5}, Case{"-70", -64.0}, Case{"12", 0.0},
                          // As under the mixer's knobs: a readout's mark of no level writes nothing.
                          Case{"-999", std::nullopt}}) {
        fromUnit(output(cat::kTrim, 1), EmulatedValue::f64(-10));
        clearLog();
        b.label->setEditable(true);
        typeInto(*b.label, c.text);
        EXPECT_EQ(lastWritten<double>(cat::kTrim), c.written) << c.text;
        EXPECT_FALSE(b.label->isEditable());
        drain();
        EXPECT_EQ(b.label->stringValue(), tenthText(c.written.value_or(-10))) << c.text;
    }
    // A refused trim shows the unit's value again.
    fromUnit(output(cat::kTrim, 1), EmulatedValue::f64(-10));
    emulator->refuseWrites(device(), output(cat::kTrim, 1));
    typeInto(*b.label, "-20");
    EXPECT_EQ(b.label->stringValue(), "-10.0");
}

// A new trim range from the unit reaches the knob: it writes in the new range and shows the trims
// after it; a range without width parks it at 0 and it writes nothing.
TEST_F(OutputBlock, FollowsANewTrimRangeAndParksTheKnobOnOneWithoutWidth) {
    startPage("Chorale2");
    auto& b = blockOf(1);
    ASSERT_TRUE(emulator->changeChannelRange(unitID(0), cat::kScopeOutput, 1, cat::kTrim, -32, 0));
    drain();
    fromUnit(output(cat::kTrim, 1), EmulatedValue::f64(-8));
    EXPECT_EQ(b.label->stringValue(), "-8.0");
    EXPECT_DOUBLE_EQ(b.gainKnob->uiValue(), 24.0 / 32);
    clearLog();
    b.gainKnob->setValue(0.5);
    EXPECT_EQ(lastWritten<double>(cat::kTrim), -16.0);

    for (auto [lo, hi] : {std::pair{0.0, 0.0}, std::pair{0.0, -64.0}}) {
        fromUnit(output(cat::kTrimRange, 1), EmulatedValue::range(lo, hi));
        fromUnit(output(cat::kTrim, 1), EmulatedValue::f64(-10));
        EXPECT_EQ(b.label->stringValue(), "-10.0") << hi;
        EXPECT_EQ(b.gainKnob->uiValue(), 0) << hi;
        clearLog();
        b.gainKnob->setValue(0.7);
        typeInto(*b.label, "-5");
        EXPECT_TRUE(writtenElements(cat::kTrim).empty()) << hi;
    }
}

}  // namespace
}  // namespace zelmar::test
