#pragma once

#include <memory>
#include <vector>

#include "control/toolkit/MixerIOScrollView.h"
#include "platform/appkit/View.h"

namespace zelmar {

class AudioDevice;
class ChoraleOutputView;

// Whether an entry of the device list is a unit of the larger interface, the only kind the
// output page shows. An entry that is no unit counts as a small unit.
bool isChoraleUnit(const std::shared_ptr<AudioDevice>& device);

// The output page's document: one output column per unit of the larger interface in the device
// list, stacked top to bottom in list order. Flipped, opaque black.
class IOMainContentView : public appkit::View {
public:
    explicit IOMainContentView(appkit::Rect frame = {});

    // The columns, in device-list order; also the view's subviews.
    std::vector<std::shared_ptr<ChoraleOutputView>> ioDeviceViews;

    bool isFlipped() const override { return true; }
    // Lays every column out, stacks them from y 0 and takes the last column's width and the sum
    // of their heights ((0, 0) without a column).
    void layout() override;
    // Builds the columns anew for the current device list; does not lay out.
    void populate();
};

// The output page: the alternative to the mixer page in the middle of the primary window, a
// horizontally scrolling view over its content `cV`.
class IOMainView : public MixerIOScrollView {
public:
    explicit IOMainView(appkit::Rect frame = {});

    std::shared_ptr<IOMainContentView> cV;

    // The scroll view's layout, then the content's once more.
    void layout() override;
};

}  // namespace zelmar
