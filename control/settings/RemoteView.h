#pragma once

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
#include "device-model/ChangeSubscription.h"

namespace zelmar {

class AudioDevice;
class MenuBinding;

// A heading laid over a whole view: drawn in front, yet the clicks go to what lies beneath it.
class AssignmentHeading : public CustomNSTextView {
public:
    using CustomNSTextView::CustomNSTextView;
    appkit::View* hitTest(appkit::Point) override { return nullptr; }
};

// The front-panel assignment section of one unit of the larger interface: four menus, one per
// front-panel button A to D, listing the front-panel functions of the unit's system. A choice
// stores the position of the chosen name in the unit's "ZFL8" (A at list position 0 ... D at 3);
// each menu is bound to its assignment (a refused choice shows the stored function again).
// Covered by the offline overlay while the unit is offline.
class ChoraleButtonView : public CustomNSView {
public:
    // Builds the section for `unit`, binds and fills its menus, follows the offline flag and
    // brings the overlay up to date.
    static std::shared_ptr<ChoraleButtonView> make(appkit::Rect frame, const std::shared_ptr<AudioDevice>& unit);
    ChoraleButtonView(appkit::Rect frame, const std::shared_ptr<AudioDevice>& unit);

    std::shared_ptr<AssignmentHeading> viewTitle;
    std::shared_ptr<CustomNSTextView> label_A, label_B, label_C, label_D;
    std::shared_ptr<AudioDevice> device;
    std::shared_ptr<CustomMenuButton> button_A, button_B, button_C, button_D;
    std::vector<std::shared_ptr<CustomMenuButton>> buttons;
    std::vector<std::shared_ptr<CustomNSTextView>> labels;

    // Empties a menu and fills it with the front-panel function names, in groups.
    void populateCustomButton(CustomMenuButton& button);
    // Brings the offline flag and overlay up to date from the unit.
    void updateOffline();
    bool isFlipped() const override { return true; }

private:
    std::optional<std::vector<std::string>> functionNames() const;
    std::vector<std::shared_ptr<MenuBinding>> bindings_;  // one per menu, in `buttons` order
    // What the view follows; ends with it.
    ChangeSubscriptions subscriptions_;
};

// The content of the remote window: the menus of the nine assignable controls of the hardware
// remote (buttons 1 to 4, A to D and the knob push; a menu's position in `buttons` is its
// "ZFrb" element) and, below them, one front-panel section per unit of the larger interface.
// A choice stores the position of the chosen name of the remote function list, on the system
// device (the parent of a unit); each menu is bound to its assignment (a refused choice shows the
// stored function again).
class RemoteView : public CustomNSView {
public:
    static std::shared_ptr<RemoteView> make(appkit::Rect frame);
    explicit RemoteView(appkit::Rect frame);

    const double titlebarHeight = 15;
    std::shared_ptr<AssignmentHeading> remoteWindowTitle;
    std::shared_ptr<CustomNSTextView> label_A, label_B, label_C, label_D, label_1, label_2, label_3, label_4;
    std::shared_ptr<CustomMenuButton> button_A, button_B, button_C, button_D, button_1, button_2, button_3, button_4;
    std::shared_ptr<CustomNSTextView> controlKnobLabel;
    std::shared_ptr<CustomMenuButton> controlKnobButton;
    std::shared_ptr<CustomImageButton> closeButton;
    // The remote-assigned indicator and its caption: they follow "ZFrc" but are not placed in
    // the view.
    const std::shared_ptr<CustomNSTextView> assignedLabel;
    const std::shared_ptr<SquareCircleButton> assignedButton;
    std::vector<std::shared_ptr<CustomMenuButton>> buttons;
    std::vector<std::shared_ptr<CustomNSTextView>> labels;

    // Binds and fills the menus (they show the stored assignments), follows the remote-assigned
    // flag and builds the front-panel sections.
    void populate();
    // Shows the remote-assigned flag (the menus show the assignments through their bindings).
    void hardwareSync();
    // Empties a menu and fills it with the remote function names, in groups.
    void populateCustomButton(CustomMenuButton& button);
    // Syncs, then brings the heading to the front again.
    void layout() override;
    // Keys go to the main window controller, as in the primary window.
    void keyDown(appkit::Event& event) override;
    void keyUp(appkit::Event& event) override;
    bool acceptsFirstResponder() const override { return true; }
    bool isFlipped() const override { return true; }

private:
    // What one filling binds and registers, let go of at the next.
    std::vector<std::shared_ptr<MenuBinding>> bindings_;
    ChangeSubscriptions populated_;
    void closeWindow();
};

}  // namespace zelmar
