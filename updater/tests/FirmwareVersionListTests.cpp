/*
 * Checks how the engine compares a unit's firmware versions with the version list on disk and how
 * it words problems with that list. Each test writes a list into temporary resources, binds a fake
 * unit with chosen versions and then queries the engine. The list file and the bound unit are the
 * two inputs, and either can be replaced between queries. Parsing of version texts and file names
 * is tested directly, without a unit.
 */
#include <gtest/gtest.h>

#include "updater/FacetsFirmwareUpdateController.h"
#include "updater/FirmwareVersionList.h"
#include "updater/tests/UpdaterTestSupport.h"
#include "platform/runloop/RunLoop.h"

using namespace updater;
using namespace updater::testing;
using platform::PlistDictionary;
using platform::PlistValue;

namespace {

// The member order carries the construction: the loop needs the clock, and the engine needs both,
// so they are also destroyed in the reverse order.
struct VersionList : ::testing::Test {
    platform::VirtualClock clock;
    platform::RunLoop main{clock};
    FacetsFirmwareUpdateController engine{main, clock};
    TempResources resources;

    // A version of nullopt stands for one the unit does not report. The versions are set and
    // refreshed before setDevice(), so the engine meets a complete unit; a later call replaces the
    // bound unit.
    std::shared_ptr<FakeUnit> bind(FacetsModel model, std::optional<ZelmarVersionInfo> psoc,
                                   std::optional<ZelmarVersionInfo> fpga,
                                   std::optional<ZelmarVersionInfo> resource = std::nullopt) {
        auto unit = std::make_shared<FakeUnit>(model, model == FacetsModel::chorale);
        unit->setHardwareVersion(FacetsFirmwareIndex::MainPSoC, psoc);
        unit->setHardwareVersion(FacetsFirmwareIndex::MainFPGA, fpga);
        unit->setHardwareVersion(FacetsFirmwareIndex::MainResource, resource);
        unit->updateHardwareVersionsAndTypes();
        engine.setDevice(unit);
        return unit;
    }
};

// An absent force value leaves the key out, which differs from writing false. The texts are
// hexadecimal, so FPGA "11" matches 0x11, or 17. FacetA carries a forced 7.7.7 resource entry on
// purpose, to show that it has no effect there.
PlistValue standardList(std::optional<bool> fpgaForce, std::optional<bool> resourceForce = std::nullopt) {
    PlistDictionary facetA{{"PSoC", partEntry("1", "A", "3", false, "FacetA_PSoC.cyacd")},
                           {"FPGA", partEntry("2", "11", "0", fpgaForce, "FacetA_FPGA.bin")},
                           {"Resource", partEntry("7", "7", "7", true, "FacetA_Res.bin")}};
    PlistDictionary chorale{{"PSoC", partEntry("1", "0", "0", false, "Chorale_PSoC.cyacd")},
                            {"FPGA", partEntry("3", "0", "0", false, "Chorale_FPGA.bin")},
                            {"Resource", partEntry("4", "2", "0", resourceForce, "Chorale_Resource.bin")}};
    return PlistDictionary{{"FacetA", facetA}, {"Chorale", chorale}};
}

}  // namespace

// The list stays the same in all rows except for the FPGA force flag; the unit's versions supply
// the differences.
TEST_F(VersionList, UpToDateFollowsTheComparisonRules) {
    const ZelmarVersionInfo psoc{1, 0xA, 3}, fpga{2, 0x11, 0}, otherFpga{2, 0x10, 0};
    struct Case {
        const char* what;
        std::optional<bool> fpgaForce;
        std::optional<ZelmarVersionInfo> unitPsoc, unitFpga;
        bool upToDate;
    };
    // A difference in either direction counts: a unit at 2.12.0 against 2.11.0 in the list is not
    // up to date. An unknown PSoC ends the comparison before the differing FPGA is reached, and a
    // forced FPGA difference is passed over. A missing force key acts like false.
    const Case cases[] = {
        {"all equal", false, psoc, fpga, true},
        {"unknown PSoC stops the comparison", false, std::nullopt, otherFpga, true},
        {"FPGA differs, forced", true, psoc, otherFpga, true},
        {"FPGA differs, not forced", false, psoc, otherFpga, false},
        {"FPGA differs, no force key", std::nullopt, psoc, otherFpga, false},
        {"unit newer than the list", false, psoc, ZelmarVersionInfo{2, 0x12, 0}, false},
        {"PSoC differs", false, ZelmarVersionInfo{1, 9, 3}, fpga, false},
    };
    for (const auto& c : cases) {
        resources.writeVersionList(standardList(c.fpgaForce));
        bind(FacetsModel::facetA, c.unitPsoc, c.unitFpga);
        EXPECT_EQ(engine.isUpToDate(), c.upToDate) << c.what;
    }
}

