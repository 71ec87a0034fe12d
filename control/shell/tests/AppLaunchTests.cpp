/*
 * Launches the application through the shared fixture, with no device or with a named one, and
 * checks the state it settles in. The tests cover which main view shows, the toolbar's state and
 * geometry, the styles and sizes of the secondary windows, the cleanup of leftover save files and
 * what quitting stores. Each test calls launch first or after preparing files and defaults that
 * the launch has to find.
 */
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "control/shell/tests/ShellTestSupport.h"
#include "control/snapshots/SnapshotPanels.h"

namespace zelmar::test {
namespace {

using appkit::WindowStyle::Closable;
using appkit::WindowStyle::FullSizeContentView;
using appkit::WindowStyle::Miniaturizable;
using appkit::WindowStyle::Resizable;
using appkit::WindowStyle::Titled;

class AppLaunchTest : public AppFixture {};

TEST_F(AppLaunchTest, WithoutDevicesTheNoHardwareViewShowsAndQuitWritesNothing) {
    launch("none");
    EXPECT_EQ(diagnostics.str().find("devicesAdded"), std::string::npos) << diagnostics.str();
    EXPECT_TRUE(audioDevices.empty());
    EXPECT_FALSE(vc()->noHardwareView->isHidden());
    EXPECT_TRUE(vc()->mainWindowView->isHidden());
    EXPECT_TRUE(primary().isVisible());
    EXPECT_TRUE(primary().isKeyWindow());
    EXPECT_EQ(menuState("Window", "Primary"), 1);
    EXPECT_FALSE(menuItem("View", "System Settings")->isEnabled());
    // Without a device the toolbar buttons must not react to the mouse; the device arrival test
    // checks the opposite.
    for (const auto& button : vc()->toolbarButtons()) EXPECT_TRUE(button->mouseEventsDisabled());

    const auto before = defaults->object(snapshotManager()->masterDictkey);
    delegate->applicationWillTerminate();
    EXPECT_EQ(defaults->object(snapshotManager()->masterDictkey), before);
    // The equality above would also hold if the launch had already stored a dictionary, so this
    // requires that the key was absent from the start.
    EXPECT_FALSE(before);
}

// A save cut short by a kill leaves "<name>.zmr.tmp-<pid>-<n>" beside the snapshot: the next
// launch removes it from the folder last saved to; the snapshots themselves stay.
TEST_F(AppLaunchTest, LaunchRemovesWhatAKilledSaveLeftBehind) {
    const auto snapshots = folder / "snapshots";
    std::filesystem::create_directories(snapshots);
    const pid_t child = fork();
    // _exit ends the child at once, without running the exit handlers or flushing the buffers it
    // inherited from the test process.
    if (child == 0) _exit(0);
    waitpid(child, nullptr, 0);  // its id is free now
    // The name needs the id of a process that no longer runs. A child with id 4321 gives
    // "Live.zmr.tmp-4321-0".
    const auto stale = snapshots / ("Live.zmr.tmp-" + std::to_string(child) + "-0");
    // The temporary stream closes at the end of the statement, so the file is complete before the
    // launch looks for it.
    std::ofstream(stale) << "<?xml";
    std::ofstream(snapshots / "Live.zmr") << "<?xml";
    // The launch takes the folder to clean from this default, so it must be set before launch is
    // called.
    defaults->set(savePathKey, snapshots.string());
    launch("none");
    EXPECT_FALSE(std::filesystem::exists(stale));
    EXPECT_TRUE(std::filesystem::exists(snapshots / "Live.zmr"));
}

TEST_F(AppLaunchTest, ControllerAfterViewDidLoad) {
    launch("none");
    auto& c = *vc();
    EXPECT_EQ(primary().frame().size, (appkit::Size{1200, 595}));
    EXPECT_EQ(primary().styleMask(), Titled | Closable | Miniaturizable | Resizable | FullSizeContentView);
    struct WindowRow {
        appkit::Window* window;
        appkit::Size content;
        unsigned style;
    };
    for (const auto& row : std::vector<WindowRow>{
             {c.aboutWindow.get(), {410, 368}, Titled | Closable | Miniaturizable | FullSizeContentView},
             // The remote window's content reaches under its hidden title bar.
             {c.remoteWindow.get(), {310, 246}, Titled | Closable | Miniaturizable | FullSizeContentView},
             {c.snapshotsWindow.get(), {720, 520}, Titled | Closable | Miniaturizable},
             {c.hoverHelpWindow.get(), {310, 246}, Titled | Closable | Miniaturizable | FullSizeContentView},
             {c.essentialsWindow.get(), {0, appkit::Window::kTitleBarHeight}, Titled | Closable | Miniaturizable | Resizable | FullSizeContentView},
         }) {
        // The title is streamed so that a failure names the row it came from.
        EXPECT_EQ(row.window->styleMask(), row.style) << row.window->title();
        EXPECT_FALSE(row.window->isVisible()) << row.window->title();
        // Compares the content size worked out from the frame, so the expected sizes do not depend
        // on how much the title bar adds for each style.
        EXPECT_EQ(row.window->contentRectForFrameRect(row.window->frame()).size, row.content) << row.window->title();
    }
    EXPECT_EQ(c.tooltipWindow->styleMask(), Closable);
    EXPECT_EQ(c.tooltipWindow->frame().size, (appkit::Size{40, 20}));
    EXPECT_EQ(c.tooltipWindow->level(), appkit::WindowLevel::Floating);

    EXPECT_TRUE(c.systemSidebarButton->state());
    EXPECT_TRUE(c.deviceSettingsButton->state());
    EXPECT_FALSE(c.essentialsButton->state());
    EXPECT_FALSE(c.remoteButton->state());
    EXPECT_FALSE(c.helpWindowButton->state());
    EXPECT_FALSE(c.clearMetersButton->canToggle);
    // -1 is AppKit's mixed state, neither on nor off.
    EXPECT_EQ(menuState("View", "Mixer View"), -1);
    // The two view buttons exist but belong to no view yet, which is why the subview list below
    // leaves them out.
    EXPECT_FALSE(c.ioViewButton->superview());
    EXPECT_FALSE(c.mixerViewButton->superview());
    EXPECT_EQ(c.mainWindowTitle->string(), "Zelmar Control");
    // Both states use the same image, so toggling this button does not change its picture.
    EXPECT_EQ(c.muteOuputButton->buttonOnImage.name(), c.muteOuputButton->buttonOffImage.name());

    // Title, the eight buttons, logo, no-hardware view, device view.
    const auto& subviews = c.view()->subviews();
    std::vector<appkit::View*> order;
    for (const auto& v : subviews) order.push_back(v.get());
    // Comparing the whole list fixes the number and the order of the subviews; later ones are
    // drawn over earlier ones.
    EXPECT_EQ(order, (std::vector<appkit::View*>{c.mainWindowTitle.get(), c.systemSidebarButton.get(),
                                                 c.deviceSettingsButton.get(), c.essentialsButton.get(),
                                                 c.remoteButton.get(), c.clearMetersButton.get(),
                                                 c.talkbackButton.get(), c.muteOuputButton.get(),
                                                 c.helpWindowButton.get(), c.zelmarLogoImage.get(),
                                                 c.noHardwareView.get(), c.mainWindowView.get()}));
}

TEST_F(AppLaunchTest, ToolbarLayoutAndResize) {
    launch("none");
    auto& c = *vc();
    c.layout();
    // The window is 1200 by 595, so x 1130 is 70 from the right edge and y 541 is 54 below the
    // top. The next three buttons step left by 50 each, to 980.
    EXPECT_EQ(c.helpWindowButton->frame().origin, (appkit::Point{1130, 541}));
    EXPECT_EQ(c.muteOuputButton->frame().origin, (appkit::Point{1080, 541}));
    EXPECT_EQ(c.talkbackButton->frame().origin, (appkit::Point{1030, 541}));
    EXPECT_EQ(c.clearMetersButton->frame().origin, (appkit::Point{980, 541}));
    EXPECT_EQ(c.mainWindowTitle->frame(), (appkit::Rect{541, 576, 200, 15}));
    EXPECT_EQ(c.mixerViewButton->frame().origin, (appkit::Point{601, 541}));
    EXPECT_EQ(c.ioViewButton->frame().origin, (appkit::Point{642, 541}));

    // A narrow window keeps the right group's distances from the right edge.
    auto frame = primary().frame();
    // No layout call follows, so the resize itself has to lay the toolbar out again. At width 300
    // the help button sits at 300 - 70 = 230 and the clear button at 300 - 220 = 80, both at y 700
    // - 54 = 646.
    primary().setFrame({frame.x(), frame.y(), 300, 700});
    EXPECT_EQ(c.helpWindowButton->frame().origin, (appkit::Point{230, 646}));
    EXPECT_EQ(c.clearMetersButton->frame().origin, (appkit::Point{80, 646}));
    // The view takes the full width and leaves 70 of the 700 in height for the toolbar.
    EXPECT_EQ(c.noHardwareView->frame().size, (appkit::Size{300, 630}));
}

TEST_F(AppLaunchTest, DeviceArrivalShowsTheDeviceView) {
    launch("FacetC");
    ASSERT_EQ(audioDevices.size(), 1u);
    EXPECT_TRUE(vc()->noHardwareView->isHidden());
    EXPECT_FALSE(vc()->mainWindowView->isHidden());
    // A diagnostic line, kept off standard output.
    EXPECT_NE(diagnostics.str().find("devicesAdded: AudioSubDevice "), std::string::npos) << diagnostics.str();
    // The space straight after the equals sign means that the parent is printed as empty.
    EXPECT_NE(diagnostics.str().find(" parent= "), std::string::npos);
    EXPECT_EQ(out.str(), "");
    for (const auto& button : vc()->toolbarButtons()) EXPECT_FALSE(button->mouseEventsDisabled());
    // The arriving device must already have its meter refresh callback set when the launch is
    // done.
    EXPECT_TRUE(audioDevices.front()->uiMeterRefreshBlock);
}

}  // namespace
}  // namespace zelmar::test
