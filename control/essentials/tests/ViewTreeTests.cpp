/*
 * Checks how the essentials view picks and arranges its status, channel and monitor strips. The
 * Stacking tests call layoutStackOfViews() on bare views, without an emulator, to pin down its
 * arithmetic. The ViewTree tests call startSystem(), set whatever decides which blocks exist, and
 * then build() the whole view from the device list. Orientation comes from the controller's
 * horizontalEssentials flag, so a test that changes it must lay the view out again.
 */
#include "catalogue/ChannelSelectors.h"
#include "catalogue/StandardSelectors.h"
#include "control/essentials/EssentialsView.h"
#include "control/essentials/tests/EssentialsTestSupport.h"
#include "control/toolkit/CustomMenuWindow.h"
#include "control/toolkit/Ui.h"
#include "device-model/MonitorControl.h"

namespace zelmar::test {
namespace {

namespace cat = catalogue;
constexpr uint32_t I = cat::kScopeInput;

// Neighbours are 1 apart. In a row the second view starts at 100 + 1 = 101 and the container is
// 201 wide and as high as the taller view, 128. In a column it starts at 128 + 1 = 129 and the
// container is 129 + 110 = 239 high. mainView moves everything 1 along y, which makes the column
// 240 high but leaves the row's container at 128.
TEST(Stacking, RowsAndColumnsWithAndWithoutMainView) {
    struct Case {
        bool horizontal, mainView;
        Point second;
        appkit::Size container;
    } cases[] = {
        {true, false, {101, 0}, {201, 128}},
        {false, false, {0, 129}, {100, 239}},
        {false, true, {0, 130}, {100, 240}},
        {true, true, {101, 1}, {201, 128}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.horizontal ? "row" : "column") << (c.mainView ? " mainView" : ""));
        auto container = std::make_shared<CustomNSView>();
        // Both views start at (50, 50), so the origins checked below must have been set by the
        // stacking.
        auto a = std::make_shared<appkit::View>(Rect{50, 50, 100, 128});
        auto b = std::make_shared<appkit::View>(Rect{50, 50, 100, 110});
        layoutStackOfViews(*container, {a, b}, c.horizontal, c.mainView);
        EXPECT_EQ(a->frame().origin, (Point{0, c.mainView ? 1.0 : 0.0}));
        EXPECT_EQ(b->frame().origin, c.second);
        EXPECT_EQ(container->frame().size, c.container);
    }
}

TEST(Stacking, HiddenViewsTakeNoRoomAndOverlaysAreLeftAlone) {
    auto container = std::make_shared<CustomNSView>();
    auto a = std::make_shared<appkit::View>(Rect{0, 0, 100, 128});
    auto hidden = std::make_shared<appkit::View>(Rect{0, 0, 100, 300});
    auto c = std::make_shared<appkit::View>(Rect{0, 0, 100, 128});
    auto overlay = std::make_shared<OfflineOverlay>(Rect{7, 7, 5, 5});
    hidden->setHidden(true);
    layoutStackOfViews(*container, {a, hidden, overlay, c}, true, false);
    // A hidden view is given the next origin but does not move it on, so the visible view after it
    // lands on the same spot. Its height of 300 is ignored too, and the container stays 128 high.
    EXPECT_EQ(hidden->frame().origin, (Point{101, 0}));
    EXPECT_EQ(c->frame().origin, (Point{101, 0}));
    EXPECT_EQ(overlay->frame(), Rect(7, 7, 5, 5));
    EXPECT_EQ(container->frame().size, (appkit::Size{201, 128}));

    // With no visible view the container shrinks to nothing, and even the 1 that mainView adds is
    // left out.
    hidden->setFrameOrigin({9, 9});
    layoutStackOfViews(*container, {hidden}, false, true);
    EXPECT_EQ(container->frame().size, (appkit::Size{0, 0})) << "nothing visible";
}

class ViewTree : public EssentialsTest {
protected:
    // The view is in no window here, so its size is set and its layout run by hand.
    std::shared_ptr<EssentialsView> build() {
        view = EssentialsView::make(audioDevices);
        view->setFrameSize({1000, 400});
        view->layout();
        return view;
    }
    std::shared_ptr<EssentialsView> view;
};

TEST_F(ViewTree, ChannelBlocksFollowTheGuitarSwitchOfEvenInputs) {
    startSystem("FacetA");
    change(cat::kIsGuitarChannel, I, 0, 2, EmulatedValue::u32(0));  // pair 1-2: only 1 gets a block
    emulator->failReads(device(), unitAddress(cat::kIsGuitarChannel, I, 0, 4));  // unreadable: kept
    build();
    const auto& blocks = view->cv->cV->views.at(0)->blocks;
    std::vector<uint32_t> elements;
    std::vector<int> indexes;
    for (const auto& b : blocks) elements.push_back(b->channel->element), indexes.push_back(b->channelIndex);
    EXPECT_EQ(elements, (std::vector<uint32_t>{1, 3, 4})) << "digital and playback inputs get none";
    // Indexes are the element less one and are not closed up: leaving out input 2 gives 0, 2, 3
    // rather than 0, 1, 2.
    EXPECT_EQ(indexes, (std::vector<int>{0, 2, 3}));
    EXPECT_EQ(blocks.size(), essentialsChannels(*unit(0)).size());
}

TEST_F(ViewTree, MonitorStripsInOrderWithTheControlBlockOnTheFirstUnit) {
    // FacetB comes first here, so the control block is seen to go with the position in the list
    // and not with the model.
    startSystem("FacetB+FacetA");
    build();
    // Lists a strip's subviews in order, by name for a monitor and by a fixed word for the other
    // two kinds. Subviews of other types, such as an overlay, are passed over.
    auto names = [](const EssentialsMonitorDeviceView& strip) {
        std::vector<std::string> out;
        for (const auto& view : strip.subviews()) {
            if (auto m = std::dynamic_pointer_cast<EssentialsMonitorBlock>(view)) out.push_back(m->monitor->name());
            else if (std::dynamic_pointer_cast<EssentialsAltBlock>(view)) out.push_back("alt");
            else if (std::dynamic_pointer_cast<EssentialsControlBlock>(view)) out.push_back("control");
        }
        return out;
    };
    const auto& strips = view->mv->blocks;
    ASSERT_EQ(strips.size(), 2u);
    EXPECT_EQ(names(*strips[0]), (std::vector<std::string>{"HP1", "HP2", "alt", "Main", "control"}));
    EXPECT_EQ(names(*strips[1]), (std::vector<std::string>{"HP1", "alt", "Main"}));
    EXPECT_TRUE(strips[1]->cb) << "made, not shown";
    // HP1, HP2, alt and Main make four. The control block is kept apart in cb and is not counted.
    EXPECT_EQ(strips[0]->mbs.size(), 4u);
    EXPECT_TRUE(std::dynamic_pointer_cast<EssentialsAltBlock>(strips[0]->mbs[2]));
    EXPECT_TRUE(std::dynamic_pointer_cast<EssentialsAltBlock>(strips[1]->mbs[1]));
}

TEST_F(ViewTree, StackingInBothOrientations) {
    startSystem("FacetA+FacetB");
    build();
    // Horizontal: one band per unit across status, channels and monitors.
    EXPECT_EQ(view->sv->blocks[0]->frame(), Rect(0, 0, 100, 128));
    EXPECT_EQ(view->sv->blocks[1]->frame(), Rect(0, 129, 100, 128));
    EXPECT_EQ(view->sv->frame().origin, (Point{0, 1}));
    EXPECT_EQ(view->cv->frame().origin, (Point{101, 1}));
    const auto& cV = *view->cv->cV;
    // Two strips of 128 with a gap of 1 give 257, and the scroll bar needs its own height on top.
    EXPECT_EQ(cV.frame().height(), 257 + ui::scrollbarHeight);
    EXPECT_EQ(cV.views[1]->frame().origin, (Point{0, 129}));
    // The channels get what is left of the width: 1000 less the status column of 100, the monitors
    // and a gap of 1 on either side.
    EXPECT_EQ(view->cv->frame().width(), 1000 - 100 - 1 - view->mv->frame().width() - 1);
    EXPECT_EQ(view->mv->frame().x(), view->cv->frame().maxX() + 1);
    // FacetA's alt block hides (no alternate source): HP1 and Main then the control block.
    EXPECT_EQ(view->mv->blocks[0]->frame().width(), 3 * 100 + 2);
    EXPECT_TRUE(view->cv->horizontalScroller() && !view->cv->horizontalScroller()->isHidden());

    // The flag alone moves nothing; the new arrangement appears with the layout() call below.
    controller->horizontalEssentials = false;
    view->setFrameSize({400, 1200});
    view->layout();
    EXPECT_EQ(view->sv->blocks[0]->frame(), Rect(0, 0, 100, 110));
    EXPECT_EQ(view->sv->blocks[1]->frame(), Rect(101, 0, 100, 110));
    EXPECT_EQ(view->sv->frame().origin, (Point{0, 1}));
    // 1 at the edge, 110 of status blocks and a gap of 1 put the channels at y 112.
    EXPECT_EQ(view->cv->frame().origin, (Point{0, 112}));
    EXPECT_EQ(cV.frame().width(), 201 + ui::scrollbarHeight);
    // The channels now take the leftover height: 1200 less 110, the monitors, the offset of 1 at
    // the edge and two gaps of 1.
    EXPECT_EQ(view->cv->frame().height(), 1200 - 110 - 1 - view->mv->frame().height() - 1 - 1);
    EXPECT_TRUE(view->cv->verticalScroller() && !view->cv->verticalScroller()->isHidden());
    EXPECT_TRUE(!view->cv->hasHorizontalScroller());
    // The pointer is kept so that a second layout can be shown to reuse the same scroll bar
    // object.
    auto bar = view->cv->verticalScroller();
    view->layout();
    EXPECT_EQ(view->cv->verticalScroller(), bar) << "the same orientation installs no second scroll bar";
}

TEST_F(ViewTree, OfflineUnitIsCoveredOverItsChannelAndMonitorStrips) {
    startSystem("FacetA+FacetB");
    build();
    auto& channels = *view->cv->cV->views[1];
    auto& monitors = *view->mv->blocks[1];
    setOffline(1, true);
    // Both strips are taken through their common base CustomNSView, which carries the offline
    // state and the overlay.
    for (CustomNSView* strip : {static_cast<CustomNSView*>(&channels), static_cast<CustomNSView*>(&monitors)}) {
        EXPECT_TRUE(strip->offline());
        EXPECT_FALSE(strip->offlineOverlay->isHidden());
        EXPECT_EQ(strip->subviews().back(), strip->offlineOverlay);
        EXPECT_EQ(strip->offlineOverlay->frame().size, strip->frame().size);
    }
    // The first unit is still online, so its strip must stay uncovered.
    EXPECT_FALSE(view->cv->cV->views[0]->offline());
    setOffline(1, false);
    EXPECT_TRUE(channels.offlineOverlay->isHidden());
    EXPECT_TRUE(monitors.offlineOverlay->isHidden());
}

TEST_F(ViewTree, WheelClosesAnOpenPopUpThenScrolls) {
    startSystem("FacetC");
    build();
    // The view is made narrow so that the channels no longer fit and the wheel has somewhere to
    // scroll to.
    view->setFrameSize({400, 200});
    view->layout();
    auto menuButton = view->cv->cV->views[0]->blocks[0]->inputSelectButton;
    controller->currentPopupWindow = menuButton->customMenuWindow();
    // The pop-up is marked visible directly, without opening it through a click. The one close
    // counted below is therefore the wheel's doing.
    controller->currentPopupWindow->setIsVisible(true);
    // The delta of -30 moves the visible part to the right, so the bounds origin ends above 0.
    Event wheel = Event::scroll({0, 0}, -30, 0);
    view->cv->scrollWheel(wheel);
    EXPECT_EQ(controller->popupCloses, 1);
    EXPECT_FALSE(controller->currentPopupWindow->isVisible());
    EXPECT_GT(view->cv->contentView()->bounds().origin.x, 0) << "and scrolled";
}

TEST_F(ViewTree, KeysGoToTheControllersKeyboardControl) {
    startSystem("FacetA");
    build();
    EXPECT_TRUE(view->acceptsFirstResponder());
    Event down = Event::key(EventType::KeyDown, appkit::KeyCode::M, "m");
    Event up = Event::key(EventType::KeyUp, appkit::KeyCode::M, "m");
    // The handlers are called directly. The fake controller records each key as direction and
    // character, which shows both that the view passes them on and in which order.
    view->keyDown(down);
    view->keyUp(up);
    EXPECT_EQ(controller->keys, (std::vector<std::string>{"down m", "up m"}));
}

}  // namespace
}  // namespace zelmar::test
