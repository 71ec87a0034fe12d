#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "control/toolkit/ButtonVariants.h"
#include "control/toolkit/CustomButton.h"
#include "control/toolkit/CustomNSTextView.h"
#include "platform/appkit/ViewController.h"

namespace zelmar {

class MixerInputWindow;

// The labels of the input section of the mixer side column ("Analog Level", "Trim/Gain",
// "Input Settings"), placed level with the controls of the first strip's input block.
class InputSidebar : public CustomNSView {
public:
    explicit InputSidebar(appkit::Rect frame = {});

    std::shared_ptr<CustomNSTextView> analogLevelLabel;
    std::shared_ptr<CustomNSTextView> timeGainLabel;
    std::shared_ptr<CustomNSTextView> inputSettingsLabel;

    bool isFlipped() const override { return true; }
    void layout() override;
};

// The column left of the mixer page: row labels level with the strips' blocks, a button per
// further mix that shows or hides its blocks in every strip, a pre-fader switch per shown mix,
// and the "Channel View" button that opens the mixer input window. Flipped.
class MixerSidebar : public CustomNSView {
public:
    // Builds the fixed parts and the input window (the frame given is replaced: 74 × 300).
    static std::shared_ptr<MixerSidebar> make(appkit::Rect frame = {});
    explicit MixerSidebar(appkit::Rect frame = {});

    std::shared_ptr<InputSidebar> inputSidebar;
    std::shared_ptr<CustomButton> hideMixerInputButton;
    std::shared_ptr<MixerInputWindow> mixerInputWindow;
    std::shared_ptr<appkit::WindowController> mixerInputController;
    std::shared_ptr<CustomNSTextView> panLabel, fadeLabel, muteSoloLabel, monoStereoLabel;
    // One entry per further mix; index i stands for mix i + 1 ("Mixer 2" first, "FX Send" last).
    std::vector<std::shared_ptr<CustomNSTextView>> mixerLabels;
    std::vector<std::shared_ptr<CustomNSTextView>> preLabels;
    std::vector<std::shared_ptr<SquareCircleButton>> preButtons;
    std::vector<std::shared_ptr<CustomNSTextView>> mixerButtonLabels;
    std::vector<std::shared_ptr<SquareCircleButton>> mixerButtons;
    double meterBlockHeight = 91;
    double inputBlockHeight = 151;
    double auxBlockHeight = 101;

    bool isFlipped() const override { return true; }
    // Rebuilds the rows of the further mixes for the first device (all shown), binds each Pre
    // dot to its mix's pre-fader switch (the first device's shown, every device's written), and
    // refreshes the input window's picker.
    void populate();
    // Lays out (the Pre dots follow their switches themselves).
    void hardwareSync();
    void layout() override;
    void drawRect(const appkit::Rect& dirtyRect) override;
    // Opens the input window beside the column (true) or hides it (false).
    void showMixerInputWindow(bool show);
    // y of the first row of the further mixes and of the input section; 1 without a mixer page.
    double positionofFirstMixer() const;
    double positionofInputBlock() const;

private:
    void build();
    // What every click of the column's buttons does: its own action, then the snapshot's dirty
    // mark and the layout.
    void clicked(const std::function<void()>& action);
};

}  // namespace zelmar
