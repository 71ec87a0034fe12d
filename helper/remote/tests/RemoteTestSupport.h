#pragma once

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "catalogue/ElementRules.h"
#include "catalogue/StandardSelectors.h"
#include "device-model/AudioInputChannel.h"
#include "device-model/MonitorControl.h"
#include "emulator/remote/EmulatedRemote.h"
#include "emulator/tests/EmulatorTestSupport.h"
#include "helper/remote/RemoteControlManager.h"
#include "helper/remote/RemoteReports.h"

namespace zelmar::helper::test {

using zelmar::emulator::EmulatedRemoteHub;
using Report = std::vector<uint8_t>;
namespace report = remote_report;
namespace cat = catalogue;

inline Report bytes(const report::OutputReport& r) { return {r.begin(), r.end()}; }

inline Report withBytes(std::initializer_list<std::pair<size_t, uint8_t>> set) {
    Report r(64, 0);
    for (auto [index, value] : set) r[index] = value;
    return r;
}

// One write that reached the emulated plug-in: selector, scope, element (unit byte included), value.
using Write = std::tuple<uint32_t, uint32_t, uint32_t, uint32_t>;

// The remote's manager over an emulated scenario and the emulated remote, on the virtual clock.
class RemoteManager : public zelmar::emulator::test::EmulatorFixture {
protected:
    EmulatedRemoteHub hub{loop->loop()};
    platform::HIDBackend* previousBackend = platform::HIDBackend::install(&hub);
    std::shared_ptr<RemoteControlManager> manager;

    ~RemoteManager() override { platform::HIDBackend::install(previousBackend); }
    void TearDown() override {
        manager.reset();
        EmulatorFixture::TearDown();
    }

    void plugRemote(uint32_t location) {
        EmulatedRemoteHub::RemoteDescription description;
        description.location = location;
        description.vendorID = HIDDevicesManager::defaultVendorID();
        hub.plug(description);
    }
    void makeManager() {
        manager = RemoteControlManager::make();
        drain();
    }
    // Starts the scenario with one remote at location 1 and the manager bound to its devices.
    void bind(const std::string& scenario) {
        start(scenario);
        plugRemote(1);
        makeManager();
        sent();
        emulator->log().clear();
    }
    // Reports sent since the last call, as (location, bytes).
    std::vector<std::pair<uint32_t, Report>> sent() {
        std::vector<std::pair<uint32_t, Report>> out;
        for (auto& r : hub.outputReports()) out.emplace_back(r.location, r.bytes);
        hub.clearOutputReports();
        return out;
    }
    Report lastSent() {
        auto reports = hub.outputReports();
        hub.clearOutputReports();
        return reports.empty() ? Report{} : reports.back().bytes;
    }
    // One input report from the remote at location 1.
    void input(Report bytes) {
        hub.inject(1, std::move(bytes));
        drain();
    }
    // A button report with byte `index` pressed.
    void pressByte(size_t index) {
        Report r(13, 0);
        r[index] = 1;
        input(r);
    }
    // The writes made since the log was last cleared, at `selectors` (every selector when empty).
    std::vector<Write> writes(std::vector<uint32_t> selectors = {}) {
        std::vector<Write> out;
        for (const auto& call : emulator->log().calls(emulator::HALCall::Op::Set)) {
            const auto& a = call.address;
            if (!selectors.empty() && std::find(selectors.begin(), selectors.end(), a.mSelector) == selectors.end()) {
                continue;
            }
            uint32_t value = 0;
            if (call.bytes.size() == sizeof(value)) std::memcpy(&value, call.bytes.data(), sizeof(value));
            out.emplace_back(a.mSelector, a.mScope, a.mElement, value);
        }
        emulator->log().clear();
        return out;
    }
    // A write at a unit's global element.
    Write unitWrite(uint32_t selector, uint32_t element, uint32_t value, size_t unit = 0,
                    uint32_t scope = cat::kScopeGlobal) {
        return {selector, scope, cat::subDeviceElement(unitID(unit), element), value};
    }
    platform::AudioObjectPropertyAddress unitAddress(uint32_t selector, uint32_t element, size_t unit = 0,
                                                     uint32_t scope = cat::kScopeGlobal) {
        return {selector, scope, cat::subDeviceElement(unitID(unit), element)};
    }
    // Changes a unit's value as the hardware would, with its notice.
    void changeOnUnit(uint32_t selector, uint32_t element, uint32_t value, size_t unit = 0,
                      uint32_t scope = cat::kScopeGlobal) {
        ASSERT_TRUE(emulator->changeFromUnit(device(), unitAddress(selector, element, unit, scope),
                                             emulator::EmulatedValue::u32(value)));
        drain();
    }
    std::shared_ptr<AudioDevice> unit(size_t i = 0) { return manager->audioDeviceList.at(i); }
    // The device's mic-pre inputs.
    std::vector<std::shared_ptr<AudioInputChannel>> micPres(size_t i = 0) {
        std::vector<std::shared_ptr<AudioInputChannel>> list;
        for (auto& c : unit(i)->inputChannels()) {
            if (c->isMicPreChannel()) list.push_back(c);
        }
        return list;
    }
    void bindInputs(size_t i = 0) {
        manager->micPreChannels.at(i) = micPres(i);
        manager->micPreChannelCount.at(i) = static_cast<int>(manager->micPreChannels[i].size());
    }
    void press(int code) {
        manager->buttonFunctions.count(code) ? manager->buttonFunctions.at(code)() : void();
        drain();
    }
    bool blinked() { return blinkCount() > 0; }
    // Blinks seen since the reports were last cleared (three lit frames each).
    int blinkCount() {
        int lit = 0;
        for (auto& r : hub.outputReports()) {
            if (r.bytes == bytes(report::blinkFrame())) ++lit;
        }
        return (lit + 2) / 3;
    }
    // Lets a blink run to its end.
    void settleBlink() { clock.advance(platform::milliseconds(500)); }
};

}  // namespace zelmar::helper::test
