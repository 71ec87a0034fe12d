#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "control/io/MonitorDefinitions.h"
#include "control/toolkit/CustomButton.h"
#include "control/toolkit/CustomImageButton.h"
#include "control/toolkit/CustomMenuButton.h"
#include "device-model/ChangeSubscription.h"
#include "platform/appkit/Image.h"

namespace zelmar {

class AudioDevice;
class ButtonBinding;
class CoreAudioNestedProperty;
class CoreAudioSpeakerSetProperty;
class CoreAudioTripletProperty;
class MenuBinding;

// The block under a unit's main monitor block that follows the main output mode: with two or
// three speaker sets ("ZFog" 2 or 3) one toggle per set, bound to the speaker-set mask (a plain
// click selects one set, a Command-click adds or removes one); with any other mode the source menu
// of the alternate output, captioned "Alt". Hidden while neither face has anything to show.
// 148 x 49, flipped.
class SpeakerSetBlock : public CustomNSView {
public:
    static std::shared_ptr<SpeakerSetBlock> make(const std::shared_ptr<CoreAudioNestedProperty>& source,
                                                 EOutputDisplaySetup displayConfiguration, int64_t deviceIndex,
                                                 const std::shared_ptr<CoreAudioSpeakerSetProperty>& speakerSet,
                                                 const std::shared_ptr<CoreAudioTripletProperty>& mainOutMode);
    SpeakerSetBlock(std::shared_ptr<CoreAudioNestedProperty> source, int64_t deviceIndex,
                    std::shared_ptr<CoreAudioSpeakerSetProperty> speakerSet,
                    std::shared_ptr<CoreAudioTripletProperty> mainOutMode);

    int64_t deviceIndex = 0;
    appkit::Image iconImage;
    std::shared_ptr<CustomMenuButton> inputSelectButton;
    std::shared_ptr<CustomImageButton> mainButton;
    std::shared_ptr<CustomImageButton> alt1Button;
    std::shared_ptr<CustomImageButton> alt2Button;
    // The three buttons bound to their sets of the mask, in the order above.
    std::vector<std::shared_ptr<ButtonBinding>> setBindings;
    std::shared_ptr<CoreAudioNestedProperty> source;
    // The menu bound to the alternate output's source.
    std::shared_ptr<MenuBinding> sourceBinding;
    std::shared_ptr<CoreAudioSpeakerSetProperty> speakerSetMask;
    std::shared_ptr<CoreAudioTripletProperty> mainOutMode;

    // The device whose speaker sets the block shows (the owner of its mask), while it is there.
    std::shared_ptr<AudioDevice> ownerDevice() const;
    // Offline while that device is gone or its offline flag is set or does not read.
    void updateOffline();
    void hardwareSync();
    // Shows the face of the current main output mode; an unread mode leaves the buttons.
    void updateMainOutMode();
    bool needsToBeHidden() const;
    // The mode reads 2 or 3.
    bool isSpeakerSetBlock() const;
    double blockHeight() const;

    bool isFlipped() const override { return true; }
    void drawRect(const appkit::Rect& dirtyRect) override;

private:
    void build();
    std::optional<uint32_t> mode() const;
    // What the block follows; ends with it.
    ChangeSubscriptions subscriptions_;
};

}  // namespace zelmar
