#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/appkit/Event.h"
#include "platform/appkit/Menu.h"
#include "platform/appkit/Responder.h"

namespace platform {
class ProgramStart;
class SingleInstance;
}  // namespace platform

namespace appkit {

class Window;

enum class TerminateReply { Cancel = 0, Now = 1, Later = 2 };

// Told of the application's life. Every method has a default.
class ApplicationDelegate : public Object {
public:
    virtual bool applicationOpenFile(const std::string& path) { (void)path; return false; }
    virtual void applicationWillFinishLaunching() {}
    virtual void applicationDidFinishLaunching() {}
    virtual void applicationWillBecomeActive() {}
    virtual void applicationDidBecomeActive() {}
    virtual void applicationDidResignActive() {}
    virtual TerminateReply applicationShouldTerminate() { return TerminateReply::Now; }
    virtual void applicationWillTerminate() {}
    virtual bool applicationShouldHandleReopen(bool hasVisibleWindows) { (void)hasVisibleWindows; return true; }
    // Whether closing the last window ends the program (a single-window program answers true).
    virtual bool applicationShouldTerminateAfterLastWindowClosed() { return false; }
    // Work that must not be cut short is running (a firmware write): the end of the session
    // waits until the delegate calls Application::sessionEndMayProceed.
    virtual bool applicationMustFinishBeforeSessionEnd() { return false; }
};

// The one application object of the process: its windows, key window, active state, main menu,
// actions sent by name and its life from launch to termination.
class Application : public Responder {
public:
    static Application& shared();
    ~Application();
    // Forgets windows, delegate, menu and state (tests).
    static void resetForTesting();

    std::shared_ptr<ApplicationDelegate> delegate() const { return delegate_.lock(); }
    // Held weakly, as the platform does: the caller keeps the delegate alive.
    void setDelegate(const std::shared_ptr<ApplicationDelegate>& d) { delegate_ = d; }

    // Windows in the order they were made; visible ones front to back.
    const std::vector<Window*>& windows() const { return windows_; }
    std::vector<Window*> orderedWindows() const;
    Window* keyWindow() const { return keyWindow_; }
    Window* mainWindow() const { return mainWindow_; }

    bool isActive() const { return active_; }
    void activate(bool ignoringOtherApps = true);
    void deactivate();
    // The window system says whether the application is active.
    void setActive(bool active);
    // Hides every window until unhide (the "hide:" action).
    void hide();
    void unhide();
    bool isHidden() const { return hidden_; }
    // Whether the user started the program (from a terminal or a menu); false for a start by the
    // desktop at login, an outside event.
    bool startedByUser() const { return startedByUser_; }
    void setStartedByUser(bool user) { startedByUser_ = user; }

    std::shared_ptr<Menu> mainMenu() const { return mainMenu_; }
    void setMainMenu(const std::shared_ptr<Menu>& m);
    std::shared_ptr<Menu> windowsMenu() const { return windowsMenu_.lock(); }
    // The menu that lists the windows (titled, not panels) below its own items; the list is
    // brought up to date whenever the menu is validated.
    void setWindowsMenu(const std::shared_ptr<Menu>& m) { windowsMenu_ = m; }
    void updateWindowsMenu();
    // Where the menu bar is shown, once: the window that asked to show the main menu, else the
    // first window made that can be a main window (titled, not a panel, normal level); none when
    // there is no such window. Panels and secondary windows never carry it.
    Window* menuBarWindow() const;
    // The window that carries the bar may have changed: every shown window is told.
    void menuBarMoved();

    // Sends an action by name: to `target` when given, else along the responder chain of the key
    // window (first responder to window), then to the window's delegate, the application and
    // its delegate. Answers whether something took it.
    bool sendAction(const std::string& action, Object* target, Object* sender);
    // The object that would take the action.
    Object* targetForAction(const std::string& action, Object* target = nullptr) const;

    // Delivers an event to its window (the key window for keys) after the menu's key equivalents.
    // A middle click arrives as an Option-click (with Shift: a Control-click), for desktops whose
    // window manager keeps Alt+click and Super+click.
    void sendEvent(Event& e);

