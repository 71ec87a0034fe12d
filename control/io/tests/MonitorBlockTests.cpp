/*
 * Tests the main and headphone monitor blocks against an emulated unit. Values arrive from the
 * unit through fromUnit(), control actions are checked in the write log, and drain() lets the
 * unit's echo come through. Between them the tests cover the level mapping, refused and accepted
 * writes, settings that stop reading, focus selection, the drawn labels and the controls a
 * headphone block gives up. Many loops treat both kinds as MonitorOutputBlock, so one expectation
 * covers both.
 */
#include <cmath>

#include "catalogue/DeviceSelectors.h"
#include "catalogue/ElementRules.h"
#include "catalogue/MixerSelectors.h"
#include "catalogue/StandardSelectors.h"
#include "control/io/tests/MonitorTestSupport.h"
#include "control/toolkit/CustomMenuView.h"
#include "control/toolkit/CustomMenuWindow.h"
#include "control/toolkit/ToolkitResources.h"
#include "device-model/AudioSubDevice.h"

namespace zelmar::test {
namespace {

namespace cat = catalogue;

class MonitorBlocks : public MonitorTest {
protected:
    // The section index comes last in both helpers and defaults to the first unit, so hp(1, 0) is
    // the second headphone block of the first section. at() throws when the unit has no such
    // block.
    MonitorMain& main(size_t i = 0) { return *section(i).monitorMain; }
    MonitorHeadphone& hp(size_t k, size_t i = 0) { return *section(i).monitorHeadphones.at(k); }
    // The texts a view draws itself, with their rectangles.
    static std::vector<std::pair<std::string, appkit::Rect>> texts(appkit::View& view) {
        std::vector<std::pair<std::string, appkit::Rect>> out;
        appkit::RecordingContext recording;
        {
            // Makes the recording the current context just for this drawRect() call. Subviews are
            // not drawn, so their texts do not show up in the result.
            appkit::GraphicsContext::Scope scope(recording);
            view.drawRect(view.bounds());
        }
        for (const auto& op : recording.operations())
            if (op.op == "text") out.emplace_back(op.text, op.rect);
        return out;
    }
};

// The main block (element 1) and the first headphone block (element 2) map the level alike.
TEST_F(MonitorBlocks, LevelsMapToKnobPositionsAndTexts) {
    startColumn("FacetC");
    struct Case {
        double min, max;
        uint32_t attenuation;
        double position;
        const char* text;
    };
    for (MonitorOutputBlock* block : {static_cast<MonitorOutputBlock*>(&main()), static_cast<MonitorOutputBlock*>(&hp(0))}) {
        const uint32_t el = block->monitor->element();
        // The unit reports attenuation as a positive number, so 32 means a level of -32. On a
        // range of -64 to 0 that is 32 of 64 steps above the minimum, position 0.5; on -48 to 0 an
        // attenuation of 24 gives 24 of 48, again 0.5.
        for (const Case& c : {Case{-64, 0, 32, 0.5, "-32"}, Case{-64, 0, 0, 1, "0"}, Case{-64, 0, 64, 0, "-64"},
                              Case{-48, 0, 24, 0.5, "-24"},
                              // A range with no width (or upside down) puts the knob at 0.
                              Case{-20, -20, 20, 0, "-20"}, Case{0, -64, 10, 0, "-10"}}) {
            fromUnit(global(cat::kMonitorRange, el), EmulatedValue::range(c.min, c.max));
            fromUnit(global(cat::kMonitorLevel, el), EmulatedValue::u32(c.attenuation));
            EXPECT_DOUBLE_EQ(block->gainKnob->uiValue(), c.position) << el << " " << c.min << ".." << c.max << " " << c.attenuation;
            EXPECT_EQ(block->gainKnob->stringValue(), c.text);
        }
    }
}

TEST_F(MonitorBlocks, TheKnobWritesItsLevelAndAnEmptyRangeWritesNothing) {
    startColumn("FacetC");
    for (MonitorOutputBlock* block : {static_cast<MonitorOutputBlock*>(&main()), static_cast<MonitorOutputBlock*>(&hp(0))}) {
        const uint32_t el = block->monitor->element();
        clearLog();
        block->gainKnob->setValue(0.25);
        // On the starting range of -64 to 0, position 0.25 is a level of -48, which goes out as
        // attenuation 48.
        EXPECT_EQ(lastWritten<uint32_t>(cat::kMonitorLevel), 48u) << el;
        EXPECT_EQ(writes(cat::kMonitorLevel).back().first, unitElement(el));

        // With minimum and maximum equal, a position does not stand for a level, so moving the
        // knob must leave the log empty. The log is cleared after the range is set, which leaves
        // only the knob's own writes to be seen.
        fromUnit(global(cat::kMonitorRange, el), EmulatedValue::range(-10, -10));
        clearLog();
        block->gainKnob->setValue(0.7);
        EXPECT_TRUE(writes(cat::kMonitorLevel).empty()) << el;
    }
}

TEST_F(MonitorBlocks, OnlyMuteRefreshesMuteAllAndModifiersChangeNothing) {
    startColumn("FacetC");
    for (MonitorOutputBlock* block : {static_cast<MonitorOutputBlock*>(&main()), static_cast<MonitorOutputBlock*>(&hp(1))}) {
        const uint32_t el = block->monitor->element();
        struct Case {
            CustomButton* button;
            uint32_t selector;
            int muteAllUpdates;
        };
        for (const Case& c : {Case{block->muteButton.get(), cat::kMonitorMute, 1}, Case{block->dimButton.get(), cat::kMonitorDim, 0},
                              Case{block->sumButton.get(), cat::kMonitorSum, 0}}) {
            clearLog();
            // The counter runs on through the loop, so only its growth over this one click is
            // compared.
            const int before = controller().muteAllUpdates;
            // Command and Option are held to show that they neither add writes nor redirect them:
            // exactly one write is expected, to the block's own element.
            click(*c.button, {5, 5}, Mod::Command | Mod::Option);
            ASSERT_EQ(writes(c.selector).size(), 1u) << c.button->buttonText();
            EXPECT_EQ(writes(c.selector).front().first, unitElement(el));
            EXPECT_EQ(lastWritten<uint32_t>(c.selector), 1u);
            EXPECT_EQ(controller().muteAllUpdates - before, c.muteAllUpdates) << c.button->buttonText();
        }
    }
}

// A refused write leaves the unit's value, and the control shows it again at once.
TEST_F(MonitorBlocks, RefusedWritesShowTheUnitsValueAgain) {
    startColumn("FacetC");
    auto& m = main();
    for (uint32_t sel : {cat::kMonitorMute, cat::kMonitorLevel})
        emulator->refuseWrites(device(), global(sel, cat::kMonitorMain));
    emulator->refuseWrites(device(), output(cat::kSource, cat::kDestinationMain));
    click(*m.muteButton, {5, 5});
    EXPECT_FALSE(m.muteButton->state());
    m.gainKnob->setValue(0.9);
    // The unit kept an attenuation of 20. On -64 to 0 that is 44 steps above the minimum, so the
    // knob returns to 44/64 and not to the 0.9 it was given.
    EXPECT_DOUBLE_EQ(m.gainKnob->value(), 44.0 / 64);
    auto& menu = *m.inputSelectButton->customMenuWindow()->menuView;
    const auto shown = m.inputSelectButton->buttonText();
    // The pick is placed silently and the button text changed by hand, so both differ from the
    // unit's source before setNotify() sets off the write that is refused.
    menu.setWithoutNotificationNested(2);
    m.inputSelectButton->setButtonText("picked");
    m.inputSelectButton->setNotify(true);  // as the menu tells it
    EXPECT_EQ(m.inputSelectButton->buttonText(), shown);
    EXPECT_EQ(menu.pickedFlatIndex(), 0);

    // An accepted write waits for the unit's echo.
    auto& h = hp(0);
    clearLog();
    // The level is -64 + 0.9 * 64 = -6.4, written as 6. The knob keeps its new position at once,
    // but its text still shows the old level of -20 until drain() delivers the echo.
    h.gainKnob->setValue(0.9);
    EXPECT_EQ(lastWritten<uint32_t>(cat::kMonitorLevel), 6u);
    EXPECT_DOUBLE_EQ(h.gainKnob->value(), 0.9);
    EXPECT_EQ(h.gainKnob->stringValue(), "-20");
    drain();
    EXPECT_EQ(h.gainKnob->stringValue(), "-6");
}

TEST_F(MonitorBlocks, UnreadableSettingsHideTheirControls) {
    startColumn("FacetC", [this] {
        emulator->failReads(device(), global(cat::kMonitorDim, cat::kMonitorMain));
        emulator->failReads(device(), output(cat::kSource, cat::kDestinationHP1));
    });
    auto& m = main();
    EXPECT_TRUE(m.dimButton->isHidden());
    EXPECT_FALSE(m.muteButton->isHidden());
    EXPECT_FALSE(m.sumButton->isHidden());
    EXPECT_FALSE(m.gainKnob->isHidden());
    EXPECT_FALSE(m.isKnobOnlyBlock());
    EXPECT_TRUE(hp(0).inputSelectButton->isHidden());
    EXPECT_FALSE(hp(0).gainKnob->isHidden());

    // Without a source the main block is a knob-only block; without a level as well it hides.
    stopReading(output(cat::kSource, cat::kDestinationMain));
    // Here the settings stop reading after the column has been built, so the block has to change
    // its face while in use. The source goes first and the level second, because each step has its
    // own icon and visibility.
    EXPECT_TRUE(m.inputSelectButton->isHidden());
    EXPECT_TRUE(m.isKnobOnlyBlock());
    EXPECT_FALSE(m.needsToBeHidden());
    EXPECT_EQ(m.gainKnob->frame().y(), 31);
    EXPECT_EQ(m.iconImage, toolkitImageOrEmpty("output-icon-speaker"));
    stopReading(global(cat::kMonitorLevel, cat::kMonitorMain));
    EXPECT_TRUE(m.gainKnob->isHidden());
    EXPECT_EQ(m.iconImage, toolkitImageOrEmpty("altSectionLineIcon"));
    EXPECT_TRUE(m.needsToBeHidden());
    EXPECT_TRUE(m.isHidden());
    // The block is hidden as a whole; the mute button's own flag stays clear because its setting
    // still reads.
    EXPECT_FALSE(m.muteButton->isHidden());
}

TEST_F(MonitorBlocks, TheKnobOfTheFocusedOutputIsSelected) {
    startColumn("FacetA+FacetB");
    const auto& focus = systems_.front()->focusChannels();
    // The focus number is optional and read here without a check, so this must be called only for
    // outputs in the focus order. That is why the second unit's main block is tested apart from
    // the loop.
    auto number = [&](MonitorOutputBlock& b) { return static_cast<uint32_t>(*b.monitor->getFocusNumber()); };
    ASSERT_FALSE(focus.empty());
    for (MonitorOutputBlock* target : {static_cast<MonitorOutputBlock*>(&main(0)), static_cast<MonitorOutputBlock*>(&hp(0, 1)),
                                       static_cast<MonitorOutputBlock*>(&hp(1, 1))}) {
        // The focus is set as a change coming from the unit. One knob must gain the selection and
        // the one selected in the previous round must lose it.
        fromUnit({cat::kDeviceSwitches, cat::kScopeGlobal, cat::kControlFocusElement}, EmulatedValue::u32(number(*target)));
        for (MonitorOutputBlock* block : {static_cast<MonitorOutputBlock*>(&main(0)), static_cast<MonitorOutputBlock*>(&hp(0, 0)),
                                          static_cast<MonitorOutputBlock*>(&hp(0, 1)), static_cast<MonitorOutputBlock*>(&hp(1, 1))})
            EXPECT_EQ(block->gainKnob->selected, block == target) << number(*target);
    }
    // The second unit's main output is not in the focus order.
    EXPECT_FALSE(main(1).gainKnob->selected);
}

TEST_F(MonitorBlocks, HeadphoneLabelsCarryTheUnitLetterOnlyWithSeveralUnits) {
    startColumn("FacetC");
    auto one = texts(hp(1));
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].first, "HP2");
    EXPECT_EQ(one[0].second.y(), 49);

