/*
 * Creates the captions above a unit's monitor meters, all in the constructor. It counts the meter
 * pairs the unit has, spreads that many labels over the width, numbers them all as headphone
 * outputs and then renames or hides some by index.
 */
#include "control/io/MonitorHeader.h"

#include <cmath>
#include <string>

#include "control/access/AudioDevices.h"
#include "control/toolkit/BlockStyle.h"
#include "control/toolkit/Ui.h"
#include "device-model/AudioDevice.h"
#include "platform/appkit/FontTable.h"

namespace zelmar {

MonitorHeader::MonitorHeader(const std::shared_ptr<AudioDevice>& device) : CustomNSView(appkit::Rect{}) {
    setFrameSize({ui::monitorSidebarWidth, ui::headerHeight});
    setWantsLayer(true);
    setLayerBackgroundColor(appkit::Color::rgb255(0, 0, 0));
    setLayerCornerRadius(0);

    const bool hp2 = device->hp2Monitor()->Level_()->value().has_value();
    const bool alt = device->_altOutMetering.has_value();
    const bool main = device->_mainOutMetering.has_value();
    // Each missing pair takes one off: a unit lacking only the second headphone output has 3. The
    // first headphone output is assumed, so the count stays at 1 or more.
    numberOfMeters = 4 - !hp2 - !alt - !main;
    const std::string prefix = audioDevices.size() < 2 ? "" : device->subDeviceIndex() == 0 ? "A " : "B ";

    const double W = frame().width(), H = frame().height(), n = static_cast<double>(numberOfMeters);
    for (int64_t i = 0; i < numberOfMeters; ++i) {
        // Starts are evenly spaced but widths are not: 148 points over 4 meters start at 0, 37, 74
        // and 111, with widths of 40, 40, 34 and 34.
        const double width = i < 2 ? W / n + 3 : W / n - 3;
        auto label = std::make_shared<CustomNSTextView>(
            appkit::Rect{std::round(W * static_cast<double>(i) / n), std::round(H * 0.5 - 5 - 1), std::round(width), 10});
        label->setDrawsBackground(true);
        label->setBackgroundColor(appkit::Color::black());
        label->setTextColor(appkit::Color::white());
        label->setFont(appkit::fonts::helveticaNeue(textSize));
        label->setAlignment(appkit::TextAlignment::Left);
        label->setSelectable(false);
        label->setEditable(false);
        label->setString(prefix + "HP" + std::to_string(i + 1));
        addSubview(label);
        channelLabels.push_back(label);
    }

    // With the main meters the captions name the pairs the unit has.
    if (!main) return;
    if (numberOfMeters >= 2) channelLabels.back()->setString("Main");
    if (!hp2 && alt) channelLabels[1]->setHidden(true);
    // Index 2 exists here, since all pairs together make four labels.
    if (hp2 && alt) channelLabels[2]->setString(prefix + "Alt");
}

}  // namespace zelmar
