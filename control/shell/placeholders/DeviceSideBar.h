#pragma once

// PLACEHOLDER of the device settings sidebar (control/settings): replace this file's content by
// the include of the real header.

#include "control/shell/placeholders/PlaceholderView.h"
#include "control/toolkit/Ui.h"

namespace zelmar {

class DeviceSideBarPlaceholder : public PlaceholderView {
public:
    DeviceSideBarPlaceholder() : PlaceholderView({ui::deviceSidebarWidth, 600}, appkit::Color::rgb255(30, 30, 33)) {}
    void populate() { calls.push_back("populate"); }
    // The real sidebar settles its own width here; the placeholder keeps its size.
    void layout() override {
        calls.push_back("layout");
        PlaceholderView::layout();
    }
};
using DeviceSideBar = DeviceSideBarPlaceholder;

}  // namespace zelmar
