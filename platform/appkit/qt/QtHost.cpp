#include "platform/appkit/qt/QtHost.h"

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDialog>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFontMetrics>
#include <QFileDialog>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPointer>
#include <QPainter>
#include <QPushButton>
#include <QRegion>
#include <QScreen>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <errno.h>
#include <optional>
#include <utility>
#include <signal.h>
#include <xcb/xcb.h>

#include "platform/appkit/Application.h"
#include "platform/appkit/Image.h"
#include "platform/appkit/Menu.h"
#include "platform/appkit/ModalBackend.h"
#include "platform/appkit/Screen.h"
#include "platform/appkit/Window.h"
#include "platform/appkit/qt/HeldKeys.h"
#include "platform/appkit/qt/QtHostShared.h"
#include "platform/appkit/qt/QtSupport.h"
#include "platform/appkit/qt/X11Calls.h"
#include "platform/appkit/qt/WindowPolicy.h"
#include "platform/runloop/RunLoop.h"
#include "platform/runloop/qt/QtRunLoopBridge.h"

namespace appkit::qt {

namespace {

std::function<void(int)>& exitHook() {
    static std::function<void(int)> h;
    return h;
}

// While the program answers a report of the window system (a window became active, the
// application became active), the window system's choice stands: the program follows it and asks
// for nothing back, or two windows that each ask to be active would chase each other for ever.
int& windowSystemReports() {
    static int depth = 0;
    return depth;
}

// Whether one of the program's windows has been active since it started.
bool& wasActiveOnce() {
    static bool once = false;
    return once;
}

}  // namespace

// While the program answers what the user asked of it from outside its windows (UserRequest).
int& userRequests() {
    static int depth = 0;
    return depth;
}

// What the window system's decisions go by, as known now: the X server is asked who holds the
// keyboard; off X, Qt's word counts.
WindowPolicy::Situation situation() {
    WindowPolicy::Situation s;
    s.programActive = Application::shared().isActive();
    s.activeOnce = wasActiveOnce();
    s.userRequest = userRequests() > 0;
    s.startedByUser = Application::shared().startedByUser();
    if (const auto client = focusedClient()) {
        s.keyboard = *client == XCB_NONE ? WindowPolicy::Keyboard::Nobody : WindowPolicy::Keyboard::Another;
        for (QWindow* w : QGuiApplication::allWindows())
            if (*client != XCB_NONE && w->handle() && static_cast<xcb_window_t>(w->winId()) == *client)
                s.keyboard = WindowPolicy::Keyboard::Ours;
    }
    return s;
}

bool activationReportHolds() { return WindowPolicy::activationReportHolds(situation()); }

namespace {

WindowPolicy::Point pointOf(QPoint p) { return {static_cast<double>(p.x()), static_cast<double>(p.y())}; }
QPoint qtPoint(WindowPolicy::Point p) {
    return {static_cast<int>(std::lround(p.x)), static_cast<int>(std::lround(p.y))};
}
WindowPolicy::Area areaOf(const QRect& r) {
    return {static_cast<double>(r.x()), static_cast<double>(r.y()), static_cast<double>(r.width()),
            static_cast<double>(r.height())};
}

// Asks the window manager, in the user's name, to make the top-level `w` active: the request
// carries the source a task bar or pager gives (EWMH source indication 2), which a window manager
// grants over the program the user typed in last. A program's own request (Qt's) it may hold to
// be older than the user's last key there and only mark the window. A window not on screen yet
// is asked for once it is.
class ActivateForUser final : public QObject {
public:
    static void ask(QWidget& w) {
        xcb_connection_t* c = x11Connection();
        QWindow* handle = w.windowHandle();
        if (!c || !handle) {
            w.raise();
            w.activateWindow();
            return;
        }
        if (handle->isExposed()) {
            tellWindowManager(c, static_cast<xcb_window_t>(w.winId()), "_NET_ACTIVE_WINDOW", {2, XCB_CURRENT_TIME, 0, 0, 0});
            return;
        }
        handle->installEventFilter(new ActivateForUser(w));
    }

protected:
    bool eventFilter(QObject* watched, QEvent* e) override {
        auto* handle = qobject_cast<QWindow*>(watched);
        if (e->type() == QEvent::Expose && handle && handle->isExposed()) {
            handle->removeEventFilter(this);
            deleteLater();
            if (widget_ && widget_->isVisible()) ask(*widget_);
        }
        return false;
    }

private:
    explicit ActivateForUser(QWidget& w) : QObject(w.windowHandle()), widget_(&w) {}
    QPointer<QWidget> widget_;
};

}  // namespace

// The window the user's request brings forward: the question the program asks, while one is up.
void activateForUser(QWidget& w) {
    QWidget* modal = QApplication::activeModalWidget();
    ActivateForUser::ask(modal && modal->isVisible() ? *modal : w);
}

namespace {

// Windows marked as wanting the user's attention, until the user turns to the program: then every
// one of them drops the mark, not only the window the user turned to (the window manager clears
// that one). Under X11 the mark is the window manager's _NET_WM_STATE_DEMANDS_ATTENTION, set and
// cleared here; elsewhere Qt's alert, which goes with the window's activation.
std::vector<QPointer<QWidget>>& markedWindows() {
    static std::vector<QPointer<QWidget>> marked;
    return marked;
}

bool keptAboveKind(const QWidget& w) { return (w.windowFlags() & Qt::WindowStaysOnTopHint) != 0; }

void setAttentionMark(xcb_connection_t* c, QWidget& w, bool on) {
    setWindowState(c, w, "_NET_WM_STATE_DEMANDS_ATTENTION", on);
    if (keptAboveKind(w)) setWindowState(c, w, "_NET_WM_STATE_ABOVE", WindowPolicy::keepAbove(true, on));
}

void clearAttentionMarks() {
    xcb_connection_t* c = x11Connection();
    for (const auto& w : std::exchange(markedWindows(), {}))
        if (c && w && w->isVisible()) setAttentionMark(c, *w, false);
}

}  // namespace

void markWantsAttention(QWidget& w) {
    xcb_connection_t* c = x11Connection();
    if (!c) {
        QApplication::alert(&w);
        return;
    }
    static const bool watching = [] {
        QObject::connect(qApp, &QGuiApplication::focusWindowChanged, qApp, [](QWindow* focus) {
            if (focus && activationReportHolds()) clearAttentionMarks();
        });
        return true;
    }();
    (void)watching;
    auto& marked = markedWindows();
    if (std::find(marked.begin(), marked.end(), &w) == marked.end()) marked.emplace_back(&w);
    setAttentionMark(c, w, true);
}

double primaryHeight() {
    QScreen* s = QGuiApplication::primaryScreen();
    return s ? s->geometry().height() : 1080;
}

namespace {

uint64_t flagsFrom(Qt::KeyboardModifiers m) {
    uint64_t f = 0;
    if (m & Qt::ShiftModifier) f |= ModifierFlags::Shift;
    if (m & Qt::ControlModifier) f |= ModifierFlags::Command;
    if (m & Qt::AltModifier) f |= ModifierFlags::Option;
    if (m & Qt::MetaModifier) f |= ModifierFlags::Control;
    return f;
}

uint16_t keyCodeFromQt(const QKeyEvent* e) {
    if (e->nativeScanCode() > 8) {
        uint16_t c = KeyCode::fromLinuxKeyCode(static_cast<int>(e->nativeScanCode()) - 8);
        if (c != KeyCode::Unknown) return c;
    }
    switch (e->key()) {
        case Qt::Key_Left: return KeyCode::LeftArrow;
        case Qt::Key_Right: return KeyCode::RightArrow;
        case Qt::Key_Up: return KeyCode::UpArrow;
        case Qt::Key_Down: return KeyCode::DownArrow;
        case Qt::Key_Return: return KeyCode::Return;
        case Qt::Key_Enter: return KeyCode::KeypadEnter;
        case Qt::Key_Tab:
        case Qt::Key_Backtab: return KeyCode::Tab;
        case Qt::Key_Escape: return KeyCode::Escape;
        case Qt::Key_Backspace: return KeyCode::Delete;
        case Qt::Key_Delete: return KeyCode::ForwardDelete;
        case Qt::Key_Home: return KeyCode::Home;
        case Qt::Key_End: return KeyCode::End;
        case Qt::Key_PageUp: return KeyCode::PageUp;
        case Qt::Key_PageDown: return KeyCode::PageDown;
        case Qt::Key_Space: return KeyCode::Space;
        default: break;
    }
    if (e->key() >= 0x20 && e->key() < 0x7f) return KeyCode::forCharacter(static_cast<char32_t>(e->key()));
    return KeyCode::Unknown;
}

// The characters a key gives without Command, Option and Control, keeping Shift.
std::string charactersIgnoringModifiers(const QKeyEvent* e) {
    const int k = e->key();
    const bool shift = e->modifiers() & Qt::ShiftModifier;
    if (k >= Qt::Key_A && k <= Qt::Key_Z) {
        char c = static_cast<char>('a' + (k - Qt::Key_A));
        return std::string(1, shift ? static_cast<char>(c - 'a' + 'A') : c);
    }
    switch (k) {
        case Qt::Key_Left: return "\xEF\x9C\x82";
        case Qt::Key_Right: return "\xEF\x9C\x83";
        case Qt::Key_Up: return "\xEF\x9C\x80";
        case Qt::Key_Down: return "\xEF\x9C\x81";
        case Qt::Key_Return:
        case Qt::Key_Enter: return "\r";
        case Qt::Key_Tab: return "\t";
        case Qt::Key_Escape: return "\x1b";
        case Qt::Key_Backspace: return "\x7f";
        default: break;
    }
    if (k >= 0x20 && k < 0x7f) return std::string(1, static_cast<char>(k));
    return ss(e->text());
}

class HostWidget;

// The area where the window's views are drawn and receive events.
class Canvas final : public QWidget {
public:
    Canvas(HostWidget& host, Window& w) : host_(host), window_(w), keys_(keyRepeatsSendReleases()) {
        releaseTimer_.setSingleShot(true);
        releaseTimer_.setInterval(static_cast<int>(HeldKeys::kWaitMs));
        QObject::connect(&releaseTimer_, &QTimer::timeout, this, [this] { releaseWaitEnded(); });
        setMouseTracking(true);
        setFocusPolicy(Qt::StrongFocus);
        setAttribute(Qt::WA_OpaquePaintEvent, false);
    }

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* e) override { mouse(e, true, false); }
    void mouseReleaseEvent(QMouseEvent* e) override { mouse(e, false, true); }
    void mouseDoubleClickEvent(QMouseEvent* e) override { mouse(e, true, false); }
    void mouseMoveEvent(QMouseEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;
    void leaveEvent(QEvent*) override { pointerLeft(); }
public:
    void pointerLeft() {
        if (!live()) return;
        Event ev = Event::mouse(EventType::MouseExited, {-1, -1});
        deliver(ev);
    }
    // The pointer moved over another window of ours: a key window that accepts mouse-moved
    // events still hears about it (a menu follows the pointer over its sub-menu window).
    void pointerMovedElsewhere(QPointF global, uint64_t flags) {
        if (!live() || !window_.isKeyWindow() || !window_.acceptsMouseMovedEvents() || !isVisible()) return;
        const QPointF local = mapFromGlobal(global);
        if (rect().contains(local.toPoint())) return;
        Event ev = Event::mouse(EventType::MouseMoved, toWindow(local), flags);
        deliver(ev);
    }
    // The window, or the host, went away: nothing reaches either from here on, and the key
    // release the canvas waited for goes nowhere.
    void windowGone() {
        gone_ = true;
        releaseTimer_.stop();
        keys_.letGo();
    }
    // A rectangle of the window's base space, as the canvas's pixels that show it.
    QRect canvasRect(const Rect& r) const {
        const double top = height() - r.maxY();
        const int x0 = static_cast<int>(std::floor(r.minX())), y0 = static_cast<int>(std::floor(top));
        return QRect(x0, y0, static_cast<int>(std::ceil(r.maxX())) - x0, static_cast<int>(std::ceil(top + r.height())) - y0);
    }

protected:
    void keyPressEvent(QKeyEvent* e) override { key(e, true); }
    void keyReleaseEvent(QKeyEvent* e) override { key(e, false); }
    void focusOutEvent(QFocusEvent* e) override {
        releaseTimer_.stop();
        if (std::optional<Event> kept = keys_.letGo(); kept && live()) deliver(*kept);
        QWidget::focusOutEvent(e);
    }
    bool focusNextPrevChild(bool) override { return false; }

private:
    bool live() const;
    Point toWindow(QPointF p) const { return {p.x(), height() - p.y()}; }
    void deliver(Event& e) {
        if (!live()) return;
        auto keep = window_.shared_from_this();
        e.window = &window_;
        {
            platform::QtRunLoopBridge::Pass pass;
            Application::shared().sendEvent(e);
            platform::RunLoop::main().runUntilIdle();
        }
        // Qt waits next, in a nested loop or not: the windows show what the event changed.
        platform::QtRunLoopBridge::runPassEndTasks();
    }
    void mouse(QMouseEvent* e, bool down, bool up);
    void key(QKeyEvent* e, bool down);
    void releaseWaitEnded() {
        if (std::optional<Event> release = keys_.waitEnded(releaseWaitedSince_.elapsed())) deliver(*release);
        else if (keys_.waiting()) startReleaseWait();
    }
    void startReleaseWait() {
        releaseWaitedSince_.start();
        releaseTimer_.start();
    }

    HostWidget& host_;
    Window& window_;
    QPointF last_;
    double lastClickTime_ = -1;
    QPointF lastClickPos_;
    int clicks_ = 0;
    HeldKeys keys_;
    // Where the window system may send a held key's repeats with releases, a release waits
    // briefly for the press that comes with it.
    QTimer releaseTimer_;
    QElapsedTimer releaseWaitedSince_;
    bool gone_ = false;
};

class HostWidget final : public QWidget, public WindowHost {
public:
    explicit HostWidget(Window& w) : window_(w), owner_(w.weak_from_this()), shared_(!owner_.expired()) {
        ensureProgramIcon();
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        // The window's size is the window's business (its frame and limits), never the widgets'.
        layout->setSizeConstraint(QLayout::SetNoConstraint);
        canvas_ = new Canvas(*this, w);
        layout->addWidget(canvas_, 1);
        applyFlags();
        frameChanged();
        titleChanged();
        updateMenuBar();
    }

