/*
 * Runs the application's main window and the smaller windows around it. The constructor makes the
 * views and windows, loadView() and viewDidLoad() put them together and wire the toolbar, and
 * populate() binds the result to the units in audioDevices. showDeviceView() and
 * showNoDeviceView() swap the two views that share the area below the toolbar. A window, sidebar
 * or page change goes through one method that also sets the matching toolbar button and menu mark,
 * so click, menu and recall agree. Sizes are settled in layout(), which ends up in
 * limitPrimarySize() to cap the window at its content.
 */
#include "control/shell/ViewController.h"

#include <cmath>

#include "control/access/AudioDevices.h"
#include "control/access/HoverHelpContentManager.h"
#include "control/access/MenuItemState.h"
#include "control/essentials/EssentialsView.h"
#include "control/mixer/MixerLabelView.h"
#include "control/snapshots/SnapshotManager.h"
#include "control/shell/AppDelegate.h"
#include "control/toolkit/CustomMenuButton.h"
#include "control/toolkit/CustomMenuWindow.h"
#include "control/toolkit/Ui.h"
#include "device-model/AudioDevice.h"
#include "device-model/AudioSubDevice.h"
#include "device-model/MonitorControl.h"
#include "platform/appkit/Application.h"
#include "platform/appkit/FontTable.h"
#include "platform/appkit/Palette.h"
#include "platform/foundation/UserDefaults.h"

