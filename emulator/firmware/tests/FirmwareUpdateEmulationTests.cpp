/*
 * Drives the emulated firmware updater through property sets and reads on the device, then checks
 * what each unit reports before and after it is unplugged and plugged in again. A test opens the
 * update with 1 on element 0, sends images to a part's element, stops each transfer with an empty
 * value and writes 0 to end the update. A transfer's result shows at once in its progress status,
 * but the version changes only with the replug. The later tests cover mismatched units, bad
 * transfers, a model with other element numbers and timed replugging.
 */
#include <gtest/gtest.h>

#include "catalogue/DeviceSelectors.h"
#include "catalogue/ElementRules.h"
#include "catalogue/StandardSelectors.h"
#include "catalogue/ZelmarModel.h"
#include "emulator/tests/EmulatorTestSupport.h"
#include "emulator/firmware/FirmwareUpdateEmulation.h"

namespace zelmar::emulator::test {
namespace {

using namespace firmware;
using Part = cat::FirmwarePart;
using Status = cat::ZelmarProgressStatus;

// The helpers talk to one device and tell its units apart by the unit ID packed into the element,
// so the same element number can be used for each unit by changing the index.
class FirmwareUpdateFixture : public EmulatorFixture {
protected:
    AudioObjectPropertyAddress update(uint32_t element, size_t unit = 0) const {
        return address(cat::kFirmwareUpdate, cat::kScopeGlobal, cat::subDeviceElement(unitID(unit), element));
    }
    AudioObjectPropertyAddress version(uint32_t element, size_t unit = 0) const {
        return address(cat::kVersionInfo, cat::kScopeGlobal, cat::subDeviceElement(unitID(unit), element));
    }
    OSStatus send(uint32_t element, const Bytes& bytes, size_t unit = 0) {
        return setCustom(device(), update(element, unit), PlistValue(bytes));
    }
    OSStatus sendLine(uint32_t element, const std::string& line) { return send(element, Bytes(line.begin(), line.end())); }
    Status status(uint32_t element, size_t unit = 0) {
        return static_cast<Status>(getCustomU32(device(), update(element, unit)).value_or(99));
    }
    // Gives empty bytes when the payload is missing or is not data, so a failed read shows up as a
    // mismatch in the comparison instead of a null access.
    Bytes versionBytes(uint32_t element, size_t unit = 0) {
        auto p = getCustomPayload(device(), version(element, unit));
        return p && p->data() ? *p->data() : Bytes{};
    }
    // A text of the first unit's node in the device's version information (what the About box reads).
    std::string unitInfo(const std::string& key) {
        auto tree = emulator->value(device(), {cat::kVersionInfo, cat::kScopeGlobal, 0});
        const PlistValue* children = tree && tree->object().at(0) ? tree->object().at(0)->get("Children") : nullptr;
        // Looks at the first unit under each child and returns the first text found for the key.
        // The loop ends at the first index with no child, and a missing tree or key ends in
        // "(none)".
        for (size_t i = 0; children && children->at(i); ++i) {
            const PlistValue* units = children->at(i)->get("Children");
            const PlistValue* info = units && units->at(0) ? units->at(0)->get("info") : nullptr;
            const PlistValue* text = info ? info->get(key) : nullptr;
            if (text && text->string()) return *text->string();
        }
        return "(none)";
    }
    // Sends a whole binary image in packets of 256 bytes.
    void sendImage(uint32_t element, const Bytes& image) {
        // The empty value opens the transfer; the stop is left to the caller, so a test can look
        // at the status in between. A failed ASSERT here leaves only this helper, and the calling
        // test goes on.
        ASSERT_EQ(send(element, {}), 0);
        for (size_t off = 0; off < image.size(); off += 256) {
            const size_t n = std::min<size_t>(256, image.size() - off);
            ASSERT_EQ(send(element, Bytes(image.begin() + long(off), image.begin() + long(off + n))), 0);
        }
    }
};

TEST_F(FirmwareUpdateFixture, ImagesTakenDuringAnUpdateRunAfterTheUnitIsReplugged) {
    start("FacetA");
    const Bytes fpga = makeBinaryImage(Part::MainFPGA, cat::ZelmarModel::FacetA, {0, 0x32, 0}, 700);
    ASSERT_EQ(setCustomU32(device(), update(0), 1), 0);
    EXPECT_EQ(getCustomU32(device(), update(0)), 1u);
    sendImage(3, fpga);
    EXPECT_EQ(status(3), Status::InProgress);
    EXPECT_EQ(send(3, {}), 0);  // the stop
    EXPECT_EQ(status(3), Status::Done);

    // No empty value goes first here, unlike in sendImage: the first line opens the transfer
    // itself, and the only empty value is the stop.
    for (const auto& line : makePSoCImageLines(cat::ZelmarModel::FacetA, {1, 0xA, 0}, 5)) ASSERT_EQ(sendLine(2, line), 0);
    EXPECT_EQ(status(2), Status::InProgress);
    EXPECT_EQ(send(2, {}), 0);
    EXPECT_EQ(status(2), Status::Done);
    ASSERT_EQ(setCustomU32(device(), update(0), 0), 0);

    const auto state = firmwareUpdateState(*emulator, unitID(0));
    // The 700 asked for gives an image of 724 bytes, sent as 256 + 256 + 212. The packet record
    // outlives both the stop and the end of the update.
    EXPECT_EQ(state.parts.at(Part::MainFPGA).packetSizes, (std::vector<size_t>{256, 256, 212}));
    // Still the old firmware until the unit is power-cycled.
    EXPECT_EQ(versionBytes(3), (Bytes{0, 0x31, 0}));
    EXPECT_EQ(unitInfo("FPGA Firmware version"), "31");
    EXPECT_EQ(unitInfo("Main Firmware version"), "1.9.4");
    const uint32_t unit = unitID(0);
    ASSERT_TRUE(unplugForReplug(*emulator, unit));
    ASSERT_TRUE(emulator->plugUnit(unit));
    EXPECT_EQ(versionBytes(3), (Bytes{0, 0x32, 0}));
    EXPECT_EQ(versionBytes(2), (Bytes{1, 0xA, 0}));
    // The device's version information reads what the unit runs now, in the updater's forms.
    EXPECT_EQ(unitInfo("FPGA Firmware version"), "32");
    // Each byte is shown in hex, so {1, 0xA, 0} reads "1.A.0" and not "1.10.0"; the FPGA text
    // above shows only the middle byte, 0x32 as "32".
    EXPECT_EQ(unitInfo("Main Firmware version"), "1.A.0");
}

// A unit that runs the updater's images matches the installed software: the system's mismatch goes
// once every unit has taken them, at its replug, and not before.
TEST_F(FirmwareUpdateFixture, AnUpdateEndsTheMismatchOfTheUnitsItGaveTheImagesTo) {
    start("FacetA+FacetB;mismatch");
    // Sends the PSoC image alone, made for the model at that index of the scenario. Both units
    // take {1, 0xA, 0}, which is enough for the match to turn to 1 at the end.
    const auto updateUnit = [&](size_t unit) {
        ASSERT_EQ(setCustomU32(device(), update(0, unit), 1), 0);
        const auto model = unit == 0 ? cat::ZelmarModel::FacetA : cat::ZelmarModel::FacetB;
        for (const auto& line : makePSoCImageLines(model, {1, 0xA, 0}, 5)) ASSERT_EQ(send(2, Bytes(line.begin(), line.end()), unit), 0);
        ASSERT_EQ(send(2, {}, unit), 0);
        ASSERT_EQ(setCustomU32(device(), update(0, unit), 0), 0);
    };
    const auto replug = [&](size_t unit) {
        const uint32_t id = unitID(unit);
        ASSERT_TRUE(unplugForReplug(*emulator, id));
        ASSERT_TRUE(emulator->plugUnit(id));
    };
    EXPECT_EQ(firmwareMatches(*emulator, device()), 0);
    updateUnit(0);
    EXPECT_EQ(firmwareMatches(*emulator, device()), 0) << "the images run only after the replug";
    replug(0);
    EXPECT_EQ(firmwareMatches(*emulator, device()), 0) << "the second unit still runs the old firmware";
    replug(1);
    EXPECT_EQ(firmwareMatches(*emulator, device()), 0) << "a replug without an update changes nothing";
    updateUnit(1);
    replug(1);
    EXPECT_EQ(firmwareMatches(*emulator, device()), 1);
}

TEST_F(FirmwareUpdateFixture, BadTransfersFailAndChangeNothing) {
    start("FacetA");
    // Nothing is taken outside an update.
    EXPECT_NE(send(3, {}), 0);
    ASSERT_EQ(setCustomU32(device(), update(0), 1), 0);
    // A packet before the start is refused.
    EXPECT_NE(send(3, Bytes(10)), 0);
    struct Case {
        const char* what;
        uint32_t element;
        std::function<void()> transfer;
    };
    const Bytes good = makeBinaryImage(Part::MainFPGA, cat::ZelmarModel::FacetA, {0, 0x40, 0}, 300);
    Bytes corrupt = good;
    // Flips one bit and keeps the length, so only a check of the content can tell this image from
    // the good one.
    corrupt[100] ^= 1;
    const Bytes otherModel = makeBinaryImage(Part::MainFPGA, cat::ZelmarModel::FacetC, {0, 0x40, 0}, 300);
    auto lines = makePSoCImageLines(cat::ZelmarModel::FacetA, {1, 0xB, 0}, 3);
    const Case cases[] = {
        {"corrupt image", 3, [&] { sendImage(3, corrupt); }},
        {"image of another model", 3, [&] { sendImage(3, otherModel); }},
        {"packet over 256 bytes", 3, [&] { send(3, {}); send(3, Bytes(257)); }},
        {"PSoC line with CR", 2, [&] { sendLine(2, lines[0]); sendLine(2, lines[1] + "\r"); }},
        {"PSoC row missing", 2, [&] { sendLine(2, lines[0]); sendLine(2, lines[1]); }},
    };
    for (const auto& c : cases) {
        // Sending through sendImage also asserts that every packet is accepted, so the corrupt
        // image and the one for another model must get as far as the stop before they fail.
        c.transfer();
        // For a transfer still open this stop brings on the check of the whole image; for one that
        // has already failed it closes it. The status must read Failed either way.
        send(c.element, {});
        EXPECT_EQ(status(c.element), Status::Failed) << c.what;
    }
    // With nothing pending, the next power cycle has no image to turn into a version.
    EXPECT_TRUE(firmwareUpdateState(*emulator, unitID(0)).pending.empty());

    // Ending the update abandons an open transfer.
    send(4, {});
    EXPECT_EQ(status(4), Status::InProgress);
    ASSERT_EQ(setCustomU32(device(), update(0), 0), 0);
    EXPECT_EQ(status(4), Status::Failed);
}

TEST_F(FirmwareUpdateFixture, LargerInterfaceUsesItsOwnElements) {
    start("Chorale2");
    ASSERT_EQ(setCustomU32(device(), update(0), 1), 0);
    // On this model the resource image goes to update element 2, while its version is read at
    // element 4, so the two numbers must not be assumed equal as they are for the FacetA parts
    // above.
    sendImage(2, makeBinaryImage(Part::MainResource, cat::ZelmarModel::Chorale2, {0, 6, 0}, 400));
    send(2, {});
    EXPECT_EQ(status(2), Status::Done);
    OSStatus s = 0;
    getCustomPayload(device(), update(4), &s);
    EXPECT_NE(s, 0);  // no fourth update element on the larger interface
    const uint32_t unit = unitID(0);
    unplugForReplug(*emulator, unit);
    emulator->plugUnit(unit);
    EXPECT_EQ(versionBytes(4), (Bytes{0, 6, 0}));
}

TEST_F(FirmwareUpdateFixture, AutoReplugTakesTheUnitAwayAndBackAfterAnUpdateEnds) {
    start("FacetB");
    // Must be set before the update ends, since that is what starts the delay. With 2.0 the unit
    // is there at 1.9, gone at 2.1 and, due back at 4.0, present again at 4.1.
    setAutoReplug(*emulator, 2.0);
    const uint32_t unit = unitID(0);
    setRefusesImages(*emulator, unit, Part::MainFPGA, true);
    ASSERT_EQ(setCustomU32(device(), update(0), 1), 0);
    sendImage(3, makeBinaryImage(Part::MainFPGA, cat::ZelmarModel::FacetB, {0, 0x32, 0}, 100));
    send(3, {});
    ASSERT_EQ(setCustomU32(device(), update(0), 0), 0);
    clock.advance(1.9);
    EXPECT_EQ(emulator->systemDevices().size(), 1u);
    clock.advance(0.2);
    EXPECT_TRUE(emulator->systemDevices().empty());
    clock.advance(2.0);
    ASSERT_EQ(emulator->systemDevices().size(), 1u);
    // The unit took the transfer but never runs the new image.
    EXPECT_EQ(firmwareVersion(*emulator, unit, Part::MainFPGA), (Version{0, 0x31, 0}));

    // "soon" is not a number, so the option must be refused with a reason that names the expected
    // unit, seconds.
    std::vector<std::string> args{"x", "--emulate-replug", "soon"};
    std::string error;
    EXPECT_FALSE(autoReplugFromArguments(*emulator, args, &error));
    EXPECT_NE(error.find("seconds"), std::string::npos);
}

}  // namespace
}  // namespace zelmar::emulator::test
