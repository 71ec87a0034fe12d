#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/appkit/Bitmap.h"
#include "platform/appkit/Color.h"
#include "platform/appkit/Geometry.h"
#include "platform/appkit/Responder.h"
#include "platform/appkit/View.h"

namespace appkit {

class Window;
class FieldEditor;
class Screen;

namespace WindowStyle {
constexpr unsigned Borderless = 0;
constexpr unsigned Titled = 1;
constexpr unsigned Closable = 2;
constexpr unsigned Miniaturizable = 4;
constexpr unsigned Resizable = 8;
constexpr unsigned UtilityWindow = 16;
constexpr unsigned FullSizeContentView = 1u << 15;
constexpr unsigned NonactivatingPanel = 1u << 7;
}  // namespace WindowStyle

namespace WindowLevel {
constexpr int Normal = 0;
constexpr int Floating = 3;
constexpr int ModalPanel = 8;
constexpr int PopUpMenu = 101;
}  // namespace WindowLevel

enum class WindowButton { Close = 0, Miniaturize = 1, Zoom = 2 };

// The edges of a window's frame that a drag resizes (bits; top is the edge with the title).
namespace WindowEdge {
constexpr unsigned Left = 1;
constexpr unsigned Right = 2;
constexpr unsigned Top = 4;
constexpr unsigned Bottom = 8;
}  // namespace WindowEdge
enum class TitleVisibility { Visible = 0, Hidden = 1 };

// Told of a window's changes. Every method has an empty default.
class WindowDelegate {
public:
    virtual ~WindowDelegate() = default;
    virtual bool windowShouldClose(Window&) { return true; }
    virtual void windowWillClose(Window&) {}
    virtual void windowDidResize(Window&) {}
    virtual void windowDidMove(Window&) {}
    virtual void windowDidBecomeKey(Window&) {}
    virtual void windowDidResignKey(Window&) {}
    virtual void windowDidMiniaturize(Window&) {}
    virtual void windowDidDeminiaturize(Window&) {}
};

// What shows a window on screen. Headless windows have none; the Qt layer makes one per shown
// window.
class WindowHost {
public:
    virtual ~WindowHost() = default;
    virtual void show(bool activate) = 0;
    virtual void hide() = 0;
    virtual void frameChanged() = 0;
    virtual void titleChanged() = 0;
    virtual void levelChanged() = 0;
    // The window became, or stopped being, a pop-up of another window (popUpParent).
    virtual void popUpParentChanged() {}
    virtual void raise() = 0;
    // Gives the on-screen window the keyboard (the window became key).
    virtual void activate() = 0;
    // The whole window, or a rectangle of it (window coordinates), must be painted again.
    virtual void requestRepaint() = 0;
    virtual void requestRepaintInRect(const Rect& rect) = 0;
    virtual void menuChanged() = 0;
    // The window's minimum or maximum size changed: the window manager is told (size hints).
    virtual void sizeLimitsChanged() {}
    virtual void miniaturize() = 0;
    // A drag began on the window's title or background, or on an edge of a window without a
    // frame of the window manager's: the window system is asked to move the window, or to resize
    // it by those edges (WindowEdge bits), with the pointer until the button is let go. False
    // when it refuses; the window then moves itself, or is not resized.
    virtual bool startSystemMove() { return false; }
    virtual bool startSystemResize(unsigned /*edges*/) { return false; }
    // For checks of the on-screen window: whether it is mapped, shows a menu bar, and its pixels.
    virtual bool isShownOnScreen() const = 0;
    virtual bool hasMenuBar() const = 0;
    // How much of the screen the menu bar takes above the window's frame (nothing without one).
    virtual double menuBarHeight() const { return 0; }
    virtual bool grabToPNG(const std::string& path) const = 0;
    // The window goes away: nothing reaches it from here on. Answers true when the host stays for
    // now and deletes itself once the event loop is done with it (the window may go in the middle
    // of an event the host is handling); the window then lets it go instead of deleting it.
    virtual bool windowGone() { return false; }
};

// A window: a frame on screen (y-up, lower-left origin), a content view, a style, a level and a
// delegate. Titled windows without a full-size content view have a title bar of 28 points above
// their content; with a full-size content view the content covers the title bar and the window
// draws its standard buttons over it itself.
class Window : public Responder {
public:
    static constexpr double kTitleBarHeight = 28;