TEST_F(VersionList, ResourceImageCountsOnlyOnTheLargerInterfaceAndIsNeverForced) {
    resources.writeVersionList(standardList(false, true));
    // The unit reports resource 0.0.1 against 7.7.7 in the list, yet still counts as up to date
    // because its model is FacetA.
    bind(FacetsModel::facetA, ZelmarVersionInfo{1, 0xA, 3}, ZelmarVersionInfo{2, 0x11, 0},
         ZelmarVersionInfo{0, 0, 1});
    EXPECT_TRUE(engine.isUpToDate());

    // PSoC and FPGA equal the list, so only the resource decides: 4.1.0 against 4.2.0. The list
    // says forced, but the engine answers false for this type, so the difference is not passed
    // over.
    bind(FacetsModel::chorale, ZelmarVersionInfo{1, 0, 0}, ZelmarVersionInfo{3, 0, 0}, ZelmarVersionInfo{4, 1, 0});
    EXPECT_FALSE(engine.versionInFileIsForced(FacetFirmwareType::Resource));
    EXPECT_FALSE(engine.isUpToDate());
}

TEST_F(VersionList, VersionTextsAreHexadecimal) {
    struct Case {
        std::string major, minor, build;
        std::optional<ZelmarVersionInfo> expected;
    };
    // "1A" is 1 * 16 + 10 = 26, in either letter case and with a leading zero. "100" would be 256,
    // which does not fit a byte, so the whole version is absent and not cut down to 0. An empty
    // minor or build reads as 0.
    const Case cases[] = {
        {"1A", "", "", ZelmarVersionInfo{26, 0, 0}},
        {"1a", "", "", ZelmarVersionInfo{26, 0, 0}},
        {"01A", "ff", "0", ZelmarVersionInfo{26, 255, 0}},
        {"100", "", "", std::nullopt},
        {"G1", "", "", std::nullopt},
    };
    for (const auto& c : cases) {
        const PlistValue entry = partEntry(c.major, c.minor, c.build, false, "x.bin");
        EXPECT_EQ(FirmwareVersionList::versionFromFileVersionDict(&entry), c.expected) << c.major;
    }
    // A number in place of a text is refused, even though 1 would be a valid value and the minor
    // is a proper text.
    PlistDictionary numbers{{"major", 1}, {"minor", "2"}};
    const PlistValue numeric = PlistDictionary{{"version", numbers}};
    EXPECT_FALSE(FirmwareVersionList::versionFromFileVersionDict(&numeric));
}

TEST_F(VersionList, MissingEntriesAndHardwareAnswerAbsent) {
    PlistValue list = standardList(false);
    // With the FPGA entry gone, the unit's 9.9.9 has no counterpart and is not counted as a
    // difference. The PSoC entry beside it must stay readable.
    list.dictionary()->find("FacetA")->dictionary()->remove("FPGA");
    resources.writeVersionList(list);
    bind(FacetsModel::facetA, ZelmarVersionInfo{1, 0xA, 3}, ZelmarVersionInfo{9, 9, 9});
    EXPECT_TRUE(engine.isUpToDate());
    EXPECT_FALSE(engine.updateFileName(FacetFirmwareType::FPGA, FacetsModel::facetA));
    EXPECT_EQ(engine.updateFileName(FacetFirmwareType::PSoC, FacetsModel::facetA), "FacetA_PSoC.cyacd");
    EXPECT_FALSE(engine.versionInFile(FacetFirmwareType::Hardware));
    EXPECT_FALSE(engine.updateFileName(FacetFirmwareType::Hardware, FacetsModel::facetA));
    EXPECT_FALSE(engine.versionInFileIsForced(FacetFirmwareType::Hardware));
    EXPECT_FALSE(engine.versionInFile(FacetFirmwareType::FPGA));
}

