#pragma once

// PLACEHOLDER of the mixer side column (control/mixer): replace this file's content by the
// include of the real header.

#include <memory>
#include <vector>

#include "control/shell/placeholders/PlaceholderView.h"
#include "control/toolkit/ButtonVariants.h"
#include "control/toolkit/Ui.h"

namespace zelmar {

class MixerSidebarPlaceholder : public PlaceholderView {
public:
    MixerSidebarPlaceholder() : PlaceholderView({ui::channelStripWidth, 300}, appkit::Color::rgb255(37, 37, 40)) {}
    // The mix show/hide buttons ("Mixer 2" first); none in the placeholder.
    std::vector<std::shared_ptr<SquareCircleButton>> mixerButtons;
    void populate() { calls.push_back("populate"); }
    void layout() override {
        calls.push_back("layout");
        PlaceholderView::layout();
    }
};
using MixerSidebar = MixerSidebarPlaceholder;

}  // namespace zelmar
