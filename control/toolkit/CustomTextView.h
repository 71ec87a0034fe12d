#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "control/toolkit/HoverTracking.h"
#include "platform/appkit/NumberFormatter.h"
#include "platform/appkit/Palette.h"
#include "platform/appkit/TextField.h"

namespace zelmar {

class CustomSlider;

// The number formatter of the value readouts: while typing, only an empty text, a lone "-" or
// a text that reads whole as a floating-point number may stand. "nan", "inf" and hexadecimal
// numbers are not numbers here.
class OnlyNumberFormatter : public appkit::NumberFormatter {
public:
    bool isPartialStringValid(const std::string& partial) const override;
};

// Reads a committed readout text as a number: plain decimal notation with an optional sign,
// fraction and exponent, nothing else around it, and a finite result. Absent otherwise, in which
// case the owner writes nothing.
std::optional<double> numberFromEntry(const std::string& text);

class CustomTextView;

// The cell of every readout: clips its drawing to a rectangle rounded by cornerRadius.
class RoundedTextFieldCell {
public:
    double cornerRadius = 2.0;
    // Clips to the rounded frame, then draws the field as a plain text field.
    void drawWithFrame(const appkit::Rect& cellFrame, CustomTextView& view) const;
};

// A borderless, centred, single-line text field with a hover-help key, the Option-click
// actions and the Command-X, C, V and A edit shortcuts. It takes the keys only while it is
// being edited: a field that is not editable never becomes first responder, and when an edit
// ends by a key (Return, Tab, Escape) with the field still first responder, the nearest view
// around it that takes the keys (the window's keyboard control) has them again.
class CustomTextView : public appkit::TextField {
public:
    // `rounded` is kept for the callers; every field gets the rounded cell.
    CustomTextView(appkit::Rect frame, bool rounded);

    std::string thehoverHelpKey;
    std::function<void()> optionClickAction;
    std::function<void()> optionCommandClickAction;
    std::shared_ptr<RoundedTextFieldCell> cell;

    // Adds one more tracking area (entry and exit also while the application is in the
    // background) and stores the key.
    void setHoverHelpKey(const std::string& key);

    bool acceptsFirstResponder() const override { return isEditable() && TextField::acceptsFirstResponder(); }
    void keyDown(appkit::Event& event) override;
    void mouseEntered(appkit::Event& event) override;
    void mouseExited(appkit::Event& event) override;
    void mouseUp(appkit::Event& event) override;
    bool performKeyEquivalent(appkit::Event& event) override;
    void drawRect(const appkit::Rect& dirty) override;
    // The plain field's drawing, for the cell.
    void drawAsPlainField(const appkit::Rect& dirty) { TextField::drawRect(dirty); }

    static appkit::Color hoverBackground() { return appkit::palette::windowBackground(); }

private:
    static constexpr uint64_t commandKey = 0x100000;
    std::shared_ptr<TrackingForwarder> trackingForwarder_;
};

// The readout beside a knob or fader: dragging on it turns the knob, a double click opens it for
// typing (when dcEditable), and an OnlyNumberFormatter keeps anything but a number out.
class CustomTextView_Gain : public CustomTextView {
public:
    CustomTextView_Gain(appkit::Rect frame, const std::shared_ptr<CustomSlider>& gainKnob, bool rounded);

    // For the owner; the field never reads them.
    bool triggeredDoubleClick = false;
    int currentIndex = 0;
    bool isEssentials = false;
    std::weak_ptr<CustomSlider> gainKnob;
    bool dcEditable = true;
    std::shared_ptr<OnlyNumberFormatter> myNumberFormatter;

    // The greyed look of the readout of a level another setting holds: the switches' grey text,
    // and no double click opens it for typing; ungreyed, the text colour it had before and open
    // to typing again. Set by the field's binding.
    void setGreyed(bool greyed);
    bool isGreyed() const { return greyed_; }

    void mouseUp(appkit::Event& event) override;
    void mouseDragged(appkit::Event& event) override;

private:
    bool greyed_ = false;
    appkit::Color ungreyedText_;
};

}  // namespace zelmar
