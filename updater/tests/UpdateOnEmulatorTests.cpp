#include <gtest/gtest.h>

#include <sstream>

#include "catalogue/DeviceSelectors.h"
#include "catalogue/ElementRules.h"
#include "catalogue/ZelmarModel.h"
#include "updater/CoreAudioUpdateDevicesManager.h"
#include "emulator/tests/EmulatorTestSupport.h"
#include "updater/FacetsFirmwareUpdateController.h"
#include "updater/FirmwareImageReading.h"
#include "catalogue/FirmwareLimits.h"
#include "emulator/firmware/FirmwareUpdateEmulation.h"
#include "updater/UpdaterCommandLine.h"
#include "updater/tests/UpdaterTestSupport.h"
#include "platform/foundation/ProcessActivity.h"

namespace updater {
namespace {

using zelmar::emulator::HALCall;
namespace cat = zelmar::catalogue;
namespace fw = zelmar::emulator::firmware;

// The updater's command-line front on the emulated plug-in, in virtual time; the emulated unit
// goes away and comes back 2 s after each phase, as the user asked to would.
class UpdateOnEmulator : public zelmar::emulator::test::EmulatorFixture {
protected:
    void begin(const std::string& scenario) {
        start(scenario);
        fw::setAutoReplug(*emulator, 2.0);
        manager = CoreAudioUpdateDevicesManager::create(updaterModelUIDs(), clock);
        engine = std::make_unique<FacetsFirmwareUpdateController>(loop->loop(), clock);
        front = std::make_shared<UpdaterCommandLine>(out, manager, *engine, loop->loop());
        front->setLoopRunner([this](const std::function<bool()>& ended) {
            return clock.advanceUntil(ended, platform::seconds(4 * 3600));
        });
        engine->setApplicationDelegate(front);
        emulator->log().clear();
    }
    void TearDown() override {
        front.reset();
        engine.reset();
        manager.reset();
        EmulatorFixture::TearDown();
    }
    std::vector<HALCall> updateWrites(uint32_t element) {
        std::vector<HALCall> found;
        for (auto& c : emulator->log().calls(HALCall::Op::Set, cat::kFirmwareUpdate))
            if (c.address.mElement == cat::subDeviceElement(unitID(0), element)) found.push_back(c);
        return found;
    }