    // Whether what Qt reports still reaches the window. The window tells its host before anything
    // of it goes; a window held by shared pointers hears nothing more from the moment the last
    // of them lets go (a subclass's own part goes before the window tells).
    bool live() const { return !gone_ && (!shared_ || !owner_.expired()); }

    // Qt still delivers events to the canvas while this widget goes (the keyboard focus leaves it).
    ~HostWidget() override { canvas_->windowGone(); }

    // WindowHost
    bool windowGone() override {
        gone_ = true;
        canvas_->windowGone();
        // While Qt's event loop runs, the window may go in the middle of an event this widget (or
        // its menu bar) is handling: hidden now, deleted when Qt is done with it.
        if (QThread::currentThread()->loopLevel() == 0) return false;
        hide();
        deleteLater();
        return true;
    }
    void show(bool activate) override {
        if (activate) setAttribute(Qt::WA_ShowWithoutActivating, false);
        const bool wasShown = isVisible();
        // Ordered front while miniaturised: restored.
        if (isMinimized()) setWindowState(windowState() & ~Qt::WindowMinimized);
        if (!wasShown && popUpParentHost()) {
            showPopUp();
            return;
        }
        // Made anew where its frame says (not where Qt last heard it was), where the window manager
        // would map it elsewhere.
        if (!wasShown && windowHandle() && screen() && WindowPolicy::madeAnewAsShown(windowSystem(*screen()), kind())) {
            destroy();
            settingGeometry_ = true;
            move(placed_ = topLeftFromFrame());
            settingGeometry_ = false;
        }
        QWidget::show();
        watchExposure();
        if (!wasShown) {
            awaitingMap_ = true;
            const auto showing = WindowPolicy::show(situation(), activate, window_.canBecomeKeyWindow());
            waitsBelow_ = showing.waitBelowAndMark;
            takesFreeKeyboard_ = showing.takeFreeKeyboard;
            checkMapped(3);
            // Where Qt put the window while it was hidden (a frame above the top of the screen
            // is kept below it with its menu bar) was reported before it counted as shown: the
            // frame learns the place now, or what the program places from it (a pop-up menu)
            // lands off the screen.
            QMetaObject::invokeMethod(this, [self = QPointer<HostWidget>(this)] {
                if (self) self->syncFromQt();
            }, Qt::QueuedConnection);
        }
    }
    void hide() override { QWidget::hide(); }
    void frameChanged() override {
        if (settingGeometry_) return;
        switch (placing()) {
            case WindowPolicy::Placing::Hold: frameHeld_ = true; return;
            case WindowPolicy::Placing::MakeAnew: makeAnewAtFrame(); return;
            case WindowPolicy::Placing::Configure: frameHeld_ = false; break;
        }
        applyFlags();
        settingGeometry_ = true;
        const Rect f = window_.frame();
        const Rect area = isDecorated() ? window_.contentRectForFrameRect(f) : f;
        const int w = static_cast<int>(std::lround(area.width()));
        const int h = static_cast<int>(std::lround(area.height())) + menuHeight();
        applySizeLimits(w, h);
        QPoint topLeft = placed_ = topLeftFromFrame();
        if (popUpParentHost() && isVisible()) {
            topLeft = popUpTopLeft(topLeft, QSize(w, h));
            if (WindowPolicy::popUpShownAgainToMove(QGuiApplication::platformName() == QLatin1String("wayland"),
                                                    pointOf(topLeft), pointOf(pos()))) {
                hide();
                resize(w, h);
                move(topLeftFromFrame());
                settingGeometry_ = false;
                showPopUp();
                return;
            }
        }
        setGeometry(QRect(topLeft, QSize(w, h)));
        settingGeometry_ = false;
        update();
        canvas_->update();
    }
    void sizeLimitsChanged() override {
        if (settingGeometry_) return;
        // Limits that resize the window are a change of its frame.
        if (placing() == WindowPolicy::Placing::Hold) {
            frameHeld_ = true;
            return;
        }
        const QSize s = size();
        applySizeLimits(s.width(), s.height());
    }
    void titleChanged() override { setWindowTitle(windowManagerTitle(window_.windowSystemTitle())); }
    // X11 window managers take the move through their move protocol (_NET_WM_MOVERESIZE),
    // Wayland compositors through theirs; a program never places its window itself there.
    bool startSystemMove() override {
        QWindow* handle = windowHandle();
        return handle && handle->startSystemMove();
    }
    bool startSystemResize(unsigned edges) override {
        QWindow* handle = windowHandle();
        Qt::Edges qtEdges;
        if (edges & WindowEdge::Left) qtEdges |= Qt::LeftEdge;
        if (edges & WindowEdge::Right) qtEdges |= Qt::RightEdge;
        if (edges & WindowEdge::Top) qtEdges |= Qt::TopEdge;
        if (edges & WindowEdge::Bottom) qtEdges |= Qt::BottomEdge;
        return handle && qtEdges && handle->startSystemResize(qtEdges);
    }
    void levelChanged() override { applyFlags(); }
    void popUpParentChanged() override { applyFlags(); }
    void raise() override {
        if (WindowPolicy::raise(situation())) QWidget::raise();
    }
    void activate() override {
        if (!isVisible()) return;
        switch (WindowPolicy::activation(kind())) {
            case WindowPolicy::Activation::None: return;
            case WindowPolicy::Activation::FocusOnly: canvas_->setFocus(Qt::PopupFocusReason); return;
            case WindowPolicy::Activation::WindowSystem: break;
        }
        canvas_->setFocus(Qt::ActiveWindowFocusReason);
        if (!WindowPolicy::asksActivation(windowSystemReports() > 0, isActiveWindow())) return;
        if (userRequests() > 0) activationForUser() = true;
        // Asked once, when the work at hand is done, for the window that is key by then: a
        // restored layout that makes several windows key in turn asks the window manager once.
        pendingActivation() = this;
        if (std::exchange(activationPosted(), true)) return;
        QMetaObject::invokeMethod(qApp, [] { activatePending(); }, Qt::QueuedConnection);
    }
    // The window the program made key last, brought to the front with the keyboard.
    static void activatePending() {
        activationPosted() = false;
        const bool forUser = std::exchange(activationForUser(), false);
        QPointer<HostWidget> host = std::exchange(pendingActivation(), nullptr);
        if (!host || !host->live() || !host->isVisible() || host->isActiveWindow()) return;
        // Another program became active meanwhile: it keeps the keyboard and its place, unless
        // the user asked for this one.
        if (!WindowPolicy::bringKeyWindowForward(situation(), forUser)) return;
        if (Application::shared().keyWindow() != &host->window_) return;
        host->QWidget::raise();
        if (forUser) activateForUser(*host);
        else host->QWidget::activateWindow();
    }
    void requestRepaint() override { canvas_->update(); }
    void requestRepaintInRect(const Rect&) override {
        // The rectangles gather in the window and are painted at once when the work that marked
        // them is done: at the end of the run loop's pass, else (marked outside one) when Qt
        // comes to a posted call.
        if (updatePosted_) return;
        updatePosted_ = true;
        if (platform::QtRunLoopBridge::whenPassEnds([self = self_] {
                if (self) self->handDirtyRectsToQt(true);
            }))
            return;
        QMetaObject::invokeMethod(this, [this] { handDirtyRectsToQt(true); }, Qt::QueuedConnection);
    }
    // Hands Qt the window's dirty rectangles: painted now, or with Qt's next paint.
    void handDirtyRectsToQt(bool now) {
        if (!updatePosted_ || !live()) return;
        updatePosted_ = false;
        dirtyRects_.clear();
        bool whole = true;
        for (const Rect& r : window_.dirtyRects()) {
            dirtyRects_.push_back(canvas_->canvasRect(r));
            whole = whole && std::floor(r.minX()) == r.minX() && std::floor(r.minY()) == r.minY() &&
                    std::floor(r.maxX()) == r.maxX() && std::floor(r.maxY()) == r.maxY();
        }
        const QRegion region = regionOf(dirtyRects_);
        if (region.isEmpty()) return;
        if (!now) {
            canvas_->update(region);
            return;
        }
        // Painted now: a paint of this region is a paint of the window's marks, which hold it all
        // when they lie on whole pixels.
        if (whole) handed_ = region;
        canvas_->repaint(region);
        handed_ = QRegion();
    }
    // Whether a paint of `region` is the one of the marks handed over just now.
    bool paintsHandedMarks(const QRegion& region) const { return !handed_.isEmpty() && region == handed_; }
    void miniaturize() override { showMinimized(); }
    bool isShownOnScreen() const override { return isVisible() && windowHandle() && windowHandle()->isExposed(); }
    bool hasMenuBar() const override { return menuBar_ && menuBar_->actions().size() > 0; }
    double menuBarHeight() const override { return menuHeight(); }
    bool grabToPNG(const std::string& path) const override {
        return const_cast<Canvas*>(canvas_)->grab().toImage().save(qs(path), "PNG");
    }
    // The menus changed, or the window that carries the bar: brought up to date once the work at
    // hand is done (a change made while the bar is being filled is already in it).
    void menuChanged() override {
        if (fillingMenus_ || menuUpdatePosted_) return;
        menuUpdatePosted_ = true;
        QMetaObject::invokeMethod(this, [this] {
            menuUpdatePosted_ = false;
            updateMenuBar();
        }, Qt::QueuedConnection);
    }
    // The bar is on the one window that carries the main menu, and only there.
    void updateMenuBar() {
        if (!live()) return;
        auto& app = Application::shared();
        const bool wants = app.menuBarWindow() == &window_ && app.mainMenu();
        if (!wants) {
            if (menuBar_) {
                delete menuBar_;
                menuBar_ = nullptr;
                shownMenus_.clear();
                frameChanged();
            }
            return;
        }
        if (!menuBar_) {
            menuBar_ = new QMenuBar(this);
            // The bar takes the window's width; it never widens the window.
            menuBar_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
            static_cast<QVBoxLayout*>(layout())->insertWidget(0, menuBar_, 0);
            rebuildMenu();
            // A window whose frame was restored before it had a host learns of its bar only now.
            window_.menuBarCame(menuHeight());
            frameChanged();
            return;
        }
        rebuildMenu();
    }

