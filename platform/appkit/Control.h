/*
 * Holds what controls share: an action with its target, an enabled flag, text styling and a value.
 * The value is kept as a string, and the number accessors are built on the virtual string ones, so
 * a subclass that overrides stringValue also changes what the default doubleValue reads. Setters
 * that affect the look ask for a redraw.
 */
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/appkit/Font.h"
#include "platform/appkit/View.h"

namespace appkit {

enum class ControlSize { Regular = 0, Small = 1, Mini = 2, Large = 3 };

// A view that sends an action (a name) to a target, or along the responder chain when the
// target is absent, with itself as the sender.
class Control : public View {
public:
    explicit Control(Rect frame = {}) : View(frame) {}

    const std::string& action() const { return action_; }
    void setAction(std::string a) { action_ = std::move(a); }
    std::shared_ptr<Object> target() const { return target_.lock(); }
    void setTarget(const std::shared_ptr<Object>& t) { target_ = t; }
    // Sends the action; answers whether something took it.
    bool sendAction();
    bool isEnabled() const { return enabled_; }
    virtual void setEnabled(bool e);
    bool isContinuous() const { return continuous_; }
    void setContinuous(bool c) { continuous_ = c; }

    std::optional<Font> font() const { return font_; }
    void setFont(std::optional<Font> f);
    TextAlignment alignment() const { return alignment_; }
    void setAlignment(TextAlignment a);
    LineBreakMode lineBreakMode() const { return lineBreak_; }
    void setLineBreakMode(LineBreakMode m) { lineBreak_ = m; setNeedsDisplay(true); }
    ControlSize controlSize() const { return controlSize_; }
    void setControlSize(ControlSize s) { controlSize_ = s; setNeedsDisplay(true); }

    virtual std::string stringValue() const { return string_; }
    virtual void setStringValue(const std::string& s);
    virtual double doubleValue() const;
    virtual void setDoubleValue(double v);
    // Drops the fraction towards zero, so "2.9" gives 2 and "-2.9" gives -2.
    int intValue() const { return static_cast<int>(doubleValue()); }
    void setIntValue(int v) { setDoubleValue(v); }

    bool mouseDownCanMoveWindow() const override { return false; }

protected:
    // Looks up the default font at each call while none is set, so font() can still report that
    // the control has no font of its own.
    Font resolvedFont() const { return font_ ? *font_ : Font::controlFont(); }
    std::string string_;

private:
    std::string action_;
    // Weak, so a control doesn't keep its target alive. Once the target is gone, target() returns
    // null and sendAction passes null on.
    std::weak_ptr<Object> target_;
    bool enabled_ = true;
    bool continuous_ = false;
    std::optional<Font> font_;
    TextAlignment alignment_ = TextAlignment::Natural;
    LineBreakMode lineBreak_ = LineBreakMode::Clipping;
    ControlSize controlSize_ = ControlSize::Regular;
};

}  // namespace appkit
