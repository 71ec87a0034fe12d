// Zelmar Control whole, on the emulator: settings changed through the real controls with
// synthetic events reach the unit at their addresses, the unit's echo brings every view that
// shows the setting in line, a change made at the unit moves the controls, and a snapshot saved
// and opened again brings back the unit's state and the window layout.

#include <cmath>

#include "catalogue/ChannelSelectors.h"
#include "catalogue/DeviceSelectors.h"
#include "catalogue/MixerSelectors.h"
#include "catalogue/StandardSelectors.h"
#include "control/binding/ValueTexts.h"
#include "control/essentials/EssentialsView.h"
#include "control/essentials/EssentialsWindow.h"
#include "control/io/ChannelOutputBlock.h"
#include "control/io/ChoraleOutputView.h"
#include "control/io/IOMainView.h"
#include "control/io/MultiMonitorSidebar.h"
#include "control/io/OChannelStripView.h"
#include "control/mixer/ChannelAux.h"
#include "control/mixer/ChannelInputBlock.h"
#include "control/mixer/MainMixer.h"
#include "control/mixer/MixerChannelStripView.h"
#include "control/mixer/MixerDeviceView.h"
#include "control/mixer/MixerLabelView.h"
#include "control/settings/DeviceSettingsView.h"
#include "control/shell/tests/ShellTestSupport.h"
#include "control/snapshots/SnapshotManager.h"
#include "control/toolkit/CustomMenuView.h"
#include "control/toolkit/CustomMenuWindow.h"
#include "device-model/AudioDevice.h"
#include "device-model/AudioOutputChannel.h"
#include "device-model/InputGainControl.h"
#include "device-model/MonitorControl.h"
#include "device-model/ZelmarMixerControls.h"
#include "emulator/EmulatedValue.h"
#include "emulator/HALCallLog.h"
#include "platform/appkit/ModalBackend.h"

namespace zelmar::test {
namespace {

namespace cat = catalogue;
using emulator::HALCall;

class ScenarioTest : public AppFixture {
protected:
    ScenarioTest() { setSnapshotManager(std::make_shared<SnapshotManager>()); }

    // A point of a view where a click reaches it, in its window, the view scrolled into sight.
    static Point reveal(appkit::View& view) {
        if (const auto p = clickablePoint(view)) return *p;
        ADD_FAILURE() << "no point of the view can be clicked";
        const appkit::Rect b = view.bounds();
        return view.convertPointToView({b.midX(), b.midY()}, nullptr);
    }
    void clickOn(appkit::View& view) {
        const Point p = reveal(view);
        click(*view.window(), p);
        settle();
    }
    // Presses a knob or fader and drags it up by `points`.
    void dragUp(appkit::View& view, double points) {
        const Point p = reveal(view);
        auto& w = *view.window();
        send(w, EventType::LeftMouseDown, p);
        drag(w, p, 0, points);
        send(w, EventType::LeftMouseUp, {p.x, p.y + points});
        settle();
    }

    // The writes since the log was last cleared, at one selector and channel element.
    std::vector<HALCall> writesAt(uint32_t selector, std::optional<uint32_t> element = std::nullopt) const {
        std::vector<HALCall> out;
        for (const auto& call : emulator->log().calls(HALCall::Op::Set, selector))
            if (!element || (call.address.mElement & 0xFFFF) == *element) out.push_back(call);
        return out;
    }
    // The last write of these reached the unit: the unit now holds what it wrote.
    void expectHeld(const std::vector<HALCall>& writes, const std::string& what) const {
        ASSERT_FALSE(writes.empty()) << what << ": nothing written";
        const auto& last = writes.back();
        EXPECT_EQ(last.status, 0) << what;
        const auto held = emulator->value(last.object, last.address);
        ASSERT_TRUE(held) << what;
        EXPECT_EQ(held->rawBytes(), last.bytes) << what;
    }
    template <typename P>
    bool fromUnit(const P& property, const emulator::EmulatedValue& value) {
        auto owner = property.owner();
        const bool done = emulator->changeFromUnit(
            owner->audioObjectID(), owner->audioObjectPropertyAddress(property.selector(), property.scope(), property.element()),
            value);
        settle();
        return done;
    }

