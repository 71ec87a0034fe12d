#pragma once

#include <memory>
#include <string>

#include "platform/appkit/Responder.h"
#include "platform/appkit/View.h"

namespace appkit {

class Window;
class InterfaceFile;

// Owns a view, made on first access of view(): by loadView(), which by default loads the
// interface file named nibName() with this controller as its owner (the file connects the
// "view" outlet). The controller sits in the responder chain right after its view.
class ViewController : public Responder {
public:
    explicit ViewController(std::string nibName = {});
    ~ViewController() override;

    std::shared_ptr<View> view();
    bool isViewLoaded() const { return view_ != nullptr; }
    void setView(const std::shared_ptr<View>& v);
    const std::string& nibName() const { return nibName_; }

    virtual void loadView();
    virtual void viewDidLoad() {}
    virtual void viewWillAppear() {}
    virtual void viewDidAppear() {}
    virtual void viewWillDisappear() {}
    virtual void viewDidDisappear() {}

    std::shared_ptr<Object> representedObject() const { return represented_; }
    void setRepresentedObject(std::shared_ptr<Object> o) { represented_ = std::move(o); }

    Responder* nextResponder() const override;

protected:
    // Registers the "view" outlet; subclasses register their own outlets in their constructor.
    void registerViewOutlet();

private:
    std::string nibName_;
    std::shared_ptr<View> view_;
    std::shared_ptr<Object> represented_;
    std::shared_ptr<InterfaceFile> interface_;
    bool loading_ = false;
};

// Holds a window (and keeps it alive) for the code that shows it.
class WindowController : public Responder {
public:
    explicit WindowController(std::shared_ptr<Window> window = nullptr);
    std::shared_ptr<Window> window() const { return window_; }
    void setWindow(std::shared_ptr<Window> w) { window_ = std::move(w); }
    void showWindow();
    void close();

private:
    std::shared_ptr<Window> window_;
};

}  // namespace appkit
