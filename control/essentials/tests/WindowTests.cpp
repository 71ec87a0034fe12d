/*
 * Tests drive a real Essentials window on a simulated system and check its style, size limits,
 * stored frames, closing, rebuilding and fit to the screen. Each one begins with make(), which
 * starts the system for a scenario, builds the window, ties it to the controller and fills it. The
 * tests then resize, turn or close the window and compare its frame with the sizes of its parts
 * and with the frame strings in the defaults. The horizontal and vertical layouts store their
 * frames under separate names, so several tests depend on the order of turns and resizes.
 */
#include "control/essentials/EssentialsView.h"
#include "control/essentials/EssentialsWindow.h"
#include "control/essentials/tests/EssentialsTestSupport.h"
#include "control/toolkit/CustomImageButton.h"
#include "platform/appkit/Menu.h"
#include "control/toolkit/Ui.h"
#include "platform/appkit/Screen.h"
#include "platform/appkit/ScrollView.h"

namespace zelmar::test {
namespace {

class Window : public EssentialsTest {
protected:
    // The system starts first because the lines after it use the controller. The window and the
    // toolbar button are handed to the controller before populate() builds the content.
    void make(const std::string& scenario) {
        startSystem(scenario);
        window = appkit::Window::make<EssentialsWindow>(
            Rect{0, 0, ui::setElsewhere, ui::setElsewhere},
            appkit::WindowStyle::Titled | appkit::WindowStyle::Closable | appkit::WindowStyle::Miniaturizable |
                appkit::WindowStyle::Resizable,
            false);
        controller->essentialsWindow = window;
        controller->essentialsButton = std::make_shared<CustomImageButton>(Rect{0, 0, 40, 40}, std::nullopt,
                                                                           "icon-essentials-on", "icon-essentials-off-hover");
        // The callback holds its own share of the counter, not the fixture, so it stays valid for
        // as long as the button does.
        controller->essentialsButton->onClick = [clicks = clicks](CustomButton&) { ++clicks->count; };
        window->populate();
    }
    // Both references to the window go before the base class takes the system down. The controller
    // is checked because it may not exist if the start failed.
    void TearDown() override {
        if (controller) controller->essentialsWindow.reset();
        window.reset();
        EssentialsTest::TearDown();
    }
    // Gives no value when nothing is stored under the name, so comparing the result with a string
    // also fails for a frame that was never saved.
    std::optional<std::string> stored(const char* name) {
        return defaults->string(appkit::Window::savedFrameKey(name));
    }
    // The parts' sizes the limits are made from.
    appkit::Size status() { return window->essentialsView->sv->frame().size; }
    appkit::Size monitors() { return window->essentialsView->mv->frame().size; }
    appkit::Size channels() { return window->essentialsView->cv->cV->frame().size; }

