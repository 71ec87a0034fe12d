#pragma once

// PLACEHOLDER of the system sidebar (control/settings): replace this file's content by the
// include of the real header, or delete it and include the real one where this one is included.

#include "control/shell/placeholders/PlaceholderView.h"
#include "control/toolkit/Ui.h"

namespace zelmar {

class SystemSidebarPlaceholder : public PlaceholderView {
public:
    SystemSidebarPlaceholder() : PlaceholderView({ui::deviceSidebarWidth, 600}, appkit::Color::rgb255(26, 26, 28)) {}
    void populate() { calls.push_back("populate"); }
    void layout() override {
        calls.push_back("layout");
        PlaceholderView::layout();
    }
};
using SystemSidebar = SystemSidebarPlaceholder;

}  // namespace zelmar