    // Where the window's top goes on the screen (Qt's y): the menu bar sits above the frame, and a
    // window whose title the program draws has no frame of the window manager's to keep it in the
    // work area (the screen without the desktop's panels, _NET_WORKAREA under X11). Such a window
    // is placed with its bar or title inside the work area, never under a panel or off the screen
    // (the window then reports its new frame). Under Wayland the compositor places every window.
    double topInWorkArea(double x, double qy, int menuH) const {
        const bool drawnTitle = WindowPolicy::drawnTitle(styles());
        if (menuH == 0 && !drawnTitle) return qy;
        const QPoint top(static_cast<int>(std::lround(x)), static_cast<int>(std::lround(qy)) + menuH);
        QScreen* s = QGuiApplication::screenAt(top);
        if (!s) s = QGuiApplication::primaryScreen();
        if (!s) return qy;
        return WindowPolicy::topInWorkArea(qy, menuH + (drawnTitle ? Window::kTitleBarHeight : 0), areaOf(workArea(*s)));
    }
    int menuHeight() const { return menuBar_ ? menuBar_->sizeHint().height() : 0; }
    // Where the window's frame puts its top left in Qt's coordinates (the menu bar above the frame).
    QPoint topLeftFromFrame() const {
        const Rect f = window_.frame();
        const Rect area = isDecorated() ? window_.contentRectForFrameRect(f) : f;
        const int menuH = menuHeight();
        const double qy = topInWorkArea(area.x(), primaryHeight() - area.maxY() - menuH, menuH);
        return {static_cast<int>(std::lround(area.x())), static_cast<int>(std::lround(qy))};
    }
    WindowPolicy::Styles styles() const {
        return {window_.hasStyle(WindowStyle::Titled), window_.hasStyle(WindowStyle::FullSizeContentView),
                window_.hasStyle(WindowStyle::Closable), window_.hasStyle(WindowStyle::Miniaturizable),
                window_.hasStyle(WindowStyle::Resizable)};
    }
    bool isDecorated() const { return WindowPolicy::decorated(styles()); }
    Window& window() { return window_; }
    Canvas& canvas() { return *canvas_; }

protected:
    void closeEvent(QCloseEvent* e) override {
        // The desktop's close button: the window decides. A pop-up closes when Qt closes it (a
        // click outside it).
        e->ignore();
        if (!live()) return;
        auto keep = window_.shared_from_this();
        if (isPopUp()) window_.close();
        else window_.performClose();
    }
    // A pop-up has the pointer while it is open: Qt hands it what the pointer does outside it too.
    // Over another pop-up of the program (a menu and its sub-menu) that one takes it, as if the
    // pointer were its own; a press anywhere else closes every pop-up, and Qt then hands the
    // press to what lies under the pointer.
    void mousePressEvent(QMouseEvent* e) override {
        if (!isPopUp() || passToPopUpUnder(e)) return;
        while (QWidget* open = QApplication::activePopupWidget()) {
            open->close();
            if (QApplication::activePopupWidget() == open) open->hide();
        }
        // The press goes on to what lies under the pointer, as with no pop-up open (a menu button
        // beside the one whose menu was open, a switch), and its release follows it there.
        pressPassedTo_ = passToWidgetUnder(e, nullptr);
        // The pop-up's hold on the pointer went with it, and the window system hands the rest of
        // the press (a drag on a knob) to no one: what took the press holds the pointer until the
        // release (Canvas::mouse lets it go), unless the press opened another pop-up, which holds
        // it itself.
        if (auto* canvas = dynamic_cast<Canvas*>(pressPassedTo_.data()); canvas && !QApplication::activePopupWidget())
            canvas->grabMouse();
    }
    void mouseDoubleClickEvent(QMouseEvent* e) override { mousePressEvent(e); }
    void mouseReleaseEvent(QMouseEvent* e) override {
        if (isPopUp()) passToPopUpUnder(e);
    }
    void mouseMoveEvent(QMouseEvent* e) override {
        if (isPopUp()) passToPopUpUnder(e);
    }
    void moveEvent(QMoveEvent*) override { syncFromQt(); }
    void resizeEvent(QResizeEvent*) override { syncFromQt(); }
    void changeEvent(QEvent* e) override {
        if (!live()) return QWidget::changeEvent(e);
        if (e->type() == QEvent::ActivationChange && isActiveWindow() && !isPopUp()) {
            wasActiveOnce() = true;
            // The window manager made this window active: it becomes key, and nothing is asked back.
            WindowSystemReport report;
            if (window_.canBecomeKeyWindow() && !window_.isKeyWindow()) window_.makeKeyWindow();
        }
        if (e->type() == QEvent::WindowStateChange && isVisible()) {
            // Minimised or restored through the window manager (or by the window's own request,
            // which the window has taken already).
            WindowSystemReport report;
            auto keep = window_.shared_from_this();
            window_.windowSystemMiniaturized(isMinimized());
        }
        QWidget::changeEvent(e);
    }
    // The window system maps and unmaps the window (minimised, on another desktop, hidden):
    // the Qt window's exposure, as each expose event leaves it, unless other windows cover it.
    // The release of a press that closed a pop-up still comes to the pop-up's window, which no
    // longer hands it on: it goes where the press went.
    bool eventFilter(QObject* watched, QEvent* e) override {
        if (e->type() == QEvent::Show && menuBar_ && watched->parent() == menuBar_) {
            placeBarMenu(*static_cast<QWidget*>(watched));
            return false;
        }
        if (e->type() == QEvent::MouseButtonRelease && watched == windowHandle() && !isVisible() && pressPassedTo_) {
            passToWidgetUnder(static_cast<QMouseEvent*>(e), std::exchange(pressPassedTo_, nullptr));
            return true;
        }
        if (e->type() == QEvent::Expose && watched == windowHandle()) {
            // Mapped: a frame held meanwhile is placed now (not from here: the window may be made anew).
            if (awaitingMap_ && windowHandle()->isExposed()) {
                awaitingMap_ = false;
                if (frameHeld_)
                    QMetaObject::invokeMethod(this, [self = QPointer<HostWidget>(this)] {
                        if (self && self->live()) self->frameChanged();
                    }, Qt::QueuedConnection);
            }
            if (waitsBelow_ && windowHandle()->isExposed()) goBelowOtherPrograms();
            if (takesFreeKeyboard_ && windowHandle()->isExposed()) takeFreeKeyboard();
            reportExposure();
        }
        return QWidget::eventFilter(watched, e);
    }
    // A menu of the bar opens under its title, where Qt believes the window to be: moved before
    // it maps, as far as the policy says.
    void placeBarMenu(QWidget& menu) {
        const QPoint shift = qtPoint(WindowPolicy::barMenuShift(x11Origin(*this), pointOf(geometry().topLeft())));
        if (!shift.isNull()) menu.move(menu.pos() + shift);
    }
    // Nobody holds the keyboard: the window asks to be active and takes the X input focus itself,
    // as the window manager may take an activation request by its time stamp as stale and mark
    // the window active without moving the focus.
    void takeFreeKeyboard() {
        takesFreeKeyboard_ = false;
        if (!WindowPolicy::keyboardFree(situation())) return;
        QWidget::activateWindow();
        xcb_connection_t* c = x11Connection();
        if (!c) return;
        xcb_set_input_focus(c, XCB_INPUT_FOCUS_PARENT, static_cast<xcb_window_t>(winId()), XCB_CURRENT_TIME);
        xcb_flush(c);
        // The X server gives the keyboard at once, and Qt learns of it only later (on a busy
        // machine, seconds): the program has been active from now on, and a program the user
        // turns to meanwhile keeps the keyboard.
        wasActiveOnce() = true;
    }
    // Once the window manager has placed the window (some put a window that is not to take the
    // keyboard on top of all), it goes below the other program's windows.
    void goBelowOtherPrograms() {
        waitsBelow_ = false;
        if (!WindowPolicy::stillWaitsBelow(situation())) return;
        // Marked first: a window kept above leaves the layer above the others before it goes
        // below them.
        markWantsAttention(*this);
        QWidget::lower();
    }
    // X11 tells a window when others cover it whole and when a part of it shows again (not under
    // a compositing window manager, where every window stays unobscured): covered, it shows
    // nothing, as if unmapped.
    void windowSystemCovered(bool covered) {
        if (covered_ == covered || !live()) return;
        covered_ = covered;
        reportExposure();
    }

private:
    static QPointer<HostWidget>& pendingActivation() {
        static QPointer<HostWidget> host;
        return host;
    }
    static bool& activationPosted() {
        static bool posted = false;
        return posted;
    }
    // Whether the pending activation was asked while the program answered the user.
    static bool& activationForUser() {
        static bool forUser = false;
        return forUser;
    }
    // The window's minimum and maximum sizes (frame sizes) as the widget's, which Qt hands the
    // window manager as size hints; a window without the resizable style keeps the size it is
    // given: no handle, no maximise.
    void applySizeLimits(int w, int h) {
        if (!window_.hasStyle(WindowStyle::Resizable)) {
            setFixedSize(w, h);
            return;
        }
        const auto qtSize = [this](Size s) {
            const Rect r{0, 0, s.width, s.height};
            const Rect area = isDecorated() ? window_.contentRectForFrameRect(r) : r;
            const auto side = [](double v) {
                return static_cast<int>(std::clamp(std::round(v), 0.0, static_cast<double>(QWIDGETSIZE_MAX)));
            };
            return QSize(side(area.width()), std::min(QWIDGETSIZE_MAX, side(area.height()) + menuHeight()));
        };
        const QSize least = qtSize(window_.leastSizeOnScreen(menuHeight()));
        const QSize most = qtSize(window_.maxSize()).expandedTo(least);
        setMinimumSize(least);
        setMaximumSize(most);
    }
    // Qt may make the window's Qt window anew (new flags): each one is watched.
    void watchExposure() {
        QWindow* handle = windowHandle();
        if (!handle) return;
        handle->installEventFilter(this);
        watchCovering();
    }
    void reportExposure() {
        if (!live()) return;
        window_.windowSystemExposed(windowHandle() && windowHandle()->isExposed() && !covered_);
    }
    // Asks the X server for the window's visibility notices, beside the events Qt asked for.
    void watchCovering() {
        auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
        if (!x11 || !x11->connection()) return;
        static CoveringFilter filter;
        xcb_connection_t* c = x11->connection();
        const auto id = static_cast<xcb_window_t>(winId());
        if (id == watchedId_) return;
        watchedId_ = id;
        covered_ = false;
        xcb_get_window_attributes_reply_t* now = xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, id), nullptr);
        if (!now) return;
        const uint32_t mask = now->your_event_mask | XCB_EVENT_MASK_VISIBILITY_CHANGE;
        std::free(now);
        xcb_change_window_attributes(c, id, XCB_CW_EVENT_MASK, &mask);
        xcb_flush(c);
    }
    // How a change of the frame is carried out, where the window is now.
    WindowPolicy::Placing placing() const {
        using M = WindowPolicy::Mapping;
        const M mapping = !isVisible() || !windowHandle() ? M::Off : awaitingMap_ ? M::Waiting : M::On;
        const WindowPolicy::WindowSystem ws = screen() ? windowSystem(*screen()) : WindowPolicy::WindowSystem::X11;
        // Moved by the program: a place other than the one it last gave the window or learned of it.
        const bool moved = mapping == M::On && topLeftFromFrame() != placed_;
        return WindowPolicy::placing(ws, kind(), mapping, moved);
    }
    // Takes the window off screen and shows it made anew at its frame's place, active if it was
    // and the user still works here.
    void makeAnewAtFrame() {
        const bool activeAgain = WindowPolicy::activeAgainWhenMadeAnew(situation(), isActiveWindow());
        QWidget::hide();
        destroy();
        frameChanged();
        show(false);
        if (activeAgain) QWidget::activateWindow();
    }
    // Hands each visibility notice to the window it is about.
    class CoveringFilter final : public QAbstractNativeEventFilter {
    public:
        CoveringFilter() { qApp->installNativeEventFilter(this); }
        bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
            if (type != "xcb_generic_event_t") return false;
            const auto* event = static_cast<const xcb_generic_event_t*>(message);
            if ((event->response_type & 0x7f) != XCB_VISIBILITY_NOTIFY) return false;
            const auto* notice = reinterpret_cast<const xcb_visibility_notify_event_t*>(event);
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* host = dynamic_cast<HostWidget*>(w); host && host->watchedId_ == notice->window)
                    host->windowSystemCovered(notice->state == XCB_VISIBILITY_FULLY_OBSCURED);
            return false;
        }
    };
    // A window shown again after it was hidden is sometimes left unmapped by the window system
    // when the window manager is slow to take back the earlier unmapping: Qt then believes it
    // shown. Ask again, a few times, while it is meant to be on screen but is not. On X only a
    // window the server holds unmapped is asked for, and only asked to be mapped: one mapped but
    // not drawn yet (a loaded machine) is on its way, and taking it down and up again made the
    // window manager meet a late unmapping of its own (an open menu went from the screen).
    void checkMapped(int triesLeft) {
        QTimer::singleShot(500, this, [this, triesLeft] {
            if (!isVisible() || isMinimized() || !windowHandle() || windowHandle()->isExposed() || triesLeft <= 0) return;
            if (xcb_connection_t* c = x11Connection()) {
                const auto id = static_cast<xcb_window_t>(winId());
                xcb_get_window_attributes_reply_t* attributes =
                    xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, id), nullptr);
                const bool unmapped = attributes && attributes->map_state == XCB_MAP_STATE_UNMAPPED;
                free(attributes);
                if (unmapped) {
                    xcb_map_window(c, id);
                    xcb_flush(c);
                }
            } else {
                QWidget::hide();
                QWidget::show();
            }
            checkMapped(triesLeft - 1);
        });
    }

    // The on-screen window of the window this one pops up from, while there is one.
    HostWidget* popUpParentHost() const {
        Window* parent = window_.popUpParent();
        return parent ? dynamic_cast<HostWidget*>(parent->host()) : nullptr;
    }
    bool isPopUp() const { return windowType() == Qt::Popup; }
    // A pop-up that takes neither the pointer nor the keys (a window that cannot become key: the
    // value shown over a fader as it moves) is the window system's tool tip of its window.
    WindowPolicy::Kind kind() const { return WindowPolicy::kind(popUpParentHost(), window_.canBecomeKeyWindow()); }
    bool isTip() const { return kind() == WindowPolicy::Kind::Tip; }
    // How far the pop-up moves from where its frame puts it, as the policy says from where its
    // window lies.
    QPoint popUpOffset() const {
        HostWidget* parent = popUpParentHost();
        if (!parent) return {};
        return qtPoint(WindowPolicy::popUpOffset(x11Origin(*parent), pointOf(parent->geometry().topLeft()),
                                                 pointOf(parent->topLeftFromFrame())));
    }
    // Where the pop-up goes on the screen, its frame putting it at `asked`. Under X11 it is kept on
    // the work area there; under Wayland the compositor keeps it on the screen.
    QPoint popUpTopLeft(QPoint asked, QSize size) const {
        const QPoint offset = popUpOffset();
        HostWidget* parent = popUpParentHost();
        QScreen* s = parent ? parent->screen() : nullptr;
        if (!x11Connection() || !s) return asked + offset;
        const auto placed = WindowPolicy::popUpPlace(areaOf(QRect(asked, size)), pointOf(offset), areaOf(workArea(*s)));
        return qtPoint({placed.x, placed.y});
    }
    // Where the press that closed this pop-up went.
    QPointer<QWidget> pressPassedTo_;
    // Shown as the window system's pop-up of its window: transient for it, so that under Wayland
    // Qt places it relative to that window (where it is on the screen, no program knows there);
    // under X11 it is placed where it is asked, past the window manager. A menu has the keys at
    // once; a tip never.
    void showPopUp() {
        HostWidget* parent = popUpParentHost();
        if (!parent->windowHandle()) parent->create();
        if (!windowHandle()) create();
        windowHandle()->setTransientParent(parent->windowHandle());
        // A press outside goes on from here (mousePressEvent), not through Qt's own replay.
        setAttribute(Qt::WA_NoMouseReplay);
        // The pop-up's frame was placed from its window's frame.
        move(popUpTopLeft(pos(), size()));
        waitsBelow_ = takesFreeKeyboard_ = false;
        if (!isTip()) canvas_->setFocus(Qt::PopupFocusReason);
        QWidget::show();
        watchExposure();
        QMetaObject::invokeMethod(this, [self = QPointer<HostWidget>(this)] {
            if (self) self->syncFromQt();
        }, Qt::QueuedConnection);
    }
    // Hands what the pointer does outside this pop-up to the program's other open pop-up under
    // it, if any (true); the one that had the pointer last hears that it left.
    bool passToPopUpUnder(QMouseEvent* e) {
        const QPoint at = e->globalPosition().toPoint();
        HostWidget* under = nullptr;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* host = dynamic_cast<HostWidget*>(w); host && host != this && host->isPopUp() && host->isVisible() &&
                                                           host->live() && host->geometry().contains(at))
                under = host;
        if (pointerWith_ != under) {
            if (pointerWith_) pointerWith_->canvas_->pointerLeft();
            pointerWith_ = under;
        }
        if (!under) return false;
        QMouseEvent passed(e->type(), under->canvas_->mapFromGlobal(e->globalPosition()), e->scenePosition(),
                           e->globalPosition(), e->button(), e->buttons(), e->modifiers(), e->pointingDevice());
        passed.setTimestamp(e->timestamp());
        QCoreApplication::sendEvent(under->canvas_, &passed);
        return true;
    }

    // Hands a pointer event to `to`, or else to the widget of another window under the pointer;
    // answers which widget took it.
    QWidget* passToWidgetUnder(QMouseEvent* e, QWidget* to) {
        QWidget* under = to ? to : QApplication::widgetAt(e->globalPosition().toPoint());
        if (!under || under->window() == this) return nullptr;
        QMouseEvent passed(e->type(), under->mapFromGlobal(e->globalPosition()), e->scenePosition(),
                           e->globalPosition(), e->button(), e->buttons(), e->modifiers(), e->pointingDevice());
        passed.setTimestamp(e->timestamp());
        QCoreApplication::sendEvent(under, &passed);
        return under;
    }

    // What the policy asks of the window system, as Qt's window flags and attributes.
    void applyFlags() {
        const auto asks = WindowPolicy::asks(kind(), styles(), window_.level(), window_.isOpaqueWindow(),
                                             window_.backgroundColor().alpha());
        Qt::WindowFlags flags = asks.kind == WindowPolicy::Kind::PopUp ? Qt::Popup
                                : asks.kind == WindowPolicy::Kind::Tip ? Qt::ToolTip
                                                                       : Qt::Window;
        if (asks.frameless) flags |= Qt::FramelessWindowHint;
        if (asks.noShadow) flags |= Qt::NoDropShadowWindowHint;
        if (asks.titleBar) flags |= Qt::CustomizeWindowHint | Qt::WindowTitleHint;
        if (asks.closeButton) flags |= Qt::WindowCloseButtonHint;
        if (asks.minimizeButton) flags |= Qt::WindowMinimizeButtonHint;
        if (asks.maximizeButton) flags |= Qt::WindowMaximizeButtonHint;
        if (asks.keptAbove) flags |= Qt::WindowStaysOnTopHint;
        if (asks.tool) flags |= Qt::Tool;
        if (flags != windowFlags()) {
            const bool wasVisible = isVisible();
            setWindowFlags(flags);
            if (wasVisible) {
                QWidget::show();
                watchExposure();
            }
        }
        setAttribute(Qt::WA_TranslucentBackground, asks.translucent);
        // An opaque window paints every pixel of what it repaints: Qt need not clear it first.
        if (canvas_) canvas_->setAttribute(Qt::WA_OpaquePaintEvent, !asks.translucent);
        setAttribute(Qt::WA_ShowWithoutActivating, true);
    }
    void syncFromQt() {
        // A frame held for the map is the window's, not where the window is meanwhile.
        if (settingGeometry_ || frameHeld_ || !isVisible() || !live()) return;
        const int menuH = menuBar_ ? menuBar_->height() : 0;
        QRect g = geometry();
        if (screen() && WindowPolicy::placeFromXServer(windowSystem(*screen()), kind()))
            if (const auto origin = x11Origin(*this)) g.moveTopLeft(qtPoint(*origin));
        placed_ = g.topLeft();
        const double h = g.height() - menuH;
        Rect area{static_cast<double>(g.x()), primaryHeight() - g.y() - g.height(), static_cast<double>(g.width()), h};
        Rect frame = isDecorated() ? window_.frameRectForContentRect(area) : area;
        if (frame == window_.frame()) return;
        settingGeometry_ = true;
        window_.setFrame(frame, true);
        settingGeometry_ = false;
        platform::RunLoop::main().runUntilIdle();
    }
    void fill(QMenu* qmenu, const std::shared_ptr<Menu>& menu) {
        qmenu->clear();
        for (auto& item : menu->items()) {
            if (item->isHidden()) continue;
            if (item->isSeparatorItem()) {
                qmenu->addSeparator();
                continue;
            }
            if (item->hasSubmenu()) {
                QMenu* sub = qmenu->addMenu(qs(item->title()));
                auto subMenu = item->submenu();
                QObject::connect(sub, &QMenu::aboutToShow, sub, [this, sub, subMenu] {
                    subMenu->update();
                    fill(sub, subMenu);
                });
                fill(sub, subMenu);
                continue;
            }
            std::string text = item->title();
            const std::string shortcut = item->shortcutText();
            QAction* a = qmenu->addAction(qs(shortcut.empty() ? text : text + "\t" + shortcut));
            a->setEnabled(item->isEnabled());
            if (item->state() != ControlState::Off) {
                a->setCheckable(true);
                a->setChecked(true);
            }
            std::weak_ptr<MenuItem> weak = item;
            QObject::connect(a, &QAction::triggered, a, [weak] {
                {
                    platform::QtRunLoopBridge::Pass pass;
                    if (auto it = weak.lock())
                        if (Menu* m = it->menu()) m->performActionForItem(it);
                    platform::RunLoop::main().runUntilIdle();
                }
                platform::QtRunLoopBridge::runPassEndTasks();
            });
        }
    }
    // A menu of the bar closed: the keys go where the policy says.
    void barMenuClosed() {
        if (!menuBar_ || !live()) return;
        // Qt leaves the bar the keys after Escape, and only then.
        const auto how = QApplication::activePopupWidget() ? WindowPolicy::BarMenuClosed::ToAnotherMenu
                         : menuBar_->hasFocus()            ? WindowPolicy::BarMenuClosed::Escape
                                                           : WindowPolicy::BarMenuClosed::Otherwise;
        if (WindowPolicy::keysAfterBarMenu(how) == WindowPolicy::KeysGoTo::WindowControls && menuBar_->hasFocus())
            canvas_->setFocus(Qt::OtherFocusReason);
    }
    // The bar holds the main menu's top-level menus; each fills itself from its menu when it opens.
    // Changes inside the menus leave the bar as it is.
    void rebuildMenu() {
        if (!menuBar_) return;
        auto menu = Application::shared().mainMenu();
        std::vector<std::pair<std::string, std::shared_ptr<Menu>>> tops;
        if (menu)
            for (auto& top : menu->items())
                if (top->hasSubmenu() && !top->isHidden()) tops.emplace_back(top->title(), top->submenu());
        if (tops == shownMenus_) return;
        shownMenus_ = tops;
        menuBar_->clear();
        for (const auto& [title, sub] : tops) {
            QMenu* q = menuBar_->addMenu(qs(title));
            q->installEventFilter(this);
            // Qt hands the bar the keys (Escape) after the menu hides: asked once it has.
            QObject::connect(q, &QMenu::aboutToHide, this, [self = QPointer<HostWidget>(this)] {
                QMetaObject::invokeMethod(self, [self] {
                    if (self) self->barMenuClosed();
                }, Qt::QueuedConnection);
            });
            std::weak_ptr<Menu> weak = sub;
            QObject::connect(q, &QMenu::aboutToShow, q, [this, q, weak] {
                auto m = weak.lock();
                if (!m) return;
                // Validating the items changes the menu (the window list): that is this fill.
                fillingMenus_ = true;
                m->update();
                fill(q, m);
                fillingMenus_ = false;
            });
            fillingMenus_ = true;
            fill(q, sub);
            fillingMenus_ = false;
        }
    }

    Window& window_;
    std::weak_ptr<Object> owner_;  // empty for a window not held by shared pointers
    bool shared_;
    bool gone_ = false;
    Canvas* canvas_ = nullptr;
    QMenuBar* menuBar_ = nullptr;
    std::vector<std::pair<std::string, std::shared_ptr<Menu>>> shownMenus_;
    bool fillingMenus_ = false;
    bool menuUpdatePosted_ = false;
    bool settingGeometry_ = false;
    bool updatePosted_ = false;
    // Made once: a tick's first mark hands a copy to the end of the pass.
    QPointer<HostWidget> self_{this};
    bool covered_ = false;        // wholly covered by other windows, as the X server last said
    bool waitsBelow_ = false;     // shown while another program holds the keyboard, not yet placed
    bool takesFreeKeyboard_ = false;  // shown while no window is active, not yet on screen
    bool awaitingMap_ = false;    // shown, not yet mapped by the window system
    bool frameHeld_ = false;      // a change of the frame waits for the map
    QPoint placed_;               // the window's top left as last placed, or learned from the window system
    xcb_window_t watchedId_ = 0;  // the X window whose visibility notices are asked for
    QPointer<HostWidget> pointerWith_;  // a pop-up: the other pop-up the pointer was handed to last
    std::vector<QRect> dirtyRects_;  // kept from one repaint to the next
    QRegion handed_;                 // the marks being painted now
};