    MixerDeviceView& column() const { return *surface().mixerView->cV->mixerDeviceViews.front(); }
    EssentialsView& essentials() const { return *vc()->essentialsWindow->essentialsView; }
    // The mixer strip of the first mic input of the last unit.
    MixerChannelStripView& micStripOfLastUnit() const {
        for (const auto& strip : column().channelStrips)
            if (strip->channel->owner() == audioDevices.back() && strip->channel->isMicPreChannel() &&
                strip->channel->gain()->Level_()->value())
                return *strip;
        throw std::runtime_error("no mic input on the last unit");
    }
    EssentialsChannelBlock& essentialsBlockOf(const AudioInputChannel& channel) const {
        for (const auto& view : essentials().cv->cV->views)
            for (const auto& block : view->blocks)
                if (block->channel.get() == &channel) return *block;
        throw std::runtime_error("no Essentials block");
    }
    // On the output page, the first output block of the last unit whose knob sets the trim.
    ChannelOutputBlock& trimBlockOfLastUnit() const {
        for (const auto& unitColumn : vc()->ioView()->cV->ioDeviceViews)
            if (unitColumn->device == audioDevices.back())
                for (const auto& row : unitColumn->outputViews)
                    for (const auto& strip : row->channelStrips)
                        if (const auto& block = strip->channelOutputBlock;
                            block && !block->gainKnob->isHidden() && block->label->dcEditable)
                            return *block;
        throw std::runtime_error("no output trim on the last unit");
    }
    // What the output block shows of its trim: the knob's position and the value field's text.
    static std::pair<double, std::string> trimShown(ChannelOutputBlock& block) {
        return {block.gainKnob->uiValue(), block.label->stringValue()};
    }

    // Where the two gain knobs of an input stand: the mixer's and the Essentials window's.
    static std::pair<double, double> gainKnobs(MixerChannelStripView& strip, EssentialsChannelBlock& block) {
        return {strip.channelInputBlock->gainKnob->uiValue(), block.gainKnob->uiValue()};
    }

    // The window layout a round trip must bring back.
    struct Layout {
        bool systemSidebarHidden, essentialsShown, essentialsHorizontal, mixerShown;
        std::vector<bool> mixes;
        bool operator==(const Layout&) const = default;
        friend std::ostream& operator<<(std::ostream& o, const Layout& l) {
            o << "system sidebar hidden " << l.systemSidebarHidden << ", Essentials shown " << l.essentialsShown
              << ", horizontal " << l.essentialsHorizontal << ", mixer page " << l.mixerShown << ", mixes";
            for (bool m : l.mixes) o << " " << m;
            return o;
        }
    };
    Layout layoutNow() const {
        Layout l{surface().systemSidebar->isHidden(), vc()->essentialsWindow->isVisible(), vc()->horizontalEssentials,
                 vc()->primaryIsShowingMixer(), {}};
        for (const auto& b : surface().channelSidebar->mixerSidebar->mixerButtons) l.mixes.push_back(b->state());
        return l;
    }

