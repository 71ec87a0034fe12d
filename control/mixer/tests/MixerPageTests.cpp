/*
 * Runs the mixer page against an emulated device and checks which strips show, what sizes the
 * views take, where wheel events go and what hiding a block does. A test starts a scenario with
 * startMixer, changes values through fromUnit or calls the views directly, then reads frames and
 * hidden flags back. A value sent with fromUnit reaches the channel model at once, but strips show
 * or hide on the next layout, so the tests lay out before they look. MeterBlockHeight repeats one
 * test for two scenarios with different expected heights.
 */
#include "catalogue/ChannelSelectors.h"
#include "catalogue/ElementRules.h"
#include "control/mixer/ChannelAux.h"
#include "control/mixer/ChannelInputBlock.h"
#include "control/mixer/MainMixer.h"
#include "control/mixer/MixerChannelStripView.h"
#include "control/mixer/MixerDeviceView.h"
#include "control/mixer/tests/MixerTestSupport.h"
#include "control/toolkit/CustomMenuButton.h"
#include "control/toolkit/CustomMenuWindow.h"
#include "control/toolkit/MeterBlocks.h"
#include "control/toolkit/Ui.h"
#include "emulator/tests/ScenarioTestName.h"

namespace zelmar::test {
namespace {

namespace cat = catalogue;

class MixerPage : public MixerTest {};

TEST_F(MixerPage, ShowsEnabledInputsOnePerPairAndSwapsThePairInPlace) {
    startMixer("FacetC");
    // Both halves of the pair get the link flag. With 1 and 2 linked and 3 off, the row starts 1,
    // 4: input 2 gives way to 1, and 3 drops out.
    fromUnit(global(cat::kStereoLink, 1), EmulatedValue::u32(1));
    fromUnit(global(cat::kStereoLink, 2), EmulatedValue::u32(1));
    fromUnit(global(cat::kMixerInputEnabled, 3), EmulatedValue::u32(0));
    layoutPage();
    auto shown = visibleElements();
    ASSERT_GE(shown.size(), 3u);
    EXPECT_EQ(shown[0], 1u);
    EXPECT_EQ(shown[1], 4u);
    EXPECT_EQ(shown.back(), cat::kMasterInputElement);
    EXPECT_TRUE(stripOf(3).mainMixer->monoStereoButton->isHovered() == false);
    const double width = column().frame().width();
    // Starts at -1 because the loop adds a 1-point gap after every visible strip, while gaps lie
    // only between strips.
    double expected = -1;
    for (const auto& s : column().channelStrips)
        if (!s->isHidden()) expected += s->frame().width() + 1;
    EXPECT_EQ(width, expected);
    EXPECT_EQ(stripOf(cat::kMasterInputElement).frame().width(), ui::masterChannelStripWidth);

    // The swap shows the right half where the left one stood. Both strips carry the stereoSwap
    // flag, so it can be undone from the half now on screen, which is strip 2.
    stripOf(1).swapStereoStrip();
    shown = visibleElements();
    EXPECT_EQ(shown[0], 2u);
    EXPECT_EQ(shown[1], 4u);
    EXPECT_TRUE(stripOf(1).stereoSwap && stripOf(2).stereoSwap);
    EXPECT_EQ(column().frame().width(), width);
    stripOf(2).swapStereoStrip();
    EXPECT_EQ(visibleElements()[0], 1u);

    // Turning the input back on shows it in its place.
    fromUnit(global(cat::kMixerInputEnabled, 3), EmulatedValue::u32(1));
    layoutPage();
    EXPECT_EQ(visibleElements()[1], 3u);
}

TEST_F(MixerPage, ColumnAndContentTakeTheVisibleStripsSize) {
    startMixer("FacetA");
    auto& strips = column().channelStrips;
    // The surplus strips leave the view tree before the vector drops them, so the column's
    // subviews and channelStrips agree on the three that stay.
    for (size_t i = 3; i < strips.size(); ++i) strips[i]->removeFromSuperview();
    strips.resize(3);
    // A fixed width makes the sum plain: 3 * 100 plus two gaps of 1 is 302.
    for (auto& s : strips) s->setFrameSize({100, s->frame().height()});
    content().layout();
    EXPECT_EQ(column().frame().width(), 302);
    EXPECT_EQ(content().frame().size, column().frame().size);
    EXPECT_GT(column().frame().height(), 0);

    // No visible strip: an empty column, not one of width -1.
    for (uint32_t el = 1; el <= 3; ++el) fromUnit(global(cat::kMixerInputEnabled, el), EmulatedValue::u32(0));
    content().layout();
    EXPECT_EQ(column().frame().width(), 0);
    EXPECT_EQ(content().frame().width(), 0);
}

TEST_F(MixerPage, TwoDevicesShowOneColumnOfTheFirst) {
    // The comma separates two systems, so devices_ holds units of both, and devices_[0] belongs to
    // the first one named.
    startMixer("Chorale2,FacetA");
    ASSERT_EQ(content().mixerDeviceViews.size(), 1u);
    EXPECT_EQ(column().channelStrips.size(), devices_[0]->mixerChannels().size());
    EXPECT_EQ(strip(0).channelInputBlock->frame().height(), ui::inputBlockHeightWithPre);
}

TEST_F(MixerPage, WheelGoesOnWhenMostlyVerticalElseScrollsAndClosesAnOpenMenu) {
    startMixer("FacetC");
    auto& page = *controller().page;
    // Without content wider than the page there would be nothing to scroll, and the cases that
    // expect movement could not pass.
    ASSERT_GT(content().frame().width(), page.frame().width());
    auto menuWindow = strip(0).channelInputBlock->inputSelectButton->customMenuWindow();
    controller().currentPopupWindow = menuWindow;
    // Starting at x 200 leaves room on both sides, so a delta of 2 and one of -30 can each move
    // the content.
    page.contentView()->scrollToPoint({200, 0});

    struct Case {
        double dx, dy;
        // True when the event goes on to the surrounding content view, whose counter then rises;
        // false when the page scrolls itself.
        bool passedOn;
    };
    // The sideways share decides, whatever the sign: 1 against 5 is still vertical and goes on, 2
    // against 5 already scrolls the page.
    for (const Case& c : {Case{1, 5, true}, Case{2, 5, false}, Case{-1, -5, true}, Case{-30, 0, false}}) {
        // The previous case closed the menu, so it is opened again for each one.
        menuWindow->setIsVisible(true);
        const int wheels = controller().content->wheels;
        const double x = page.contentView()->bounds().x();
        Event e = Event::scroll(inWindow(page, {50, 50}), c.dx, c.dy);
        page.scrollWheel(e);
        EXPECT_FALSE(menuWindow->isVisible()) << c.dx << "," << c.dy;
        EXPECT_EQ(controller().content->wheels, wheels + (c.passedOn ? 1 : 0)) << c.dx << "," << c.dy;
        // The position must stay put exactly when the event was passed on, so one comparison
        // covers both outcomes.
        EXPECT_EQ(page.contentView()->bounds().x() == x, c.passedOn) << c.dx << "," << c.dy;
    }
}

// The meter heights for each layout type and count of shown sends.
struct MeterHeights {
    const char* scenario;
    // Picks the expected column of the table: larger when true, plain when false.
    bool chorale;
};

// A case shows as its scenario in the test's name.
void PrintTo(const MeterHeights& c, std::ostream* os) { *os << c.scenario; }

class MeterBlockHeight : public MixerTest, public ::testing::WithParamInterface<MeterHeights> {};

TEST_P(MeterBlockHeight, FollowsTheShownSendsAndTheLargerInterface) {
    startMixer(GetParam().scenario);
    const bool chorale = GetParam().chorale;
    struct Row {
        MeterLayoutType type;
        int shown;
        double plain, larger;
    };
    // The larger interface does not mean a higher block in every row: a mixer layout with one send
    // grows from 109 to 137, but an input layout with two sends shrinks from 131 to 117.
    const std::vector<Row> rows{
        {MeterLayoutType::mixer, 0, 210, 238}, {MeterLayoutType::mixer, 1, 109, 137}, {MeterLayoutType::mixer, 2, 90, 90},
        {MeterLayoutType::input, 1, 90, 90},   {MeterLayoutType::input, 2, 131, 117}, {MeterLayoutType::input, 3, 181, 167},
        {MeterLayoutType::output, 0, 90, 90},  {MeterLayoutType::output, 3, 90, 90},
    };
    auto& sends = strip(0).channelAux;
    // The table goes up to three shown sends, so the strip needs at least that many.
    ASSERT_GE(sends.size(), 3u);
    for (const auto& r : rows) {
        // resizeToSpec receives just a view and a type, so the number of shown sends has to be set
        // on the page itself. With shown at 1, sends[0] stays and the rest are hidden.
        for (size_t i = 0; i < sends.size(); ++i) sends[i]->setHidden(static_cast<int>(i) >= r.shown);
        // The height of 5 is replaced in each row of the table, while the width of 33 must
        // survive.
        appkit::View v({0, 0, 33, 5});
        resizeToSpec(v, r.type);
        EXPECT_EQ(v.frame().size, (appkit::Size{33, chorale ? r.larger : r.plain})) << int(r.type) << " " << r.shown;
    }
    appkit::View untouched({0, 0, 33, 5});
    resizeToSpec(untouched, MeterLayoutType::none);
    EXPECT_EQ(untouched.frame().height(), 5);
    // The input block has the room for its three rows of switches on every system.
    EXPECT_EQ(strip(0).channelInputBlock->frame().height(), 178);
}

INSTANTIATE_TEST_SUITE_P(Models, MeterBlockHeight,
                         ::testing::Values(MeterHeights{"FacetB", false}, MeterHeights{"Chorale2", true}),
                         ScenarioTestName());

TEST_F(MixerPage, HidingABlockActsOnEveryStripButNeverOnTheHeader) {
    startMixer("FacetA");
    CustomButton button({0, 0, 10, 10}, "", std::nullopt);
    // Counts the strips whose block at this position is hidden; at() throws if a strip has fewer
    // blocks.
    const auto countHidden = [&](size_t position) {
        size_t n = 0;
        for (const auto& s : column().channelStrips) n += s->blocks.at(position)->isHidden();
        return n;
    };
    const size_t blocks = strip(0).blocks.size();
    ASSERT_EQ(blocks, 6u);  // header, meter, input, FX send, Mixer 2, main mix
    // State off means hide and on means show. Notify::No sets it without running a click, since
    // the test calls hideChannelBlock itself.
    button.setState(false, Notify::No);
    // The index counts from the bottom of the strip: the position is blocks - 1 - index. With six
    // blocks, 0 is the main mix at position 5, 2 is the FX send at position 3, and 5 is the header
    // at position 0.
    button.index = 0;
    content().hideChannelBlock(button);
    EXPECT_EQ(countHidden(blocks - 1), column().channelStrips.size());
    button.index = static_cast<int64_t>(blocks) - 1;  // the header
    content().hideChannelBlock(button);
    EXPECT_EQ(countHidden(0), 0u);
    // No block has this index; the call has to return without touching a position outside the
    // vector.
    button.index = 99;
    content().hideChannelBlock(button);
    button.index = 2;  // the FX send (mix 2)
    content().hideChannelBlock(button);
    EXPECT_TRUE(strip(0).channelAux[1]->isHidden());
    EXPECT_EQ(content().getNumberOfDisplayedAuxMixers(), 1);
    // The meter block grows for the one send left, and the strip stacks what is visible.
    EXPECT_EQ(strip(0).inputMeter->frame().height(), ui::mixer1MeterHeight);
    const auto& s = strip(0);
    // The header counts without a gap, each visible block below it adds its height plus 1, and the
    // strip ends 11 points further down.
    double height = s.blocks[0]->frame().height();
    for (size_t i = 1; i < s.blocks.size(); ++i)
        if (!s.blocks[i]->isHidden()) height += s.blocks[i]->frame().height() + 1;
    EXPECT_EQ(s.frame().height(), height + 11);
    EXPECT_EQ(s.blocks[1]->frame().y(), ui::headerHeight);
    button.setState(true, Notify::No);
    button.index = 0;
    content().hideChannelBlock(button);
    EXPECT_EQ(countHidden(blocks - 1), 0u);
}

TEST_F(MixerPage, AColumnFollowsTheUnitGoingOffline) {
    startMixer("FacetA");
    fromUnit(global(cat::kMixerInputEnabled, 1), EmulatedValue::u32(0));
    EXPECT_FALSE(strip(0).isHidden());  // not laid out yet
    EXPECT_EQ(strip(0).channel->enabled()->value(), false);
    // One listener serves the whole page; the strips do not each register their own.
    EXPECT_EQ(devices_[0]->offline()->theUInt32Property()->changeListeners().size(), 1u);
    // The notice is raised by hand with no new offline value, so it is the listener's layout that
    // makes the strip catch up with the input switched off above.
    devices_[0]->offline()->theUInt32Property()->notifyChangeListeners();  // the device's offline notice
    EXPECT_TRUE(strip(0).isHidden());
}

}  // namespace
}  // namespace zelmar::test
