/*
 * Builds a controller's view on first request and keeps the view's link back to its controller in
 * step. view() runs loadView(), whose interface file delivers the view through the "view" outlet
 * to setView(), and then calls viewDidLoad(). The window controller forwards to its window, if it
 * has one.
 */
#include "platform/appkit/ViewController.h"

#include <cstdio>

#include "platform/appkit/InterfaceFile.h"
#include "platform/appkit/Window.h"

namespace appkit {

ViewController::ViewController(std::string nibName) : nibName_(std::move(nibName)) {
    registerViewOutlet();
}

ViewController::~ViewController() {
    // The view may outlive this controller or already belong to another, whose link must stay.
    if (view_ && view_->viewController() == this) view_->setViewController(nullptr);
}

void ViewController::registerViewOutlet() {
    setOutlet("view", [this](const std::shared_ptr<Object>& o) {
        if (auto v = std::dynamic_pointer_cast<View>(o)) setView(v);
    });
}

std::shared_ptr<View> ViewController::view() {
    if (!view_ && !loading_) {
        // A view() call made during loadView() returns what is there, possibly null, instead of
        // loading again.
        loading_ = true;
        loadView();
        loading_ = false;
        // With no name or a failed load, an empty view stands in before viewDidLoad() runs.
        if (!view_) setView(std::make_shared<View>());
        viewDidLoad();
    }
    return view_;
}

void ViewController::setView(const std::shared_ptr<View>& v) {
    if (view_ && view_->viewController() == this) view_->setViewController(nullptr);
    view_ = v;
    if (v) v->setViewController(this);
}

void ViewController::loadView() {
    if (nibName_.empty()) return;
    std::string error;
    // A shared pointer must already own the controller here, so loading cannot happen in a
    // constructor.
    auto self = std::static_pointer_cast<Object>(shared_from_this());
    interface_ = InterfaceFile::load(nibName_, self, &error);
    if (!interface_) std::fprintf(stderr, "interface file \"%s\": %s\n", nibName_.c_str(), error.c_str());
}

Responder* ViewController::nextResponder() const {
    if (Responder* r = Responder::nextResponder()) return r;
    if (!view_) return nullptr;
    if (View* s = view_->superview()) return s;
    // A window's content view: the chain goes on to the window (through its frame view).
    if (Window* w = view_->window()) return w;
    return nullptr;
}

WindowController::WindowController(std::shared_ptr<Window> window) : window_(std::move(window)) {}

void WindowController::showWindow() {
    if (window_) window_->makeKeyAndOrderFront();
}

void WindowController::close() {
    if (window_) window_->close();
}

}  // namespace appkit
