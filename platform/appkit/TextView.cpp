/*
 * Draws three simple views: a wrapped text label, an image, and a titled frame around a content
 * view. Each reads its bounds when drawn and paints into the current graphics context, so no
 * layout is stored between drawings. The exception is Box, whose content view's frame is worked
 * out ahead by tile() and has to be worked out again when the frame, margins, title or content
 * change. tile() and Box::drawRect each derive the title height, and the two expressions must stay
 * the same or the border and the content drift apart.
 */
#include "platform/appkit/TextView.h"

#include <algorithm>

#include "platform/appkit/qt/TextLayoutCache.h"

namespace appkit {

void TextView::drawRect(const Rect&) {
    auto* g = GraphicsContext::current();
    const Rect b = bounds();
    if (drawsBackground_ && background_ && !background_->isClear()) {
        g->setFillColor(*background_);
        g->fillRect(b);
    }
    TextAttributes a;
    a.font = font_ ? *font_ : Font::systemFont(12);
    a.color = textColor_;
    a.alignment = alignment_;
    a.lineBreak = LineBreakMode::WordWrapping;
    // A width of 100 with an inset of 4 leaves 100 - 2 * (4 + 5) = 82, starting 9 points in. Views
    // too small for their insets get a size of zero, not a negative one.
    Rect r{b.minX() + inset_.width + kLineFragmentPadding, b.minY() + inset_.height,
           std::max(0.0, b.width() - 2 * (inset_.width + kLineFragmentPadding)),
           std::max(0.0, b.height() - 2 * inset_.height)};
    // Where the words wrap into more lines than the frame holds, and a little of the padding
    // (a point at a time, all of it at most) keeps them on the lines it holds, the lines use
    // that room, centred on the same axis: the widths of a mapped face differ from those of the
    // named one by a little either way.
    if (!string_.empty()) {
        const Font f = *a.font;
        auto height = [&](double w) { return qt::laidOutText(string_, f, w, alignment_, a.lineBreak).height(); };
        if (height(r.width()) > r.height())
            for (double extra = 1; extra <= 2 * kLineFragmentPadding; extra += 1)
                if (height(r.width() + extra) <= r.height()) {
                    // Half of the extra goes to each side: 4 more points move the left edge by 2.
                    // If even the full 10 points do not help, r stays as it was.
                    r = {r.x() - extra / 2, r.y(), r.width() + extra, r.height()};
                    break;
                }
    }
    g->drawText(string_, r, a);
}

Rect ImageView::imageRect() const {
    if (!image_ || image_->isEmpty()) return {};
    const Rect b = bounds();
    Size s = image_->size();
    switch (scaling_) {
        case ImageScaling::AxesIndependently: return b;
        case ImageScaling::ProportionallyDown:
        case ImageScaling::ProportionallyUpOrDown: {
            // A 200x100 image in a 100x100 view gets min(0.5, 1) = 0.5 and shows at 100x50. The
            // 1e-9 floor avoids dividing by zero for an image with an empty side.
            double f = std::min(b.width() / std::max(1e-9, s.width), b.height() / std::max(1e-9, s.height));
            if (scaling_ == ImageScaling::ProportionallyDown) f = std::min(1.0, f);
            s = {s.width * f, s.height * f};
            break;
        }
        case ImageScaling::None: break;
    }
    // Alignment in terms of the visual top, whatever the orientation.
    double x = b.midX() - s.width / 2;
    double yTopAligned = isFlipped() ? b.minY() : b.maxY() - s.height;
    double yBottomAligned = isFlipped() ? b.maxY() - s.height : b.minY();
    // x and y start out centred; each case below overrides just the axis its alignment names.
    double y = b.midY() - s.height / 2;
    switch (alignment_) {
        case ImageAlignment::Top: y = yTopAligned; break;
        case ImageAlignment::TopLeft: x = b.minX(), y = yTopAligned; break;
        case ImageAlignment::TopRight: x = b.maxX() - s.width, y = yTopAligned; break;
        case ImageAlignment::Left: x = b.minX(); break;
        case ImageAlignment::Bottom: y = yBottomAligned; break;
        case ImageAlignment::BottomLeft: x = b.minX(), y = yBottomAligned; break;
        case ImageAlignment::BottomRight: x = b.maxX() - s.width, y = yBottomAligned; break;
        case ImageAlignment::Right: x = b.maxX() - s.width; break;
        case ImageAlignment::Center: break;
    }
    return {x, y, s.width, s.height};
}

void ImageView::drawRect(const Rect&) {
    if (!image_ || image_->isEmpty()) return;
    GraphicsContext::current()->drawImage(*image_, imageRect());
}

Box::Box(Rect frame) : View(frame), content_(std::make_shared<View>()) {
    addSubview(content_);
    tile();
}

void Box::setContentView(const std::shared_ptr<View>& v) {
    if (content_) content_->removeFromSuperview();
    // A null view is replaced by an empty one, so tile() and callers of contentView() still have a
    // view to work with.
    content_ = v ? v : std::make_shared<View>();
    addSubview(content_);
    tile();
}

void Box::setFrame(const Rect& f) {
    View::setFrame(f);
    tile();
}

void Box::tile() {
    if (!content_) return;
    const Rect b = bounds();
    const double titleH = (titlePosition_ != TitlePosition::NoTitle && !title_.empty()) ? 16 : 0;
    // With a title, margins of 5 and bounds of 100x80, the content gets 90 by 80 - 10 - 16 = 54.
    // Its origin stays at the low y edge, as the title is drawn at the high one.
    content_->setFrame({b.minX() + margins_.width, b.minY() + margins_.height,
                        std::max(0.0, b.width() - 2 * margins_.width),
                        std::max(0.0, b.height() - 2 * margins_.height - titleH)});
    setNeedsDisplay(true);
}

void Box::drawRect(const Rect&) {
    auto* g = GraphicsContext::current();
    const double titleH = (titlePosition_ != TitlePosition::NoTitle && !title_.empty()) ? 16 : 0;
    Rect r = bounds();
    r.size.height -= titleH;
    if (fill_) {
        g->setFillColor(*fill_);
        // Fill and outline use the same inset path, so their edges coincide.
        g->fillPath(BezierPath::roundedRect(r.insetBy(0.5, 0.5), 4, 4));
    }
    g->setStrokeColor(borderColor_);
    g->strokePath(BezierPath::roundedRect(r.insetBy(0.5, 0.5), 4, 4));
    if (titleH > 0) {
        TextAttributes a;
        a.font = Font::systemFont(11);
        a.color = Color::calibratedRGB(0.8, 0.8, 0.8);
        g->drawText(title_, {4, bounds().maxY() - titleH, bounds().width() - 8, titleH}, a);
    }
}

}  // namespace appkit
