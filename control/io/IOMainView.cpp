/*
 * Fills the output page from the device list. populate() passes the list through isChoraleUnit()
 * and gives each remaining device a column, and layout() sizes and stacks those columns. A changed
 * device list therefore shows up only after populate() and then layout().
 */
#include "control/io/IOMainView.h"

#include "control/access/AudioDevices.h"
#include "control/io/ChoraleOutputView.h"
#include "device-model/AudioSubDevice.h"

namespace zelmar {

bool isChoraleUnit(const std::shared_ptr<AudioDevice>& device) {
    // The cast gives null for an empty pointer as well as for a device of another type, and both
    // answer false.
    auto unit = std::dynamic_pointer_cast<AudioSubDevice>(device);
    return unit && unit->isChorale();
}

// ---- IOMainContentView --------------------------------------------------------------------------

IOMainContentView::IOMainContentView(appkit::Rect frame) : View(frame) {
    setWantsLayer(true);
    setLayerBackgroundColor(appkit::Color::rgb255(0, 0, 0));
    setLayerCornerRadius(0);
    setLayerBorderWidth(0);
}

void IOMainContentView::populate() {
    for (const auto& column : ioDeviceViews) column->removeFromSuperview();
    ioDeviceViews.clear();
    for (const auto& device : audioDevices) {
        if (!isChoraleUnit(device)) continue;
        auto column = ChoraleOutputView::make();
        column->populate(device);
        ioDeviceViews.push_back(column);
        addSubview(column);
    }
}

void IOMainContentView::layout() {
    View::layout();
    double y = 0, width = 0;
    for (const auto& column : ioDeviceViews) {
        // The column's height is current only after its own layout, and the next column's y
        // depends on it.
        column->layout();
        column->setFrameOrigin({0, y});
        y += column->frame().height();
        width = column->frame().width();
    }
    setFrameSize({width, y});
}

// ---- IOMainView ---------------------------------------------------------------------------------

IOMainView::IOMainView(appkit::Rect frame) : MixerIOScrollView(frame), cV(std::make_shared<IOMainContentView>()) {
    setDocumentView(cV);
    cV->setFrameOrigin({0, 0});
}

void IOMainView::layout() {
    MixerIOScrollView::layout();
    cV->layout();
}

}  // namespace zelmar
