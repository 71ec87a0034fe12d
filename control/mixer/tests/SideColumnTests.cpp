#include "control/mixer/MixerInputView.h"
#include "control/mixer/MixerInputWindow.h"
#include "control/mixer/MixerStyle.h"
#include "platform/appkit/Application.h"
#include <set>
#include "catalogue/DeviceSelectors.h"
#include "control/mixer/tests/MixerTestSupport.h"

namespace zelmar::test {
namespace {

namespace cat = catalogue;

class SideColumn : public MixerTest {
protected:
    MixerSidebar& column() { return *controller().sidebar; }
    std::vector<bool> mixersVisible() {
        std::vector<bool> out;
        for (const auto& b : column().mixerButtons) out.push_back(b->state());
        return out;
    }
};

TEST_F(SideColumn, RowsStandLevelWithTheStripsBlocks) {
    startMixer("FacetA");
    auto& c = column();
    ASSERT_EQ(c.mixerButtons.size(), 2u);
    const double first = c.positionofFirstMixer();
    const auto& s = strip(0);
    EXPECT_EQ(first, s.blocks[0]->frame().height() + s.blocks[1]->frame().height() + 1 + s.blocks[2]->frame().height());
    EXPECT_EQ(c.positionofInputBlock(), s.blocks[0]->frame().height() + s.blocks[1]->frame().height() + 1);
    const double y = first + 202;
    EXPECT_EQ(c.mixerLabels[1]->string(), "FX Send");
    EXPECT_EQ(c.mixerLabels[1]->frame().y(), first + 11);  // the highest mix on top
    EXPECT_EQ(c.mixerLabels[0]->frame().y(), first + 101 + 11);
    EXPECT_EQ(c.panLabel->frame().y(), y + 11);
    EXPECT_EQ(c.mixerButtons[1]->frame().y(), y + 76);
    EXPECT_EQ(c.mixerButtons[1]->buttonColorOn, mixer::rgb(237, 28, 36));
    EXPECT_EQ(c.mixerButtons[0]->frame().y(), y + 96);
    EXPECT_EQ(c.mixerButtons[0]->buttonColorOn, mixer::rgb(57, 181, 74));
    EXPECT_EQ(c.fadeLabel->frame().y(), y + 192);
    EXPECT_EQ(c.hideMixerInputButton->frame().origin, (Point{7, 56}));
    EXPECT_EQ(c.inputSidebar->frame().y(), c.positionofInputBlock());
    EXPECT_EQ(c.inputSidebar->analogLevelLabel->frame().y(), strip(0).channelInputBlock->inputSelectButton->frame().y());
}

TEST_F(SideColumn, AMixButtonHidesThatMixInEveryStripAndMovesTheRowsUp) {
    startMixer("FacetC");
    auto& c = column();
    ASSERT_EQ(c.mixerButtons.size(), 4u);
    const double before = c.panLabel->frame().y();
    const int dirty = controller().dirtyChecks, layouts = controller().layouts;
    // (the buttons lie below the test window's bottom edge, so the click is the button's own)
    auto toggle = [&](CustomButton& b) {
        b.setState(!b.state(), Notify::No);
        b.setNotify(true);
    };
    toggle(*c.mixerButtons[1]);  // "Mixer 3"
    EXPECT_EQ(mixersVisible(), (std::vector<bool>{true, false, true, true}));
    EXPECT_EQ(c.panLabel->frame().y(), before - 101);
    EXPECT_TRUE(c.mixerLabels[1]->isHidden());
    EXPECT_TRUE(c.preButtons[1]->isHidden());
    for (const auto& s : MixerTest::column().channelStrips) EXPECT_TRUE(s->blocks[s->blocks.size() - 1 - 2]->isHidden());
    EXPECT_EQ(controller().dirtyChecks, dirty + 1);
    EXPECT_EQ(controller().layouts, layouts + 1);
    EXPECT_EQ(controller().monitorLayouts, 1);
    toggle(*c.mixerButtons[1]);
    EXPECT_EQ(c.panLabel->frame().y(), before);
}

TEST_F(SideColumn, APreButtonWritesThatMixOnEveryDevice) {
    startMixer("FacetC,FacetC");
    auto& c = column();
    // A click on a Pre dot reaches the dot, not the "Pre" label whose frame spans the column.
    for (const auto& dot : c.preButtons) {
        const auto f = dot->frame();
        EXPECT_EQ(c.hitTest(c.convertPointToView({f.midX(), f.midY()}, c.superview())), dot.get());
    }
    clearLog();
    c.preButtons.back()->setState(true, Notify::No);
    c.preButtons.back()->setNotify(true);  // "FX Send", mix 4
    const auto calls = emulator->log().calls(HALCall::Op::Set, cat::kMixPreFader);
    std::set<platform::AudioObjectID> objects;
    for (const auto& call : calls) {
        EXPECT_EQ(call.address.mElement & 0x00FFFFFF, 4u * 65536);
        // Each unit keeps it: the switch of a mix lies on the unit, addressed with its byte.
        EXPECT_EQ(call.status, 0);
        EXPECT_EQ(emulator->value(call.object, call.address), EmulatedValue::u32(1));
        objects.insert(call.object);
    }
    EXPECT_EQ(objects.size(), 2u);
    // The echo brings the Pre button in line with the first device.
    EXPECT_TRUE(c.preButtons.back()->state());
    fromUnit(global(cat::kMixPreFader, 4 * 65536), EmulatedValue::u32(0));
    EXPECT_FALSE(c.preButtons.back()->state());
}

// The dot shows the first device's switch only; a write the first device refuses shows its value
// again at once, and the click still marks the snapshot.
TEST_F(SideColumn, APreButtonShowsTheFirstDeviceAndWhatItKeptAfterARefusal) {
    startMixer("FacetC,FacetC");
    auto& dot = *column().preButtons.back();  // "FX Send", mix 4
    fromUnit(global(cat::kMixPreFader, 4 * 65536), EmulatedValue::u32(0));
    fromUnit(global(cat::kMixPreFader, 4 * 65536, 0, 1), EmulatedValue::u32(1), 1);
    EXPECT_FALSE(dot.state());

    emulator->refuseWrites(device(), global(cat::kMixPreFader, 4 * 65536));
    const int dirty = controller().dirtyChecks;
    dot.setState(true, Notify::No);
    dot.setNotify(true);
    EXPECT_FALSE(dot.state());
    EXPECT_EQ(controller().dirtyChecks, dirty + 1);
}

TEST_F(SideColumn, APreButtonWritesBothUnitsOfATwoUnitSystem) {
    startMixer("FacetA+FacetB");
    auto& dot = *column().preButtons.back();  // "FX Send"
    clearLog();
    dot.setState(true, Notify::No);
    dot.setNotify(true);
    std::set<uint32_t> units;
    for (const auto& call : emulator->log().calls(HALCall::Op::Set, cat::kMixPreFader)) {
        units.insert(call.address.mElement >> 24);
        EXPECT_EQ(emulator->value(call.object, call.address), EmulatedValue::u32(1));
    }
    EXPECT_EQ(units.size(), 2u);
    EXPECT_TRUE(dot.state());
}

TEST_F(SideColumn, ChannelViewOpensThePanelBesideTheColumnAndItHidesWhenItLosesTheKeyboard) {
    startMixer("FacetC");
    auto& c = column();
    auto& panel = *c.mixerInputWindow;
    EXPECT_EQ(panel.mixerInputView->frame().size, (appkit::Size{350, 400}));
    click(*c.hideMixerInputButton, {30, 8});
    ASSERT_TRUE(panel.isVisible());
    EXPECT_TRUE(c.hideMixerInputButton->state());
    const auto topLeft = c.convertPointToScreen({0, 0});
    EXPECT_EQ(panel.frame().x(), topLeft.x + 70);
    EXPECT_EQ(panel.frame().maxY(), topLeft.y - 16);
    EXPECT_EQ(panel.level(), 2);

    // Clicking elsewhere: the panel goes, the button turns off without its click running.
    appkit::Application::shared().setMouseLocation({900, 100});
    const int dirty = controller().dirtyChecks, layouts = controller().layouts;
    controller().window->makeKeyAndOrderFront();
    EXPECT_FALSE(panel.isVisible());
    EXPECT_FALSE(c.hideMixerInputButton->state());
    EXPECT_EQ(controller().dirtyChecks, dirty);
    EXPECT_EQ(controller().layouts, layouts);

    // Clicking the button while the panel is open: it stays through the resign, then the click hides it.
    click(*c.hideMixerInputButton, {30, 8});
    ASSERT_TRUE(panel.isVisible());
    const auto button = c.hideMixerInputButton->convertRectToScreen(c.hideMixerInputButton->bounds());
    appkit::Application::shared().setMouseLocation({button.x() + 5, button.y() + 5});
    controller().window->makeKeyAndOrderFront();
    EXPECT_TRUE(panel.isVisible());
    click(*c.hideMixerInputButton, {30, 8});
    EXPECT_FALSE(panel.isVisible());
    EXPECT_FALSE(c.hideMixerInputButton->state());
}

// Escape typed in the open panel closes it, the pointer still on the button that opened it, and
// the window it opened from has the keyboard again.
TEST_F(SideColumn, EscapeClosesThePanelAndGivesTheKeysBack) {
    startMixer("FacetC");
    auto& c = column();
    auto& panel = *c.mixerInputWindow;
    click(*c.hideMixerInputButton, {30, 8});
    ASSERT_TRUE(panel.isVisible());
    ASSERT_TRUE(panel.isKeyWindow());
    const auto button = c.hideMixerInputButton->convertRectToScreen(c.hideMixerInputButton->bounds());
    appkit::Application::shared().setMouseLocation({button.x() + 5, button.y() + 5});
    appkit::Event escape = appkit::Event::key(appkit::EventType::KeyDown, appkit::KeyCode::Escape, "\x1b");
    panel.sendEvent(escape);
    EXPECT_FALSE(panel.isVisible());
    EXPECT_FALSE(c.hideMixerInputButton->state());
    EXPECT_TRUE(controller().window->isKeyWindow());
}

// The button is lit exactly while the panel is open, whatever closed it: here another program
// comes forward while the last pointer position the program saw is still on the button.
TEST_F(SideColumn, ChannelViewButtonFollowsThePanelWhenAnotherProgramComesForward) {
    startMixer("FacetC");
    auto& c = column();
    auto& panel = *c.mixerInputWindow;
    auto& app = appkit::Application::shared();
    click(*c.hideMixerInputButton, {30, 8});
    ASSERT_TRUE(panel.isVisible());
    ASSERT_TRUE(panel.isKeyWindow());
    const auto button = c.hideMixerInputButton->convertRectToScreen(c.hideMixerInputButton->bounds());
    app.setMouseLocation({button.x() + 5, button.y() + 5});

    app.deactivate();
    EXPECT_FALSE(panel.isVisible());
    EXPECT_FALSE(c.hideMixerInputButton->state());
    // Back in the program: the panel stays closed, and one click on the button opens it.
    app.activate(true);
    EXPECT_FALSE(panel.isVisible());
    EXPECT_FALSE(c.hideMixerInputButton->state());
    controller().window->makeKeyAndOrderFront();
    click(*c.hideMixerInputButton, {30, 8});
    EXPECT_TRUE(panel.isVisible());
    EXPECT_TRUE(c.hideMixerInputButton->state());
    // Closed by its owner (a new device list, say): the button goes off with it.
    c.showMixerInputWindow(false);
    EXPECT_FALSE(c.hideMixerInputButton->state());
}

}  // namespace
}  // namespace zelmar::test
