/*
 * Checks the routing menu of an output pair: its size, the source element it writes, how picks and
 * the unit's reports reach its text, when the main output mode hides it, and how it is rebuilt for
 * a new source list. Each test starts the same scenario and finds its block by the pair's first
 * element. Picks go through the button's menu window and are judged by the emulator's write log,
 * while the unit's own changes come in through the fixture and are judged by what the button
 * shows.
 */
#include "catalogue/DeviceSelectors.h"
#include "control/io/tests/OutputTestSupport.h"
#include "control/toolkit/CustomMenuView.h"
#include "control/toolkit/CustomMenuWindow.h"
#include "device-model/CoreAudioNestedProperty.h"

namespace zelmar::test {
namespace {

namespace cat = catalogue;

using RoutingBlock = OutputTest;

// Picks item `item` of the sub-menu of category `category` of a routing menu, as a click there does.
void pickNested(CustomMenuButton& button, size_t category, int64_t item) {
    // Sub-menu windows are indexed by category. When the category is missing the ASSERT ends this
    // helper only, and the test's later checks then fail for want of a write.
    auto& menu = *button.customMenuWindow()->menuView;
    ASSERT_LT(category, menu.childWindows().size());
    menu.childWindows()[category]->menuView->setSelectedIndex(item);
}

TEST_F(RoutingBlock, SizesItselfByThePairAndAddressesThePairsSource) {
    startPage("Chorale2");
    struct Case {
        uint32_t element;
        double width;
        // Sources are numbered by pair from 16 up, so the expected element is 16 + (element - 1) /
        // 2: output 7 gives 19 and output 13 gives 22.
        uint32_t sourceElement;
    };
    // A digital pair's block is as wide as its source names need (EverySourceNameShowsWhole...).
    for (const Case& c : {Case{1, 149, 16}, Case{7, 149, 19}, Case{9, 149, 20}, Case{13, 0, 22}, Case{15, 0, 23}}) {
        auto& b = routingOf(c.element);
        // A width of 0 in the table means that the block's own width is taken, leaving the height
        // and the button's inset to be checked. The button keeps 8 points free on either side, so
        // a block of 149 has a button of 133.
        const double width = c.width > 0 ? c.width : b.frame().width();
        EXPECT_EQ(b.frame().size, (appkit::Size{width, 27})) << c.element;
        EXPECT_EQ(b.outputRoutingButton->frame(), (Rect{8, 4, width - 16, 16})) << c.element;
        EXPECT_EQ(b.outputRoutingButton->thehoverHelpKey, "HardwareOutputSource");
        EXPECT_FALSE(b.outputRoutingButton->isHidden());
        clearLog();
        pickNested(*b.outputRoutingButton, 1, 0);
        EXPECT_EQ(writtenElements(cat::kSource), std::vector<uint32_t>{c.sourceElement}) << c.element;
    }
    // Playback and master pairs carry no hover help.
    for (auto type : {HardwareChannelType::isPlayBack, HardwareChannelType::isMaster}) {
        // These blocks are made straight from a channel, without the page, because only the
        // channel's type matters to the key.
        auto channel = AudioOutputChannel::make(devices_[0], 1);
        channel->hardwareType = type;
        EXPECT_EQ(ChannelOutputRoutingBlock::make(channel, 0)->outputRoutingButton->thehoverHelpKey, "");
    }
}

TEST_F(RoutingBlock, APickWritesTheIDAtItsFlatIndexAndTheReportSelectsIt) {
    startPage("Chorale2");
    auto& b = routingOf(3);
    auto source = b.channel->source();
    const auto ids = source->ids();
    ASSERT_TRUE(ids);
    auto& menu = *b.outputRoutingButton->customMenuWindow()->menuView;
    ASSERT_GE(menu.childWindows().size(), 2u);
    // The second item of the second category: its flat index follows the first category's items.
    const int64_t flat = menu.menuItems()[1]->subMenu[1]->flatIndex;
    // Flat indexes run on across categories. If the first category had 4 items, they would be 0 to
    // 3, and the second item of the next category would be 5.
    EXPECT_EQ(flat, static_cast<int64_t>(menu.menuItems()[0]->subMenu.size()) + 1);
    clearLog();
    pickNested(*b.outputRoutingButton, 1, 1);
    // The write is looked up before draining; the source's index and the button's text are
    // compared after it, once the report has arrived.
    EXPECT_EQ(lastWritten<uint32_t>(cat::kSource), (*ids)[static_cast<size_t>(flat)]);
    drain();
    EXPECT_EQ(source->selectedIndex(), flat);
    EXPECT_EQ(b.outputRoutingButton->buttonText(), menu.menuItems()[1]->subMenu[1]->title);

    // A refused pick shows the source the unit kept.
    const std::string kept = b.outputRoutingButton->buttonText();
    // Element 17 is the source of the pair that starts at output 3. Nothing is drained after the
    // refused pick, so the kept title has to be back by the time the pick returns.
    emulator->refuseWrites(device(), output(cat::kSource, 17));
    pickNested(*b.outputRoutingButton, 0, 0);
    EXPECT_EQ(b.outputRoutingButton->buttonText(), kept);
}

TEST_F(RoutingBlock, TheMainOutputModeHidesTheSourcesItTakes) {
    startPage("Chorale2");
    auto shown = [&] {
        std::vector<uint32_t> out;
        for (const auto& b : row(0).outputRoutingBlocks)
            if (!b->outputRoutingButton->isHidden()) out.push_back(b->channel->element);
        return out;
    };
    const std::vector<uint32_t> all{1, 3, 5, 7, 9, 11, 13};
    EXPECT_EQ(shown(), all);
    struct Case {
        uint32_t mode;
        std::vector<uint32_t> shown;
    };
    // The cases run on one page in turn, so they also cover pairs coming back: mode 3 hides 3 and
    // 5, mode 2 then returns 5, and mode 4 returns 3.
    for (const Case& c : {Case{3, {1, 7, 9, 11, 13}}, Case{2, {1, 5, 7, 9, 11, 13}}, Case{4, all}}) {
        fromUnit(global(cat::kMainOutMode, 1), EmulatedValue::u32(c.mode));
        EXPECT_EQ(shown(), c.shown) << c.mode;
    }
}

TEST_F(RoutingBlock, TheUnitsSourceShowsAtOnceWhileTheMainOutputModeLeavesThePair) {
    startPage("Chorale2");
    auto& b = routingOf(3);
    const auto ids = b.channel->source()->ids();
    ASSERT_TRUE(ids);
    ASSERT_GE(ids->size(), 3u);
    auto& menu = *b.outputRoutingButton->customMenuWindow()->menuView;
    // A flat index without a nested entry gives a text that matches no real title, so the
    // comparison fails readably.
    auto titleOf = [&](int64_t flat) {
        for (const auto& category : menu.menuItems())
            for (const auto& item : category->subMenu)
                if (item->flatIndex == flat) return item->title;
        return std::string("(none)");
    };
    // The first index differs from the current source and the second from the first, so both
    // reports are real changes. With 1 selected the order is 2 then 1, otherwise 1 then 2; that is
    // why at least three IDs are required.
    const int64_t first = *b.channel->source()->selectedIndex() == 1 ? 2 : 1;
    const int64_t second = first == 1 ? 2 : 1;
    fromUnit(output(cat::kSource, 17), EmulatedValue::u32((*ids)[first]));
    EXPECT_EQ(b.outputRoutingButton->buttonText(), titleOf(first));
    EXPECT_FALSE(b.outputRoutingButton->isHidden());

    // The mode takes outputs 3-6: a source reported meanwhile keeps the menu hidden, and shows
    // once the mode gives the pair back.
    fromUnit(global(cat::kMainOutMode, 1), EmulatedValue::u32(3));
    EXPECT_TRUE(b.outputRoutingButton->isHidden());
    fromUnit(output(cat::kSource, 17), EmulatedValue::u32((*ids)[second]));
    EXPECT_TRUE(b.outputRoutingButton->isHidden());
    fromUnit(global(cat::kMainOutMode, 1), EmulatedValue::u32(4));
    EXPECT_FALSE(b.outputRoutingButton->isHidden());
    EXPECT_EQ(b.outputRoutingButton->buttonText(), titleOf(second));
}

TEST_F(RoutingBlock, ARenamedSourceListRebuildsTheMenu) {
    startPage("Chorale2");
    auto& b = routingOf(1);
    // The current ID is kept in both new lists, so the unit's source stays on the list and the
    // button has an entry to show.
    const uint32_t current = *b.channel->source()->currentID()->value();
    ASSERT_TRUE(emulator->setChoices(device(), output(cat::kSource, 16),
                                     {{0x200, "Mixer_Main Mix"}, {0x201, "Mixer_Cue Mix"}, {current, "Direct_Playback 1-2"}}));
    drain();
    auto& menu = *b.outputRoutingButton->customMenuWindow()->menuView;
    ASSERT_EQ(menu.menuItems().size(), 2u);
    EXPECT_EQ(menu.menuItems()[0]->title, "Mixer");
    EXPECT_EQ(menu.menuItems()[1]->title, "Direct");
    // The part before the underscore names the category. One with a single source becomes a plain
    // entry under the category's name, so the button reads "Direct" and not "Playback 1-2".
    EXPECT_EQ(b.outputRoutingButton->buttonText(), "Direct");

    // A menu of plain entries only still writes the picked entry's ID.
    ASSERT_TRUE(emulator->setChoices(device(), output(cat::kSource, 16), {{0x300, "Input_Analog 1-2"}, {current, "Direct_Playback 1-2"}}));
    drain();
    ASSERT_EQ(menu.menuItems().size(), 2u);
    clearLog();
    // With one source in each category there are no sub-menus, so the pick is made on the top
    // menu, where index 0 stands for the first ID. The menu reference dates from before this
    // rebuild and relies on the button keeping the same menu view.
    menu.setSelectedIndex(0);
    EXPECT_EQ(lastWritten<uint32_t>(cat::kSource), 0x300u);
}

}  // namespace
}  // namespace zelmar::test
