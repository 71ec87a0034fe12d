#include "control/shell/MainWindowView.h"
#include "control/shell/NoHardwareView.h"
#include "control/shell/ViewController.h"
#include "control/toolkit/CustomMenuButton.h"
#include "control/toolkit/CustomMenuView.h"
#include "control/toolkit/CustomMenuWindow.h"
#include "control/toolkit/tests/ToolkitTestSupport.h"

namespace zelmar::test {
namespace {

// A controller that counts the key events it is handed.
class KeyCountingController : public ViewController {
public:
    int downs = 0, ups = 0;
    void keyDown(appkit::Event&) override { ++downs; }
    void keyUp(appkit::Event&) override { ++ups; }
};

// The mixer page's content as a column of strips 600 high would leave it.
class FixedMixerContent : public MixerMainContentView {
public:
    void layout() override { setFrameSize({400, 600}); }
};

// A monitor column that lays itself out 150 wide and 250 high.
class FixedMonitorColumn : public MultiMonitorSidebar {
public:
    void layout() override { setFrameSize({150, 250}); }
};

class SurfaceTest : public ToolkitTest {
protected:
    // The page goes in both as the mixer view's content and as its document view, so both refer to
    // one object. The columns start 10 high, a height no assertion expects, so a frame 600 high
    // shows that the layout stretched them.
    SurfaceTest() {
        controller = std::make_shared<KeyCountingController>();
        viewController = controller;
        surface = std::make_shared<MainWindowView>();
        surface->setFrame({0, 0, 1200, 800});
        auto& cV = *surface->cV;
        auto page = std::make_shared<FixedMixerContent>();
        cV.mixerView->cV = page;
        cV.mixerView->setDocumentView(page);
        page->layout();
        cV.systemSidebar->setFrameSize({200, 10});
        cV.mixerSettingsView->setFrameSize({300, 10});
        cV.channelSidebar->setFrameSize({74, 10});
        cV.monitorSidebar = std::make_shared<FixedMonitorColumn>();
        cV.addSubview(cV.monitorSidebar);
    }
    // This body runs before the members are destroyed, so viewController is already empty while
    // the surface is torn down.
    ~SurfaceTest() override { viewController.reset(); }

