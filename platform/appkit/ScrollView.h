#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "platform/appkit/View.h"

namespace appkit {

class ScrollView;

// The view a scroll view shows its document through. Its bounds origin is the scroll position,
// in the document's superview coordinates; it is flipped when the document is.
class ClipView : public View {
public:
    explicit ClipView(Rect frame = {}) : View(frame) {}
    std::shared_ptr<View> documentView() const { return document_; }
    void setDocumentView(const std::shared_ptr<View>& v);
    bool isFlipped() const override { return document_ ? document_->isFlipped() : false; }
    // Moves the scroll position, kept within the document.
    void scrollToPoint(Point p);
    Point constrainBoundsOrigin(Point p) const;
    Rect documentRect() const { return document_ ? document_->frame() : Rect{}; }
    Rect documentVisibleRect() const;
    std::optional<Color> backgroundColor() const { return background_; }
    void setBackgroundColor(std::optional<Color> c) { background_ = c; setNeedsDisplay(true); }
    void drawRect(const Rect& dirty) override;

private:
    friend class ScrollView;
    std::shared_ptr<View> document_;
    std::optional<Color> background_;
    ScrollView* scrollView_ = nullptr;
};

enum class ScrollerStyle { Legacy = 0, Overlay = 1 };
enum class ScrollerPart { NoPart = 0, DecrementPage = 1, Knob = 2, IncrementPage = 3, KnobSlot = 6 };
enum class UsableScrollerParts { None = 0, OnlyArrows = 1, All = 2 };
enum class ScrollerKnobStyle { Default = 0, Dark = 1, Light = 2 };

// A scroller's mechanics: the knob's size follows the share of the document that is visible,
// its place the scroll position; dragging the knob or clicking the track scrolls. Subclasses
// draw the slot and the knob.
class Scroller : public View {
public:
    static constexpr double kWidth = 15;
    static constexpr double kMinKnobLength = 20;

    explicit Scroller(Rect frame = {}) : View(frame) {}

    bool isVertical() const { return vertical_; }
    void setVertical(bool v) { vertical_ = v; setNeedsDisplay(true); }
    // 0 at the top (or left), 1 at the bottom (or right).
    double doubleValue() const { return value_; }
    void setDoubleValue(double v);
    double knobProportion() const { return proportion_; }
    void setKnobProportion(double p);
    UsableScrollerParts usableParts() const;
    ScrollerKnobStyle knobStyle() const { return knobStyle_; }
    void setKnobStyle(ScrollerKnobStyle s) { knobStyle_ = s; setNeedsDisplay(true); }
    bool isEnabled() const { return enabled_; }
    void setEnabled(bool e) { enabled_ = e; setNeedsDisplay(true); }
    Rect rectForPart(ScrollerPart part) const;
    ScrollerPart testPart(Point pointInWindow) const;

    bool isFlipped() const override { return true; }
    virtual void drawKnobSlotInRect(const Rect& slot, bool highlight);
    virtual void drawKnob();
    void drawRect(const Rect& dirty) override;
    void mouseDown(Event& e) override;
    void mouseDragged(Event& e) override;
    void mouseUp(Event& e) override;
    bool mouseDownCanMoveWindow() const override { return false; }

    // Told when the user moves the scroller (its scroll view scrolls).
    void setScrollHandler(std::function<void(double)> h) { onScroll_ = std::move(h); }

private:
    bool vertical_ = true;
    double value_ = 0;
    double proportion_ = 1;
    bool enabled_ = true;
    ScrollerKnobStyle knobStyle_ = ScrollerKnobStyle::Default;
    std::optional<double> dragOffset_;
    std::function<void(double)> onScroll_;
};

// A document seen through a clip view, with optional scrollers. Legacy scrollers take room
// beside the content; overlay ones lie over it. The wheel scrolls by the event's deltas.
class ScrollView : public View {
public:
    explicit ScrollView(Rect frame = {});

    std::shared_ptr<ClipView> contentView() const { return clip_; }
    void setContentView(const std::shared_ptr<ClipView>& c);
    std::shared_ptr<View> documentView() const { return clip_->documentView(); }
    void setDocumentView(const std::shared_ptr<View>& v);
    Rect documentVisibleRect() const { return clip_->documentVisibleRect(); }
    Size contentSize() const { return clip_->frame().size; }

    bool hasVerticalScroller() const { return hasVertical_; }
    void setHasVerticalScroller(bool h);
    bool hasHorizontalScroller() const { return hasHorizontal_; }
    void setHasHorizontalScroller(bool h);
    bool autohidesScrollers() const { return autohides_; }
    void setAutohidesScrollers(bool a) { autohides_ = a; tile(); }
    std::shared_ptr<Scroller> verticalScroller() const { return vScroller_; }
    void setVerticalScroller(const std::shared_ptr<Scroller>& s);
    std::shared_ptr<Scroller> horizontalScroller() const { return hScroller_; }
    void setHorizontalScroller(const std::shared_ptr<Scroller>& s);
    ScrollerStyle scrollerStyle() const { return style_; }
    void setScrollerStyle(ScrollerStyle s) { style_ = s; tile(); }
    ScrollerKnobStyle scrollerKnobStyle() const { return knobStyle_; }
    void setScrollerKnobStyle(ScrollerKnobStyle s);
    std::optional<Color> backgroundColor() const { return clip_->backgroundColor(); }
    void setBackgroundColor(const Color& c) { clip_->setBackgroundColor(c); }
    bool drawsBackground() const { return drawsBackground_; }
    void setDrawsBackground(bool d);
    // Elasticity is accepted and has no effect: scrolling always stops at the document's edges.
    void setVerticalScrollElasticity(int) {}
    void setHorizontalScrollElasticity(int) {}
    // Points scrolled per wheel step when the event carries line deltas.
    double lineScroll() const { return lineScroll_; }
    void setLineScroll(double l) { lineScroll_ = l; }

    // Lays out the clip view and the scrollers.
    void tile();
    // Brings the scrollers in line with the clip view's position.
    void reflectScrolledClipView();
    void scrollWheel(Event& e) override;
    void setFrame(const Rect& f) override;
    void layout() override { tile(); }

private:
    void scrollerMoved(bool vertical, double value);
    std::shared_ptr<ClipView> clip_;
    std::shared_ptr<Scroller> vScroller_, hScroller_;
    bool hasVertical_ = false, hasHorizontal_ = false;
    bool autohides_ = false;
    bool drawsBackground_ = true;
    ScrollerStyle style_ = ScrollerStyle::Legacy;
    ScrollerKnobStyle knobStyle_ = ScrollerKnobStyle::Default;
    double lineScroll_ = 10;
};

}  // namespace appkit
