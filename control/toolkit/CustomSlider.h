#pragma once

#include <functional>
#include <memory>
#include <string>

#include "control/toolkit/CustomNSView.h"
#include "control/toolkit/Notify.h"
#include "platform/appkit/Image.h"

namespace zelmar {

class CustomSlider;
class CustomTextView_Gain;

// The rotary knob drawn from a vertical picture strip of `positions` frames, each `offset`
// points high, with its value text across the middle (or in an attached gain text field).
// value() is the working value that dragging changes (0.005 per point, upward raises it) and that
// is reported; uiValue() is the position drawn, set by the owner from the model. Every press and
// drag reports through `onChange`. Not flipped.
class CustomSlider : public CustomNSView {
public:
    CustomSlider(appkit::Rect frame, const std::string& path, int offset);

    // Told of every press and drag, and of setValue(v, Notify::Yes).
    std::function<void(CustomSlider&)> onChange;

    double value() const { return _value; }
    double uiValue() const { return _uiValue; }
    double minimum() const { return _minimum; }
    double maximum() const { return _maximum; }
    // The working value; Notify::Yes reports it as a drag to that value would.
    void setValue(double v, Notify notify = Notify::Yes);
    // The limits of the working value while dragging.
    void setRange(double minimum, double maximum);

    appkit::Image capImage;
    int offset = 1;
    int positions = 1;
    std::weak_ptr<CustomTextView_Gain> externalLabel;
    bool selected = false;
    appkit::Image highlightImage;
    bool reversed = false;

    const std::string& stringValue() const { return _stringValue; }
    // Also shows the text in the attached gain text field; the slider is not redrawn.
    void setStringValue(const std::string& text);
    // Attaches the gain text field and shows the current text in it at once.
    void setLabel(const std::shared_ptr<CustomTextView_Gain>& label);
    // Replaces the strip and recomputes positions; while greyed, the strip's greyed form is drawn.
    void setSliderGraphic(const std::string& path, int frameHeight);
    // The greyed look of a knob whose value another setting holds: its strip's greyed form (the
    // picture of the same name with "-bw"), where the artwork has one. Set by the knob's binding.
    void setGreyed(bool greyed);
    bool isGreyed() const { return greyed_; }
    // Shows a model position; a new position also becomes the working value.
    void setUIValue(double x);

    // The strip frame drawn for the current uiValue, counted from the bottom of the strip; always
    // inside the strip, also for a position that is not a number or outside 0...1.
    int frameIndex() const;

    void drawRect(const appkit::Rect& rect) override;
    void mouseDown(appkit::Event& event) override;
    void mouseDragged(appkit::Event& event) override;
    void rightMouseDown(appkit::Event&) override {}
    bool acceptsFirstMouse(const appkit::Event*) override { return true; }
    bool mouseDownCanMoveWindow() const override { return false; }

protected:
    // uiValue held within 0...1 (0 when it is not a number), for placing caps and frames.
    double drawnPosition() const;
    // Tells `onChange`.
    void reportChange();
    // value moved by `delta`, held within minimum...maximum.
    void moveValueBy(double delta);

private:
    double _value = 0;
    double _uiValue = 0;
    double _minimum = 0;
    double _maximum = 1;
    std::string _stringValue = "0";
    std::string graphicPath_;
    int frameHeight_ = 0;
    bool greyed_ = false;
};

// The vertical mixer fader: a cap picture that rides up the slider with uiValue, over an
// optional level bar in backgroundColor (black: no bar).
class FaderSlider : public CustomSlider {
public:
    using CustomSlider::CustomSlider;

    appkit::Rect faderRect;
    appkit::Rect backgroundRect;
    appkit::Color backgroundColor = appkit::Color::black();

    void drawRect(const appkit::Rect& rect) override;
};

// The horizontal pan: flipped, dragged sideways (0.01 per point), with an optional bar from the
// centre to the cap.
class PanSlider : public CustomSlider {
public:
    using CustomSlider::CustomSlider;

    appkit::Rect faderRect;
    appkit::Rect backgroundRect;
    appkit::Color backgroundColor = appkit::Color::black();

    bool isFlipped() const override { return true; }
    void drawRect(const appkit::Rect& rect) override;
    void mouseDragged(appkit::Event& event) override;
};

}  // namespace zelmar
