/*
 * Stacks two row-label columns at the same place and size, leaving it to the caller to hide one.
 */
#include "control/shell/ChannelSidebar.h"

#include "control/io/IoSidebar.h"
#include "control/mixer/MixerLabelView.h"

namespace zelmar {

ChannelSidebar::ChannelSidebar(appkit::Rect frame)
    : View(frame), mixerSidebar(MixerSidebar::make()), ioSidebar(std::make_shared<IoSidebar>()) {
    setWantsLayer(true);
    setLayerBackgroundColor(appkit::Color::black());
    setLayerCornerRadius(0);
    setLayerBorderWidth(0);
    addSubview(ioSidebar);
    addSubview(mixerSidebar);
    // Just the width lasts: the content view keeps it when it places the column and replaces the
    // height of 100.
    setFrameSize({mixerSidebar->frame().width(), 100});
}

void ChannelSidebar::layout() {
    mixerSidebar->setFrameSize(frame().size);
    ioSidebar->setFrameSize(frame().size);
}

void ChannelSidebar::populate() {
    mixerSidebar->populate();
    ioSidebar->layout();
}

}  // namespace zelmar
