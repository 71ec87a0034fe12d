/*
 * Exercises the block of a single monitor output: level knob, labels, help keys, mute, dim and sum
 * buttons, and source menu. Each block is made over a MonitorControl taken from a started unit.
 * User actions are judged by the values written to the emulator, and device changes by what the
 * block then shows. Read failures are set up before the block is made, so that it meets the
 * unreadable property from the start.
 */
#include "catalogue/DeviceSelectors.h"
#include "catalogue/ElementRules.h"
#include "catalogue/MixerSelectors.h"
#include "catalogue/StandardSelectors.h"
#include "control/essentials/EssentialsMonitorBlock.h"
#include "control/essentials/tests/EssentialsTestSupport.h"
#include "control/toolkit/CustomMenuView.h"
#include "control/toolkit/CustomMenuWindow.h"
#include "device-model/MonitorControl.h"

namespace zelmar::test {
namespace {

namespace cat = catalogue;
using namespace cat::scope_letters;

class MonitorBlock : public EssentialsTest {
protected:
    // The fixture holds on to each block until the test ends, so a test can chain calls on the
    // result without keeping it.
    std::shared_ptr<EssentialsMonitorBlock> block(const std::shared_ptr<MonitorControl>& monitor, int index = 0) {
        auto b = EssentialsMonitorBlock::make(monitor, index);
        blocks.push_back(b);
        return b;
    }
    std::vector<std::shared_ptr<EssentialsMonitorBlock>> blocks;
};

TEST_F(MonitorBlock, KnobShowsAndWritesTheLevelWithRangeReadAndUnread) {
    startSystem("FacetB");
    change(cat::kMonitorRange, G, 0, cat::kMonitorHP1, EmulatedValue::range(-60, 0));
    change(cat::kMonitorLevel, G, 0, cat::kMonitorHP1, EmulatedValue::u32(0));
    auto hp1 = block(unit(0)->hp1Monitor());
    EXPECT_DOUBLE_EQ(hp1->gainKnob->uiValue(), 1.0);
    EXPECT_EQ(hp1->gainKnob->stringValue(), "0");
    emulator->log().clear();
    // The level is written as a positive count below 0, so the bottom of the -60 to 0 range goes
    // out as 60 and the top is 0.
    hp1->gainKnob->setValue(0);
    EXPECT_EQ(writes(cat::kMonitorLevel), std::vector<uint32_t>{60});

    // With the range unreadable the knob falls back to a span of 64. A level of 16 then shows as 1
    // - 16/64 = 0.75, and setting 0.5 writes 32.
    emulator->failReads(device(), unitAddress(cat::kMonitorRange, G, 0, cat::kMonitorMain));
    change(cat::kMonitorLevel, G, 0, cat::kMonitorMain, EmulatedValue::u32(16));
    auto main = block(unit(0)->mainOut());
    EXPECT_DOUBLE_EQ(main->gainKnob->uiValue(), 0.75);
    EXPECT_EQ(main->gainKnob->stringValue(), "-16");
    emulator->log().clear();
    main->gainKnob->setValue(0.5);
    EXPECT_EQ(writes(cat::kMonitorLevel), std::vector<uint32_t>{32});
}

TEST_F(MonitorBlock, SecondUnitsHeadphonesAreLabelledWithTheUnitLetter) {
    startSystem("FacetA+FacetB");
    auto bHp2 = block(unit(1)->hp2Monitor(), 1);
    auto bHp1 = block(unit(1)->hp1Monitor(), 0);
    auto bMain = block(unit(1)->mainOut(), 2);
    EXPECT_EQ(bHp2->channelLabel->stringValue(), "B HP2");
    EXPECT_EQ(bHp2->gainKnob->thehoverHelpKey, "HP2OutputLevel");
    EXPECT_EQ(bHp2->inputSelectButton->thehoverHelpKey, "HP2SourceDropdown");
    EXPECT_EQ(bHp2->sumButton->thehoverHelpKey, "HP2SumToMonoButton");
    EXPECT_EQ(bHp1->channelLabel->stringValue(), "B HP1");
    EXPECT_EQ(bHp1->muteButton->thehoverHelpKey, "HP1MuteButton");
    // The main output carries no unit letter, even on the second unit.
    EXPECT_EQ(bMain->channelLabel->stringValue(), "Main");
    EXPECT_EQ(bMain->dimButton->thehoverHelpKey, "MainDimButton");
    EXPECT_EQ(bMain->meter->thehoverHelpKey, "OutputLevelMeter");
    // With two units in the system the first one's headphones get a letter as well, not just the
    // second's.
    EXPECT_EQ(block(unit(0)->hp1Monitor())->channelLabel->stringValue(), "A HP1");
}

TEST_F(MonitorBlock, SingleUnitHeadphonesCarryNoLetter) {
    startSystem("FacetB");
    // The same output reads "B HP2" when its unit is the second of two. Alone in the system, the
    // unit needs no letter to tell it apart.
    EXPECT_EQ(block(unit(0)->hp2Monitor())->channelLabel->stringValue(), "HP2");
    EXPECT_EQ(block(unit(0)->hp1Monitor())->channelLabel->stringValue(), "HP1");
}

TEST_F(MonitorBlock, MainWithoutLevelShowsTheLineIconAndWithoutSourceHides) {
    startSystem("FacetA+FacetB");
    // Both main outputs lose their level, but only unit 1 also loses its source. Unit 0 therefore
    // still has a menu to show and stays visible, while unit 1 has neither and hides the whole
    // block.
    for (size_t u : {0, 1}) emulator->failReads(device(), unitAddress(cat::kMonitorLevel, G, u, cat::kMonitorMain));
    emulator->failReads(device(), unitAddress(cat::kSource, O, 1, cat::kDestinationMain));
    auto main = block(unit(0)->mainOut());
    EXPECT_TRUE(main->gainKnob->isHidden());
    EXPECT_EQ(main->micImage.name(), "altSectionLineIcon");
    EXPECT_FALSE(main->isHidden()) << "the source menu still shows";

    auto mainWithoutSource = block(unit(1)->mainOut());
    EXPECT_TRUE(mainWithoutSource->inputSelectButton->isHidden());
    EXPECT_TRUE(mainWithoutSource->isHidden());

    // The level arriving brings the speaker icon back; a headphone output keeps its own icon.
    emulator->clearFaults();
    change(cat::kMonitorLevel, G, 0, cat::kMonitorMain, EmulatedValue::u32(10));
    EXPECT_EQ(main->micImage.name(), "output-icon-speaker");
    EXPECT_EQ(block(unit(0)->hp1Monitor())->micImage.name(), "output-icon-headphones");
}

TEST_F(MonitorBlock, MuteClickUpdatesMuteAllDimAndSumDoNot) {
    startSystem("FacetB");
    auto hp1 = block(unit(0)->hp1Monitor());
    emulator->log().clear();
    // Dim and sum are clicked first and must leave the count at 0, so the 1 seen afterwards
    // belongs to the mute click alone.
    for (auto* button : {hp1->dimButton.get(), hp1->sumButton.get()}) click(*button);
    EXPECT_EQ(controller->muteAllUpdates, 0);
    click(*hp1->muteButton);
    EXPECT_EQ(controller->muteAllUpdates, 1);
    EXPECT_EQ(writes(cat::kMonitorMute), std::vector<uint32_t>{1});
    EXPECT_EQ(writes(cat::kMonitorDim), std::vector<uint32_t>{1});
    EXPECT_EQ(writes(cat::kMonitorSum), std::vector<uint32_t>{1});

    // Dim is already on from the click above, so the next click asks for off. The unit refuses
    // that write, and the button has to show the unit's real state rather than the requested one.
    refuse(cat::kMonitorDim, G, 0, cat::kMonitorHP1);
    drain();
    click(*hp1->dimButton);
    EXPECT_TRUE(hp1->dimButton->state()) << "the unit kept dim on";
}

TEST_F(MonitorBlock, SourceChoiceWritesTheFlatIndex) {
    startSystem("FacetB");
    auto hp1 = block(unit(0)->hp1Monitor());
    auto menu = hp1->inputSelectButton->customMenuWindow()->menuView;
    ASSERT_TRUE(menu->hasSubMenu());
    auto& mixers = menu->childWindows().at(1)->menuView;  // Playback, Mixer, Input
    emulator->log().clear();
    hp1->inputSelectButton->setLastEvent(Event::mouse(EventType::LeftMouseUp, {0, 0}));
    // Picks the second row of the Mixer submenu, as rows count from 0.
    mixers->setSelectedIndex(1);
    drain();
    const auto source = unit(0)->hp1Monitor()->source();
    const auto ids = source->ids();
    ASSERT_TRUE(ids);
    // What reaches the unit is 0x201, not the row number 1. The source's selectedIndex() must
    // still agree with the flat index the menu reports for the pick.
    EXPECT_EQ(writes(cat::kSource), std::vector<uint32_t>{0x201});
    EXPECT_EQ(source->selectedIndex(), int(menu->pickedFlatIndex()));
}

}  // namespace
}  // namespace zelmar::test