    Window(Rect contentRect, unsigned styleMask, bool defer = false);
    ~Window() override;

    // Made through make so that the window is held by a shared pointer from the start.
    template <typename T = Window, typename... Args>
    static std::shared_ptr<T> make(Args&&... args) {
        auto w = std::make_shared<T>(std::forward<Args>(args)...);
        w->didMake();
        return w;
    }

    // Content and frame
    std::shared_ptr<View> contentView() const { return contentView_; }
    void setContentView(const std::shared_ptr<View>& v);
    Rect frame() const { return frame_; }
    void setFrame(const Rect& frame, bool display = true);
    void setFrameOrigin(Point p);
    void setFrameTopLeftPoint(Point p);
    void setContentSize(Size s);
    Rect contentRectForFrameRect(const Rect& frame) const;
    Rect frameRectForContentRect(const Rect& content) const;
    // The content view's rectangle in window coordinates.
    Rect contentLayoutRect() const;
    Size minSize() const { return minSize_; }
    Size maxSize() const { return maxSize_; }
    // Frame sizes the user cannot resize the window past; the window manager enforces them.
    void setMinSize(Size s);
    void setMaxSize(Size s);
    // The least size the window system lets the window be resized to: the minimum, or the frame's
    // where the window was fitted to a screen smaller than its minimum (restoredFrame) and takes
    // its whole visible area; with a menu bar of the host's height above the frame, or of
    // `menuBarHeight` (a host that is still being made).
    Size leastSizeOnScreen() const;
    Size leastSizeOnScreen(double menuBarHeight) const;
    // Centred horizontally and somewhat above the middle of its screen's visible frame; a window
    // taller than that frame keeps its top edge in it.
    void center();
    const Screen* screen() const;

    // Saved frames: "x y w h sx sy sw sh".
    std::string stringWithSavedFrame() const;
    // Applies a saved-frame string or the "{{x, y}, {w, h}}" form; false when it is malformed or
    // unusable. The frame is placed as restoredFrame says.
    bool setFrameFromString(const std::string& text);
    // Where a saved frame puts the window now: a window the user cannot resize keeps its size and
    // takes only the place; a resizable one takes the size within its minimum and maximum; then the
    // frame is moved (and, past the screen's size, shrunk, below the minimum where the screen is
    // smaller than that) into the visible area of the screen it is on, its top edge first. Nothing
    // when no usable window comes out of it (a frame narrower or lower than a title bar, or with no
    // content area).
    std::optional<Rect> restoredFrame(const Rect& saved) const;
    // The host has put a menu bar `height` tall above the frame (perhaps before the window had a
    // host, when its frame was restored): a resizable window that no longer fits the visible area
    // with it gives up height and keeps its top under the bar.
    void menuBarCame(double height);
    // The size the window's content is laid out for, as a frame size, where its content needs
    // `needed` to show each of its parts: the frame's, unless the window was fitted to a screen
    // too small for it (it takes the whole visible area there and is still smaller than needed):
    // the content then keeps what it needs and scrolls as a whole.
    Size frameSizeToLayOut(Size needed) const;
    // The named-frame store in the program's user defaults.
    void saveFrameUsingName(const std::string& name) const;
    bool setFrameUsingName(const std::string& name);
    static std::string savedFrameKey(const std::string& name) { return "NSWindow Frame " + name; }

