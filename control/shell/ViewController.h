#pragma once

#include <memory>
#include <string>

#include "control/access/ControllerAccessPoints.h"
#include "platform/appkit/ViewController.h"

namespace zelmar {

// The main window controller. The members other code reaches through the module-wide
// `viewController` are those of its access points (control/access).
class ViewController : public appkit::ViewController, public ControllerAccessPoints {
public:
    ViewController();
    ~ViewController() override;

    void closeOpenPopup() override;
    void writeHoverHelpTexts(const std::string& title, const std::string& description) override;
};

}  // namespace zelmar
