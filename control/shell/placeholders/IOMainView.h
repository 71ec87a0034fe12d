#pragma once

// PLACEHOLDER of the output page (control/io): replace this file's content by the include of the
// real header.

#include <memory>

#include "control/shell/placeholders/PlaceholderView.h"
#include "platform/appkit/ScrollView.h"

namespace zelmar {

class IOMainContentViewPlaceholder : public PlaceholderView {
public:
    IOMainContentViewPlaceholder() : PlaceholderView({400, 600}, appkit::Color::rgb255(22, 20, 20)) {}
    void populate() { calls.push_back("populate"); }
};

class IOMainViewPlaceholder : public appkit::ScrollView {
public:
    IOMainViewPlaceholder() : cV(std::make_shared<IOMainContentViewPlaceholder>()) {
        setHasVerticalScroller(false);
        setHasHorizontalScroller(false);
        setDocumentView(cV);
        setDrawsBackground(true);
        setBackgroundColor(appkit::Color::rgb255(0, 0, 0));
    }
    std::shared_ptr<IOMainContentViewPlaceholder> cV;
    void layout() override {
        ++layoutCount;
        appkit::ScrollView::layout();
        cV->layout();
    }
    int layoutCount = 0;
};
using IOMainContentView = IOMainContentViewPlaceholder;
using IOMainView = IOMainViewPlaceholder;

}  // namespace zelmar
