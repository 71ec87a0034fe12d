#pragma once

#include <memory>

#include "control/essentials/EssentialsBlockView.h"
#include "control/toolkit/CustomImageButton.h"

namespace zelmar {

class AudioDevice;

// The block of the three system-wide buttons: Clear Meters, Talkback (held, or latched with the
// Command key) and Mute All. Talkback and Clear Meters act on the first device of the list (its
// parent device when that entry is a unit); Mute All mutes every monitor of every device.
class EssentialsControlBlock : public EssentialsBlock {
public:
    static std::shared_ptr<EssentialsControlBlock> make(const std::shared_ptr<AudioDevice>& device);
    EssentialsControlBlock();

    std::shared_ptr<CustomImageButton> clearMetersButton;
    std::shared_ptr<CustomImageMouseDownButton> talkbackButton;
    std::shared_ptr<CustomImageButton> muteOuputButton;

    void hardwareSync();
    void populate() {}

    void layout() override;
    void drawRect(const appkit::Rect& dirty) override;

private:
    void build(const std::shared_ptr<AudioDevice>& device);
    void clickTalkback();
    void clickMuteAll();
    void clickClearMeters();
};

}  // namespace zelmar
