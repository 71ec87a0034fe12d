#pragma once

#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "device-model/AudioDevice.h"
#include "device-model/AudioSubDevice.h"
#include "device-model/MeterClock.h"
#include "control/toolkit/ButtonVariants.h"
#include "control/toolkit/CustomButton.h"
#include "control/toolkit/CustomImageButton.h"
#include "control/toolkit/CustomNSTextView.h"
#include "control/toolkit/CustomNSView.h"
#include "control/toolkit/CustomSlider.h"
#include "control/toolkit/CustomTextView.h"
#include "control/toolkit/CustomMenuButton.h"
#include "control/toolkit/ImageViews.h"
#include "control/toolkit/MeterBlocks.h"
#include "control/toolkit/TripleCustomButton.h"
#include "platform/appkit/ScrollView.h"
#include "platform/appkit/Window.h"

namespace zelmar {

// The first system device of the audio hardware and its first unit.
struct GalleryUnit {
    std::shared_ptr<AudioDevice> device;
    std::shared_ptr<AudioSubDevice> unit;
};
std::optional<GalleryUnit> findFirstUnit();

// A window with every control of the toolkit, each bound to a live setting of input 1 of the
// unit (or of mix 1 for the fader, pan and mute): a change made in the window is written to the
// device, and a change the device reports moves the control.
class ToolkitGallery {
public:
    explicit ToolkitGallery(GalleryUnit unit);
    ~ToolkitGallery();

    std::shared_ptr<appkit::Window> window;
    std::shared_ptr<CustomNSView> content;

    // Input 1: preamp gain knob with its readout, trim dial with its number entry.
    std::shared_ptr<CustomSlider> gainKnob;
    std::shared_ptr<CustomTextView_Gain> gainReadout;
    std::shared_ptr<CustomSlider> trimKnob;
    std::shared_ptr<CustomTextView_Gain> trimField;
    // Mix 1, input 1: fader with its readout, pan.
    std::shared_ptr<FaderSlider> fader;
    std::shared_ptr<CustomTextView_Gain> faderReadout;
    std::shared_ptr<PanSlider> pan;
    // Buttons: phantom power, mute (mix 1), solo, high-pass filter, polarity, stereo link.
    std::shared_ptr<CustomButton> phantomButton;
    std::shared_ptr<TripleCustomButton> muteButton;
    std::shared_ptr<TripleCustomButton> soloButton;
    std::shared_ptr<CustomButton> highPassButton;
    std::shared_ptr<DecoratedCustomButton> polarityButton;
    std::shared_ptr<CustomImageButton> stereoLinkButton;
    std::shared_ptr<CustomImageMouseDownButton> holdButton;
    // Views: an image view, a block shown offline, a scroll view with the custom scroller.
    std::shared_ptr<CustomImageView> imageView;
    std::shared_ptr<CustomNSView> offlineBlock;
    std::shared_ptr<appkit::ScrollView> scrollView;
    // The unit's clock source in a menu button; live meters of inputs 1 and 2, output 1 and the
    // monitor outputs, fed from the unit's meter block every 0.05 s.
    std::shared_ptr<CustomMenuButton> clockMenu;
    std::vector<std::shared_ptr<MeterBlock>> inputMeterBlocks;
    std::shared_ptr<OutputMeterBlock> outputMeterBlock;
    std::shared_ptr<MonitorMeterBlock> monitorMeterBlock;
    // Moves the unit's current meter data into the meters (the meter tick's callback).
    void updateMeters();

    const GalleryUnit& unit() const { return unit_; }

    static constexpr double kWidth = 680;
    static constexpr double kHeight = 560;

private:
    // What callbacks that may outlive the gallery hold, weakly, to reach it.
    std::shared_ptr<ToolkitGallery* const> self_ = std::make_shared<ToolkitGallery* const>(this);
    struct Bindings;
    void build();
    void buildClockAndMeters();
    GalleryUnit unit_;
    std::unique_ptr<Bindings> bindings_;
    // The gallery shows live meters: the meter tick runs while it does.
    std::unique_ptr<MeterClock::Consumer> meterConsumer_;
};

}  // namespace zelmar