    void run(const std::string& scenario);
};

void ScenarioTest::run(const std::string& scenario) {
    launch(scenario);
    auto& c = *vc();
    c.displayEssentialsWindow(true);
    settle();
    const auto last = audioDevices.back();
    const bool chorale = last->isChoraleSystem();

    // A gain on the mixer's input block of the last unit.
    auto& strip = micStripOfLastUnit();
    auto& input = *strip.channel;
    auto& block = essentialsBlockOf(input);
    const auto gainBefore = *input.gain()->Level_()->value();
    const auto knobsBefore = gainKnobs(strip, block);
    emulator->log().clear();
    dragUp(*strip.channelInputBlock->gainKnob, 20);
    expectHeld(writesAt(cat::kInputGain, input.element), "gain");
    EXPECT_NE(*input.gain()->Level_()->value(), gainBefore);
    // The mixer's knob shows the input's trim while the trim reads (every emulated input has one);
    // the Essentials knob shows the gain and follows the echo.
    EXPECT_NE(gainKnobs(strip, block).second, knobsBefore.second) << "the Essentials knob follows the echo";

    // The same gain changed at the unit moves both knobs.
    ASSERT_TRUE(fromUnit(*input.gain()->Level_(), emulator::EmulatedValue::u32(gainBefore)));
    EXPECT_EQ(*input.gain()->Level_()->value(), gainBefore);
    EXPECT_EQ(gainKnobs(strip, block), knobsBefore);

    // The input's level in the main mix.
    const auto fader = input.faders().at(0);
    emulator->log().clear();
    dragUp(*strip.mainMixer->faderSlider, 30);
    expectHeld(writesAt(cat::kMixerFader, input.element), "main mix fader");
    EXPECT_NEAR(strip.mainMixer->faderSlider->uiValue(), *fader->normalizedValue(), 1e-6);

    // A mute of the send to mix 1, shown first with its mix button.
    auto& mixes = surface().channelSidebar->mixerSidebar->mixerButtons;
    ASSERT_FALSE(mixes.empty());
    if (!mixes.front()->state()) clickOn(*mixes.front());
    ASSERT_TRUE(mixes.front()->state());
    ASSERT_FALSE(strip.channelAux.empty());
    auto& send = *strip.channelAux.front();
    const auto muteBefore = input.mutes().at(1)->value();
    emulator->log().clear();
    clickOn(*send.muteButton);
    expectHeld(writesAt(cat::kMixerMute, input.element), "send mute");
    EXPECT_NE(input.mutes().at(1)->value(), muteBefore);

    // The first headphone level of the last unit, on its knob in the monitor column; the
    // Essentials window shows the same level.
    {
        auto monitor = last->hp1Monitor();
        auto& section = *surface().monitorSidebar->monitorSidebars.back();
        ASSERT_EQ(section.device, last);
        MonitorHeadphone* block = nullptr;
        for (const auto& h : section.monitorHeadphones)
            if (h->monitor == monitor) block = h.get();
        ASSERT_TRUE(block);
        auto& knob = *block->gainKnob;
        EssentialsMonitorBlock* shown = nullptr;
        for (const auto& b : essentials().mv->blocks.back()->mbs)
            if (auto* m = dynamic_cast<EssentialsMonitorBlock*>(b.get()); m && m->monitor == monitor) shown = m;
        ASSERT_TRUE(shown);
        const auto levelBefore = *monitor->Level_()->value();
        const std::pair<double, double> before{knob.uiValue(), shown->gainKnob->uiValue()};
        emulator->log().clear();
        dragUp(knob, -40);
        expectHeld(writesAt(cat::kMonitorLevel), "headphone level");
        EXPECT_NE(*monitor->Level_()->value(), levelBefore);
        EXPECT_NE(knob.uiValue(), before.first);
        EXPECT_NE(shown->gainKnob->uiValue(), before.second) << "the Essentials knob follows the echo";
        ASSERT_TRUE(fromUnit(*monitor->Level_(), emulator::EmulatedValue::u32(levelBefore)));
        EXPECT_EQ(knob.uiValue(), before.first);
        EXPECT_EQ(shown->gainKnob->uiValue(), before.second);
    }

    // An output setting of the last unit: on the larger units a trim on the output page, shown
    // through its toolbar button.
    ChannelOutputBlock* trimBlock = nullptr;
    std::optional<double> trimSaved;
    if (chorale) {
        clickOn(*c.ioViewButton);
        ASSERT_FALSE(c.primaryIsShowingMixer());
        trimBlock = &trimBlockOfLastUnit();
        auto& output = *trimBlock->channel;
        const auto trimBefore = *output.trim()->value();
        const auto shownBefore = trimShown(*trimBlock);
        EXPECT_EQ(shownBefore.second, tenthText(trimBefore));
        emulator->log().clear();
        // Towards the middle of the range, from whichever end the trim stands at.
        dragUp(*trimBlock->gainKnob, shownBefore.first > 0.5 ? -20 : 20);
        const auto trimWrites = writesAt(cat::kTrim, output.element);
        expectHeld(trimWrites, "output trim");
        if (!trimWrites.empty()) {
            EXPECT_EQ(trimWrites.back().address.mScope, cat::kScopeOutput);
        }
        const auto trimNow = *output.trim()->value();
        EXPECT_NE(trimNow, trimBefore);
        EXPECT_NE(trimShown(*trimBlock).first, shownBefore.first) << "the knob follows the echo";
        EXPECT_EQ(trimShown(*trimBlock).second, tenthText(trimNow)) << "the value field follows the echo";

        // The trim changed at the unit moves the knob and the field back.
        ASSERT_TRUE(fromUnit(*output.trim(), emulator::EmulatedValue::f64(trimBefore)));
        EXPECT_EQ(*output.trim()->value(), trimBefore);
        EXPECT_EQ(trimShown(*trimBlock), shownBefore);
        trimSaved = trimBefore;

        clickOn(*c.mixerViewButton);
        ASSERT_TRUE(c.primaryIsShowingMixer());
    } else {
        DeviceSettingsView* panel = nullptr;
        for (const auto& v : surface().mixerSettingsView->deviceSettingsViews)
            if (v->device == last) panel = v.get();
        ASSERT_TRUE(panel);
        auto& button = *panel->mainOutputLevelButton;
        const auto index = *last->mainRefLevel()->selectedIndex();
        emulator->log().clear();
        clickOn(button);
        button.customMenuWindow()->menuView->setSelectedIndex(index == 0 ? 1 : 0);
        settle();
        expectHeld(writesAt(cat::kReferenceLevel, 1), "Main Output Level");
        EXPECT_EQ(last->mainRefLevel()->selectedIndex(), index == 0 ? 1 : 0);
    }

    // ---- A snapshot round trip -------------------------------------------------------------------
    const auto file = folder / "Round trip.zmr";
    appkit::ScriptedModalResponder panels;
    panels.choosePath(file.string());
    ASSERT_TRUE(choose("File", "Save As"));
    ASSERT_TRUE(std::filesystem::exists(file));
    const auto saved = *snapshotManager()->masterDictionary.find(snapshotManager()->modelDictKey)->dictionary();
    const Layout savedLayout = layoutNow();

    // Change the settings and the layout.
    ASSERT_TRUE(fromUnit(*input.gain()->Level_(), emulator::EmulatedValue::u32(gainBefore + 3)));
    dragUp(*strip.mainMixer->faderSlider, -40);
    clickOn(*send.muteButton);
    c.displaySystemSidebarView(false);
    clickOn(*mixes.back());
    c.essentialsWindow->setOrientation(false);
    if (chorale) {
        const auto& trim = *trimBlock->channel->trim();
        ASSERT_TRUE(fromUnit(trim, emulator::EmulatedValue::f64(*trimSaved + (*trimSaved < 0 ? 2 : -2))));
        c.primarySelectIOView();
    }
    settle();
    ASSERT_NE(layoutNow(), savedLayout);
    ASSERT_NE(*audioDevices.front()->snapShot()->value(), saved);

    // Open it again, undoing the changes.
    panels.choosePath(file.string());
    panels.press("Yes");  // "Reopen Current Snapshot?"
    ASSERT_TRUE(choose("File", "Open Snapshot"));
    settle();
    EXPECT_EQ(panels.pendingSteps(), 0u);
    EXPECT_EQ(*audioDevices.front()->snapShot()->value(), saved) << "the unit holds the saved state";
    EXPECT_EQ(layoutNow(), savedLayout);
    EXPECT_EQ(gainKnobs(strip, block), knobsBefore);
    EXPECT_NEAR(strip.mainMixer->faderSlider->uiValue(), *fader->normalizedValue(), 1e-6);
    if (chorale) {
        auto& shown = trimBlockOfLastUnit();
        EXPECT_EQ(shown.channel->trim()->value(), trimSaved);
        EXPECT_EQ(shown.label->stringValue(), tenthText(*trimSaved));
    }
}

TEST_F(ScenarioTest, FacetC) { run("FacetC"); }
TEST_F(ScenarioTest, FacetAWithFacetB) { run("FacetA+FacetB"); }
TEST_F(ScenarioTest, TwoChoraleUnits) { run("Chorale2+Chorale2"); }

}  // namespace
}  // namespace zelmar::test
