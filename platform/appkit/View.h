#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/appkit/Bitmap.h"
#include "platform/appkit/Color.h"
#include "platform/appkit/Geometry.h"
#include "platform/appkit/GraphicsContext.h"
#include "platform/appkit/Responder.h"

namespace appkit {

class View;
class ViewController;
class Window;
class Bitmap;

namespace TrackingOptions {
constexpr unsigned MouseEnteredAndExited = 0x01;
constexpr unsigned MouseMoved = 0x02;
constexpr unsigned CursorUpdate = 0x04;
constexpr unsigned ActiveWhenFirstResponder = 0x10;
constexpr unsigned ActiveInKeyWindow = 0x20;
constexpr unsigned ActiveInActiveApp = 0x40;
constexpr unsigned ActiveAlways = 0x80;
constexpr unsigned AssumeInside = 0x100;
constexpr unsigned InVisibleRect = 0x200;
constexpr unsigned EnabledDuringMouseDrag = 0x400;
}  // namespace TrackingOptions

// A region of a view that reports the pointer entering, leaving and moving to its owner. With
// InVisibleRect the rectangle is ignored and the view's visible rectangle is used, so the area
// follows moves, resizes and scrolling.
class TrackingArea {
public:
    TrackingArea(Rect rect, unsigned options, std::weak_ptr<Responder> owner)
        : rect_(rect), options_(options), owner_(std::move(owner)) {}
    Rect rect() const { return rect_; }
    unsigned options() const { return options_; }
    std::shared_ptr<Responder> owner() const { return owner_.lock(); }

private:
    friend class Window;
    Rect rect_;
    unsigned options_;
    std::weak_ptr<Responder> owner_;
    bool inside_ = false;
};

enum class AutoresizingMask : unsigned {
    None = 0,
    MinXMargin = 1,
    WidthSizable = 2,
    MaxXMargin = 4,
    MinYMargin = 8,
    HeightSizable = 16,
    MaxYMargin = 32,
};

// A rectangle of a window that draws itself and takes events. Views are made in code and held
// by shared pointers; a view holds its subviews strongly and its superview and window weakly.
class View : public Responder {
public:
    explicit View(Rect frame = {});
    ~View() override;

    // Geometry
    Rect frame() const { return frame_; }
    Rect bounds() const { return bounds_; }
    virtual void setFrame(const Rect& f);
    void setFrameOrigin(Point p);
    void setFrameSize(Size s);
    void setBoundsOrigin(Point p);
    void setBounds(const Rect& b);
    virtual bool isFlipped() const { return flipped_; }
    // For views whose class does not override isFlipped.
    void setFlipped(bool f);
    void setAutoresizingMask(unsigned mask) { autoresizingMask_ = mask; }
    unsigned autoresizingMask() const { return autoresizingMask_; }
    void setAutoresizesSubviews(bool v) { autoresizesSubviews_ = v; }

    // Hierarchy
    View* superview() const { return superview_; }
    const std::vector<std::shared_ptr<View>>& subviews() const { return subviews_; }
    Window* window() const { return window_; }
    // Adds on top; adding a view that is already a subview brings it to the front.
    void addSubview(const std::shared_ptr<View>& view);
    enum class Order { Above, Below };
    void addSubview(const std::shared_ptr<View>& view, Order order, const View* relativeTo);
    void removeFromSuperview();
    bool isDescendantOf(const View* other) const;
    std::shared_ptr<View> viewWithTag(long tag);
    virtual void viewWillMoveToWindow(Window*) {}
    virtual void viewDidMoveToWindow() {}
    virtual void didAddSubview(View*) {}

    // State
    bool isHidden() const { return hidden_; }
    void setHidden(bool h);
    // Hidden itself or through an ancestor.
    bool isHiddenOrHasHiddenAncestor() const;
    double alphaValue() const { return alpha_; }
    void setAlphaValue(double a);
    long tag() const { return tag_; }
    void setTag(long t) { tag_ = t; }
    const std::string& identifier() const { return identifier_; }
    void setIdentifier(std::string id) { identifier_ = std::move(id); }
    const std::string& toolTip() const { return toolTip_; }
    void setToolTip(std::string t) { toolTip_ = std::move(t); }
    virtual bool isOpaque() const { return false; }

    // Layer look: background under the view's drawing, rounded by the corner radius, and a
    // border over it. Subviews are not clipped by the radius unless masksToBounds is set.
    bool wantsLayer() const { return wantsLayer_; }
    void setWantsLayer(bool w);
    std::optional<Color> layerBackgroundColor() const { return layerBackground_; }
    void setLayerBackgroundColor(std::optional<Color> c);
    double layerCornerRadius() const { return cornerRadius_; }
    void setLayerCornerRadius(double r);
    double layerBorderWidth() const { return borderWidth_; }
    void setLayerBorderWidth(double w);
    Color layerBorderColor() const { return borderColor_; }
    void setLayerBorderColor(const Color& c);
    void setLayerMasksToBounds(bool m);