namespace zelmar {
namespace {

using appkit::WindowStyle::Closable;
using appkit::WindowStyle::FullSizeContentView;
using appkit::WindowStyle::Miniaturizable;
using appkit::WindowStyle::Resizable;
using appkit::WindowStyle::Titled;

const appkit::Color kToolbarButtonColor = appkit::Color::rgb255(62, 62, 66);
constexpr double kTitleHeight = 15;

// The default frame matters only for its 40 by 30 size: layout() gives the buttons their origins.
std::shared_ptr<CustomImageButton> toolbarButton(const std::string& on, const std::string& off,
                                                 appkit::Rect frame = {0, 0, 40, 30}) {
    return std::make_shared<CustomImageButton>(frame, kToolbarButtonColor, on, off);
}

// The device of a list entry that answers for the whole system (a unit's parent).
bool isChorale(const std::shared_ptr<AudioDevice>& device) { return device && device->isChoraleSystem(); }

// Shows the top of the device view: its document's origin (the document is flipped). The document
// only takes its place at the first layout with units, so this follows every layout that opens it.
void scrollToTop(MainWindowView& deviceView) {
    if (auto clip = deviceView.contentView()) clip->scrollToPoint(deviceView.cV->frame().origin);
}

}  // namespace

// Only creates objects. Delegates and click actions wait for viewDidLoad(), because they need a
// weak pointer to this controller and shared_from_this() works only once a shared_ptr owns the
// object.
ViewController::ViewController()
    : appkit::ViewController(std::string()),
      mainWindowTitle(std::make_shared<CustomNSTextView>(appkit::Rect{ui::setElsewhere, ui::setElsewhere, 200, 11})),
      zelmarLogoImage(std::make_shared<CustomImageView>(appkit::Rect{0, 0, 34, 30}, appkit::Color::clear(),
                                                        "zelmar-tool-bar-logo")) {
    horizontalEssentials = true;
    systemSidebarButton = toolbarButton("icon-settings-on", "icon-settings-off-hover");
    deviceSettingsButton = toolbarButton("icon-device-on", "icon-device-off-hover");
    essentialsButton = toolbarButton("icon-essentials-on", "icon-essentials-off-hover");
    remoteButton = toolbarButton("icon-remote-on", "icon-remote-off-hover");
    ioViewButton = toolbarButton("out button label on", "out button label off-hover",
                                 {ui::setElsewhere, ui::setElsewhere, 40, 30});
    mixerViewButton = toolbarButton("mix button label on", "mix button label off-hover",
                                    {ui::setElsewhere, ui::setElsewhere, 40, 30});
    clearMetersButton = toolbarButton("icon-clear-on", "icon-clear-off-hover");
    // Both states name the same image; the on colour set in viewDidLoad() is what tells muted from
    // unmuted.
    muteOuputButton = toolbarButton("icon-muteall-off-hover", "icon-muteall-off-hover");
    // Talkback needs its own button class because talkbackClicked() handles the press and the
    // release differently, by isPressed(), and reads the modifier keys from lastEvent().
    talkbackButton = std::make_shared<CustomImageMouseDownButton>(appkit::Rect{0, 0, 40, 30}, kToolbarButtonColor,
                                                                  "icon-talkback-on", "icon-talkback-off-hover");
    helpWindowButton = toolbarButton("icon-hoverhelp-on", "icon-hoverhelp-off-hover");

    aboutWindow = appkit::Window::make<AboutWindow>(appkit::Rect{0, 0, 410, 340}, Titled | Closable | Miniaturizable,
                                                   false);
    essentialsWindow = appkit::Window::make<EssentialsWindow>(
        appkit::Rect{0, 0, ui::setElsewhere, ui::setElsewhere}, Titled | Closable | Miniaturizable | Resizable, false);
    remoteWindow = appkit::Window::make<RemoteWindow>(appkit::Rect{0, 0, ui::remoteWindowWidth, ui::remoteWindowHeight},
                                                     Titled | Closable | Miniaturizable, true);
    snapshotsWindow = appkit::Window::make<SnapshotsWindow>(
        appkit::Rect{0, 0, ui::templateWindowWidth, ui::templateWindowHeight}, Titled | Closable | Miniaturizable, true);
    hoverHelpWindow = appkit::Window::make<HoverHelpWindow>(
        appkit::Rect{0, 0, ui::remoteWindowWidth, ui::remoteWindowHeight}, Titled | Closable | Miniaturizable, true);
    tooltipWindow = appkit::Window::make<TooltipWindow>(appkit::Rect{0, 0, ui::setElsewhere, ui::setElsewhere},
                                                       Closable, true);
    mainWindowView = std::make_shared<MainWindowView>();
    noHardwareView = std::make_shared<NoHardwareView>();
    hoverHelpManager = std::make_shared<HoverHelpContentManager>();
    primaryWindow = appkit::Window::make(
        appkit::Rect{0, 0, ui::primaryWindowDefaultWidth, ui::primaryWindowDefaultHeight},
        Titled | Closable | Miniaturizable | Resizable | FullSizeContentView, false);
    contentScroller = std::make_shared<WindowContentScroller>();
    keypressedTime = 0;
    increment = 1;
}

ViewController::~ViewController() = default;

// Callbacks and the window delegate take this weak pointer, so they do not keep the controller
// alive. The cast is needed because shared_from_this() yields the base type.
std::weak_ptr<ViewController> ViewController::weakController() {
    return std::dynamic_pointer_cast<ViewController>(shared_from_this());
}

// showDeviceView() and showNoDeviceView() switch mouse events through this list, so a button left
// out of it would stay clickable with no units. It includes the two page buttons even while they
// are in no superview.
std::vector<std::shared_ptr<CustomImageButton>> ViewController::toolbarButtons() const {
    return {helpWindowButton, muteOuputButton,     talkbackButton,  clearMetersButton, remoteButton,
            essentialsButton, deviceSettingsButton, systemSidebarButton, mixerViewButton, ioViewButton};
}

// ---- View set-up -----------------------------------------------------------------------------

void ViewController::loadView() {
    // The content view is the document of a scroller that fills the window, not the window's
    // content view itself. That lets layout() make it larger than the window on a short screen.
    // Its 100 by 100 size is replaced in viewDidLoad().
    primaryWindow->contentView()->addSubview(contentScroller);
    auto content = std::make_shared<appkit::View>(appkit::Rect{0, 0, 100, 100});
    contentScroller->setDocumentView(content);
    setView(content);
    view()->setWantsLayer(true);
}

void ViewController::viewDidLoad() {
    appkit::ViewController::viewDidLoad();
    auto content = view();
    content->setFrameSize(primaryWindow->frame().size);
    primaryWindow->center();
    // Closing must not release the window: displayPrimaryWindow(true) shows the same object again
    // later.
    primaryWindow->setReleasedWhenClosed(false);
    // As delegate, the controller gets windowDidResize(), which lays the content out again, and
    // windowWillClose(), which clears the menu mark.
    primaryWindow->setDelegate(weakController());
    // The menu bar is the primary window's, with the device view and with the no-hardware view.
    primaryWindow->setShowsMainMenu(true);

    // The system title is hidden and the title bar is transparent, with the content reaching under
    // it; mainWindowTitle shows the text in its place.
    primaryWindow->setTitleVisibility(appkit::TitleVisibility::Hidden);
    primaryWindow->setTitlebarAppearsTransparent(true);
    primaryWindow->setBackgroundColor(appkit::palette::windowBackground());
    primaryWindow->setMovableByWindowBackground(true);

    mainWindowTitle->setBackgroundColor(appkit::Color::clear());
    mainWindowTitle->setTextColor(appkit::Color::calibrated255(123, 123, 136));
    mainWindowTitle->setAlignment(appkit::TextAlignment::Center);
    mainWindowTitle->setEditable(false);
    mainWindowTitle->setSelectable(false);
    mainWindowTitle->setFont(appkit::fonts::helveticaNeue(12));
    // A text view grows to its text: the 12-point title needs 15 points, not the 11 it is made with.
    mainWindowTitle->setFrameSize({mainWindowTitle->frame().width(), kTitleHeight});
    content->addSubview(mainWindowTitle);

    // Each toolbar button runs its own action with the state the click left it in.
    const std::weak_ptr<ViewController> weak = sharedAs<ViewController>();
    using Action = void (*)(ViewController&, bool);
    // Gives one button its settings and its action. An empty tip or a missing initial state leaves
    // the button as it was, and an initial state is set without notification. Action is a plain
    // function pointer, so the lambdas passed in cannot capture and get the controller as an
    // argument instead.
    auto setUp = [&](const std::shared_ptr<CustomImageButton>& button, const std::string& tip, bool canToggle,
                     std::optional<bool> initial, bool add, Action action) {
        if (!tip.empty()) button->setToolTip(tip);
        button->canToggle = canToggle;
        if (initial) button->setState(*initial, Notify::No);
        button->radius = 2.0;
        // The callback is stored in a button that the controller owns. Holding the controller
        // strongly here would make a cycle in which neither is ever freed.
        button->onClick = [weak, action](CustomButton& clicked) {
            if (auto c = weak.lock()) action(*c, clicked.state());
        };
        if (add) content->addSubview(button);
    };
    // The two sidebar buttons are the ones given an initial state, on. The other buttons get
    // theirs from the methods that show a window, pick a page or read the units.
    setUp(systemSidebarButton, "System", true, true, true, [](ViewController& c, bool on) { c.applySystemSidebar(on); });
    setUp(deviceSettingsButton, "Device", true, true, true,
          [](ViewController& c, bool on) { c.applyDeviceSettingsSidebar(on); });
    setUp(essentialsButton, "Essentials", true, std::nullopt, true,
          [](ViewController& c, bool on) { c.displayEssentialsWindow(on); });
    setUp(remoteButton, "Front Panel & Remote Assignments", true, std::nullopt, true,
          [](ViewController& c, bool on) { c.displayRemoteWindow(on); });
    // The page buttons are drawn as a pair, since layout() puts them one point apart, so each
    // loses the rounding where it meets the other. They are set up but not added here: populate()
    // adds them only when the first unit is a chorale system.
    ioViewButton->blRounded = false;
    ioViewButton->tlRounded = false;
    // The state the click left is ignored. Clicking the button of the page already shown would
    // otherwise toggle it off; the page method sets both buttons again to match the page.
    setUp(ioViewButton, "", true, std::nullopt, false, [](ViewController& c, bool) { c.primarySelectIOView(); });
    mixerViewButton->brRounded = false;
    mixerViewButton->trRounded = false;
    setUp(mixerViewButton, "", true, std::nullopt, false, [](ViewController& c, bool) { c.selectMixerPage(); });
    // Clearing is a single act with no lasting state, so this button does not toggle.
    setUp(clearMetersButton, "Clear Meters", false, std::nullopt, true, [](ViewController& c, bool) { c.clearMetersClicked(); });
    talkbackButton->setCustomButtonOnColor(appkit::Color::calibrated255(242, 112, 33));
    setUp(talkbackButton, "Talkback", true, std::nullopt, true, [](ViewController& c, bool) { c.talkbackClicked(); });
    muteOuputButton->setCustomButtonOnColor(appkit::Color::calibrated255(0, 206, 195));
    setUp(muteOuputButton, "Mute All", true, std::nullopt, true, [](ViewController& c, bool) { c.muteAllClicked(); });
    setUp(helpWindowButton, "Hover Help", true, std::nullopt, false,
          [](ViewController& c, bool on) { c.displayHoverHelpWindow(on); });

    remoteButton->setHoverHelpKey("RemoteButton");
    systemSidebarButton->setHoverHelpKey("SystemButton");
    deviceSettingsButton->setHoverHelpKey("DevicesButton");
    essentialsButton->setHoverHelpKey("EssentialsButton");
    ioViewButton->setHoverHelpKey("ShowOView");
    mixerViewButton->setHoverHelpKey("ShowMixerView");
    helpWindowButton->setHoverHelpKey("HoverHelpButton");
    muteOuputButton->setHoverHelpKey("MuteAllButton");
    talkbackButton->setHoverHelpKey("TalkbackButton");
    clearMetersButton->setHoverHelpKey("ClearMetersButton");

    content->addSubview(helpWindowButton);
    content->addSubview(zelmarLogoImage);
    // These two views get the same frame in layout(). Whoever shows one must hide the other, as
    // showDeviceView() and showNoDeviceView() do.
    content->addSubview(noHardwareView);
    content->addSubview(mainWindowView);

    // Puts the page, its two menu marks and its two buttons in agreement before any unit is known.
    selectMixerPage();
    setWindowTitle("Zelmar Control");
    // Each size change lays the window out again (the controller is the window's delegate).
}

void ViewController::viewDidAppear() {
    appkit::ViewController::viewDidAppear();
    scrollToTop(*mainWindowView);
}

// ---- Device view switching and population ----------------------------------------------------

void ViewController::populate() {
    // Without units there is no first device to read, and the calls to audioDevices.front() below
    // rely on this check.
    if (audioDevices.empty()) return;
    view();  // the window's views exist from here on
    const auto first = audioDevices.front();
    first->focusChannels();

    const auto autoLaunchValue = first->autoLaunch()->value();
    // A value that cannot be read counts as off: the mark is set only if the property holds a
    // value and that value is true.
    setSubMenuItemState("Zelmar Control", "Preferences...", "Auto Launch", autoLaunchValue && *autoLaunchValue ? 1 : 0);

    const auto weak = weakController();
    // Cleared before the loop fills it again, so that a second populate() starts from an empty set
    // instead of adding a second handler for the same change.
    populated_.clear();
    for (const auto& device : audioDevices) {
        device->updateAllMuteStates();
        // The handler is kept by populated_, so it holds the unit and the controller weakly and
        // does nothing once either is gone.
        std::weak_ptr<AudioDevice> weakDevice = device;
        populated_.add(device->clearPeakOverMeters(), "FacetControl", [weakDevice, weak] {
            auto d = weakDevice.lock();
            auto self = weak.lock();
            if (!d || !self) return;
            // The property's change is the signal here, whatever its new value: the unit's meters
            // are cleared, then the mixer and the Essentials view are laid out again.
            d->clearMetersUI();
            self->mainWindowView->cV->mixerView->layout();
            if (self->essentialsWindow->essentialsView) self->essentialsWindow->essentialsView->layout();
        });
        // Mute All depends on three monitors of every unit, so a change in any one of them
        // recomputes the whole answer rather than copying the single value.
        for (const auto& monitor : {device->hp1Monitor(), device->hp2Monitor(), device->mainOut()})
            populated_.add(monitor, &MonitorControl::addChangeNotificationMute, "FacetControl", [weak] {
                if (auto self = weak.lock()) self->updateMuteAllButton();
            });
    }
    // Talkback belongs to the first unit alone. The handler reads the front of the list when it
    // runs, so it follows the list as it is then, and an unreadable value leaves the button alone.
    populated_.add(first->talkBackOn(), "FacetControl", [weak] {
        auto self = weak.lock();
        if (!self || audioDevices.empty()) return;
        if (auto on = audioDevices.front()->talkBackOn()->value()) self->talkbackButton->setState(*on, Notify::No);
    });
    // Sets the button from the present mutes once, without waiting for one of them to change.
    updateMuteAllButton();

    auto& cV = *mainWindowView->cV;
    cV.populate();
    essentialsWindow->populate();
    aboutWindow->aboutView->populate();
    snapshotsWindow->snapshotsMainView->populate();
    remoteWindow->remoteView->populate();

    // A first unit that is a chorale system adds ui::mixerMeterMicPreDiff to the least height; the
    // sum goes into setMinSize() below.
    double minimumHeight = ui::minimumWindowHeight;
    auto* appDelegate = delegate.get();
    if (isChorale(first)) {
        minimumHeight += ui::mixerMeterMicPreDiff;
        // populate() can run again with the buttons already in place, so each is added only if it
        // has no superview.
        if (!ioViewButton->superview()) view()->addSubview(ioViewButton);
        if (!mixerViewButton->superview()) view()->addSubview(mixerViewButton);
        if (appDelegate) appDelegate->viewSwitchMenuItems(true);
    } else {
        ioViewButton->removeFromSuperview();
        mixerViewButton->removeFromSuperview();
        if (appDelegate) appDelegate->viewSwitchMenuItems(false);
        // Without a chorale system primarySelectIOView() refuses to open the output page, so a
        // page left open from earlier units is switched back to the mixer.
        selectMixerPage();
    }
    // The minimum size and the growth below concern the window, so they are skipped while the view
    // is in none.
    if (!view()->window()) return;
    // The list is not empty here, so fewer than two means exactly one unit.
    const double minimumWidth = audioDevices.size() < 2 ? ui::minimumWindowWidthSingle : ui::minimumWindowWidthMulti;
    primaryWindow->setMinSize({minimumWidth, minimumHeight});
    // The window keeps its size and only grows to the new minimum, as far as the screen has room.
    const appkit::Rect frame = primaryWindow->frame();
    const appkit::Size least = primaryWindow->leastSizeOnScreen();
    // Each side is raised on its own and never reduced: a 1000 by 700 window with a least size of
    // 1100 by 650 becomes 1100 by 700. If neither side changes, setFrame() is not called.
    const appkit::Size grown{std::max(frame.width(), least.width), std::max(frame.height(), least.height)};
    if (grown.width != frame.width() || grown.height != frame.height())
        primaryWindow->setFrame({frame.x(), frame.y(), grown.width, grown.height});
}

// Undoes showNoDeviceView(): swaps the views, moves the keyboard focus to the device content, and
// turns the toolbar and the two sidebar menu items back on.
void ViewController::showDeviceView() {
    noHardwareView->setHidden(true);
    mainWindowView->setHidden(false);
    if (auto* window = mainWindowView->window()) {
        window->setInitialFirstResponder(mainWindowView->cV);
        window->makeFirstResponder(mainWindowView->cV.get());
    }
    for (const auto& button : toolbarButtons()) button->setMouseEventsDisabled(false);
    setMenuItemEnabled("View", "System Settings", true);
    setMenuItemEnabled("View", "Device Settings", true);
    // Passing each sidebar its present visibility leaves it as it is, but restores the button and
    // menu mark that showNoDeviceView() cleared.
    applySystemSidebar(!mainWindowView->cV->systemSidebar->isHidden());
    applyDeviceSettingsSidebar(!mainWindowView->cV->mixerSettingsView->isHidden());
    // layout() skips a hidden view, so it must run after mainWindowView is shown, and the scroll
    // must follow it because it uses the frame set there.
    layout();
    scrollToTop(*mainWindowView);
}

// The view is swapped before the windows are closed, since displayEssentialsWindow() looks at
// noHardwareView to decide whether to check the snapshot.
void ViewController::showNoDeviceView() {
    snapshotManager()->sessionName.reset();
    setWindowTitle("Zelmar Control");
    noHardwareView->setHidden(false);
    mainWindowView->setHidden(true);
    if (auto* window = noHardwareView->window()) {
        window->setInitialFirstResponder(noHardwareView);
        window->makeFirstResponder(noHardwareView.get());
    }
    displayPrimaryWindow(true);
    displayEssentialsWindow(false);
    displayHoverHelpWindow(false);
    displayRemoteWindow(false);
    for (const auto& button : toolbarButtons()) button->setMouseEventsDisabled(true);
    // Essentials, Remote and Hover Help are missing here because their display calls above already
    // turned them off, and Clear Meters does not toggle. The sidebars' own hidden flags stay
    // untouched, so showDeviceView() can bring back the same arrangement. Talkback is converted
    // because a braced list needs a single element type.
    for (const auto& button : {deviceSettingsButton, systemSidebarButton, muteOuputButton,
                               std::shared_ptr<CustomImageButton>(talkbackButton), mixerViewButton, ioViewButton})
        button->setState(false, Notify::No);
    // Without units there are no pages to switch between: the units that come bring their buttons
    // and menu items (populate()).
    ioViewButton->removeFromSuperview();
    mixerViewButton->removeFromSuperview();
    if (auto* appDelegate = delegate.get()) appDelegate->viewSwitchMenuItems(false);
    setMenuItemState("View", "System Settings", 0);
    setMenuItemState("View", "Device Settings", 0);
    setMenuItemEnabled("View", "System Settings", false);
    setMenuItemEnabled("View", "Device Settings", false);
    layout();
}

void ViewController::updateMuteAllButton() {
    // All muted only when at least one mute could be read and every one read is on: unreadable
    // mutes alone must not show every output muted.
    bool allMuted = true;
    bool anyRead = false;
    for (const auto& device : audioDevices)
        for (const auto& monitor : {device->hp1Monitor(), device->hp2Monitor(), device->mainOut()})
            if (auto mute = monitor->mute()) {
                anyRead = true;
                allMuted = allMuted && *mute;
            }
    // With no units the button keeps its state here; showNoDeviceView() is what turns it off.
    if (audioDevices.empty()) return;
    // Mutes read as on, unreadable, on give on. A single one read as off gives off, and if none
    // can be read anyRead stays false and the button is off too.
    muteOuputButton->setState(allMuted && anyRead, Notify::No);
    // The Essentials window's Mute All: the control block of its first monitor strip.
    if (const auto& essentials = essentialsWindow ? essentialsWindow->essentialsView : nullptr)
        if (!essentials->mv->blocks.empty()) essentials->mv->blocks.front()->cb->muteOuputButton->setState(allMuted && anyRead, Notify::No);
}

// Reads talkback from the first unit again, and leaves the button unchanged if the value cannot be
// read.
void ViewController::hardwareSync() {
    if (audioDevices.empty()) return;
    if (auto on = audioDevices.front()->talkBackOn()->value()) talkbackButton->setState(*on, Notify::No);
}

// ---- Window display --------------------------------------------------------------------------

void ViewController::displayPrimaryWindow(bool show) {
    if (show) {
        primaryWindow->setIsVisible(true);
        primaryWindow->makeKeyAndOrderFront();
    } else {
        primaryWindow->close();
    }
    // The mark is set here for both cases. A window closed by its own close button does not pass
    // through this method, so windowWillClose() clears the mark as well.
    setMenuItemState("Window", "Primary", show ? 1 : 0);
    snapshotManager()->checkDirtyGUISnapshot();
}

void ViewController::displayAboutWindow(bool show) {
    if (show)
        aboutWindow->makeKeyAndOrderFront();
    else
        aboutWindow->close();
    setMenuItemState("Zelmar Control", "About Zelmar Control", show ? 1 : 0);
}

void ViewController::displayEssentialsWindow(bool show) {
    if (show) {
        essentialsWindow->makeKeyAndOrderFront();
        essentialsButton->setState(true, Notify::No);
        setMenuItemState("Window", "Essentials", 1);
    } else {
        essentialsWindow->close();
        essentialsButton->setState(false, Notify::No);
    }
    // Skipped while the no-hardware view is up, as when showNoDeviceView() closes this window
    // because the units have gone.
    if (noHardwareView->isHidden()) snapshotManager()->checkDirtyGUISnapshot();
}

void ViewController::displayRemoteWindow(bool show) {
    if (show) {
        // The view is synchronised before the window comes to the front, so it does not open with
        // old values.
        remoteWindow->remoteView->hardwareSync();
        remoteWindow->remoteView->addSubview(remoteWindow->remoteView->remoteWindowTitle);
        remoteWindow->makeKeyAndOrderFront();
        remoteButton->setState(true, Notify::No);
        setMenuItemState("Window", "Remote", 1);
    } else {
        remoteWindow->close();
        remoteButton->setState(false, Notify::No);
        setMenuItemState("Window", "Remote", 0);
    }
    snapshotManager()->checkDirtyGUISnapshot();
}

void ViewController::displayTemplateWindow(bool show) {
    if (show) {
        // Laid out before it is shown, so the window opens with its content in place.
        snapshotsWindow->snapshotsMainView->layout();
        snapshotsWindow->makeKeyAndOrderFront();
    } else {
        snapshotsWindow->close();
    }
}

void ViewController::displayHoverHelpWindow(bool show) {
    if (show) {
        hoverHelpWindow->makeKeyAndOrderFront();
        helpWindowButton->setState(true, Notify::No);
        // Monitoring starts only if the window really came up, and the default texts replace
        // whatever the last hover left there.
        if (hoverHelpWindow->isVisible()) {
            hoverHelpWindow->hoverHelpView->helpDisplayTitle->setString(hoverHelpManager->defaultTitleText);
            hoverHelpWindow->hoverHelpView->helpDisplayText->setString(hoverHelpManager->defaultDescriptionText);
            hoverHelpManager->isMonitoring = true;
        }
    } else {
        // Visibility has to be read before close(), as a closed window no longer reports itself
        // visible and monitoring would stay on.
        if (hoverHelpWindow->isVisible()) hoverHelpManager->isMonitoring = false;
        helpWindowButton->setState(false, Notify::No);
        hoverHelpWindow->close();
    }
    // The same switch appears in two menus, so both marks change together.
    setMenuItemState("Window", "Hover Help", show ? 1 : 0);
    setMenuItemState("Help", "Hover Help", show ? 1 : 0);
    snapshotManager()->checkDirtyGUISnapshot();
}

// ---- Sidebars and pages ----------------------------------------------------------------------

void ViewController::applySidebar(appkit::View& sidebar, const std::string& menuTitle, CustomImageButton& button,
                                  bool show) {
    // Shared by both sidebars and by clicks, menu and recall. The content is laid out right after
    // the change so that the page takes up or gives back the room. Button and mark then follow the
    // visibility read back from the view, and the button is set without notification because the
    // work is already done.
    sidebar.setHidden(!show);
    mainWindowView->cV->layout();
    const bool visible = !sidebar.isHidden();
    setMenuItemState("View", menuTitle, visible ? 1 : 0);
    button.setState(visible, Notify::No);
    snapshotManager()->checkDirtyGUISnapshot();
}

void ViewController::applySystemSidebar(bool show) {
    applySidebar(*mainWindowView->cV->systemSidebar, "System Settings", *systemSidebarButton, show);
}

void ViewController::applyDeviceSettingsSidebar(bool show) {
    applySidebar(*mainWindowView->cV->mixerSettingsView, "Device Settings", *deviceSettingsButton, show);
}

void ViewController::displaySystemSidebarView(bool show) { applySystemSidebar(show); }

void ViewController::resizeSystemSidebarView() {
    // Toggles: a hidden sidebar passes true as show, a visible one passes false.
    applySystemSidebar(mainWindowView->cV->systemSidebar->isHidden());
}

void ViewController::displayDeviceSettingsView(bool show) { applyDeviceSettingsSidebar(show); }

void ViewController::openDeviceSettingsView() {
    // Also a toggle in spite of its name: it closes the sidebar if that is open.
    applyDeviceSettingsSidebar(mainWindowView->cV->mixerSettingsView->isHidden());
}

// The page comes first and the marks and buttons follow. limitPrimarySize() must come after
// showMixerView(), because it measures whichever page is visible.
void ViewController::selectMixerPage() {
    mainWindowView->cV->showMixerView();
    setMenuItemState("View", "Mixer View", 1);
    setMenuItemState("View", "Output View", 0);
    mixerViewButton->setState(true, Notify::No);
    ioViewButton->setState(false, Notify::No);
    // The pages differ in width: the window's widest follows the page shown.
    limitPrimarySize();
    snapshotManager()->checkDirtyGUISnapshot();
}

void ViewController::primarySelectMixerView() { selectMixerPage(); }

void ViewController::primarySelectIOView() {
    // The output page exists only for a chorale system in first place. Otherwise the call returns
    // before it touches page, marks or buttons.
    if (audioDevices.empty() || !isChorale(audioDevices.front())) return;
    mainWindowView->cV->showIOView();
    setMenuItemState("View", "Mixer View", 0);
    setMenuItemState("View", "Output View", 1);
    mixerViewButton->setState(false, Notify::No);
    ioViewButton->setState(true, Notify::No);
    limitPrimarySize();
    snapshotManager()->checkDirtyGUISnapshot();
}

// The output view's hidden flag alone says which page is up; primaryWidthForContent() uses the
// same test.
bool ViewController::primaryIsShowingMixer() const { return mainWindowView->cV->ioView->isHidden(); }

// ---- Layout ----------------------------------------------------------------------------------

void ViewController::layoutMonitorSidebar() {
    if (auto& monitors = mainWindowView->cV->monitorSidebar) monitors->layout();
}

// Returns null when there is no monitor sidebar or it holds no entries, so callers must check the
// result.
std::shared_ptr<MeterBlockView> ViewController::firstMonitorMeterBlock() const {
    const auto& monitors = mainWindowView->cV->monitorSidebar;
    if (!monitors || monitors->monitorSidebars.empty()) return nullptr;
    return monitors->monitorSidebars.front()->monitorMeterBlock;
}

void ViewController::layoutEssentialsView() {
    if (essentialsWindow && essentialsWindow->essentialsView) essentialsWindow->essentialsView->layout();
}

// Caps the window at the size of its content and shrinks it if it is already larger. It can run
// before the view is in the primary window, and then does nothing.
void ViewController::limitPrimarySize() {
    auto* window = view()->window();
    if (!window || window != primaryWindow.get()) return;
    const appkit::Rect frame = window->frame();
    // 1e9 serves as no limit, and it stays in force while the device view is hidden.
    double tallest = 1e9;
    double widest = 1e9;
    if (!mainWindowView->isHidden()) {
        // The height the window needs beyond the content: the part of the frame outside the
        // content view, plus the toolbar. With an assumed toolbar of 60, a frame of 900 and a
        // content view of 872 give 88, so content 700 high allows a window of 788.
        const double chrome = frame.height() - window->contentView()->frame().height() + ui::toolbarHeight;
        // Neither limit may fall below the window's minimum size, or minimum and maximum would
        // contradict each other.
        tallest = std::max(window->minSize().height, std::ceil(mainWindowView->cV->frame().height() + chrome));
        widest = std::max(window->minSize().width, primaryWidthForContent(frame.width()));
    }
    window->setMaxSize({widest, tallest});
    if (frame.height() > tallest || frame.width() > widest) {
        const double w = std::min(frame.width(), widest), h = std::min(frame.height(), tallest);
        // The y origin is the bottom edge, so it moves to keep the top edge still: a window at y
        // 100 and 900 high, cut to 800, goes to y 200. The resize can lead back here through
        // windowDidResize() and layout(); a frame within the limits ends that.
        window->setFrame({frame.x(), frame.maxY() - h, w, h}, true);
    }
}

// The window's width at which the page between the sidebars and the monitor columns (the mixer or
// the outputs) is as wide as its content: wider, the page would show an empty band between the
// strips and the monitors.
double ViewController::primaryWidthForContent(double windowWidth) const {
    // The viewport and the content inside it are measured separately, both from the page that is
    // visible.
    const auto& content = *mainWindowView->cV;
    const bool mixerShown = content.ioView->isHidden();
    const double page = mixerShown ? content.mixerView->frame().width() : content.ioView->frame().width();
    const double widest = mixerShown ? content.mixerView->cV->frame().width() : content.ioView->cV->frame().width();
    // A page not laid out yet has no width, and a limit worked out from zero would squeeze the
    // window, so none is set.
    if (widest <= 0) return 1e9;
    // Everything but the page keeps its width. A window of 1400 with a page of 900 and content of
    // 700 gives 1200, rounded up so that the content is not cut by a fraction.
    return std::ceil(windowWidth - page + widest);
}

void ViewController::layout() {
    // The content lies over the whole window, laid out at what it needs on a screen too short for
    // the window's minimum (scrolled as a whole there).
    const appkit::Size laidOut = primaryWindow->frameSizeToLayOut(primaryWindow->minSize());
    // The scroller must be fitted first: the width and height read from the content view below are
    // the basis for all other positions.
    contentScroller->fit(primaryWindow->contentView()->bounds(),
                         primaryWindow->contentRectForFrameRect({0, 0, laidOut.width, laidOut.height}).size);
    auto content = view();
    const double W = content->frame().width();
    const double H = content->frame().height();
    // The y axis points up, so the views fill 0 to below and the toolbar takes the strip above.
    const double below = H - ui::toolbarHeight;
    if (!noHardwareView->isHidden()) {
        noHardwareView->setFrame({0, 0, W, below});
        auto& sidebar = *noHardwareView->systemSidebar;
        sidebar.setFrame({0, 0, sidebar.frame().width(), noHardwareView->frame().height()});
        const double x = sidebar.frame().width() + 1;
        // Sized from the view's frame, as the no-hardware view's own layout does.
        auto& background = *noHardwareView->backgroundLarge;
        background.setFrame({x, ui::headerHeight, noHardwareView->frame().maxX() - 130, noHardwareView->frame().maxY()});
        const appkit::Rect visible = background.visibleRect();
        // Placed by the part of the background that can be seen, not by its frame: with 600
        // visible the title's frame starts at 280 and is 20 high.
        background.noHardwareTitle->setFrame({0, visible.height() * 0.5 - 20, visible.width(), 20});
    }
    if (!mainWindowView->isHidden()) {
        mainWindowView->setFrame({0, 0, W, below});
        // The content takes the height of the mixer's strips on either page. Its frame must be set
        // before its own layout(), which works within it.
        mainWindowView->cV->setFrame(
            {0, 0, mainWindowView->frame().width() - 11, mainWindowView->cV->mixerView->cV->frame().height()});
        mainWindowView->cV->layout();
    }
    // Has to follow the block above, because it measures the frames set there.
    limitPrimarySize();
    const double y = H - ui::toolbarHeight + 16;
    zelmarLogoImage->setFrameOrigin({48, y});
    systemSidebarButton->setFrameOrigin({112, y});
    deviceSettingsButton->setFrameOrigin({162, y});
    essentialsButton->setFrameOrigin({212, y});
    remoteButton->setFrameOrigin({262, y});
    // The right-hand group is placed from the edge inwards. At a width of 1200 with buttons 40
    // wide, Hover Help is at 1130, then Mute All at 1080, Talkback at 1030 and Clear Meters at
    // 980.
    double x = W - helpWindowButton->frame().width() - 30;
    helpWindowButton->setFrameOrigin({x, y});
    for (const auto& button : {muteOuputButton, std::shared_ptr<CustomImageButton>(talkbackButton), clearMetersButton}) {
        x -= button->frame().width() + 10;
        button->setFrameOrigin({x, y});
    }
    // The middle of the gap between the left and right groups, not of the window. Remote ends at
    // 302, so with Clear Meters at 980 the middle is 641.
    const double m = (remoteButton->frame().maxX() + clearMetersButton->frame().minX()) * 0.5;
    mainWindowTitle->setFrameOrigin(
        {std::round(m - mainWindowTitle->frame().width() * 0.5), H - mainWindowTitle->frame().height() - 4});
    // The pair meets at that middle: with 641 the mixer button is at 601 and the output button at
    // 642. Both are placed even when not in the window, so they are ready once populate() adds
    // them and layout runs.
    mixerViewButton->setFrameOrigin({std::round(m - ioViewButton->frame().width()), y});
    ioViewButton->setFrameOrigin({mixerViewButton->frame().maxX() + 1, y});
}

void ViewController::windowDidResize(appkit::Window&) { layout(); }

void ViewController::windowWillClose(appkit::Window&) { setMenuItemState("Window", "Primary", 0); }

void ViewController::closeOpenPopup() {
    if (currentPopupWindow) currentPopupWindow->hideQuietly();
}

void ViewController::writeHoverHelpTexts(const std::string& title, const std::string& description) {
    // The texts are dropped if the help window or its view does not exist.
    if (!hoverHelpWindow) return;
    auto& helpView = hoverHelpWindow->hoverHelpView;
    if (!helpView) return;
    helpView->helpDisplayTitle->setString(title);
    helpView->helpDisplayText->setString(description);
}

// ---- Window state ----------------------------------------------------------------------------

void ViewController::recallWindowPositionsFromPersistentStorage() {
    if (auto settings = storedWindowSettings()) recallWindowPositions(*settings);
}

void ViewController::recallWindowsOnScreenFromPersistentStorage() {
    const auto master = storedMasterDictionary();
    if (master) {
        // Stored data may lack window settings. The mixer's visibility is then still set, but from
        // no stored value.
        if (auto settings = storedWindowSettings())
            recallWindowsOnScreen(*settings);
        else
            setInitialMixerVisibility(std::nullopt);
        return;
    }
    // Reached only when nothing is stored at all. The buttons are turned off silently first and
    // notification is enabled afterwards, so this reset does not count as a change.
    for (const auto& button : mainWindowView->cV->channelSidebar->mixerSidebar->mixerButtons) {
        button->setState(false, Notify::No);
        button->setNotify(true);
    }
    // With no stored arrangement, the primary window is the only one opened.
    primaryWindow->setIsVisible(true);
    primaryWindow->makeKeyAndOrderFront();
    setMenuItemState("Window", "Primary", 1);
    snapshotManager()->checkDirtyGUISnapshot();
    setInitialMixerVisibility(std::nullopt);
}

void ViewController::checkDirtyGUISnapshot() { snapshotManager()->checkDirtyGUISnapshot(); }

void ViewController::saveCurrentGUIState() {
    // Must come before the write: the defaults would otherwise receive masterDictionary as it was
    // before the current state was stored.
    snapshotManager()->storeGUIInfo();
    platform::UserDefaults::standard().set(snapshotManager()->masterDictkey, snapshotManager()->masterDictionary);
}

void ViewController::setWindowTitle(const std::string& title) {
    // The main and Essentials windows carry the same title, so both are set here; the system title
    // of the primary window is not shown.
    mainWindowTitle->setString(title);
    essentialsWindow->titleText->setString(title);
}

void ViewController::setEssentialsOnTop(bool onTop) {
    // The window level and the Preferences mark are set together, so any caller keeps the two in
    // step.
    essentialsWindow->setLevel(onTop ? AppDelegate::kEssentialsOnTopLevel : appkit::WindowLevel::Normal);
    setSubMenuItemState("Zelmar Control", "Preferences...", "Keep Essentials Window On Top", onTop ? 1 : 0);
}

// ---- Toolbar, tooltip (the keyboard is in ViewControllerKeyboard.cpp) --------------------------

void ViewController::clearMetersClicked() {
    if (audioDevices.empty()) return;
    const auto& first = audioDevices.front();
    auto clear = first->clearPeakOverMeters();
    const auto value = clear->value();
    if (!value) return;
    // The property works as a signal, so it is flipped rather than set to a fixed value: one click
    // takes false to true, the next true to false, and each is a change that the handler from
    // populate() can see. If the current value cannot be read there is nothing to flip, and the
    // click does nothing.
    clear->setValue(!*value);
    first->clearMetersUI();
}

void ViewController::muteAllClicked() {
    // This only ever mutes. A click on a lit button toggles it off, yet the outputs are muted
    // again and the button goes back on; unmuting is done elsewhere.
    for (const auto& device : audioDevices) device->setMasterMute(true);
    muteOuputButton->setState(true, Notify::No);
    // The button shows what the monitors hold: a refused mute leaves it off.
    updateMuteAllButton();
}

// Runs on press and on release. A plain press talks only while held: the press sends true, the
// release false. A Command press latches: from off it turns talkback on and the release keeps it
// on, and the next Command press turns it off.
void ViewController::talkbackClicked() {
    auto& button = *talkbackButton;
    bool talkback = false;
    if (button.isPressed()) {
        const bool command = button.lastEvent() && (button.lastEvent()->modifierFlags & appkit::ModifierFlags::Command);
        if (command) {
            // An earlier plain press left canToggle off. Toggling is restored with the latch
            // cleared, so that the flip below starts from off and this press turns talkback on.
            if (!button.canToggle) {
                button.canToggle = true;
                button.setLatched(false);
            }
            button.setLatched(!button.state());
            talkback = button.state();
        } else {
            // A plain press also ends an earlier latch, so that the release below sends false.
            button.canToggle = false;
            button.setLatched(false);
            talkback = true;
        }
    } else {
        // On release only a latched button stays on: after a plain press canToggle is false, which
        // makes the result false whatever the state.
        talkback = button.canToggle && button.state();
    }
    if (audioDevices.empty()) return;
    auto property = audioDevices.front()->talkBackOn();
    property->setValue(talkback);
    // A refused write leaves the unit's state, and no echo will come: show what it holds.
    const auto held = property->value();
    if (held && *held != talkback) {
        // In latching mode the latch must follow the unit too, or the next Command press would
        // flip from the wrong state.
        if (button.canToggle) button.setLatched(*held);
        button.setState(*held, Notify::No);
    }
}

void ViewController::showTooltip(double value, appkit::View& view, int) {
    // A tip of the control's window, placed over the control before it shows (on screen, the window
    // system's tool tip of that window, so that it opens at the control under Wayland too).
    auto* window = view.window();
    if (window) {
        // One tip window serves all controls. When the control is in another window than last
        // time, the tip is hidden before it gets its new parent.
        if (tooltipWindow->popUpParent() != window) {
            tooltipWindow->setIsVisible(false);
            tooltipWindow->setPopUpParent(window);
        }
        const appkit::Rect inWindow = view.convertRectToView(view.bounds(), nullptr);
        const appkit::Rect s = window->convertRectToScreen(inWindow);
        // Centres the tip over the control, 10 points above it. A control from x 300 to 340 has
        // its centre at 320, so a tip 60 wide starts at 290.
        const double width = tooltipWindow->frame().width();
        tooltipWindow->setFrameOrigin({s.maxX() - s.width() * 0.5 - width * 0.5, s.maxY() + 10});
    }
    tooltipWindow->makeKeyAndOrderFront();
    // One decimal, halves away from zero; zero, subnormal and non-finite values pass unchanged.
    if (std::isnormal(value)) value = std::round(value * 10) / 10;
    // The label gets the rounded value: 2.25 becomes 22.5, rounds to 23 and shows as 2.3, while
    // -2.25 gives -2.3.
    tooltipWindow->tooltipView->label->setDoubleValue(value);
    tooltipWindow->keepOpen();
}

}  // namespace zelmar
