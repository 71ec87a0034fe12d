/*
 * Builds the hover-help panel and keeps the things that reflect its state in step when it goes
 * away. The window owns the view and adds it to its content once it has been made. A click on the
 * close button runs the view's closeClicked, which stops monitoring and then calls the window's
 * close. Both share the toolbar button and the Window menu mark through hoverHelpAccess and
 * setMenuItemState, so closing by another route still releases those.
 */
#include "control/shell/HoverHelpWindow.h"

#include <algorithm>

#include "control/access/HoverHelpAccess.h"
#include "control/access/HoverHelpContentManager.h"
#include "control/access/MainWindowCommands.h"
#include "control/access/MenuItemState.h"
#include "control/snapshots/SnapshotManager.h"
#include "control/toolkit/ToolkitResources.h"
#include "control/toolkit/CustomImageButton.h"
#include "control/toolkit/Ui.h"
#include "platform/appkit/FontTable.h"

namespace zelmar {

HoverHelpView::HoverHelpView(appkit::Rect frame)
    : CustomNSView(frame),
      hoverHelpWindowTitle(std::make_shared<CustomNSTextView>()),
      helpDisplayTitle(std::make_shared<CustomNSTextView>()),
      helpDisplayText(std::make_shared<CustomNSTextView>()),
      closeButton(std::make_shared<CustomImageButton>(appkit::Rect{0, 0, 40, 30}, appkit::Color::clear(),
                                                      "close_button_off", "close_button_off")) {
    const double w = frame.width();
    setWantsLayer(true);
    setLayerBackgroundColor(appkit::Color::deviceRGB(0.05, 0.05, 0.05, 0.9));
    setLayerCornerRadius(4);
    setLayerBorderWidth(0);

    hoverHelpWindowTitle->setFrame({margins, 10, w - margins, 20});
    hoverHelpWindowTitle->setBackgroundColor(appkit::Color::clear());
    hoverHelpWindowTitle->setTextColor(appkit::Color::rgb255(188, 190, 192));
    hoverHelpWindowTitle->setString("Hover Help");
    hoverHelpWindowTitle->setAlignment(appkit::TextAlignment::Center);
    hoverHelpWindowTitle->setFont(appkit::fonts::helveticaNeueBold(12));
    addSubview(hoverHelpWindowTitle);

    helpDisplayTitle->setFrame({margins, 40, w - margins, 12});
    // The title still has its first height of 12 here, so the description starts at 40 + 12 + 20 =
    // 72. Making the title 16 high below does not move it and leaves a gap of 16.
    helpDisplayText->setFrame({margins, helpDisplayTitle->frame().maxY() + 20, w - 1.5 * margins, 12});
    // Text views grow with their text: the title takes its line, the description the rest of
    // the panel.
    helpDisplayTitle->setFrameSize({w - margins, 16});
    // The 72 is the description's top edge as computed above, so the two must change together. A
    // panel 300 high gives 300 - 72 - 20 = 208, which leaves one margin free at the bottom; a very
    // low panel still gets 12.
    helpDisplayText->setFrameSize({w - 1.5 * margins, std::max(12.0, frame.height() - 72 - margins)});
    for (const auto& text : {helpDisplayTitle, helpDisplayText}) {
        text->setBackgroundColor(appkit::Color::clear());
        text->setTextColor(appkit::Color::white());
        text->setString("");
        text->setAlignment(appkit::TextAlignment::Left);
        addSubview(text);
    }
    helpDisplayTitle->setFont(appkit::fonts::helveticaNeueBold(12));
    helpDisplayText->setFont(appkit::fonts::helveticaNeue(12));

    closeButton->canToggle = false;
    closeButton->buttonHoverImage = toolkitImageNamed("close_button_hover");
    closeButton->buttonColorHover = appkit::Color::clear();
    closeButton->buttonColorOff = appkit::Color::clear();
    closeButton->buttonColorOn = appkit::Color::clear();
    addSubview(closeButton);
}

void HoverHelpView::viewDidMoveToWindow() {
    // The view listens to its button once it is shared (it is made before anything holds it).
    if (listening_ || !window()) return;
    // The view owns the button and the button owns this handler, so a strong pointer here would
    // form a cycle and the view would never be freed.
    closeButton->onClick = [weak = std::weak_ptr<HoverHelpView>(std::dynamic_pointer_cast<HoverHelpView>(shared_from_this()))](CustomButton&) {
        if (auto view = weak.lock()) view->closeClicked();
    };
    // Moving to another window later calls this method again; the flag keeps the handler from
    // being installed twice.
    listening_ = true;
}

void HoverHelpView::layout() {
    const double w = frame().width();
    // The heading is one margin narrower than the view it was built for: at a width of 300 it is
    // 280 wide and lands at x 10. The y of 10 from the constructor becomes 0.
    hoverHelpWindowTitle->setFrameOrigin({w * 0.5 - hoverHelpWindowTitle->frame().width() * 0.5, 0});
}

void HoverHelpView::closeClicked() {
    if (!hoverHelpAccess()) return;
    auto& controller = *hoverHelpAccess();
    auto panel = controller.hoverHelpWindow;
    // Visibility has to be read before the panel is closed below. Monitoring is left alone when
    // the panel is not showing.
    if (panel && panel->isVisible() && controller.hoverHelpManager) controller.hoverHelpManager->isMonitoring = false;
    if (controller.helpWindowButton) controller.helpWindowButton->setState(false, Notify::No);
    // The window's close clears the Window mark and the button once more, which changes nothing as
    // both are already off.
    if (panel) panel->close();
    setMenuItemState("Window", "Hover Help", 0);
    // The window's close does not touch the Help menu's mark, so it has to be cleared here.
    setMenuItemState("Help", "Hover Help", 0);
    // Runs last so that the check meets the panel already closed.
    snapshotManager()->checkDirtyGUISnapshot();
}

// The panel handles no keys itself: they go to the main window's commands, and are dropped when
// there are none.
void HoverHelpView::keyDown(appkit::Event& event) {
    if (auto* commands = mainWindowCommands()) commands->keyDown(event);
}

void HoverHelpView::keyUp(appkit::Event& event) {
    if (auto* commands = mainWindowCommands()) commands->keyUp(event);
}

// The rectangle passed in sizes the panel, while the view takes its size from the ui constants.
HoverHelpWindow::HoverHelpWindow(appkit::Rect contentRect, unsigned styleMask, bool defer)
    : Panel(contentRect, styleMask, defer),
      hoverHelpView(std::make_shared<HoverHelpView>(appkit::Rect{0, 0, ui::remoteWindowWidth, ui::remoteWindowHeight})) {
    setTitle("Hover Help Window");
    setOpaque(false);
    center();
    setMovableByWindowBackground(true);
    setBackgroundColor(appkit::Color::clear());
}

void HoverHelpWindow::didMake() {
    Panel::didMake();
    // The view brings its own close button. A button that the style mask does not provide comes
    // back null and is skipped.
    for (auto b : {appkit::WindowButton::Miniaturize, appkit::WindowButton::Zoom, appkit::WindowButton::Close})
        if (auto button = standardWindowButton(b)) button->setHidden(true);
    contentView()->addSubview(hoverHelpView);
    setTitleVisibility(appkit::TitleVisibility::Hidden);
    setTitlebarAppearsTransparent(true);
    // Adds to the existing style bits, so those given at construction stay. With the transparent
    // title bar, the view then reaches up to the panel's top edge.
    setStyleMask(styleMask() | appkit::WindowStyle::FullSizeContentView);
    setBackgroundColor(appkit::Color::clear());
    setMovableByWindowBackground(true);
    setFloatingPanel(true);
}

void HoverHelpWindow::close() {
    Panel::close();
    setMenuItemState("Window", "Hover Help", 0);
    if (hoverHelpAccess() && hoverHelpAccess()->helpWindowButton) hoverHelpAccess()->helpWindowButton->setState(false, Notify::No);
}

}  // namespace zelmar
