#pragma once

// PLACEHOLDER of the output page's row labels (control/io): replace this file's content by the
// include of the real header.

#include "control/shell/placeholders/PlaceholderView.h"
#include "control/toolkit/Ui.h"

namespace zelmar {

class IoSidebarPlaceholder : public PlaceholderView {
public:
    IoSidebarPlaceholder() : PlaceholderView({ui::channelStripWidth, 100}, appkit::Color::rgb255(37, 37, 40)) {}
    void layout() override {
        calls.push_back("layout");
        PlaceholderView::layout();
    }
};
using IoSidebar = IoSidebarPlaceholder;

}  // namespace zelmar
