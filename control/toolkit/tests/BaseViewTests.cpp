/*
 * Puts a CustomNSView in a test window and sends synthetic clicks and drags through that window,
 * so hit testing and window activation take part in the results. The tests cover the Option-click
 * actions, the overlay that blocks input while the view is offline, and the view's position in
 * screen coordinates. ClickCounter subviews lie beneath the overlay, so a count that stays put
 * shows an event was swallowed. Order matters for the overlay: a change of setOffline is followed
 * by setNeedsLayout and layoutIfNeeded before its effect is checked.
 */
#include <vector>

#include "control/toolkit/CustomNSView.h"
#include "control/toolkit/tests/ToolkitTestSupport.h"

namespace zelmar::test {
namespace {

// A subview that counts the clicks that reach it.
class ClickCounter : public appkit::View {
public:
    using View::View;
    void mouseDown(Event&) override { ++downs; }
    void mouseUp(Event&) override { ++ups; }
    void mouseDragged(Event&) override { ++drags; }
    // Taking the first mouse lets even a click that activates an inactive window reach this view.
    // A count of zero in the activation test is therefore due to the overlay, not to the window
    // keeping the click for itself.
    bool acceptsFirstMouse(const Event*) override { return true; }
    int downs = 0, ups = 0, drags = 0;
};

class BaseViewTest : public ToolkitTest {};

TEST_F(BaseViewTest, OptionClicksChooseTheirActionByModifiers) {
    struct Case {
        uint64_t flags;
        bool withOptionAction, withOptionCommandAction;
        int expectOption, expectOptionCommand;
    };
    // Command together with Option selects the second action, and Command alone selects neither.
    // Shift or Control added to Option leaves the choice as it was.
    const std::vector<Case> cases = {
        {0, true, true, 0, 0},
        {Mod::Option, true, true, 1, 0},
        {Mod::Option | Mod::Shift, true, true, 1, 0},
        {Mod::Option | Mod::Command, true, true, 0, 1},
        {Mod::Option | Mod::Command | Mod::Shift, true, true, 0, 1},
        {Mod::Command, true, true, 0, 0},
        {Mod::Option | Mod::Control, true, true, 1, 0},
        // Option+Command never falls back to the Option action.
        {Mod::Option | Mod::Command, true, false, 0, 0},
        // Nothing installed: ignored.
        {Mod::Option, false, false, 0, 0},
    };
    for (const auto& c : cases) {
        auto view = std::make_shared<CustomNSView>(Rect{10, 10, 50, 50});
        int option = 0, optionCommand = 0;
        if (c.withOptionAction) view->optionClickAction = [&] { ++option; };
        if (c.withOptionCommandAction) view->optionCommandClickAction = [&] { ++optionCommand; };
        auto w = windowWith(view);
        click(*w, {30, 30}, c.flags);
        EXPECT_EQ(option, c.expectOption) << "flags " << std::hex << c.flags;
        EXPECT_EQ(optionCommand, c.expectOptionCommand) << "flags " << std::hex << c.flags;
    }
}

TEST_F(BaseViewTest, OfflineOverlayCoversTheViewAndSwallowsClicksAfterLayout) {
    auto view = std::make_shared<CustomNSView>(Rect{10, 10, 100, 80});
    auto control = std::make_shared<ClickCounter>(Rect{0, 0, 100, 80});
    view->addSubview(control);
    auto w = windowWith(view);

    // Offline without a layout pass: still usable.
    view->setOffline(true);
    click(*w, {40, 40});
    EXPECT_EQ(control->ups, 1);

    // The layout pass puts the overlay in place. The click before it got through and left ups at
    // 1, so the counts below must stay at 1 although another click and a drag follow.
    view->setNeedsLayout(true);
    w->layoutIfNeeded();
    ASSERT_EQ(view->offlineOverlay->superview(), view.get());
    EXPECT_FALSE(view->offlineOverlay->isHidden());
    EXPECT_EQ(view->offlineOverlay->frame(), (Rect{0, 0, 100, 80}));
    // The last subview is the frontmost one, so hit testing meets the overlay before the control.
    EXPECT_EQ(view->subviews().back(), view->offlineOverlay);
    click(*w, {40, 40});
    drag(*w, {40, 40}, 5, 5);
    EXPECT_EQ(control->downs, 1);
    EXPECT_EQ(control->ups, 1);
    EXPECT_EQ(control->drags, 0);

    // A resize and a new subview: the next layout covers everything again, frontmost.
    view->setFrameSize({200, 150});
    // This subview is added in front of the overlay and lies above the old 80-point height, so the
    // overlay must both grow and move to the front to block it. The click at (150, 140) is (140,
    // 130) in the view, inside this frame.
    auto late = std::make_shared<ClickCounter>(Rect{100, 100, 100, 50});
    view->addSubview(late);
    view->setNeedsLayout(true);
    w->layoutIfNeeded();
    EXPECT_EQ(view->offlineOverlay->frame(), (Rect{0, 0, 200, 150}));
    EXPECT_EQ(view->subviews().back(), view->offlineOverlay);
    click(*w, {150, 140});
    EXPECT_EQ(late->ups, 0);

    // The overlay paints the dark cover over the whole view.
    auto rec = view->record();
    auto fills = rec->operationsNamed("fillRect");
    ASSERT_FALSE(fills.empty());
    EXPECT_TRUE(fills.back().color.sameComponents(appkit::Color::rgb255(37, 37, 40, 0.75)));

    // Online again: the overlay hides and clicks get through.
    view->setOffline(false);
    view->setNeedsLayout(true);
    w->layoutIfNeeded();
    EXPECT_TRUE(view->offlineOverlay->isHidden());
    click(*w, {150, 140});
    EXPECT_EQ(late->ups, 1);
}

TEST_F(BaseViewTest, OfflineViewSwallowsTheClickThatActivatesItsWindow) {
    auto view = std::make_shared<CustomNSView>(Rect{0, 0, 100, 100});
    auto control = std::make_shared<ClickCounter>(Rect{0, 0, 100, 100});
    view->addSubview(control);
    auto w = windowWith(view);
    view->setOffline(true);
    view->setNeedsLayout(true);
    w->layoutIfNeeded();
    // Making another window key leaves the first one inactive, so the click below is the one that
    // would activate it.
    auto other = appkit::Window::make(Rect{600, 100, 100, 100}, appkit::WindowStyle::Titled);
    other->makeKeyAndOrderFront();
    ASSERT_FALSE(w->isKeyWindow());
    click(*w, {50, 50});
    EXPECT_EQ(control->downs, 0);
    EXPECT_EQ(control->ups, 0);
}

TEST_F(BaseViewTest, ScreenCoordinatesFollowTheWindow) {
    auto view = std::make_shared<CustomNSView>(Rect{10, 20, 50, 40});
    // Before the view has a window it contains no screen point and its screen x reads 0.
    EXPECT_FALSE(view->containsGlobalPoint({0, 0}));
    EXPECT_EQ(view->getScreenX(), 0);
    auto w = windowWith(view, {100, 100, 400, 300});
    EXPECT_EQ(view->getScreenX(), 110);
    EXPECT_EQ(view->getScreenY(), 120);
    EXPECT_TRUE(view->containsGlobalPoint({110, 120}));
    // The view covers x from 110 up to but not including 160, and y from 120 up to 160, so 159 is
    // inside and 160 is outside.
    EXPECT_TRUE(view->containsGlobalPoint({159, 159}));
    EXPECT_FALSE(view->containsGlobalPoint({160, 130}));
    EXPECT_FALSE(view->containsGlobalPoint({105, 130}));
}

}  // namespace
}  // namespace zelmar::test
