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
#include "control/io/ChannelOutputBlock.h"
#include "control/io/ChannelOutputRoutingBlock.h"
#include "control/io/ChoraleOutputView.h"
#include "control/io/IOMainView.h"
#include "control/io/IoSidebar.h"
#include "control/io/OChannelStripView.h"
#include "control/toolkit/MeterBlocks.h"
#include "device-model/AudioDevice.h"
#include "device-model/AudioOutputChannel.h"
#include "emulator/tests/EmulatorTestSupport.h"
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

// The main window controller as the output page sees it: a primary window holding the row labels
// and the output page, the mixer content's height that sets the page's height, and the first
// monitor section's meter block, of a height the test sets.
class OutputController : public FakeController {
public:
    OutputController();
    ~OutputController() override;

    std::shared_ptr<appkit::Window> window;
    std::shared_ptr<appkit::View> content;
    std::shared_ptr<IOMainView> page;
    std::shared_ptr<IoSidebar> rowLabels;
    std::shared_ptr<MeterBlockView> monitorMeter;
};

// An emulated scenario, its units as the device list, and the output page built and laid out in a
// shown window on the virtual clock.
class OutputTest : public ViewsFixture {
protected:
    void TearDown() override;

    // Starts the scenario, makes the units of its systems the device list (first system first),
    // then builds and lays out the page (600 high, monitor meter 400 unless set before).
    void startPage(const std::string& scenario, const std::function<void()>& beforeBuild = {});
    // Lets notices arrive and lays the page out.
    void layoutPage();
    void setPageHeight(double h) { controller_->mixerHeight = h; }
    void setMonitorMeterHeight(double h) { controller_->monitorMeter->setFrameSize({148, h}); }

    OutputController& controller() { return *controller_; }
    IOMainContentView& content() { return *controller_->page->cV; }
    ChoraleOutputView& column(size_t i = 0) { return *content().ioDeviceViews.at(i); }
    IODeviceView& row(size_t r, size_t c = 0) { return *column(c).outputViews.at(r); }
    // The strip and the routing block of the output with this element in the first column.
    OChannelStripView& stripOf(uint32_t element, size_t c = 0);
    ChannelOutputRoutingBlock& routingOf(uint32_t element, size_t c = 0);
    ChannelOutputBlock& blockOf(uint32_t element, size_t c = 0) { return *stripOf(element, c).channelOutputBlock; }

    // An element of a unit as the plug-in sees it: the unit in the top byte.
    uint32_t unitElement(uint32_t el, size_t unit = 0, size_t system = 0) const {
        return catalogue::subDeviceElement(unitID(unit, system), el);
    }
    AudioObjectPropertyAddress global(uint32_t sel, uint32_t el, size_t unit = 0, size_t system = 0) const {
        return {sel, platform::kAudioObjectPropertyScopeGlobal, unitElement(el, unit, system)};
    }
    AudioObjectPropertyAddress output(uint32_t sel, uint32_t el, size_t unit = 0, size_t system = 0) const {
        return {sel, platform::kAudioObjectPropertyScopeOutput, unitElement(el, unit, system)};
    }
    // Changes a stored value as the unit would and lets the notices arrive.
    void fromUnit(const AudioObjectPropertyAddress& a, const EmulatedValue& v, size_t system = 0);
    // The elements written at a selector since the log was cleared (unit byte removed), in order.
    std::vector<uint32_t> writtenElements(uint32_t selector);
    template <typename T>
    std::optional<T> lastWritten(uint32_t selector) {
        auto calls = emulator->log().calls(HALCall::Op::Set, selector);
        if (calls.empty()) return std::nullopt;
        return platform::fromBytes<T>(calls.back().bytes);
    }
    void clearLog() { emulator->log().clear(); }

    void click(appkit::View& view, Point local, uint64_t flags = 0, int clicks = 1);
    // Picks entry `index` of a menu button's menu as a release with these modifier flags would.
    void pick(CustomMenuButton& button, int64_t index, uint64_t flags = 0);
    void typeInto(appkit::TextField& field, const std::string& text);

    std::shared_ptr<OutputController> controller_;
    std::vector<std::shared_ptr<AudioDevice>> devices_, systems_;
};

}  // namespace zelmar::test
