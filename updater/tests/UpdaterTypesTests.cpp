/*
 * Checks the small rules the update code builds on: how part numbers map to types, how version
 * records compare, how a refresh rebuilds the cached versions and how seconds split into hours,
 * minutes and seconds. Only the refresh test needs a unit, and it uses FakeUnit.
 */
#include <gtest/gtest.h>

#include "updater/FacetsFirmwareUpdateController.h"
#include "updater/tests/UpdaterTestSupport.h"

using namespace updater;
using updater::testing::FakeUnit;

TEST(UpdaterTypes, IndexNumberingsAreKeptApart) {
    EXPECT_FALSE(facetsFirmwareIndexFromRaw(4));
    EXPECT_FALSE(facetsFirmwareIndexFromRaw(-1));
    EXPECT_FALSE(choraleUpdateFirmwareIndexFromRaw(3));
    EXPECT_EQ(choraleFirmwareIndexFromRaw(3), ChoraleFirmwareIndex::MainResource);
    EXPECT_EQ(facetsFirmwareIndexForType(FacetFirmwareType::Hardware), FacetsFirmwareIndex::MainHardware);
    EXPECT_EQ(rawValue(facetsFirmwareIndexForType(FacetFirmwareType::Hardware)), 0);
    // The hardware part is 0 in the Facets numbering but 2 in this one, so raw values cannot be
    // carried from one to the other.
    EXPECT_EQ(rawValue(ChoraleFirmwareIndex::MainHardware), 2);
    for (auto type : {FacetFirmwareType::Hardware, FacetFirmwareType::PSoC, FacetFirmwareType::FPGA,
                      FacetFirmwareType::Resource})
        EXPECT_EQ(rawValue(facetsFirmwareIndexForType(type)), rawValue(type));
}

TEST(UpdaterTypes, VersionRecordsCompareAllThreeFields) {
    EXPECT_EQ((ZelmarVersionInfo{1, 2, 3}), (ZelmarVersionInfo{1, 2, 3}));
    EXPECT_NE((ZelmarVersionInfo{1, 2, 3}), (ZelmarVersionInfo{1, 2, 4}));
}

TEST(UpdaterTypes, RefreshingVersionsDropsPartsThatCannotBeRead) {
    FakeUnit unit(FacetsModel::facetA);
    // The fake has no hardware versions yet, so both cached entries, the filled and the empty one,
    // must vanish on refresh.
    unit.setVers({{FacetsFirmwareIndex::MainFPGA, ZelmarVersionInfo{9, 9, 9}},
                  {FacetsFirmwareIndex::MainResource, std::nullopt}});
    unit.updateHardwareVersionsAndTypes();
    EXPECT_TRUE(unit.vers().empty());

    unit.setHardwareVersion(FacetsFirmwareIndex::MainPSoC, ZelmarVersionInfo{1, 2, 3});
    unit.updateHardwareVersionsAndTypes();
    ASSERT_EQ(unit.vers().size(), 1u);
    EXPECT_EQ(unit.vers().at(FacetsFirmwareIndex::MainPSoC), (ZelmarVersionInfo{1, 2, 3}));
}

TEST(UpdaterTypes, SecondsToHMS) {
    // 3725.9 is 3600 + 2 * 60 + 5.9; the fraction is cut off, not rounded, so 59.99 stays 59.
    const auto hms = secondsToHMS(3725.9);
    EXPECT_EQ(hms.h, 1);
    EXPECT_EQ(hms.m, 2);
    EXPECT_EQ(hms.s, 5);
    EXPECT_EQ(secondsToHMS(59.99).s, 59);
}
