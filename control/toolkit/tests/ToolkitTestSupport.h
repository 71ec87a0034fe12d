#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/appkit/Application.h"
#include "platform/appkit/GraphicsContext.h"
#include "platform/appkit/Screen.h"
#include "platform/appkit/Window.h"
#include "platform/runloop/RunLoop.h"

namespace zelmar::test {

using appkit::Event;
using appkit::EventType;
using appkit::Point;
using appkit::Rect;
namespace Mod = appkit::ModifierFlags;

// A fresh application on a virtual clock with one screen, and helpers that send mouse events to
// a window as the window system would.
class ToolkitTest : public ::testing::Test {
protected:
    ToolkitTest() : main(clock) {
        appkit::Application::resetForTesting();
        appkit::Screen::setScreensForTesting({appkit::Screen({0, 0, 1440, 900}, {0, 0, 1440, 875})});
    }
    ~ToolkitTest() override {
        appkit::Application::resetForTesting();
        appkit::Screen::setScreensForTesting({});
    }

    // A shown window (borderless unless told) whose content view holds `view` at its frame.
    std::shared_ptr<appkit::Window> windowWith(const std::shared_ptr<appkit::View>& view, Rect content = {100, 100, 400, 300},
                                               unsigned style = appkit::WindowStyle::Borderless) {
        auto w = appkit::Window::make(content, style);
        w->contentView()->addSubview(view);
        w->makeKeyAndOrderFront();
        w->layoutIfNeeded();
        return w;
    }
    static Event send(appkit::Window& w, EventType type, Point p, uint64_t flags = 0, int clicks = 1) {
        Event e = Event::mouse(type, p, flags, clicks);
        w.sendEvent(e);
        return e;
    }
    static void click(appkit::Window& w, Point p, uint64_t flags = 0, int clicks = 1) {
        send(w, EventType::LeftMouseDown, p, flags, clicks);
        send(w, EventType::LeftMouseUp, p, flags, clicks);
    }
    // Moves the pointer to `p` (tracking areas report entering and leaving).
    static void moveTo(appkit::Window& w, Point p) { send(w, EventType::MouseMoved, p); }
    // A drag from `from` by (dx, dy) window points, as one dragged event.
    static void drag(appkit::Window& w, Point from, double dx, double dy) {
        Event e = Event::mouse(EventType::LeftMouseDragged, {from.x + dx, from.y + dy});
        e.deltaX = dx;
        e.deltaY = -dy;  // positive when the pointer moves down
        w.sendEvent(e);
    }

    // The drawing of one view, recorded.
    static std::unique_ptr<appkit::RecordingContext> recordingOf(appkit::View& v) { return v.record(); }

    platform::VirtualClock clock;
    platform::ScopedMainRunLoop main;
};

}  // namespace zelmar::test