    // Style
    unsigned styleMask() const { return styleMask_; }
    void setStyleMask(unsigned mask);
    bool hasStyle(unsigned bit) const { return (styleMask_ & bit) != 0; }
    const std::string& title() const { return title_; }
    void setTitle(const std::string& t);
    // The name the window system shows for the window (task lists, window switchers): its title,
    // unless a window whose title is its own business names itself to the desktop otherwise.
    const std::string& windowSystemTitle() const { return windowSystemTitle_.empty() ? title_ : windowSystemTitle_; }
    void setWindowSystemTitle(const std::string& t);
    TitleVisibility titleVisibility() const { return titleVisibility_; }
    void setTitleVisibility(TitleVisibility v);
    bool titlebarAppearsTransparent() const { return titlebarTransparent_; }
    void setTitlebarAppearsTransparent(bool t);
    int level() const { return level_; }
    void setLevel(int level);
    Color backgroundColor() const { return backgroundColor_; }
    void setBackgroundColor(const Color& c);
    bool isOpaqueWindow() const { return opaque_; }
    void setOpaque(bool o) { opaque_ = o; }
    bool hasShadow() const { return hasShadow_; }
    void setHasShadow(bool s) { hasShadow_ = s; }
    bool isMovableByWindowBackground() const { return movableByBackground_; }
    void setMovableByWindowBackground(bool m) { movableByBackground_ = m; }
    bool isMovable() const { return movable_; }
    void setMovable(bool m) { movable_ = m; }
    bool hidesOnDeactivate() const { return hidesOnDeactivate_; }
    void setHidesOnDeactivate(bool h) { hidesOnDeactivate_ = h; }
    bool isReleasedWhenClosed() const { return false; }
    void setReleasedWhenClosed(bool) {}
    bool acceptsMouseMovedEvents() const { return acceptsMouseMoved_; }
    void setAcceptsMouseMovedEvents(bool a) { acceptsMouseMoved_ = a; }
    // The standard title-bar buttons (drawn by the window where its content covers the title bar).
    std::shared_ptr<View> standardWindowButton(WindowButton b) const;
    // The root of what the window draws: the content view and, above it, the title bar.
    std::shared_ptr<View> frameView() const { return frameView_; }

    // Ordering and key state
    bool isVisible() const { return visible_; }
    void setIsVisible(bool v);
    void orderFront();
    void orderOut();
    void makeKeyAndOrderFront();
    void makeKeyWindow();
    void orderFrontRegardless() { orderFront(); }
    bool isKeyWindow() const;
    virtual bool canBecomeKeyWindow() const;
    virtual bool canBecomeMainWindow() const { return canBecomeKeyWindow(); }
    // Hides and posts windowWillClose (after windowShouldClose for performClose); the object stays.
    virtual void close();
    void performClose();
    void performMiniaturize();
    void miniaturize();
    void deminiaturize();
    bool isMiniaturized() const { return miniaturized_; }
    // Whether what the window draws can be seen: it is ordered in, not miniaturised, and the
    // window system has not taken it off the screen (unmapped it). Live content (meters) need be
    // kept up to date only while this holds; a window never reported on counts as exposed.
    bool isOnScreen() const { return visible_ && exposed_; }
    // What the window system did with the window on its own (the user minimised or restored it
    // through the window manager, the window was unmapped or mapped again): the host reports it.
    void windowSystemMiniaturized(bool miniaturized);
    void windowSystemExposed(bool exposed);
    void performZoom();
    bool isZoomed() const { return zoomed_; }
    virtual void becomeKeyWindow();
    virtual void resignKeyWindow();

    // Delegate
    std::shared_ptr<WindowDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<WindowDelegate> d) { delegate_ = std::move(d); }
    // Besides the delegate, the notices are posted to the default notification centre with the
    // window as the object.
    static constexpr const char* kDidResizeNotification = "NSWindowDidResizeNotification";
    static constexpr const char* kWillCloseNotification = "NSWindowWillCloseNotification";
    static constexpr const char* kDidBecomeKeyNotification = "NSWindowDidBecomeKeyNotification";
    static constexpr const char* kDidResignKeyNotification = "NSWindowDidResignKeyNotification";
    // Posted when isOnScreen() changes.
    static constexpr const char* kDidChangeOcclusionStateNotification = "NSWindowDidChangeOcclusionStateNotification";

    // First responder and editing
    Responder* firstResponder() const { return firstResponder_ ? firstResponder_ : const_cast<Window*>(this); }
    bool makeFirstResponder(Responder* r);
    View* initialFirstResponder() const { return initialFirstResponder_.lock().get(); }
    void setInitialFirstResponder(const std::shared_ptr<View>& v) { initialFirstResponder_ = v; }
    FieldEditor& fieldEditor();
    bool hasFieldEditor() const { return fieldEditor_ != nullptr; }
    // Tab and Backtab move the first responder along the key-view loop.
    void selectNextKeyView(Responder* from);
    void selectPreviousKeyView(Responder* from);

