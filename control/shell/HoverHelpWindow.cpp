#include "control/shell/HoverHelpWindow.h"

#include "control/access/ControllerAccessPoints.h"
#include "control/access/MenuItemState.h"
#include "control/toolkit/CustomImageButton.h"
#include "control/toolkit/Ui.h"

namespace zelmar {

HoverHelpView::HoverHelpView(appkit::Rect frame)
    : CustomNSView(frame),
      helpDisplayTitle(std::make_shared<CustomNSTextView>()),
      helpDisplayText(std::make_shared<CustomNSTextView>()) {
    for (const auto& text : {helpDisplayTitle, helpDisplayText}) {
        text->setDrawsBackground(false);
        text->setBackgroundColor(std::nullopt);
        text->setTextColor(appkit::Color::rgb255(166, 168, 171));
        addSubview(text);
    }
    helpDisplayTitle->setFont(appkit::Font::named("Helvetica Neue Medium", 13));
    helpDisplayText->setFont(appkit::Font::named("Helvetica Neue", 11));
    setWantsLayer(true);
    setLayerBackgroundColor(appkit::Color::rgb255(37, 37, 40));
    setLayerCornerRadius(5);
}

void HoverHelpView::layout() {
    const double w = frame().width();
    helpDisplayTitle->setFrame({10, 30, w - 20, 22});
    helpDisplayText->setFrame({10, 56, w - 20, frame().height() - 66});
    CustomNSView::layout();
}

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
    for (auto b : {appkit::WindowButton::Miniaturize, appkit::WindowButton::Zoom, appkit::WindowButton::Close})
        if (auto button = standardWindowButton(b)) button->setHidden(true);
    contentView()->addSubview(hoverHelpView);
    setTitleVisibility(appkit::TitleVisibility::Hidden);
    setTitlebarAppearsTransparent(true);
    setStyleMask(styleMask() | appkit::WindowStyle::FullSizeContentView);
    setBackgroundColor(appkit::Color::clear());
    setMovableByWindowBackground(true);
    setFloatingPanel(true);
}

void HoverHelpWindow::close() {
    Panel::close();
    setMenuItemState("Window", "Hover Help", 0);
    if (viewController && viewController->helpWindowButton) viewController->helpWindowButton->setWithoutNotification(false);
}

}  // namespace zelmar
