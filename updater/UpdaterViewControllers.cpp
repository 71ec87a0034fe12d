/*
 * Connects the updater's screens to their interface files and to the application delegate.
 * Constructors bind outlet and action names to fields and methods, and button presses go on to the
 * AppDelegate, looked up anew at each press. MainUpdaterViewController::loadView() puts a versions
 * view into each of its two boxes and keeps the controllers by kind. Outlets can be null, so the
 * main view's methods test the ones they depend on.
 */
#include "updater/UpdaterViewControllers.h"

#include <cmath>

#include "updater/AppDelegate.h"
#include "platform/appkit/Application.h"
#include "platform/appkit/InterfaceFile.h"

namespace updater {

using namespace appkit;

namespace {

// The setter keeps a reference to `field`, so the field must live as long as the object it is
// registered on; here it is a member of that same controller. An object of another type fails the
// cast and leaves the field empty.
template <typename T>
void weakOutlet(Object& o, const std::string& name, std::weak_ptr<T>& field) {
    o.setOutlet(name, [&field](const std::shared_ptr<Object>& v) { field = std::dynamic_pointer_cast<T>(v); });
}
// The same binding, but the field shares ownership, so the object lives on even if its parent view
// lets it go.
template <typename T>
void strongOutlet(Object& o, const std::string& name, std::shared_ptr<T>& field) {
    o.setOutlet(name, [&field](const std::shared_ptr<Object>& v) { field = std::dynamic_pointer_cast<T>(v); });
}

// The updater's delegate, when the application's delegate is one.
std::shared_ptr<AppDelegate> updaterDelegate() {
    // Null when there is no delegate or it is of another class; a button press then changes
    // nothing in the delegate.
    return std::dynamic_pointer_cast<AppDelegate>(Application::shared().delegate());
}

}  // namespace

OKBackViewController::OKBackViewController(std::string nibName) : ViewController(std::move(nibName)) {
    weakOutlet(*this, "mainText", mainText);
    weakOutlet(*this, "okButton", okButton);
    weakOutlet(*this, "backButton", backButton);
    setActionHandler("okPressed:", [this](Object*) { okPressed(); });
    setActionHandler("backPressed:", [this](Object*) { backPressed(); });
}

void OKBackViewController::okPressed() {
    if (auto d = updaterDelegate()) d->viewToNextOrPrevious(true);
}

void OKBackViewController::backPressed() {
    if (auto d = updaterDelegate()) d->viewToNextOrPrevious(false);
}

// The base constructor has already bound the prompt's text and two buttons, so only the progress
// indicator is added.
ScanningForUnitViewController::ScanningForUnitViewController() : OKBackViewController("ScanningForUnitView") {
    weakOutlet(*this, "progress", progress);
}

Disconnect2ndUnitViewController::Disconnect2ndUnitViewController() : ViewController("Disconnect2ndUnitView") {
    weakOutlet(*this, "quitButton", quitButton);
}

VersionsViewController::VersionsViewController() : ViewController("VersionsView") {
    strongOutlet(*this, "versionsBoxTitle", versionsBoxTitle);
    strongOutlet(*this, "topTitle", topTitle);
    strongOutlet(*this, "midTitle", midTitle);
    strongOutlet(*this, "bottomTitle", bottomTitle);
    strongOutlet(*this, "topVersionText", topVersionText);
    strongOutlet(*this, "midVersionText", midVersionText);
    strongOutlet(*this, "bottomVersionText", bottomVersionText);
}

MainUpdaterViewController::MainUpdaterViewController() : ViewController("MainUpdaterView") {
    strongOutlet(*this, "inUnitBox", inUnitBox);
    strongOutlet(*this, "inFilesBox", inFilesBox);
    strongOutlet(*this, "progressBar", progressBar);
    strongOutlet(*this, "progressLabel", progressLabel);
    strongOutlet(*this, "updateButton", updateButton);
    strongOutlet(*this, "noUpdateRequiredLabel", noUpdateRequiredLabel);
    strongOutlet(*this, "quitButton", quitButton);
    strongOutlet(*this, "forceUpdateMenu", forceUpdateMenu);
    setActionHandler("updateButtonPressed:", [this](Object*) { updateButtonPressed(); });
    // A sender that is not a menu item arrives as null. It then matches no entry, so all are
    // switched off and the button is hidden.
    setActionHandler("forceUpdateSelectionChanged:",
                     [this](Object* sender) { forceUpdateSelectionChanged(dynamic_cast<MenuItem*>(sender)); });
}

void MainUpdaterViewController::loadView() {
    ViewController::loadView();
    if (!inUnitBox) return;
    // Measured in inUnitBox alone and used for both boxes, so the second view is centred only
    // while the boxes have equal content sizes.
    const Rect bounds = inUnitBox->contentView() ? inUnitBox->contentView()->bounds() : inUnitBox->bounds();
    const double W = bounds.size.width, H = bounds.size.height;
    if (!inFilesBox) return;
    for (VersionKind kind : {VersionKind::inHardware, VersionKind::inFiles}) {
        auto controller = std::make_shared<VersionsViewController>();
        // Asked for before the outlets are tested, because loading the view is what fills them.
        auto view = controller->view();
        if (!controller->topTitle) continue;  // the file did not load
        const Rect f = view->frame();
        controller->topTitle->setStringValue("Firmware:");
        controller->midTitle->setStringValue("FPGA:");
        controller->bottomTitle->setStringValue("Resource:");
        controller->topVersionText->setStringValue("TBD");
        controller->midVersionText->setStringValue("TBD");
        controller->bottomVersionText->setStringValue("TBD");
        // Half of the spare room goes on each side: a box 200 wide and a view 160 wide shift the
        // view by (200 - 160) * 0.5 = 20 from its own origin.
        view->setFrameOrigin({f.origin.x + (W - f.size.width) * 0.5, f.origin.y + (H - f.size.height) * 0.5});
        auto box = kind == VersionKind::inHardware ? inUnitBox : inFilesBox;
        (box->contentView() ? box->contentView() : box)->addSubview(view);
        // The map owns the controller, which keeps its version fields reachable by kind after the
        // loop.
        versionsViewControllers[kind] = controller;
    }
}

// The display is reset before the delegate starts the update, so that progress reported during the
// start is not overwritten with "0.0%". The quit button goes away for the same stretch.
void MainUpdaterViewController::updateButtonPressed() {
    if (progressBar) progressBar->setHidden(false);
    if (progressLabel) {
        progressLabel->setHidden(false);
        progressLabel->setStringValue("0.0%");
    }
    if (quitButton) quitButton->setHidden(true);
    if (auto d = updaterDelegate()) d->startFirmwareUpdate();
}

// Makes the menu act as a radio group and lets the chosen item's tag decide: 0 hides the update
// button, another value shows and enables it.
void MainUpdaterViewController::forceUpdateSelectionChanged(MenuItem* chosen) {
    if (!forceUpdateMenu) return;
    long tag = 0;
    for (const auto& item : forceUpdateMenu->items()) {
        const bool on = item.get() == chosen;
        item->setState(on ? ControlState::On : ControlState::Off);
        if (on) tag = item->tag();
    }
    if (!updateButton) return;
    updateButton->setTitle("Force Update");
    // The longer title widens the button leftwards (it sits at the right edge): never cut.
    if (const Rect f = updateButton->frame(); updateButton->fittingWidth() > f.width()) {
        // Rounded up to whole units with the right edge held: a button at x 300, 100 wide, that
        // needs 120.4 becomes 121 wide at x 279, still ending at 400.
        const double w = std::ceil(updateButton->fittingWidth());
        updateButton->setFrame({f.maxX() - w, f.y(), w, f.height()});
    }
    if (tag != 0) {
        updateButton->setHidden(false);
        updateButton->setEnabled(true);
    } else {
        updateButton->setHidden(true);
    }
}

void registerUpdaterInterfaceClasses() {
    // Versions boxes are plain views; the class name is offered so files may name it.
    InterfaceFile::registerClass("VersionsView", [] { return std::make_shared<View>(); });
}

}  // namespace updater