    // Launch and run, as the program's start-up read its command line: files named there reach
    // applicationOpenFile, as absolute paths, before applicationDidFinishLaunching; with
    // --snapshot DIR a PNG of every visible window is written into DIR once the launch is done,
    // then the program quits.
    // On screen, one copy runs per user: a second start hands its files (or a reopen, which
    // shows the running copy's windows) to the first and ends with status 0, waiting for a
    // running copy that is slow to answer; one that cannot hand over says why and ends with 1.
    // Answers the exit status.
    int run(const platform::ProgramStart& start);
    // The single-copy step of run, for a program that has costly work to do before run: answers
    // nothing when this copy is the one that runs, else the status the program is to end with
    // (0 when a running copy took this start's files or its reopen). run does not claim again.
    std::optional<int> handOverToRunningCopy(const platform::ProgramStart& start);
    // The launch steps without an event loop (headless programs and tests).
    void finishLaunching(const std::vector<std::string>& openFiles = {});
    bool isRunning() const { return running_; }
    // Asks the delegate; Now ends the run loop after applicationWillTerminate.
    void terminate(Object* sender = nullptr);
    void replyToApplicationShouldTerminate(bool shouldTerminate);
    // The session ends under the program (SIGTERM, SIGHUP or SIGINT, which run sets up to arrive here; its
    // display gone): it quits as by Quit but asks nothing, the delegate's answer and any question
    // it would put left out: applicationWillTerminate keeps what the program keeps at a quit,
    // and the event loop ends (status 0). While the delegate has work that must finish, the quit
    // waits for sessionEndMayProceed.
    void terminateForSessionEnd();
    // The delegate's work that held up the end of the session is over: a waiting quit goes on.
    void sessionEndMayProceed();
    bool isTerminated() const { return terminated_; }
    // Called instead of ending the event loop when set (tests).
    void setTerminationHandler(std::function<void()> h) { terminationHandler_ = std::move(h); }
    // The program reopened while running (no visible windows: the delegate may show one).
    void reopen();
    // A second start of the program handed over its files, or asked to be shown: the running
    // copy unhides, opens the files and comes to the front.
    void handOver(const std::vector<std::string>& files, bool reopen);
    // Writes a PNG of every visible window into the folder; answers the files written. A folder
    // that cannot be made or a file that cannot be written is reported on standard error and in
    // `error` (the first problem); "--snapshot" then ends the program with status 1.
    std::vector<std::string> snapshotWindows(const std::string& folder, std::string* error = nullptr);

    void beep();
    int beepCount() const { return beeps_; }

    // Pointer position in screen coordinates, as last reported by the window system.
    // The pointer in screen coordinates: asked of the window system while on screen (a pointer
    // that crossed no window of ours since the last event is still where it is now), else the
    // position of the last mouse event.
    Point mouseLocation() const;
    void setMouseLocation(Point p) { mouseLocation_ = p; }
    uint64_t currentModifierFlags() const { return modifierFlags_; }
    void setCurrentModifierFlags(uint64_t f) { modifierFlags_ = f; }
    double doubleClickInterval() const { return doubleClickInterval_; }
    void setDoubleClickInterval(double s) { doubleClickInterval_ = s; }

    // Whether windows are shown on screen through Qt (set by run(); false in tests).
    bool onScreen() const { return onScreen_; }
    void setOnScreen(bool s) { onScreen_ = s; }

    // Window bookkeeping, called by windows.
    void windowMade(Window* w);
    void windowGone(Window* w);
    void windowOrderedFront(Window* w);
    // A window about to be ordered front while the program is hidden: whether it stays hidden
    // (shown with the others at unhide).
    bool keepsHidden(Window* w);
    // A window ordered out while the program is hidden does not come back with the others.
    void forgetHidden(Window* w);
    void windowOrderedOut(Window* w);
    // A window closed (not only ordered out): the last one ends a program whose delegate says so.
    void windowClosed(Window* w);
    void makeKey(Window* w);
    void windowLevelChanged(Window* w);

private:
    Application();
    void registerStandardActions();
    void finishTermination();

    std::weak_ptr<ApplicationDelegate> delegate_;
    std::vector<Window*> windows_;
    std::vector<Window*> order_;  // visible windows, front first
    Window* keyWindow_ = nullptr;
    Window* mainWindow_ = nullptr;
    Window* keyBeforeDeactivation_ = nullptr;
    std::vector<Window*> hiddenByDeactivation_;
    std::vector<Window*> hiddenByHide_;
    bool active_ = true;
    bool hidden_ = false;
    bool startedByUser_ = true;
    std::shared_ptr<Menu> mainMenu_;
    std::weak_ptr<Menu> windowsMenu_;
    std::vector<std::weak_ptr<MenuItem>> windowItems_;
    bool updatingWindowsMenu_ = false;
    bool running_ = false;
    bool terminated_ = false;
    bool awaitingTerminateReply_ = false;
    bool sessionEndWaiting_ = false;
    std::function<void()> terminationHandler_;
    std::optional<std::string> snapshotFolder_;
    bool snapshotFailed_ = false;
    int beeps_ = 0;
    Point mouseLocation_;
    uint64_t modifierFlags_ = 0;
    double doubleClickInterval_ = 0.5;
    bool onScreen_ = false;
    std::unique_ptr<platform::SingleInstance> instance_;
    bool claimed_ = false;
};

}  // namespace appkit
