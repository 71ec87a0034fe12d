/*
 * Builds a monitor column over an emulated scenario and lets tests drive it from both sides,
 * through changes made at the unit and through clicks in the window. startColumn has to run first,
 * because layoutColumn and click work on the views it creates. Helpers that change the emulator
 * also drain the pending notices, so a test can check the views straight afterwards.
 */
#include "control/io/tests/MonitorTestSupport.h"

#include "catalogue/DeviceSelectors.h"
#include "device-model/AudioSubDevice.h"

namespace zelmar::test {

namespace cat = catalogue;

// Releases things in the reverse of the order startColumn made them, with the base fixture last.
void MonitorTest::TearDown() {
    column_.reset();
    window_.reset();
    controller_.reset();
    devices_.clear();
    systems_.clear();
    ViewsFixture::TearDown();
}

void MonitorTest::startColumn(const std::string& scenario, const std::function<void()>& beforeBuild) {
    start(scenario);
    if (beforeBuild) beforeBuild();
    // The device list holds the units; their systems are kept here, since a unit holds its
    // parent weakly.
    for (size_t i = 0; i < emulator->systemDevices().size(); ++i) {
        auto dev = std::dynamic_pointer_cast<AudioDevice>(AudioObject::CreateAudioObject(device(i)));
        auto [status, ids] = dev->getArray<uint32_t>(cat::kUnitList);
        // A unit list that can't be read adds no units for that system.
        for (size_t k = 0; ids && k < ids->size(); ++k) dev->subDevices.push_back(AudioSubDevice::make((*ids)[k], dev, int(k)));
        // The meter data the devices manager sets up for each unit.
        for (const auto& unit : dev->subDevices) unit->initMetering();
        systems_.push_back(dev);
        for (const auto& unit : dev->subDevices) devices_.push_back(unit);
    }
    // The column's make() takes no arguments, so the device list and controller are set before it
    // runs.
    audioDevices = devices_;
    controller_ = std::make_shared<MonitorController>();
    viewController = controller_;
    window_ = appkit::Window::make(appkit::Rect{0, 60, 1000, 760}, appkit::WindowStyle::Titled);
    column_ = MultiMonitorSidebar::make();
    window_->contentView()->addSubview(column_);
    window_->makeKeyAndOrderFront();
    drain();
    layoutColumn();
}

void MonitorTest::layoutColumn(double pageHeight) {
    drain();
    controller_->mixerHeight = pageHeight;
    column_->layout();
}

// A failed ASSERT leaves only this helper, skipping the drain; the calling test carries on.
void MonitorTest::fromUnit(const AudioObjectPropertyAddress& a, const EmulatedValue& v, size_t system) {
    ASSERT_TRUE(emulator->changeFromUnit(device(system), a, v));
    drain();
}

// The failure is set up before the notice goes out, so a read prompted by the notice already
// fails.
void MonitorTest::stopReading(const AudioObjectPropertyAddress& a, size_t system) {
    emulator->failReads(device(system), a);
    emulator->notify(device(system), a);
    drain();
}

std::vector<std::pair<uint32_t, platform::Bytes>> MonitorTest::writes(uint32_t selector) {
    std::vector<std::pair<uint32_t, platform::Bytes>> out;
    for (const auto& call : emulator->log().calls(HALCall::Op::Set, selector)) out.emplace_back(call.address.mElement, call.bytes);
    return out;
}

// Doesn't drain, so a test that expects the unit's echo must do so itself.
void MonitorTest::click(appkit::View& view, Point local, uint64_t flags) {
    const Point p = view.convertPointToView(local, nullptr);
    auto* w = view.window();
    ASSERT_NE(w, nullptr);
    auto down = Event::mouse(EventType::LeftMouseDown, p, flags);
    w->sendEvent(down);
    auto up = Event::mouse(EventType::LeftMouseUp, p, flags);
    w->sendEvent(up);
}

}  // namespace zelmar::test
