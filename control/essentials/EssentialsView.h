#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "control/essentials/EssentialsAltBlock.h"
#include "control/essentials/EssentialsBlockView.h"
#include "control/essentials/EssentialsControlBlock.h"
#include "control/essentials/EssentialsMonitorBlock.h"
#include "control/essentials/EssentialsStatusBlock.h"
#include "control/toolkit/CustomNSView.h"
#include "platform/appkit/ScrollView.h"

namespace zelmar {

class AudioDevice;
class AudioInputChannel;

using DeviceList = std::vector<std::shared_ptr<AudioDevice>>;

// Places `views` in a row (horizontal) or a column, 1 point apart, from (0, 0), or from (0, 1)
// with `mainView`, laying each out first, and gives the container the size of what it holds.
// Hidden views are placed but take no room; offline covers are left alone.
void layoutStackOfViews(appkit::View& container, const std::vector<std::shared_ptr<appkit::View>>& views,
                        bool horizontal, bool mainView);

// The Essentials window's orientation, from the main window controller (horizontal without one).
bool essentialsHorizontal();

// The inputs of a device that get an Essentials channel block, in order: its analog inputs,
// less the even ones whose "ZFC2" reads false. The meter update feeds the blocks in this order.
std::vector<std::shared_ptr<AudioInputChannel>> essentialsChannels(AudioDevice& device);

// One status block per device, stacked across the orientation.
class EssentialsStatusView : public CustomNSView {
public:
    static std::shared_ptr<EssentialsStatusView> make(const DeviceList& devices);
    EssentialsStatusView() : CustomNSView({0, 0, 100, 100}) {}

    std::vector<std::shared_ptr<EssentialsStatusBlock>> blocks;

    // Sizes the blocks for the orientation (100 × 128 horizontal, 100 × 110 vertical) and stacks them.
    void layout() override;
    bool isFlipped() const override { return true; }
};

// The channel blocks of one device, stacked along the orientation.
class EssentialsDeviceChannelView : public CustomNSView {
public:
    static std::shared_ptr<EssentialsDeviceChannelView> make(const std::shared_ptr<AudioDevice>& device);
    explicit EssentialsDeviceChannelView(const std::shared_ptr<AudioDevice>& device);

    const std::shared_ptr<AudioDevice> device;
    std::vector<std::shared_ptr<EssentialsChannelBlock>> blocks;

    void layout() override;
    bool isFlipped() const override { return true; }
    void drawRect(const appkit::Rect& dirty) override;

private:
    ChangeSubscription offlineFollowed_;  // lays the view out again on the device's offline changes
};

// The device channel views, one per device, stacked across the orientation, with room for the
// scroll bar.
class EssentialsChannelView : public CustomNSView {
public:
    static std::shared_ptr<EssentialsChannelView> make(const DeviceList& devices);

    std::vector<std::shared_ptr<EssentialsDeviceChannelView>> views;

    void layout() override;
    bool isFlipped() const override { return true; }
};

// The scroll view of the channel strips; it scrolls along the orientation.
class EssentialsChannelScroller : public appkit::ScrollView {
public:
    static std::shared_ptr<EssentialsChannelScroller> make(const DeviceList& devices);

    std::shared_ptr<EssentialsChannelView> cV;
    // The orientation the scroll bar was last set up for.
    std::optional<bool> horizontal;

    void changeOrientation(bool horizontalOrientation);

    bool isFlipped() const override { return true; }
    bool mouseDownCanMoveWindow() const override { return true; }
    void scrollWheel(appkit::Event& event) override;
    void layout() override;
};

// The monitor blocks of one device: each headphone and the main output, the alternate block
// before the last, and the control block at the end on the first unit of a system.
class EssentialsMonitorDeviceView : public CustomNSView {
public:
    static std::shared_ptr<EssentialsMonitorDeviceView> make(const std::shared_ptr<AudioDevice>& device);
    explicit EssentialsMonitorDeviceView(const std::shared_ptr<AudioDevice>& device);

    const std::shared_ptr<AudioDevice> device;
    std::vector<std::shared_ptr<EssentialsBlock>> mbs;
    std::shared_ptr<EssentialsControlBlock> cb;

    void layout() override;
    bool isFlipped() const override { return true; }
    void drawRect(const appkit::Rect& dirty) override;

private:
    ChangeSubscription offlineFollowed_;  // lays the view out again on the device's offline changes
};

// The monitor device views, one per device, stacked across the orientation.
class EssentialsMonitorView : public CustomNSView {
public:
    static std::shared_ptr<EssentialsMonitorView> make(const DeviceList& devices);

    std::vector<std::shared_ptr<EssentialsMonitorDeviceView>> blocks;

    void layout() override;
    bool isFlipped() const override { return true; }
};

// The content of the Essentials window: status view, channel scroller and monitor view, stacked
// along the orientation. Its key events go to the main window controller's keyboard control.
class EssentialsView : public CustomNSView {
public:
    static std::shared_ptr<EssentialsView> make(const DeviceList& devices);

    std::shared_ptr<EssentialsStatusView> sv;
    std::shared_ptr<EssentialsChannelScroller> cv;
    std::shared_ptr<EssentialsMonitorView> mv;

    void layout() override;
    bool acceptsFirstResponder() const override { return true; }
    void keyDown(appkit::Event& event) override;
    void keyUp(appkit::Event& event) override;
    bool isFlipped() const override { return true; }
    void drawRect(const appkit::Rect& dirty) override;
};

}  // namespace zelmar