bool Canvas::live() const { return !gone_ && host_.live(); }

void Canvas::paintEvent(QPaintEvent* e) {
    if (!live()) return;
    // Rectangles not handed to Qt yet are painted next time: drawing takes them from the window.
    host_.handDirtyRectsToQt(false);
    QPainter p(this);
    const Rect f = window_.frame();
    // Decorated windows show only their content area: the part of the frame below the title bar.
    p.translate(0, -(f.height() - height()));
    PainterContext g(&p, f.height());
    // Only what Qt asks for: the rectangles the views marked, and what the window system exposed
    // (nothing more than the marks when it paints just those).
    std::vector<Rect> area;
    if (!host_.paintsHandedMarks(e->region()))
        for (const QRect& r : e->region())
            area.push_back({static_cast<double>(r.x()), static_cast<double>(height() - r.y() - r.height()),
                            static_cast<double>(r.width()), static_cast<double>(r.height())});
    window_.drawInto(g, area);
}

void Canvas::mouse(QMouseEvent* e, bool down, bool up) {
    // The press came from a pop-up it closed, which had this canvas hold the pointer for the rest
    // of it (HostWidget::mousePressEvent).
    if (up && QWidget::mouseGrabber() == this) releaseMouse();
    if (!live()) return;
    // Clicks count as one double click by when the user made them (the window system's time of
    // each press), not by when the program got to them: a program held up between the two
    // presses still sees the double click the user made, and opens what it opens.
    const double now = e->timestamp() ? static_cast<double>(e->timestamp()) / 1000.0
                                      : platform::RunLoop::main().clock().nowSeconds();
    EventType type;
    const Qt::MouseButton b = e->button();
    if (down) {
        const double interval = Application::shared().doubleClickInterval();
        const QPointF d = e->position() - lastClickPos_;
        if (lastClickTime_ >= 0 && now - lastClickTime_ <= interval && std::abs(d.x()) <= 4 && std::abs(d.y()) <= 4)
            ++clicks_;
        else
            clicks_ = 1;
        lastClickTime_ = now;
        lastClickPos_ = e->position();
        type = b == Qt::RightButton ? EventType::RightMouseDown : b == Qt::LeftButton ? EventType::LeftMouseDown : EventType::OtherMouseDown;
    } else {
        (void)up;
        type = b == Qt::RightButton ? EventType::RightMouseUp : b == Qt::LeftButton ? EventType::LeftMouseUp : EventType::OtherMouseUp;
    }
    Event ev = Event::mouse(type, toWindow(e->position()), flagsFrom(e->modifiers()), clicks_);
    last_ = e->position();
    deliver(ev);
}

