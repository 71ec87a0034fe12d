#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "catalogue/ElementRules.h"
#include "catalogue/StandardSelectors.h"
#include "control/access/AudioDevices.h"
#include "control/access/tests/FakeController.h"
#include "control/access/tests/ViewsFixture.h"
#include "control/toolkit/CustomMenuButton.h"
#include "control/toolkit/CustomMenuView.h"
#include "control/toolkit/CustomMenuWindow.h"
#include "device-model/DevicesManager.h"
#include "emulator/tests/EmulatorTestSupport.h"
#include "platform/appkit/GraphicsContext.h"
#include "platform/appkit/Window.h"

namespace zelmar::test {

using namespace zelmar::emulator::test;
using appkit::Event;
using appkit::EventType;
using appkit::Point;
using appkit::Rect;
using emulator::EmulatedValue;
using emulator::HALCall;

// The main window controller of the tests: the shared fake, which records what the views ask.
using RecordingController = FakeController;

// The emulator for a scenario, the device list the application would hold (its units), a
// fresh application with one screen and a recording main window controller.
class SettingsFixture : public ViewsFixture {
protected:
    void SetUp() override {
        ViewsFixture::SetUp();
        controller = std::make_shared<RecordingController>();
        viewController = controller;
    }
    void TearDown() override {
        manager.reset();
        drain();
        ViewsFixture::TearDown();
    }
    // Starts the scenario and fills `audioDevices` with its units, in order; with meters, each
    // system's meter timer runs.
    void connect(const std::string& scenario, bool withMeters = false) {
        start(scenario);
        manager = withMeters ? CoreAudioDevicesManager::make({}, true) : DevicesManager::make({});
        drain();
        audioDevices.clear();
        for (const auto& d : manager->currentDevices())
            if (std::dynamic_pointer_cast<AudioSubDevice>(d)) audioDevices.push_back(d);
    }
    std::shared_ptr<AudioSubDevice> unit(size_t i) { return std::dynamic_pointer_cast<AudioSubDevice>(audioDevices.at(i)); }
    AudioObjectPropertyAddress unitAddress(uint32_t selector, size_t i, uint32_t scope = cat::kScopeGlobal, uint32_t el = 0) {
        return {selector, scope, cat::subDeviceElement(unitID(i), el)};
    }
    AudioObjectPropertyAddress systemAddress(uint32_t selector) { return {selector, cat::kScopeGlobal, 0}; }
    // The values written at a selector since the log was last cleared, as 32-bit numbers.
    std::vector<uint32_t> written(uint32_t selector) {
        std::vector<uint32_t> out;
        for (const auto& call : emulator->log().calls(HALCall::Op::Set, selector))
            if (auto v = platform::fromBytes<uint32_t>(call.bytes)) out.push_back(*v);
        return out;
    }
    size_t writes(uint32_t selector) { return emulator->log().calls(HALCall::Op::Set, selector).size(); }

    static std::shared_ptr<CustomMenuView> menu(CustomMenuButton& button) { return button.customMenuWindow()->menuView; }
    static std::vector<std::string> titles(CustomMenuButton& button) {
        std::vector<std::string> out;
        for (const auto& item : menu(button)->menuItems()) out.push_back(item->title);
        return out;
    }
    // The user's choice of item `index` in a menu: the menu takes it and tells the button's listeners.
    static void choose(CustomMenuButton& button, int64_t index) { menu(button)->setSelectedIndex(index); }

    std::shared_ptr<RecordingController> controller;
    std::shared_ptr<DevicesManager> manager;
};

}  // namespace zelmar::test
