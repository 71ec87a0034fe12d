/*
 * Builds the content of the Essentials window from a device list and lays it out in either
 * orientation. The content has three parts, the status tiles, a scroller of input strips and the
 * monitor strips, and each holds one view per device. Sizes flow upwards: a container lays out its
 * children, places them with layoutStackOfViews and takes their total size. The three parts and
 * the blocks in a device strip run along the orientation, while devices stack across it. A device
 * going offline or coming back runs its strip's layout again, which also places the overlay.
 */
#include "control/essentials/EssentialsView.h"

#include <algorithm>

#include "control/access/MainWindowCommands.h"
#include "control/access/PopupMenuAccess.h"
#include "control/toolkit/CustomMenuWindow.h"
#include "control/toolkit/ImageViews.h"
#include "control/toolkit/Ui.h"
#include "device-model/AudioDevice.h"
#include "platform/appkit/GraphicsContext.h"
#include "platform/appkit/Window.h"

namespace zelmar {

namespace {

template <typename T>
std::vector<std::shared_ptr<appkit::View>> asViews(const std::vector<std::shared_ptr<T>>& list) {
    // Vectors of different pointer types do not convert, so the elements are copied one by one;
    // the copies share ownership of the same views.
    return {list.begin(), list.end()};
}

// Covers an offline view with its overlay, in front of everything, or hides the overlay.
void overlayStep(CustomNSView& view) {
    auto& overlay = view.offlineOverlay;
    if (!overlay) return;
    if (view.offline()) {
        // The overlay takes the view's present size, so this step has to follow the layout that
        // sets that size.
        overlay->setFrame({0, 0, view.frame().width(), view.frame().height()});
        overlay->setHidden(false);
        // Adding a view that is already a subview moves it to the front, above blocks added since.
        view.addSubview(overlay);
        overlay->setNeedsDisplay(true);
    } else {
        overlay->setHidden(true);
    }
}

// A device's strip: its blocks along the orientation, covered while the device reads offline
// (an unreadable offline state keeps the flag as it was).
void layoutDeviceStrip(CustomNSView& view, AudioDevice& device) {
    // The order matters: stacking sets the strip's size, the offline flag is read next, and
    // overlayStep uses both.
    layoutStackOfViews(view, view.subviews(), essentialsHorizontal(), false);
    if (const auto off = device.offline()->value()) view.setOffline(*off);
    overlayStep(view);
}

// The device view's drawing: black, and the label-strip colour across the top.
void drawDeviceStrip(const appkit::Rect& dirty, double width) {
    auto* g = appkit::GraphicsContext::current();
    if (!g) return;
    g->setFillColor(appkit::Color::black());
    // The blocks paint over most of this, so the black remains as the one-point lines between
    // them.
    g->fillRect(dirty);
    g->setFillColor(essentialsBlockBackground());
    g->fillRect({0, 0, width, ui::eLabelHeight});
}

// Lays the view out again whenever the device goes offline or comes back, while the view holds
// the registration.
template <typename V>
ChangeSubscription relayoutOnOffline(const std::shared_ptr<V>& view, AudioDevice& device) {
    // The view stores the returned subscription, so a strong pointer in the callback would keep
    // the view alive through its own member.
    std::weak_ptr<V> weak = view;
    return ChangeSubscription(device.offline(), "FacetControl", [weak] {
        if (auto v = weak.lock()) v->layout();
    });
}

}  // namespace

// Without a main window to ask, the layout is horizontal.
bool essentialsHorizontal() { return mainWindowCommands() ? mainWindowCommands()->horizontalEssentials : true; }

// Places the views one after another with a one-point gap and sizes the container to fit them. Two
// blocks of 100 by 128 in a row get x 0 and 101; the running width reaches 202, and taking off the
// last gap gives a container of 201 by 128. In a column the same happens with y and the height.
// mainView starts one point down, so a column then counts that point in its height.
void layoutStackOfViews(appkit::View& container, const std::vector<std::shared_ptr<appkit::View>>& views,
                        bool horizontal, bool mainView) {
    double x = 0, y = mainView ? 1 : 0, w = 0, h = 0;
    bool counted = false;
    for (const auto& view : views) {
        // The overlay is a subview like the blocks, but it covers them and must not take a place
        // in the row.
        if (!view || dynamic_cast<OfflineOverlay*>(view.get())) continue;
        // A nested container sets its own size in layout, so this must come before the size is
        // read below.
        view->layout();
        view->setFrameOrigin({x, y});
        // A hidden view has been laid out and given an origin, but the next view gets the same
        // origin, so it leaves no gap.
        if (view->isHidden()) continue;
        counted = true;
        const appkit::Size size = view->frame().size;
        if (horizontal) {
            x += size.width + 1;
            w = x;
            if (size.height > h) h = size.height;
        } else {
            y += size.height + 1;
            h = y;
            if (size.width > w) w = size.width;
        }
    }
    // Removes the gap after the last visible view. With no visible view both sizes are still 0,
    // and without this test one of them would become -1.
    if (counted) {
        if (horizontal) w -= 1;
        else h -= 1;
    }
    container.setFrameSize({w, h});
}

std::vector<std::shared_ptr<AudioInputChannel>> essentialsChannels(AudioDevice& device) {
    std::vector<std::shared_ptr<AudioInputChannel>> out;
    for (const auto& channel : device.inputChannels()) {
        if (!channel || channel->hardwareType != HardwareChannelType::isAnalog) continue;
        // Drops an even element only when its guitar setting reads false; an unread setting keeps
        // the channel. Of analog elements 1 to 4, with 2 reading false and 4 reading true, the
        // result is 1, 3 and 4.
        if (channel->element % 2 == 0 && channel->isGuitarChannel()->value() == false) continue;
        out.push_back(channel);
    }
    return out;
}

// ---- Status view ----------------------------------------------------------------------------------

std::shared_ptr<EssentialsStatusView> EssentialsStatusView::make(const DeviceList& devices) {
    auto view = std::make_shared<EssentialsStatusView>();
    for (const auto& device : devices) {
        auto block = EssentialsStatusBlock::make(device);
        view->addSubview(block);
        view->blocks.push_back(block);
    }
    return view;
}

void EssentialsStatusView::layout() {
    const bool horizontal = essentialsHorizontal();
    // Only the horizontal block draws a title strip, so the vertical one is shorter by that strip.
    // The sizes are set before stacking, which reads them.
    const double height = horizontal ? ui::eBlockHeight : ui::eBlockHeight - ui::eLabelHeight;
    for (const auto& view : subviews()) {
        if (dynamic_cast<OfflineOverlay*>(view.get())) continue;
        view->setFrameSize({ui::eBlockWidth, height});
        view->setNeedsDisplay(true);
    }
    layoutStackOfViews(*this, subviews(), !horizontal, false);
}

// ---- Channel strips -------------------------------------------------------------------------------

std::shared_ptr<EssentialsDeviceChannelView> EssentialsDeviceChannelView::make(const std::shared_ptr<AudioDevice>& device) {
    auto view = std::make_shared<EssentialsDeviceChannelView>(device);
    for (const auto& channel : essentialsChannels(*device)) {
        // The index comes from the element, which counts from 1, and not from the place in the
        // strip: element 3 gets index 2 even when element 2 was left out.
        auto block = EssentialsChannelBlock::make(channel, static_cast<int>(channel->element) - 1);
        view->blocks.push_back(block);
        view->addSubview(block);
    }
    // Done here and not in the constructor, because the registration needs a shared_ptr to the
    // view. The device must not be null, as it is dereferenced here and at each layout.
    view->offlineFollowed_ = relayoutOnOffline(view, *device);
    return view;
}

EssentialsDeviceChannelView::EssentialsDeviceChannelView(const std::shared_ptr<AudioDevice>& dev)
    : CustomNSView(appkit::zeroRect()), device(dev) {
    setWantsLayer(true);
}

void EssentialsDeviceChannelView::layout() { layoutDeviceStrip(*this, *device); }

void EssentialsDeviceChannelView::drawRect(const appkit::Rect& dirty) { drawDeviceStrip(dirty, frame().width()); }

std::shared_ptr<EssentialsChannelView> EssentialsChannelView::make(const DeviceList& devices) {
    auto view = std::make_shared<EssentialsChannelView>();
    for (const auto& device : devices) {
        auto deviceView = EssentialsDeviceChannelView::make(device);
        view->addSubview(deviceView);
        view->views.push_back(deviceView);
    }
    return view;
}

void EssentialsChannelView::layout() {
    const bool horizontal = essentialsHorizontal();
    layoutStackOfViews(*this, asViews(views), !horizontal, false);
    const appkit::Size size = frame().size;
    // Adds room for the scroll bar on the side where it lies, below a row or beside a column.
    // EssentialsView takes the scroller's cross size from this frame, so the bar gets space of its
    // own instead of covering the blocks.
    if (horizontal) setFrameSize({size.width, size.height + ui::scrollbarHeight});
    else setFrameSize({size.width + ui::scrollbarHeight, size.height});
    overlayStep(*this);
}

std::shared_ptr<EssentialsChannelScroller> EssentialsChannelScroller::make(const DeviceList& devices) {
    auto scroller = std::make_shared<EssentialsChannelScroller>();
    scroller->setWantsLayer(true);
    scroller->setLayerBackgroundColor(appkit::Color::rgb255(26, 26, 28, 0));
    scroller->setLayerCornerRadius(0);
    scroller->setLayerBorderWidth(0);
    scroller->setBackgroundColor(appkit::Color::black());
    scroller->setDrawsBackground(false);
    auto channels = EssentialsChannelView::make(devices);
    // Gives the channel view a real size before it becomes the document; EssentialsView also reads
    // that size in its first layout.
    channels->layout();
    channels->setWantsLayer(true);
    scroller->cV = channels;
    scroller->setDocumentView(channels);
    scroller->setScrollerKnobStyle(appkit::ScrollerKnobStyle::Light);
    scroller->setHorizontalScrollElasticity(0);
    scroller->setVerticalScrollElasticity(0);
    scroller->changeOrientation(essentialsHorizontal());
    scroller->setScrollerStyle(appkit::ScrollerStyle::Legacy);
    return scroller;
}

void EssentialsChannelScroller::changeOrientation(bool horizontalOrientation) {
    // layout calls this at each pass, so without the early return a new bar would replace the
    // current one every time.
    if (horizontal == horizontalOrientation) return;
    horizontal = horizontalOrientation;
    auto bar = std::make_shared<CustomScroller>();
    bar->vertical = !horizontalOrientation;
    if (horizontalOrientation) {
        // The bar of the former direction is switched off before the new one is installed, so the
        // two are not on together.
        setHasVerticalScroller(false);
        setHorizontalScroller(bar);
        setHasHorizontalScroller(true);
    } else {
        setHasHorizontalScroller(false);
        setVerticalScroller(bar);
        setHasVerticalScroller(true);
    }
    bar->setHidden(false);
}

void EssentialsChannelScroller::scrollWheel(appkit::Event& event) {
    // An open menu is a window of its own and would stay where it is while the strip scrolls away
    // beneath it, so it is closed first.
    if (popupMenuAccess() && popupMenuAccess()->currentPopupWindow && popupMenuAccess()->currentPopupWindow->isVisible())
        popupMenuAccess()->closeOpenPopup();
    ScrollView::scrollWheel(event);
}

void EssentialsChannelScroller::layout() {
    // The document's size is settled before the scroll view arranges itself around it.
    if (cV) cV->layout();
    changeOrientation(essentialsHorizontal());
    ScrollView::layout();
}

// ---- Monitor strips -------------------------------------------------------------------------------

std::shared_ptr<EssentialsMonitorDeviceView> EssentialsMonitorDeviceView::make(const std::shared_ptr<AudioDevice>& device) {
    auto view = std::make_shared<EssentialsMonitorDeviceView>(device);
    const auto& monitors = device->monitorControls();
    for (size_t i = 0; i < monitors.size(); ++i) {
        // The alt block goes in just before the last monitor: three monitors give 0, 1, alt, 2, a
        // single one gives alt, 0, and none gives no alt block. The index i counts monitors only,
        // so the alt block does not shift it.
        if (i + 1 == monitors.size()) {
            auto alt = EssentialsAltBlock::make(device->speakerSet(), device->mainOutMode(), device->auxOutSource());
            view->addSubview(alt);
            view->mbs.push_back(alt);
        }
        auto block = EssentialsMonitorBlock::make(monitors[i], static_cast<int>(i));
        view->addSubview(block);
        view->mbs.push_back(block);
    }
    // The constructor makes a control block for each device view, but only the view of sub-device
    // 0 puts it on screen.
    if (device->subDeviceIndex() == 0) view->addSubview(view->cb);
    view->offlineFollowed_ = relayoutOnOffline(view, *device);
    return view;
}

EssentialsMonitorDeviceView::EssentialsMonitorDeviceView(const std::shared_ptr<AudioDevice>& dev)
    : CustomNSView(appkit::zeroRect()), device(dev), cb(EssentialsControlBlock::make(dev)) {}

void EssentialsMonitorDeviceView::layout() { layoutDeviceStrip(*this, *device); }

void EssentialsMonitorDeviceView::drawRect(const appkit::Rect& dirty) { drawDeviceStrip(dirty, frame().width()); }

std::shared_ptr<EssentialsMonitorView> EssentialsMonitorView::make(const DeviceList& devices) {
    auto view = std::make_shared<EssentialsMonitorView>();
    for (const auto& device : devices) {
        auto deviceView = EssentialsMonitorDeviceView::make(device);
        view->addSubview(deviceView);
        view->blocks.push_back(deviceView);
    }
    return view;
}

void EssentialsMonitorView::layout() {
    // Devices stack across the orientation: one below the other when the window is horizontal,
    // side by side when it is vertical.
    layoutStackOfViews(*this, subviews(), !essentialsHorizontal(), false);
    overlayStep(*this);
}

// ---- The content ----------------------------------------------------------------------------------

std::shared_ptr<EssentialsView> EssentialsView::make(const DeviceList& devices) {
    auto view = std::make_shared<EssentialsView>();
    view->sv = EssentialsStatusView::make(devices);
    view->cv = EssentialsChannelScroller::make(devices);
    view->mv = EssentialsMonitorView::make(devices);
    view->addSubview(view->sv);
    view->addSubview(view->cv);
    view->addSubview(view->mv);
    return view;
}

void EssentialsView::layout() {
    const bool horizontal = essentialsHorizontal();
    if (auto* w = window())
        if (auto close = w->standardWindowButton(appkit::WindowButton::Close)) close->setFrame({4, 5, 12.25, 14});

    // The status and monitor parts get their sizes first, because the scroller between them
    // receives what they leave.
    sv->layout();
    layoutStackOfViews(*mv, mv->subviews(), !horizontal, false);
    overlayStep(*mv);

    const appkit::Size own = frame().size, status = sv->frame().size, monitor = mv->frame().size,
                       channels = cv->cV->frame().size;
    // A window 1000 wide with a status part of 100 and monitors of 403 leaves 1000 - 100 - 1 - 403
    // - 1 = 495 for the channels. The vertical case takes off one point more, for the line that
    // mainView leaves at the top. A window too small for the other parts gives 0 rather than a
    // negative size.
    if (horizontal) cv->setFrameSize({std::max(0.0, own.width - status.width - 1 - monitor.width - 1), channels.height});
    else cv->setFrameSize({channels.width, std::max(0.0, own.height - status.height - 1 - monitor.height - 1 - 1)});
    cv->layout();

    // This also sets the size of this view. Along the orientation the parts and gaps add up to the
    // size it had, unless the scroller was held at 0.
    layoutStackOfViews(*this, {sv, cv, mv}, horizontal, true);
    overlayStep(*this);
}

void EssentialsView::keyDown(appkit::Event& event) {
    // Keys pressed here act as if pressed in the main window. Without one the key is dropped,
    // since the base class is not called.
    if (auto* commands = mainWindowCommands()) commands->keyDown(event);
}

void EssentialsView::keyUp(appkit::Event& event) {
    if (auto* commands = mainWindowCommands()) commands->keyUp(event);
}

void EssentialsView::drawRect(const appkit::Rect& dirty) {
    // Black fills what the parts leave free, including the lines between them.
    if (auto* g = appkit::GraphicsContext::current()) {
        g->setFillColor(appkit::Color::black());
        g->fillRect(dirty);
    }
}

}  // namespace zelmar
