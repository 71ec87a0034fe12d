#pragma once

#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "catalogue/ElementRules.h"
#include "control/access/AudioDevices.h"
#include "control/access/tests/FakeController.h"
#include "control/access/tests/ViewsFixture.h"
#include "control/toolkit/CustomButton.h"
#include "device-model/AudioSubDevice.h"
#include "emulator/EmulatedValue.h"
#include "platform/appkit/Event.h"
#include "platform/appkit/Responder.h"
#include "platform/appkit/Window.h"
#include "platform/foundation/UserDefaults.h"

namespace zelmar::test {

using appkit::Event;
using appkit::EventType;
using appkit::Point;
using appkit::Rect;
using emulator::EmulatedValue;
namespace Mod = appkit::ModifierFlags;

}  // namespace zelmar::test
namespace zelmar {
class EssentialsWindow;
}  // namespace zelmar
namespace zelmar::test {

// The main window controller of the tests: the shared fake.
using TestController = FakeController;

// An emulated system, its device model with the units in the device list, the test controller
// as the main window controller, a screen and a throwaway defaults file.
class EssentialsTest : public ViewsFixture {
protected:
    void SetUp() override;
    void TearDown() override;

    // Starts the scenario and puts its units (of the first system) into the device list.
    void startSystem(const std::string& scenario);
    std::shared_ptr<AudioSubDevice> unit(size_t i) const { return units_.at(i); }
    AudioObjectPropertyAddress unitAddress(uint32_t selector, uint32_t scope, size_t unitIndex, uint32_t element) const {
        return address(selector, scope, catalogue::subDeviceElement(unitID(unitIndex), element));
    }
    // Changes a unit's setting as the hardware would, and lets the notices arrive.
    void change(uint32_t selector, uint32_t scope, size_t unitIndex, uint32_t element, const EmulatedValue& value);
    void changeSystem(uint32_t selector, uint32_t element, const EmulatedValue& value);
    void refuse(uint32_t selector, uint32_t scope, size_t unitIndex, uint32_t element) {
        emulator->refuseWrites(device(), unitAddress(selector, scope, unitIndex, element));
    }
    void setOffline(size_t unitIndex, bool offline);
    // The UInt32 values written at a selector since the log was last cleared.
    std::vector<uint32_t> writes(uint32_t selector);
    // A window holding `view` at its frame, shown.
    std::shared_ptr<appkit::Window> windowWith(const std::shared_ptr<appkit::View>& view);
    // Clicks a button as the mouse would, inside its bounds.
    static void click(appkit::View& view, uint64_t flags = 0);
    static void press(appkit::View& view, bool down, uint64_t flags = 0);

    std::shared_ptr<TestController> controller;
    // The main menu's Window ▸ Essentials item.
    std::shared_ptr<appkit::MenuItem> essentialsMenuItem;
    std::shared_ptr<AudioDevice> system;
    std::vector<std::shared_ptr<AudioSubDevice>> units_;
    std::unique_ptr<platform::UserDefaults> defaults;
};

}  // namespace zelmar::test
