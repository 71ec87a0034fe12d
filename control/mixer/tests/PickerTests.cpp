/*
 * Checks the picker, the panel in which inputs are switched in and out of the mixer page: its
 * columns, the delayed refresh of names and pairs, and the writes its switches make. Name and link
 * changes wait for a shared sync one second after the first of them, so tests move the virtual
 * clock with wait. Switch states follow the unit without that delay. Clicks go through the window
 * to a button, and the results are read from the emulator's log, the buttons and the page's
 * strips.
 */
#include "catalogue/ChannelSelectors.h"
#include "control/mixer/MixerInputView.h"
#include "control/mixer/MixerInputWindow.h"
#include "control/mixer/tests/MixerTestSupport.h"
#include "control/toolkit/CustomMenuButton.h"
#include "control/toolkit/CustomMenuWindow.h"

namespace zelmar::test {
namespace {

namespace cat = catalogue;

class Picker : public MixerTest {
protected:
    MixerInputView& picker() { return *controller().sidebar->mixerInputWindow->mixerInputView; }
    InputButtonContentView& list() { return *picker().inputButtonScrollView->inputButtonContentView; }
    // The button and label of the input with this element.
    size_t positionOf(uint32_t element) {
        // The index in mixerChannels also serves for buttons and buttonLabels. That holds as long
        // as the master inputs, which get no button, come after all the others.
        const auto& inputs = devices_[0]->mixerChannels();
        for (size_t i = 0; i < inputs.size(); ++i)
            if (inputs[i]->element == element) return i;
        throw std::runtime_error("no input " + std::to_string(element));
    }
    SquareCircleButton& button(uint32_t element) { return *list().buttons.at(positionOf(element)); }
    CustomNSTextView& label(uint32_t element) { return *list().buttonLabels.at(positionOf(element)); }
    // The right half of a linked pair keeps its button object but is taken out of the list view,
    // so the superview tells whether it has a row.
    bool inList(uint32_t element) { return button(element).superview() == &list(); }
    // The elements of a column's rows, top to bottom.
    std::vector<uint32_t> column(double x) {
        // Buttons outside the list are skipped, and x must match the column exactly. Pairing y
        // with the element lets the sort put the rows in screen order.
        std::vector<std::pair<double, uint32_t>> rows;
        const auto& inputs = devices_[0]->mixerChannels();
        for (size_t i = 0; i < list().buttons.size(); ++i)
            if (list().buttons[i]->superview() && list().buttons[i]->frame().x() == x) rows.emplace_back(list().buttons[i]->frame().y(), inputs[i]->element);
        std::sort(rows.begin(), rows.end());
        std::vector<uint32_t> out;
        for (size_t r = 0; r < rows.size(); ++r) {
            // Rows must follow each other without holes at 14, 34, 54 and so on, so every call to
            // this helper checks the spacing too.
            EXPECT_EQ(rows[r].first, 14 + 20.0 * static_cast<double>(r));
            out.push_back(rows[r].second);
        }
        return out;
    }
};

TEST_F(Picker, ListsTheInputsInThreeColumnsOneRowPerPair) {
    startMixer("FacetC");
    const auto& inputs = devices_[0]->mixerChannels();
    size_t analog = 0, digital = 0, playback = 0, masters = 0;
    for (const auto& i : inputs) {
        analog += i->hardwareType == HardwareChannelType::isAnalog;
        digital += i->hardwareType == HardwareChannelType::isDigital;
        playback += i->hardwareType == HardwareChannelType::isPlayBack;
        masters += i->hardwareType == HardwareChannelType::isMaster;
    }
    // Master inputs belong to none of the three columns and have no button.
    EXPECT_EQ(list().buttons.size(), inputs.size() - masters);
    EXPECT_EQ(column(20).size(), analog);
    EXPECT_EQ(column(130).size(), digital);
    EXPECT_EQ(column(240).size(), playback);
    // The longest column sets the height: eight rows, for example, give 29 + 160 = 189.
    EXPECT_EQ(list().frame().height(), 29 + 20.0 * static_cast<double>(std::max({analog, digital, playback})));
    EXPECT_EQ(label(1).frame().origin, (Point{40, 14}));
    EXPECT_EQ(label(1).string(), "Mic 1");

    // A linked pair: one row with the joint name, the rows below move up.
    for (uint32_t el : {1u, 2u}) fromUnit(global(cat::kStereoLink, el), EmulatedValue::u32(1));
    // The link notices have arrived, but the rows are rebuilt when the one-second wait ends.
    wait(1.0);
    EXPECT_FALSE(inList(2));
    EXPECT_EQ(label(1).string(), "Mic 1-2");
    EXPECT_EQ(column(20).size(), analog - 1);
    // The pair fills the row at 14, so input 3 moves from 54 to 34.
    EXPECT_EQ(button(3).frame().y(), 34);

    // Unlinking shows both again about a second after the notice.
    fromUnit(global(cat::kStereoLink, 1), EmulatedValue::u32(0));
    fromUnit(global(cat::kStereoLink, 2), EmulatedValue::u32(0));
    // The two halves are tested just before and at the full second, counted from the first unlink
    // notice.
    wait(0.9);
    EXPECT_FALSE(inList(2));
    wait(0.1);
    EXPECT_TRUE(inList(2));
    EXPECT_EQ(label(1).string(), "Mic 1");
}

TEST_F(Picker, ChangesWithinASecondBringOneSyncASecondAfterTheFirst) {
    startMixer("FacetC");
    // Ten changes 0.05 s apart take 0.5 s. The sync is due 1 s after the first; if each change
    // restarted the wait, it would come at 1.45 s and the labels would still be old when checked.
    for (uint32_t el = 1; el <= 10; ++el) {
        fromUnit(input(cat::kChannelName, el), EmulatedValue::text("In " + std::to_string(el)));
        wait(0.05);
    }
    EXPECT_EQ(label(1).string(), "Mic 1");  // 0.5 s after the first change
    wait(0.5);
    for (uint32_t el = 1; el <= 10; ++el) EXPECT_EQ(label(el).string(), "In " + std::to_string(el));
    // A change after that run starts a new wait.
    fromUnit(input(cat::kChannelName, 3), EmulatedValue::text("Late"));
    // Stopping at 0.99 s shows that the new change gets a full second of its own and is not swept
    // up by the sync that has already run.
    wait(0.99);
    EXPECT_EQ(label(3).string(), "In 3");
    wait(0.01);
    EXPECT_EQ(label(3).string(), "Late");
}

TEST_F(Picker, ANewListIsNotSilencedByTheWaitOfTheOneItReplaces) {
    startMixer("FacetC");
    // Holding the old scroll view keeps it alive after populate, so its address can't be reused
    // and its key can still be read.
    auto old = picker().inputButtonScrollView;
    fromUnit(input(cat::kChannelName, 1), EmulatedValue::text("Vox"));  // the old list starts waiting
    picker().populate();
    ASSERT_NE(picker().inputButtonScrollView, old);
    // Waits are grouped by this key. With equal keys the new list's change would fold into the
    // wait the old list has begun, and the new label would not be refreshed.
    EXPECT_NE(list().groupingKey(), old->inputButtonContentView->groupingKey());
    fromUnit(input(cat::kChannelName, 3), EmulatedValue::text("Bass"));
    wait(1.0);
    EXPECT_EQ(label(3).string(), "Bass");
}

TEST_F(Picker, ClicksWriteVisibilityOfOneInputOrEveryInputOfItsKind) {
    startMixer("FacetC");
    for (uint32_t el : {1u, 2u}) fromUnit(global(cat::kStereoLink, el), EmulatedValue::u32(1));
    wait(1.0);
    // The counters are read after the pair has settled, so the differences below come from the
    // click alone.
    const int pageLayouts = controller().page->layouts, essentials = controller().essentialsLayouts;
    clearLog();
    click(button(1), {8, 8});
    // Clicking a linked pair without a modifier writes its left half alone; input 2 gets no write.
    EXPECT_EQ(writtenElements(cat::kMixerInputEnabled), std::vector<uint32_t>{unitElement(1)});
    EXPECT_EQ(lastWritten<uint32_t>(cat::kMixerInputEnabled), 0u);
    EXPECT_EQ(controller().page->layouts, pageLayouts + 1);
    EXPECT_EQ(controller().essentialsLayouts, essentials + 1);
    EXPECT_TRUE(stripOf(1).isHidden());

    // Command-click turning a digital input off: every digital input, right halves included.
    std::vector<uint32_t> digital;
    // Gathered in mixerChannels order, which is also the order expected of the writes after the
    // clicked input's own.
    for (const auto& i : devices_[0]->mixerChannels())
        if (i->hardwareType == HardwareChannelType::isDigital) digital.push_back(i->element);
    ASSERT_GE(digital.size(), 2u);
    clearLog();
    click(button(digital[0]), {8, 8}, Mod::Command);
    std::vector<uint32_t> expected;
    for (uint32_t el : digital)
        if (el != digital[0]) expected.push_back(unitElement(el));
    auto written = writtenElements(cat::kMixerInputEnabled);
    ASSERT_FALSE(written.empty());
    // The clicked input is written first and then taken off the list, so the remainder can be
    // compared with the other digital inputs.
    EXPECT_EQ(written.front(), unitElement(digital[0]));
    written.erase(written.begin());
    EXPECT_EQ(written, expected);  // the clicked one is already off
    for (uint32_t el : digital) EXPECT_FALSE(button(el).state()) << el;
    // Input 3 is analog, so the command-click must leave it on.
    EXPECT_TRUE(button(3).state());
}

TEST_F(Picker, ARefusedWriteShowsWhatTheUnitKept) {
    startMixer("FacetC");
    // The refusal is set up before the click. The click turns the switch off, the write fails, and
    // the switch has to return to on with the strip still showing.
    emulator->refuseWrites(device(), global(cat::kMixerInputEnabled, 3));
    click(button(3), {8, 8});
    EXPECT_TRUE(button(3).state());
    EXPECT_FALSE(stripOf(3).isHidden());
}

// A switch follows its input itself: a change made on the unit shows at once, not a second later
// with the names, and the next click writes from what it shows.
TEST_F(Picker, AChangeOnTheUnitShowsOnItsSwitchAtOnce) {
    startMixer("FacetC");
    // fromUnit delivers the notice without advancing the clock, so the checks below run before any
    // delayed sync could.
    fromUnit(global(cat::kMixerInputEnabled, 3), EmulatedValue::u32(0));
    EXPECT_FALSE(button(3).state());
    EXPECT_TRUE(button(4).state());
    clearLog();
    click(button(3), {8, 8});
    EXPECT_EQ(writtenElements(cat::kMixerInputEnabled), std::vector<uint32_t>{unitElement(3)});
    // The switch showed off, so the click writes 1; a click working from a stale on state would
    // have written 0.
    EXPECT_EQ(lastWritten<uint32_t>(cat::kMixerInputEnabled), 1u);
    EXPECT_TRUE(button(3).state());
    EXPECT_FALSE(stripOf(3).isHidden());
}

TEST_F(Picker, BuildsItsTitlesAndListAnewOnEveryPopulate) {
    startMixer("FacetC");
    // Before a populate the picker is bare: no titles, no list, nothing drawn.
    auto fresh = std::make_shared<MixerInputView>(Rect{0, 0, 0, 400});
    EXPECT_TRUE(fresh->subviews().empty());
    EXPECT_TRUE(fresh->record()->operationsNamed("fillRect").empty());

    auto& p = picker();  // populated once by the side column already
    // With the side column's populate this makes three runs. Three titles and one scroll view must
    // remain, not the twelve subviews that three runs would pile up.
    p.populate();
    p.populate();
    ASSERT_EQ(p.headlabels.size(), 3u);
    EXPECT_EQ(p.subviews().size(), 4u);
    std::vector<std::string> titles;
    for (const auto& t : p.headlabels) titles.push_back(t->string());
    EXPECT_EQ(titles, (std::vector<std::string>{"Analog In", "Digital In", "Playback"}));
    EXPECT_EQ(p.headlabels[2]->frame(), (Rect{240, 8, 90, 16}));
    // The list starts below the 27-point title area and takes the rest of the height: 400 - 27 =
    // 373. Its width of 570 reaches past the 350-point panel.
    EXPECT_EQ(p.inputButtonScrollView->frame(), (Rect{0, 27, 570, 373}));
    int underlines = 0;
    // Picks out the title underlines among all recorded fills: one point high at y 26, directly
    // above the list.
    for (const auto& op : p.record()->operationsNamed("fillRect"))
        if (op.rect.height() == 1 && op.rect.y() == 26) ++underlines;
    EXPECT_EQ(underlines, 3);
    auto& panel = *controller().sidebar->mixerInputWindow;
    EXPECT_EQ(panel.contentRectForFrameRect(panel.frame()).size, (appkit::Size{350, 400}));
    EXPECT_EQ(p.frame(), (Rect{0, 0, 350, 400}));

    // The wheel closes an open drop-down menu and still reaches the list.
    auto menu = strip(0).channelInputBlock->inputSelectButton->customMenuWindow();
    // The menu is registered as the open popup by hand, since no click opened it here.
    controller().currentPopupWindow = menu;
    menu->setIsVisible(true);
    Event e = Event::scroll({10, 10}, 0, -5);
    p.inputButtonScrollView->scrollWheel(e);
    EXPECT_FALSE(menu->isVisible());
}

}  // namespace
}  // namespace zelmar::test
