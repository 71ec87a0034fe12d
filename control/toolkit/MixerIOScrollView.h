#pragma once

#include "platform/appkit/ScrollView.h"

namespace zelmar {

// The look the window's scroll views share: black and square, a light scroller knob, the
// placeholder frame their owner replaces. Which scrollers show is each view's own.
void styleBlackScrollView(appkit::ScrollView& view);

// The scroll view a window's content lies in as a whole: on a screen too small for the window the
// content keeps what it needs (Window::frameSizeToLayOut) and scrolls, rather than one of its parts
// being squeezed; with room it is as large as the view and no scroller shows. Overlay scrollers
// with a light knob, no background.
class WindowContentScroller : public appkit::ScrollView {
public:
    WindowContentScroller();

    // Lies over `area` (in its superview) and holds its document at `size`; a document whose size
    // changes keeps what was in sight at its distance from the top (the top, with the window's
    // title and toolbar, where nothing was scrolled).
    void fit(const appkit::Rect& area, appkit::Size size);
};

// The horizontally scrolling base of the mixer page and the output page: black, a light
// horizontal scroller and none vertical. A mostly vertical wheel gesture goes on to the enclosing
// view (which scrolls the window); an open drop-down menu closes first. Keys stop here.
class MixerIOScrollView : public appkit::ScrollView {
public:
    explicit MixerIOScrollView(appkit::Rect frame = {});

    void scrollWheel(appkit::Event& event) override;
    // The scroll view's own layout, then its document's.
    void layout() override;
    void keyDown(appkit::Event&) override {}
};

}  // namespace zelmar
