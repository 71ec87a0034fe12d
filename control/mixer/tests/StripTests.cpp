#include "catalogue/ChannelSelectors.h"
#include "catalogue/DeviceSelectors.h"
#include "catalogue/ElementRules.h"
#include "catalogue/MixerSelectors.h"
#include "control/mixer/tests/MixerTestSupport.h"
#include "control/mixer/MixerStyle.h"
#include "control/toolkit/MeterBlocks.h"
#include "control/toolkit/Ui.h"

namespace zelmar::test {
namespace {

namespace cat = catalogue;

class Strip : public MixerTest {
protected:
    // The strip's expected height: visible blocks, 1 point after each but the header, and 11.
    static double stackedHeight(const MixerChannelStripView& s) {
        double h = 11;
        for (size_t i = 0; i < s.blocks.size(); ++i)
            if (!s.blocks[i]->isHidden()) h += s.blocks[i]->frame().height() + (i >= 1 ? 1 : 0);
        return h;
    }
    void setFocus(uint32_t position) { fromUnit({cat::kDeviceSwitches, platform::kAudioObjectPropertyScopeGlobal, cat::kControlFocusElement}, EmulatedValue::u32(position)); }
};

TEST_F(Strip, StacksItsBlocksAndHidesTheBlockOfAMix) {
    startMixer("FacetB");
    auto& s = strip(0);
    ASSERT_EQ(s.channelAux.size(), 3u);
    EXPECT_EQ(s.blocks.size(), 7u);
    EXPECT_EQ(s.blocks[3], s.channelAux[2]);  // the highest mix on top
    EXPECT_EQ(s.channelAux[2]->nameLabel->stringValue(), "FX Send");
    EXPECT_EQ(s.frame().width(), ui::channelStripWidth);
    EXPECT_EQ(s.frame().height(), stackedHeight(s));
    EXPECT_EQ(s.blocks[1]->frame().y(), ui::headerHeight);

    CustomButton button({0, 0, 1, 1}, "", std::nullopt);
    struct Case {
        int64_t index;
        bool on;
        std::vector<bool> hidden;  // blocks 3..6
    };
    const std::vector<Case> cases{
        {0, false, {false, false, false, true}},  // the main mix
        {0, true, {false, false, false, false}},
        {6, false, {false, false, false, false}},  // the header: nothing
        {9, false, {false, false, false, false}},  // past the header: nothing
        {-4, false, {false, false, false, false}},  // past the bottom: nothing
    };
    for (const auto& c : cases) {
        button.index = c.index;
        button.setState(c.on, Notify::No);
        s.hideChannelBlock(button);
        std::vector<bool> hidden;
        for (size_t i = 3; i < s.blocks.size(); ++i) hidden.push_back(s.blocks[i]->isHidden());
        EXPECT_EQ(hidden, c.hidden) << c.index;
        EXPECT_FALSE(s.blocks[0]->isHidden());
        EXPECT_EQ(s.frame().height(), stackedHeight(s)) << c.index;
    }
    // Every send hidden: the main mix follows the input block, and the meter takes its tallest size.
    button.setState(false, Notify::No);
    for (int64_t k = 1; k <= 3; ++k) {
        button.index = k;
        s.hideChannelBlock(button);
    }
    EXPECT_EQ(s.mainMixer->frame().y(), s.channelInputBlock->frame().maxY() + 1);
    EXPECT_EQ(s.inputMeter->frame().height(), ui::mixer0MeterHeight);
    EXPECT_EQ(s.frame().height(), stackedHeight(s));
}

TEST_F(Strip, AChannelWithoutMixesGetsThreeSendsAndAnOwnerlessOneIsCovered) {
    startMixer("FacetA");
    auto owner = std::make_shared<AudioObject>(device());
    auto channel = AudioInputChannel::make(owner, 1);
    ASSERT_TRUE(channel->faders().empty());
    auto s = MixerChannelStripView::make(channel);
    ASSERT_EQ(s->channelAux.size(), 3u);
    EXPECT_EQ(s->channelAux.back()->nameLabel->stringValue(), "FX Send");
    EXPECT_EQ(s->channelAux.back()->faderSlider->backgroundColor, mixer::rgb(237, 28, 36));
    // Without mixes the main mix block shows no control either.
    EXPECT_TRUE(s->channelAux.back()->faderSlider->isHidden());
    EXPECT_TRUE(s->mainMixer->faderSlider->isHidden());
    EXPECT_TRUE(s->mainMixer->muteButton->isHidden());
    EXPECT_TRUE(s->mainMixer->panSlider->isHidden());
    EXPECT_TRUE(s->offline());
    EXPECT_FALSE(s->offlineOverlay->isHidden());
}

TEST_F(Strip, SwapsThePairOnRequestAndWhenTheKnobsFocusMovesToItsHiddenHalf) {
    startMixer("FacetC");
    devices_[0]->focusChannels();
    for (uint32_t el : {1u, 2u}) fromUnit(global(cat::kStereoLink, el), EmulatedValue::u32(1));
    fromUnit(global(cat::kMixerInputEnabled, 5), EmulatedValue::u32(0));
    layoutPage();
    const auto focusOf = [&](uint32_t el) { return static_cast<uint32_t>(*stripOf(el).channel->getFocusNumber()); };
    ASSERT_TRUE(stripOf(2).isHidden());

    setFocus(focusOf(3));  // a visible channel: nothing
    EXPECT_EQ(visibleElements().front(), 1u);
    setFocus(focusOf(5));  // a switched-off, unlinked input: nothing
    EXPECT_TRUE(stripOf(5).isHidden());
    EXPECT_FALSE(stripOf(5).stereoSwap);
    setFocus(focusOf(2));  // the hidden half of the pair
    EXPECT_EQ(visibleElements().front(), 2u);
    EXPECT_TRUE(stripOf(1).stereoSwap && stripOf(2).stereoSwap);
    setFocus(focusOf(1));
    EXPECT_EQ(visibleElements().front(), 1u);

    // A strip at the end of the list has no partner after it.
    auto& strips = column().channelStrips;
    const auto last = strips.size() - 1;
    column().swapStereoStrip(last, 0);
    EXPECT_TRUE(strips[last]->stereoSwap);
    // The first strip of the list, asked as a right half, has no partner before it.
    const bool firstSwap = strips[0]->stereoSwap, secondSwap = strips[1]->stereoSwap;
    column().swapStereoStrip(0, 1);
    EXPECT_NE(strips[0]->stereoSwap, firstSwap);
    EXPECT_EQ(strips[1]->stereoSwap, secondSwap);
}

TEST_F(Strip, AnOfflineUnitCoversItsStripsAtTheNextLayout) {
    startMixer("FacetA");
    auto& s = strip(0);
    EXPECT_FALSE(s.offline());
    ASSERT_TRUE(emulator->setUnitOffline(unitID(0), true));
    drain();
    layoutPage();
    EXPECT_TRUE(s.offline());
    ASSERT_FALSE(s.offlineOverlay->isHidden());
    EXPECT_EQ(s.subviews().back(), s.offlineOverlay);
    EXPECT_EQ(s.offlineOverlay->frame().size, s.frame().size);
    clearLog();
    click(*s.mainMixer->muteButton, {12, 11});
    EXPECT_TRUE(writes(cat::kMixerMute).empty());
    ASSERT_TRUE(emulator->setUnitOffline(unitID(0), false));
    drain();
    layoutPage();
    EXPECT_FALSE(s.offline());
    EXPECT_TRUE(s.offlineOverlay->isHidden());
}

}  // namespace
}  // namespace zelmar::test