    // Events
    // Delivers an event from the window system (or a test) to the right view.
    virtual void sendEvent(Event& e);
    void keyDown(Event& e) override;
    // Escape that no view took: sends "cancelOperation:" along the responder chain.
    virtual void cancelOperation();
    // The view under a point of the window's base space.
    View* hitTestWindowPoint(Point p);
    // Re-evaluates tracking areas against the last pointer position (after views moved).
    void updateTrackingAreasForPointer();
    std::optional<Point> lastPointerLocation() const { return lastPointer_; }

    // Drawing
    bool viewsNeedDisplay() const { return viewsNeedDisplay_; }
    // True: the whole window is to be drawn again.
    void setViewsNeedDisplay(bool v);
    // What views asked to have drawn again since the window was last drawn: disjoint rectangles
    // of the window's base space on whole points.
    const std::vector<Rect>& dirtyRects() const { return dirtyRects_; }
    // Layout pass then drawing of every view.
    void displayIfNeeded();
    void display();
    void layoutIfNeeded();
    // Draws the whole window (frame size) into a bitmap; the layout pass runs first.
    Bitmap renderToBitmap(double scale = 1.0);
    bool writePNG(const std::string& path, double scale = 1.0);
    // Draws into a context whose base space is the window's.
    void drawInto(GraphicsContext& g);
    // Draws only `area` (rectangles of the base space, the context's own clip besides) and what
    // is dirty: each rectangle clipped, with only the views that reach into it. The layout pass
    // runs first.
    void drawInto(GraphicsContext& g, const std::vector<Rect>& area);

    // Screen coordinates
    Point convertPointToScreen(Point p) const { return {p.x + frame_.x(), p.y + frame_.y()}; }
    Point convertPointFromScreen(Point p) const { return {p.x - frame_.x(), p.y - frame_.y()}; }
    Rect convertRectToScreen(const Rect& r) const { return r.offsetBy(frame_.x(), frame_.y()); }
    Rect convertRectFromScreen(const Rect& r) const { return r.offsetBy(-frame_.x(), -frame_.y()); }

    WindowHost* host() const { return host_.get(); }
    void setHost(std::unique_ptr<WindowHost> h);
    // Whether this window shows the application's main menu as its menu bar.
    bool showsMainMenu() const { return showsMainMenu_; }
    void setShowsMainMenu(bool s);
    virtual bool isPanel() const { return false; }
    // The window this one pops up from, at one of its controls (a drop-down menu, a chooser that
    // closes when the keyboard leaves it): on screen it is the window system's pop-up of that
    // window, placed relative to it (so it opens at its control under Wayland too, where no
    // program knows where its windows are), and it takes the pointer and the keys until it closes;
    // a click outside it closes it. Null for an ordinary window. Set before it is shown.
    Window* popUpParent() const { return popUpParent_.lock().get(); }
    void setPopUpParent(Window* parent);

protected:
    virtual void didMake();

private:
    // restoredFrame with a menu bar of that height above the frame.
    std::optional<Rect> restoredFrame(const Rect& saved, double menuBarHeight) const;
    // The visible area of the window's screen that its frame has: below a menu bar of that height.
    Rect areaForFrame(double menuBarHeight) const;
    friend class Application;
    friend class View;
    void layoutFrameView();
    void applyFrame(const Rect& frame, bool notify);
    void updateTracking(const Event& e);
    void viewWillLeave(View* v);
    // A rectangle of the base space that views need drawn again.
    void invalidateRect(const Rect& r);
    // Draws one rectangle of the base space (the context clipped to it), starting at the deepest
    // opaque view that covers it whole.
    void drawArea(GraphicsContext& g, const Rect& r);
    static bool findCover(View* v, const Rect& area, std::vector<View*>& path);
    // How to draw the areas of one opaque view: the views from the frame view down to it, and
    // what lies over it. Worked out for one area, it serves every area that meets the same
    // conditions for as long as the views' layout generation stands.
    struct CoverPlan {
        std::vector<View*> path;                          // the frame view first, the opaque view last
        std::vector<AffineTransform> toBase, fromBase;    // between each path view's bounds and the base space
        Rect reach;                                       // base space: every view on the path holds it
        std::vector<std::pair<Rect, Rect>> clearOfCorners;  // base space: an area within either keeps clear
                                                          // of the corners of a rounded mask on the path
        std::vector<std::vector<View*>> above;            // per path view but the last: its subviews in
                                                          // front of the path that reach into `reach`
        std::vector<bool> bordered;                       // per path view: whether its layer has a border
    };
    std::shared_ptr<const CoverPlan> coverPlanFor(const Rect& r);
    void deliverMouse(Event& e);
    bool handleTitleBarMouseDown(Event& e);
    // A left click at point `p` (window coordinates) on view `hit`: whether a drag of it moves the
    // window (on the title bar, or on the background of a window movable by it) or resizes it.
    void beginWindowDrag(View* hit, Point p);
    // The edges a drag from point `p` (window coordinates) resizes: none unless the window is
    // resizable and draws its own frame (no title bar of the window manager's around it).
    unsigned resizeEdgesAt(Point p) const;
    // The first drag of a click that can move or resize the window: handed to the window system
    // when it takes it (true).
    bool handWindowDragToSystem();
    // Posts the occlusion notice when isOnScreen() differs from what was last posted.
    void onScreenMayHaveChanged();