    std::shared_ptr<KeyCountingController> controller;
    std::shared_ptr<MainWindowView> surface;
};

TEST_F(SurfaceTest, ColumnsSitSideBySideAndPagesTakeTheRest) {
    surface->layout();
    auto& cV = *surface->cV;
    EXPECT_EQ(cV.frame(), (appkit::Rect{0, 0, 1189, 600}));
    EXPECT_EQ(cV.systemSidebar->frame(), (appkit::Rect{0, 0, 200, 600}));
    // Without units the device settings column settles at no width.
    EXPECT_EQ(cV.mixerSettingsView->frame(), (appkit::Rect{201, 0, 0, 600}));
    EXPECT_EQ(cV.channelSidebar->frame(), (appkit::Rect{202, 0, 74, 600}));
    // The left edge is 200 + 1 + 0 + 1 + 74 + 1 = 277, one point following each left column, even
    // the one with no width. The monitor column starts at 1189 - 150 = 1039, with no gap before
    // it, which leaves 1039 - 277 = 762.
    EXPECT_EQ(cV.mixerView->frame(), (appkit::Rect{277, 0, 762, 600}));
    EXPECT_EQ(cV.ioView->frame(), cV.mixerView->frame());
    EXPECT_EQ(cV.monitorSidebar->frame(), (appkit::Rect{1039, 0, 150, 250}));

    // Hidden left sidebars take no room.
    cV.systemSidebar->setHidden(true);
    cV.mixerSettingsView->setHidden(true);
    surface->layout();
    EXPECT_EQ(cV.channelSidebar->frame().x(), 0);
    // The hidden columns lose their gaps too: 74 + 1 = 75, and 1039 - 75 = 964.
    EXPECT_EQ(cV.mixerView->frame(), (appkit::Rect{75, 0, 964, 600}));
}

TEST_F(SurfaceTest, BeforeTheFirstPopulateOnlyTheLeftColumnsArePlaced) {
    auto& cV = *surface->cV;
    cV.monitorSidebar->removeFromSuperview();
    cV.monitorSidebar.reset();
    // Taken before the layout, to show that the pass leaves the page's frame alone while there is
    // no monitor column.
    const auto pageBefore = cV.mixerView->frame();
    surface->layout();
    EXPECT_EQ(cV.channelSidebar->frame(), (appkit::Rect{202, 0, 74, 600}));
    EXPECT_EQ(cV.mixerView->frame(), pageBefore);
}

TEST_F(SurfaceTest, KeysGoToTheControllerOnce) {
    auto window = windowWith(surface, {0, 0, 1200, 800});
    // The focus is on the content view, not the controller, so the events must travel on from
    // there, and a count of 2 would reveal a second delivery.
    window->makeFirstResponder(surface->cV.get());
    Event down = Event::key(EventType::KeyDown, 0, "a");
    Event up = Event::key(EventType::KeyUp, 0, "a");
    window->sendEvent(down);
    window->sendEvent(up);
    EXPECT_EQ(controller->downs, 1);
    EXPECT_EQ(controller->ups, 1);
    EXPECT_EQ(appkit::Application::shared().beepCount(), 0);
}

TEST_F(SurfaceTest, WheelClosesTheOpenPopUpAndScrolls) {
    // At 300 high the view is shorter than the 600 high content, which gives the wheel something
    // to scroll.
    surface->setFrame({0, 0, 1200, 300});
    auto window = windowWith(surface, {0, 0, 1200, 300});
    surface->layout();
    auto button = std::make_shared<CustomMenuButton>(appkit::Rect{0, 0, 60, 20}, "", appkit::Color::black(), appkit::Color::black());
    auto popup = appkit::Window::make<CustomMenuWindow>(appkit::Rect{0, 0, 60, 60}, 0u, false);
    // No click opened this pop-up, so its owner, the button's on state and the controller's
    // current pop-up are set by hand.
    popup->menuView->menuOwner = button;
    button->setState(true, Notify::No);
    popup->makeKeyAndOrderFront();
    controller->currentPopupWindow = popup;

    Event wheel = Event::mouse(EventType::ScrollWheel, {600, 150});
    wheel.scrollingDeltaY = -40;
    surface->scrollWheel(wheel);
    EXPECT_FALSE(popup->isVisible());
    EXPECT_FALSE(button->state());
    EXPECT_GT(surface->contentView()->bounds().origin.y, 0);
}

TEST_F(SurfaceTest, NoHardwareMessageIsCentredOverTheDarkArea) {
    for (const appkit::Rect frame : {appkit::Rect{0, 0, 1200, 525}, appkit::Rect{0, 0, 700, 900}}) {
        NoHardwareView view;
        view.setFrame(frame);
        view.layout();
        EXPECT_EQ(view.systemSidebar->frame(), (appkit::Rect{0, 0, 130, frame.height()}));
        const auto dark = view.backgroundLarge->frame();
        EXPECT_EQ(dark, (appkit::Rect{131, 20, frame.width() - 130, frame.height()}));
        // Centred over the part of the dark area that shows (it reaches below and beside the view).
        const double shownWidth = frame.width() - 131, shownHeight = frame.height() - 20;
        const auto title = view.backgroundLarge->noHardwareTitle->frame();
        // For the 1200 by 525 view the shown part is 1069 by 505, so the title is at y 252.5 - 20
        // = 232.5 and 1069 wide.
        EXPECT_EQ(title, (appkit::Rect{0, shownHeight * 0.5 - 20, shownWidth, 20}));
        EXPECT_FALSE(view.mouseDownCanMoveWindow());
    }
}

}  // namespace
}  // namespace zelmar::test