void Canvas::mouseMoveEvent(QMouseEvent* e) {
    if (!live()) return;
    EventType type = EventType::MouseMoved;
    if (e->buttons() & Qt::LeftButton) type = EventType::LeftMouseDragged;
    else if (e->buttons() & Qt::RightButton) type = EventType::RightMouseDragged;
    else if (e->buttons()) type = EventType::OtherMouseDragged;
    Event ev = Event::mouse(type, toWindow(e->position()), flagsFrom(e->modifiers()), clicks_);
    ev.deltaX = e->position().x() - last_.x();
    ev.deltaY = e->position().y() - last_.y();
    last_ = e->position();
    deliver(ev);
    if (!live()) return;
    if (type == EventType::MouseMoved)
        if (Window* key = Application::shared().keyWindow(); key && key != &window_)
            if (auto* host = dynamic_cast<HostWidget*>(key->host()))
                host->canvas().pointerMovedElsewhere(e->globalPosition(), flagsFrom(e->modifiers()));
    // The tool tip of the view under the pointer (or of its nearest ancestor that has one).
    QString tip;
    for (View* v = window_.hitTestWindowPoint(toWindow(e->position())); v; v = v->superview())
        if (!v->toolTip().empty()) {
            tip = qs(v->toolTip());
            break;
        }
    if (tip != toolTip()) setToolTip(tip);
}

