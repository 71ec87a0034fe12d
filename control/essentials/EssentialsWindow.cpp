/*
 * Builds the Essentials window around a view of the device list and keeps its size limits, stored
 * frame and content in step. Populating and switching the orientation follow one order: measure
 * the limits from the laid-out content, restore the frame, then fit the content to it. The
 * orientation is held by the main window controller and also decides the name a frame is stored
 * under; without a controller the window counts as horizontal. A resize just refits the content,
 * while closing stores the frame and resets the menu item and button that stand for the window.
 */
#include "control/essentials/EssentialsWindow.h"

#include <cmath>

#include "control/access/AudioDevices.h"
#include "control/access/MainWindowCommands.h"
#include "control/access/MenuItemState.h"
#include "control/essentials/EssentialsView.h"
#include "control/toolkit/CustomButton.h"
#include "control/toolkit/ImageViews.h"
#include "control/toolkit/Ui.h"
#include "platform/appkit/FontTable.h"
#include "platform/appkit/Palette.h"

namespace zelmar {

std::shared_ptr<EssentialsWindow> controllerEssentialsWindow() {
    if (!mainWindowCommands()) return nullptr;
    return std::dynamic_pointer_cast<EssentialsWindow>(mainWindowCommands()->essentialsPlatformWindow());
}

EssentialsWindow::EssentialsWindow(appkit::Rect contentRect, unsigned styleMask, bool defer)
    : Window(contentRect, styleMask, defer), titleText(std::make_shared<CustomNSTextView>(appkit::Rect{0, 0, 200, kTitleHeight})) {
    setMovableByWindowBackground(true);
    setBackgroundColor(appkit::palette::windowBackground());
    if (auto b = standardWindowButton(appkit::WindowButton::Miniaturize)) b->setHidden(true);
    if (auto b = standardWindowButton(appkit::WindowButton::Zoom)) b->setHidden(true);
    if (auto b = standardWindowButton(appkit::WindowButton::Close)) b->setHidden(false);
    setTitleVisibility(appkit::TitleVisibility::Hidden);
    setTitlebarAppearsTransparent(true);
    // The content view now reaches under the transparent title bar, which is why the window draws
    // its own title text and fitContent keeps a strip free for it.
    setStyleMask(styleMask | appkit::WindowStyle::FullSizeContentView);

    titleText->setBackgroundColor(appkit::Color::clear());
    titleText->setTextColor(appkit::Color::calibrated255(123, 123, 136));
    titleText->setAlignment(appkit::TextAlignment::Center);
    titleText->setEditable(false);
    titleText->setSelectable(false);
    titleText->setFont(appkit::fonts::helveticaNeue(11));
    contentView()->addSubview(titleText);

    contentScroller = std::make_shared<WindowContentScroller>();
    contentView()->addSubview(contentScroller, appkit::View::Order::Above, titleText.get());
}

// The delegate is set here and not in the constructor, because shared_from_this needs a shared_ptr
// that already owns the window.
void EssentialsWindow::didMake() {
    Window::didMake();
    setDelegate(std::dynamic_pointer_cast<appkit::WindowDelegate>(shared_from_this()));
}

std::string EssentialsWindow::currentFrameName() {
    const bool horizontal = mainWindowCommands() ? mainWindowCommands()->horizontalEssentials : true;
    return horizontal ? kHorizontalFrameName : kVerticalFrameName;
}

void EssentialsWindow::fitContent() {
    if (!essentialsView) return;
    const appkit::Size size = frame().size;
    const double titleHeight = titleText->frame().height();
    // What each part needs: at least one input block beside the status and monitor blocks.
    const appkit::Size first = firstFrameSize(minSize(), essentialsHorizontal());
    // The first frame adds a whole block to the minimum, which can exceed the maximum when there
    // are few or no channels, so each side is capped at the maximum.
    const appkit::Size laidOut =
        frameSizeToLayOut({std::min(first.width, maxSize().width), std::min(first.height, maxSize().height)});
    contentScroller->fit({0, 0, size.width, size.height - titleHeight}, {laidOut.width, laidOut.height - titleHeight});
    essentialsView->layout();
    const double x = std::round(size.width * 0.5 - titleText->frame().width() * 0.5);
    // Y runs upwards here: in a window 400 high with a title 20 high the text sits at y 376, 4
    // points below the top edge.
    titleText->setFrameOrigin({x, size.height - titleHeight - 4});
}

// A frame stored for the current orientation wins. Without one, the limits are measured first,
// since the fallback size is built on minSize(), and the window is centred.
void EssentialsWindow::restoreFrame() {
    if (setFrameUsingName(currentFrameName())) return;
    setMinAndMaxWindowSize();
    const bool horizontal = mainWindowCommands() ? mainWindowCommands()->horizontalEssentials : true;
    setFrame({{0, 0}, firstFrameSize(minSize(), horizontal)}, true);
    center();
}

appkit::Size EssentialsWindow::firstFrameSize(const appkit::Size& min, bool horizontal) {
    return horizontal ? appkit::Size{min.width + ui::eBlockWidth, min.height}
                      : appkit::Size{min.width, min.height + ui::eBlockHeight};
}

void EssentialsWindow::populate() {
    if (essentialsView) essentialsView->removeFromSuperview();
    essentialsView = EssentialsView::make(audioDevices);
    contentScroller->setDocumentView(essentialsView);
    // The new control block asked for the Mute All state while the old content was still in place.
    if (auto* commands = mainWindowCommands()) commands->updateMuteAllButton();
    // A provisional size; fitContent sets the final layout once the limits and the frame are
    // known.
    essentialsView->setFrameSize(frame().size);
    setMinAndMaxWindowSize();
    restoreFrame();
    fitContent();
}

void EssentialsWindow::setOrientation(bool horizontal) {
    if (mainWindowCommands()) {
        // The old frame must be saved before the flag changes, because currentFrameName() reads
        // that flag; afterwards the frame would be stored under the other orientation's name.
        if (horizontal != mainWindowCommands()->horizontalEssentials) saveFrameUsingName(currentFrameName());
        mainWindowCommands()->horizontalEssentials = horizontal;
    }
    setMinAndMaxWindowSize();
    restoreFrame();
    fitContent();
}

void EssentialsWindow::setMinAndMaxWindowSize() {
    if (!essentialsView) return;
    const bool horizontal = mainWindowCommands() ? mainWindowCommands()->horizontalEssentials : true;
    const SizeLimits limits = sizeLimits(*essentialsView, horizontal);
    setMinSize(limits.min);
    setMaxSize(limits.max);
}

// The layout comes first because the limits are read from the frames it sets. `horizontal` merely
// picks the formula and is not passed to the view, so it must match the orientation the view lays
// itself out in.
EssentialsWindow::SizeLimits EssentialsWindow::sizeLimits(EssentialsView& view, bool horizontal) {
    view.layout();
    const appkit::Size status = view.sv->frame().size, monitor = view.mv->frame().size,
                       channels = view.cv->cV->frame().size;
    // The minimum leaves out the channels' width, as they can scroll. With a status view 100 wide,
    // monitors 200 and channels 800, the width may run from 302 to 1102, while the height is fixed
    // by equal limits.
    if (horizontal)
        return {{status.width + monitor.width + 2, channels.height + kTitleHeight},
                {status.width + monitor.width + channels.width + 2, channels.height + kTitleHeight}};
    return {{channels.width, status.height + monitor.height + 3 + kTitleHeight},
            {channels.width, status.height + monitor.height + channels.height + 3 + kTitleHeight}};
}

void EssentialsWindow::setWindowState() {
    restoreFrame();
    fitContent();
}

void EssentialsWindow::saveWindowState() const { saveFrameUsingName(currentFrameName()); }

void EssentialsWindow::layout() { fitContent(); }

void EssentialsWindow::windowDidResize(appkit::Window&) { layout(); }

void EssentialsWindow::windowWillClose(appkit::Window&) {
    saveFrameUsingName(currentFrameName());
    setMenuItemState("Window", "Essentials", 0);
    // Notify::No because the window is already closing: the button just has to show the new state.
    if (mainWindowCommands() && mainWindowCommands()->essentialsButton) mainWindowCommands()->essentialsButton->setState(false, Notify::No);
}

}  // namespace zelmar
