/*
 * Builds the mixer page, a scroll view over a content view that holds at most one column, made for
 * the first device. populate() replaces the column, and a later layout() places it and sizes the
 * content view from it, so a fresh column has neither place nor room before that pass. The meter
 * sizing at the end depends on how many sends the first strip of the page shows, which ties meter
 * heights to the blocks that are hidden. It reaches the page through deviceViewAccess() and counts
 * no sends when there is no page.
 */
#include "control/mixer/MixerMainView.h"

#include "control/access/AudioDevices.h"
#include "control/access/DeviceLookups.h"
#include "control/access/DeviceViewAccess.h"
#include "control/mixer/ChannelAux.h"
#include "control/mixer/MixerChannelStripView.h"
#include "control/mixer/MixerDeviceView.h"
#include "control/mixer/MixerStyle.h"
#include "control/toolkit/CustomButton.h"
#include "control/toolkit/Ui.h"
#include "device-model/AudioDevice.h"
#include "platform/appkit/FontTable.h"

namespace zelmar {

// ---- MixerMainView ------------------------------------------------------------------------------

MixerMainView::MixerMainView(appkit::Rect frame) : MixerIOScrollView(frame), cV(std::make_shared<MixerMainContentView>()) {
    setDocumentView(cV);
    cV->setFrameOrigin({0, 0});
}

void MixerMainView::layout() {
    MixerIOScrollView::layout();
    cV->layout();
}

// ---- MixerMainContentView -----------------------------------------------------------------------

MixerMainContentView::MixerMainContentView(appkit::Rect frame) : View(frame) {
    setWantsLayer(true);
    setLayerBackgroundColor(appkit::Color::rgb255(0, 0, 0));
    setLayerCornerRadius(0);
    setLayerBorderWidth(0);
}

void MixerMainContentView::populate() {
    // The columns leave the view tree before the list is cleared, because the list is what leads
    // to them here; otherwise the old strips would stay on the page beside the new ones.
    for (const auto& column : mixerDeviceViews) column->removeFromSuperview();
    mixerDeviceViews.clear();
    // One column, of the first device: a system of several units is one device whose mixer
    // inputs are those of all its units.
    auto device = devices::firstDevice();
    // Without a device the list stays empty, and the next layout() shrinks the content view to 0 ×
    // 0.
    if (!device) return;
    auto column = std::make_shared<MixerDeviceView>();
    column->populate(device);
    mixerDeviceViews.push_back(column);
    addSubview(column);
}

void MixerMainContentView::layout() {
    View::layout();
    double x = 0;
    for (const auto& column : mixerDeviceViews) {
        // Each column lays itself out before its width is read, so that x moves on by its current
        // width.
        column->layout();
        column->setFrameOrigin({x, 0});
        x += column->frame().width();
    }
    if (mixerDeviceViews.empty()) setFrameSize({0, 0});
    else setFrameSize({x, mixerDeviceViews.back()->frame().height()});
}

int MixerMainContentView::getNumberOfDisplayedAuxMixers() const {
    if (mixerDeviceViews.empty() || mixerDeviceViews.front()->channelStrips.empty()) return 0;
    int shown = 0;
    // One strip is enough to count, since hideChannelBlock() hands the same button to every strip.
    for (const auto& aux : mixerDeviceViews.front()->channelStrips.front()->channelAux)
        if (!aux->isHidden()) ++shown;
    return shown;
}

double MixerMainContentView::mixerViewHeight() const {
    return mixerDeviceViews.empty() ? 0 : mixerDeviceViews.front()->frame().height();
}

void MixerMainContentView::hideChannelBlock(const CustomButton& button) {
    for (const auto& column : mixerDeviceViews) {
        for (const auto& strip : column->channelStrips) strip->hideChannelBlock(button);
        column->layout();
    }
    // Takes the column's new height into the content view's own size.
    layout();
}

// ---- mixerIOSeparatorView -----------------------------------------------------------------------

mixerIOSeparatorView::mixerIOSeparatorView(appkit::Rect frame) : View(frame), letter(std::make_shared<CustomNSTextView>()) {
    letter->setBackgroundColor(appkit::Color::clear());
    letter->setDrawsBackground(false);
    letter->setTextColor(appkit::Color::white());
    letter->setFont(appkit::fonts::helveticaNeue(10));
    letter->setAlignment(appkit::TextAlignment::Center);
    letter->setString("B");
    addSubview(letter);
    setNeedsDisplay(true);
}

void mixerIOSeparatorView::layout() {
    View::layout();
    // y runs upwards in this view: at a height of 300 the letter spans 276 to 296, which leaves 4
    // points above it.
    letter->setFrame({0, frame().height() - 24, frame().width(), 20});
}

void mixerIOSeparatorView::drawRect(const appkit::Rect& dirtyRect) {
    auto* g = appkit::GraphicsContext::current();
    if (!g) return;
    g->setFillColor(appkit::Color::rgb255(0, 0, 0));
    g->fillRect(dirtyRect);
}

// ---- resizeToSpec -------------------------------------------------------------------------------

void resizeToSpec(appkit::View& view, MeterLayoutType layoutType) {
    if (layoutType == MeterLayoutType::none) return;
    // Stays 0 without a page: a mixer meter is then sized as if no send were shown, an input meter
    // gets the plain component height.
    int shown = 0;
    if (deviceViewAccess())
        if (auto page = deviceViewAccess()->mixerView()) shown = page->cV->getNumberOfDisplayedAuxMixers();
    const bool chorale = devices::firstDeviceIsChorale();
    // Holds for every case the switch leaves alone: a mixer meter with two or more sends, an input
    // meter with fewer than two or more than four.
    double height = ui::componentHeight;
    switch (layoutType) {
    case MeterLayoutType::mixer:
        // The correction runs in opposite directions for the two types: mixer heights grow on the
        // larger interface, input heights grow on the other models.
        if (shown == 0) height = ui::mixer0MeterHeight + (chorale ? ui::mixerMeterMicPreDiff : 0);
        else if (shown == 1) height = ui::mixer1MeterHeight + (chorale ? ui::mixerMeterMicPreDiff : 0);
        break;
    case MeterLayoutType::input:
        if (shown == 2) height = ui::ioMeterHeight2 + (chorale ? 0 : ui::ioMeterMicPreDiff);
        else if (shown == 3) height = ui::ioMeterHeight3 + (chorale ? 0 : ui::ioMeterMicPreDiff);
        else if (shown == 4) height = ui::ioMeterHeight4 + (chorale ? 0 : ui::ioMeterMicPreDiff);
        break;
    default:
        break;
    }
    view.setFrameSize({view.frame().width(), height});
}

void mixer::relayoutMixerPage() {
    if (!deviceViewAccess()) return;
    if (auto page = deviceViewAccess()->mixerView()) page->layout();
}

}  // namespace zelmar
