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
#include "control/io/MultiMonitorSidebar.h"
#include "device-model/AudioDevice.h"
#include "emulator/tests/EmulatorTestSupport.h"
#include "platform/appkit/Window.h"

namespace zelmar::test {

using namespace zelmar::emulator::test;
using appkit::Event;
using appkit::EventType;
using appkit::Point;
using emulator::EmulatedValue;
using emulator::HALCall;
namespace Mod = appkit::ModifierFlags;

// The main window controller as the monitor column sees it: the mixer content's height, which
// gives the sections theirs, and a count of the Mute All refreshes.
using MonitorController = FakeController;

// An emulated scenario whose units are the device list, and its monitor column in a shown window
// on the virtual clock, laid out for a mixer page 600 high.
class MonitorTest : public ViewsFixture {
protected:
    void TearDown() override;

    // Starts the scenario; `beforeBuild` runs before any property is read (to make reads fail).
    void startColumn(const std::string& scenario, const std::function<void()>& beforeBuild = {});
    // The mixer page's height, then the column's layout.
    void layoutColumn(double pageHeight = 600);

    MultiMonitorSidebar& column() { return *column_; }
    MonitorSidebar& section(size_t i = 0) { return *column_->monitorSidebars.at(i); }
    MonitorController& controller() { return *controller_; }

    // Addresses of a unit's settings as the plug-in sees them: the unit in the element's top byte.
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
    // Makes reads at an address fail from now on and announces it, so that the model forgets it.
    void stopReading(const AudioObjectPropertyAddress& a, size_t system = 0);
    // The values written at a selector since the log was cleared.
    std::vector<std::pair<uint32_t, platform::Bytes>> writes(uint32_t selector);
    template <typename T>
    std::optional<T> lastWritten(uint32_t selector) {
        auto w = writes(selector);
        if (w.empty()) return std::nullopt;
        return platform::fromBytes<T>(w.back().second);
    }
    void clearLog() { emulator->log().clear(); }
    // A click in the window at a point of `view`.
    void click(appkit::View& view, Point local, uint64_t flags = 0);

    std::shared_ptr<appkit::Window> window_;
    std::shared_ptr<MonitorController> controller_;
    std::shared_ptr<MultiMonitorSidebar> column_;
    std::vector<std::shared_ptr<AudioDevice>> devices_, systems_;
};

}  // namespace zelmar::test