void Canvas::wheelEvent(QWheelEvent* e) {
    if (!live()) return;
    Event ev = Event::scroll(toWindow(e->position()), 0, 0, flagsFrom(e->modifiers()));
    if (!e->pixelDelta().isNull()) {
        ev.scrollingDeltaX = e->pixelDelta().x();
        ev.scrollingDeltaY = e->pixelDelta().y();
    } else {
        // One notch of 120 is three lines of 10 points.
        ev.scrollingDeltaX = e->angleDelta().x() / 4.0;
        ev.scrollingDeltaY = e->angleDelta().y() / 4.0;
    }
    ev.deltaX = ev.scrollingDeltaX;
    ev.deltaY = ev.scrollingDeltaY;
    deliver(ev);
}

void Canvas::key(QKeyEvent* e, bool down) {
    if (!live()) return;
    const int k = e->key();
    const bool modifierKey = k == Qt::Key_Shift || k == Qt::Key_Control || k == Qt::Key_Alt || k == Qt::Key_Meta ||
                             k == Qt::Key_Super_L || k == Qt::Key_Super_R || k == Qt::Key_CapsLock;
    Event ev = Event::key(modifierKey ? EventType::FlagsChanged : down ? EventType::KeyDown : EventType::KeyUp,
                          keyCodeFromQt(e), ss(e->text()), flagsFrom(e->modifiers()));
    ev.charactersIgnoringModifiers = charactersIgnoringModifiers(e);
    if (ev.characters.empty() || static_cast<unsigned char>(ev.characters[0]) < 0x20) {
        // Keys that type nothing carry their function-key character, as on the original platform.
        const std::string& ci = ev.charactersIgnoringModifiers;
        if (!ci.empty() && (static_cast<unsigned char>(ci[0]) >= 0xEF || ci == "\r" || ci == "\t" || ci == "\x1b" || ci == "\x7f"))
            ev.characters = ci;
    }
    const HeldKeys::Stroke stroke{down, e->nativeScanCode(), e->timestamp(), e->isAutoRepeat(), modifierKey};
    for (Event& now : keys_.key(stroke, std::move(ev))) deliver(now);
    // A release that waits is this one (the last is delivered or taken back by now), or one kept
    // from before when this is a release marked as a repeat.
    if (!keys_.waiting()) releaseTimer_.stop();
    else if (!down && !e->isAutoRepeat()) startReleaseWait();
}

