#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "catalogue/ElementRules.h"
#include "control/access/AudioDevices.h"
#include "control/access/tests/FakeController.h"
#include "control/access/tests/ViewsFixture.h"
#include "control/mixer/ChannelAux.h"
#include "control/mixer/ChannelHeader.h"
#include "control/mixer/MixerLabelView.h"
#include "control/mixer/ChannelInputBlock.h"
#include "control/mixer/MainMixer.h"
#include "control/mixer/MixerChannelStripView.h"
#include "control/mixer/MixerDeviceView.h"
#include "control/mixer/MixerLabelView.h"
#include "control/mixer/MixerMainView.h"
#include "device-model/AudioDevice.h"
#include "emulator/tests/EmulatorTestSupport.h"
#include "platform/appkit/TextField.h"
#include "platform/appkit/Window.h"

namespace zelmar::test {

using namespace zelmar::emulator::test;
using appkit::Event;
using appkit::EventType;
using appkit::Point;
using appkit::Rect;
using emulator::EmulatedValue;
using emulator::HALCall;
namespace Mod = appkit::ModifierFlags;

// The primary window's content: counts the wheel events that reach it.
class WheelCountingView : public appkit::View {
public:
    using View::View;
    void scrollWheel(appkit::Event&) override { ++wheels; }
    int wheels = 0;
};

// The mixer page, counting its layouts.
class CountingMixerMainView : public MixerMainView {
public:
    void layout() override {
        ++layouts;
        MixerMainView::layout();
    }
    int layouts = 0;
};

// The main window controller as the mixer sees it: a primary window whose content holds the
// mixer side column and the mixer page, and counters of what the views asked of it.
class TestController : public FakeController {
public:
    TestController();
    ~TestController() override;

    std::shared_ptr<appkit::Window> window;
    std::shared_ptr<WheelCountingView> content;
    std::shared_ptr<CountingMixerMainView> page;
    std::shared_ptr<MixerSidebar> sidebar;
};

// An emulated scenario, its systems as the device list, and the mixer page and side column in a
// shown window on the virtual clock.
class MixerTest : public ViewsFixture {
protected:
    void TearDown() override;

    // Starts the scenario, makes its system devices the device list (first system first) and
    // builds and lays out the page and the side column.
    void startMixer(const std::string& scenario, const std::function<void()>& beforeBuild = {});
    // A system device built the way the devices manager builds them.
    std::shared_ptr<AudioDevice> systemDevice(size_t i);
    void layoutPage();

    TestController& controller() { return *controller_; }
    MixerMainContentView& content() { return *controller_->page->cV; }
    MixerDeviceView& column() { return *content().mixerDeviceViews.at(0); }
    MixerChannelStripView& strip(size_t i);
    // The strip of the input with this element.
    MixerChannelStripView& stripOf(uint32_t element);
    // An element of a unit (of the first system) as the plug-in sees it: the unit in the top byte.
    uint32_t unitElement(uint32_t el, size_t unit = 0, size_t system = 0) const {
        return catalogue::subDeviceElement(unitID(unit, system), el);
    }
    AudioObjectPropertyAddress global(uint32_t sel, uint32_t el, size_t unit = 0, size_t system = 0) const {
        return {sel, platform::kAudioObjectPropertyScopeGlobal, unitElement(el, unit, system)};
    }
    AudioObjectPropertyAddress input(uint32_t sel, uint32_t el, size_t unit = 0, size_t system = 0) const {
        return {sel, platform::kAudioObjectPropertyScopeInput, unitElement(el, unit, system)};
    }
    // Changes a stored value as the unit would and lets the notices arrive.
    void fromUnit(const AudioObjectPropertyAddress& a, const EmulatedValue& v, size_t system = 0);
    // The values written at a selector since the log was cleared, by element.
    std::vector<std::pair<uint32_t, platform::Bytes>> writes(uint32_t selector);
    // The elements written at a selector, in order, and the value of the last write.
    std::vector<uint32_t> writtenElements(uint32_t selector);
    template <typename T>
    std::optional<T> lastWritten(uint32_t selector) {
        auto w = writes(selector);
        if (w.empty()) return std::nullopt;
        return platform::fromBytes<T>(w.back().second);
    }
    void clearLog() { emulator->log().clear(); }
    // Lets `seconds` pass on the virtual clock, running what falls due.
    void wait(double seconds) {
        clock.advance(seconds);
        loop->loop().runUntilIdle();
    }
    std::vector<uint32_t> visibleElements();

    // Events to the test window, in window coordinates of a point of `view`.
    Point inWindow(appkit::View& view, Point local) const { return view.convertPointToView(local, nullptr); }
    void click(appkit::View& view, Point local, uint64_t flags = 0, int clicks = 1);
    void typeInto(appkit::TextField& field, const std::string& text);

    std::shared_ptr<TestController> controller_;
    std::vector<std::shared_ptr<AudioDevice>> devices_, systems_;
};

}  // namespace zelmar::test
