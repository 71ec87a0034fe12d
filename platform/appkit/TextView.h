/*
 * Declares three small views built on View: a read-only text label, an image view and a titled
 * box. Their setters store a value and mark the view for redisplay, while text wrapping and image
 * placement are worked out when the view draws. Box differs in that changes to its title or
 * margins go through tile(), which lays out the content view again and then marks the box.
 */
#pragma once

#include <optional>
#include <string>

#include "platform/appkit/Font.h"
#include "platform/appkit/View.h"

namespace appkit {

// A text view used as a label: its whole string laid out from the top-left, wrapping at words,
// inside the text container's padding (5 points each side) and the container inset.
class TextView : public View {
public:
    // Applied on the left and right only, on top of the inset. Drawing may give back up to all 10
    // points of it when the text would otherwise wrap into too many lines.
    static constexpr double kLineFragmentPadding = 5;

    explicit TextView(Rect frame = {}) : View(frame) {}

    const std::string& string() const { return string_; }
    // No size is computed here: the frame keeps its size, and the new text is fitted into it at
    // the next drawing.
    void setString(const std::string& s) { string_ = s; setNeedsDisplay(true); }
    std::optional<Font> font() const { return font_; }
    void setFont(std::optional<Font> f) { font_ = std::move(f); setNeedsDisplay(true); }
    Color textColor() const { return textColor_; }
    void setTextColor(const Color& c) { textColor_ = c; setNeedsDisplay(true); }
    // Absent or clear: no background.
    std::optional<Color> backgroundColor() const { return background_; }
    void setBackgroundColor(std::optional<Color> c) { background_ = c; setNeedsDisplay(true); }
    bool drawsBackground() const { return drawsBackground_; }
    void setDrawsBackground(bool d) { drawsBackground_ = d; setNeedsDisplay(true); }
    TextAlignment alignment() const { return alignment_; }
    void setAlignment(TextAlignment a) { alignment_ = a; setNeedsDisplay(true); }
    bool isEditable() const { return false; }
    void setEditable(bool) {}
    bool isSelectable() const { return false; }
    void setSelectable(bool) {}
    Size textContainerInset() const { return inset_; }
    void setTextContainerInset(Size s) { inset_ = s; setNeedsDisplay(true); }

    // y grows downwards, so the text rectangle's origin is its top left corner and the inset's
    // height is taken from the top.
    bool isFlipped() const override { return true; }
    void drawRect(const Rect& dirty) override;

private:
    std::string string_;
    std::optional<Font> font_;
    Color textColor_ = Color::black();
    // A new label paints white behind its text until the colour is cleared or drawsBackground is
    // turned off.
    std::optional<Color> background_ = Color::white();
    bool drawsBackground_ = true;
    TextAlignment alignment_ = TextAlignment::Natural;
    Size inset_{0, 0};
};

enum class ImageAlignment { Center = 0, Top = 1, TopLeft = 2, TopRight = 3, Left = 4, Bottom = 5, BottomLeft = 6, BottomRight = 7, Right = 8 };
// The proportional modes scale both sides by one factor; ProportionallyDown caps it at 1, so a
// small image is never enlarged. AxesIndependently stretches to the whole bounds, which leaves the
// alignment without effect.
enum class ImageScaling { ProportionallyDown = 0, AxesIndependently = 1, None = 2, ProportionallyUpOrDown = 3 };

// Shows one image, placed by its alignment and scaling.
class ImageView : public View {
public:
    explicit ImageView(Rect frame = {}) : View(frame) {}
    std::optional<Image> image() const { return image_; }
    void setImage(std::optional<Image> i) { image_ = std::move(i); setNeedsDisplay(true); }
    ImageAlignment imageAlignment() const { return alignment_; }
    void setImageAlignment(ImageAlignment a) { alignment_ = a; setNeedsDisplay(true); }
    ImageScaling imageScaling() const { return scaling_; }
    void setImageScaling(ImageScaling s) { scaling_ = s; setNeedsDisplay(true); }
    bool isEditable() const { return false; }
    // Where the image is drawn inside the bounds.
    Rect imageRect() const;
    void drawRect(const Rect& dirty) override;

private:
    // With no image, or an empty one, imageRect() is an empty rectangle and nothing is drawn.
    std::optional<Image> image_;
    ImageAlignment alignment_ = ImageAlignment::Center;
    ImageScaling scaling_ = ImageScaling::ProportionallyDown;
};

// A box with an optional title and a content view inset by its margins.
class Box : public View {
public:
    // Tiling and drawing distinguish only NoTitle from the rest. A title takes room only if the
    // position is not NoTitle and the string is not empty.
    enum class TitlePosition { NoTitle = 0, AboveTop = 1, AtTop = 2 };
    explicit Box(Rect frame = {});
    std::shared_ptr<View> contentView() const { return content_; }
    void setContentView(const std::shared_ptr<View>& v);
    const std::string& title() const { return title_; }
    // Going between an empty and a non-empty title changes the height left for the content, hence
    // tile(), which also asks for the redraw.
    void setTitle(std::string t) { title_ = std::move(t); tile(); }
    TitlePosition titlePosition() const { return titlePosition_; }
    void setTitlePosition(TitlePosition p) { titlePosition_ = p; tile(); }
    Size contentViewMargins() const { return margins_; }
    void setContentViewMargins(Size m) { margins_ = m; tile(); }
    Color borderColor() const { return borderColor_; }
    void setBorderColor(const Color& c) { borderColor_ = c; setNeedsDisplay(true); }
    std::optional<Color> fillColor() const { return fill_; }
    void setFillColor(std::optional<Color> c) { fill_ = c; setNeedsDisplay(true); }
    // Overridden to tile again, since the content view's frame follows from the bounds and not
    // from an autoresizing mask.
    void setFrame(const Rect& f) override;
    void drawRect(const Rect& dirty) override;

private:
    void tile();
    std::shared_ptr<View> content_;
    std::string title_;
    TitlePosition titlePosition_ = TitlePosition::NoTitle;
    Size margins_{5, 5};
    Color borderColor_ = Color::calibratedRGB(0.45, 0.45, 0.48);
    // Absent by default: the box then draws its outline without a fill.
    std::optional<Color> fill_;
};

}  // namespace appkit