std::function<void()>& displayLostHandler() {
    static auto* handler = new std::function<void()>;  // outlives every static object
    return *handler;
}
QtMessageHandler qtMessageOutput = nullptr;

bool onWayland() { return QGuiApplication::platformName().startsWith(QLatin1String("wayland")); }

bool displayConnectionBroken() {
    auto* x11 = qApp ? qApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 && x11->connection() && xcb_connection_has_error(x11->connection());
}

// Qt's Wayland platform tells of the broken connection in this warning, then ends the process.
bool waylandConnectionBroken(QtMsgType type, const QString& text) {
    return type == QtWarningMsg && onWayland() && text.startsWith(QLatin1String("The Wayland connection broke"));
}

// A lost display is told once, in the programs' own words, as one that cannot be opened at the start.
void sayDisplayLost() {
    static std::atomic<bool> said{false};
    if (said.exchange(true)) return;
    const bool wayland = onWayland();
    const char* display = std::getenv(wayland ? "WAYLAND_DISPLAY" : "DISPLAY");
    std::fprintf(stderr, "%s: lost the display: the %s \"%s\" went away\n", program_invocation_short_name,
                 wayland ? "Wayland compositor at" : "X server on", display ? display : "");
}

void endForLostDisplay() {
    static bool ending = false;
    if (std::exchange(ending, true)) return;
    sayDisplayLost();
    if (auto quit = std::exchange(displayLostHandler(), nullptr)) quit();
    std::fflush(nullptr);
    std::_Exit(1);
}

