#pragma once

#include <memory>

#include "control/toolkit/CustomTextView.h"
#include "platform/appkit/View.h"
#include "platform/appkit/Window.h"
#include "platform/runloop/Timer.h"

namespace zelmar {

// The grey box of the value tooltip, holding the number label.
class TooltipView : public appkit::View {
public:
    explicit TooltipView(appkit::Rect frameUnused = {});
    std::shared_ptr<CustomTextView_Gain> label;
    bool isFlipped() const override { return true; }
    void drawRect(const appkit::Rect& dirtyRect) override;
};

// The value tooltip: a small borderless floating window that shows a control's value while it
// moves and hides itself about a second after the last change.
class TooltipWindow : public appkit::Window {
public:
    // How long the tooltip stays after the last change, and how old that change must be when the
    // close timer fires for the window to hide.
    static constexpr double kOpenSeconds = 1.0;
    static constexpr double kCloseAfterSeconds = 0.96;

    TooltipWindow(appkit::Rect contentRect, unsigned styleMask, bool defer);
    void didMake() override;

    std::shared_ptr<TooltipView> tooltipView;
    // The pending one-shot timer that calls closeWindow.
    platform::TimerHandle timer;
    // Seconds since 1 January 1970 on the main run loop's clock.
    double lastOpenTime = 0;

    // Moves lastOpenTime to now and replaces the pending timer by a fresh one.
    void keepOpen();
    // Hides the window when it is visible and the last change is old enough; cancels the timer.
    void closeWindow();
    void keyDown(appkit::Event&) override {}

private:
    void scheduleClose();
};

}  // namespace zelmar
