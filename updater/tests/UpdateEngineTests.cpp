/*
 * Runs whole firmware updates against a fake unit and delegate in virtual time and checks the
 * order of calls, the packets, the progress values and the outcome. A test writes the version list
 * and images, sets what the unit runs now and what it will run after an update, and then starts
 * the engine. The engine writes the parts that differ, asks for a replug and compares again, and
 * it repeats this as further phases until the versions match or the phase limit is reached. The
 * replug clears the packets the fake has recorded, so tests that look at packets stop at the
 * replug request first.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "updater/FacetsFirmwareUpdateController.h"
#include "updater/tests/UpdaterTestSupport.h"
#include "platform/foundation/FileUtilities.h"
#include "platform/runloop/RunLoop.h"

using namespace updater;
using namespace updater::testing;
using platform::PlistDictionary;
using platform::PlistValue;

namespace {

// These must match the strings in writeList(), whose numbers are read as hexadecimal: "A" is 0xA
// and "11" is 0x11.
constexpr ZelmarVersionInfo kListPSoC{1, 0xA, 3};
constexpr ZelmarVersionInfo kListFPGA{2, 0x11, 0};

std::string psocImage(int lines, const std::string& ending) {
    std::string text;
    for (int i = 0; i < lines; ++i) text += ":00" + std::to_string(1000 + i) + "AABBCC" + ending;
    return text;
}

struct EngineFixture : ::testing::Test {
    platform::VirtualClock clock;
    platform::RunLoop main{clock};
    TempResources resources;
    FacetsFirmwareUpdateController engine{main, clock};
    std::shared_ptr<FakeUnit> unit = std::make_shared<FakeUnit>(FacetsModel::facetA);
    std::shared_ptr<FakeEngineDelegate> delegate = std::make_shared<FakeEngineDelegate>(unit, clock);
    MyprintCapture log;

    void SetUp() override {
        writeList(false, "FacetA_FPGA.bin");
        // The extra terminator leaves a blank line, which must not be sent as a packet but does
        // count in the progress.
        resources.writeFile("FacetA_PSoC.cyacd", psocImage(4, "\r\n") + "\r\n");
        resources.writeFile("FacetA_FPGA.bin", std::string(600, '\x5A'));
        engine.setApplicationDelegate(delegate);
    }

    // Replaces the whole list. Only the FPGA entry varies; without a file name the engine knows
    // that the part is outdated but not what to write.
    void writeList(bool fpgaForce, std::optional<std::string> fpgaFile) {
        PlistDictionary facetA{{"PSoC", partEntry("1", "A", "3", false, "FacetA_PSoC.cyacd")},
                               {"FPGA", partEntry("2", "11", "0", fpgaForce, fpgaFile)}};
        resources.writeVersionList(PlistDictionary{{"FacetA", facetA}});
    }

    void unitRuns(std::optional<ZelmarVersionInfo> psoc, std::optional<ZelmarVersionInfo> fpga) {
        unit->setHardwareVersion(FacetsFirmwareIndex::MainPSoC, psoc);
        unit->setHardwareVersion(FacetsFirmwareIndex::MainFPGA, fpga);
        // The unit takes up the new versions before the engine is given it, so the engine compares
        // the values set here.
        unit->updateHardwareVersionsAndTypes();
        engine.setDevice(unit);
    }

    // Runs the update to its end in virtual time; answers the virtual seconds it took.
    double runUpdate() {
        const double start = clock.nowSeconds();
        engine.startFirmwareUpdate();
        // This waits for a count above zero, so a second run in the same test must first set
        // `ends` back to 0 or it returns at once. The four hours are virtual and only bound an
        // update that never ends.
        EXPECT_TRUE(clock.advanceUntil([&] { return delegate->ends > 0; }, platform::seconds(4 * 3600)));
        return clock.nowSeconds() - start;
    }

    // Starts the update and stops time at the first replug request, so the first phase's traffic
    // can be looked at; finishFirstPhase() lets it go on to the end.
    void runFirstPhase() {
        // Holding the replug keeps the fake's recorded packets and calls from moving on while a
        // test looks at them.
        delegate->holdUserAction = true;
        engine.startFirmwareUpdate();
        // A failed ASSERT leaves only this helper; the test that called it goes on.
        ASSERT_TRUE(clock.advanceUntil([&] { return delegate->userActions > 0; }, platform::seconds(600)));
    }
    void finish() {
        delegate->holdUserAction = false;
        ASSERT_TRUE(clock.advanceUntil([&] { return delegate->ends > 0; }, platform::seconds(4 * 3600)));
    }

    std::vector<std::string> callsWithoutPackets() const {
        auto calls = unit->calls();
        // Only equal neighbours are folded: three "packet FPGA" in a row become one, while those
        // of a later phase remain as their own entry. The order of the steps is kept.
        calls.erase(std::unique(calls.begin(), calls.end()), calls.end());
        return calls;
    }
};

}  // namespace

TEST_F(EngineFixture, FullUpdateWritesPSoCLinesThenFPGAPacketsAndEndsAfterTheReplug) {
    unitRuns(ZelmarVersionInfo{1, 9, 0}, ZelmarVersionInfo{2, 0x10, 0});
    // Without these two the unit would come back from the replug with its old versions and the
    // engine would begin another phase.
    unit->setVersionAfterUpdate(FacetFirmwareType::PSoC, kListPSoC);
    unit->setVersionAfterUpdate(FacetFirmwareType::FPGA, kListFPGA);
    ASSERT_FALSE(engine.isUpToDate());

    const double took = runUpdate();

    EXPECT_EQ(callsWithoutPackets(),
              (std::vector<std::string>{"begin", "packet PSoC", "stop PSoC", "start FPGA", "packet FPGA", "stop FPGA",
                                        "end", "replug"}));
    EXPECT_EQ(delegate->permits, std::vector<bool>{false});
    EXPECT_EQ(delegate->ends, 1);
    EXPECT_EQ(delegate->userActions, 1);
    EXPECT_FALSE(engine.updateIsInProgress());
    EXPECT_TRUE(engine.lastUpdateSucceeded());
    EXPECT_TRUE(log.contains("Now the device is up to date!"));
    // Two parts, each followed by the 2 s pause; packets paced 11 ms apart.
    EXPECT_GE(took, 4.0 + 7 * 0.011);
    EXPECT_LT(took, 10.0);

    // The progress of a two-part phase: the PSoC lines cover 0 to 47.5, the FPGA packets the rest.
    main.runUntilIdle();
    // The PSoC file has 4 lines and a blank one, so 6 pieces: line i reports i / 6 of the part.
    const std::vector<float> expected{0.0f, 7.9167f, 15.8333f, 23.75f, 67.767f, 88.033f, 95.0f};
    ASSERT_EQ(delegate->percentages.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) EXPECT_NEAR(delegate->percentages[i], expected[i], 0.01) << i;
}

TEST_F(EngineFixture, ImagesAreCutIntoPacketsOfAtMost256BytesAndLinesWithoutTerminators) {
    unitRuns(ZelmarVersionInfo{1, 9, 0}, ZelmarVersionInfo{2, 0x10, 0});
    unit->setVersionAfterUpdate(FacetFirmwareType::PSoC, kListPSoC);
    unit->setVersionAfterUpdate(FacetFirmwareType::FPGA, kListFPGA);
    // Stopping before the replug is needed here, because the replug clears the recorded packets.
    runFirstPhase();
    auto fpga = unit->packets(FacetFirmwareType::FPGA);
    ASSERT_EQ(fpga.size(), 3u);
    EXPECT_EQ(fpga[0].size(), 256u);
    EXPECT_EQ(fpga[1].size(), 256u);
    // 600 bytes are 256 + 256 + 88; the last packet is sent short, not padded.
    EXPECT_EQ(fpga[2].size(), 88u);
    EXPECT_EQ(fpga[2].front(), 0x5A);
    auto psoc = unit->packets(FacetFirmwareType::PSoC);
    // Four packets from six pieces: the blank line and the empty rest after the last terminator
    // are skipped.
    ASSERT_EQ(psoc.size(), 4u);
    EXPECT_EQ(std::string(psoc[0].begin(), psoc[0].end()), ":001000AABBCC");
    for (const auto& line : psoc) {
        EXPECT_EQ(std::count(line.begin(), line.end(), '\r'), 0);
        EXPECT_EQ(std::count(line.begin(), line.end(), '\n'), 0);
    }
    finish();
}

TEST_F(EngineFixture, NothingToWriteEndsAtOnceWithoutTouchingTheUnit) {
    unitRuns(kListPSoC, kListFPGA);
    engine.startFirmwareUpdate();
    EXPECT_FALSE(engine.updateIsInProgress());
    // Draining the loop delivers whatever the start posted, and shows that exactly one end comes
    // of it.
    main.runUntilIdle();
    EXPECT_EQ(delegate->ends, 1);
    EXPECT_TRUE(unit->calls().empty());
    EXPECT_TRUE(delegate->percentages.empty());
    EXPECT_TRUE(engine.lastUpdateSucceeded());
}

TEST_F(EngineFixture, ForcedFPGAIsRewrittenOnceThenCountsAsUpToDate) {
    writeList(true, "FacetA_FPGA.bin");
    unitRuns(kListPSoC, kListFPGA);
    // Forcing does not make the unit count as outdated; it only makes a started update write the
    // part.
    EXPECT_TRUE(engine.isUpToDate());
    runUpdate();
    // The list still forces the FPGA after the replug, yet no second phase follows: a forced part
    // is written once per update.
    EXPECT_EQ(engine.updatePhaseCount(), 1);
    EXPECT_EQ(unit->packets(FacetFirmwareType::PSoC).size(), 0u);
    EXPECT_EQ(callsWithoutPackets(),
              (std::vector<std::string>{"begin", "start FPGA", "packet FPGA", "stop FPGA", "end", "replug"}));
}

TEST_F(EngineFixture, UnitWithoutPSoCProgramGetsThePSoCAloneFirst) {
    // Version 0.0.0 stands for a unit without a PSoC program. The FPGA is outdated as well, but it
    // waits for the second phase, after the replug.
    unitRuns(ZelmarVersionInfo{0, 0, 0}, ZelmarVersionInfo{2, 0x10, 0});
    unit->setVersionAfterUpdate(FacetFirmwareType::PSoC, kListPSoC);
    unit->setVersionAfterUpdate(FacetFirmwareType::FPGA, kListFPGA);
    runUpdate();
    EXPECT_EQ(engine.updatePhaseCount(), 2);
    EXPECT_EQ(callsWithoutPackets(),
              (std::vector<std::string>{"begin", "packet PSoC", "stop PSoC", "end", "replug", "begin", "start FPGA",
                                        "packet FPGA", "stop FPGA", "end", "replug"}));
    EXPECT_TRUE(engine.lastUpdateSucceeded());
}

TEST_F(EngineFixture, UnitThatNeverTakesItsFPGAEndsAfterTenPhasesAsNotSuccessful) {
    // No version after the update is set, so the unit reports 2.10.0 after each replug and each
    // phase finds the FPGA outdated again.
    unitRuns(kListPSoC, ZelmarVersionInfo{2, 0x10, 0});
    runUpdate();
    EXPECT_EQ(engine.updatePhaseCount(), 10);
    EXPECT_EQ(delegate->userActions, 10);
    EXPECT_EQ(delegate->ends, 1);
    EXPECT_TRUE(log.contains("Exceeded maximum number of update phases (10)"));
    EXPECT_FALSE(engine.updateIsInProgress());
    EXPECT_FALSE(engine.lastUpdateSucceeded());

    // A new update may start afterwards.
    unit->setVersionAfterUpdate(FacetFirmwareType::FPGA, kListFPGA);
    // runUpdate() waits for `ends` to rise above zero, so the end of the first update has to be
    // forgotten.
    delegate->ends = 0;
    runUpdate();
    EXPECT_TRUE(engine.lastUpdateSucceeded());
}

TEST_F(EngineFixture, FailureDuringTheTransferStopsWritingAndStillStops) {
    resources.writeFile("FacetA_FPGA.bin", std::string(3000, '\x01'));
    unitRuns(kListPSoC, ZelmarVersionInfo{2, 0x10, 0});
    unit->failAfterPackets(FacetFirmwareType::FPGA, 10);
    unit->setVersionAfterUpdate(FacetFirmwareType::FPGA, kListFPGA);
    runFirstPhase();
    // Ten packets of 256 bytes are 2560 of the 3000, which leaves the 440 named in the log.
    EXPECT_EQ(unit->packets(FacetFirmwareType::FPGA).size(), 10u);
    EXPECT_TRUE(log.contains("ERROR FPGA offset : 2560 with total length : 3000 ....bytes not written: 440"));
    // The stop and the end are still sent after the failure, so the unit is not left in the middle
    // of an update. No "replug" appears because the request is held.
    EXPECT_EQ(callsWithoutPackets(),
              (std::vector<std::string>{"begin", "start FPGA", "packet FPGA", "stop FPGA", "end"}));
    finish();
}

TEST_F(EngineFixture, MissingImageSkipsThePartButStillAsksForTheReplug) {
    writeList(false, std::nullopt);
    unitRuns(kListPSoC, ZelmarVersionInfo{2, 0x10, 0});
    runFirstPhase();
    EXPECT_TRUE(log.contains("Could not determine Main FPGA update filename"));
    // The phase is opened and closed with nothing between: no start is sent for a part that has no
    // image.
    EXPECT_EQ(unit->calls(), (std::vector<std::string>{"begin", "end"}));
    EXPECT_EQ(engine.versionsUpdated(), std::vector<FacetFirmwareType>{FacetFirmwareType::FPGA});
    EXPECT_TRUE(delegate->percentages.empty());
    // The name is there now but no such file was written, and updateProblems() reports that as
    // well.
    writeList(false, "Gone.bin");
    EXPECT_FALSE(engine.updateProblems().empty());
    finish();
    EXPECT_FALSE(engine.lastUpdateSucceeded());
}

TEST_F(EngineFixture, EmptyImageSendsNoPacketButStops) {
    resources.writeFile("FacetA_FPGA.bin", "");
    unitRuns(kListPSoC, ZelmarVersionInfo{2, 0x10, 0});
    // The unit takes the new version in spite of the empty image, so a single phase is enough.
    unit->setVersionAfterUpdate(FacetFirmwareType::FPGA, kListFPGA);
    runUpdate();
    EXPECT_TRUE(log.contains("FPGA update end ok, eZelmarProgressStatus_InProgress"));
    EXPECT_EQ(callsWithoutPackets(),
              (std::vector<std::string>{"begin", "start FPGA", "stop FPGA", "end", "replug"}));
}

TEST_F(EngineFixture, PSoCLinesEndingsLongLinesAndProgress) {
    std::string text = std::string(800, 'F') + "\r\r\n" + "\n";
    text += psocImage(98, "\n");  // 100 lines with a line feed at the end: 101 pieces
    resources.writeFile("FacetA_PSoC.cyacd", text);
    unitRuns(ZelmarVersionInfo{1, 9, 0}, kListFPGA);
    unit->setVersionAfterUpdate(FacetFirmwareType::PSoC, kListPSoC);
    runUpdate();
    // This test runs to the end and past the replug, which is why the packets are gone.
    auto lines = unit->packets(FacetFirmwareType::PSoC);
    EXPECT_TRUE(lines.empty());  // cleared by the replug; look at the log and progress instead
    EXPECT_TRUE(log.contains("Leng:800\n"));
    // 99 lines written (the empty second and last pieces skipped), progress per written line.
    ASSERT_EQ(delegate->percentages.size(), 99u);
    // Pieces are numbered from 0, so the last written line is number 99 of 101. With one part in
    // the phase the scale is the full 95: 99 / 101 * 95 = 93.12.
    EXPECT_NEAR(delegate->percentages.back(), 99.0f * 100.0f / 101.0f * 0.95f, 0.01);
}

TEST_F(EngineFixture, PSoCThatNeverStartsWritesOneLineAndStillReportsProgress) {
    unitRuns(ZelmarVersionInfo{1, 9, 0}, kListFPGA);
    unit->setStuckStatus(FacetsFirmwareIndex::MainPSoC, eZelmarProgressStatus_Idle);
    runFirstPhase();
    // The first line is sent to get the unit going. As it never leaves idle the other three are
    // not sent, but each still reports progress, hence four values.
    EXPECT_EQ(unit->packets(FacetFirmwareType::PSoC).size(), 1u);
    EXPECT_EQ(delegate->percentages.size(), 4u);
    EXPECT_TRUE(log.contains("waitUntillInProgress timed out"));
    EXPECT_TRUE(log.contains("waituntillDone timed out"));
    EXPECT_EQ(unit->calls().back(), "end");
    // Set before the replug is released, so that the unit comes back up to date and the update can
    // end.
    unit->setVersionAfterUpdate(FacetFirmwareType::PSoC, kListPSoC);
    finish();
}

TEST_F(EngineFixture, StatusWaitsFollowTheirTables) {
    unitRuns(kListPSoC, kListFPGA);
    struct Case {
        ZelmarProgressStatus state;
        bool inProgressAnswer;
        bool doneAnswer;
        int polls;  // of each wait, when it runs to its count of 3
    };
    const Case cases[] = {
        {eZelmarProgressStatus_InProgress, true, false, 0},
        {eZelmarProgressStatus_Done, false, true, 0},
        {eZelmarProgressStatus_Failed, false, false, 0},
        {eZelmarProgressStatus_Invalid, false, false, 0},
        {static_cast<ZelmarProgressStatus>(7), true, false, 0},
        {eZelmarProgressStatus_Idle, false, false, 0},
    };
    for (const auto& c : cases) {
        unit->setStuckStatus(FacetsFirmwareIndex::MainFPGA, c.state);
        unit->sendUpdateStart(FacetsFirmwareIndex::MainFPGA);
        const double t0 = clock.nowSeconds();
        EXPECT_EQ(engine.waitUntillInProgress(FacetsFirmwareIndex::MainFPGA, 3), c.inProgressAnswer) << c.state;
        EXPECT_EQ(engine.waitUntilDone(FacetsFirmwareIndex::MainFPGA, 3), c.doneAnswer) << c.state;
        // The first wait polls on through idle and done, the second through idle, in progress and
        // values above 4. Polls are a second apart, so a count of 3 lasts 3 s: idle takes 3 + 3 =
        // 6 s, done 3 + 0, in progress 0 + 3, and failed or invalid end both waits at once.
        const bool keepsWaitingInProgress = c.state == eZelmarProgressStatus_Idle || c.state == eZelmarProgressStatus_Done;
        const bool keepsWaitingDone = c.state == eZelmarProgressStatus_Idle ||
                                      c.state == eZelmarProgressStatus_InProgress || c.state > 4;
        EXPECT_DOUBLE_EQ(clock.nowSeconds() - t0, (keepsWaitingInProgress ? 3.0 : 0.0) + (keepsWaitingDone ? 3.0 : 0.0))
            << c.state;
    }
}

TEST_F(EngineFixture, ASecondStartDuringAnUpdateIsIgnored) {
    unitRuns(kListPSoC, ZelmarVersionInfo{2, 0x10, 0});
    unit->setVersionAfterUpdate(FacetFirmwareType::FPGA, kListFPGA);
    engine.startFirmwareUpdate();
    engine.startFirmwareUpdate();
    EXPECT_EQ(delegate->permits.size(), 1u);
    clock.advanceUntil([&] { return delegate->ends > 0; }, platform::seconds(4 * 3600));
    // A second end posted by the ignored start would be delivered here and break the count below.
    main.runUntilIdle();
    EXPECT_EQ(delegate->ends, 1);
    const auto calls = unit->calls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "begin"), 1);
}

// An image that cannot be read or sent is no reason to ask for replugs: the update ends at once,
// as failed, with the reason, before the unit is told anything.
TEST_F(EngineFixture, UnreadableImageFailsTheUpdateAtOnce) {
    struct Case {
        const char* file;
        std::string content;
        bool psoc;
        const char* reason;
    };
    // One byte over the limit is the smallest file that is refused.
    const std::string tooLarge(platform::kMaxReadFileBytes + 1, '\x5A');
    // The last image is given with its length because a string built from the bare literal would
    // stop at the zero byte.
    for (const Case& c : {Case{"FacetA_FPGA.bin", tooLarge, false, "too large"},
                          Case{"FacetA_PSoC.cyacd", "", true, "holds no lines"},
                          Case{"FacetA_PSoC.cyacd", "\r\n\n", true, "holds no lines"},
                          Case{"FacetA_PSoC.cyacd", std::string("\xFF\xFE\x00", 3), true, "not text"}}) {
        // Puts back the good images that the case before overwrote, so it must run before this
        // case's bad file is written. The new unit and delegate start with empty counts.
        SetUp();
        unit = std::make_shared<FakeUnit>(FacetsModel::facetA);
        delegate = std::make_shared<FakeEngineDelegate>(unit, clock);
        engine.setApplicationDelegate(delegate);
        resources.writeFile(c.file, c.content);
        // Only the part with the bad image is made outdated, so the failure can come from nowhere
        // else.
        if (c.psoc) unitRuns(ZelmarVersionInfo{1, 9, 0}, kListFPGA);
        else unitRuns(kListPSoC, ZelmarVersionInfo{2, 0x10, 0});
        const double took = runUpdate();
        EXPECT_LT(took, 10.0) << c.file;
        EXPECT_EQ(delegate->userActions.load(), 0) << c.file;
        // Not even "begin" was sent: the images are checked before the unit hears of the update.
        EXPECT_EQ(unit->calls(), std::vector<std::string>{}) << c.file;
        EXPECT_FALSE(engine.lastUpdateSucceeded());
        EXPECT_NE(engine.updateFailure().find(c.reason), std::string::npos) << engine.updateFailure();
    }
}
