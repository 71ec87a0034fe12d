/*
 * Shows a small value box that hides itself when the value stops changing. Making the window
 * starts a one-shot timer, and each keepOpen records the time and starts the timer afresh. When a
 * timer runs out, closeWindow compares the recorded time with the current one before it hides the
 * window.
 */
#include "control/shell/TooltipWindow.h"

#include <chrono>

#include "platform/appkit/FontTable.h"
#include "platform/appkit/GraphicsContext.h"
#include "platform/runloop/RunLoop.h"

namespace zelmar {
namespace {

double now() { return platform::RunLoop::main().clock().wallSeconds(); }

}  // namespace

TooltipView::TooltipView(appkit::Rect)
    : View(appkit::Rect{}), label(std::make_shared<CustomTextView_Gain>(appkit::Rect{}, nullptr, false)) {
    setFrameSize({40, 20});
    label->setDrawsBackground(false);
    label->setBackgroundColor(appkit::Color::clear());
    label->setEditable(false);
    label->setSelectable(false);
    label->setTextColor(appkit::Color::black());
    label->setAlignment(appkit::TextAlignment::Center);
    label->setFont(appkit::fonts::helveticaNeue(10));
    addSubview(label);
    // Leaves 3 points above the 12-point label and 5 below it in the box of 20.
    label->setFrame({0, 3, 40, 12});
    label->dcEditable = false;
}

void TooltipView::drawRect(const appkit::Rect& dirtyRect) {
    appkit::setFillColor(appkit::Color::deviceRGB(197.0 / 255, 197.0 / 255, 197.0 / 255));
    appkit::rectFill(dirtyRect);
}

TooltipWindow::TooltipWindow(appkit::Rect contentRect, unsigned styleMask, bool defer)
    : Window(contentRect, styleMask, defer), tooltipView(std::make_shared<TooltipView>()), lastOpenTime(now()) {
    setTitle("");
    setOpaque(false);
    setMovableByWindowBackground(false);
    setBackgroundColor(appkit::Color::clear());
}

void TooltipWindow::didMake() {
    Window::didMake();
    contentView()->addSubview(tooltipView);
    setBackgroundColor(appkit::Color::clear());
    setMovableByWindowBackground(false);
    // The window takes the box's size of 40 by 20, whatever content rectangle it was made with.
    setFrame(tooltipView->frame(), false);
    setLevel(appkit::WindowLevel::Floating);
    scheduleClose();
}

void TooltipWindow::scheduleClose() {
    // Leaves at most one timer pending, so an earlier one cannot fire during a later change.
    if (timer) timer->cancel();
    // A weak pointer lets the window be destroyed while a timer is pending; the callback then does
    // nothing.
    std::weak_ptr<appkit::Object> weak = weakSelf();
    timer = platform::RunLoop::main().after(
        std::chrono::duration_cast<platform::Duration>(std::chrono::duration<double>(kOpenSeconds)), [weak] {
            if (auto self = std::dynamic_pointer_cast<TooltipWindow>(weak.lock())) self->closeWindow();
        });
}

void TooltipWindow::keepOpen() {
    lastOpenTime = now();
    scheduleClose();
}

void TooltipWindow::closeWindow() {
    // After a change at 10.0 the timer fires at about 11.0, and an age of 1.0 exceeds 0.96, so the
    // window hides. The 0.04 seconds between the limits absorb small timing differences. A direct
    // call at 10.5 leaves it visible.
    if (isVisible() && now() - lastOpenTime > kCloseAfterSeconds) setIsVisible(false);
    if (timer) timer->cancel();
}

}  // namespace zelmar
