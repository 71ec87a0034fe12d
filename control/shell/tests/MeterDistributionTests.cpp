/*
 * Checks which meter of the windows shows which level when a device entry's refresh block runs. A
 * test launches a system, typically writes distinct raw levels into the meter data of the device
 * model, marks the meters with an impossible value, runs one tick by hand and compares what is
 * shown with the data it should come from. The order matters: marking has to come after the layout
 * is settled and before the tick, or an old value could pass for a new one. Further tests cover
 * windows, pages and strips that are out of sight, and the clock that drives the ticks.
 */
#include <set>

#include "control/essentials/EssentialsView.h"
#include "control/essentials/EssentialsWindow.h"
#include "control/io/ChoraleOutputView.h"
#include "control/io/IOMainView.h"
#include "control/io/OChannelStripView.h"
#include "control/mixer/ChannelAux.h"
#include "control/mixer/MainMixer.h"
#include "control/mixer/MixerChannelStripView.h"
#include "control/mixer/MixerDeviceView.h"
#include "control/shell/tests/ShellTestSupport.h"
#include "control/toolkit/MeterBlocks.h"
#include "device-model/AudioDevice.h"
#include "device-model/MeterClock.h"
#include "device-model/MonitorControl.h"
#include "emulator/EmulatedValue.h"

