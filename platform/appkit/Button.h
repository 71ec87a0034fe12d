#pragma once

#include <optional>

#include "platform/appkit/Control.h"
#include "platform/appkit/Image.h"
#include "platform/appkit/Menu.h"

namespace appkit {

enum class ButtonType { MomentaryLight = 0, PushOnPushOff = 1, Toggle = 2, Switch = 3, Radio = 4, MomentaryChange = 5, OnOff = 6, MomentaryPushIn = 7 };
enum class BezelStyle { Rounded = 1, RegularSquare = 2, SmallSquare = 10, Inline = 15 };

// The stock button: a rounded push button, a check box (Switch), or an image button showing
// its image or its alternate image by state. A key equivalent of "\r" makes it the default
// button: Return presses it while its window is key.
class Button : public Control {
public:
    explicit Button(Rect frame = {});
    static std::shared_ptr<Button> pushButton(const std::string& title, Rect frame = {});
    static std::shared_ptr<Button> checkBox(const std::string& title, Rect frame = {});

    const std::string& title() const { return title_; }
    void setTitle(const std::string& t);
    ButtonType buttonType() const { return type_; }
    void setButtonType(ButtonType t);
    BezelStyle bezelStyle() const { return bezel_; }
    void setBezelStyle(BezelStyle b) { bezel_ = b; setNeedsDisplay(true); }
    bool isBordered() const { return bordered_; }
    void setBordered(bool b) { bordered_ = b; setNeedsDisplay(true); }
    ControlState state() const { return state_; }
    void setState(ControlState s);
    void setState(int s) { setState(s > 0 ? ControlState::On : s < 0 ? ControlState::Mixed : ControlState::Off); }
    const std::string& keyEquivalent() const { return keyEquivalent_; }
    void setKeyEquivalent(std::string k) { keyEquivalent_ = std::move(k); setNeedsDisplay(true); }
    uint64_t keyEquivalentModifierMask() const { return keyMask_; }
    void setKeyEquivalentModifierMask(uint64_t m) { keyMask_ = m; }
    std::optional<Image> image() const { return image_; }
    void setImage(std::optional<Image> i);
    std::optional<Image> alternateImage() const { return alternateImage_; }
    void setAlternateImage(std::optional<Image> i) { alternateImage_ = std::move(i); setNeedsDisplay(true); }
    bool isHighlighted() const { return highlighted_; }

    // Presses the button as a click would.
    void performClick();
    // A button of a dialog's key loop: Tab brings it the keyboard focus, which it shows with a
    // ring, and Space presses it. Off by default, so that keys reach the window's own keyboard
    // control.
    bool acceptsKeyFocus() const { return acceptsKeyFocus_; }
    void setAcceptsKeyFocus(bool accepts) { acceptsKeyFocus_ = accepts; setNeedsDisplay(true); }
    // The width that shows the whole title (and image) with the button's margins.
    double fittingWidth() const;

    std::string stringValue() const override { return title_; }
    double doubleValue() const override { return static_cast<double>(static_cast<int>(state_)); }
    void setDoubleValue(double v) override { setState(static_cast<int>(v)); }

    void drawRect(const Rect& dirty) override;
    void mouseDown(Event& e) override;
    void mouseDragged(Event& e) override;
    void mouseUp(Event& e) override;
    bool performKeyEquivalent(Event& e) override;
    bool acceptsFirstMouse(const Event*) override { return true; }
    bool acceptsFirstResponder() const override { return acceptsKeyFocus_ && isEnabled(); }
    bool becomeFirstResponder() override;
    bool resignFirstResponder() override;
    void keyDown(Event& e) override;

private:
    void toggleState();
    std::string title_;
    ButtonType type_ = ButtonType::MomentaryPushIn;
    BezelStyle bezel_ = BezelStyle::Rounded;
    bool bordered_ = true;
    ControlState state_ = ControlState::Off;
    std::string keyEquivalent_;
    uint64_t keyMask_ = 0;
    std::optional<Image> image_, alternateImage_;
    bool highlighted_ = false;
    bool tracking_ = false;
    bool acceptsKeyFocus_ = false;
    // Whether the button holds its window's keyboard focus while the window is key.
    bool showsKeyFocus() const;
};

class GraphicsContext;

// A push button's bezel in `bounds` (the base space of `g`): filled in the default button's blue or
// the others' grey, darker while pressed, and ringed while it holds the keyboard focus. The view
// layer's buttons and the buttons of the Qt-drawn alerts and panels draw theirs with it, so the
// focus looks the same, and apart from the default button's mark, everywhere.
void drawPushButtonBezel(GraphicsContext& g, const Rect& bounds, bool isDefault, bool enabled, bool pressed,
                         bool focused);
// The keyboard focus ring around `area`.
void drawKeyFocusRing(GraphicsContext& g, const Rect& area, double radius);

}  // namespace appkit
