#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "control/toolkit/ButtonVariants.h"
#include "control/toolkit/CustomButton.h"
#include "control/toolkit/CustomImageButton.h"
#include "control/toolkit/CustomMenuButton.h"
#include "control/toolkit/CustomNSTextView.h"
#include "control/toolkit/CustomNSView.h"
#include "control/toolkit/CustomTextView.h"
#include "device-model/ChangeSubscription.h"
#include "platform/appkit/Image.h"

namespace zelmar {

class AudioDevice;
class ButtonBinding;
class CoreAudioTripletProperty;
class MenuBinding;

// One unit's settings panel in the device settings column: the model icon, the Device button
// (the unit's name; a click makes the unit identify itself), the output format and level rows,
// the optical format rows (on the larger interface its two optical ports instead of the optical
// in and out and the alternate level), the analog-in to optical-out switch and, while the unit
// is offline, the button that removes it. Bound once to its unit by populate: the menus and the
// switch show and write the unit's values through their bindings, and the unit's property
// callbacks keep the rows' visibility and stacking current.
class DeviceSettingsView : public CustomNSView {
public:
    // Builds the panel and registers it with its buttons.
    static std::shared_ptr<DeviceSettingsView> make();
    DeviceSettingsView();

    // The unit shown; absent until populate. An entry that is not a unit is shown as the first
    // unit of its system.
    std::shared_ptr<AudioDevice> device;
    // Top edge of the model icon; 0 until the first sync.
    double imageYPos = 0;
    std::shared_ptr<CustomTextView> header;
    std::optional<appkit::Image> iconImage;
    std::shared_ptr<CustomButton> systemIDButton;
    std::shared_ptr<CustomNSTextView> mainOutputFormatLabel;
    std::shared_ptr<CustomMenuButton> mainOutputFormatButton;
    std::shared_ptr<CustomNSTextView> mainOutputLevelLabel;
    std::shared_ptr<CustomMenuButton> mainOutputLevelButton;
    std::shared_ptr<CustomNSTextView> altOutputLevelLabel;
    std::shared_ptr<CustomMenuButton> altOutputLevelButton;
    std::shared_ptr<CustomNSTextView> opticalInFormatLabel;
    std::shared_ptr<CustomMenuButton> opticalInFormatButton;
    std::shared_ptr<CustomNSTextView> opticalOutFormatLabel;
    std::shared_ptr<CustomMenuButton> opticalOutFormatButton;
    std::shared_ptr<CustomNSTextView> optical1FormatLabel;
    std::shared_ptr<CustomMenuButton> optical1FormatButton;
    std::shared_ptr<CustomNSTextView> optical2FormatLabel;
    std::shared_ptr<CustomMenuButton> optical2FormatButton;
    std::shared_ptr<CustomNSTextView> analogInOptOutLabel;
    std::shared_ptr<SquareCircleButton> analogInOptOutButton;
    std::shared_ptr<CustomImageButton> trashDeviceButton;

    // Binds the panel to a unit: fills the menus and binds them and the switch to the unit's
    // values, registers the change callbacks and syncs.
    void populate(const std::shared_ptr<AudioDevice>& unit);
    // Shows the unit's name and icon, shows or hides the rows and stacks the visible ones.
    void hardwareSync();
    // Sets the panel's height from its visible buttons.
    void layout() override;
    void drawRect(const appkit::Rect& dirtyRect) override;

    // One row set up during construction.
    void addButtonAndLabel(CustomMenuButton& button, CustomNSTextView& label, const std::string& labelString,
                           const std::string& helpReference);

    // One binding per menu row, in menuRows() order, and the switch's; empty until populate.
    std::vector<std::shared_ptr<MenuBinding>> menuBindings;
    std::shared_ptr<ButtonBinding> analogInOptOutBinding;

    bool isFlipped() const override { return true; }

private:
    struct MenuRow {
        std::shared_ptr<CustomNSTextView> label;
        std::shared_ptr<CustomMenuButton> button;
        std::shared_ptr<CoreAudioTripletProperty> (AudioDevice::*property)();
    };
    // The menu rows in construction order: main format, main level, alternate level, optical in,
    // optical out, optical 1, optical 2.
    std::vector<MenuRow> menuRows() const;
    bool isLargerInterface() const;
    int unitIndex() const;
    void removeUnit();
    // What the panel follows for the unit of the last populate(): the rows' visibility and
    // stacking, the name and the offline look.
    ChangeSubscriptions populated_;
};

// Places a menu row (the caption 12 points above its button) and gives it its offline look.
void positionLabelButton(bool offline, CustomNSTextView& label, CustomMenuButton& button, double x, double y);
// Places the switch row: the switch always at x 11, its caption at x beside it with the same top.
void positionLabelButton(bool offline, CustomNSTextView* label, SquareCircleButton& button, double x, double y);

// The device settings column: one panel per entry of `audioDevices`, stacked from the top.
class DeviceSideBar : public CustomNSView {
public:
    DeviceSideBar();

    std::vector<std::shared_ptr<DeviceSettingsView>> deviceSettingsViews;

    // Discards the panels and builds one per entry of `audioDevices`, in order.
    void populate();
    // Stacks the panels, each below the ones above it, and sizes the column: its panels' width,
    // and at least the height of the mixer page's content.
    void layout() override;
    void hardwareSync();
    void drawRect(const appkit::Rect& dirtyRect) override;
    bool isFlipped() const override { return true; }
};

}  // namespace zelmar