namespace zelmar::test {
namespace {

// Marks a meter that no tick has written since. It works only while no level expected by a test
// equals -1.
constexpr double kUnfed = -1;

// The fixture holds the three steps the tests share, inject, mark and tick, along with lookups
// into the view tree. The lookups search or index the live views on each call, so they follow a
// layout that was rebuilt.
class MeterDistributionTest : public AppFixture {
protected:
    // Meter data with a level of its own: raw values 100, 200, ... in the order they are made.
    void inject(AudioChannelMeterData& data) {
        // The counter rises before it is used and is not reset between calls, so injecting twice
        // in a test gives new raw values the second time. With two data objects the first round
        // gives 100 and 200, the second 300 and 400.
        next_ += 100;
        data.rawLevel_ = data._rawPeak = next_;
    }
    void injectAll(AudioDevice& device) {
        for (const auto& c : device.inputChannels()) inject(c->metering());
        for (const auto& c : device.outputChannels()) inject(c->metering());
        // A unit may lack some of these lists, so each is tested before it is walked. The entries
        // are the two sides of a stereo output, left first.
        for (auto* list : {&device._mainOutMetering, &device._altOutMetering, &device._hp1MonitorMetering,
                           &device._hp2MonitorMetering})
            if (*list)
                for (auto& side : **list) inject(side);
        if (device._mixerMetering)
            for (auto& mix : *device._mixerMetering)
                for (auto& side : mix) inject(side);
    }
    // Every meter of the windows marked as not fed.
    void markUnfed() {
        // Both sides get the mark, because some tests also check that the right side was left
        // alone.
        for (auto* meter : allMeters()) meter->updateValues(kUnfed, kUnfed, false, kUnfed, kUnfed, false);
    }
    std::vector<Meter*> allMeters() const {
        std::vector<Meter*> meters;
        // A std::function and not a plain auto lambda, because the walk has to call itself by name
        // for the subviews.
        std::function<void(appkit::View&)> walk = [&](appkit::View& v) {
            if (auto* m = dynamic_cast<Meter*>(&v)) meters.push_back(m);
            for (const auto& s : v.subviews()) walk(*s);
        };
        walk(*vc()->primaryWindow->contentView());
        walk(*vc()->essentialsWindow->contentView());
        // Strips of inputs the mixer does not show are out of the window, and a master strip's
        // input meter is out of its block.
        for (const auto& strip : column().channelStrips) {
            if (!strip->window()) walk(*strip);
            if (!strip->inputMeter->meter->superview()) meters.push_back(strip->inputMeter->meter.get());
        }
        return meters;
    }
    // The primary window wide enough for every strip of the mixer: only strips on screen are fed.
    void showWholeMixer() {
        // Adding the full width of the mixer's content to the window is more than enough room,
        // whatever part of it was visible before. The strips take their places only when the
        // layout settles, and the last strip is the one that would still be cut off.
        appkit::Rect frame = primary().frame();
        frame.size.width += surface().mixerView->cV->frame().width();
        primary().setFrame(frame);
        settle();
        ASSERT_TRUE(column().channelStrips.back()->showsInWindow());
    }
    // The Essentials window on screen: its meters are fed only then.
    void showEssentials() { vc()->essentialsWindow->orderFront(); }
    void tick(size_t k) {
        // Calls the block directly instead of waiting for the clock, so a test decides exactly
        // when a distribution happens and for which entry.
        ASSERT_TRUE(audioDevices.at(k)->uiMeterRefreshBlock);
        audioDevices.at(k)->uiMeterRefreshBlock();
    }
    // Only the left side is looked at, which is enough since a mono meter is fed there too.
    static bool fed(const Meter& m) { return m.valueL != kUnfed; }
    // The meter shows `left` (and `right` on its right side).
    static void expectShows(const Meter& m, const AudioChannelMeterData& left, const AudioChannelMeterData* right,
                            const std::string& what) {
        // A null `right` means the right side is not checked at all; it does not assert that the
        // side is unfed. A test that needs this has to compare `valueR` with the mark itself.
        EXPECT_NEAR(m.valueL, left.level(), 1e-4) << what;
        if (right) {
            EXPECT_NEAR(m.valueR, right->level(), 1e-4) << what;
        }
    }
    MixerDeviceView& column() const { return *surface().mixerView->cV->mixerDeviceViews.front(); }
    EssentialsView& essentials() const { return *vc()->essentialsWindow->essentialsView; }
    EssentialsMonitorBlock* monitorBlock(size_t k, const std::shared_ptr<MonitorControl>& monitor) const {
        // Blocks of different kinds share one list, so the cast picks the monitor blocks and the
        // pointer comparison picks the right one. Null means the entry has no block for this
        // monitor.
        for (const auto& b : essentials().mv->blocks.at(k)->mbs)
            if (auto* m = dynamic_cast<EssentialsMonitorBlock*>(b.get()); m && m->monitor == monitor) return m;
        return nullptr;
    }
    EssentialsAltBlock* altBlock(size_t k) const {
        for (const auto& b : essentials().mv->blocks.at(k)->mbs)
            if (auto* a = dynamic_cast<EssentialsAltBlock*>(b.get())) return a;
        return nullptr;
    }

private:
    double next_ = 0;
};

TEST_F(MeterDistributionTest, FirstEntryFeedsTheMixerOfTheWholeSystemTheSecondOnlyItsOwnViews) {
    launch("FacetA+FacetB");
    showEssentials();
    ASSERT_EQ(audioDevices.size(), 2u);
    for (const auto& d : audioDevices) injectAll(*d);
    markUnfed();

    // The second entry runs first on purpose. Once the first entry has fed the mixer, it could no
    // longer be seen whether the second one had touched it.
    tick(1);
    for (const auto& strip : column().channelStrips) EXPECT_FALSE(fed(*strip->inputMeter->meter));
    for (const auto& block : essentials().cv->cV->views.at(0)->blocks) EXPECT_FALSE(fed(*block->meter));
    const auto& second = essentials().cv->cV->views.at(1)->blocks;
    ASSERT_FALSE(second.empty());
    for (const auto& block : second) expectShows(*block->meter, block->channel->metering(), nullptr, "entry 1 input");
    auto& b = *audioDevices[1];
    expectShows(*monitorBlock(1, b.hp1Monitor())->meter, (*b._hp1MonitorMetering)[0], &(*b._hp1MonitorMetering)[1], "hp1");
    expectShows(*monitorBlock(1, b.mainOut())->meter, (*b._mainOutMetering)[0], &(*b._mainOutMetering)[1], "main");
    const auto& column1 = surface().monitorSidebar->monitorSidebars.at(1)->monitorMeterBlock->meters;
    expectShows(*column1.front(), (*b._hp1MonitorMetering)[0], &(*b._hp1MonitorMetering)[1], "column hp1");
    expectShows(*column1.back(), (*b._mainOutMetering)[0], &(*b._mainOutMetering)[1], "column main");

    showWholeMixer();
    tick(0);
    // Every mixer input, the second unit's too, on its own strip; unlinked inputs are mono.
    const auto& inputs = audioDevices[0]->mixerChannels();
    // There are as many strips as inputs, so strip x can be compared with input x. The last strip
    // therefore has an input of its own as well as the master meters checked further down.
    ASSERT_EQ(column().channelStrips.size(), inputs.size());
    bool secondUnitSeen = false;
    for (size_t x = 0; x < inputs.size(); ++x) {
        if (inputs[x]->stereo()->value() == true) continue;
        // Without this flag the loop would also pass if the mixer listed only the first unit's
        // inputs.
        secondUnitSeen = secondUnitSeen || inputs[x]->owner() == audioDevices[1];
        expectShows(*column().channelStrips[x]->inputMeter->meter, inputs[x]->metering(), nullptr,
                    "strip " + std::to_string(x));
    }
    EXPECT_TRUE(secondUnitSeen);
    // The mixes' outputs on the master strip, the main mix first.
    auto& a = *audioDevices[0];
    auto& master = *column().channelStrips.back();
    auto& mixes = *a._mixerMetering;
    expectShows(*master.mainMixer->meter, mixes[0][0], &mixes[0][1], "main mix");
    // The main mix has its own member and is not in `channelAux`, hence the one extra here and the
    // shift by one below: mix 1 is at `channelAux[0]`.
    ASSERT_EQ(master.channelAux.size() + 1, static_cast<size_t>(a.numberOfMixers()));
    for (size_t j = 1; j < mixes.size(); ++j)
        expectShows(*master.channelAux[j - 1]->meter, mixes[j][0], &mixes[j][1], "mix " + std::to_string(j));
}

TEST_F(MeterDistributionTest, LinkedInputsShowTheirPairOnBothStrips) {
    launch("FacetC");
    const auto& inputs = audioDevices[0]->mixerChannels();
    ASSERT_GE(inputs.size(), 4u);
    // The list counts from zero and the elements from one, so index 2 is element 3, the first of
    // the pair linked here.
    ASSERT_EQ(inputs[2]->element, 3u);
    inputs[2]->stereo()->setValue(true);
    inputs[3]->stereo()->setValue(true);
    settle();
    ASSERT_EQ(inputs[3]->stereo()->value(), true);
    showWholeMixer();
    injectAll(*audioDevices[0]);
    // A pair shows on one of its strips at a time; swapping the sides shows the other, which the
    // next tick feeds.
    auto& strips = column().channelStrips;
    std::set<size_t> seen;
    for (int turn = 0; turn < 2; ++turn) {
        markUnfed();
        tick(0);
        // Both strips are examined in each turn: the hidden one must keep the mark, the visible
        // one must show both inputs whichever of the two it is.
        for (size_t x : {2u, 3u}) {
            const Meter& meter = *strips[x]->inputMeter->meter;
            if (strips[x]->isHidden()) {
                EXPECT_FALSE(fed(meter)) << "hidden strip " << x;
                continue;
            }
            seen.insert(x);
            expectShows(meter, inputs[2]->metering(), &inputs[3]->metering(), "strip " + std::to_string(x));
        }
        column().swapStereoStrip(2, strips[2]->channelIndex);
    }
    // Had the swap done nothing, the same strip would have been visible in both turns and the set
    // would hold a single index.
    EXPECT_EQ(seen, (std::set<size_t>{2, 3}));
}

TEST_F(MeterDistributionTest, ALinkMadeWhileTheMetersRunShowsAtTheNextTick) {
    launch("FacetC");
    const auto& inputs = audioDevices[0]->mixerChannels();
    ASSERT_GE(inputs.size(), 4u);
    ASSERT_EQ(inputs[2]->element, 3u);
    showWholeMixer();
    injectAll(*audioDevices[0]);
    auto& strips = column().channelStrips;
    auto meterOf = [&](size_t x) -> const Meter& { return *strips[x]->inputMeter->meter; };
    // Hidden strips are skipped, because after the layout for a pair only one of the two may be
    // visible, while just after the link both still can be.
    auto shownPair = [&](const std::string& when) {
        for (size_t x : {2u, 3u})
            if (!strips[x]->isHidden())
                expectShows(meterOf(x), inputs[2]->metering(), &inputs[3]->metering(), when + ", strip " + std::to_string(x));
    };
    // Each strip its own input, the right side not fed.
    auto shownApart = [&](const std::string& when) {
        for (size_t x : {2u, 3u}) {
            expectShows(meterOf(x), inputs[x]->metering(), nullptr, when + ", strip " + std::to_string(x));
            EXPECT_EQ(meterOf(x).valueR, kUnfed) << when << ", strip " << x;
        }
    };
    markUnfed();
    tick(0);
    shownApart("unlinked");

    // Written by the program: the next tick shows the pair, before the unit's notice comes back.
    inputs[2]->stereo()->setValue(true);
    // There is no settle between these writes and the tick, which is the point: the distribution
    // has to take the link from the values just written and not wait for a new layout.
    inputs[3]->stereo()->setValue(true);
    markUnfed();
    tick(0);
    shownPair("linked, no notice yet");
    // And once the notice has come and the strips are laid out for the pair.
    settle();
    markUnfed();
    tick(0);
    shownPair("linked");

    // The way back is checked too. After unlinking, the right side must keep the mark, or a strip
    // would go on showing its former partner.
    inputs[2]->stereo()->setValue(false);
    inputs[3]->stereo()->setValue(false);
    settle();
    markUnfed();
    tick(0);
    shownApart("unlinked again");
}

TEST_F(MeterDistributionTest, EssentialsBlocksAreFedByTheChannelTheyWereBuiltFor) {
    launch("FacetC");
    showEssentials();
    auto& device = *audioDevices[0];
    auto& view = *essentials().cv->cV->views.at(0);
    // Element 2 leaves or joins the list after the blocks were built: every block still shows its
    // own channel, and element 2 only while "ZFC2" reads true.
    std::shared_ptr<AudioInputChannel> second;
    for (const auto& c : device.inputChannels())
        if (c->element == 2) second = c;
    ASSERT_TRUE(second);
    // Starts with the opposite of the current reading, so the first pass is a real change, and
    // then goes through both values. A flag that reads true gives false, true, false; an
    // unreadable one counts as true and also starts with false.
    for (bool guitar : {!second->isGuitarChannel()->value().value_or(true), true, false}) {
        const auto& flag = *second->isGuitarChannel()->theUInt32Property();
        auto owner = flag.owner();
        // The change is made on the unit's side and reaches the program as a notice, so it must
        // settle before the flag is read back.
        ASSERT_TRUE(emulator->changeFromUnit(owner->audioObjectID(),
                                             owner->audioObjectPropertyAddress(flag.selector(), flag.scope(), flag.element()),
                                             emulator::EmulatedValue::u32(guitar ? 1 : 0)));
        settle();
        ASSERT_EQ(second->isGuitarChannel()->value(), guitar);
        injectAll(device);
        markUnfed();
        tick(0);
        for (const auto& block : view.blocks) {
            // Odd elements are expected whatever the flag says. An even one drops out only when
            // its flag reads false, so an unreadable flag still counts as listed. Element 3 is
            // always checked for its level; element 2 is checked for it after a true and for the
            // mark after a false.
            const bool listed = block->channel->element % 2 == 1 || block->channel->isGuitarChannel()->value() != false;
            if (listed)
                expectShows(*block->meter, block->channel->metering(), nullptr, "element " + std::to_string(block->channel->element));
            else
                EXPECT_FALSE(fed(*block->meter)) << "element " << block->channel->element;
        }
    }
}

TEST_F(MeterDistributionTest, AlternateOutputTakesTheMainSlotOnAFacetCInMode2) {
    launch("FacetC");
    showEssentials();
    auto& device = *audioDevices[0];
    ASSERT_TRUE(device._altOutMetering);
    auto* mainBlock = monitorBlock(0, device.mainOut());
    auto* alt = altBlock(0);
    // The alternate block has its meter inside a nested block, so each pointer on the way is
    // checked before the test follows it.
    ASSERT_TRUE(mainBlock && alt && alt->alt && alt->alt->meter);
    auto& main = *device._mainOutMetering;
    auto& altData = *device._altOutMetering;

    device.speakerSet()->setValue(SpeakerSet::alt1);
    device.mainOutMode()->currentID()->setValue(2u);
    settle();
    // Both settings are read back first, so that a wrong meter below cannot be blamed on a write
    // that did not take effect.
    ASSERT_EQ(device.speakerSet()->value(), SpeakerSet::alt1);
    ASSERT_EQ(device.mainOutMode()->currentID()->value(), 2u);
    injectAll(device);
    markUnfed();
    tick(0);
    expectShows(*mainBlock->meter, altData[0], &altData[1], "main slot shows the alternate output");
    // The alternate level is shown in one place only: while it occupies the main slot, its own
    // block gets nothing.
    EXPECT_FALSE(fed(*alt->alt->meter));

    // Only the speaker set goes back and the mode stays at 2, so the mode alone does not move the
    // alternate output into the main slot.
    device.speakerSet()->setValue(SpeakerSet::main);
    settle();
    markUnfed();
    tick(0);
    expectShows(*mainBlock->meter, main[0], &main[1], "main slot");
    expectShows(*alt->alt->meter, altData[0], &altData[1], "alternate block");
}

TEST_F(MeterDistributionTest, EssentialsMetersAreFedWhileTheirWindowIsOnScreen) {
    launch("FacetC");
    auto& device = *audioDevices[0];
    vc()->essentialsWindow->orderOut();
    const auto& blocks = essentials().cv->cV->views.at(0)->blocks;
    ASSERT_FALSE(blocks.empty());
    auto* hp1 = monitorBlock(0, device.hp1Monitor());
    ASSERT_TRUE(hp1);
    injectAll(device);
    markUnfed();
    tick(0);
    for (const auto& block : blocks) EXPECT_FALSE(fed(*block->meter));
    EXPECT_FALSE(fed(*hp1->meter));
    // The mixer, in the primary window, is fed all the same.
    EXPECT_TRUE(fed(*column().channelStrips.front()->inputMeter->meter));

    showEssentials();
    // The Essentials meters still carry the mark from before the previous tick, so the levels
    // found now must have arrived after the window was shown.
    tick(0);
    expectShows(*blocks.front()->meter, blocks.front()->channel->metering(), nullptr, "first input");
    expectShows(*hp1->meter, (*device._hp1MonitorMetering)[0], &(*device._hp1MonitorMetering)[1], "hp1");
}

// The program reads meters only while a window that shows them is on screen: with the primary
// window miniaturised and the Essentials window closed the meter tick stops; either window back
// on screen starts it again, and its meters show current values one tick later.
TEST_F(MeterDistributionTest, TheMeterTickStopsWhileNoWindowShowingMetersIsOnScreen) {
    launch("FacetC");
    auto& clock = MeterClock::shared();
    auto& device = *audioDevices[0];
    int ticks = 0;
    // The original block is kept and called from the counting one, so the meters are still fed
    // while the ticks are counted.
    auto distribute = device.uiMeterRefreshBlock;
    device.uiMeterRefreshBlock = [&] {
        ++ticks;
        distribute();
    };
    vc()->essentialsWindow->close();
    settle(1.0);
    EXPECT_TRUE(clock.running());
    EXPECT_GE(ticks, 19);

    primary().miniaturize();
    // Checked without settling first: the clock has to stop with the window change itself. The
    // longer wait that follows then shows that no late tick gets through.
    EXPECT_FALSE(clock.running());
    ticks = 0;
    settle(1.0);
    EXPECT_EQ(ticks, 0);
    EXPECT_TRUE(primary().isMiniaturized()) << "the program stays with its window in the dock";

    // The Essentials window alone is enough.
    showEssentials();
    EXPECT_TRUE(clock.running());
    vc()->essentialsWindow->close();
    EXPECT_FALSE(clock.running());

    markUnfed();
    primary().deminiaturize();
    EXPECT_TRUE(clock.running());
    ticks = 0;
    // The two waits enclose the tick. The first ends 0.001 before the interval is over, when
    // nothing may have come yet. The second brings the total to the interval plus the leeway plus
    // 0.001, just past the latest moment the tick may come.
    settle(MeterClock::kInterval - 0.001);
    EXPECT_EQ(ticks, 0);
    settle(MeterClock::kLeeway + 0.002);
    EXPECT_EQ(ticks, 1) << "one tick after the window came back";
    expectShows(*column().channelStrips.front()->inputMeter->meter, device.mixerChannels().front()->metering(), nullptr,
                "first strip");
}

TEST_F(MeterDistributionTest, MixerStripsAreFedWhileTheyShow) {
    launch("FacetC");
    auto& device = *audioDevices[0];
    const auto& strips = column().channelStrips;
    const auto& inputs = device.mixerChannels();
    ASSERT_GE(strips.size(), 4u);
    auto& page = *surface().mixerView;
    // The mixer must be wider than its page, or scrolling could not push the first strip out of
    // sight and the masters would not lie beyond the right edge.
    ASSERT_GT(page.cV->frame().width(), page.frame().width());
    auto& master = *strips.back();
    auto meterOf = [&](size_t x) -> Meter& { return *strips.at(x)->inputMeter->meter; };
    auto mainMix = [&]() -> Meter& { return *master.mainMixer->meter; };

    // Scrolled past the first strip, with the third hidden and the masters beyond the right edge:
    // those keep what they showed.
    page.contentView()->scrollToPoint({strips[0]->frame().maxX() + 1, 0});
    strips[2]->setHidden(true);
    ASSERT_FALSE(master.showsInWindow());
    injectAll(device);
    markUnfed();
    tick(0);
    // Three different reasons for not being fed: strip 0 is scrolled away, strip 2 is hidden and
    // the main mix is out of view on the right. Strip 1, between them, proves that the tick did
    // run.
    EXPECT_FALSE(fed(meterOf(0)));
    EXPECT_FALSE(fed(meterOf(2)));
    EXPECT_FALSE(fed(mainMix()));
    expectShows(meterOf(1), inputs[1]->metering(), nullptr, "strip 1");

    // Back in sight: the next tick brings them up to date.
    page.contentView()->scrollToPoint({0, 0});
    strips[2]->setHidden(false);
    showWholeMixer();
    tick(0);
    expectShows(meterOf(0), inputs[0]->metering(), nullptr, "strip 0");
    expectShows(meterOf(2), inputs[2]->metering(), nullptr, "strip 2");
    auto& mixes = *device._mixerMetering;
    expectShows(mainMix(), mixes[0][0], &mixes[0][1], "main mix");

    // A window off screen feeds none of its strips.
    markUnfed();
    primary().orderOut();
    tick(0);
    EXPECT_FALSE(fed(meterOf(1)));
    EXPECT_FALSE(fed(mainMix()));
}

TEST_F(MeterDistributionTest, OutputPageGroupsWhileThePageIsShown) {
    launch("Chorale2");
    auto& unit = *audioDevices[0];
    const auto& top = unit.topOutputPageChannels();
    const auto& bottom = unit.bottomOutputPageChannels();
    // The sizes fix the pairing checked below. The upper 14 channels are 12 single strips and one
    // pair, the lower 16 are 8 pairs.
    ASSERT_EQ(top.size(), 14u);
    ASSERT_EQ(bottom.size(), 16u);
    auto& page = *surface().ioView;
    ASSERT_EQ(page.cV->ioDeviceViews.size(), 1u);
    auto& column = *page.cV->ioDeviceViews.front();
    ASSERT_EQ(column.outputViews.size(), 2u);
    auto meterOf = [&](size_t row, size_t strip) { return column.outputViews[row]->channelStrips.at(strip)->outputMeter->meter; };
    auto markStripsUnfed = [&] {
        for (const auto& row : column.outputViews)
            for (const auto& strip : row->channelStrips)
                strip->outputMeter->meter->updateValues(kUnfed, kUnfed, false, kUnfed, kUnfed, false);
    };

    // Hidden page: nothing changes there.
    ASSERT_TRUE(page.isHidden());
    injectAll(unit);
    markStripsUnfed();
    tick(0);
    for (const auto& row : column.outputViews)
        for (const auto& strip : row->channelStrips) EXPECT_FALSE(fed(*strip->outputMeter->meter));

    vc()->primarySelectIOView();
    ASSERT_FALSE(page.isHidden());
    // Nothing is injected or marked again after the page is selected, so the levels held back from
    // the hidden page are the ones that must appear now.
    tick(0);
    for (size_t i = 0; i < 12; ++i) expectShows(*meterOf(0, i), top[i]->metering(), nullptr, "upper " + std::to_string(i));
    expectShows(*meterOf(0, 12), top[12]->metering(), &top[13]->metering(), "upper 12");
    ASSERT_EQ(column.outputViews[1]->channelStrips.size(), 8u);
    // Two channels share a strip: for i = 6, strip 3 shows channel 6 on the left and channel 7 on
    // the right.
    for (size_t i = 0; i < 16; i += 2)
        expectShows(*meterOf(1, i / 2), bottom[i]->metering(), &bottom[i + 1]->metering(), "lower " + std::to_string(i / 2));
}

TEST_F(MeterDistributionTest, AUnitWithoutHeadphoneLevelsFeedsTheBlocksItHas) {
    launch("FacetC");
    auto& probe = *audioDevices[0];
    // A first launch serves only to learn the addresses of the headphone levels. They are copied
    // by value because the devices of that launch, `probe` included, must not be used after
    // `quit()`.
    std::vector<std::pair<AudioObjectID, AudioObjectPropertyAddress>> levels;
    for (const auto& m : {probe.hp1Monitor(), probe.hp2Monitor()}) {
        const auto& p = *m->Level_();
        auto owner = p.owner();
        levels.emplace_back(owner->audioObjectID(), owner->audioObjectPropertyAddress(p.selector(), p.scope(), p.element()));
    }
    quit();
    launch("FacetC", true, [&] {
        for (const auto& [object, address] : levels) emulator->failReads(object, address);
    });
    showEssentials();
    auto& device = *audioDevices[0];
    // With both headphone levels unreadable, one monitor control is left, and the tick has to cope
    // with the absent ones.
    ASSERT_EQ(device.monitorControls().size(), 1u);
    injectAll(device);
    markUnfed();
    tick(0);
    auto& main = *device._mainOutMetering;
    expectShows(*monitorBlock(0, device.mainOut())->meter, main[0], &main[1], "main");
    const auto& column = surface().monitorSidebar->monitorSidebars.at(0)->monitorMeterBlock->meters;
    ASSERT_FALSE(column.empty());
    // The main output is still the last meter of the column, as it is on a unit that has headphone
    // meters in front of it.
    expectShows(*column.back(), main[0], &main[1], "column main");
}

}  // namespace
}  // namespace zelmar::test
