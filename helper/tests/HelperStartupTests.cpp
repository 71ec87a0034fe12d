// The helper's start-up and the autostart entry it ships.

#include <fstream>
#include <map>

#include "catalogue/ElementRules.h"
#include "catalogue/MixerSelectors.h"
#include "catalogue/StandardSelectors.h"
#include "catalogue/ZelmarModel.h"
#include "emulator/remote/EmulatedRemote.h"
#include "helper/remote/HIDDevicesManager.h"
#include "helper/tests/HelperTestSupport.h"

namespace zelmar::helper::test {
namespace {

namespace cat = catalogue;

// Runs the helper against emulated hardware from launch to quit, and checks the desktop entry that
// starts it at login. Device changes made on the emulator reach the managers once drain() has run,
// and delayed effects come due only when the test clock is advanced, so the order of these calls
// decides what a check can see. The quit test also puts an emulated HID backend in place before
// launch. The autostart test needs no running helper and only parses a file.
class HelperStartup : public HelperFixture {};

TEST_F(HelperStartup, NoDeviceNothingShownLaterDevicesReachEveryManager) {
    DevicesManager::metersEnabled = false;  // as the remote's manager, made before it, leaves it
    launch("none");
    ASSERT_TRUE(delegate->controller);
    ASSERT_TRUE(delegate->dialogManager);
    ASSERT_TRUE(delegate->driverDialogManager);
    ASSERT_TRUE(delegate->talkBackController);
    ASSERT_TRUE(delegate->hidDeviceManager);
    ASSERT_TRUE(delegate->networkRemoteManager);
    EXPECT_EQ(delegate->dialogManager->viewController, delegate->controller) << "the windows came first";
    EXPECT_TRUE(DevicesManager::metersEnabled) << "the network remote manager, made last, switches meters on";
    EXPECT_TRUE(delegate->networkRemoteManager->remoteServers.empty());
    EXPECT_EQ(visibleDialogs(), std::vector<std::string>{});
    EXPECT_TRUE(delegate->dialogManager->deviceList.empty());
    EXPECT_EQ(delegate->driverDialogManager->audioDevices.size(), 1u) << "the other maker's device";
    EXPECT_EQ(delegate->talkBackController->inputCoreAudioDevices.size(), 1u) << "the other maker's device";
    // Well past the 1.1 s after which the question falls due, so an empty list here means none was
    // pending, not that it was still waiting.
    clock.advance(10);
    EXPECT_EQ(visibleDialogs(), std::vector<std::string>{});

    const auto system = emulator->addSystem({cat::ZelmarModel::FacetA, cat::ZelmarModel::FacetB});
    drain();
    EXPECT_EQ(delegate->dialogManager->deviceList.size(), 2u) << "the units";
    // The other maker's device, the system device and its two units make 4; the talkback list
    // below leaves the units out and holds 2.
    EXPECT_EQ(delegate->driverDialogManager->audioDevices.size(), 4u) << "every device of every maker";
    EXPECT_EQ(delegate->talkBackController->facetCoreAudioDevice->audioObjectID(), system);
    EXPECT_EQ(delegate->talkBackController->inputCoreAudioDevices.size(), 2u) << "the system device, no unit";
    // One network remote server for the system, serving both units, on 127.0.0.1.
    ASSERT_EQ(delegate->networkRemoteManager->remoteServers.size(), 1u);
    // Reading begin() relies on the size assertion above, which ends the test if the map is empty.
    EXPECT_EQ(delegate->networkRemoteManager->remoteServers.begin()->second->ourDevices.size(), 2u);
    EXPECT_EQ(publisher.published().size(), 1u);
    // The defaults are the other maker's device: the question is due after 1.1 s.
    clock.advance(1.1);
    EXPECT_EQ(visibleDialogs(), std::vector<std::string>{"Default Input/Ouput Device"});
    EXPECT_EQ(launched(), std::vector<std::string>{});
    // Unplugging the system takes its units along, so the driver dialog list falls from 4 back to
    // 1.
    emulator->unplugDevice(system);
    drain();
    EXPECT_TRUE(delegate->dialogManager->deviceList.empty());
    EXPECT_EQ(visibleDialogs(), std::vector<std::string>{}) << "the removal report closed it";
    EXPECT_EQ(delegate->driverDialogManager->audioDevices.size(), 1u);
    EXPECT_TRUE(delegate->networkRemoteManager->remoteServers.empty());
    EXPECT_TRUE(publisher.published().empty());
}

// The helper with two emulated remotes, at locations 1 and 2.
class HelperQuit : public HelperFixture {
protected:
    // Declared before previousBackend, so the hub is fully built when install() receives its
    // address. The destructor puts the former backend back while the hub still exists.
    emulator::EmulatedRemoteHub hub{loop->loop()};
    platform::HIDBackend* previousBackend = platform::HIDBackend::install(&hub);

