#pragma once

#include <memory>

#include "control/essentials/EssentialsBlockView.h"
#include "control/toolkit/CustomImageButton.h"

namespace zelmar {

class ButtonBinding;
class MenuBinding;
class CoreAudioSpeakerSetProperty;
class CoreAudioTripletProperty;
class CoreAudioNestedProperty;

// Layout of the speaker-set buttons, in points.
struct AltDimensions {
    static constexpr double buttonWidth = 40;
    static constexpr double buttonHeight = 22;
    static constexpr double buttonMargin = 7;
    static constexpr double topMargin = 38;
    static constexpr double rightMargin = 30;
};

// The speaker sets that the main output feeds ("ZFDs" element 3): two or three image buttons,
// shown while the main-output mode ("ZFog" element 1) is 2 or 3. A click plays one set alone;
// a Command-click adds or takes away its set.
class EssentialsSpeakerSetBlock : public EssentialsBlock {
public:
    static std::shared_ptr<EssentialsSpeakerSetBlock> make(const std::shared_ptr<CoreAudioSpeakerSetProperty>& speakerSet,
                                                           const std::shared_ptr<CoreAudioTripletProperty>& mainOutMode);
    EssentialsSpeakerSetBlock(const std::shared_ptr<CoreAudioSpeakerSetProperty>& speakerSet,
                              const std::shared_ptr<CoreAudioTripletProperty>& mainOutMode);

    std::shared_ptr<CustomTextView> channelLabel;
    std::shared_ptr<CustomImageButton> mainButton;
    std::shared_ptr<CustomImageButton> alt1Button;
    std::shared_ptr<CustomImageButton> alt2Button;
    // The three buttons bound to their sets of the mask, in the order above.
    std::vector<std::shared_ptr<ButtonBinding>> setBindings;
    const double textSize = 9;
    const std::shared_ptr<CoreAudioSpeakerSetProperty> speakerSetMask;
    const std::shared_ptr<CoreAudioTripletProperty> mainOutMode;

    virtual void updateMainOutMode();
    // Shows or hides the block by the main-output mode (the buttons follow the mask and the mode
    // themselves) and lays out its holder.
    void hardwareSync();

    void drawRect(const appkit::Rect& dirty) override;

private:
    void build();
};

// The alternate output: its source menu ("ZFrO" element 2, output scope), a speaker icon and a
// stereo meter.
class EssentialsAltSourceBlock : public EssentialsBlock {
public:
    static std::shared_ptr<EssentialsAltSourceBlock> make(const std::shared_ptr<CoreAudioNestedProperty>& master);
    explicit EssentialsAltSourceBlock(const std::shared_ptr<CoreAudioNestedProperty>& master);

    const std::shared_ptr<CoreAudioNestedProperty> master;
    std::shared_ptr<CustomTextView> channelLabel;
    appkit::Image micImage;
    std::shared_ptr<CustomMenuButton> inputSelectButton;
    // The menu, bound to the source; a refused choice shows the kept source at once.
    std::shared_ptr<MenuBinding> sourceBinding;
    const double textSize = 9;

    // The menu is in the block only while the source reads.
    virtual void hardwareSync();

    void drawRect(const appkit::Rect& dirty) override;

private:
    void build();
};

// One block place of a device's monitor strip holding a speaker-set block and an alternate-source
// block, of which it shows the one the main-output mode calls for.
class EssentialsAltBlock : public EssentialsBlock {
public:
    static std::shared_ptr<EssentialsAltBlock> make(const std::shared_ptr<CoreAudioSpeakerSetProperty>& speakerset,
                                                    const std::shared_ptr<CoreAudioTripletProperty>& mainOutMode,
                                                    const std::shared_ptr<CoreAudioNestedProperty>& altSource);
    EssentialsAltBlock() = default;

    std::shared_ptr<EssentialsSpeakerSetBlock> spk;
    std::shared_ptr<EssentialsAltSourceBlock> alt;

    // It draws nothing of its own: the block it shows paints the place.
    bool isOpaque() const override { return false; }
    void layout() override;
};

}  // namespace zelmar
