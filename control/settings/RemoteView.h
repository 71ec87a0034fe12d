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

// A heading laid over a whole view: drawn in front, yet the clicks go to what lies beneath it.
class AssignmentHeading : public CustomNSTextView {
public:
    using CustomNSTextView::CustomNSTextView;
    appkit::View* hitTest(appkit::Point) override { return nullptr; }
};

// The front-panel assignment section of one unit of the larger interface: four menus, one per
// front-panel button A to D, listing the front-panel functions of the unit's system. A choice
// stores the position of the chosen name in the unit's "ZFL8" (A at list position 0 ... D at 3).
// Covered by the offline overlay while the unit is offline.
class ChoraleButtonView : public CustomNSView {
public:
    // Builds the section for `unit`, fills its menus, registers its callbacks and syncs.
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
    // Shows the stored assignments in the four menus.
    void hardwareSync();
    // Brings the offline flag and overlay up to date from the unit.
    void updateOffline();
    // The choice in menu `i`: written as the button's stored function; a refused one shows the
    // stored function again.
    void assignmentChosen(size_t i);
    bool isFlipped() const override { return true; }

private:
    std::optional<std::vector<std::string>> functionNames() const;
    // What the view follows; ends with it.
    ChangeSubscriptions subscriptions_;
};

// The content of the remote window: the menus of the nine assignable controls of the hardware
// remote (buttons 1 to 4, A to D and the knob push; a menu's position in `buttons` is its
// "ZFrb" element) and, below them, one front-panel section per unit of the larger interface.
// A choice stores the position of the chosen name of the remote function list, on the system
// device (the parent of a unit).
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

    // Fills the menus, registers the change callbacks and builds the front-panel sections.
    void populate();
    // Shows the stored assignments in the nine menus and the remote-assigned flag.
    void hardwareSync();
    // Empties a menu and fills it with the remote function names, in groups.
    void populateCustomButton(CustomMenuButton& button);
    // The choice in menu `i`: written as the remote button's stored function; a refused one
    // shows the stored function again.
    void assignmentChosen(size_t i);
    // Syncs, then brings the heading to the front again.
    void layout() override;
    // Keys go to the main window controller, as in the primary window.
    void keyDown(appkit::Event& event) override;
    void keyUp(appkit::Event& event) override;
    bool acceptsFirstResponder() const override { return true; }
    bool isFlipped() const override { return true; }

private:
    ChangeSubscriptions populated_;  // what one filling registers, let go of at the next
    void closeWindow();
};

}  // namespace zelmar
