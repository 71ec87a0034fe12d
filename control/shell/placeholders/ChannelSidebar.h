#pragma once

// PLACEHOLDER of the channel side column (control/settings): replace this file's content by the
// include of the real header.

#include <memory>

#include "control/shell/placeholders/IoSidebar.h"
#include "control/shell/placeholders/MixerSidebar.h"
#include "control/toolkit/Ui.h"

namespace zelmar {

// Holds the mixer side column and the output page's row labels, one of them shown at a time.
class ChannelSidebarPlaceholder : public PlaceholderView {
public:
    ChannelSidebarPlaceholder()
        : PlaceholderView({ui::channelStripWidth, 600}, appkit::Color::rgb255(37, 37, 40)),
          mixerSidebar(std::make_shared<MixerSidebar>()),
          ioSidebar(std::make_shared<IoSidebar>()) {
        addSubview(mixerSidebar);
        addSubview(ioSidebar);
    }
    std::shared_ptr<MixerSidebar> mixerSidebar;
    std::shared_ptr<IoSidebar> ioSidebar;
    void populate() {
        calls.push_back("populate");
        mixerSidebar->populate();
        ioSidebar->layout();
    }
    void layout() override {
        calls.push_back("layout");
        mixerSidebar->setFrame(bounds());
        ioSidebar->setFrame(bounds());
        PlaceholderView::layout();
    }
};
using ChannelSidebar = ChannelSidebarPlaceholder;

}  // namespace zelmar
