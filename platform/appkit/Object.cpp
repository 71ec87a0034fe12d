/*
 * Stores action handlers and outlet setters by name and calls them on request, and gives
 * responders their event routing. A lookup answers false for an unknown name, which lets a caller
 * try another object. dispatch() picks the method for an event's type, and a key press that a
 * responder does not handle climbs the responder chain from there.
 */
#include "platform/appkit/Object.h"

#include "platform/appkit/Application.h"
#include "platform/appkit/Responder.h"

namespace appkit {

void Object::setActionHandler(const std::string& name, Action handler) {
    if (handler)
        actions_[name] = std::move(handler);
    else
        actions_.erase(name);
}

bool Object::respondsToAction(const std::string& name) const {
    return actions_.count(name) != 0;
}

bool Object::tryToPerform(const std::string& name, Object* sender) {
    auto it = actions_.find(name);
    if (it == actions_.end()) return false;
    auto handler = it->second;  // the handler may replace itself
    handler(sender);
    return true;
}

void Object::setOutlet(const std::string& name, OutletSetter setter) {
    outlets_[name] = std::move(setter);
}

bool Object::connectOutlet(const std::string& name, const std::shared_ptr<Object>& value) {
    auto it = outlets_.find(name);
    if (it == outlets_.end()) return false;
    // The setter runs in place in the map, not from a copy as an action handler does.
    it->second(value);
    return true;
}

// A responder that does not override this passes the key on; the last one in the chain beeps, so
// an unused key is heard once.
void Responder::keyDown(Event& e) {
    if (auto* n = nextResponder())
        n->keyDown(e);
    else
        Application::shared().beep();
}

void Responder::dispatch(Event& e) {
    switch (e.type) {
        case EventType::LeftMouseDown: mouseDown(e); break;
        case EventType::LeftMouseUp: mouseUp(e); break;
        case EventType::LeftMouseDragged: mouseDragged(e); break;
        case EventType::RightMouseDown: rightMouseDown(e); break;
        case EventType::RightMouseUp: rightMouseUp(e); break;
        case EventType::RightMouseDragged: rightMouseDragged(e); break;
        case EventType::OtherMouseDown: otherMouseDown(e); break;
        case EventType::OtherMouseUp: otherMouseUp(e); break;
        // Dragging with another button is accepted and ignored; no method receives it.
        case EventType::OtherMouseDragged: break;
        case EventType::MouseMoved: mouseMoved(e); break;
        case EventType::MouseEntered: mouseEntered(e); break;
        case EventType::MouseExited: mouseExited(e); break;
        case EventType::ScrollWheel: scrollWheel(e); break;
        case EventType::KeyDown: keyDown(e); break;
        case EventType::KeyUp: keyUp(e); break;
        case EventType::FlagsChanged: flagsChanged(e); break;
    }
}

}  // namespace appkit
