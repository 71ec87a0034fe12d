#pragma once

#include "platform/appkit/Event.h"
#include "platform/appkit/Object.h"

namespace appkit {

// Something that takes events. An event a responder does not handle goes to its next
// responder; a key-down that nothing handles ends in a beep.
class Responder : public Object {
public:
    virtual Responder* nextResponder() const { return nextResponder_; }
    void setNextResponder(Responder* r) { nextResponder_ = r; }

    virtual void mouseDown(Event& e) { forward(&Responder::mouseDown, e); }
    virtual void mouseUp(Event& e) { forward(&Responder::mouseUp, e); }
    virtual void mouseDragged(Event& e) { forward(&Responder::mouseDragged, e); }
    virtual void rightMouseDown(Event& e) { forward(&Responder::rightMouseDown, e); }
    virtual void rightMouseUp(Event& e) { forward(&Responder::rightMouseUp, e); }
    virtual void rightMouseDragged(Event& e) { forward(&Responder::rightMouseDragged, e); }
    virtual void otherMouseDown(Event& e) { forward(&Responder::otherMouseDown, e); }
    virtual void otherMouseUp(Event& e) { forward(&Responder::otherMouseUp, e); }
    virtual void mouseMoved(Event& e) { forward(&Responder::mouseMoved, e); }
    virtual void mouseEntered(Event& e) { forward(&Responder::mouseEntered, e); }
    virtual void mouseExited(Event& e) { forward(&Responder::mouseExited, e); }
    virtual void scrollWheel(Event& e) { forward(&Responder::scrollWheel, e); }
    virtual void keyDown(Event& e);
    virtual void keyUp(Event& e) { forward(&Responder::keyUp, e); }
    virtual void flagsChanged(Event& e) { forward(&Responder::flagsChanged, e); }
    // Command-key combinations, offered before any keyDown; answers whether handled.
    virtual bool performKeyEquivalent(Event&) { return false; }

    virtual bool acceptsFirstResponder() const { return false; }
    virtual bool becomeFirstResponder() { return true; }
    virtual bool resignFirstResponder() { return true; }

    // Sends the event to the handler for its type.
    void dispatch(Event& e);

private:
    void forward(void (Responder::*handler)(Event&), Event& e) {
        if (auto* n = nextResponder()) (n->*handler)(e);
    }
    Responder* nextResponder_ = nullptr;
};

}  // namespace appkit
