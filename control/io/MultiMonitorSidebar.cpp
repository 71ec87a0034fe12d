/*
 * Sets one section per audio device side by side and gives them a common start for their headphone
 * blocks. layout() lays out each section in turn, and while that runs the section calls back into
 * highestNonHeadphoneBlock() through its superview. A change of a unit's main output mode lays out
 * all sections, since one unit's stack can move the headphone blocks of the others.
 */
#include "control/io/MultiMonitorSidebar.h"

#include "control/access/AudioDevices.h"
#include "control/io/SpeakerSetBlock.h"
#include "control/toolkit/Ui.h"
#include "device-model/AudioDevice.h"
#include "platform/appkit/GraphicsContext.h"
#include "platform/appkit/Palette.h"

namespace zelmar {

std::shared_ptr<MultiMonitorSidebar> MultiMonitorSidebar::make() {
    auto column = std::make_shared<MultiMonitorSidebar>();
    std::weak_ptr<MultiMonitorSidebar> weak = column;
    for (const auto& device : audioDevices) {
        auto section = MonitorSidebar::make(device);
        column->monitorSidebars.push_back(section);
        column->addSubview(section);
        // The section's speaker-set block switches its face first, whichever of its registration
        // and this one the mode reports to first; then the column lays out again.
        std::weak_ptr<MonitorSidebar> weakSection = section;
        column->subscriptions_.add(device->mainOutMode(), "FacetControl", [weak, weakSection] {
            auto c = weak.lock();
            auto s = weakSection.lock();
            if (!c) return;
            if (s && s->speakerSetBlock) s->speakerSetBlock->updateMainOutMode();
            c->layout();
        });
    }
    return column;
}

MultiMonitorSidebar::MultiMonitorSidebar() : appkit::View(appkit::Rect{}) {
    setWantsLayer(true);
    setLayerBackgroundColor(appkit::Color::rgb255(0, 0, 0));
    setLayerCornerRadius(0);
    setLayerBorderWidth(0);
}

void MultiMonitorSidebar::layout() {
    appkit::View::layout();
    double x = 0, h = 0;
    for (size_t i = 0; i < monitorSidebars.size(); ++i) {
        auto& section = *monitorSidebars[i];
        section.layout();
        // Only the second section adds the gap: with sections of width w the origins are 0, w + 1
        // and 2w + 1.
        if (i == 1) x += 1;
        section.setFrameOrigin({x, 0});
        x += section.frame().width();
        // The last section's height stands for all, as each takes the mixer page's height; without
        // sections the column becomes 0 x 0.
        h = section.frame().height();
    }
    setFrameSize({x, h});
}

double MultiMonitorSidebar::highestNonHeadphoneBlock() const {
    double highest = 0;
    for (const auto& section : monitorSidebars) {
        // Asks the blocks whether they have anything to show instead of reading their frames: when
        // the first section asks, the later ones are not laid out yet.
        const double main = section->monitorMain->needsToBeHidden() ? 0 : ui::monitorBlockHeight + 1;
        const double alt = section->speakerSetBlock->needsToBeHidden() ? 0 : ui::monitorAltBlockHeight + 1;
        if (main + alt >= highest) highest = main + alt;
    }
    return highest;
}

void MultiMonitorSidebar::drawRect(const appkit::Rect&) {
    appkit::setFillColor(appkit::palette::windowBackground());
    appkit::rectFill({0, 0, frame().width(), ui::headerHeight});
}

}  // namespace zelmar
