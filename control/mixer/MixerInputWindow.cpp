#include "control/mixer/MixerInputWindow.h"

#include "control/access/DeviceViewAccess.h"
#include "control/mixer/MixerInputView.h"
#include "control/mixer/MixerLabelView.h"
#include "control/toolkit/Ui.h"
#include "platform/appkit/Application.h"
#include "platform/appkit/Event.h"

namespace zelmar {

MixerInputWindow::MixerInputWindow(appkit::Rect contentRect, unsigned styleMask, bool defer)
    : Panel(contentRect, styleMask, defer),
      mixerInputView(std::make_shared<MixerInputView>(appkit::Rect{0, 0, ui::setElsewhere, ui::channelViewHeight})) {
    setTitle("Mixer Input Window");
    setOpaque(false);
    center();
    setMovableByWindowBackground(false);
    setMovable(false);
    setHasShadow(true);
}

void MixerInputWindow::didMake() {
    Panel::didMake();
    for (auto b : {appkit::WindowButton::Miniaturize, appkit::WindowButton::Zoom, appkit::WindowButton::Close})
        if (auto button = standardWindowButton(b)) button->setHidden(true);
    setDelegate(std::dynamic_pointer_cast<appkit::WindowDelegate>(shared_from_this()));
    contentView()->addSubview(mixerInputView);
    setTitleVisibility(appkit::TitleVisibility::Hidden);
    setTitlebarAppearsTransparent(true);
    setStyleMask(styleMask() | appkit::WindowStyle::FullSizeContentView);
    setBackgroundColor(appkit::Color::clear());
    setMovableByWindowBackground(false);
    setLevel(2);
}

void MixerInputWindow::windowDidResignKey(appkit::Window&) {
    auto sidebar = deviceViewAccess() ? deviceViewAccess()->mixerSidebar() : nullptr;
    if (!sidebar) {
        setIsVisible(false);
        return;
    }
    auto& button = *sidebar->hideMixerInputButton;
    // A click on the "Channel View" button hides the panel itself, once it arrives; any other
    // way of losing the keyboard (a click elsewhere, another program coming forward) hides it
    // here. The button shows whether the panel is open.
    if (appkit::Application::shared().isActive()) {
        // The pointer in the coordinates of the button's superview.
        const auto pointer = appkit::Event::mouseLocation();
        const auto screen = button.convertRectToScreen(button.bounds());
        const appkit::Point q{pointer.x + button.frame().x() - screen.x(), pointer.y + button.frame().y() - screen.y()};
        if (button.frame().contains(q)) return;
    }
    setIsVisible(false);
    button.setState(false, Notify::No);
}

void MixerInputWindow::cancelOperation() {
    Window* from = popUpParent();
    auto sidebar = deviceViewAccess() ? deviceViewAccess()->mixerSidebar() : nullptr;
    if (sidebar) sidebar->showMixerInputWindow(false);
    else setIsVisible(false);
    if (from && from->isVisible()) from->makeKeyWindow();
}

}  // namespace zelmar