    ~HelperQuit() override { platform::HIDBackend::install(previousBackend); }
    void SetUp() override {
        HelperFixture::SetUp();
        // Both remotes are plugged in before a test calls launch(), so the helper finds them at
        // start-up.
        for (uint32_t location : {1u, 2u}) {
            emulator::EmulatedRemoteHub::RemoteDescription remote;
            remote.location = location;
            remote.vendorID = HIDDevicesManager::defaultVendorID();
            hub.plug(remote);
        }
        // The test must carry on after terminate() to look at the reports, so the handler does
        // nothing.
        appkit::Application::shared().setTerminationHandler([] {});
    }
};

TEST_F(HelperQuit, TheAllZeroReportIsTheLastEvenWithNoticesAndABlinkOnTheirWay) {
    launch("FacetB");
    ASSERT_FALSE(hub.outputReports().empty()) << "the remote shows the unit";
    // A blink under way and a change of the unit not yet delivered when the quit comes.
    delegate->hidDeviceManager->errorState();
    // No drain() follows, which keeps this change queued until after terminate().
    ASSERT_TRUE(emulator->changeFromUnit(
        device(), {cat::kMonitorMute, cat::kScopeGlobal, cat::subDeviceElement(unitID(0), cat::kMonitorMain)},
        EmulatedValue::u32(1)));
    // Drops what was sent before the quit, so the comparison below covers only reports from
    // terminate() onwards.
    hub.clearOutputReports();
    appkit::Application::shared().terminate();
    // Delivers the queued change; the clock step then gives the blink's timer a chance to fire,
    // and the second drain() delivers whatever that queued. A late report from either would appear
    // as an extra entry.
    drain();
    clock.advance(1.0);
    drain();
    // One all-zero report per remote, in list order, and nothing after it.
    std::vector<std::pair<uint32_t, std::vector<uint8_t>>> reports;
    for (const auto& r : hub.outputReports()) reports.emplace_back(r.location, r.bytes);
    const std::vector<uint8_t> dark(64, 0);
    EXPECT_EQ(reports, (std::vector<std::pair<uint32_t, std::vector<uint8_t>>>{{1, dark}, {2, dark}}));
    EXPECT_FALSE(hub.isOpen(1) || hub.isOpen(2)) << "the remotes are closed at quit";
}

TEST(HelperAutostart, EntryStartsTheHelperInTheBackground) {
    std::ifstream in(std::string(std::getenv("ZELMAR_RESOURCES")) + "/facet-helper.desktop");
    ASSERT_TRUE(in) << "resources/facet-helper.desktop";
    std::map<std::string, std::string> keys;
    std::string line, group;
    while (std::getline(in, line)) {
        // The empty check comes first because line[0] is read next.
        if (line.empty() || line[0] == '#') continue;
        if (line[0] == '[') {
            group = line;
            continue;
        }
        // Splits at the first '=': "Exec=facet-helper --at-login" gives eq 4, key "Exec" and the
        // rest as value. Spaces are not trimmed.
        auto eq = line.find('=');
        ASSERT_NE(eq, std::string::npos) << line;
        // Keys of other groups are ignored, so they cannot overwrite one of the same name here.
        if (group == "[Desktop Entry]") keys[line.substr(0, eq)] = line.substr(eq + 1);
    }
    // A missing key reads as an empty string through operator[], so it fails its comparison.
    EXPECT_EQ(keys["Type"], "Application");
    EXPECT_EQ(keys["Name"], "Facet Helper");
    EXPECT_EQ(keys["Exec"], "facet-helper --at-login");
    EXPECT_EQ(keys["NoDisplay"], "true");
    EXPECT_EQ(keys["Terminal"], "false");
}

}  // namespace
}  // namespace zelmar::helper::test
