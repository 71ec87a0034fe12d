#pragma once

#include <memory>

#include "control/io/IOMainView.h"
#include "control/io/MultiMonitorSidebar.h"
#include "control/mixer/MixerMainView.h"
#include "control/settings/DeviceSettingsView.h"
#include "control/shell/ChannelSidebar.h"
#include "control/settings/SystemSidebarView.h"
#include "platform/appkit/ScrollView.h"

namespace zelmar {

// The primary window's surface: the system, device settings and channel sidebars on the left,
// the mixer or the output page in the middle and the monitor column on the right, all as tall as
// the mixer page's content. Flipped; key presses go to the main window controller.
class MainWindowContentView : public appkit::View {
public:
    MainWindowContentView();

    std::shared_ptr<SystemSidebar> systemSidebar;
    std::shared_ptr<DeviceSideBar> mixerSettingsView;
    std::shared_ptr<MixerMainView> mixerView;
    std::shared_ptr<IOMainView> ioView;
    std::shared_ptr<ChannelSidebar> channelSidebar;
    // Absent until the first populate; replaced by every populate.
    std::shared_ptr<MultiMonitorSidebar> monitorSidebar;

    // Builds the columns' contents for the current device list (does not lay out).
    void populate();
    // Places the columns left to right at y 0, one point apart; hidden ones take no room.
    void layout() override;
    void resizeMainView() { layout(); }
    void showMixerView();
    void showIOView();

    bool acceptsFirstResponder() const override { return true; }
    bool isFlipped() const override { return true; }
    void keyDown(appkit::Event& event) override;
    void keyUp(appkit::Event& event) override;
    void drawRect(const appkit::Rect& rect) override;
};

// The scroll view of the primary window's device view; its document view is `cV`. The vertical
// scroller takes 11 points beside the content.
class MainWindowView : public appkit::ScrollView {
public:
    MainWindowView();

    std::shared_ptr<MainWindowContentView> cV;

    void layout() override;
    // Closes the drop-down menu open anywhere in the program, then scrolls; at its end the wheel
    // goes on to the enclosing views.
    void scrollWheel(appkit::Event& event) override;
};

}  // namespace zelmar
