#pragma once

#include <cstdint>
#include <string>

#include "platform/appkit/Geometry.h"

namespace appkit {

class Window;
class TrackingArea;

enum class EventType {
    LeftMouseDown = 1,
    LeftMouseUp = 2,
    RightMouseDown = 3,
    RightMouseUp = 4,
    MouseMoved = 5,
    LeftMouseDragged = 6,
    RightMouseDragged = 7,
    MouseEntered = 8,
    MouseExited = 9,
    KeyDown = 10,
    KeyUp = 11,
    FlagsChanged = 12,
    ScrollWheel = 22,
    OtherMouseDown = 25,
    OtherMouseUp = 26,
    OtherMouseDragged = 27,
};

// Modifier flags as raw bits. On Linux the keys map as follows, here and nowhere else:
//   Command = Ctrl, Option = Alt, Control = Super (the "Windows" key), Shift = Shift.
namespace ModifierFlags {
constexpr uint64_t CapsLock = 0x10000;
constexpr uint64_t Shift = 0x20000;
constexpr uint64_t Control = 0x40000;
constexpr uint64_t Option = 0x80000;
constexpr uint64_t Command = 0x100000;
constexpr uint64_t NumericPad = 0x200000;
constexpr uint64_t Function = 0x800000;
constexpr uint64_t DeviceIndependentMask = 0xffff0000;
}  // namespace ModifierFlags

// Virtual key codes: the position of a key on a US keyboard, whatever the layout prints on it.
namespace KeyCode {
constexpr uint16_t A = 0, S = 1, D = 2, F = 3, H = 4, G = 5, Z = 6, X = 7, C = 8, V = 9, B = 11, Q = 12, W = 13,
                   E = 14, R = 15, Y = 16, T = 17, Digit1 = 18, Digit2 = 19, Digit3 = 20, Digit4 = 21, Digit6 = 22,
                   Digit5 = 23, Equal = 24, Digit9 = 25, Digit7 = 26, Minus = 27, Digit8 = 28, Digit0 = 29,
                   RightBracket = 30, O = 31, U = 32, LeftBracket = 33, I = 34, P = 35, Return = 36, L = 37, J = 38,
                   Quote = 39, K = 40, Semicolon = 41, Backslash = 42, Comma = 43, Slash = 44, N = 45, M = 46,
                   Period = 47, Tab = 48, Space = 49, Grave = 50, Delete = 51, Escape = 53, Command = 55, Shift = 56,
                   CapsLock = 57, Option = 58, Control = 59, RightShift = 60, RightOption = 61, RightControl = 62,
                   KeypadEnter = 76, F5 = 96, F6 = 97, F7 = 98, F3 = 99, F8 = 100, F9 = 101, F11 = 103, F10 = 109,
                   F12 = 111, Home = 115, PageUp = 116, ForwardDelete = 117, F4 = 118, End = 119, F2 = 120,
                   PageDown = 121, F1 = 122, LeftArrow = 123, RightArrow = 124, DownArrow = 125, UpArrow = 126;
constexpr uint16_t Unknown = 0xffff;
// From a Linux input-event key code (evdev; X11 key codes are these plus 8).
uint16_t fromLinuxKeyCode(int evdevCode);
// The code of the key that types `c` on a US keyboard (letters in either case, digits, punctuation).
uint16_t forCharacter(char32_t c);
}  // namespace KeyCode

// The function-key characters the window system sends for keys that type nothing.
namespace FunctionKey {
constexpr char32_t UpArrow = 0xF700, DownArrow = 0xF701, LeftArrow = 0xF702, RightArrow = 0xF703, Delete = 0xF728,
                   Home = 0xF729, End = 0xF72B, PageUp = 0xF72C, PageDown = 0xF72D;
}

// One input event. Locations are in the window's base coordinates (y-up); time stamps are
// seconds on the main run loop's clock.
struct Event {
    EventType type = EventType::MouseMoved;
    Point locationInWindow;
    uint64_t modifierFlags = 0;
    int clickCount = 0;
    double timestamp = 0;
    Window* window = nullptr;
    // Keys
    uint16_t keyCode = 0;
    std::string characters;
    std::string charactersIgnoringModifiers;  // keeps the effect of Shift
    bool isARepeat = false;
    // Drags and wheels: deltaY is positive when the pointer moves down.
    double deltaX = 0, deltaY = 0;
    double scrollingDeltaX = 0, scrollingDeltaY = 0;
    int buttonNumber = 0;
    // Entered and exited events: the area that fired.
    TrackingArea* trackingArea = nullptr;

    bool has(uint64_t flag) const { return (modifierFlags & flag) != 0; }
    bool isMouseDown() const {
        return type == EventType::LeftMouseDown || type == EventType::RightMouseDown || type == EventType::OtherMouseDown;
    }

    static Event mouse(EventType type, Point locationInWindow, uint64_t flags = 0, int clickCount = 1);
    // A key event; charactersIgnoringModifiers defaults to `characters`.
    static Event key(EventType type, uint16_t keyCode, const std::string& characters, uint64_t flags = 0);
    static Event scroll(Point locationInWindow, double dx, double dy, uint64_t flags = 0);

    // The interval within which a second click counts as a double click, in seconds.
    static double doubleClickInterval();
    // Where the pointer is now, in screen coordinates (y-up).
    static Point mouseLocation();
    static uint64_t currentModifierFlags();
};

}  // namespace appkit