    // Drawing
    bool needsDisplay() const { return needsDisplay_; }
    void setNeedsDisplay(bool flag = true);
    void setNeedsDisplayInRect(const Rect& r);
    // The rectangle to redraw: the whole bounds after setNeedsDisplay.
    Rect dirtyRect() const { return dirty_; }
    // Asks for the memory a mark of the view reads (its frame and bounds, its place in the
    // window, its dirty area) ahead of use: a caller about to mark many views, each out of the
    // caches, then waits for their misses together instead of one after the other.
    void prefetchForMark() const;
    virtual void drawRect(const Rect& dirtyRect) { (void)dirtyRect; }
    // Draws this view and its visible subviews into `g`, whose current space is the superview's.
    void displayIn(GraphicsContext& g);
    // The same for the part `area` (in the superview's space) only: views that lie outside it
    // are not drawn at all. The context is expected to clip to the area.
    void displayIn(GraphicsContext& g, const Rect* area);
    // Draws this view (and its subviews) into a bitmap of its bounds.
    Bitmap renderToBitmap(double scale = 1.0);
    bool writePNG(const std::string& path, double scale = 1.0);
    // Records the drawing of this view and its subviews (base space: this view's superview).
    std::unique_ptr<RecordingContext> record();

    // Layout
    bool needsLayout() const { return needsLayout_; }
    void setNeedsLayout(bool flag = true);
    virtual void layout() {}
    // Runs layout() of this view and its subviews that need it, parents first.
    void layoutSubtreeIfNeeded();
    virtual void resizeSubviewsWithOldSize(Size oldSize);

    // Events
    // The deepest visible view under a point given in the superview's coordinates.
    virtual View* hitTest(Point pointInSuperview);
    virtual bool acceptsFirstMouse(const Event*) { return false; }
    virtual bool mouseDownCanMoveWindow() const { return !isOpaque(); }
    Responder* nextResponder() const override;
    ViewController* viewController() const { return viewController_; }
    void setViewController(ViewController* vc) { viewController_ = vc; }
    View* nextKeyView() const { return nextKeyView_.lock().get(); }
    void setNextKeyView(const std::shared_ptr<View>& v) { nextKeyView_ = v; }

    // Tracking areas: every call adds one more; nothing removes them but removeTrackingArea.
    void addTrackingArea(Rect rect, unsigned options, std::weak_ptr<Responder> owner = {});
    void addTrackingArea(const std::shared_ptr<TrackingArea>& area);
    void removeTrackingArea(const TrackingArea* area);
    const std::vector<std::shared_ptr<TrackingArea>>& trackingAreas() const { return trackingAreas_; }
    virtual void updateTrackingAreas() {}

    // Coordinates. A null view stands for the window's base coordinate system.
    Point convertPointFromView(Point p, const View* from) const;
    Point convertPointToView(Point p, const View* to) const;
    Rect convertRectFromView(const Rect& r, const View* from) const;
    Rect convertRectToView(const Rect& r, const View* to) const;
    Rect convertRectToScreen(const Rect& r) const;
    Point convertPointToScreen(Point p) const;
    // The part of the bounds not clipped by an ancestor.
    Rect visibleRect() const;
    // Whether any of the view is on screen: its window is shown, neither the view nor a superview
    // is hidden, and the superviews do not clip it away whole (scrolled off, beyond an edge).
    bool showsInWindow() const;
    // Moves on with every change anywhere that can change where a view lies in its window or
    // how it shows there: a view moved, resized, scrolled, shown, hidden, faded, added, removed or
    // brought forward, or a layer's corners, mask or border changed.
    static uint64_t layoutGeneration();
    // From this view's space to the window's base space.
    AffineTransform transformToWindow() const;
    AffineTransform transformToSuperview() const;

protected:
    // The layer's background over `bounds`, with its rounded corners unless told otherwise (an
    // area away from them needs none).
    void drawLayerBackground(const Rect& bounds, bool roundCorners = true);
    void drawLayerBorder(const Rect& bounds);

private:
    friend class Window;
    // Whether `area` (in bounds space) keeps clear of a band `edge` wide along the inside of the
    // bounds, with the layer's rounded corners: drawing there leaves the band untouched.
    bool layerEdgeAvoids(const Rect& area, double edge) const;
    void setWindowRecursively(Window* w);
    void setSuperview(View* v);
    // Where the view lies in its window: the transform to the window's space, the part of that
    // space its superviews let show, whether it or a superview is hidden, and whether any of its
    // bounds shows (not hidden, not clipped away whole). Worked out again once the layout
    // generation has moved on.
    struct Placement {
        uint64_t generation = 0;
        AffineTransform toWindow;
        Rect shown;
        bool hidden = false;
        bool boundsShow = false;
    };
    const Placement& placement() const;
    // Tells the window that a rectangle of the bounds must be drawn again.
    void invalidateInWindow(const Rect& r);

    Rect frame_;
    Rect bounds_;
    bool flipped_ = false;
    unsigned autoresizingMask_ = 0;
    bool autoresizesSubviews_ = true;
    View* superview_ = nullptr;
    Window* window_ = nullptr;
    mutable Placement placement_;
    std::vector<std::shared_ptr<View>> subviews_;
    bool hidden_ = false;
    double alpha_ = 1.0;
    long tag_ = 0;
    std::string identifier_;
    std::string toolTip_;
    bool wantsLayer_ = false;
    std::optional<Color> layerBackground_;
    double cornerRadius_ = 0;
    double borderWidth_ = 0;
    Color borderColor_ = Color::black();
    bool masksToBounds_ = false;
    bool needsDisplay_ = true;
    Rect dirty_;
    bool needsLayout_ = true;
    ViewController* viewController_ = nullptr;
    std::weak_ptr<View> nextKeyView_;
    std::vector<std::shared_ptr<TrackingArea>> trackingAreas_;
};

}  // namespace appkit
