/*
 * Makes the four dialog windows through one function, so they share a 500 by 150 content size and
 * the standard dialog style, whatever message each shows.
 */
#include "helper/Dialog/ViewController.h"

namespace zelmar::helper {

namespace {
std::shared_ptr<DialogWindow> makeDialogWindow() {
    return DialogWindow::make({0, 0, 500, 150}, DialogWindow::kStyle, 2, false);
}
}  // namespace

ViewController::ViewController(std::string nibName)
    : appkit::ViewController(std::move(nibName)),
      defaultIODialogWindow(makeDialogWindow()),
      firmwareWindow(makeDialogWindow()),
      noMasterWindow(makeDialogWindow()),
      driverDialogWindow(makeDialogWindow()) {}

}  // namespace zelmar::helper
