#pragma once

// The main window controller of Zelmar Control and the slots of its window tree.
//
// Slots, each filled by the class named beside it:
//   mainWindowView->cV (MainWindowContentView, control/shell/MainWindowView.h):
//     systemSidebar        SystemSidebar          (control/settings)
//     mixerSettingsView    DeviceSideBar          (control/settings)
//     channelSidebar       ChannelSidebar         (control/settings), holding
//       ->mixerSidebar     MixerSidebar           (control/mixer)   mixer side column
//       ->ioSidebar        IoSidebar              (control/io)      output row labels
//     mixerView            MixerMainView          (control/mixer)   mixer page, cV 600 high
//     ioView               IOMainView             (control/io)      output page
//     monitorSidebar       MultiMonitorSidebar    (control/io)      monitor column (one
//                          MonitorSidebar per unit)
//   essentialsWindow       EssentialsWindow       (control/essentials)
//   remoteWindow           RemoteWindow           (control/settings)
//   snapshotsWindow        SnapshotsWindow        (control/snapshots) template window
//   snapshotManager()      SnapshotManager        (control/snapshots)
// Views reach the controller through its narrow access points (control/access/).

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "control/access/ControllerAccessPoints.h"
#include "control/shell/AboutWindow.h"
#include "control/shell/HoverHelpWindow.h"
#include "control/shell/MainWindowView.h"
#include "control/shell/NoHardwareView.h"
#include "control/shell/TooltipWindow.h"
#include "control/essentials/EssentialsWindow.h"
#include "control/settings/RemoteWindow.h"
#include "control/snapshots/SnapshotsWindow.h"
#include "control/toolkit/CustomButton.h"
#include "control/toolkit/CustomImageButton.h"
#include "control/toolkit/CustomNSTextView.h"
#include "control/toolkit/ImageViews.h"
#include "platform/appkit/ViewController.h"
#include "platform/appkit/Window.h"
#include "device-model/ChangeSubscription.h"

