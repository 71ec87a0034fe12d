/*
 * Runs the zelmar-props commands in process against an emulated device and checks their exit
 * status and printed text. Each test calls start with the names of the emulated units joined by
 * "+", then hands argument lists to runZelmarProps, which writes to string streams in place of the
 * terminal. Where the text alone proves too little, the emulator's call log shows which writes
 * reached the device.
 */
#include <sstream>

#include "catalogue/ChannelSelectors.h"
#include "catalogue/ElementRules.h"
#include "catalogue/MixerSelectors.h"
#include "catalogue/StandardSelectors.h"
#include "emulator/tests/EmulatorTestSupport.h"
#include "tools/zelmar-props/ZelmarProps.h"

namespace zelmar::tools {
namespace {

using namespace zelmar::emulator::test;

class ZelmarPropsTool : public EmulatorFixture {
protected:
    // Empties both streams first, so a check after a call sees the text of that command alone.
    int run(std::vector<std::string> args) {
        out.str("");
        err.str("");
        return runZelmarProps(args, out, err);
    }
    std::ostringstream out, err;
};

TEST_F(ZelmarPropsTool, GetSetAndListThroughTheModel) {
    start("FacetA+FacetB");
    // Nothing has been written yet, so 20 is the gain the emulated unit starts with.
    ASSERT_EQ(run({"get", "ZFmg", "inpt", "1", "--unit", "0"}), 0) << err.str();
    EXPECT_EQ(out.str(), "20\n");
    ASSERT_EQ(run({"set", "ZFmg", "inpt", "1", "45", "--unit", "1"}), 0) << err.str();
    ASSERT_EQ(run({"get", "ZFmg", "inpt", "1", "--unit", "1"}), 0);
    EXPECT_EQ(out.str(), "45\n");
    // The write went to the parent device with unit 1's top byte in the element.
    auto sets = emulator->log().calls(emulator::HALCall::Op::Set, cat::kInputGain);
    // Stops the test on a wrong count, because the next line indexes the first entry.
    ASSERT_EQ(sets.size(), 1u);
    // The unit's id fills the top byte: list shows id 0x02 for unit 1, so its element 1 is
    // addressed as 0x02000001.
    EXPECT_EQ(sets[0].address.mElement, cat::subDeviceElement(unitID(1), 1));

    ASSERT_EQ(run({"set", "ZFog", "glob", "1", "3 Speaker Sets", "--unit", "0"}), 0) << err.str();
    ASSERT_EQ(run({"get", "ZFog", "glob", "1", "--unit", "0"}), 0);
    // Compares the first line only, as get may print more below it. The value was set by its name
    // and reads back as number and name.
    EXPECT_EQ(out.str().substr(0, out.str().find('\n')), "3 \"3 Speaker Sets\"");
    ASSERT_EQ(run({"get", "ZFs3"}), 0);
    EXPECT_EQ(out.str(), "\"Ready\"\n");
    ASSERT_EQ(run({"list"}), 0);
    EXPECT_NE(out.str().find("unit 1 id 0x02"), std::string::npos);
    EXPECT_NE(out.str().find("ZelmarThunderboltDevice:FacetB2"), std::string::npos);
}

TEST_F(ZelmarPropsTool, BadInputIsRefusedAndNothingIsWritten) {
    start("FacetC");
    const std::vector<std::vector<std::string>> bad = {
        {"get", "ZFQQ"},                                    // unknown selector
        {"get", "ZFmg", "wxyz", "1", "--unit", "0"},         // bad scope
        {"get", "ZFmg", "inpt", "x1", "--unit", "0"},        // bad element
        {"set", "ZFmg", "inpt", "1", "-4", "--unit", "0"},   // negative value
        {"set", "ZFmg", "inpt", "1", "lots", "--unit", "0"}, // not a number
        {"set", "ZFph", "inpt", "1", "maybe", "--unit", "0"},
        {"set", "ZFog", "glob", "1", "Surround", "--unit", "0"},
        {"set", "ZFmg", "inpt", "1", "30", "--unit", "9"},   // no such unit
        {"set", "ZFtr", "inpt", "1", "nan", "--unit", "0"},
        {"set", "ZFSs", "{}"},
        {"set", "ZFSs", "@/dev/zero"},                      // endless: no regular file
        {"frobnicate"},
    };
    // Drops whatever was logged before the loop, so the check for writes covers the bad commands
    // alone.
    emulator->log().clear();
    for (const auto& args : bad) EXPECT_EQ(run(args), 2) << args[0] << " " << (args.size() > 1 ? args[1] : "");
    // Must stay ahead of the ZFs3 command, which is well formed and gets as far as the device:
    // hence status 1 there and not 2.
    EXPECT_TRUE(emulator->log().calls(emulator::HALCall::Op::Set).empty());
    EXPECT_EQ(run({"set", "ZFs3", "Busy"}), 1) << "a read-only setting is refused by the device";
    EXPECT_NE(err.str().find("nope"), std::string::npos);
}

TEST_F(ZelmarPropsTool, WatchPrintsEachEchoAsItArrives) {
    start("FacetC");
    // The watch makes the write itself through --set, and --count 1 ends it after one change;
    // without a count it would run until a signal.
    ASSERT_EQ(run({"watch", "ZFmg", "inpt", "2", "--unit", "0", "--set", "ZFmg", "inpt", "2", "33", "--count", "1"}), 0)
        << err.str();
    // Element 2 of unit 0 is shown in its full form: top byte 0x01 for the unit, 2 for the
    // channel.
    EXPECT_NE(out.str().find("\"ZFmg\" \"inpt\" 0x01000002 = 33"), std::string::npos) << out.str();
    // Watching everything: a change the unit makes itself shows too.
    loop->loop().post([this] {
        // Posted to the loop instead of called directly, so that the change comes while the watch
        // below is running the loop, not before it listens.
        emulator->changeFromUnit(device(), address(cat::kMonitorMute, cat::kScopeGlobal, cat::subDeviceElement(unitID(0), 1)),
                                 emulator::EmulatedValue::u32(1));
    });
    ASSERT_EQ(run({"watch", "--count", "1"}), 0) << err.str();
    EXPECT_NE(out.str().find("\"ZFm1\" \"glob\" 0x01000001"), std::string::npos) << out.str();
}

}  // namespace
}  // namespace zelmar::tools

