#pragma once

#include <memory>

#include "platform/appkit/View.h"

namespace zelmar {

class IoSidebar;
class MixerSidebar;

// The column left of the channel strips that labels their rows: it holds the mixer page's side
// column and the output page's row labels in the same place, the mixer's in front. The main
// window content view shows one of them for the page it shows, places the column and populates it.
class ChannelSidebar : public appkit::View {
public:
    explicit ChannelSidebar(appkit::Rect frame = {});

    const std::shared_ptr<MixerSidebar> mixerSidebar;
    const std::shared_ptr<IoSidebar> ioSidebar;

    bool isFlipped() const override { return true; }
    // Gives both children the column's whole size; they lay out their own content.
    void layout() override;
    // Re-reads the devices into the mixer side column and lays out the row labels.
    void populate();
};

}  // namespace zelmar