    // Ends the first scenario by hand and prepares the fixture afresh, so that one test can
    // compare a single unit with two.
    TearDown();

    SetUp();
    startColumn("FacetA+FacetB");
    for (size_t unit : {0u, 1u}) {
        auto two = texts(hp(0, unit));
        ASSERT_EQ(two.size(), 2u);
        EXPECT_EQ(two[0].first, "HP1");
        // The label sits at 53 instead of 49 once the unit letter is drawn as a second text.
        EXPECT_EQ(two[0].second.y(), 53);
        EXPECT_EQ(two[1].first, unit == 0 ? "A" : "B");
    }
}

TEST_F(MonitorBlocks, TheSecondHeadphoneGivesUpItsControlsUnlessTheUnitRunsSpeakerSets) {
    startColumn("FacetC", [this] { emulator->failReads(device(), global(cat::kMonitorDim, cat::kMonitorHP2)); });
    auto& h = hp(1);
    EXPECT_EQ(h.typeText, "HP2");
    EXPECT_EQ(h.muteButton->thehoverHelpKey, "HP2MuteButton");
    EXPECT_EQ(h.inputSelectButton->thehoverHelpKey, "HP2SourceDropdown");
    EXPECT_EQ(h.gainKnob->thehoverHelpKey, "HP2OutputLevel");
    auto controls = [&] {
        // The order is source menu, knob, mute, dim, sum, which is how to read the lists of flags
        // below; the fourth entry is the dim that does not read.
        return std::vector<bool>{h.inputSelectButton->isHidden(), h.gainKnob->isHidden(), h.muteButton->isHidden(),
                                 h.dimButton->isHidden(), h.sumButton->isHidden()};
    };
    using Setup = EOutputDisplaySetup;
    // The dim does not read: its switch stays hidden wherever the others show.
    h.configureDisplay(Setup::eOutputDisplaySetup_Cnt2SpeakerSets);
    EXPECT_EQ(controls(), (std::vector<bool>{false, false, false, true, false}));
    for (Setup setup : {Setup::eOutputDisplaySetup_Cnt2MainSpeakers, Setup::eOutputDisplaySetup_Cnt2MainLine}) {
        h.configureDisplay(setup);
        EXPECT_TRUE(h.hideForConfiguration);
        EXPECT_EQ(controls(), (std::vector<bool>{true, true, true, true, true}));
        // The block's own label goes along with its controls, so a given-up block draws no text at
        // all.
        EXPECT_TRUE(texts(h).empty());
    }
    // A re-read keeps them given up; speaker sets bring them back.
    h.hardwareSync();
    EXPECT_EQ(controls(), (std::vector<bool>{true, true, true, true, true}));
    h.configureDisplay(Setup::eOutputDisplaySetup_Cnt2SpeakerSets);
    EXPECT_EQ(controls(), (std::vector<bool>{false, false, false, true, false}));
}

}  // namespace
}  // namespace zelmar::test
