/*
 * Tests the column of monitor sections: header captions, the stacking of blocks inside a section,
 * their alignment across units, and the offline cover. A scenario name lists the units, and mode
 * changes are sent as if from the unit so that the column reacts through its own bindings. The
 * expected frames build on each other, since the height shared by the blocks below the headphones
 * decides where the headphone blocks start in each section. Tests that loop over scenarios rebuild
 * the fixture between rounds.
 */
#include "catalogue/DeviceSelectors.h"
#include "catalogue/ElementRules.h"
#include "catalogue/MixerSelectors.h"
#include "control/io/tests/MonitorTestSupport.h"
#include "device-model/AudioSubDevice.h"

namespace zelmar::test {
namespace {

namespace cat = catalogue;

class MonitorColumn : public MonitorTest {
protected:
    void setMode(uint32_t mode, size_t unit = 0, size_t system = 0) {
        fromUnit(global(cat::kMainOutMode, 1, unit, system), EmulatedValue::u32(mode), system);
    }
    // True only for a direct child; being placed deeper in the view tree does not count.
    static bool holds(const appkit::View& parent, const appkit::View& child) { return child.superview() == &parent; }
    static std::vector<std::string> captions(const MonitorHeader& header) {
        std::vector<std::string> out;
        // A hidden caption keeps its entry in the list, so a test can tell a hidden one from one
        // that was not made.
        for (const auto& label : header.channelLabels) out.push_back(label->isHidden() ? "(hidden)" : label->string());
        return out;
    }
};

TEST_F(MonitorColumn, HeaderCaptionsFollowTheUnitsMeters) {
    struct Case {
        const char* scenario;
        size_t unit;
        std::vector<std::string> captions;
        std::vector<double> xs;
    };
    // The captions share the width of 148 evenly: four are 37 apart and two are 74 apart. Three
    // would fall at 49.33 and 98.67, which are expected as 49 and 99.
    for (const Case& c : {Case{"FacetC", 0, {"HP1", "HP2", "Alt", "Main"}, {0, 37, 74, 111}},
                          Case{"FacetA", 0, {"HP1", "Main"}, {0, 74}},
                          Case{"FacetA+FacetB", 0, {"A HP1", "Main"}, {0, 74}},
                          Case{"FacetA+FacetB", 1, {"B HP1", "B HP2", "Main"}, {0, 49, 99}},
                          // The second unit of the larger interface has no main meters: no renaming.
                          Case{"Chorale2+Chorale2", 1, {"B HP1", "B HP2"}, {0, 74}}}) {
        startColumn(c.scenario);
        const auto& header = *section(c.unit).monitorHeader;
        EXPECT_EQ(captions(header), c.captions) << c.scenario << " " << c.unit;
        std::vector<double> xs;
        for (const auto& label : header.channelLabels) xs.push_back(label->frame().x());
        EXPECT_EQ(xs, c.xs) << c.scenario;
        EXPECT_EQ(header.channelLabels.front()->frame().y(), 4);
        TearDown();
        SetUp();
    }
    // Alternate meters without a second headphone output: the middle caption is hidden.
    startColumn("FacetA");
    // The list is present but empty, which is enough for the header to make room for an alternate
    // caption. Calling reset() further down takes the list away altogether.
    devices_[0]->_altOutMetering = MeterList{};
    MonitorHeader header(devices_[0]);
    EXPECT_EQ(captions(header), (std::vector<std::string>{"HP1", "(hidden)", "Main"}));
    // Built once: a later change of the unit's meters leaves the captions.
    devices_[0]->_altOutMetering.reset();
    EXPECT_EQ(captions(header), (std::vector<std::string>{"HP1", "(hidden)", "Main"}));
}

TEST_F(MonitorColumn, SectionsStackTheirBlocksUpFromTheBottom) {
    startColumn("FacetC");
    auto& s = section();
    EXPECT_EQ(s.frame(), (appkit::Rect{0, 0, 148, 600}));
    // Each block starts one point above the end of the one below: 138 + 1 = 139, 139 + 49 + 1 =
    // 189, 189 + 120 + 1 = 310 and 310 + 120 + 1 = 431. The meters fill what is left up to the
    // header, 580 - 431 = 149.
    EXPECT_EQ(s.monitorMain->frame(), (appkit::Rect{0, 0, 148, 138}));
    EXPECT_EQ(s.speakerSetBlock->frame(), (appkit::Rect{0, 139, 148, 49}));
    EXPECT_EQ(s.monitorHeadphones.at(0)->frame(), (appkit::Rect{0, 189, 148, 120}));
    EXPECT_EQ(s.monitorHeadphones.at(1)->frame(), (appkit::Rect{0, 310, 148, 120}));
    EXPECT_EQ(s.monitorHeader->frame(), (appkit::Rect{0, 580, 148, 20}));
    EXPECT_EQ(s.monitorMeterBlock->frame(), (appkit::Rect{0, 431, 148, 149}));
    EXPECT_FALSE(holds(s, *s.emptyBlock));

    // A mixer page lower than the stack leaves the meters no room, not a negative height.
    layoutColumn(300);
    // The header now starts at 280 while the stack below still reaches 431. The difference of -151
    // is held at 0.
    EXPECT_EQ(s.monitorMeterBlock->frame().height(), 0);
    EXPECT_EQ(s.monitorHeader->frame().y(), 280);
}

TEST_F(MonitorColumn, HeadphoneBlocksLineUpAcrossUnits) {
    startColumn("FacetA+FacetB");
    setMode(2, 0);  // unit A shows its speaker sets, unit B has nothing for its block
    auto& a = section(0);
    auto& b = section(1);
    // The measure is taken from the tallest section: unit A's main block and speaker sets end at
    // 188, plus the one-point gap. Unit B has only its main block there, so the filler takes the
    // 49 points from 139.
    EXPECT_EQ(column().highestNonHeadphoneBlock(), 189);
    EXPECT_FALSE(holds(a, *a.emptyBlock));
    ASSERT_TRUE(b.speakerSetBlock->isHidden());
    EXPECT_TRUE(holds(b, *b.emptyBlock));
    EXPECT_EQ(b.emptyBlock->frame(), (appkit::Rect{0, 139, 148, 49}));
    EXPECT_EQ(a.monitorHeadphones.at(0)->frame().y(), 189);
    EXPECT_EQ(b.monitorHeadphones.at(0)->frame().y(), 189);
    EXPECT_EQ(b.monitorHeadphones.at(1)->frame().y(), 310);

    // A gap of a single point gets no filler; the headphone block still starts at the measure.
    a.speakerSetBlock->setFrameSize({148, 48});
    a.layout();
    EXPECT_FALSE(holds(a, *a.emptyBlock));
    EXPECT_EQ(a.monitorHeadphones.at(0)->frame().y(), 189);
}

TEST_F(MonitorColumn, TheMeasureCountsTheShownMainAndSpeakerSetBlocks) {
    startColumn("FacetA");
    struct Case {
        uint32_t mode;
        bool mainShown;
        double measure;
    };
    // The order of the cases matters: the reads stopped for a hidden main block are not restored,
    // so both cases that show it come first. The main block adds 139 and the speaker sets 50, each
    // including its gap, which gives 189, 139, 50 and 0.
    for (const Case& c : {Case{2, true, 189}, Case{1, true, 139}, Case{2, false, 50}, Case{1, false, 0}}) {
        if (!c.mainShown) {
            stopReading(global(cat::kMonitorLevel, cat::kMonitorMain));
            stopReading(output(cat::kSource, cat::kDestinationMain));
        }
        setMode(c.mode);
        EXPECT_EQ(column().highestNonHeadphoneBlock(), c.measure) << c.mode << " " << c.mainShown;
        // The headphone block starts at the measure.
        EXPECT_EQ(section().monitorHeadphones.at(0)->frame().y(), c.measure);
    }
}

TEST_F(MonitorColumn, SectionsSitSideBySideWithOneGapAfterTheFirst) {
    struct Case {
        const char* scenario;
        std::vector<double> xs;
        double width;
    };
    // Only the first section is followed by a gap, so three of them start at 0, 149 and 297 and
    // end at 297 + 148 = 445.
    for (const Case& c : {Case{"FacetC", {0}, 148}, Case{"FacetA+FacetB", {0, 149}, 297},
                          Case{"FacetA+FacetB,FacetC", {0, 149, 297}, 445}}) {
        startColumn(c.scenario);
        std::vector<double> xs;
        for (const auto& s : column().monitorSidebars) xs.push_back(s->frame().x());
        EXPECT_EQ(xs, c.xs) << c.scenario;
        EXPECT_EQ(column().frame().size, (appkit::Size{c.width, 600})) << c.scenario;
        TearDown();
        SetUp();
    }
}

TEST_F(MonitorColumn, AModeChangeOfOneUnitRelaysOutEverySection) {
    startColumn("FacetA+FacetB");
    // The new height is set without asking for a layout. The mode change of the second unit has to
    // bring it in, and the first section must follow although nothing about its own unit changed.
    controller().mixerHeight = 700;
    setMode(2, 1);
    EXPECT_EQ(section(0).frame().height(), 700);
    EXPECT_EQ(section(1).frame().height(), 700);
    EXPECT_FALSE(section(1).speakerSetBlock->isHidden());
    EXPECT_EQ(column().frame().size, (appkit::Size{297, 700}));
}

// A unit going offline covers its own section and blocks only, in its own system or another.
TEST_F(MonitorColumn, AnOfflineUnitCoversOnlyItsOwnSection) {
    struct Case {
        const char* scenario;
        size_t unit, system, section;
    };
    // Sections are counted across systems, so in the last case the first unit of the second system
    // is section 1.
    for (const Case& c : {Case{"FacetA+FacetB", 1, 0, 1}, Case{"FacetA+FacetB", 0, 0, 0}, Case{"FacetC,FacetA", 0, 1, 1}}) {
        startColumn(c.scenario);
        setMode(2, c.unit, c.system);  // the speaker-set block shows
        ASSERT_TRUE(emulator->setUnitOffline(unitID(c.unit, c.system), true));
        drain();
        for (size_t i = 0; i < column().monitorSidebars.size(); ++i) {
            auto& s = section(i);
            const bool off = i == c.section;
            EXPECT_EQ(s.offline(), off) << c.scenario << " section " << i;
            // A cover counts only when it is both unhidden and a child of its section; either
            // condition alone would not put it on screen.
            EXPECT_EQ(!s.offlineOverlay->isHidden() && holds(s, *s.offlineOverlay), off) << c.scenario << " section " << i;
            EXPECT_EQ(s.monitorMain->offline(), off) << c.scenario << " section " << i;
            EXPECT_EQ(s.speakerSetBlock->offline(), off) << c.scenario << " section " << i;
            for (const auto& h : s.monitorHeadphones) EXPECT_EQ(h->offline(), off) << c.scenario << " section " << i;
        }
        ASSERT_TRUE(emulator->setUnitOffline(unitID(c.unit, c.system), false));
        drain();
        // The column is laid out once more before the checks, so the flags are read after a full
        // layout with the unit back online.
        column().layout();
        for (size_t i = 0; i < column().monitorSidebars.size(); ++i) {
            EXPECT_FALSE(section(i).offline()) << c.scenario;
            EXPECT_FALSE(section(i).monitorMain->offline()) << c.scenario;
            EXPECT_TRUE(section(i).offlineOverlay->isHidden()) << c.scenario;
        }
        TearDown();
        SetUp();
    }
}

}  // namespace
}  // namespace zelmar::test
