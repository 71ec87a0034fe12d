#pragma once

#include <memory>
#include <string>
#include <vector>

#include "control/toolkit/CustomButton.h"
#include "control/toolkit/CustomMenuButton.h"
#include "control/toolkit/CustomSlider.h"
#include "control/toolkit/CustomTextView.h"
#include "control/toolkit/Meter.h"
#include "device-model/ChangeSubscription.h"
#include "platform/appkit/Image.h"
#include "platform/appkit/Palette.h"
#include "platform/appkit/TextField.h"

namespace zelmar {

class AudioDevice;
class AudioObject;
class AudioInputChannel;
class ButtonBinding;
class FieldBinding;
class TextBinding;
class MenuBinding;
class SliderBinding;

// The side of the small square switches of the Essentials channel and monitor blocks.
inline constexpr int smallButtonSize = 10;

// The tile colours every Essentials block shares: the block background under a black title strip.
inline appkit::Color essentialsBlockBackground() { return appkit::palette::windowBackground(); }
// Fills the dirty rectangle with the block background and the title strip across the top in black.
void drawEssentialsBlockBackground(const appkit::Rect& dirty, double blockWidth);
// The device that answers a device's or unit's system-wide settings (talkback, clear-peaks,
// control focus): the parent of a unit, the device itself otherwise; absent for none.
std::shared_ptr<AudioDevice> systemDeviceOf(const std::shared_ptr<AudioDevice>& device);
// The system device of the first entry of the device list; absent while the list is empty.
std::shared_ptr<AudioDevice> firstSystemDevice();
// Rings the knob while the hardware knob's focus (the control focus of `owner`, a device or unit)
// is on `focusNumber`; the knob is redrawn only when the ring changes.
void showKnobFocus(CustomSlider& knob, std::optional<int> focusNumber, const std::shared_ptr<AudioObject>& owner);
// Draws an icon at its own size, cut to whole points, at `origin` of a flipped block.
void drawEssentialsIcon(const appkit::Image& image, appkit::Point origin);

// Base of every tile of the Essentials window: a slot for the block's level meter (which the
// application's meter update feeds), flipped coordinates, and a drag on the block's background
// moves the whole window.
class EssentialsBlock : public CustomNSView {
public:
    EssentialsBlock() : CustomNSView(appkit::zeroRect()) {}

    std::shared_ptr<Meter> meter;
    bool isSpeakerSetBlock = false;

    bool isFlipped() const override { return true; }
    bool mouseDownCanMoveWindow() const override { return true; }
    // A tile paints its background over the whole block: a meter's change is drawn from the tile
    // up, not from the window's background through every view above it.
    bool isOpaque() const override { return true; }

protected:
    // What the block follows; ends with it.
    ChangeSubscriptions subscriptions_;
};

// The Essentials strip of one analog input: name, input type, preamp gain with its value, six
// switches and a meter, in one 100 × 128 block. Its menu, knob and switches are bound to the
// channel's settings and follow them, and so is its name; hardwareSync shows the rest (icon, knob
// picture, focus ring). It writes the channel only on a user action.
class EssentialsChannelBlock : public EssentialsBlock, public appkit::TextFieldDelegate {
public:
    static std::shared_ptr<EssentialsChannelBlock> make(const std::shared_ptr<AudioInputChannel>& channel, int index);
    EssentialsChannelBlock(const std::shared_ptr<AudioInputChannel>& channel, int index);

    const std::shared_ptr<AudioInputChannel> channel;
    const int channelIndex;
    std::shared_ptr<CustomTextView> channelLabel;
    // The name field bound to the channel's name.
    std::shared_ptr<TextBinding> nameBinding;
    std::shared_ptr<CustomTextView_Gain> gainLabel;
    appkit::Image micImage;
    std::shared_ptr<CustomMenuButton> inputSelectButton;
    // The input type's menu, bound to the channel's input type.
    std::shared_ptr<MenuBinding> inputTypeBinding;
    std::shared_ptr<CustomSlider> gainKnob;
    // The knob bound to the setting it stands for (gain or trim).
    std::shared_ptr<SliderBinding> gainBinding;
    std::shared_ptr<FieldBinding> gainFieldBinding;
    std::shared_ptr<CustomButton> phantomPowerButton;
    std::shared_ptr<CustomButton> softLimitButton;
    std::shared_ptr<CustomButton> groupButton;
    std::shared_ptr<CustomButton> phaseInvertButton;
    std::shared_ptr<CustomButton> hiPassButton;
    std::shared_ptr<CustomButton> insertButton;
    // The six switches, each bound to its setting.
    std::vector<std::shared_ptr<ButtonBinding>> switchBindings;
    const bool isLeft;
    const double textSize = 9;

    void hardwareSync();
    void channelLabelAction();
    void gainLabelAction();

    void controlTextDidEndEditing(appkit::TextField& field, int movement) override;
    void drawRect(const appkit::Rect& dirty) override;

private:
    void build();
    // Ends editing in the block's window by giving the keyboard to the Essentials view.
    void endEditing();
    // Whether the action of a field ran for the editing session that is ending.
    bool actionRanInSession_ = false;
};

}  // namespace zelmar