    Rect frame_;
    unsigned styleMask_;
    std::string title_;
    std::string windowSystemTitle_;
    TitleVisibility titleVisibility_ = TitleVisibility::Visible;
    bool titlebarTransparent_ = false;
    int level_ = WindowLevel::Normal;
    Color backgroundColor_ = Color::calibratedRGB(0.93, 0.93, 0.93);
    bool opaque_ = true;
    bool hasShadow_ = true;
    bool movableByBackground_ = false;
    bool movable_ = true;
    bool hidesOnDeactivate_ = false;
    bool acceptsMouseMoved_ = false;
    Size minSize_{0, 0};
    Size maxSize_{1e9, 1e9};
    bool visible_ = false;
    bool miniaturized_ = false;
    bool exposed_ = true;
    bool postedOnScreen_ = false;
    bool zoomed_ = false;
    std::optional<Rect> unzoomedFrame_;
    std::vector<std::shared_ptr<const CoverPlan>> coverPlans_;
    // What is looked at first of each plan, in the same order, side by side: its reach, its
    // opaque view and whether rounded corners on its path narrow what it serves.
    struct CoverPlanKey {
        Rect reach;
        View* opaque;
        bool cornered;
    };
    std::vector<CoverPlanKey> coverPlanKeys_;
    uint64_t coverPlansGeneration_ = 0;
    std::shared_ptr<View> frameView_;
    std::shared_ptr<View> titleBar_;
    std::shared_ptr<View> contentView_;
    std::shared_ptr<View> buttons_[3];
    std::weak_ptr<WindowDelegate> delegate_;
    Responder* firstResponder_ = nullptr;
    std::weak_ptr<View> initialFirstResponder_;
    std::unique_ptr<FieldEditor> fieldEditor_;
    std::weak_ptr<View> mouseTarget_;
    EventType mouseTargetButton_ = EventType::LeftMouseDown;
    bool draggingWindow_ = false;
    Point dragStart_;
    // The click began on an edge that resizes the window (WindowEdge bits).
    unsigned dragEdges_ = 0;
    // The window system was asked about the click's drag already; it moves or resizes the window.
    bool dragAsked_ = false;
    bool dragHandedToSystem_ = false;
    std::optional<Point> lastPointer_;
    bool viewsNeedDisplay_ = true;
    // Set when a view of this window asks for layout, so that a laid-out window skips the walk.
    bool layoutPending_ = true;
    std::vector<Rect> dirtyRects_;
    // The list drawInto drew from last, kept empty for its room.
    std::vector<Rect> spareRects_;
    std::unique_ptr<WindowHost> host_;
    bool showsMainMenu_ = false;
    bool hiddenByDeactivation_ = false;
    std::weak_ptr<Window> popUpParent_;
};

// A window for auxiliary content. Panels hide while their application is inactive, and a
// floating panel sits at the floating level.
class Panel : public Window {
public:
    Panel(Rect contentRect, unsigned styleMask, bool defer = false);
    bool isFloatingPanel() const { return level() == WindowLevel::Floating; }
    void setFloatingPanel(bool f) { setLevel(f ? WindowLevel::Floating : WindowLevel::Normal); }
    bool isPanel() const override { return true; }
};

}  // namespace appkit
