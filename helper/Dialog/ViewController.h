#pragma once

#include <memory>
#include <string>

#include "helper/Dialog/DialogWindow.h"
#include "platform/appkit/ViewController.h"

namespace zelmar::helper {

// Owns the helper's four dialog windows for the life of the process; all are made hidden at once.
// The controller has no view of its own.
class ViewController : public appkit::ViewController {
public:
    explicit ViewController(std::string nibName = {});

    std::shared_ptr<DialogWindow> defaultIODialogWindow;  // make the device the default input and output?
    std::shared_ptr<DialogWindow> firmwareWindow;         // firmware does not match the software
    std::shared_ptr<DialogWindow> noMasterWindow;         // master unit not connected
    std::shared_ptr<DialogWindow> driverDialogWindow;     // messages the driver asks for
};

}  // namespace zelmar::helper
