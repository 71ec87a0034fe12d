#pragma once

#include <memory>
#include <string>
#include <vector>

#include "control/snapshots/SnapshotHost.h"

namespace zelmar {

class ViewController;

// The main window controller as the snapshots see it: the one place that knows where in the
// controller's window tree each state a snapshot keeps is found; the Essentials channel scroller
// is read once the Essentials view has one.
class ShellSnapshotHost : public SnapshotHost {
public:
    explicit ShellSnapshotHost(std::weak_ptr<ViewController> controller) : controller_(std::move(controller)) {}

    appkit::Window* primaryWindow() override;
    appkit::Window* essentialsWindow() override;
    appkit::Window* hoverHelpWindow() override;
    appkit::Window* remoteWindow() override;
    std::vector<std::shared_ptr<CustomButton>> mixerButtons() override;
    appkit::ScrollView* mixerView() override;
    appkit::ScrollView* ioView() override;
    appkit::ScrollView* essentialsScroller() override;
    bool horizontalEssentials() override;
    bool systemSidebarHidden() override;
    bool deviceSidebarHidden() override;
    bool outputViewHidden() override;
    std::string mainWindowTitle() override;
    void setWindowTitles(const std::string& text) override;
    void recallWindowPositions(const platform::PlistDictionary& gui) override;
    void recallWindowsOnScreen(const platform::PlistDictionary& gui) override;

private:
    std::weak_ptr<ViewController> controller_;
};

}  // namespace zelmar