namespace zelmar::tools {
namespace {

// Adds nothing to the fixture; it gives the devices tests a suite name of their own.
class ZelmarPropsDevices : public EmulatorFixture {};

TEST_F(ZelmarPropsDevices, ListsUnitsWithChannelsAndMonitors) {
    // Two units of the same model, so the listing has to tell them apart by letter, A and B.
    start("Chorale2+Chorale2");
    std::ostringstream out, err;
    ASSERT_EQ(runZelmarProps({"devices"}, out, err), 0) << err.str();
    const std::string text = out.str();
    EXPECT_NE(text.find("A Chorale (ZelmarThunderboltDevice:Chorale2), name \"Chorale 6QW\", 4 mixers"), std::string::npos)
        << text;
    EXPECT_NE(text.find("B Chorale"), std::string::npos);
    EXPECT_NE(text.find("    1 analog \"Mic 1\""), std::string::npos);
    EXPECT_NE(text.find("    8192 master"), std::string::npos);
    EXPECT_NE(text.find("monitors: HP1 -20 dB; HP2 -20 dB; Main -20 dB;"), std::string::npos);
}

}  // namespace
}  // namespace zelmar::tools

namespace zelmar::tools {
namespace {

class ZelmarPropsMeters : public EmulatorFixture {};

TEST_F(ZelmarPropsMeters, ShowsLiveMetersOfAUnit) {
    start("FacetA+FacetB");
    std::ostringstream out, err;
    ASSERT_EQ(runZelmarProps({"meters", "--unit", "1", "--count", "2"}, out, err), 0) << err.str();
    const std::string text = out.str();
    // Unit 1 carries the letter B, and "refresh 2" shows that the run got to the second of its two
    // refreshes.
    EXPECT_NE(text.find("B Facet B  refresh 2"), std::string::npos) << text;
    EXPECT_NE(text.find("HP2 R"), std::string::npos);
    EXPECT_NE(text.find("Mix 3 L"), std::string::npos) << "a later unit meters the first unit's three mixes";
    EXPECT_EQ(text.find("Mix 4 L"), std::string::npos);
    // A missing unit ends meters with status 1, whereas set with a missing unit answers 2.
    EXPECT_EQ(runZelmarProps({"meters", "--unit", "5", "--count", "1"}, out, err), 1);
}

}  // namespace
}  // namespace zelmar::tools
