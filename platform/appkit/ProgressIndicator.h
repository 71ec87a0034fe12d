#pragma once

#include <memory>

#include "platform/appkit/View.h"
#include "platform/runloop/Timer.h"

namespace appkit {

// A determinate bar (value between minValue and maxValue, 0 to 100 by default) or a spinning
// indicator, animated by a common-mode timer of the main run loop between startAnimation and
// stopAnimation (so it keeps turning while a modal alert is up).
class ProgressIndicator : public View {
public:
    enum class Style { Bar = 0, Spinning = 1 };

    explicit ProgressIndicator(Rect frame = {}) : View(frame) {}
    ~ProgressIndicator() override;

    Style style() const { return style_; }
    void setStyle(Style s) { style_ = s; setNeedsDisplay(true); }
    bool isIndeterminate() const { return indeterminate_; }
    void setIndeterminate(bool i) { indeterminate_ = i; setNeedsDisplay(true); }
    double minValue() const { return min_; }
    void setMinValue(double v) { min_ = v; setNeedsDisplay(true); }
    double maxValue() const { return max_; }
    void setMaxValue(double v) { max_ = v; setNeedsDisplay(true); }
    double doubleValue() const { return value_; }
    void setDoubleValue(double v);
    void incrementBy(double d) { setDoubleValue(value_ + d); }
    bool isDisplayedWhenStopped() const { return displayedWhenStopped_; }
    void setDisplayedWhenStopped(bool d) { displayedWhenStopped_ = d; setNeedsDisplay(true); }

    void startAnimation(Object* sender = nullptr);
    void stopAnimation(Object* sender = nullptr);
    bool isAnimating() const { return animating_; }
    // The animation step shown (advances twelve times a second while animating).
    int animationPhase() const { return phase_; }
    // The share of the bar that is filled, 0...1.
    double fraction() const;

    void drawRect(const Rect& dirty) override;

private:
    Style style_ = Style::Bar;
    bool indeterminate_ = false;
    double min_ = 0, max_ = 100, value_ = 0;
    bool displayedWhenStopped_ = true;
    bool animating_ = false;
    int phase_ = 0;
    platform::TimerHandle timer_;
};

}  // namespace appkit
