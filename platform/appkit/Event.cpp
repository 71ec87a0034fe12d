/*
 * Builds mouse, key and scroll events and translates Linux key codes and characters into the
 * virtual key codes those events carry. The factories fill in the fields that suit their kind and
 * leave the others at their defaults. Timestamps come from the main run loop's clock, and the
 * questions about pointer, modifiers and double-click time go to the shared Application.
 */
#include "platform/appkit/Event.h"

#include "platform/appkit/Application.h"
#include "platform/runloop/RunLoop.h"

namespace appkit {

static double now() {
    return platform::RunLoop::main().clock().nowSeconds();
}

Event Event::mouse(EventType type, Point loc, uint64_t flags, int clickCount) {
    Event e;
    e.type = type;
    e.locationInWindow = loc;
    e.modifierFlags = flags;
    // Moves, entries and exits aren't clicks, so the caller's count is replaced by 0 for them.
    e.clickCount = (type == EventType::MouseMoved || type == EventType::MouseEntered || type == EventType::MouseExited)
                       ? 0
                       : clickCount;
    e.timestamp = now();
    if (type == EventType::RightMouseDown || type == EventType::RightMouseUp || type == EventType::RightMouseDragged)
        e.buttonNumber = 1;
    return e;
}

Event Event::key(EventType type, uint16_t keyCode, const std::string& characters, uint64_t flags) {
    Event e;
    e.type = type;
    e.keyCode = keyCode;
    e.characters = characters;
    // Both strings get the same text, so the caller must pass what the key gives without modifiers
    // if that matters. A Button whose equivalent is "s" isn't matched by an event made with "S".
    e.charactersIgnoringModifiers = characters;
    e.modifierFlags = flags;
    e.timestamp = now();
    return e;
}

Event Event::scroll(Point loc, double dx, double dy, uint64_t flags) {
    Event e;
    e.type = EventType::ScrollWheel;
    e.locationInWindow = loc;
    // The plain and the scrolling deltas get equal values, so a reader of either pair sees the
    // same movement.
    e.scrollingDeltaX = e.deltaX = dx;
    e.scrollingDeltaY = e.deltaY = dy;
    e.modifierFlags = flags;
    e.timestamp = now();
    return e;
}

double Event::doubleClickInterval() {
    return Application::shared().doubleClickInterval();
}

Point Event::mouseLocation() {
    return Application::shared().mouseLocation();
}

uint64_t Event::currentModifierFlags() {
    return Application::shared().currentModifierFlags();
}

namespace KeyCode {

uint16_t fromLinuxKeyCode(int c) {
    // Linux input-event codes (linux/input-event-codes.h) to virtual key codes.
    static const uint16_t table[] = {
        /*0*/ Unknown, Escape, Digit1, Digit2, Digit3, Digit4, Digit5, Digit6, Digit7, Digit8,
        /*10*/ Digit9, Digit0, Minus, Equal, Delete, Tab, Q, W, E, R,
        /*20*/ T, Y, U, I, O, P, LeftBracket, RightBracket, Return, Command /*left ctrl*/,
        /*30*/ A, S, D, F, G, H, J, K, L, Semicolon,
        /*40*/ Quote, Grave, Shift, Backslash, Z, X, C, V, B, N,
        /*50*/ M, Comma, Period, Slash, RightShift, Unknown, Option /*left alt*/, Space, CapsLock, F1,
        /*60*/ F2, F3, F4, F5, F6, F7, F8, F9, F10, Unknown,
        /*70*/ Unknown, Unknown, Unknown, Unknown, Unknown, Unknown, Unknown, Unknown, Unknown, Unknown,
        /*80*/ Unknown, Unknown, Unknown, Unknown, Unknown, Unknown, Unknown, F11, F12, Unknown,
        /*90*/ Unknown, Unknown, Unknown, Unknown, Unknown, Unknown, KeypadEnter, Command /*right ctrl*/, Slash, Unknown,
        /*100*/ RightOption, Unknown, Home, UpArrow, PageUp, LeftArrow, RightArrow, End, DownArrow, PageDown,
        /*110*/ Unknown, ForwardDelete,
    };
    // Must come before the range check, because the table ends at 111 and these two codes would
    // otherwise come out as Unknown.
    if (c == 125 || c == 126) return Control;  // the Super keys stand for Control
    if (c < 0 || c >= static_cast<int>(sizeof table / sizeof table[0])) return Unknown;
    return table[c];
}

// Finds the key that types a character on a US layout. Shifted and unshifted characters share a
// key, so '1' and '!' both give Digit1, and the caller has to supply the Shift flag itself.
// Characters without an entry, such as accented letters, give Unknown.
uint16_t forCharacter(char32_t ch) {
    // Folds ASCII capitals to lower case so that the switch needs one case per letter.
    if (ch >= 'A' && ch <= 'Z') ch = ch - 'A' + 'a';
    switch (ch) {
        case 'a': return A; case 'b': return B; case 'c': return C; case 'd': return D; case 'e': return E;
        case 'f': return F; case 'g': return G; case 'h': return H; case 'i': return I; case 'j': return J;
        case 'k': return K; case 'l': return L; case 'm': return M; case 'n': return N; case 'o': return O;
        case 'p': return P; case 'q': return Q; case 'r': return R; case 's': return S; case 't': return T;
        case 'u': return U; case 'v': return V; case 'w': return W; case 'x': return X; case 'y': return Y;
        case 'z': return Z;
        case '1': case '!': return Digit1; case '2': case '@': return Digit2; case '3': case '#': return Digit3;
        case '4': case '$': return Digit4; case '5': case '%': return Digit5; case '6': case '^': return Digit6;
        case '7': case '&': return Digit7; case '8': case '*': return Digit8; case '9': case '(': return Digit9;
        case '0': case ')': return Digit0;
        case '-': case '_': return Minus; case '=': case '+': return Equal;
        case '[': case '{': return LeftBracket; case ']': case '}': return RightBracket;
        case ';': case ':': return Semicolon; case '\'': case '"': return Quote;
        case ',': case '<': return Comma; case '.': case '>': return Period; case '/': case '?': return Slash;
        case '\\': case '|': return Backslash; case '`': case '~': return Grave;
        case ' ': return Space; case '\r': case '\n': return Return; case '\t': return Tab;
        case 0x1b: return Escape; case 0x7f: case 0x08: return Delete;
        default: return Unknown;
    }
}

}  // namespace KeyCode

}  // namespace appkit
