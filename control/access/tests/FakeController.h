#pragma once

#include <memory>
#include <string>
#include <vector>

#include "control/access/ControllerAccessPoints.h"

namespace zelmar::test {

// The main window controller of the views' tests: answers every access point from fields a test
// sets (the pages, the side column, the monitor meter block, the primary window's surface, the
// Essentials window, the mixer content's height) and records what it is asked. It closes an
// open drop-down menu as the application's controller does.
class FakeController : public ControllerAccessPoints {
public:
    FakeController();
    ~FakeController() override;

    // What the access points answer.
    appkit::View* contentView = nullptr;
    std::shared_ptr<MixerMainView> mixerPage;
    std::shared_ptr<MixerSidebar> sidebarView;
    std::shared_ptr<IOMainView> ioPage;
    std::shared_ptr<MeterBlockView> monitorMeterBlock;
    std::shared_ptr<appkit::Window> essentialsWindow;
    double mixerHeight = 0;

    // What the views asked: every command by name, in order, and counts of the frequent ones.
    std::vector<std::string> calls;
    std::vector<std::string> keys;  // "down x", "up x"
    std::vector<double> tooltips;
    int muteAllUpdates = 0, dirtyChecks = 0, popupCloses = 0;
    int layouts = 0, monitorLayouts = 0, essentialsLayouts = 0;
    size_t count(const std::string& call) const;

    std::shared_ptr<appkit::Window> essentialsPlatformWindow() const override { return essentialsWindow; }
    void keyDown(appkit::Event& event) override;
    void keyUp(appkit::Event& event) override;
    void layout() override;
    void showNoDeviceView() override { calls.push_back("showNoDeviceView"); }
    void updateMuteAllButton() override;
    void saveCurrentGUIState() override { calls.push_back("saveCurrentGUIState"); }
    void checkDirtyGUISnapshot() override;

    appkit::View* mainWindowContentView() const override { return contentView; }
    std::shared_ptr<MixerMainView> mixerView() const override { return mixerPage; }
    std::shared_ptr<MixerSidebar> mixerSidebar() const override { return sidebarView; }
    std::shared_ptr<IOMainView> ioView() const override { return ioPage; }
    double mixerContentHeight() const override { return mixerHeight; }
    void layoutMonitorSidebar() override;
    void layoutEssentialsView() override;

    std::shared_ptr<MeterBlockView> firstMonitorMeterBlock() const override { return monitorMeterBlock; }

    void writeHoverHelpTexts(const std::string&, const std::string&) override {}
    void showTooltip(double value, appkit::View&, int) override { tooltips.push_back(value); }

    // Hides the open menu window and turns its button off, as the application's controller does.
    void closeOpenPopup() override;
};

}  // namespace zelmar::test
