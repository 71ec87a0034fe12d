/*
 * Lays out the template chooser, a floating panel with the connected units on the left and the
 * template grid on the right, and carries out its Load and Cancel buttons. populate refreshes the
 * manager when devices exist, then the unit headers and the grid, and preselects the first
 * template. Load hands the selected template to the snapshot manager and then closes the window.
 * Closing by any route reaches windowWillClose, which brings the primary window back when no main
 * window is shown. Both the view and the window finish their setup after construction, once a
 * shared pointer owns them.
 */
#include "control/snapshots/SnapshotsWindow.h"

#include "catalogue/ModelTable.h"
#include "control/access/AudioDevices.h"
#include "control/access/ModelPictures.h"
#include "control/snapshots/SnapshotHost.h"
#include "control/snapshots/SnapshotManager.h"
#include "control/snapshots/SnapshotPanels.h"
#include "control/toolkit/CustomImageButton.h"
#include "control/toolkit/ToolkitResources.h"
#include "control/toolkit/Ui.h"
#include "device-model/AudioDevice.h"
#include "device-model/AudioSubDevice.h"
#include "platform/appkit/Application.h"
#include "platform/appkit/Font.h"
#include "platform/appkit/FontTable.h"
#include "platform/appkit/Menu.h"
#include "platform/appkit/Palette.h"