// Qt says why it ends the process just before it does: every warning on the main thread is
// followed by a look at the connection. Qt's own line on the broken connection gives way to ours.
void onQtMessage(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    const bool warning = type != QtDebugMsg && type != QtInfoMsg && displayLostHandler();
    const bool mainThread = QThread::currentThread() == qApp->thread();
    if (warning && mainThread && (displayConnectionBroken() || waylandConnectionBroken(type, text))) {
        endForLostDisplay();
        return;
    }
    // Qt's Wayland platform may see the compositor go on a thread of its own, and ends the
    // process there: the words are ours all the same.
    if (warning && !mainThread && waylandConnectionBroken(type, text)) {
        sayDisplayLost();
        return;
    }
    qtMessageOutput(type, context, text);
}

// Should Qt end the process without a word, the exit handlers still find the connection broken.
void atProcessExit() {
    if (displayLostHandler() && displayConnectionBroken()) endForLostDisplay();
}

// A write to the display server that has gone would end the process with SIGPIPE before Qt saw
// the connection break. With a handler the write fails instead, the connection reads as broken
// and the program ends as for any lost display. A handler, unlike ignoring the signal, is not
// passed on to the programs started from here.
void onBrokenPipe(int) {}

}  // namespace

void setDisplayLostHandler(std::function<void()> quit) {
    static const bool installed = [] {
        qtMessageOutput = qInstallMessageHandler(onQtMessage);
        std::atexit(atProcessExit);
        struct sigaction action {};
        action.sa_handler = onBrokenPipe;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        sigaction(SIGPIPE, &action, nullptr);
        return true;
    }();
    (void)installed;
    displayLostHandler() = std::move(quit);
}

void makeHostIfNeeded(Window& window) {
    if (window.host()) return;
    window.setHost(std::make_unique<HostWidget>(window));
}

void activateApplication() {
    if (Window* k = Application::shared().keyWindow())
        if (auto* h = dynamic_cast<HostWidget*>(k->host())) h->activate();
}

UserRequest::UserRequest() {
    ++userRequests();
    // The question that waited for the user comes forward now.
    bringWaitingQuestionForward();
}
UserRequest::~UserRequest() { --userRequests(); }

WindowSystemReport::WindowSystemReport() { ++windowSystemReports(); }
WindowSystemReport::~WindowSystemReport() { --windowSystemReports(); }

void setExitHook(std::function<void(int)> hook) {
    exitHook() = std::move(hook);
}

bool exitEventLoop(int code) {
    if (!exitHook()) return false;
    exitHook()(code);
    return true;
}

}  // namespace appkit::qt
