/*
 * Sets up the window's scroll views and steers what they do on resize and on wheel events. fit()
 * resizes a window's content while holding the visible place, and MixerIOScrollView keeps sideways
 * gestures for itself and hands vertical ones up the responder chain.
 */
#include "control/toolkit/MixerIOScrollView.h"

#include <cmath>
#include <memory>

#include "control/access/PopupMenuAccess.h"
#include "control/toolkit/ImageViews.h"

namespace zelmar {

void styleBlackScrollView(appkit::ScrollView& view) {
    view.setFrame({100, 100, 100, 100});
    view.setWantsLayer(true);
    view.setLayerBackgroundColor(appkit::Color::rgb255(0, 0, 0));
    view.setLayerCornerRadius(0);
    view.setLayerBorderWidth(0);
    view.setBackgroundColor(appkit::Color::rgb255(0, 0, 0));
    view.setScrollerKnobStyle(appkit::ScrollerKnobStyle::Light);
}

WindowContentScroller::WindowContentScroller() : ScrollView(appkit::Rect{0, 0, 100, 100}) {
    setDrawsBackground(false);
    setScrollerStyle(appkit::ScrollerStyle::Overlay);
    setScrollerKnobStyle(appkit::ScrollerKnobStyle::Light);
    setAutohidesScrollers(true);
    auto across = std::make_shared<CustomScroller>();
    across->vertical = false;
    setVerticalScroller(std::make_shared<CustomScroller>());
    setHorizontalScroller(across);
    setHasVerticalScroller(true);
    setHasHorizontalScroller(true);
}

void WindowContentScroller::fit(const appkit::Rect& area, appkit::Size size) {
    const auto document = documentView();
    if (!document) {
        setFrame(area);
        return;
    }
    // What is in sight keeps its distance from the document's top as the view and the document
    // change their sizes.
    const auto clip = contentView();
    const bool flipped = document->isFlipped();
    const appkit::Rect seen = clip->bounds();
    // Measured before any size changes. For an unflipped document from 0 to 1000 with 300 to 700
    // in sight, this is 1000 - 700 = 300; if the document grows to 1200 and the clip to 500, the
    // new origin is 1200 - 300 - 500 = 400, so the visible top is 900, again 300 below the
    // document's top.
    const double fromTop = flipped ? seen.minY() - document->frame().minY() : document->frame().maxY() - seen.maxY();
    setFrame(area);
    document->setFrameSize(size);
    const appkit::Rect d = document->frame();
    clip->scrollToPoint({seen.x(), flipped ? d.minY() + fromTop : d.maxY() - fromTop - clip->bounds().height()});
    tile();
}

MixerIOScrollView::MixerIOScrollView(appkit::Rect frame) : ScrollView(frame) {
    // Also sets the placeholder frame in place of `frame`, so the owner sets the real one
    // afterwards.
    styleBlackScrollView(*this);
    setHasVerticalScroller(false);
    setHasHorizontalScroller(true);
    auto scroller = std::make_shared<CustomScroller>();
    scroller->vertical = false;
    setHorizontalScroller(scroller);
    setScrollerStyle(appkit::ScrollerStyle::Legacy);
}

void MixerIOScrollView::scrollWheel(appkit::Event& event) {
    if (auto* popups = popupMenuAccess()) popups->closeOpenPopup();
    // Vertical means more than four times the sideways movement: 2 across and 10 down goes on (8 <
    // 10), 3 across and 10 down scrolls here.
    if (4 * std::abs(event.scrollingDeltaX) < std::abs(event.scrollingDeltaY)) {
        if (auto* next = nextResponder()) next->scrollWheel(event);
        return;
    }
    ScrollView::scrollWheel(event);
}

void MixerIOScrollView::layout() {
    ScrollView::layout();
    // Runs after the scroll view's own layout, so the document sees the settled sizes.
    if (auto doc = documentView()) doc->layout();
}

}  // namespace zelmar
