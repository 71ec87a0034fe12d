#include "control/settings/RemoteWindow.h"
#include "control/shell/tests/RecordingSnapshotManager.h"
#include "control/shell/tests/ShellTestSupport.h"
#include "control/toolkit/CustomImageButton.h"

namespace zelmar::test {
namespace {

// The settings views in their places in the running program.
using SettingsWindowTest = AppFixture;

// Closing the remote window by its close button or by any other way clears its menu item and
// toolbar button; only the close button compares the window state with the snapshot's.
TEST_F(SettingsWindowTest, ClosingTheRemoteWindow) {
    launch("Chorale2+Chorale2");
    auto& window = *vc()->remoteWindow;
    auto manager = std::dynamic_pointer_cast<RecordingSnapshotManager>(snapshotManager());
    ASSERT_TRUE(manager);
    auto dirtyChecks = [&] {
        size_t n = 0;
        for (const auto& call : manager->calls) n += call == "checkDirtyGUISnapshot";
        return n;
    };
    for (bool closeButton : {true, false}) {
        SCOPED_TRACE(closeButton ? "close button" : "other");
        vc()->displayRemoteWindow(true);
        ASSERT_TRUE(window.isVisible());
        EXPECT_EQ(menuState("Window", "Remote"), 1);
        EXPECT_TRUE(vc()->remoteButton->state());
        EXPECT_EQ(window.frame().size, (appkit::Size{310, 518})) << "two front-panel sections";
        const size_t before = dirtyChecks();
        if (closeButton) window.remoteView->closeButton->setNotify(true);
        else window.close();
        EXPECT_FALSE(window.isVisible());
        EXPECT_EQ(menuState("Window", "Remote"), 0);
        EXPECT_FALSE(vc()->remoteButton->state());
        EXPECT_EQ(dirtyChecks(), before + (closeButton ? 1u : 0u));
    }
}

TEST_F(SettingsWindowTest, SidebarsFollowTheDeviceList) {
    launch("FacetA+FacetB");
    auto& s = surface();
    EXPECT_EQ(s.systemSidebar->statusLabel->string(), "Ready");
    ASSERT_EQ(s.mixerSettingsView->deviceSettingsViews.size(), 2u);
    EXPECT_EQ(s.mixerSettingsView->frame().width(), 130);
    EXPECT_EQ(s.channelSidebar->frame().minX(), 130 + 1 + 130 + 1);
    EXPECT_EQ(s.channelSidebar->mixerSidebar->frame().height(), s.channelSidebar->frame().height());

    // Switching pages keeps the channel column's width and place.
    const auto place = s.channelSidebar->frame();
    s.showIOView();
    EXPECT_EQ(s.channelSidebar->frame(), place);
    EXPECT_TRUE(s.channelSidebar->mixerSidebar->isHidden());
    EXPECT_FALSE(s.channelSidebar->ioSidebar->isHidden());
    s.showMixerView();
    EXPECT_EQ(s.channelSidebar->frame(), place);
    EXPECT_FALSE(s.channelSidebar->mixerSidebar->isHidden());
}

}  // namespace
}  // namespace zelmar::test