namespace zelmar {

class AudioChannelMeterData;
class AudioDevice;
class EssentialsView;
class Meter;

// The one main window controller: owns every window, builds the toolbar, switches the primary
// window between the device view and the no-hardware view, fills the views when devices arrive,
// shows and hides windows, sidebars and pages in step with their buttons and menu items, and lays
// the primary window out.
class ViewController : public appkit::ViewController,
                       public ControllerAccessPoints,
                       public appkit::WindowDelegate {
public:
    ViewController();
    ~ViewController() override;

    std::shared_ptr<CustomNSTextView> mainWindowTitle;
    std::shared_ptr<CustomImageView> zelmarLogoImage;
    std::shared_ptr<AboutWindow> aboutWindow;
    std::shared_ptr<EssentialsWindow> essentialsWindow;
    std::shared_ptr<RemoteWindow> remoteWindow;
    std::shared_ptr<SnapshotsWindow> snapshotsWindow;
    std::shared_ptr<MainWindowView> mainWindowView;
    std::shared_ptr<NoHardwareView> noHardwareView;
    std::shared_ptr<appkit::Window> primaryWindow;
    // The scroll view the primary window's content (the controller's view) lies in as a whole.
    std::shared_ptr<WindowContentScroller> contentScroller;
    // The toolbar buttons that only the controller itself keeps in step (the Essentials, remote
    // and hover-help buttons are access points).
    std::shared_ptr<CustomImageButton> systemSidebarButton;
    std::shared_ptr<CustomImageButton> deviceSettingsButton;
    std::shared_ptr<CustomImageButton> ioViewButton;
    std::shared_ptr<CustomImageButton> mixerViewButton;
    std::shared_ptr<CustomImageButton> clearMetersButton;
    std::shared_ptr<CustomImageButton> muteOuputButton;
    std::shared_ptr<CustomImageMouseDownButton> talkbackButton;
    double keypressedTime = 0;
    int64_t increment = 1;

    // The toolbar buttons in the order they are added to the primary window.
    std::vector<std::shared_ptr<CustomImageButton>> toolbarButtons() const;

    // ---- View set-up -------------------------------------------------------------------------
    void loadView() override;
    void viewDidLoad() override;
    void viewDidAppear() override;

    // ---- Device view switching and population ------------------------------------------------
    void populate();
    void showDeviceView();
    void showNoDeviceView() override;
    void updateMuteAllButton() override;
    void hardwareSync();
    // Drops the "FacetControl" callbacks that populate registered on the removed devices'
    // peak-clear, monitor and talkback objects.
    void depopulate(const std::vector<std::shared_ptr<AudioDevice>>& removed);

    // ---- Window display, sidebars, pages, layout ---------------------------------------------
    void displayPrimaryWindow(bool show);
    void displayAboutWindow(bool show);
    void displayEssentialsWindow(bool show);
    void displayRemoteWindow(bool show);
    void displayTemplateWindow(bool show);
    void displayHoverHelpWindow(bool show);
    void displaySystemSidebarView(bool show);
    void resizeSystemSidebarView();
    void displayDeviceSettingsView(bool show);
    void openDeviceSettingsView();
    void primarySelectMixerView();
    void primarySelectIOView();
    bool primaryIsShowingMixer() const;
    void layout() override;
    // Keeps the primary window no taller than its pages and toolbar and no wider than its columns
    // (beyond them there would be only black): its largest size, and a window larger than that
    // shrunk to it, top-left corner kept.
    void limitPrimarySize();
    double primaryWidthForContent(double windowWidth) const;
    // Moves the Essentials window off the primary window, to its right or else its left, when the
    // screen has room there; otherwise leaves it.
    void placeEssentialsBesidePrimary();
    void closeOpenPopup() override;
    void writeHoverHelpTexts(const std::string& title, const std::string& description) override;

    // ---- Window state (ViewControllerWindowState.cpp) ------------------------------------------
    void recallWindowPositionsFromPersistentStorage();
    void recallWindowsOnScreenFromPersistentStorage();
    void recallWindowPositions(const platform::PlistDictionary& settings);
    void recallWindowsOnScreen(const platform::PlistDictionary& settings);
    void setInitialMixerVisibility(const std::optional<std::vector<bool>>& visible);
    void snapshotWasOpenDialog();
    void setWindowTitle(const std::string& title);
    void setEssentialsOnTop(bool onTop);
    double mixerContentHeight() const override {
        return mainWindowView ? mainWindowView->cV->mixerView->cV->frame().height() : 0;
    }
    // Stores the window state with the snapshot manager and its dictionary in user defaults.
    void saveCurrentGUIState() override;
    void checkDirtyGUISnapshot() override;

    // ---- Keyboard (ViewControllerKeyboard.cpp), toolbar, tooltip --------------------------------
    void keyDown(appkit::Event& event) override;
    void keyUp(appkit::Event& event) override;
    void mouseUp(appkit::Event& event) override;
    // The toolbar's Clear Meters and Mute All (the other toolbar buttons run the commands named
    // for them).
    void clearMetersClicked();
    void muteAllClicked();

    // ---- Meters (ViewControllerMeters.cpp) -------------------------------------------------------
    // Feeds the meter views of the entry at position k of the device list from its meter data:
    // the body of the entry's meter callback.
    void distributeMeters(AudioDevice& entry, size_t k);
    // Whether a window that shows meters (the primary window, the Essentials window) is on screen.
    bool showsMetersOnScreen() const;

    void showTooltip(double value, appkit::View& view, int decimals) override;

    // ---- Access points -----------------------------------------------------------------------
    std::shared_ptr<appkit::Window> primaryPlatformWindow() const { return primaryWindow; }
    std::shared_ptr<appkit::Window> essentialsPlatformWindow() const override { return essentialsWindow; }
    std::shared_ptr<appkit::Window> remotePlatformWindow() const { return remoteWindow; }
    std::shared_ptr<appkit::Window> snapshotsPlatformWindow() const { return snapshotsWindow; }
    std::shared_ptr<appkit::Window> aboutPlatformWindow() const { return aboutWindow; }
    appkit::View* mainWindowContentView() const override { return mainWindowView->cV.get(); }
    std::shared_ptr<MixerMainView> mixerView() const override { return mainWindowView->cV->mixerView; }
    std::shared_ptr<MixerSidebar> mixerSidebar() const override { return mainWindowView->cV->channelSidebar->mixerSidebar; }
    std::shared_ptr<IOMainView> ioView() const override { return mainWindowView->cV->ioView; }
    std::shared_ptr<MeterBlockView> firstMonitorMeterBlock() const override;
    void layoutMonitorSidebar() override;
    void layoutEssentialsView() override;

    // ---- Primary window delegate -------------------------------------------------------------
    void windowDidResize(appkit::Window& window) override;
    void windowWillClose(appkit::Window& window) override;

private:
    ChangeSubscriptions populated_;  // what one filling registers, let go of at the next
    bool reloadQuestionShowing_ = false;  // snapshotWasOpenDialog's question is up
    std::weak_ptr<ViewController> weakController();
    // The sidebar operations' common steps.
    // Shows or hides a sidebar, lays the window out and sets the sidebar's menu mark and toolbar button.
    void applySidebar(appkit::View& sidebar, const std::string& menuTitle, CustomImageButton& button, bool show);
    void applySystemSidebar(bool show);
    void applyDeviceSettingsSidebar(bool show);
    void selectMixerPage();
    // The talkback button's press or release: momentary, or latched with Command.
    void talkbackClicked();
    // The talkback button of the Essentials window's control block, when it has one.
    CustomImageMouseDownButton* essentialsTalkbackButton() const;
    // Shows both talkback buttons pressed or released, silently; `latchable` lets them toggle.
    void setTalkbackButtonsPressed(bool pressed, bool latchable);
    // Which data each meter view of one device-list entry shows: worked out again once a view
    // or a model value has moved (a strip scrolled or hidden, a window shown, a pair linked, the
    // speakers switched), so that a meter tick goes straight to the meters. A route holds the
    // meter and the objects its data lives in, so it never outlives them.
    struct MeterRoute {
        Meter* meter;
        AudioChannelMeterData* left;
        AudioChannelMeterData* right;
    };
    struct MeterRoutes {
        const AudioDevice* device = nullptr;
        uint64_t layout = 0, values = 0;
        const void* essentials = nullptr;
        bool primaryShows = false;
        std::vector<MeterRoute> routes;
        std::vector<std::shared_ptr<const void>> held;
        // A meter shows `left` (and `right` on its right side), data that `owner` (and
        // `rightOwner`) keeps.
        void add(const std::shared_ptr<Meter>& meter, AudioChannelMeterData& left, std::shared_ptr<const void> owner,
                 AudioChannelMeterData* right = nullptr, std::shared_ptr<const void> rightOwner = nullptr);
    };
    std::vector<MeterRoutes> meterRoutes_;  // by position in the device list
    // The routes of the entry at position k (see distributeMeters), into `out`, which is empty.
    void routeMeters(AudioDevice& entry, size_t k, EssentialsView* essentials, bool primaryShows, MeterRoutes& out);
    // The mixer page's input and mix-bus meters (first entry only), the output page's meters.
    void routeMixerMeters(AudioDevice& entry, MeterRoutes& out);
    void routeOutputPageMeters(AudioDevice& entry, MeterRoutes& out);
};

}  // namespace zelmar
