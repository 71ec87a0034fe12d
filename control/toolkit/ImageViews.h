#pragma once

#include <optional>
#include <string>

#include "platform/appkit/Palette.h"
#include "platform/appkit/ScrollView.h"
#include "platform/appkit/TextView.h"
#include "platform/appkit/View.h"

namespace zelmar {

// One named image centred on a rounded, filled background (the toolbar logo, the icons of the
// snapshot window). The background is clear until an owner assigns backgroundColor.
class CustomImageView : public appkit::View {
public:
    // The background colour given is not stored.
    CustomImageView(appkit::Rect frame, const appkit::Color& backgroundColorUnused, const std::string& imageName);

    appkit::Image viewImage;
    appkit::Color backgroundColor = appkit::Color::clear();
    appkit::Color strokeColor = appkit::Color::rgb255(62, 62, 62);

    void setImage(const std::string& imageName);
    // Where the image goes: centred, at whole-number coordinates.
    appkit::Rect imageRect() const;
    void drawRect(const appkit::Rect& rect) override;
};

// An image view by which the user can drag its window.
class CustomNSImageView : public appkit::ImageView {
public:
    using ImageView::ImageView;
    bool mouseDownCanMoveWindow() const override { return true; }
};

// The scroll bar of the application's scroll views: a dark rounded knob on a plain track,
// without the slot. `vertical` picks the direction in which the knob is narrowed.
class CustomScroller : public appkit::Scroller {
public:
    using Scroller::Scroller;

    bool vertical = true;

    static appkit::Color knobColor() { return appkit::palette::windowBackground(); }
    void drawKnobSlotInRect(const appkit::Rect&, bool) override {}
    void drawKnob() override;
    void drawRect(const appkit::Rect& dirty) override;
};

// The responder that an action sent without a target would reach first: the key window's first
// responder, or the application when no window is key. Held until the next lookup.
appkit::Responder* currentFirstResponder();

}  // namespace zelmar
