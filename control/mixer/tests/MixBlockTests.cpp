/*
 * Checks the mix parts of the strips against an emulated unit: fader, pan, mute and name of the
 * main mix, the send blocks of the further mixes, and the header names. Links, solos and hidden
 * inputs are set up with fromUnit() first, and the log is cleared right before the action under
 * test. The elements found in the log then tell which input and which mix a write went to, so a
 * command for several strips can be checked for those it must reach and those it must skip.
 */
#include "catalogue/ChannelSelectors.h"
#include "catalogue/ElementRules.h"
#include "catalogue/MixerSelectors.h"
#include "control/access/StereoPairLabel.h"
#include "control/mixer/MixerStyle.h"
#include "control/mixer/tests/MixerTestSupport.h"
#include "control/toolkit/ToolkitResources.h"
#include "device-model/AudioSubDevice.h"
#include "emulator/tests/ScenarioTestName.h"

namespace zelmar::test {
namespace {

namespace cat = catalogue;

class MixBlock : public MixerTest {
protected:
    MainMixer& main(uint32_t element) { return *stripOf(element).mainMixer; }
    // The element as the write log has it, with the mix number from bit 16 up. Values pushed with
    // global() take cat::mixerElement() without the unitElement() step.
    uint32_t mixElement(uint32_t mix, uint32_t el) { return unitElement(cat::mixerElement(mix, el)); }
};

TEST_F(MixBlock, TypedLevelsAreClampedAndAnythingElseWritesNothing) {
    startMixer("FacetA");
    auto& m = main(1);
    struct Case {
        const char* text;
        std::optional<double> written;
    };
    // Levels are clamped to -60 to 6, so 10 writes 6 and -100 writes -60. -999 is the exception:
    // it is turned down like a text that is no number, not clamped.
    for (const Case& c : {Case{"10", 6.0}, Case{"-100", -60.0}, Case{"-12.5", -12.5}, Case{"abc", std::nullopt},
                          Case{"-999", std::nullopt}, Case{"nan", std::nullopt}, Case{"inf", std::nullopt}}) {
        clearLog();
        typeInto(*m.faderLabel, c.text);
        EXPECT_EQ(lastWritten<double>(cat::kMixerFader), c.written) << c.text;
        if (c.written) {
            EXPECT_EQ(writtenElements(cat::kMixerFader).back(), mixElement(0, 1));
        }
        drain();
        // After a rejected text the field must return to the channel's own level, written in the
        // field's own format.
        if (!c.written) {
            EXPECT_EQ(m.faderLabel->stringValue(), m.faderLabel->formatter()->stringFromNumber(*m.channel->faders()[0]->value()))
                << c.text;
        }
    }
    // A fader moved to the bottom reads minus infinity.
    m.faderSlider->setValue(0);
    EXPECT_EQ(m.faderSlider->stringValue(), "-\u221e");
    m.faderSlider->setValue(1);
    EXPECT_EQ(m.faderSlider->stringValue(), "6.0");
}

TEST_F(MixBlock, OptionClicksResetOneOrEveryShownPan) {
    startMixer("FacetA");
    for (uint32_t el : {1u, 2u, 3u}) fromUnit(global(cat::kMixerPan, cat::mixerElement(0, el)), EmulatedValue::f64(20));
    // Input 3 leaves the page while its pan still stands at 20, so a reset that also reached
    // hidden strips would show up as a write.
    fromUnit(global(cat::kMixerInputEnabled, 3), EmulatedValue::u32(0));
    clearLog();
    main(1).panSlider->optionClickAction();
    EXPECT_EQ(writtenElements(cat::kMixerPan), std::vector<uint32_t>{mixElement(0, 1)});
    clearLog();
    main(1).panSlider->optionCommandClickAction();
    EXPECT_EQ(writtenElements(cat::kMixerPan), std::vector<uint32_t>{mixElement(0, 2)});  // 1 is centred, 3 hidden
    // The pan shows its value in the tooltip as it moves.
    main(2).panSlider->setValue(1);
    // back() is undefined on an empty list, so the test has to stop here if no tooltip came.
    ASSERT_FALSE(controller().tooltips.empty());
    EXPECT_EQ(controller().tooltips.back(), 64);
}

TEST_F(MixBlock, CommandClickMuteMutesEveryShownInputAndTheMastersOfTheMix) {
    startMixer("FacetA");
    fromUnit(global(cat::kMixerInputEnabled, 3), EmulatedValue::u32(0));
    clearLog();
    click(*main(1).muteButton, {12, 11}, Mod::Command);
    const auto written = writtenElements(cat::kMixerMute);
    ASSERT_FALSE(written.empty());
    // Looks for single elements instead of comparing whole lists, which leaves the order of the
    // writes and the other inputs open. Input 3 is hidden and must be missing.
    EXPECT_NE(std::find(written.begin(), written.end(), mixElement(0, 1)), written.end());
    EXPECT_NE(std::find(written.begin(), written.end(), mixElement(0, cat::kMasterInputElement)), written.end());
    EXPECT_NE(std::find(written.begin(), written.end(), mixElement(0, 2)), written.end());
    EXPECT_EQ(std::find(written.begin(), written.end(), mixElement(0, 3)), written.end());
    // The mix bits must be 0 in every write: a mute in the main mix may not touch a send.
    for (uint32_t el : written) EXPECT_EQ((el >> 16) & 0xF, 0u);

    // In a send, the same for that mix only.
    clearLog();
    auto& send = *stripOf(2).channelAux[1];  // mix 2, the FX send of a three-mix unit
    click(*send.muteButton, {12, 11}, Mod::Command);
    const auto sendWritten = writtenElements(cat::kMixerMute);
    ASSERT_FALSE(sendWritten.empty());
    EXPECT_NE(std::find(sendWritten.begin(), sendWritten.end(), mixElement(2, 2)), sendWritten.end());
    // Mix 2 has the mix bits 0x20000; a write to another mix would differ here.
    for (uint32_t el : sendWritten) EXPECT_EQ(el & 0x00FF0000, 2u << 16);
    EXPECT_EQ(std::find(sendWritten.begin(), sendWritten.end(), mixElement(2, 3)), sendWritten.end());
    EXPECT_NE(std::find(sendWritten.begin(), sendWritten.end(), mixElement(2, cat::kMasterInputElement)), sendWritten.end());
}

TEST_F(MixBlock, SecondNamesOfAPairAreJoinedAndWrittenFromItsLeftStrip) {
    startMixer("FacetA");
    fromUnit(global(cat::kStereoLink, 1), EmulatedValue::u32(1));
    fromUnit(global(cat::kStereoLink, 2), EmulatedValue::u32(1));
    const auto first = main(1).channel->bottomLabel()->value(), second = main(2).channel->bottomLabel()->value();
    // Both strips of the pair show the same joined name, although each input keeps its own.
    EXPECT_EQ(main(1).nameLabel->stringValue(), stereoString(first, second));
    EXPECT_EQ(main(2).nameLabel->stringValue(), stereoString(first, second));
    EXPECT_EQ(main(1).faderSlider->capImage, toolkitImageOrEmpty("input-fader-cap-stereo-main"));

    clearLog();
    typeInto(*main(1).nameLabel, "Keys");
    // The left strip writes the name to both inputs, left one first. The right strip writes to
    // input 2 alone, and input 3, which has no partner here, to itself.
    EXPECT_EQ(writtenElements(cat::kBottomLabel), (std::vector<uint32_t>{unitElement(1), unitElement(2)}));
    clearLog();
    typeInto(*main(2).nameLabel, "Pad");
    EXPECT_EQ(writtenElements(cat::kBottomLabel), std::vector<uint32_t>{unitElement(2)});
    clearLog();
    typeInto(*main(3).nameLabel, "Bass");
    EXPECT_EQ(writtenElements(cat::kBottomLabel), std::vector<uint32_t>{unitElement(3)});
}

TEST_F(MixBlock, TheLargerInterfacesFrontInputsShareOneNameAndMastersShowTheirMix) {
    startMixer("Chorale2");
    auto& nine = main(9);
    // No link is set in this test: inputs 9 and 10 share a name and its writes all the same, while
    // the fader keeps the cap without "stereo" in its name.
    EXPECT_EQ(nine.nameLabel->stringValue(), "FP Mic L-R");
    EXPECT_EQ(main(10).nameLabel->stringValue(), "FP Mic L-R");
    EXPECT_EQ(nine.faderSlider->capImage, toolkitImageOrEmpty("input-fader-cap-main"));
    clearLog();
    typeInto(*nine.nameLabel, "Talk");
    EXPECT_EQ(writtenElements(cat::kBottomLabel), (std::vector<uint32_t>{unitElement(9), unitElement(10)}));

    auto& master = stripOf(cat::kMasterInputElement);
    EXPECT_EQ(master.mainMixer->nameLabel->stringValue(), "Mixer 1");
    EXPECT_EQ(master.mainMixer->frame().width(), 114);
    // The master strip still owns a solo button and a pan slider, but they sit in no view, so the
    // pointers are valid and only the superview is null.
    EXPECT_EQ(master.mainMixer->soloButton->superview(), nullptr);
    EXPECT_EQ(master.mainMixer->panSlider->superview(), nullptr);
    std::vector<std::string> titles;
    for (const auto& aux : master.channelAux) titles.push_back(aux->nameLabel->stringValue());
    // Three sends make four mixes: mixes 1 and 2 are named by their number plus one, and mix 3,
    // the last, is the FX send.
    EXPECT_EQ(titles, (std::vector<std::string>{"Mixer 2", "Mixer 3", "FX Send"}));
}

struct SendCase {
    const char* scenario;
    std::vector<std::string> names;
};

// A case shows as its scenario in the test's name.
void PrintTo(const SendCase& c, std::ostream* os) { *os << c.scenario; }

class SendBlocks : public MixerTest, public ::testing::WithParamInterface<SendCase> {};

TEST_P(SendBlocks, ColourAndNameFollowTheMixesOfTheModel) {
    startMixer(GetParam().scenario);
    auto& master = stripOf(cat::kMasterInputElement);
    // The main mix has no send block, so there is one mix more than sends: FacetA has two sends
    // and three mixes.
    const int n = static_cast<int>(master.channelAux.size()) + 1;
    std::vector<std::string> names;
    for (const auto& aux : master.channelAux) {
        names.push_back(aux->nameLabel->stringValue());
        EXPECT_EQ(aux->faderSlider->backgroundColor, mixer::mixColor(aux->mixerIndex, n));
        EXPECT_EQ(aux->faderSlider->capImage, toolkitImageOrEmpty("input-fader-cap-stereo-aux"));
    }
    EXPECT_EQ(names, GetParam().names);
    // The last send takes the FX colour whatever its number is.
    EXPECT_EQ(master.channelAux.back()->panSlider->backgroundColor, mixer::rgb(237, 28, 36));
    EXPECT_EQ(mixer::mixColor(1, n), mixer::rgb(57, 181, 74));
    // A numbered colour counts only while its mix is not the last. With three mixes, mix 2 is the
    // FX send, so its own colour needs at least four mixes, and that of mix 3 needs five.
    if (n >= 4) {
        EXPECT_EQ(mixer::mixColor(2, n), mixer::rgb(247, 148, 30));
    }
    if (n == 5) {
        EXPECT_EQ(mixer::mixColor(3, n), mixer::rgb(160, 45, 160));
    }
    // The caps differ by strip: the master's sends above have the stereo cap, the first strip's
    // send has the plain one.
    EXPECT_EQ(strip(0).channelAux.front()->faderSlider->capImage, toolkitImageOrEmpty("fader-cap-aux"));
}

INSTANTIATE_TEST_SUITE_P(Models, SendBlocks,
                         ::testing::Values(SendCase{"FacetA", {"Mixer 2", "FX Send"}},
                                           SendCase{"FacetB", {"Mixer 2", "Mixer 3", "FX Send"}},
                                           SendCase{"FacetC", {"Mixer 2", "Mixer 3", "Mixer 4", "FX Send"}}),
                         ScenarioTestName());

TEST_F(MixBlock, AMissingMixHidesTheSendAndWritesNothing) {
    startMixer("FacetA");
    // FacetA has three mixes, 0 to 2, so index 7 stands for a mix that the channel does not know.
    auto send = ChannelAux::make(strip(0).channel, 7);
    EXPECT_TRUE(send->muteButton->isHidden());
    EXPECT_TRUE(send->faderSlider->isHidden());
    EXPECT_TRUE(send->panSlider->isHidden());
    clearLog();
    // Hidden controls can still be driven from code. The state is set silently and then announced,
    // and with no setting behind the button nothing may be written.
    send->muteButton->setState(true, Notify::No);
    send->muteButton->setNotify(true);  // as a click tells it
    send->faderSlider->setValue(send->faderSlider->value());
    EXPECT_TRUE(writes(cat::kMixerMute).empty());
    EXPECT_TRUE(writes(cat::kMixerFader).empty());
}

TEST_F(MixBlock, ASoftMutedSendShowsTheThirdLook) {
    startMixer("FacetA");
    fromUnit(global(cat::kSolo, 1), EmulatedValue::u32(1));
    drain();
    auto& send = *stripOf(2).channelAux[0];
    // channelAux starts at mix 1, so its entry 0 belongs to entry 1 of the channel's mutes. The
    // solo on input 1 is what soft-mutes input 2.
    ASSERT_EQ(send.channel->mutes()[1]->value(), muteState::softMuted);
    // The button's looks count from 0, so index 2 is the third. It is not an "on" state: state()
    // stays false while the send is only soft-muted.
    EXPECT_EQ(send.muteButton->selectedIndex(), 2);
    EXPECT_FALSE(send.muteButton->state());
}

TEST_F(MixBlock, HeadersRenameOneInputOrBothOfALinkedPair) {
    startMixer("FacetC");
    fromUnit(global(cat::kStereoLink, 1), EmulatedValue::u32(1));
    fromUnit(global(cat::kStereoLink, 2), EmulatedValue::u32(1));
    auto& left = *stripOf(1).channelHeader;
    auto& right = *stripOf(2).channelHeader;
    EXPECT_EQ(left.channelLabel->stringValue(), "Mic 1-2");
    clearLog();
    typeInto(*left.channelLabel, "Drums");
    // Header names follow the rule of the second names: the left strip renames both inputs of the
    // pair, the right one only its own.
    EXPECT_EQ(writtenElements(cat::kChannelName), (std::vector<uint32_t>{unitElement(1), unitElement(2)}));
    clearLog();
    typeInto(*right.channelLabel, "Snare");
    EXPECT_EQ(writtenElements(cat::kChannelName), std::vector<uint32_t>{unitElement(2)});
    clearLog();
    typeInto(*stripOf(3).channelHeader->channelLabel, "");
    EXPECT_EQ(writtenElements(cat::kChannelName), std::vector<uint32_t>{unitElement(3)});
    drain();
    EXPECT_EQ(stripOf(3).channelHeader->channelLabel->stringValue(), "");

}

}  // namespace
}  // namespace zelmar::test
