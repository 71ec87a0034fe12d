#include "platform/appkit/Window.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "platform/appkit/Application.h"
#include "platform/appkit/Screen.h"
#include "platform/appkit/TextField.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/appkit/qt/QtHost.h"
#include "platform/appkit/qt/WindowPolicy.h"

namespace appkit {

namespace {

// The root view of a window: paints the window background under everything.
class FrameView final : public View {
public:
    explicit FrameView(Window& w) : View(Rect{}), window_(w) {}
    void drawRect(const Rect& r) override {
        const Color bg = window_.backgroundColor();
        if (bg.isClear()) return;
        auto* g = GraphicsContext::current();
        g->setFillColor(bg);
        g->fillRect(r);
    }
    bool mouseDownCanMoveWindow() const override { return true; }

private:
    Window& window_;
};

// One of the close, miniaturize and zoom buttons of a title bar.
class StandardButton final : public View {
public:
    StandardButton(Window& w, WindowButton kind) : View(Rect{}), window_(w), kind_(kind) {}
    void drawRect(const Rect&) override {
        static const Color colours[3] = {Color::rgb255(255, 95, 87), Color::rgb255(254, 188, 46),
                                         Color::rgb255(40, 200, 64)};
        auto* g = GraphicsContext::current();
        const bool enabled = isEnabled();
        const Color c = enabled ? colours[static_cast<int>(kind_)] : Color::rgb255(90, 90, 94);
        g->setFillColor(pressed_ ? Color::deviceRGB(c.red() * 0.7, c.green() * 0.7, c.blue() * 0.7) : c);
        const Rect b = bounds();
        const double d = std::min({12.0, b.width(), b.height()});
        g->fillPath(BezierPath::oval({b.midX() - d / 2, b.midY() - d / 2, d, d}));
    }
    bool isEnabled() const {
        switch (kind_) {
            case WindowButton::Close: return window_.hasStyle(WindowStyle::Closable);
            case WindowButton::Miniaturize: return window_.hasStyle(WindowStyle::Miniaturizable);
            case WindowButton::Zoom: return window_.hasStyle(WindowStyle::Resizable);
        }
        return false;
    }
    bool acceptsFirstMouse(const Event*) override { return true; }
    bool mouseDownCanMoveWindow() const override { return false; }
    void mouseDown(Event&) override {
        pressed_ = isEnabled();
        setNeedsDisplay(true);
    }
    void mouseUp(Event& e) override {
        const bool was = pressed_;
        pressed_ = false;
        setNeedsDisplay(true);
        if (!was || !bounds().contains(convertPointFromView(e.locationInWindow, nullptr))) return;
        switch (kind_) {
            case WindowButton::Close: window_.performClose(); break;
            case WindowButton::Miniaturize: window_.performMiniaturize(); break;
            case WindowButton::Zoom: window_.performZoom(); break;
        }
    }

private:
    Window& window_;
    WindowButton kind_;
    bool pressed_ = false;
};

// The band at the top of a titled window: title text and the standard buttons.
class TitleBarView final : public View {
public:
    explicit TitleBarView(Window& w) : View(Rect{}), window_(w) {}
    void drawRect(const Rect& r) override {
        auto* g = GraphicsContext::current();
        const bool drawsBand = !window_.titlebarAppearsTransparent() && !window_.hasStyle(WindowStyle::FullSizeContentView);
        if (drawsBand) {
            g->setFillColor(Color::rgb255(56, 56, 60));
            g->fillRect(r);
        }
        if (window_.titleVisibility() == TitleVisibility::Visible && !window_.title().empty()) {
            TextAttributes a;
            a.font = Font::boldSystemFont(13);
            a.color = Color::calibratedRGB(0.85, 0.85, 0.85);
            a.alignment = TextAlignment::Center;
            a.lineBreak = LineBreakMode::TruncatingTail;
            const Rect b = bounds();
            g->drawText(window_.title(), {70, b.midY() - 8, std::max(0.0, b.width() - 140), 17}, a);
        }
    }
    bool mouseDownCanMoveWindow() const override { return true; }
    // Where the content reaches under the band, a control there (a close button the window
    // draws itself, a menu) takes its own clicks; elsewhere the band moves the window.
    View* hitTest(Point p) override {
        View* hit = View::hitTest(p);
        if (hit != this || !window_.hasStyle(WindowStyle::FullSizeContentView)) return hit;
        const auto content = window_.contentView();
        View* under = content ? content->hitTest(p) : nullptr;
        if (under && under != content.get() && !under->mouseDownCanMoveWindow() &&
            under->bounds().width() < window_.frame().width())
            return nullptr;
        return hit;
    }
    void mouseDown(Event& e) override {
        // A double click on the title bar zooms, as on the desktop.
        if (e.clickCount == 2) window_.performZoom();
    }

private:
    Window& window_;
};

}  // namespace

Window::Window(Rect contentRect, unsigned styleMask, bool /*defer*/) : styleMask_(styleMask) {
    frame_ = frameRectForContentRect(contentRect);
    frameView_ = std::make_shared<FrameView>(*this);
    contentView_ = std::make_shared<View>(Rect{0, 0, contentRect.width(), contentRect.height()});
    titleBar_ = std::make_shared<TitleBarView>(*this);
    for (int i = 0; i < 3; ++i) {
        buttons_[i] = std::make_shared<StandardButton>(*this, static_cast<WindowButton>(i));
        buttons_[i]->setFrame({7.0 + 20.0 * i, 6, 14, 16});
    }
    Application::shared().windowMade(this);
}

Window::~Window() {
    // The on-screen window hears nothing of this one from here on, whatever Qt still delivers to
    // it, and goes last.
    const bool hostStays = host_ && host_->windowGone();
    // Going away: nothing is told to resign or end editing any more.
    firstResponder_ = nullptr;
    if (fieldEditor_) fieldEditor_->end();
    if (frameView_) frameView_->setWindowRecursively(nullptr);
    Application::shared().windowGone(this);
    if (hostStays) (void)host_.release();
    host_.reset();
}

void Window::didMake() {
    frameView_->setNextResponder(this);
    frameView_->addSubview(contentView_);
    frameView_->addSubview(titleBar_);
    for (auto& b : buttons_) titleBar_->addSubview(b);
    frameView_->setWindowRecursively(this);
    layoutFrameView();
    // The standard window actions that menu items send along the responder chain.
    setActionHandler("performClose:", [this](Object*) { performClose(); });
    setActionHandler("performMiniaturize:", [this](Object*) { performMiniaturize(); });
    setActionHandler("performZoom:", [this](Object*) { performZoom(); });
    setActionHandler("makeKeyAndOrderFront:", [this](Object*) {
        if (miniaturized_) deminiaturize();
        else makeKeyAndOrderFront();
    });
}

Panel::Panel(Rect contentRect, unsigned styleMask, bool defer) : Window(contentRect, styleMask, defer) {
    setHidesOnDeactivate(true);
}

Rect Window::contentRectForFrameRect(const Rect& f) const {
    if (hasStyle(WindowStyle::Titled) && !hasStyle(WindowStyle::FullSizeContentView))
        return {f.x(), f.y(), f.width(), std::max(0.0, f.height() - kTitleBarHeight)};
    return f;
}

Rect Window::frameRectForContentRect(const Rect& c) const {
    if (hasStyle(WindowStyle::Titled) && !hasStyle(WindowStyle::FullSizeContentView))
        return {c.x(), c.y(), c.width(), c.height() + kTitleBarHeight};
    return c;
}

Rect Window::contentLayoutRect() const {
    Rect c = contentRectForFrameRect(frame_);
    return {0, 0, c.width(), c.height()};
}

void Window::layoutFrameView() {
    frameView_->setFrame({0, 0, frame_.width(), frame_.height()});
    const Rect content = contentRectForFrameRect(frame_);
    if (contentView_) contentView_->setFrame({0, 0, content.width(), content.height()});
    const bool titled = hasStyle(WindowStyle::Titled);
    titleBar_->setHidden(!titled);
    titleBar_->setFrame({0, frame_.height() - kTitleBarHeight, frame_.width(), kTitleBarHeight});
    titleBar_->setNeedsDisplay(true);
}

void Window::setContentView(const std::shared_ptr<View>& v) {
    if (v == contentView_) return;
    if (contentView_) contentView_->removeFromSuperview();
    contentView_ = v ? v : std::make_shared<View>();
    frameView_->addSubview(contentView_, View::Order::Below, titleBar_.get());
    layoutFrameView();
    setViewsNeedDisplay(true);
}

void Window::applyFrame(const Rect& f, bool notify) {
    const Rect old = frame_;
    frame_ = f;
    layoutFrameView();
    if (host_) host_->frameChanged();
    setViewsNeedDisplay(true);
    if (!notify) return;
    if (!(old.size == f.size)) {
        if (auto d = delegate()) d->windowDidResize(*this);
        platform::NotificationCenter::defaultCenter().post(kDidResizeNotification, this);
    }
    if (!(old.origin == f.origin))
        if (auto d = delegate()) d->windowDidMove(*this);
}

void Window::setFrame(const Rect& f, bool display) {
    if (f == frame_) return;
    applyFrame(f, true);
    if (display && visible_) displayIfNeeded();
}

void Window::setFrameOrigin(Point p) {
    setFrame(Rect(p, frame_.size), false);
}

void Window::setFrameTopLeftPoint(Point p) {
    setFrame({p.x, p.y - frame_.height(), frame_.width(), frame_.height()}, false);
}

void Window::setContentSize(Size s) {
    Rect c = contentRectForFrameRect(frame_);
    // The top edge stays where it is.
    Rect nc{c.x(), c.maxY() - s.height, s.width, s.height};
    setFrame(frameRectForContentRect(nc), true);
}

const Screen* Window::screen() const {
    const auto& list = Screen::screens();
    const Screen* best = nullptr;
    double bestArea = -1;
    for (const auto& s : list) {
        Rect i = s.frame().intersection(frame_);
        double area = i.width() * i.height();
        if (area > bestArea) best = &s, bestArea = area;
    }
    return best;
}

void Window::center() {
    const Screen* s = screen();
    Rect vf = (s && s->frame().intersects(frame_)) ? s->visibleFrame() : Screen::mainScreen().visibleFrame();
    double x = vf.x() + (vf.width() - frame_.width()) / 2;
    // A little above the middle: two thirds of the free height lie below the window.
    double y = vf.y() + (vf.height() - frame_.height()) * 2.0 / 3.0;
    // Taller than the visible frame: the top edge at its top, where the title can be reached.
    y = std::min(y, vf.maxY() - frame_.height());
    setFrameOrigin({std::floor(x), std::floor(y)});
}

std::string Window::stringWithSavedFrame() const {
    const Screen* s = screen();
    return appkit::stringWithSavedFrame(frame_, s ? s->visibleFrame() : Rect{});
}

bool Window::setFrameFromString(const std::string& text) {
    std::optional<Rect> saved;
    if (auto sf = parseSavedFrame(text)) saved = sf->frame;
    else if (auto r = rectFromString(text)) saved = *r;
    if (!saved) return false;
    const auto placed = restoredFrame(*saved);
    if (!placed) return false;
    setFrame(*placed, true);
    return true;
}

std::optional<Rect> Window::restoredFrame(const Rect& saved) const {
    return restoredFrame(saved, host_ ? host_->menuBarHeight() : 0);
}

std::optional<Rect> Window::restoredFrame(const Rect& saved, double menuBarHeight) const {
    for (double v : {saved.x(), saved.y(), saved.width(), saved.height()})
        if (!std::isfinite(v)) return std::nullopt;
    // A size below nothing was never a window's: the frame is malformed, not small.
    if (saved.width() < 0 || saved.height() < 0) return std::nullopt;
    Size size = saved.size;
    if (!hasStyle(WindowStyle::Resizable)) {
        // The program sizes this window from what it shows: only the place comes back.
        size = frame_.size;
    } else {
        size.width = std::clamp(size.width, minSize_.width, std::max(minSize_.width, maxSize_.width));
        size.height = std::clamp(size.height, minSize_.height, std::max(minSize_.height, maxSize_.height));
    }
    const Rect content = contentRectForFrameRect({0, 0, size.width, size.height});
    if (size.width < kTitleBarHeight || size.height < kTitleBarHeight || content.width() < 1 || content.height() < 1)
        return std::nullopt;
    // The top edge stays where it was saved.
    Rect placed{saved.x(), saved.maxY() - size.height, size.width, size.height};
    // The screen the saved frame is mostly on, else the main one.
    const Screen* best = nullptr;
    double bestArea = 0;
    for (const auto& s : Screen::screens()) {
        const Rect i = s.frame().intersection(placed);
        const double area = i.isEmpty() ? 0 : i.width() * i.height();
        if (area > bestArea) best = &s, bestArea = area;
    }
    Rect vf = best ? best->visibleFrame() : Screen::mainScreen().visibleFrame();
    // A menu bar on the window lies above its frame: the frame has the area below it.
    vf.size.height = std::max(0.0, vf.height() - menuBarHeight);
    if (vf.isEmpty()) return placed;
    if (hasStyle(WindowStyle::Resizable)) {
        // Larger than the screen: as large as the screen, below the window's minimum where the
        // screen is smaller than that (its content then keeps its length and scrolls:
        // frameSizeToLayOut).
        placed.size.width = std::min(placed.width(), vf.width());
        placed.size.height = std::min(placed.height(), vf.height());
        placed.origin.y = saved.maxY() - placed.height();
    }
    // Inside the visible area; a window larger than it keeps its left and top edges on screen.
    placed.origin.x = std::max(vf.minX(), std::min(placed.x(), vf.maxX() - placed.width()));
    placed.origin.y = std::min(vf.maxY() - placed.height(), std::max(placed.y(), vf.minY()));
    return placed;
}

void Window::menuBarCame(double height) {
    if (!hasStyle(WindowStyle::Resizable)) return;
    const Screen* s = screen();
    const Rect vf = s ? s->visibleFrame() : Screen::mainScreen().visibleFrame();
    if (vf.isEmpty() || frame_.height() + height <= vf.height()) return;
    if (const auto fitted = restoredFrame(frame_, height); fitted && !(*fitted == frame_)) setFrame(*fitted, true);
}

Rect Window::areaForFrame(double menuBarHeight) const {
    const Screen* s = screen();
    Rect vf = s ? s->visibleFrame() : Screen::mainScreen().visibleFrame();
    // A menu bar on the window lies above its frame: the frame has the area below it.
    vf.size.height = std::max(0.0, vf.height() - menuBarHeight);
    return vf;
}

Size Window::frameSizeToLayOut(Size needed) const {
    const Rect vf = areaForFrame(host_ ? host_->menuBarHeight() : 0);
    return {qt::WindowPolicy::contentLength(frame_.width(), needed.width, vf.width()),
            qt::WindowPolicy::contentLength(frame_.height(), needed.height, vf.height())};
}

void Window::setMinSize(Size s) {
    if (s == minSize_) return;
    minSize_ = s;
    if (host_) host_->sizeLimitsChanged();
}

Size Window::leastSizeOnScreen() const { return leastSizeOnScreen(host_ ? host_->menuBarHeight() : 0); }

Size Window::leastSizeOnScreen(double menuBarHeight) const {
    const Rect vf = areaForFrame(menuBarHeight);
    // Within a point of the whole visible area and still below the minimum: fitted to the screen.
    const auto least = [](double frame, double minimum, double available) {
        return frame < minimum && available > 0 && frame + 1 >= available ? frame : minimum;
    };
    return {least(frame_.width(), minSize_.width, vf.width()), least(frame_.height(), minSize_.height, vf.height())};
}

void Window::setMaxSize(Size s) {
    if (s == maxSize_) return;
    maxSize_ = s;
    if (host_) host_->sizeLimitsChanged();
}

void Window::saveFrameUsingName(const std::string& name) const {
    if (name.empty()) return;
    platform::UserDefaults::standard().set(savedFrameKey(name), stringWithSavedFrame());
}

bool Window::setFrameUsingName(const std::string& name) {
    if (name.empty()) return false;
    auto s = platform::UserDefaults::standard().string(savedFrameKey(name));
    return s && setFrameFromString(*s);
}

void Window::setStyleMask(unsigned mask) {
    if (mask == styleMask_) return;
    // The frame stays; the content area follows the new style.
    styleMask_ = mask;
    layoutFrameView();
    if (host_) host_->frameChanged();
    setViewsNeedDisplay(true);
}

void Window::setTitle(const std::string& t) {
    title_ = t;
    titleBar_->setNeedsDisplay(true);
    if (host_) host_->titleChanged();
}

void Window::setWindowSystemTitle(const std::string& t) {
    windowSystemTitle_ = t;
    if (host_) host_->titleChanged();
}

void Window::setTitleVisibility(TitleVisibility v) {
    titleVisibility_ = v;
    titleBar_->setNeedsDisplay(true);
}

void Window::setTitlebarAppearsTransparent(bool t) {
    titlebarTransparent_ = t;
    titleBar_->setNeedsDisplay(true);
}

void Window::setLevel(int level) {
    if (level == level_) return;
    level_ = level;
    Application::shared().windowLevelChanged(this);
    if (host_) host_->levelChanged();
}

void Window::setPopUpParent(Window* parent) {
    if (parent == popUpParent()) return;
    // Held weakly: a pop-up never keeps its window; a window not held by shared pointers is none.
    std::shared_ptr<Object> held = parent ? parent->weak_from_this().lock() : nullptr;
    popUpParent_ = std::static_pointer_cast<Window>(held);
    if (host_) host_->popUpParentChanged();
}

void Window::setBackgroundColor(const Color& c) {
    backgroundColor_ = c;
    frameView_->setNeedsDisplay(true);
}

std::shared_ptr<View> Window::standardWindowButton(WindowButton b) const {
    if (!hasStyle(WindowStyle::Titled)) return nullptr;
    return buttons_[static_cast<int>(b)];
}

void Window::setIsVisible(bool v) {
    if (v)
        orderFront();
    else
        orderOut();
}

void Window::orderFront() {
    if (Application::shared().keepsHidden(this)) return;
    const bool wasVisible = visible_;
    visible_ = true;
    miniaturized_ = false;
    if (!host_ && Application::shared().onScreen()) qt::makeHostIfNeeded(*this);
    if (host_) host_->show(false);
    // Ordering raises the on-screen windows in level order.
    Application::shared().windowOrderedFront(this);
    if (!wasVisible) {
        layoutIfNeeded();
        updateTrackingAreasForPointer();
    }
    onScreenMayHaveChanged();
}

void Window::orderOut() {
    Application::shared().forgetHidden(this);
    if (!visible_) return;
    visible_ = false;
    Application::shared().windowOrderedOut(this);
    if (host_) host_->hide();
    onScreenMayHaveChanged();
}

void Window::makeKeyAndOrderFront() {
    orderFront();
    makeKeyWindow();
}

void Window::makeKeyWindow() {
    if (!canBecomeKeyWindow() || !visible_) return;
    Application::shared().makeKey(this);
}

bool Window::isKeyWindow() const {
    return Application::shared().keyWindow() == this;
}

bool Window::canBecomeKeyWindow() const {
    return hasStyle(WindowStyle::Titled) || hasStyle(WindowStyle::Resizable);
}

// The view the keys of window `w` go to first: its initial first responder where that takes
// them, else the first view, depth first, that does.
static View* firstKeyView(const Window& w) {
    if (View* initial = w.initialFirstResponder();
        initial && initial->window() == &w && !initial->isHiddenOrHasHiddenAncestor() && initial->acceptsFirstResponder())
        return initial;
    std::function<View*(View*)> find = [&](View* v) -> View* {
        if (v->isHidden()) return nullptr;
        if (v->acceptsFirstResponder()) return v;
        for (auto& s : v->subviews())
            if (View* f = find(s.get())) return f;
        return nullptr;
    };
    return w.contentView() ? find(w.contentView().get()) : nullptr;
}

void Window::becomeKeyWindow() {
    if (!firstResponder_) {
        Responder* candidate = initialFirstResponder();
        if (!candidate) candidate = firstKeyView(*this);
        if (candidate) makeFirstResponder(candidate);
    }
    if (host_) {
        if (Application::shared().isActive()) host_->activate();
        host_->requestRepaint();
    }
    if (auto d = delegate()) d->windowDidBecomeKey(*this);
    platform::NotificationCenter::defaultCenter().post(kDidBecomeKeyNotification, this);
}

void Window::resignKeyWindow() {
    if (host_) host_->requestRepaint();
    if (auto d = delegate()) d->windowDidResignKey(*this);
    platform::NotificationCenter::defaultCenter().post(kDidResignKeyNotification, this);
}

void Window::close() {
    const bool wasVisible = isVisible();
    if (auto d = delegate()) d->windowWillClose(*this);
    platform::NotificationCenter::defaultCenter().post(kWillCloseNotification, this);
    orderOut();
    if (wasVisible) Application::shared().windowClosed(this);
}

void Window::cancelOperation() {
    // Escape that no view took: whoever along the responder chain cancels (a dialog's No).
    Application::shared().sendAction("cancelOperation:", nullptr, this);
}

void Window::performClose() {
    if (!hasStyle(WindowStyle::Closable)) {
        Application::shared().beep();
        return;
    }
    if (auto d = delegate(); d && !d->windowShouldClose(*this)) return;
    close();
}

void Window::performMiniaturize() {
    if (!hasStyle(WindowStyle::Miniaturizable)) {
        Application::shared().beep();
        return;
    }
    miniaturize();
}

void Window::miniaturize() {
    if (miniaturized_ || !visible_) return;
    miniaturized_ = true;
    visible_ = false;
    // The host's report of the new state, which may come at once, then finds it taken.
    if (host_) host_->miniaturize();
    Application::shared().windowOrderedOut(this);
    if (auto d = delegate()) d->windowDidMiniaturize(*this);
    onScreenMayHaveChanged();
}

void Window::windowSystemMiniaturized(bool miniaturized) {
    if (miniaturized) {
        if (miniaturized_ || !visible_) return;
        miniaturized_ = true;
        visible_ = false;
        Application::shared().windowOrderedOut(this);
        if (auto d = delegate()) d->windowDidMiniaturize(*this);
    } else {
        if (!miniaturized_) return;
        miniaturized_ = false;
        visible_ = true;
        Application::shared().windowOrderedFront(this);
        layoutIfNeeded();
        updateTrackingAreasForPointer();
        if (auto d = delegate()) d->windowDidDeminiaturize(*this);
    }
    onScreenMayHaveChanged();
}

void Window::windowSystemExposed(bool exposed) {
    if (exposed_ == exposed) return;
    exposed_ = exposed;
    onScreenMayHaveChanged();
}

void Window::onScreenMayHaveChanged() {
    if (postedOnScreen_ == isOnScreen()) return;
    postedOnScreen_ = isOnScreen();
    platform::NotificationCenter::defaultCenter().post(kDidChangeOcclusionStateNotification, this);
}

void Window::deminiaturize() {
    if (!miniaturized_) return;
    makeKeyAndOrderFront();
    if (auto d = delegate()) d->windowDidDeminiaturize(*this);
}

void Window::performZoom() {
    if (!hasStyle(WindowStyle::Resizable)) return;
    if (zoomed_ && unzoomedFrame_) {
        zoomed_ = false;
        setFrame(*unzoomedFrame_, true);
        return;
    }
    const Screen* s = screen();
    Rect vf = s ? s->visibleFrame() : Screen::mainScreen().visibleFrame();
    double w = std::min(vf.width(), maxSize_.width), h = std::min(vf.height(), maxSize_.height);
    unzoomedFrame_ = frame_;
    zoomed_ = true;
    setFrame({vf.x(), vf.maxY() - h, w, h}, true);
}

bool Window::makeFirstResponder(Responder* r) {
    if (r == this) r = nullptr;
    if (r == firstResponder_) return true;
    if (Responder* leaving = firstResponder_) {
        if (!leaving->resignFirstResponder()) return false;
        // A field that ends its editing as it leaves may have its owner hand the keys on; asked
        // for none, the window keeps that choice.
        if (!r && firstResponder_ != leaving) return true;
    }
    firstResponder_ = nullptr;
    if (!r) return true;
    if (!r->acceptsFirstResponder()) return false;
    firstResponder_ = r;
    if (!r->becomeFirstResponder()) {
        if (firstResponder_ == r) firstResponder_ = nullptr;
        return false;
    }
    return true;
}

FieldEditor& Window::fieldEditor() {
    if (!fieldEditor_) fieldEditor_ = std::make_unique<FieldEditor>();
    return *fieldEditor_;
}

void Window::viewWillLeave(View* v) {
    if (auto* fr = dynamic_cast<View*>(firstResponder_); fr && fr->isDescendantOf(v)) makeFirstResponder(nullptr);
    if (auto* fr = dynamic_cast<View*>(firstResponder_); fr && fr->isDescendantOf(v)) firstResponder_ = nullptr;
    if (auto t = mouseTarget_.lock(); t && t->isDescendantOf(v)) mouseTarget_.reset();
}

static std::vector<View*> keyLoopFrom(View* start, bool forward) {
    std::vector<View*> out;
    View* v = start;
    for (int guard = 0; v && guard < 1000; ++guard) {
        v = forward ? v->nextKeyView() : nullptr;
        if (!v || v == start) break;
        out.push_back(v);
    }
    return out;
}

void Window::selectNextKeyView(Responder* from) {
    auto* view = dynamic_cast<View*>(from);
    // With no view holding the keys (the content was replaced under it), Tab and Backtab start
    // the loop at the first key view.
    if (!view) {
        if (View* first = firstKeyView(*this)) makeFirstResponder(first);
        return;
    }
    for (View* v : keyLoopFrom(view, true)) {
        if (!v->isHiddenOrHasHiddenAncestor() && v->window() == this && v->acceptsFirstResponder()) {
            makeFirstResponder(v);
            return;
        }
    }
}

void Window::selectPreviousKeyView(Responder* from) {
    auto* view = dynamic_cast<View*>(from);
    if (!view) {
        if (View* first = firstKeyView(*this)) makeFirstResponder(first);
        return;
    }
    if (!contentView_) return;
    // The view whose next key view is `from`.
    std::function<View*(View*)> find = [&](View* v) -> View* {
        if (v->nextKeyView() == view && v->acceptsFirstResponder() && !v->isHiddenOrHasHiddenAncestor()) return v;
        for (auto& s : v->subviews())
            if (View* f = find(s.get())) return f;
        return nullptr;
    };
    if (View* prev = find(frameView_.get())) makeFirstResponder(prev);
}

View* Window::hitTestWindowPoint(Point p) {
    return frameView_->hitTest(p);
}

static bool offerKeyEquivalent(View* v, Event& e);

void Window::keyDown(Event& e) {
    // Keys nobody took: the default button (Return) and other key equivalents of views.
    if (offerKeyEquivalent(frameView_.get(), e)) return;
    if (e.keyCode == KeyCode::Escape) {
        cancelOperation();
        return;
    }
    if (e.keyCode == KeyCode::Tab) {
        if (e.has(ModifierFlags::Shift))
            selectPreviousKeyView(firstResponder_);
        else
            selectNextKeyView(firstResponder_);
        return;
    }
    // Nothing took the key.
    Application::shared().beep();
}

static bool offerKeyEquivalent(View* v, Event& e) {
    if (v->isHidden()) return false;
    if (v->performKeyEquivalent(e)) return true;
    auto children = v->subviews();
    for (auto& s : children)
        if (offerKeyEquivalent(s.get(), e)) return true;
    return false;
}

void Window::updateTracking(const Event& e) {
    const bool buttonHeld = e.type == EventType::LeftMouseDragged || e.type == EventType::RightMouseDragged ||
                            e.type == EventType::OtherMouseDragged;
    const bool appActive = Application::shared().isActive();
    const Point p = e.locationInWindow;
    struct Hit {
        std::shared_ptr<TrackingArea> area;
        std::shared_ptr<Responder> owner;
        bool entering;
    };
    std::vector<Hit> exits, enters;
    std::vector<std::pair<std::shared_ptr<TrackingArea>, std::shared_ptr<Responder>>> moves;
    // Runs again after every change of a view's geometry, over every view of the window: where
    // each area lies comes from the view's placement, worked out once per layout change for
    // the whole tree, instead of from a walk up its superviews for each area.
    std::function<void(View*)> walk = [&](View* v) {
        if (v->isHidden()) return;
        for (auto& area : v->trackingAreas()) {
            const unsigned o = area->options();
            bool active = (o & TrackingOptions::ActiveAlways) ||
                          ((o & TrackingOptions::ActiveInActiveApp) && appActive) ||
                          ((o & TrackingOptions::ActiveInKeyWindow) && appActive && isKeyWindow()) ||
                          ((o & TrackingOptions::ActiveWhenFirstResponder) && appActive && isKeyWindow() &&
                           firstResponder_ == v);
            if (!active || !visible_) {
                continue;
            }
            // The visible rectangle: the bounds, less what the superviews clip away.
            const View::Placement& placed = v->placement();
            const bool visibleRect = o & TrackingOptions::InVisibleRect;
            const Rect inWindow = visibleRect ? placed.toWindow.apply(v->bounds()).intersection(placed.shown)
                                              : placed.toWindow.apply(area->rect());
            const bool empty = visibleRect ? inWindow.isEmpty() : area->rect().isEmpty();
            bool inside = !empty && inWindow.contains(p) && e.type != EventType::MouseExited;
            auto owner = area->owner();
            if (!owner) continue;
            if (inside != area->inside_) {
                if (buttonHeld && !(o & TrackingOptions::EnabledDuringMouseDrag)) continue;
                area->inside_ = inside;
                if (o & TrackingOptions::MouseEnteredAndExited) (inside ? enters : exits).push_back({area, owner, inside});
            } else if (inside && (o & TrackingOptions::MouseMoved) && e.type == EventType::MouseMoved) {
                moves.push_back({area, owner});
            }
        }
        // The walk calls nothing that could add or remove a view: the events go out after it.
        for (auto& s : v->subviews()) walk(s.get());
    };
    walk(frameView_.get());
    for (auto& h : exits) {
        Event x = e;
        x.type = EventType::MouseExited;
        x.trackingArea = h.area.get();
        h.owner->mouseExited(x);
    }
    for (auto& h : enters) {
        Event x = e;
        x.type = EventType::MouseEntered;
        x.trackingArea = h.area.get();
        h.owner->mouseEntered(x);
    }
    for (auto& [area, owner] : moves) {
        Event x = e;
        x.trackingArea = area.get();
        owner->mouseMoved(x);
    }
}

void Window::updateTrackingAreasForPointer() {
    if (!lastPointer_ || !visible_) return;
    Event e = Event::mouse(EventType::MouseMoved, *lastPointer_);
    e.window = this;
    // Geometry changes re-evaluate entering and leaving only; no moved events.
    const Point p = *lastPointer_;
    (void)p;
    Event probe = e;
    probe.type = EventType::FlagsChanged;
    updateTracking(probe);
}

void Window::sendEvent(Event& e) {
    e.window = this;
    auto keepAlive = shared_from_this();
    auto& app = Application::shared();
    switch (e.type) {
        case EventType::LeftMouseDown:
        case EventType::RightMouseDown:
        case EventType::OtherMouseDown: {
            lastPointer_ = e.locationInWindow;
            app.setMouseLocation(convertPointToScreen(e.locationInWindow));
            const bool wasKey = isKeyWindow() && app.isActive();
            if (!app.isActive()) app.setActive(true);
            View* hit = hitTestWindowPoint(e.locationInWindow);
            // A drag moves the window even when its first click only makes the window key.
            if (e.type == EventType::LeftMouseDown) beginWindowDrag(hit, e.locationInWindow);
            if (!wasKey && canBecomeKeyWindow()) {
                // The click makes the window key before it is delivered.
                makeKeyAndOrderFront();
                if (hit && !hit->acceptsFirstMouse(&e)) return;
            }
            if (!hit) return;
            if (e.type == EventType::LeftMouseDown) {
                // A click outside the field being edited ends the editing, wherever it lands.
                if (auto* field = dynamic_cast<TextField*>(firstResponder_);
                    field && field->currentEditor() && !hit->acceptsFirstResponder() && !hit->isDescendantOf(field))
                    makeFirstResponder(nullptr);
                // A drag on the background moves the window; no view hears of it.
                if (draggingWindow_ && hit != titleBar_.get()) return;
                if (hit->acceptsFirstResponder() && firstResponder_ != hit) makeFirstResponder(hit);
            }
            mouseTarget_ = std::static_pointer_cast<View>(hit->shared_from_this());
            mouseTargetButton_ = e.type;
            hit->dispatch(e);
            return;
        }
        case EventType::LeftMouseDragged:
        case EventType::RightMouseDragged:
        case EventType::OtherMouseDragged:
        case EventType::LeftMouseUp:
        case EventType::RightMouseUp:
        case EventType::OtherMouseUp: {
            lastPointer_ = e.locationInWindow;
            app.setMouseLocation(convertPointToScreen(e.locationInWindow));
            const bool up = e.type == EventType::LeftMouseUp || e.type == EventType::RightMouseUp ||
                            e.type == EventType::OtherMouseUp;
            if (dragHandedToSystem_) {
                // The window system moves or resizes the window: of the rest of the click only its
                // end (when it comes at all) goes to the view that took the click.
                if (!up) return;
                dragHandedToSystem_ = false;
            } else if (e.type == EventType::LeftMouseDragged && !dragAsked_ && (draggingWindow_ || dragEdges_)) {
                dragAsked_ = true;
                if (handWindowDragToSystem()) {
                    draggingWindow_ = false;
                    dragEdges_ = 0;
                    dragHandedToSystem_ = true;
                    return;
                }
            }
            if (up) dragEdges_ = 0;
            if (draggingWindow_ && (e.type == EventType::LeftMouseDragged || e.type == EventType::LeftMouseUp)) {
                Point now = convertPointToScreen(e.locationInWindow);
                if (!up || !(now == dragStart_)) {
                    setFrameOrigin({frame_.x() + now.x - dragStart_.x, frame_.y() + now.y - dragStart_.y});
                    dragStart_ = now;
                }
                if (up) draggingWindow_ = false;
                if (!mouseTarget_.lock()) return;
            }
            if (!up) updateTracking(e);
            // After a mouse-down the rest of the click goes to the same view, wherever the pointer is.
            if (auto target = mouseTarget_.lock()) {
                if (up) mouseTarget_.reset();
                target->dispatch(e);
            }
            if (up) updateTracking(e);
            return;
        }
        case EventType::MouseMoved: {
            lastPointer_ = e.locationInWindow;
            app.setMouseLocation(convertPointToScreen(e.locationInWindow));
            updateTracking(e);
            if (acceptsMouseMoved_ && firstResponder_) firstResponder_->mouseMoved(e);
            return;
        }
        case EventType::MouseExited:
        case EventType::MouseEntered: {
            // The pointer left or entered the window as a whole.
            updateTracking(e);
            if (e.type == EventType::MouseExited) lastPointer_.reset();
            return;
        }
        case EventType::ScrollWheel: {
            if (View* hit = hitTestWindowPoint(e.locationInWindow)) hit->scrollWheel(e);
            return;
        }
        case EventType::KeyDown: {
            if (e.has(ModifierFlags::Command) || e.has(ModifierFlags::Control)) {
                if (offerKeyEquivalent(frameView_.get(), e)) return;
                if (auto menu = app.mainMenu(); menu && menu->performKeyEquivalent(e)) return;
            }
            firstResponder()->keyDown(e);
            return;
        }
        case EventType::KeyUp: firstResponder()->keyUp(e); return;
        case EventType::FlagsChanged:
            app.setCurrentModifierFlags(e.modifierFlags);
            firstResponder()->flagsChanged(e);
            return;
    }
}

void Window::beginWindowDrag(View* hit, Point p) {
    draggingWindow_ = false;
    dragEdges_ = 0;
    dragAsked_ = false;
    dragHandedToSystem_ = false;
    if (!hit || !hit->mouseDownCanMoveWindow()) return;
    dragEdges_ = resizeEdgesAt(p);
    draggingWindow_ = movable_ && (hit == titleBar_.get() || movableByBackground_);
    dragStart_ = convertPointToScreen(p);
}

unsigned Window::resizeEdgesAt(Point p) const {
    // A window in the window manager's frame is resized by that frame.
    if (!hasStyle(WindowStyle::Resizable) || (hasStyle(WindowStyle::Titled) && !hasStyle(WindowStyle::FullSizeContentView)))
        return 0;
    if (minSize_.width >= maxSize_.width && minSize_.height >= maxSize_.height) return 0;
    // The band along each edge where a drag resizes instead of moving.
    constexpr double kEdgeBand = 4;
    unsigned edges = 0;
    if (p.x < kEdgeBand) edges |= WindowEdge::Left;
    else if (p.x >= frame_.width() - kEdgeBand) edges |= WindowEdge::Right;
    if (p.y < kEdgeBand) edges |= WindowEdge::Bottom;
    else if (p.y >= frame_.height() - kEdgeBand) edges |= WindowEdge::Top;
    return edges;
}

bool Window::handWindowDragToSystem() {
    if (!host_ || !visible_) return false;
    if (dragEdges_ && host_->startSystemResize(dragEdges_)) return true;
    return draggingWindow_ && host_->startSystemMove();
}

namespace {

bool holds(const Rect& outer, const Rect& inner) {
    return outer.minX() <= inner.minX() && inner.maxX() <= outer.maxX() && outer.minY() <= inner.minY() &&
           inner.maxY() <= outer.maxY();
}

// The part of `r` outside `hole`, as up to four rectangles.
void subtract(const Rect& r, const Rect& hole, std::vector<Rect>& out) {
    if (!r.overlaps(hole)) {
        out.push_back(r);
        return;
    }
    if (r.minY() < hole.minY()) out.push_back({r.minX(), r.minY(), r.width(), hole.minY() - r.minY()});
    if (r.maxY() > hole.maxY()) out.push_back({r.minX(), hole.maxY(), r.width(), r.maxY() - hole.maxY()});
    const double y0 = std::max(r.minY(), hole.minY()), y1 = std::min(r.maxY(), hole.maxY());
    if (r.minX() < hole.minX()) out.push_back({r.minX(), y0, hole.minX() - r.minX(), y1 - y0});
    if (r.maxX() > hole.maxX()) out.push_back({hole.maxX(), y0, r.maxX() - hole.maxX(), y1 - y0});
}

// Adds a rectangle to a set of disjoint rectangles, keeping them disjoint: what it covers
// whole goes, what it shares with the others is not added twice. Past a few hundred pieces the
// set becomes the rectangle around them all.
void addToRegion(std::vector<Rect>& region, const Rect& r) {
    if (r.isEmpty()) return;
    // Most marks land apart from the others (meters side by side) or inside one already there.
    bool apart = true;
    for (const Rect& have : region) {
        if (holds(have, r)) return;
        if (have.overlaps(r)) {
            apart = false;
            break;
        }
    }
    if (apart) {
        region.push_back(r);
    } else {
        region.erase(std::remove_if(region.begin(), region.end(), [&](const Rect& have) { return holds(r, have); }),
                     region.end());
        std::vector<Rect> pieces{r}, next;
        for (const Rect& have : region) {
            next.clear();
            for (const Rect& p : pieces) subtract(p, have, next);
            pieces.swap(next);
            if (pieces.empty()) return;
        }
        region.insert(region.end(), pieces.begin(), pieces.end());
    }
    constexpr size_t kMaxPieces = 512;
    if (region.size() > kMaxPieces) {
        Rect all = region.front();
        for (const Rect& p : region) all = all.unionWith(p);
        region.assign(1, all);
    }
}

// The smallest rectangle on whole points that holds `r`.
Rect wholePoints(const Rect& r) {
    const double x0 = std::floor(r.minX()), y0 = std::floor(r.minY());
    return {x0, y0, std::ceil(r.maxX()) - x0, std::ceil(r.maxY()) - y0};
}

}  // namespace

void Window::setViewsNeedDisplay(bool v) {
    viewsNeedDisplay_ = v;
    if (!v) return;
    dirtyRects_.assign(1, Rect{0, 0, frame_.width(), frame_.height()});
    if (host_) host_->requestRepaint();
}

void Window::invalidateRect(const Rect& r) {
    const Rect part = wholePoints(r).intersection({0, 0, std::ceil(frame_.width()), std::ceil(frame_.height())});
    if (part.isEmpty()) return;
    viewsNeedDisplay_ = true;
    addToRegion(dirtyRects_, part);
    if (host_) host_->requestRepaintInRect(part);
}

void Window::layoutIfNeeded() {
    // Layout may ask for more layout; a few passes settle it. A view that asks for layout marks
    // its window, so a window whose views are all laid out costs nothing here.
    for (int pass = 0; pass < 4 && layoutPending_; ++pass) {
        layoutPending_ = false;
        frameView_->layoutSubtreeIfNeeded();
    }
}

void Window::drawInto(GraphicsContext& g) {
    layoutIfNeeded();
    dirtyRects_.clear();
    viewsNeedDisplay_ = false;
    frameView_->displayIn(g);
}

void Window::drawInto(GraphicsContext& g, const std::vector<Rect>& area) {
    layoutIfNeeded();
    // What is dirty now is drawn now; whatever the drawing itself marks stays for the next time.
    // The two lists trade places, so that the marks of the next time find room already made.
    std::vector<Rect> parts = std::move(dirtyRects_);
    dirtyRects_ = std::move(spareRects_);
    dirtyRects_.clear();
    viewsNeedDisplay_ = false;
    for (const Rect& r : area) addToRegion(parts, wholePoints(r));
    for (const Rect& r : parts) {
        g.saveGState();
        g.clipToRect(r);
        drawArea(g, r);
        g.restoreGState();
    }
    parts.clear();
    if (parts.capacity() > spareRects_.capacity()) spareRects_ = std::move(parts);
}

// Finds, under `v`, the deepest opaque view that hides everything beneath it in `area` (given in
// the superview's space of `v`), and leaves in `path` the views from `v` down to it. Only a
// view that shows at full strength and holds the area whole is passed through: under a faded
// view, or outside a view's frame, what lies beneath shows. Subviews are tried from the top.
bool Window::findCover(View* v, const Rect& area, std::vector<View*>& path) {
    if (v->hidden_ || v->alpha_ < 1 || !holds(v->frame_, area)) return false;
    path.push_back(v);
    // The area in the view's bounds space: the frame moved to the bounds origin, upside down
    // where the view's orientation differs from its superview's.
    const AffineTransform t = v->transformToSuperview();
    const Rect inner{area.x() - t.tx, t.d > 0 ? area.y() - t.ty : t.ty - area.maxY(), area.width(), area.height()};
    // Subviews clipped to rounded corners leave the view's own drawing showing at the corners;
    // away from the corners the clip takes nothing.
    const double radius = v->cornerRadius_;
    const bool rounded = v->wantsLayer_ && v->masksToBounds_ && radius > 0;
    if (!rounded || holds(v->bounds_.insetBy(radius, 0), inner) || holds(v->bounds_.insetBy(0, radius), inner))
        for (auto it = v->subviews_.rbegin(); it != v->subviews_.rend(); ++it) {
            View* s = it->get();
            // Most subviews lie apart from the area: passed over without a call.
            if (holds(s->frame_, inner) && findCover(s, inner, path)) return true;
        }
    if (v->isOpaque()) return true;
    path.pop_back();
    return false;
}

std::shared_ptr<const Window::CoverPlan> Window::coverPlanFor(const Rect& r) {
    // A plan holds raw views: it lives only while no view is added, removed, moved, shown,
    // hidden, faded or brought forward, and no layer's corners, mask or border change.
    const uint64_t generation = View::layoutGeneration();
    if (generation != coverPlansGeneration_) {
        coverPlans_.clear();
        coverPlanKeys_.clear();
        coverPlansGeneration_ = generation;
    }
    auto clearOfCorners = [&r](const CoverPlan& plan) {
        for (const auto& [wide, tall] : plan.clearOfCorners)
            if (!holds(wide, r) && !holds(tall, r)) return false;
        return true;
    };
    // A plan is looked at only where its reach holds the area. Whether a view is opaque may
    // change with what it shows.
    for (size_t i = 0; i < coverPlanKeys_.size(); ++i) {
        const CoverPlanKey& key = coverPlanKeys_[i];
        if (holds(key.reach, r) && (!key.cornered || clearOfCorners(*coverPlans_[i])) && key.opaque->isOpaque())
            return coverPlans_[i];
    }

    std::vector<View*> path;
    path.reserve(16);
    if (!findCover(frameView_.get(), r, path)) return nullptr;
    auto kept = std::make_shared<CoverPlan>();
    CoverPlan& plan = *kept;
    const size_t last = path.size() - 1;
    for (View* v : path) {
        const AffineTransform t = v->transformToSuperview();
        const AffineTransform toBase = plan.toBase.empty() ? t : plan.toBase.back().after(t);
        const auto fromBase = toBase.inverted();
        if (!fromBase) return nullptr;
        plan.reach = plan.path.empty() ? v->frame_ : plan.reach.intersection(plan.toBase.back().apply(v->frame_));
        plan.path.push_back(v);
        plan.toBase.push_back(toBase);
        plan.fromBase.push_back(*fromBase);
        plan.bordered.push_back(v->wantsLayer_ && v->borderWidth_ > 0);
    }
    for (size_t i = 0; i < last; ++i) {
        const View* v = plan.path[i];
        if (v->wantsLayer_ && v->masksToBounds_ && v->cornerRadius_ > 0)
            plan.clearOfCorners.emplace_back(plan.toBase[i].apply(v->bounds_.insetBy(v->cornerRadius_, 0)),
                                             plan.toBase[i].apply(v->bounds_.insetBy(0, v->cornerRadius_)));
        const Rect reach = plan.fromBase[i].apply(plan.reach);
        std::vector<View*> above;
        bool front = false;
        for (const auto& s : v->subviews_) {
            if (front && s->frame_.overlaps(reach)) above.push_back(s.get());
            front = front || s.get() == plan.path[i + 1];
        }
        plan.above.push_back(std::move(above));
    }
    // Plans for a window's few opaque views at a time; the oldest goes first.
    constexpr size_t kKeptPlans = 32;
    if (coverPlans_.size() >= kKeptPlans) {
        coverPlans_.erase(coverPlans_.begin());
        coverPlanKeys_.erase(coverPlanKeys_.begin());
    }
    coverPlans_.push_back(kept);
    coverPlanKeys_.push_back({kept->reach, kept->path.back(), !kept->clearOfCorners.empty()});
    return kept;
}

void Window::drawArea(GraphicsContext& g, const Rect& r) {
    // Held: drawing may add or remove views, and so drop the window's plans.
    const std::shared_ptr<const CoverPlan> plan = coverPlanFor(r);
    if (!plan) {
        frameView_->displayIn(g, &r);
        return;
    }
    const size_t last = plan->path.size() - 1;
    const auto& path = plan->path;
    const auto& toBase = plan->toBase;
    const auto& fromBase = plan->fromBase;
    // What lies over the opaque view stays alive while drawing adds or removes views.
    std::vector<std::shared_ptr<View>> keep;
    for (const auto& level : plan->above)
        for (View* s : level) keep.push_back(std::static_pointer_cast<View>(s->shared_from_this()));
    // Whatever the ancestors and the views beneath draw there, the opaque view paints over: the
    // drawing starts with it.
    g.saveGState();
    if (last > 0) {
        g.concat(toBase[last - 1]);
        const Rect area = fromBase[last - 1].apply(r);
        path[last]->displayIn(g, &area);
    } else {
        path[last]->displayIn(g, &r);
    }
    g.restoreGState();
    // Then what lies over it, from its own level up to the window's: the subviews in front of the
    // path, and each ancestor's border.
    GraphicsContext::Scope scope(g);
    for (size_t i = last; i-- > 0;) {
        const auto& above = plan->above[i];
        if (above.empty() && !plan->bordered[i]) continue;
        View* v = path[i];
        const Rect inner = fromBase[i].apply(r);
        const bool border = plan->bordered[i] && !v->layerEdgeAvoids(inner, v->borderWidth_);
        auto reaches = [&inner](const View* s) { return s->frame_.overlaps(inner); };
        if (!border && std::none_of(above.begin(), above.end(), reaches)) continue;
        g.saveGState();
        g.concat(toBase[i]);
        for (View* s : above)
            if (reaches(s)) s->displayIn(g, &inner);
        if (border) v->drawLayerBorder(v->bounds_);
        g.restoreGState();
    }
}

void Window::displayIfNeeded() {
    if (!viewsNeedDisplay_) return;
    display();
}

void Window::display() {
    if (host_) {
        host_->requestRepaint();
        return;
    }
    layoutIfNeeded();
    viewsNeedDisplay_ = false;
}

Bitmap Window::renderToBitmap(double scale) {
    Bitmap bmp(frame_.size, scale);
    PainterContext g(bmp);
    drawInto(g);
    return bmp;
}

bool Window::writePNG(const std::string& path, double scale) {
    return renderToBitmap(scale).writePNG(path);
}

void Window::setHost(std::unique_ptr<WindowHost> h) {
    host_ = std::move(h);
}

void Window::setShowsMainMenu(bool s) {
    if (s == showsMainMenu_) return;
    // One window shows the main menu: the one asking last.
    if (s)
        for (Window* w : Application::shared().windows()) w->showsMainMenu_ = false;
    showsMainMenu_ = s;
    Application::shared().menuBarMoved();
}

}  // namespace appkit
