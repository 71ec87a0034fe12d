#pragma once

#include <string>

#include "platform/appkit/Image.h"
#include "platform/appkit/PopUpButton.h"

namespace zelmar {

// The cell of a CustomPopUpButton: draws no bezel, so the button shows only its image and title.
class CustomPopUpCell {
public:
    void drawBezelWithFrame(const appkit::Rect&, appkit::View&) const {}
};

// A platform pop-up button drawn only from two images (the alternate one while on), without a
// bezel, exactly as large as its on image.
class CustomPopUpButton : public appkit::PopUpButton {
public:
    explicit CustomPopUpButton(appkit::Rect frame) : PopUpButton(frame) {}
    CustomPopUpButton(appkit::Rect frame, const std::string& name, const std::string& offFile, const std::string& onFile);

    const std::string& title() const { return title_; }
    bool isOn() const { return on_; }
    void setOn(bool on) {
        on_ = on;
        setNeedsDisplay(true);
    }
    bool isBordered() const { return false; }
    void drawRect(const appkit::Rect& dirty) override;

private:
    CustomPopUpCell cell_;
    std::string title_;
    appkit::Image image_, alternateImage_;
    bool on_ = false;
};

}  // namespace zelmar
