#pragma once

// PLACEHOLDER of the mixer page (control/mixer): replace this file's content by the include of
// the real header.

#include <memory>

#include "control/shell/placeholders/PlaceholderView.h"
#include "platform/appkit/ScrollView.h"

namespace zelmar {

// The mixer page's content: 600 points high (the surface takes its height from it).
class MixerMainContentViewPlaceholder : public PlaceholderView {
public:
    MixerMainContentViewPlaceholder() : PlaceholderView({400, 600}, appkit::Color::rgb255(20, 20, 22)) {}
    void populate() { calls.push_back("populate"); }
};

class MixerMainViewPlaceholder : public appkit::ScrollView {
public:
    MixerMainViewPlaceholder() : cV(std::make_shared<MixerMainContentViewPlaceholder>()) {
        setHasVerticalScroller(false);
        setHasHorizontalScroller(false);
        setDocumentView(cV);
        setDrawsBackground(true);
        setBackgroundColor(appkit::Color::rgb255(0, 0, 0));
    }
    std::shared_ptr<MixerMainContentViewPlaceholder> cV;
    // Lays out the scroll view, then its document view.
    void layout() override {
        ++layoutCount;
        appkit::ScrollView::layout();
        cV->layout();
    }
    int layoutCount = 0;
};
using MixerMainContentView = MixerMainContentViewPlaceholder;
using MixerMainView = MixerMainViewPlaceholder;

}  // namespace zelmar
