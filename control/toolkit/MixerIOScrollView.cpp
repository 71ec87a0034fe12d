#include "control/toolkit/MixerIOScrollView.h"

#include <cmath>
#include <memory>

#include "control/access/PopupMenuAccess.h"
#include "control/toolkit/ImageViews.h"

namespace zelmar {

MixerIOScrollView::MixerIOScrollView(appkit::Rect frame) : ScrollView(frame) {
    setFrame({100, 100, 100, 100});
    setWantsLayer(true);
    setLayerBackgroundColor(appkit::Color::rgb255(0, 0, 0));
    setLayerCornerRadius(0);
    setLayerBorderWidth(0);
    setBackgroundColor(appkit::Color::rgb255(0, 0, 0));
    setHasVerticalScroller(false);
    setHasHorizontalScroller(true);
    setScrollerKnobStyle(appkit::ScrollerKnobStyle::Light);
    auto scroller = std::make_shared<CustomScroller>();
    scroller->vertical = false;
    setHorizontalScroller(scroller);
    setScrollerStyle(appkit::ScrollerStyle::Legacy);
}

void MixerIOScrollView::scrollWheel(appkit::Event& event) {
    if (auto* popups = popupMenuAccess()) popups->closeOpenPopup();
    if (4 * std::abs(event.scrollingDeltaX) < std::abs(event.scrollingDeltaY)) {
        if (auto* next = nextResponder()) next->scrollWheel(event);
        return;
    }
    ScrollView::scrollWheel(event);
}

void MixerIOScrollView::layout() {
    ScrollView::layout();
    if (auto doc = documentView()) doc->layout();
}

}  // namespace zelmar
