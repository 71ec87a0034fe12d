/*
 * Draws progress as a track with a filled part or as twelve spokes, and moves the animated forms
 * with a repeating timer. A tick only steps phase_ through 0 to 11 and asks for a redraw; drawRect
 * turns the phase into the brightest spoke or the place of the sliding block. A determinate bar
 * takes its length from fraction().
 */
#include "platform/appkit/ProgressIndicator.h"

#include <algorithm>
#include <cmath>

#include "platform/runloop/RunLoop.h"

namespace appkit {

ProgressIndicator::~ProgressIndicator() {
    if (timer_) timer_->cancel();
}

void ProgressIndicator::setDoubleValue(double v) {
    // NaN would pass through the clamp in fraction() and reach the drawing, so it becomes the
    // minimum here. Other values are stored as given, even outside the range.
    if (std::isnan(v)) v = min_;
    value_ = v;
    setNeedsDisplay(true);
}

double ProgressIndicator::fraction() const {
    const double span = max_ - min_;
    // Written as a negation so that NaN limits end here too, along with an empty or reversed
    // range.
    if (!(span > 0)) return 0;
    return std::clamp((value_ - min_) / span, 0.0, 1.0);
}

void ProgressIndicator::startAnimation(Object*) {
    if (animating_) return;
    animating_ = true;
    // The timer holds the view weakly; a strong reference would keep it alive and its destructor,
    // which cancels the timer, would not run. The view must already be owned by a shared_ptr.
    std::weak_ptr<ProgressIndicator> weak = std::static_pointer_cast<ProgressIndicator>(shared_from_this());
    timer_ = platform::RunLoop::main().addTimer(
        platform::seconds(1.0 / 12), true,
        [weak] {
            if (auto self = weak.lock()) {
                self->phase_ = (self->phase_ + 1) % 12;
                self->setNeedsDisplay(true);
            }
        },
        platform::TimerModes::Common);
    setNeedsDisplay(true);
}

void ProgressIndicator::stopAnimation(Object*) {
    // The phase is kept, so the next start goes on from the same step.
    animating_ = false;
    if (timer_) timer_->cancel();
    timer_.reset();
    setNeedsDisplay(true);
}

void ProgressIndicator::drawRect(const Rect&) {
    auto* g = GraphicsContext::current();
    const Rect b = bounds();
    if (style_ == Style::Spinning) {
        if (!animating_ && !displayedWhenStopped_) return;
        const double r = std::min(b.width(), b.height()) / 2;
        const Point c{b.midX(), b.midY()};
        for (int i = 0; i < 12; ++i) {
            const double angle = (90.0 - i * 30.0) * M_PI / 180.0;
            // Adding 12 keeps the remainder from going negative: at phase 5, spoke 2 gives 9 and
            // not -3.
            const int age = (i - phase_ + 12) % 12;
            const double alpha = animating_ ? 1.0 - age / 12.0 * 0.85 : 0.35;
            BezierPath spoke;
            spoke.moveTo({c.x + std::cos(angle) * r * 0.45, c.y + std::sin(angle) * r * 0.45});
            spoke.lineTo({c.x + std::cos(angle) * r * 0.9, c.y + std::sin(angle) * r * 0.9});
            spoke.setLineWidth(std::max(1.0, r * 0.15));
            g->setStrokeColor(Color::calibratedRGB(0.75, 0.75, 0.78, alpha));
            g->strokePath(spoke);
        }
        return;
    }
    const double h = std::min(6.0, b.height());
    const Rect track{b.minX(), b.midY() - h / 2, b.width(), h};
    g->setFillColor(Color::rgb255(70, 70, 75));
    g->fillPath(BezierPath::roundedRect(track, h / 2, h / 2));
    g->setFillColor(Color::rgb255(10, 132, 255));
    if (indeterminate_) {
        const double w = track.width() / 4;
        // Dividing by 11 lets the last phase touch the right end: on a 200 wide track the block is
        // 50 wide and moves from 0 to 150.
        const double x = track.minX() + (track.width() - w) * (phase_ / 11.0);
        g->fillPath(BezierPath::roundedRect({x, track.minY(), w, h}, h / 2, h / 2));
    } else if (fraction() > 0) {
        g->fillPath(BezierPath::roundedRect({track.minX(), track.minY(), track.width() * fraction(), h}, h / 2, h / 2));
    }
}

}  // namespace appkit
