#pragma once

#include <memory>

#include "control/essentials/EssentialsBlockView.h"
#include "control/toolkit/CustomImageButton.h"
#include "control/toolkit/CustomNSTextView.h"

namespace zelmar {

class AudioDevice;

// The block that names one unit: its display name, a picture of its model, the offline cover,
// and on the first unit of a system the button that switches the window's orientation. Unlike
// the other blocks it is not flipped: its parts are placed up from the bottom edge.
class EssentialsStatusBlock : public EssentialsBlock {
public:
    static std::shared_ptr<EssentialsStatusBlock> make(const std::shared_ptr<AudioDevice>& device);
    explicit EssentialsStatusBlock(const std::shared_ptr<AudioDevice>& device);

    std::shared_ptr<CustomImageButton> alignmentButton;
    std::shared_ptr<CustomNSTextView> deviceLabel;
    appkit::Image iconImage;
    std::weak_ptr<AudioDevice> master;
    const std::shared_ptr<AudioDevice> device;

    void hardwareSync();
    // Where the model picture is drawn: centred on x 50 with its top edge at y 81.
    appkit::Rect pictureRect() const;

    void layout() override;
    bool isFlipped() const override { return false; }
    // The orientation button: the window takes the button's state as its orientation.
    void orientationClicked();
    void drawRect(const appkit::Rect& dirty) override;

private:
    void build();
};

}  // namespace zelmar