    std::ostringstream out;
    std::shared_ptr<CoreAudioUpdateDevicesManager> manager;
    std::unique_ptr<FacetsFirmwareUpdateController> engine;
    std::shared_ptr<UpdaterCommandLine> front;
};

TEST_F(UpdateOnEmulator, FacetAWithOlderImagesIsBroughtUpToDate) {
    begin("FacetA");
    const uint32_t unit = unitID(0);
    EXPECT_EQ(front->list(), 0);
    EXPECT_NE(out.str().find("Firmware:   1.9.4       1.A.0"), std::string::npos) << out.str();
    // The FPGA image in the short form, as the window's versions boxes show it.
    EXPECT_NE(out.str().find("FPGA:       31          32\n"), std::string::npos) << out.str();
    EXPECT_NE(out.str().find("A firmware update is available for FacetA."), std::string::npos);

    ASSERT_EQ(front->update(false), 0) << out.str();
    EXPECT_EQ(fw::firmwareVersion(*emulator, unit, cat::FirmwarePart::MainPSoC), (fw::Version{1, 0xA, 0}));
    EXPECT_EQ(fw::firmwareVersion(*emulator, unit, cat::FirmwarePart::MainFPGA), (fw::Version{0, 0x32, 0}));
    EXPECT_FALSE(engine->updateIsInProgress());
    EXPECT_EQ(engine->updatePhaseCount(), 1);

    // FPGA image of 3024 bytes: packets of 256 and a last one of 208 after the empty start;
    // every packet is followed by a status read of the same element.
    std::vector<size_t> sizes;
    for (auto& c : updateWrites(3)) sizes.push_back(c.bytes.size());
    std::vector<size_t> expected{0};
    expected.insert(expected.end(), 11, 256);
    expected.push_back(208);
    expected.push_back(0);
    EXPECT_EQ(sizes, expected);
    size_t readsAfterPackets = 0;
    const auto calls = emulator->log().calls();
    for (size_t i = 0; i + 1 < calls.size(); ++i) {
        const auto& c = calls[i];
        if (c.op == HALCall::Op::Set && c.address.mSelector == cat::kFirmwareUpdate && c.bytes.size() == 256 &&
            calls[i + 1].op == HALCall::Op::Get && calls[i + 1].address == c.address)
            ++readsAfterPackets;
    }
    EXPECT_EQ(readsAfterPackets, 11u);

    // The PSoC image goes line by line, without any line terminator, and no start.
    const auto lines = updateWrites(2);
    ASSERT_EQ(lines.size(), 42u);  // 41 lines and the stop
    for (size_t i = 0; i + 1 < lines.size(); ++i) {
        EXPECT_EQ(std::count(lines[i].bytes.begin(), lines[i].bytes.end(), '\r'), 0);
        EXPECT_EQ(std::count(lines[i].bytes.begin(), lines[i].bytes.end(), '\n'), 0);
    }
    EXPECT_EQ(std::string(lines[0].bytes.begin(), lines[0].bytes.end()), "@ZPSOC FacetA 1 A 0 28");
    EXPECT_TRUE(lines.back().bytes.empty());

    const std::string text = out.str();
    EXPECT_NE(text.find("Disconnect the Thunderbolt cable from FacetA"), std::string::npos);
    EXPECT_NE(text.find("Connect FacetA to the computer via Thunderbolt"), std::string::npos);
    EXPECT_NE(text.find("] 95.0%"), std::string::npos);
    EXPECT_NE(text.find("FacetA is up to date, no firmware update required."), std::string::npos);
}

// A unit that goes and comes back between two looks at the list (10 ms after the phase, where the
// command line looks every 100 ms) has been replugged: the update goes on at once instead of
// waiting out the time limit for a disconnect it missed.
TEST_F(UpdateOnEmulator, AReplugQuickerThanALookAtTheListIsSeen) {
    begin("FacetA");
    fw::setAutoReplug(*emulator, 0.01);
    const double started = clock.nowSeconds();
    ASSERT_EQ(front->update(false), 0) << out.str();
    EXPECT_EQ(out.str().find("was not disconnected"), std::string::npos) << out.str();
    EXPECT_NE(out.str().find("FacetA is connected again."), std::string::npos) << out.str();
    EXPECT_LT(clock.nowSeconds() - started, 300.0);
}

TEST_F(UpdateOnEmulator, EqualVersionsStartNothing) {
    begin("FacetC");
    fw::setFirmwareVersion(*emulator, unitID(0), cat::FirmwarePart::MainPSoC, {1, 0xA, 0});
    fw::setFirmwareVersion(*emulator, unitID(0), cat::FirmwarePart::MainFPGA, {0, 0x32, 0});
    EXPECT_EQ(front->update(false), 0);
    EXPECT_TRUE(emulator->log().calls(HALCall::Op::Set, cat::kFirmwareUpdate).empty());
    EXPECT_NE(out.str().find("FacetC is up to date, no firmware update required."), std::string::npos);
}

TEST_F(UpdateOnEmulator, UnitThatNeverTakesItsFPGAEndsAfterTheBudget) {
    begin("FacetB");
    fw::setFirmwareVersion(*emulator, unitID(0), cat::FirmwarePart::MainPSoC, {1, 0xA, 0});
    fw::setRefusesImages(*emulator, unitID(0), cat::FirmwarePart::MainFPGA, true);
    EXPECT_EQ(front->update(false), 3);
    EXPECT_EQ(engine->updatePhaseCount(), 10);
    EXPECT_FALSE(engine->updateIsInProgress());
    EXPECT_EQ(platform::ProcessActivity::shared().activeCount(), 0u);
    EXPECT_NE(out.str().find("does not run the updater's firmware"), std::string::npos);
}

TEST_F(UpdateOnEmulator, LargerInterfaceGetsItsResourceImageToo) {
    begin("Chorale2");
    EXPECT_EQ(front->update(false), 0) << out.str();
    EXPECT_EQ(fw::firmwareVersion(*emulator, unitID(0), cat::FirmwarePart::MainResource), (fw::Version{0, 6, 0}));
    EXPECT_NE(out.str().find("Resource:"), std::string::npos);
}

TEST_F(UpdateOnEmulator, UnusableVersionListOrImageStartsNothing) {
    begin("FacetA");
    testing::TempResources resources;
    EXPECT_EQ(front->update(false), 2);
    EXPECT_NE(out.str().find("the version list FacetsUpdateVersionInfo.plist is missing"), std::string::npos);

    resources.writeFile("FacetsUpdateVersionInfo.plist", "<plist><dict><key>FacetA</key>");
    EXPECT_EQ(front->update(false), 2);
    EXPECT_NE(out.str().find("is malformed"), std::string::npos);

    platform::PlistDictionary facetA{
        {"PSoC", testing::partEntry("1", "A", "0", false, "FacetA_PSoC.cyacd")},
        {"FPGA", testing::partEntry("0", "32", "0", false, "FacetA_FPGA.bin")}};
    resources.writeVersionList(platform::PlistDictionary{{"FacetA", facetA}});
    resources.writeFile("FacetA_PSoC.cyacd", "@ZPSOC FacetA 1 A 0 0\r\n");
    EXPECT_EQ(front->update(false), 2);
    EXPECT_NE(out.str().find("the image file FacetA_FPGA.bin for FacetA FPGA is missing"), std::string::npos);
    EXPECT_TRUE(emulator->log().calls(HALCall::Op::Set, cat::kFirmwareUpdate).empty());
}

// A PSoC image whose lines a unit cannot take (one far too long, one just past the limit, a
// carriage return inside a line) is refused with the reason before the unit hears anything, from
// the command line and from the window's start alike; the longest line a unit takes is sent.
TEST_F(UpdateOnEmulator, AnImageWhoseLinesBreakTheFormatIsRefusedBeforeAnythingIsSent) {
    begin("FacetA");
    testing::TempResources resources;
    platform::PlistDictionary facetA{
        {"PSoC", testing::partEntry("1", "A", "0", false, "FacetA_PSoC.cyacd")},
        {"FPGA", testing::partEntry("0", "32", "0", false, "FacetA_FPGA.bin")}};
    resources.writeVersionList(platform::PlistDictionary{{"FacetA", facetA}});
    resources.writeFile("FacetA_FPGA.bin", std::string(600, 'x'));
    const size_t limit = cat::kLongestPSoCImageLine;
    const struct {
        std::string image;
        const char* reason;
    } cases[] = {
        {"@ZPSOC FacetA 1 A 0 1\r\n:" + std::string(3'000'000, 'A') + "\r\n", "has a line of 3000001 bytes (line 2)"},
        {"@ZPSOC FacetA 1 A 0 1\r\n" + std::string(limit + 1, 'B') + "\r\r\n", "has a line of 4097 bytes (line 2)"},
        {"@ZPSOC FacetA 1 A 0 1\r:00\r\n", "has a carriage return inside line 1"},
    };
    for (const auto& c : cases) {
        resources.writeFile("FacetA_PSoC.cyacd", c.image);
        out.str("");
        EXPECT_EQ(front->update(false), 2);
        EXPECT_NE(out.str().find("the image file FacetA_PSoC.cyacd for FacetA PSoC cannot be sent: it " +
                                 std::string(c.reason)),
                  std::string::npos)
            << out.str();
        // The window starts the engine itself: it ends at once, with the reason.
        engine->setDevice(manager->devices().front());
        engine->startFirmwareUpdate();
        EXPECT_FALSE(engine->updateIsInProgress());
        EXPECT_NE(engine->updateFailure().find(c.reason), std::string::npos) << engine->updateFailure();
        EXPECT_TRUE(emulator->log().calls(HALCall::Op::Set, cat::kFirmwareUpdate).empty());
    }
    // A line of exactly the limit is one a unit takes.
    std::string why;
    const std::string longest = "@ZPSOC FacetA 1 A 0 1\n" + std::string(limit, 'C') + "\n";
    auto lines = psocImageLines(std::vector<uint8_t>(longest.begin(), longest.end()), &why);
    ASSERT_TRUE(lines) << why;
    EXPECT_EQ((*lines)[1].size(), limit);
}

TEST_F(UpdateOnEmulator, TwoUnitsAreNotUpdated) {
    begin("FacetA+FacetB");
    EXPECT_EQ(front->update(false), 1);
    EXPECT_NE(out.str().find("More than one unit"), std::string::npos);
}

}  // namespace
}  // namespace updater