// The unit stays bound and only the file changes. Its FPGA 2.10.0 differs from 2.11.0 both times,
// so the answer can turn only if the new force flag is read from disk.
TEST_F(VersionList, TheListIsReadAfreshOnEveryQuery) {
    resources.writeVersionList(standardList(false));
    bind(FacetsModel::facetA, ZelmarVersionInfo{1, 0xA, 3}, ZelmarVersionInfo{2, 0x10, 0});
    EXPECT_FALSE(engine.isUpToDate());
    resources.writeVersionList(standardList(true));
    EXPECT_TRUE(engine.isUpToDate());
}

// Goes from no list through broken ones to a complete one, each write replacing the list before
// it. Files written along the way remain, and later steps rely on them.
TEST_F(VersionList, BadListsAndMissingImagesAreReportedInWords) {
    bind(FacetsModel::facetA, ZelmarVersionInfo{1, 0, 0}, ZelmarVersionInfo{1, 0, 0});
    auto problems = engine.updateProblems();
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_NE(problems[0].find("is missing"), std::string::npos);
    EXPECT_TRUE(engine.isUpToDate());  // nothing to compare against: nothing would start

    // The text stops inside a key, so the XML cannot be parsed; the next case parses but has an
    // array at the top.
    resources.writeFile("FacetsUpdateVersionInfo.plist", "<?xml version=\"1.0\"?><plist><dict><key>Fa");
    problems = engine.updateProblems();
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_NE(problems[0].find("malformed"), std::string::npos);
    EXPECT_FALSE(engine.versionInFile(FacetFirmwareType::PSoC));

    resources.writeFile("FacetsUpdateVersionInfo.plist", "<?xml version=\"1.0\"?><plist><array/></plist>");
    EXPECT_NE(engine.updateProblems().at(0).find("not a dictionary"), std::string::npos);

    // "ZZ" is not hexadecimal, which gives the first problem. The PSoC image is written so that it
    // does not add another, and the absent FPGA image gives the second.
    PlistValue list = standardList(false);
    (*list.dictionary()->find("FacetA")->dictionary())["PSoC"] = partEntry("1", "ZZ", "0", false, "FacetA_PSoC.cyacd");
    resources.writeVersionList(list);
    resources.writeFile("FacetA_PSoC.cyacd", ":00\n");
    problems = engine.updateProblems();
    ASSERT_EQ(problems.size(), 2u);
    EXPECT_NE(problems[0].find("FacetA PSoC"), std::string::npos);
    EXPECT_EQ(problems[1], "the image file FacetA_FPGA.bin for FacetA FPGA is missing");

    // The PSoC image is still there from the step above, so the FPGA image completes the set.
    // FacetA_Res.bin is never written, and its absence is not reported for FacetA.
    resources.writeVersionList(standardList(false));
    resources.writeFile("FacetA_FPGA.bin", "x");
    EXPECT_TRUE(engine.updateProblems().empty());
}

// Only the first two pieces are kept, so "a.b.c" gives "a" and "b" and drops "c". A name without a
// full stop gives no pair at all.
TEST(ResourceFileNames, SplitAtFullStops) {
    EXPECT_EQ(splitResourceFileName("FacetA_FPGA.bin"), std::make_pair(std::string("FacetA_FPGA"), std::string("bin")));
    EXPECT_EQ(splitResourceFileName("a.b.c"), std::make_pair(std::string("a"), std::string("b")));
    EXPECT_FALSE(splitResourceFileName("noextension"));
}