    struct Clicks {
        int count = 0;
    };
    std::shared_ptr<Clicks> clicks = std::make_shared<Clicks>();
    std::shared_ptr<EssentialsWindow> window;
};

TEST_F(Window, MadeStyledWithFullSizeContent) {
    make("FacetA");
    EXPECT_TRUE(window->hasStyle(appkit::WindowStyle::FullSizeContentView));
    EXPECT_TRUE(window->isMovableByWindowBackground());
    EXPECT_TRUE(window->standardWindowButton(appkit::WindowButton::Zoom)->isHidden());
    EXPECT_TRUE(window->standardWindowButton(appkit::WindowButton::Miniaturize)->isHidden());
    EXPECT_FALSE(window->standardWindowButton(appkit::WindowButton::Close)->isHidden());
    EXPECT_EQ(window->standardWindowButton(appkit::WindowButton::Close)->frame(), Rect(4, 5, 12.25, 14));
    // The window is its own delegate. The cast picks its delegate base, whose address can differ
    // from that of the whole object.
    EXPECT_EQ(window->delegate().get(), static_cast<appkit::WindowDelegate*>(window.get()));
    EXPECT_EQ(window->titleVisibility(), appkit::TitleVisibility::Hidden);
}

TEST_F(Window, LimitsFirstUseFramesAndTitleInBothOrientations) {
    make("FacetA+FacetB");
    const double T = 20;
    // Horizontal: the height is fixed, the width runs from no channel block to all of them.
    EXPECT_EQ(window->minSize(), (appkit::Size{status().width + monitors().width + 2, channels().height + T}));
    EXPECT_EQ(window->maxSize(),
              (appkit::Size{status().width + monitors().width + channels().width + 2, channels().height + T}));
    // The first-use frame is the minimum plus one block along the direction that can grow, so a
    // new window shows one channel block.
    EXPECT_EQ(window->frame().size, (appkit::Size{window->minSize().width + ui::eBlockWidth, window->minSize().height}));
    EXPECT_DOUBLE_EQ(window->frame().midX(), 720) << "centred";
    auto title = window->titleText->frame();
    // The title starts 100 left of the middle, rounded to a whole point, and 24 below the top
    // edge: 20 for T and 4 more.
    EXPECT_EQ(title.origin, (Point{std::round(window->frame().width() / 2 - 100), window->frame().height() - T - 4}));

    window->setOrientation(false);
    EXPECT_EQ(window->minSize(), (appkit::Size{channels().width, status().height + monitors().height + 3 + T}));
    EXPECT_EQ(window->maxSize(),
              (appkit::Size{channels().width, status().height + monitors().height + channels().height + 3 + T}));
    EXPECT_EQ(window->frame().size, (appkit::Size{window->minSize().width, window->minSize().height + ui::eBlockHeight}));
    EXPECT_EQ(window->titleText->frame().y(), window->frame().height() - T - 4);
}

TEST_F(Window, EachOrientationKeepsItsOwnFrame) {
    make("FacetA");
    // Only the width changes, since the height is fixed in this orientation. The extra 50 sets
    // this frame apart from the first-use one.
    const Rect horizontal{30, 40, window->frame().width() + 50, window->frame().height()};
    window->setFrame(horizontal);
    EXPECT_EQ(window->titleText->frame().x(), std::round(horizontal.width() / 2 - 100)) << "resizing fits the content";

    // Taken before the turn, because setOrientation() replaces the frame this string describes.
    const std::string horizontalString = window->stringWithSavedFrame();
    window->setOrientation(false);
    EXPECT_EQ(stored("essentialsHorizontal"), horizontalString) << "the frame left is stored under its name";
    const Rect vertical{300, 50, window->frame().width(), window->frame().height() + 80};
    window->setFrame(vertical);

    window->setOrientation(true);
    EXPECT_EQ(window->frame(), horizontal);
    EXPECT_EQ(stored("essentialsHorizontal"), horizontalString) << "the vertical resize is stored under its own name only";
    window->setOrientation(false);
    EXPECT_EQ(window->frame(), vertical);

    // The orientation in force: nothing stored, the stored frame replaces an unstored resize.
    window->setFrame({0, 0, vertical.width(), vertical.height() + 40});
    // Read after the unstored resize, so an equal string later proves that asking for the current
    // orientation wrote nothing. The extra 40 of height is then dropped and the frame returns to
    // the stored one.
    const auto verticalStored = stored("essentialsVertical");
    window->setOrientation(false);
    EXPECT_EQ(stored("essentialsVertical"), verticalStored);
    EXPECT_EQ(window->frame(), vertical);
}

TEST_F(Window, ClosingStoresTheFrameAndReleasesTheShellsControls) {
    make("FacetA");
    // Set without notifying, so the click count is still 0 when the window closes and a later
    // count could come only from the closing.
    controller->essentialsButton->setState(true, Notify::No);
    window->makeKeyAndOrderFront();
    // A width 30 above first use makes the stored string recognisable as this frame.
    window->setFrame({10, 20, window->frame().width() + 30, window->frame().height()});
    window->performClose();
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(stored("essentialsHorizontal"), window->stringWithSavedFrame());
    EXPECT_EQ(essentialsMenuItem->state(), appkit::ControlState::Off) << "Window > Essentials unticked";
    EXPECT_FALSE(controller->essentialsButton->state());
    EXPECT_EQ(clicks->count, 0) << "the toolbar button is released without reporting a click";
}

TEST_F(Window, FrameStringsFromSnapshotsApplyOnlyWhenWellFormed) {
    make("FacetA");
    const Rect before = window->frame();
    // Words, a NaN, a negative width, braces and an infinite width must each be refused as a
    // whole, leaving no part of the string applied.
    for (const char* bad : {"garbage", "10 20 nan 300", "10 20 -400 300", "{{1, 2}, {-30, 40}}", "10 20 inf 5", ""}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(window->setFrameFromString(bad));
        EXPECT_EQ(window->frame(), before);
    }
    // The first four numbers are the window's x, y, width and height; the last four describe the
    // screen it was saved on.
    EXPECT_TRUE(window->setFrameFromString("40 50 600 163 0 0 1440 875"));
    EXPECT_EQ(window->frame(), Rect(40, 50, 600, 163));
    // A width of 600 puts the title at 600 / 2 - 100 = 200.
    EXPECT_EQ(window->titleText->frame().x(), 200) << "the applied frame reaches the layout";
}

TEST_F(Window, PopulateRebuildsTheContentForTheDeviceList) {
    make("FacetA+FacetB");
    // Holding the old view keeps it alive after the rebuild, so the test can see that it left the
    // view tree.
    auto first = window->essentialsView;
    ASSERT_EQ(first->sv->blocks.size(), 2u);
    audioDevices.pop_back();
    window->populate();
    EXPECT_NE(window->essentialsView, first);
    EXPECT_EQ(first->superview(), nullptr);
    EXPECT_EQ(window->essentialsView->sv->blocks.size(), 1u);
    EXPECT_EQ(window->contentScroller->documentView(), window->essentialsView);
    EXPECT_EQ(window->contentScroller->superview(), window->contentView().get());

    // With no devices the window still gets a content view, only without blocks.
    audioDevices.clear();
    window->populate();
    EXPECT_TRUE(window->essentialsView->sv->blocks.empty());
}

// A frame recalled onto a screen too short for it: the window fits the visible area with its title
// in it, and its content keeps at least one whole input per unit and scrolls as a whole; on a screen
// with room the window the user made short still shows no channel block, as the limits allow.
TEST_F(Window, AFrameFittedToAShortScreenScrollsTheContentAsAWhole) {
    make("Chorale2+Chorale2");
    // The parts are stacked in this orientation, so the screen's height decides what fits.
    window->setOrientation(false);
    struct Row {
        const char* what;
        Rect visible;
        bool tall;  // the frame asked for is as tall as the window may grow
        bool scrolls;
    } rows[] = {
        {"a short screen, the tallest frame", {0, 0, 1200, 700}, true, true},
        {"a tall screen, the shortest frame", {0, 0, 1440, 1035}, false, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        // The screen reaches 40 above the visible area, so a visible height of 700 lies on a
        // screen 740 high.
        appkit::Screen::setScreensForTesting({appkit::Screen({0, 0, r.visible.width(), r.visible.maxY() + 40}, r.visible)});
        const double height = r.tall ? window->maxSize().height : window->minSize().height;
        // The y value puts the top edge at the top of the visible area. A height of 900 under a
        // top of 700 gives y = -200, so the frame asked for runs off the bottom and has to be
        // fitted.
        ASSERT_TRUE(window->setFrameFromString("900 " + std::to_string(r.visible.maxY() - height) + " " +
                                               std::to_string(window->minSize().width) + " " + std::to_string(height)));
        const Rect frame = window->frame();
        EXPECT_LE(frame.maxY(), r.visible.maxY()) << "the title in reach";
        EXPECT_LE(frame.height(), r.visible.height());

        const auto& view = *window->essentialsView;
        for (const auto& strip : view.cv->cV->views) {
            // Stops the test here, because front() on an empty list is undefined.
            ASSERT_FALSE(strip->blocks.empty());
            const double block = strip->blocks.front()->frame().height();
            if (r.scrolls) EXPECT_GE(view.cv->frame().height(), block) << "one whole input of each unit";
            else EXPECT_LT(view.cv->frame().height(), block) << "the window as short as the limits allow";
        }
        // The three parts and 3 points between or around them fill the content exactly, so fitting
        // neither overlaps them nor leaves a gap.
        EXPECT_EQ(view.sv->frame().height() + view.cv->frame().height() + view.mv->frame().height() + 3,
                  view.frame().height());
        // A scroll view holds its document inside a clip view, so the scroller is two levels up.
        const auto* scroller = dynamic_cast<appkit::ScrollView*>(view.superview() ? view.superview()->superview() : nullptr);
        ASSERT_TRUE(scroller) << "the content lies in a scroll view";
        // Content taller than the part in view means it scrolls; equal heights mean it all fits.
        EXPECT_EQ(scroller->documentVisibleRect().height() < view.frame().height(), r.scrolls) << "scrolls as a whole";
        EXPECT_EQ(scroller->frame().height(), frame.height() - EssentialsWindow::kTitleHeight);
    }
}

}  // namespace
}  // namespace zelmar::test