namespace zelmar {

using appkit::Color;
using appkit::Rect;

namespace {

// Makes static text: no background, and neither editable nor selectable, so it behaves as a label.
std::shared_ptr<CustomNSTextView> label(Rect frame, const std::string& text, double size, appkit::TextAlignment alignment,
                                        const Color& color) {
    auto t = std::make_shared<CustomNSTextView>(frame);
    t->setDrawsBackground(false);
    t->setBackgroundColor(Color::clear());
    t->setEditable(false);
    t->setSelectable(false);
    t->setString(text);
    t->setFont(appkit::fonts::helveticaNeue(size));
    t->setAlignment(alignment);
    t->setTextColor(color);
    return t;
}

std::shared_ptr<appkit::View> background(Rect frame, const Color& color) {
    auto v = std::make_shared<appkit::View>(frame);
    v->setWantsLayer(true);
    v->setLayerBackgroundColor(color);
    return v;
}

std::shared_ptr<CustomButton> pushButton(Rect frame, const std::string& text, double y) {
    auto b = std::make_shared<CustomButton>(frame, text, Color::rgb255(123, 123, 137));
    // The y argument replaces the one in the frame. Load is passed a frame with y 36 but ends up
    // 46 short of the window height.
    b->setFrameOrigin({frame.x(), y});
    b->textOffsetY = 1;
    b->radius = 2;
    b->font = appkit::fonts::helveticaNeue(10);
    b->textColor = Color::white();
    b->textColorToggled = Color::white();
    b->canToggle = false;
    b->canHover = true;
    b->buttonColorHover = Color::rgb255(166, 167, 170);
    b->buttonColorOn = appkit::palette::windowBackground();
    return b;
}

// A unit's header is chosen by its model; a model without one leaves the label and the icon as
// they are.
void mapModel(std::optional<ZelmarModel> model, CustomNSTextView& title, CustomImageView& icon) {
    const auto header = model ? templateHeader(*model) : std::nullopt;
    // Covers both an unknown model and a known one without a header.
    if (!header) return;
    title.setString(header->label);
    icon.setImage(header->icon);
    icon.setNeedsDisplay(true);
}

// Sets the state (0 off, 1 on) of the item `itemTitle` in the main menu's menu `menuTitle`.
void setMenuItemState(const std::string& menuTitle, const std::string& itemTitle, int state) {
    // Menus and items are found by their displayed titles, so a renamed item must be renamed in
    // the callers too; a title that is not found is ignored silently.
    auto menu = appkit::Application::shared().mainMenu();
    if (!menu) return;
    auto item = menu->itemWithTitle(menuTitle);
    if (!item || !item->submenu()) return;
    if (auto sub = item->submenu()->itemWithTitle(itemTitle))
        sub->setState(state == 0 ? appkit::ControlState::Off : appkit::ControlState::On);
}

}  // namespace

// ---- Main view ---------------------------------------------------------------------------------

std::shared_ptr<SnapshotsMainView> SnapshotsMainView::make() {
    // wire needs a shared pointer to the view, which does not exist yet inside the constructor, so
    // views must be made through this function.
    auto view = std::make_shared<SnapshotsMainView>();
    view->wire();
    return view;
}

// The frame passed in is ignored; the view always takes the template window's size.
SnapshotsMainView::SnapshotsMainView(Rect) : View(Rect{0, 0, ui::templateWindowWidth, ui::templateWindowHeight}) {
    setWantsLayer(true);
    setLayerBackgroundColor(Color::genericRGB(0, 0, 0, 0));
    setLayerCornerRadius(0);
    setLayerBorderWidth(0);
    const Color dark = appkit::palette::windowBackground();
    const Color mid = Color::genericRGB(62.0 / 255, 62.0 / 255, 66.0 / 255, 1);
    const Color labelGrey = Color::rgb255(166, 167, 170);
    const Color textGrey = Color::calibratedRGB(0.9, 0.9, 0.9);
    const Color iconBackground = Color::rgb255(62, 62, 66);
    // Both unit headers start as the middle model's until the units are known.
    const auto& facetB = catalogue::modelInfo(ZelmarModel::FacetB);

    labelColumnBackground = background({0, 0, 140, 520}, dark);
    labelContentBackground = background({140, 0, 580, 520}, mid);
    zelmarLogoImage = std::make_shared<CustomImageView>(Rect{20, 20, 100, 100}, iconBackground, "facet-control-app-icon-about");
    facetLabelTitleA = label({20, 150, 100, 20}, std::string(facetB.displayName), 14, appkit::TextAlignment::Center, labelGrey);
    iconImageA = std::make_shared<CustomImageView>(Rect{20, 170, 100, 12}, iconBackground, std::string(modelIcon(ZelmarModel::FacetB)));
    facetLabelTitleB = label({20, 200, 100, 20}, std::string(facetB.displayName), 14, appkit::TextAlignment::Center, labelGrey);
    iconImageB = std::make_shared<CustomImageView>(Rect{20, 220, 100, 12}, iconBackground, std::string(modelIcon(ZelmarModel::FacetB)));
    for (appkit::View* v : std::initializer_list<appkit::View*>{facetLabelTitleA.get(), iconImageA.get(),
                                                                 facetLabelTitleB.get(), iconImageB.get()})
        v->setHidden(true);
    // 24 high rather than 20: the 18-point title needs the room; the subtitle below is clear.
    snapshotsWindowTitle = label({160, 20, 400, 24}, "Zelmar Control", 18, appkit::TextAlignment::Left, textGrey);
    snapshotsWindowSubtitle = label({160, 40, 400, 20}, "Choose a Template to get started", 14,
                                    appkit::TextAlignment::Left, textGrey);
    templateDescription = label({160, 364, ui::templateWindowWidth - 200, 60}, "", 12, appkit::TextAlignment::Left, textGrey);
    const double buttonY = ui::templateWindowHeight - 46;
    LoadButton = pushButton({160, 36, 100, 20}, "Load", buttonY);
    cancelButton = pushButton({280, 36, 100, 20}, "Cancel", buttonY);
    snapshotsScrollView = std::make_shared<SnapshotsScrollView>();
    // At y 65 the 284-high scroll view ends at 349, which leaves 15 before the description at 364.
    snapshotsScrollView->setFrameOrigin({160, 65});

    // Later subviews are drawn over earlier ones, so the two backgrounds have to come first or
    // they would cover the rest.
    for (const std::shared_ptr<appkit::View>& v : std::initializer_list<std::shared_ptr<appkit::View>>{
             labelColumnBackground, labelContentBackground, zelmarLogoImage, facetLabelTitleA, iconImageA,
             facetLabelTitleB, iconImageB, snapshotsWindowTitle, snapshotsWindowSubtitle, templateDescription,
             LoadButton, cancelButton, snapshotsScrollView})
        addSubview(v);
}

void SnapshotsMainView::wire() {
    auto self = sharedAs<SnapshotsMainView>();
    std::weak_ptr<SnapshotsMainView> weak = self;
    // The view owns the button and the button owns this handler; a weak reference avoids a cycle.
    LoadButton->onClick = [weak](CustomButton&) {
        if (auto view = weak.lock()) view->loadClicked();
    };
    cancelButton->onClick = [weak](CustomButton&) {
        if (auto view = weak.lock()) view->cancelClicked();
    };
    // Until this is set, the grid has nowhere to write descriptions.
    snapshotsScrollView->snapshotsContentView->mainView = self;
}

void SnapshotsMainView::layoutIcons() {
    // Without a device the headers keep what they last showed.
    if (audioDevices.empty() || !audioDevices.front()) return;
    // The units of the first system, in unit order, as its template key lists them.
    auto first = audioDevices.front();
    std::shared_ptr<AudioDevice> system = first;
    // The first entry may itself be a unit of a larger system; its parent then supplies the full
    // unit list. If it has no parent, system is null and the unit stands alone below.
    if (auto unit = std::dynamic_pointer_cast<AudioSubDevice>(first)) system = unit->parentDevice();
    std::vector<std::shared_ptr<AudioDevice>> units;
    if (system)
        for (const auto& unit : system->subDevices) units.push_back(unit);
    // A device without units counts as its own single unit, so units[0] is always valid from here
    // on.
    if (units.empty()) units.push_back(first);
    mapModel(units[0]->zelmarModel(), *facetLabelTitleA, *iconImageA);
    // The second unit's header needs a second unit in the first system; without one it stays hidden.
    const bool showB = audioDevices.size() >= 2 && units.size() >= 2;
    if (showB) mapModel(units[1]->zelmarModel(), *facetLabelTitleB, *iconImageB);
    facetLabelTitleB->setHidden(!showB);
    iconImageB->setHidden(!showB);
    facetLabelTitleA->setHidden(false);
    iconImageA->setHidden(false);
}

// Brings the headers and the grid in line with the current devices. The grid is rebuilt when a
// device is present, which drops any selection the user had made.
void SnapshotsMainView::hardwareSync() {
    layoutIcons();
    snapshotsScrollView->snapshotsContentView->loadSnapshotThumbnails();
}

// The manager is refreshed before the grid is built, and the selection comes last because a
// rebuild replaces the buttons.
void SnapshotsMainView::populate() {
    if (!audioDevices.empty()) snapshotManager()->populate();
    hardwareSync();
    auto& grid = *snapshotsScrollView->snapshotsContentView;
    // With no template for this system there is nothing to select, and the description keeps its
    // text.
    if (grid.snapShotButtons.empty()) return;
    // Selecting the first template lets Load work without a click on a picture.
    grid.snapShotButtons.front()->setState(true, Notify::No);
    grid.setDescriptionText(0);
}

namespace {

// Brings the primary window back, key and front, with its Window-menu mark, when neither it nor
// the Essentials window is shown.
void showPrimaryWhenNoMainWindowIs() {
    auto* host = snapshotHost();
    if (!host) return;
    appkit::Window* essentials = host->essentialsWindow();
    appkit::Window* primary = host->primaryWindow();
    const bool essentialsShown = essentials && essentials->isVisible();
    // One visible main window is enough; the primary window is not raised over the Essentials
    // window.
    if (essentialsShown || !primary || primary->isVisible()) return;
    primary->setIsVisible(true);
    primary->makeKeyAndOrderFront();
    setMenuItemState("Window", "Primary", 1);
    snapshotManager()->checkDirtyGUISnapshot();
}

}  // namespace

void SnapshotsMainView::loadClicked() {
    {
        // The files are collected before any load, since loading can run alerts during which the
        // grid and its lists are rebuilt.
        auto& grid = *snapshotsScrollView->snapshotsContentView;
        auto manager = snapshotManager();
        std::vector<std::filesystem::path> chosen;
        for (size_t i = 0; i < grid.snapShotButtons.size(); ++i)
            if (grid.snapShotButtons[i]->state()) chosen.push_back(manager->templateURL(grid.snapShotPaths[i]));
        for (const auto& url : chosen) manager->loadSnapshotFromFile(url, true);
        // The window closes whatever the load answered, and also when nothing was selected.
        // Closing after the load lets windowWillClose see which main windows the template has
        // shown.
        if (auto* w = window()) w->close();
    }
}

void SnapshotsMainView::cancelClicked() {
    // Done before the close, so that windowWillClose normally finds a main window visible and has
    // nothing left to do.
    showPrimaryWhenNoMainWindowIs();
    if (auto* w = window()) w->close();
}

// ---- Window ------------------------------------------------------------------------------------

std::shared_ptr<SnapshotsWindow> SnapshotsWindow::makeSnapshotsWindow() {
    using namespace appkit::WindowStyle;
    return appkit::Window::make<SnapshotsWindow>(Rect{0, 0, ui::templateWindowWidth, ui::templateWindowHeight},
                                                 Titled | Closable | Miniaturizable, true);
}

SnapshotsWindow::SnapshotsWindow(Rect contentRect, unsigned styleMask, bool defer)
    : Panel(contentRect, styleMask, defer), snapshotsMainView(SnapshotsMainView::make()) {
    setTitle("Snapshot Templates");
    // The window itself is transparent; what the user sees is painted by the main view's two
    // background panels.
    setOpaque(false);
    center();
    setMovableByWindowBackground(false);
    setBackgroundColor(Color::clear());
    // Closing must not release the window, whose lifetime is governed by shared pointers.
    setReleasedWhenClosed(false);
    contentView()->addSubview(snapshotsMainView);
    // The style includes miniaturizing, but both this button and the zoom button are hidden, which
    // leaves the close button.
    for (auto b : {appkit::WindowButton::Miniaturize, appkit::WindowButton::Zoom})
        if (auto button = standardWindowButton(b)) button->setHidden(true);
    setFloatingPanel(true);
}

void SnapshotsWindow::didMake() {
    Panel::didMake();
    // The window is its own delegate. This waits until after construction because shared_from_this
    // needs an owning shared pointer; without it windowWillClose would not be called.
    setDelegate(std::dynamic_pointer_cast<appkit::WindowDelegate>(shared_from_this()));
}

void SnapshotsWindow::windowWillClose(appkit::Window&) {
    // The menu mark is cleared on every close, before the visibility test below. That test also
    // skips the primary window while the application is terminating, so quitting does not bring a
    // window back.
    setMenuItemState("File", "Open Snapshot Template", 0);
    // The chooser is no window to stay with: on the first launch it is the only one shown, and
    // closing it without a template (or after a template that shows neither main window) would
    // leave nothing on screen. Only a close of the shown window counts.
    if (isVisible() && !appkit::Application::shared().isTerminated()) showPrimaryWhenNoMainWindowIs();
}

}  // namespace zelmar
