#include "platform/appkit/Application.h"

#include <QApplication>
#include <QCursor>
#include <QScreen>
#include <QGuiApplication>
#include <QStyleHints>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <utility>

#include "platform/appkit/Screen.h"
#include "platform/appkit/Window.h"
#include "platform/appkit/qt/QtHost.h"
#include "platform/appkit/qt/QtSupport.h"
#include "platform/appkit/qt/WindowPolicy.h"
#include "platform/foundation/ProgramStart.h"
#include "platform/foundation/QuitOnSignal.h"
#include "platform/foundation/Diagnostics.h"
#include "platform/foundation/SingleInstance.h"
#include "platform/runloop/RunLoop.h"
#include "platform/runloop/qt/QtRunLoopBridge.h"

namespace appkit {

namespace {

// Window managers on Linux often take Alt+click and Super+click for themselves (to move or resize
// windows), so Option-click and Control-click would never reach the program. The middle button
// stands in for them: a middle click is an Option-click, Shift with a middle click a
// Control-click; Ctrl still adds Command (Option+Command-click).
void translateMiddleClick(Event& e) {
    EventType left;
    switch (e.type) {
        case EventType::OtherMouseDown: left = EventType::LeftMouseDown; break;
        case EventType::OtherMouseUp: left = EventType::LeftMouseUp; break;
        case EventType::OtherMouseDragged: left = EventType::LeftMouseDragged; break;
        default: return;
    }
    e.type = left;
    if (e.modifierFlags & ModifierFlags::Shift) e.modifierFlags = (e.modifierFlags & ~ModifierFlags::Shift) | ModifierFlags::Control;
    else e.modifierFlags |= ModifierFlags::Option;
}

std::shared_ptr<Application>& instance() {
    static std::shared_ptr<Application> app;
    return app;
}
}  // namespace

Application& Application::shared() {
    auto& app = instance();
    if (!app) {
        app = std::shared_ptr<Application>(new Application());
        app->registerStandardActions();
    }
    return *app;
}

void Application::resetForTesting() {
    Application& a = shared();
    a.delegate_.reset();
    a.order_.clear();
    a.keyWindow_ = nullptr;
    a.mainWindow_ = nullptr;
    a.keyBeforeDeactivation_ = nullptr;
    a.hiddenByDeactivation_.clear();
    a.hiddenByHide_.clear();
    a.active_ = true;
    a.hidden_ = false;
    a.mainMenu_.reset();
    a.windowsMenu_.reset();
    a.windowItems_.clear();
    a.running_ = false;
    a.terminated_ = false;
    a.awaitingTerminateReply_ = false;
    a.sessionEndWaiting_ = false;
    a.terminationHandler_ = nullptr;
    a.snapshotFolder_.reset();
    a.snapshotFailed_ = false;
    a.beeps_ = 0;
    a.mouseLocation_ = {};
    a.modifierFlags_ = 0;
    a.onScreen_ = false;
    a.claimed_ = false;
    for (Window* w : a.windows_) {
        w->visible_ = false;
        w->postedOnScreen_ = false;
    }
}

Application::Application() = default;
Application::~Application() = default;

void Application::registerStandardActions() {
    setActionHandler("terminate:", [this](Object* sender) { terminate(sender); });
    // An interface file may make the delegate and connect it here (the caller keeps the file).
    setOutlet("delegate", [this](const std::shared_ptr<Object>& o) {
        if (auto d = std::dynamic_pointer_cast<ApplicationDelegate>(o)) setDelegate(d);
    });
    setActionHandler("hide:", [this](Object*) { hide(); });
    setActionHandler("unhideAllApplications:", [this](Object*) { unhide(); });
    // Other programs' windows are the desktop's business here: nothing to hide.
    setActionHandler("hideOtherApplications:", [](Object*) {});
    setActionHandler("arrangeInFront:", [this](Object*) {
        auto list = orderedWindows();
        for (auto it = list.rbegin(); it != list.rend(); ++it) (*it)->orderFront();
        if (keyWindow_) keyWindow_->orderFront();
    });
}

std::vector<Window*> Application::orderedWindows() const {
    return order_;
}

void Application::windowMade(Window* w) {
    windows_.push_back(w);
}

void Application::windowGone(Window* w) {
    const bool carriedMenuBar = mainMenu_ && menuBarWindow() == w;
    windows_.erase(std::remove(windows_.begin(), windows_.end(), w), windows_.end());
    if (carriedMenuBar) menuBarMoved();
    order_.erase(std::remove(order_.begin(), order_.end(), w), order_.end());
    hiddenByDeactivation_.erase(std::remove(hiddenByDeactivation_.begin(), hiddenByDeactivation_.end(), w),
                                hiddenByDeactivation_.end());
    hiddenByHide_.erase(std::remove(hiddenByHide_.begin(), hiddenByHide_.end(), w), hiddenByHide_.end());
    if (keyWindow_ == w) keyWindow_ = nullptr;
    if (mainWindow_ == w) mainWindow_ = nullptr;
    if (keyBeforeDeactivation_ == w) keyBeforeDeactivation_ = nullptr;
}

void Application::windowOrderedFront(Window* w) {
    order_.erase(std::remove(order_.begin(), order_.end(), w), order_.end());
    auto pos = std::find_if(order_.begin(), order_.end(), [&](Window* o) { return o->level() <= w->level(); });
    order_.insert(pos, w);
    // While another program is active, its windows stay above every one of ours: the window
    // system keeps ours where they are (a window shown now goes below the active one), and they
    // come forward with the application, by the user's hand or an alert of the program's own.
    if (!onScreen_ || !active_) return;
    // The desktop knows only "on top" or not: raising back to front keeps the levels in order.
    for (auto it = order_.rbegin(); it != order_.rend(); ++it)
        if (WindowHost* h = (*it)->host()) h->raise();
}

void Application::windowLevelChanged(Window* w) {
    if (std::find(order_.begin(), order_.end(), w) != order_.end()) windowOrderedFront(w);
}

void Application::windowOrderedOut(Window* w) {
    order_.erase(std::remove(order_.begin(), order_.end(), w), order_.end());
    if (mainWindow_ == w) mainWindow_ = nullptr;
    if (keyWindow_ != w) return;
    // Hiding the key window makes it resign at once; the front-most window that can takes over.
    keyWindow_ = nullptr;
    w->resignKeyWindow();
    if (!active_ || keyWindow_) return;
    for (Window* o : order_) {
        if (o->canBecomeKeyWindow() && o->isVisible()) {
            makeKey(o);
            break;
        }
    }
}

void Application::makeKey(Window* w) {
    if (keyWindow_ == w) return;
    Window* old = keyWindow_;
    keyWindow_ = w;
    if (w && w->canBecomeMainWindow() && !w->isPanel()) mainWindow_ = w;
    if (old) old->resignKeyWindow();
    if (w && keyWindow_ == w) w->becomeKeyWindow();
}

void Application::setActive(bool active) {
    if (active == active_) return;
    auto d = delegate();
    if (!active) {
        active_ = false;
        keyBeforeDeactivation_ = keyWindow_;
        if (Window* k = keyWindow_) {
            keyWindow_ = nullptr;
            k->resignKeyWindow();
        }
        // Panels hide while the application is inactive.
        for (Window* w : std::vector<Window*>(order_)) {
            if (w->isPanel() && w->hidesOnDeactivate()) {
                hiddenByDeactivation_.push_back(w);
                w->orderOut();
            }
        }
        if (d) d->applicationDidResignActive();
        return;
    }
    if (d) d->applicationWillBecomeActive();
    active_ = true;
    for (Window* w : std::exchange(hiddenByDeactivation_, {})) w->orderFront();
    if (Window* k = std::exchange(keyBeforeDeactivation_, nullptr); k && k->isVisible()) makeKey(k);
    if (d) d->applicationDidBecomeActive();
}

Point Application::mouseLocation() const {
    if (!onScreen_) return mouseLocation_;
    QScreen* primary = QGuiApplication::primaryScreen();
    if (!primary) return mouseLocation_;
    const QPoint p = QCursor::pos();
    return {static_cast<double>(p.x()), primary->geometry().height() - static_cast<double>(p.y())};
}

void Application::activate(bool) {
    setActive(true);
    if (onScreen_) qt::activateApplication();
}

void Application::deactivate() {
    setActive(false);
}

void Application::hide() {
    if (hidden_) return;
    hidden_ = true;
    for (Window* w : std::vector<Window*>(order_)) {
        w->orderOut();
        hiddenByHide_.push_back(w);
    }
    setActive(false);
}

bool Application::keepsHidden(Window* w) {
    if (!qt::WindowPolicy::keptHidden(hidden_)) return false;
    if (std::find(hiddenByHide_.begin(), hiddenByHide_.end(), w) == hiddenByHide_.end()) hiddenByHide_.push_back(w);
    return true;
}

void Application::forgetHidden(Window* w) {
    hiddenByHide_.erase(std::remove(hiddenByHide_.begin(), hiddenByHide_.end(), w), hiddenByHide_.end());
}

void Application::unhide() {
    if (!hidden_) return;
    hidden_ = false;
    auto list = std::exchange(hiddenByHide_, {});
    for (auto it = list.rbegin(); it != list.rend(); ++it) (*it)->orderFront();
    setActive(true);
}

void Application::setMainMenu(const std::shared_ptr<Menu>& m) {
    if (mainMenu_ && mainMenu_ != m) mainMenu_->setChangeHandler(nullptr);
    mainMenu_ = m;
    // A change anywhere in the menus reaches the window that shows the bar.
    if (m)
        m->setChangeHandler([] {
            if (Window* w = Application::shared().menuBarWindow(); w && w->host()) w->host()->menuChanged();
        });
    menuBarMoved();
}

void Application::menuBarMoved() {
    // Every shown window learns whether it carries the bar now: one does, the others drop theirs.
    for (Window* w : windows_)
        if (WindowHost* h = w->host()) h->menuChanged();
}

void Application::updateWindowsMenu() {
    auto menu = windowsMenu_.lock();
    if (!menu || updatingWindowsMenu_) return;
    updatingWindowsMenu_ = true;
    for (auto& weak : windowItems_)
        if (auto item = weak.lock()) menu->removeItem(item);
    windowItems_.clear();
    for (Window* w : windows_) {
        if (w->isPanel() || !w->hasStyle(WindowStyle::Titled) || w->title().empty()) continue;
        if (!w->isVisible() && !w->isMiniaturized()) continue;
        auto item = std::make_shared<MenuItem>(w->title(), "makeKeyAndOrderFront:", "");
        item->setTarget(std::static_pointer_cast<Object>(w->shared_from_this()));
        item->setState(w == keyWindow_ ? ControlState::On : ControlState::Off);
        menu->addItem(item);
        windowItems_.push_back(item);
    }
    updatingWindowsMenu_ = false;
}

Window* Application::menuBarWindow() const {
    for (Window* w : windows_)
        if (w->showsMainMenu()) return w;
    // Unless the program names one, the first window made that can be its main window: titled,
    // not a panel, at the normal level.
    for (Window* w : windows_)
        if (w->hasStyle(WindowStyle::Titled) && !w->isPanel() && w->level() <= WindowLevel::Normal &&
            w->canBecomeMainWindow())
            return w;
    return nullptr;
}

Object* Application::targetForAction(const std::string& action, Object* target) const {
    if (target) return target->respondsToAction(action) ? target : nullptr;
    Window* w = keyWindow_ ? keyWindow_ : mainWindow_;
    if (w) {
        for (Responder* r = w->firstResponder(); r; r = r->nextResponder())
            if (r->respondsToAction(action)) return r;
        if (w->respondsToAction(action)) return w;
        if (auto d = w->delegate())
            if (auto* o = dynamic_cast<Object*>(d.get()); o && o->respondsToAction(action)) return o;
    }
    auto* self = const_cast<Application*>(this);
    if (self->respondsToAction(action)) return self;
    if (auto d = delegate(); d && d->respondsToAction(action)) return d.get();
    return nullptr;
}

bool Application::sendAction(const std::string& action, Object* target, Object* sender) {
    if (action.empty()) return false;
    Object* t = targetForAction(action, target);
    if (!t) return false;
    auto keep = t->weak_from_this().lock();
    return t->tryToPerform(action, sender);
}

void Application::sendEvent(Event& e) {
    translateMiddleClick(e);
    Window* w = e.window;
    if (!w && (e.type == EventType::KeyDown || e.type == EventType::KeyUp || e.type == EventType::FlagsChanged))
        w = keyWindow_;
    if (!w) {
        if (e.type == EventType::KeyDown) {
            if (mainMenu_ && mainMenu_->performKeyEquivalent(e)) return;
            beep();
        }
        return;
    }
    w->sendEvent(e);
}

void Application::finishLaunching(const std::vector<std::string>& openFiles) {
    auto d = delegate();
    if (d) d->applicationWillFinishLaunching();
    for (const auto& f : openFiles)
        if (d) d->applicationOpenFile(f);
    running_ = true;
    if (d) d->applicationDidFinishLaunching();
}

namespace {

// The files a start names, from the start's own folder: a running copy handed them opens the
// same files.
std::vector<std::string> startFiles(const platform::ProgramStart& start) {
    std::vector<std::string> files;
    if (start.info().maxArguments > 0)
        for (const auto& name : start.arguments()) {
            std::error_code ec;
            const auto path = std::filesystem::absolute(name, ec);
            files.push_back(ec ? name : path.string());
        }
    return files;
}

}  // namespace

std::optional<int> Application::handOverToRunningCopy(const platform::ProgramStart& start) {
    if (claimed_) return std::nullopt;
    claimed_ = true;
    if (start.snapshotFolder() || start.info().bundleIdentifier.empty()) return std::nullopt;
    // One copy per user: a later start hands its files over and ends. It waits for a running copy
    // that is slow to answer, saying so now and then, and never runs beside it; it gives up on one
    // that stays stopped.
    const auto files = startFiles(start);
    const std::string name = start.info().name;
    std::string why;
    const auto outcome = platform::SingleInstance::claim(
        start.info().bundleIdentifier, {files.empty(), files}, platform::RunLoop::main(),
        [this](const platform::SingleInstance::Request& r) { handOver(r.files, r.reopen); }, &instance_, &why, {},
        getuid(), [&name](const platform::SingleInstance::Waiting& w) {
            const std::string copy = w.runningCopy > 0 ? " (process " + std::to_string(w.runningCopy) + ")" : "";
            if (w.seconds < platform::SingleInstance::kSayAgainSeconds)
                std::fprintf(stderr, "%s: waiting for the running copy%s to answer\n", name.c_str(), copy.c_str());
            else
                std::fprintf(stderr, "%s: still waiting for the running copy%s to answer, after %.0f s%s\n",
                             name.c_str(), copy.c_str(), w.seconds, w.stopped ? "; it is stopped" : "");
            std::fflush(stderr);
        });
    switch (outcome) {
        case platform::SingleInstance::Outcome::First: return std::nullopt;
        case platform::SingleInstance::Outcome::HandedOver: return 0;
        case platform::SingleInstance::Outcome::Failed: break;
        case platform::SingleInstance::Outcome::Unchecked: return start.error("not started: " + why);
    }
    return start.error("not started, as another copy is running: " + why);
}

int Application::run(const platform::ProgramStart& start) {
    const auto files = startFiles(start);
    snapshotFolder_ = start.snapshotFolder();
    auto& loop = platform::RunLoop::main();
    if (auto exit = handOverToRunningCopy(start)) return *exit;
    qt::ensureApplication();
    onScreen_ = qt::hasDisplay();
    Screen::refresh();
    if (onScreen_) {
        doubleClickInterval_ = QGuiApplication::styleHints()->mouseDoubleClickInterval() / 1000.0;
        // The desktop says when the application is active (hover areas and panels follow it).
        QObject::connect(qApp, &QGuiApplication::applicationStateChanged, qApp, [this](Qt::ApplicationState s) {
            if (s == Qt::ApplicationActive || s == Qt::ApplicationInactive) {
                qt::WindowSystemReport report;
                setActive(s == Qt::ApplicationActive);
            }
            platform::RunLoop::main().runUntilIdle();
        });
    }
    // Windows ordered front before the event loop existed get their on-screen windows now.
    if (onScreen_)
        for (Window* w : std::vector<Window*>(order_.rbegin(), order_.rend())) w->orderFront();
    // The user started the program: the window made key before it was on screen comes forward
    // with the keyboard.
    if (onScreen_ && active_) qt::activateApplication();
    platform::QtRunLoopBridge bridge(loop);
    // The session ending under the program (a logout, `kill`, its display gone) quits it as Quit
    // does, asking nothing.
    platform::QuitOnSignal quitOnSignal([this] { terminateForSessionEnd(); });
    if (onScreen_) qt::setDisplayLostHandler([this] { terminateForSessionEnd(); });
    int status = 0;
    bool finished = false;
    qt::setExitHook([&](int code) {
        status = code;
        finished = true;
        QCoreApplication::exit(code);
    });
    loop.post([this, files] {
        finishLaunching(files);
        if (!snapshotFolder_) return;
        // Let posted work settle, then write the windows and quit.
        platform::RunLoop::main().after(platform::milliseconds(50), [this] {
            std::string problem;
            auto written = snapshotWindows(*snapshotFolder_, &problem);
            if (!problem.empty()) snapshotFailed_ = true;
            for (const auto& f : written) std::printf("%s\n", f.c_str());
            std::fflush(stdout);
            finishTermination();
        });
    });
    if (!terminated_) {
        int code = QApplication::exec();
        if (!finished) status = code;
    }
    qt::setExitHook(nullptr);
    qt::setDisplayLostHandler(nullptr);
    running_ = false;
    instance_.reset();
    claimed_ = false;
    if (snapshotFailed_ && status == 0) status = 1;
    return status;
}

void Application::terminate(Object*) {
    if (awaitingTerminateReply_ || terminated_) return;
    TerminateReply reply = TerminateReply::Now;
    if (auto d = delegate()) reply = d->applicationShouldTerminate();
    switch (reply) {
        case TerminateReply::Now: finishTermination(); break;
        case TerminateReply::Later: awaitingTerminateReply_ = true; break;
        case TerminateReply::Cancel: break;
    }
}

void Application::replyToApplicationShouldTerminate(bool shouldTerminate) {
    if (!awaitingTerminateReply_) return;
    awaitingTerminateReply_ = false;
    if (shouldTerminate) finishTermination();
}

void Application::terminateForSessionEnd() {
    auto d = delegate();
    if (d && d->applicationMustFinishBeforeSessionEnd()) {
        sessionEndWaiting_ = true;
        return;
    }
    awaitingTerminateReply_ = false;
    finishTermination();
}

void Application::sessionEndMayProceed() {
    if (std::exchange(sessionEndWaiting_, false)) terminateForSessionEnd();
}

void Application::finishTermination() {
    if (terminated_) return;
    if (auto d = delegate()) d->applicationWillTerminate();
    terminated_ = true;
    running_ = false;
    if (terminationHandler_) {
        terminationHandler_();
        return;
    }
    if (!qt::exitEventLoop(0)) platform::RunLoop::main().stop();
}

void Application::handOver(const std::vector<std::string>& files, bool reopenRequested) {
    // A later start is the user's own request: the program comes forward with the keyboard,
    // whatever program the user typed in before, and so does a question it asks or has waiting.
    std::optional<qt::UserRequest> request;
    if (onScreen_) request.emplace();
    for (const auto& f : files) platform::diagnostics() << "handed over by a later start: " << f << std::endl;
    unhide();
    if (auto d = delegate())
        for (const auto& f : files) d->applicationOpenFile(f);
    if (reopenRequested) reopen();
    // The front window comes forward with the keyboard.
    Window* front = keyWindow_ ? keyWindow_ : mainWindow_;
    if (!front)
        for (Window* w : order_)
            if (w->canBecomeKeyWindow()) {
                front = w;
                break;
            }
    activate();
    if (front && front->isVisible()) front->makeKeyAndOrderFront();
}

void Application::windowClosed(Window* w) {
    // Panels, pop-up menus and other windows that are never a program's main window do not count.
    const auto counts = [](Window* o) { return !o->isPanel() && o->level() <= 0 && o->canBecomeMainWindow(); };
    if (terminated_ || awaitingTerminateReply_ || !counts(w)) return;
    const bool anyLeft = std::any_of(order_.begin(), order_.end(), [&](Window* o) { return o->isVisible() && counts(o); });
    if (anyLeft) return;
    auto d = delegate();
    if (d && d->applicationShouldTerminateAfterLastWindowClosed()) terminate(this);
}

void Application::reopen() {
    bool anyVisible = std::any_of(windows_.begin(), windows_.end(), [](Window* w) { return w->isVisible(); });
    if (auto d = delegate()) d->applicationShouldHandleReopen(anyVisible);
    setActive(true);
}

std::vector<std::string> Application::snapshotWindows(const std::string& folder, std::string* error) {
    namespace fs = std::filesystem;
    auto fail = [&](const std::string& why) {
        std::fprintf(stderr, "%s\n", why.c_str());
        if (error && error->empty()) *error = why;
    };
    std::error_code ec;
    fs::create_directories(folder, ec);
    std::vector<std::string> written;
    if (!fs::is_directory(folder)) {
        fail("cannot write snapshots into " + folder + ": " + (ec ? ec.message() : "not a folder"));
        return written;
    }
    int index = 0;
    auto list = order_;
    for (auto it = list.rbegin(); it != list.rend(); ++it) {
        Window* w = *it;
        ++index;
        std::string name = w->title();
        for (char& c : name)
            if (!std::isalnum(static_cast<unsigned char>(c))) c = '-';
        if (name.empty()) name = "window";
        std::string path = folder + "/" + std::to_string(index) + "-" + name + ".png";
        if (w->writePNG(path)) written.push_back(path);
        else fail("cannot write snapshot " + path);
    }
    return written;
}

void Application::beep() {
    ++beeps_;
    if (onScreen_) QApplication::beep();
}

}  // namespace appkit
