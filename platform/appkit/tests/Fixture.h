/*
 * Gives window and event tests a controlled world: a reset application, one known screen, and a
 * run loop driven by a virtual clock. The static helpers build an event and hand it straight to a
 * window, which then finds the receiver. LoggingView is the usual receiver and records what it was
 * given, while CountingHost takes the place of a real on-screen window and counts menu and
 * size-limit notifications.
 */
#pragma once

#include <gtest/gtest.h>

#include "platform/appkit/Application.h"
#include "platform/appkit/Screen.h"
#include "platform/appkit/Window.h"
#include "platform/runloop/RunLoop.h"

namespace appkit::test {

// A fresh application on a virtual clock with one 1440 × 900 screen.
class AppKitTest : public ::testing::Test {
protected:
    AppKitTest() : main(clock) {
        Application::resetForTesting();
        Screen::setScreensForTesting({Screen({0, 0, 1440, 900}, {0, 0, 1440, 875})});
    }
    // The destructor body runs before the members are destroyed, so the application is reset while
    // the clock and run loop still exist.
    ~AppKitTest() override {
        Application::resetForTesting();
        Screen::setScreensForTesting({});
    }

    std::shared_ptr<Window> window(Rect content = {100, 100, 400, 300},
                                   unsigned style = WindowStyle::Titled | WindowStyle::Closable) {
        return Window::make(content, style);
    }
    // Sends a mouse event at a point of the window's base space.
    static void mouse(Window& w, EventType type, Point p, uint64_t flags = 0, int clicks = 1) {
        Event e = Event::mouse(type, p, flags, clicks);
        w.sendEvent(e);
    }
    // Both halves carry a click count of 1. A double click has to be built with mouse() and its
    // clicks argument.
    static void click(Window& w, Point p, uint64_t flags = 0) {
        mouse(w, EventType::LeftMouseDown, p, flags);
        mouse(w, EventType::LeftMouseUp, p, flags);
    }
    // Sends the press only; no key-up follows.
    static void key(Window& w, uint16_t code, const std::string& chars, uint64_t flags = 0) {
        Event e = Event::key(EventType::KeyDown, code, chars, flags);
        w.sendEvent(e);
    }
    static void type(Window& w, const std::string& text) {
        // Works byte by byte, so it suits ASCII text only: a multi-byte UTF-8 character would be
        // split into several keys. The cast keeps bytes above 127 from turning negative where char
        // is signed.
        for (char c : text) key(w, KeyCode::forCharacter(static_cast<unsigned char>(c)), std::string(1, c));
    }

    // Must stay declared before main, which is constructed from it; members are built in this
    // order and destroyed in reverse.
    platform::VirtualClock clock;
    platform::ScopedMainRunLoop main;
};

// An on-screen window that only counts what the window tells it.
struct CountingHost : WindowHost {
    int menuChanges = 0;
    int limitChanges = 0;
    void show(bool) override {}
    void hide() override {}
    void frameChanged() override {}
    void titleChanged() override {}
    void levelChanged() override {}
    void raise() override {}
    void activate() override {}
    void requestRepaint() override {}
    void requestRepaintInRect(const Rect&) override {}
    void menuChanged() override { ++menuChanges; }
    void sizeLimitsChanged() override { ++limitChanges; }
    void miniaturize() override {}
    bool isShownOnScreen() const override { return true; }
    bool hasMenuBar() const override { return false; }
    bool grabToPNG(const std::string&) const override { return false; }
};

// A view that logs the events it takes.
class LoggingView : public View {
public:
    LoggingView(Rect frame, std::string name, bool flipped = false) : View(frame), name_(std::move(name)) {
        setFlipped(flipped);
    }
    void mouseDown(Event& e) override { log("down", e); }
    void mouseUp(Event& e) override { log("up", e); }
    void mouseDragged(Event& e) override { log("dragged", e); }
    void mouseEntered(Event& e) override { log("entered", e); }
    void mouseExited(Event& e) override { log("exited", e); }
    void mouseMoved(Event& e) override { log("moved", e); }
    void rightMouseDown(Event& e) override {
        if (passRight) {
            View::rightMouseDown(e);
            return;
        }
        log("right", e);
    }
    bool acceptsFirstMouse(const Event*) override { return firstMouse; }
    // Refers to the list in use now. A reference taken before shareLog still points to the old
    // list, which may be gone by then.
    std::vector<std::string>& events() { return *events_; }
    void shareLog(std::shared_ptr<std::vector<std::string>> l) { events_ = std::move(l); }
    bool passRight = false;
    bool firstMouse = true;
    // Where the last logged event happened, in this view's own coordinates. Events passed on to
    // the superview leave it unchanged.
    Point lastLocal;

private:
    void log(const char* what, Event& e) {
        // A null view stands for the window's base space.
        lastLocal = convertPointFromView(e.locationInWindow, nullptr);
        events_->push_back(name_ + ":" + what);
    }
    std::string name_;
    std::shared_ptr<std::vector<std::string>> events_ = std::make_shared<std::vector<std::string>>();
};

}  // namespace appkit::test
