/*
 * Tests the Essentials block that shows either the speaker set buttons or the alternate output's
 * source, depending on the unit's main output mode. Each test starts an emulated system, builds
 * the block from a unit's settings, then changes values on the emulated unit or clicks controls.
 * Results are read from two sides: what the block shows, and which writes the emulator logged. The
 * log is cleared just before a click or menu choice, so that setup traffic is not counted, and
 * drain() runs before checking what comes back from the unit.
 */
#include "catalogue/DeviceSelectors.h"
#include "catalogue/ElementRules.h"
#include "catalogue/StandardSelectors.h"
#include "control/binding/tests/SpeakerSetClicks.h"
#include "control/essentials/EssentialsAltBlock.h"
#include "control/essentials/EssentialsView.h"
#include "control/essentials/EssentialsWindow.h"
#include "control/essentials/tests/EssentialsTestSupport.h"
#include "control/toolkit/CustomMenuView.h"
#include "control/toolkit/CustomMenuWindow.h"
#include "control/toolkit/Ui.h"
#include "device-model/AudioDevice.h"

namespace zelmar::test {
namespace {

namespace cat = catalogue;
using namespace cat::scope_letters;

class AltBlock : public EssentialsTest {
protected:
    // Builds the block from one unit's three settings and puts it in a window. The fixture holds
    // both, so they live until the test ends or block() is called again.
    std::shared_ptr<EssentialsAltBlock> block(size_t unitIndex = 0) {
        auto u = unit(unitIndex);
        b = EssentialsAltBlock::make(u->speakerSet(), u->mainOutMode(), u->auxOutSource());
        w = windowWith(b);
        return b;
    }
    void mode(uint32_t id, size_t unitIndex = 0) { change(cat::kMainOutMode, G, unitIndex, 1, EmulatedValue::u32(id)); }
    void mask(uint32_t raw) { change(cat::kDeviceSwitches, G, 0, cat::kSpeakerSetElement, EmulatedValue::u32(raw)); }
    // The button states in the order main, alternate 1, alternate 2, whether or not a button is
    // hidden.
    std::vector<bool> lit() {
        return {b->spk->mainButton->state(), b->spk->alt1Button->state(), b->spk->alt2Button->state()};
    }
    std::shared_ptr<EssentialsAltBlock> b;
    std::shared_ptr<appkit::Window> w;
};

TEST_F(AltBlock, ModeChoosesTheSpeakerSetsOrTheAlternateSource) {
    startSystem("FacetC");
    block();
    // Mode 1 with a readable alternate source: the source block.
    EXPECT_FALSE(b->isHidden());
    EXPECT_TRUE(b->spk->isHidden());
    EXPECT_FALSE(b->alt->isHidden());
    EXPECT_EQ(b->alt->meter->frame(), Rect(76, 49, 13, 70));

    mode(2);
    // 4 is binary 100, so the third button is set, although mode 2 shows just the first two.
    mask(4);
    EXPECT_FALSE(b->spk->isHidden());
    EXPECT_TRUE(b->alt->isHidden());
    EXPECT_FALSE(b->spk->mainButton->isHidden());
    EXPECT_FALSE(b->spk->alt1Button->isHidden());
    EXPECT_TRUE(b->spk->alt2Button->isHidden());
    EXPECT_EQ(lit(), (std::vector<bool>{false, false, true})) << "a hidden button is set too";
    mode(3);
    EXPECT_FALSE(b->spk->alt2Button->isHidden());
}

TEST_F(AltBlock, WithoutAlternateSourceTheBlockHidesOutsideSpeakerSetModes) {
    startSystem("FacetA");  // no alternate output
    block();
    EXPECT_TRUE(b->isHidden());
    // The source menu button is taken out of the view tree, not merely hidden.
    EXPECT_EQ(b->alt->inputSelectButton->superview(), nullptr);
    mode(2);
    EXPECT_FALSE(b->isHidden());
    EXPECT_FALSE(b->spk->isHidden());
}

// The clicks of every window that shows the speaker sets (SpeakerSetClicks.h).
TEST_F(AltBlock, SpeakerSetClicks) {
    startSystem("FacetC");
    block();
    mode(3);
    for (const auto& c : speakerSetClicks()) {
        SCOPED_TRACE(testing::Message() << c);
        mask(c.mask);
        CustomImageButton* buttons[] = {b->spk->mainButton.get(), b->spk->alt1Button.get(), b->spk->alt2Button.get()};
        // Taken after the mask is applied and before the click, since the expected result of a
        // click can depend on what was lit.
        const std::vector<bool> before = lit();
        emulator->log().clear();
        click(*buttons[c.button], c.command ? Mod::Command : 0);
        auto calls = sets(cat::kDeviceSwitches);
        // An ASSERT, because the checks below index calls[0].
        ASSERT_EQ(calls.size(), c.written ? 1u : 0u);
        if (c.written) {
            EXPECT_EQ(calls[0].address.mElement, cat::subDeviceElement(unitID(0), cat::kSpeakerSetElement));
            EXPECT_EQ(platform::fromBytes<uint32_t>(calls[0].bytes), *c.written);
        }
        drain();
        EXPECT_EQ(lit(), c.litAfter(before));
    }
}

// Reads of the mask fail from before the block is built. Neither a Command click on an alternate
// nor a plain click on the main button may then write the switches.
TEST_F(AltBlock, CommandClickWithTheMaskUnreadableWritesNothing) {
    startSystem("FacetC");
    emulator->failReads(device(), unitAddress(cat::kDeviceSwitches, G, 0, cat::kSpeakerSetElement));
    block();
    mode(2);
    emulator->log().clear();
    click(*b->spk->alt1Button, Mod::Command);
    click(*b->spk->mainButton);
    EXPECT_TRUE(sets(cat::kDeviceSwitches).empty());
}

TEST_F(AltBlock, AlternateSourceMenuWritesTheFlatIndexAndFollowsReadability) {
    startSystem("FacetC");
    block();
    auto menu = b->alt->inputSelectButton->customMenuWindow()->menuView;
    ASSERT_GE(menu->childWindows().size(), 2u);
    emulator->log().clear();
    // The mouse-up event is stored first, as a real click in the menu would leave it, and then the
    // entry is picked.
    b->alt->inputSelectButton->setLastEvent(Event::mouse(EventType::LeftMouseUp, {0, 0}));
    // Index 2 counts within the second submenu, whereas the setting's selectedIndex, compared
    // further down, counts through the whole menu.
    menu->childWindows()[1]->menuView->setSelectedIndex(2);  // Mixer 3
    auto calls = sets(cat::kSource);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].address.mScope, O);
    EXPECT_EQ(calls[0].address.mElement, cat::subDeviceElement(unitID(0), cat::kDestinationAlt));
    EXPECT_EQ(platform::fromBytes<uint32_t>(calls[0].bytes), 0x202u);
    drain();
    EXPECT_EQ(unit(0)->auxOutSource()->selectedIndex(), int(menu->pickedFlatIndex()));

    // A source outside the list: the menu leaves the block, and returns with the source.
    change(cat::kSource, O, 0, cat::kDestinationAlt, EmulatedValue::u32(0x999));
    EXPECT_EQ(b->alt->inputSelectButton->superview(), nullptr);
    EXPECT_TRUE(b->isHidden());
    change(cat::kSource, O, 0, cat::kDestinationAlt, EmulatedValue::u32(0x300));
    EXPECT_EQ(b->alt->inputSelectButton->superview(), b->alt.get());
    EXPECT_EQ(b->alt->inputSelectButton->buttonText(), "Analog 1-2");
    // The menu button is back as soon as the source is readable; the block's own visibility is
    // checked after an explicit layout.
    b->layout();
    EXPECT_FALSE(b->isHidden());
}

// The block of each unit registers with its own unit's output mode as the block of any other unit
// does with its own, and with no other unit's.
TEST_F(AltBlock, EachUnitsBlockFollowsOnlyItsOwnModeAlike) {
    startSystem("FacetA+FacetB");
    // Counts the live callbacks on a unit's output mode over all listener names, leaving out those
    // whose owner is gone.
    const auto followers = [this](size_t unitIndex) {
        size_t n = 0;
        for (const auto& [name, callbacks] : unit(unitIndex)->mainOutMode()->changeListeners())
            for (const auto& c : callbacks) n += c.ownerGone() ? 0 : 1;
        return n;
    };
    std::vector<std::shared_ptr<EssentialsAltBlock>> blocks;
    size_t added[2][2] = {};  // [block's unit][mode's unit]
    for (size_t k = 0; k < 2; ++k) {
        // Counted anew for each block, so the difference is what this block alone registered. The
        // vector keeps the blocks alive, as callbacks of a destroyed owner would drop out of the
        // count.
        const size_t before[2] = {followers(0), followers(1)};
        auto u = unit(k);
        blocks.push_back(EssentialsAltBlock::make(u->speakerSet(), u->mainOutMode(), u->auxOutSource()));
        for (size_t i = 0; i < 2; ++i) added[k][i] = followers(i) - before[i];
    }
    // Without this check the equality below would also hold if neither block registered at all.
    EXPECT_GT(added[0][0], 0u);
    EXPECT_EQ(added[0][0], added[1][1]) << "the first unit's block registers with its mode as the second's does";
    EXPECT_EQ(added[0][1], 0u);
    EXPECT_EQ(added[1][0], 0u) << "the second unit's block follows the first unit's mode";
}

// This unit has no alternate output, so its block starts hidden and takes no room. Mode 2 shows
// it, the monitor view widens, and the window's minimum width, which includes that view, must grow
// by one block and the 1-point gap.
TEST_F(AltBlock, ModeChangeReappliesTheWindowLimits) {
    startSystem("FacetA");
    auto window = appkit::Window::make<EssentialsWindow>(Rect{0, 0, 0, 0},
                                                         appkit::WindowStyle::Titled | appkit::WindowStyle::Closable |
                                                             appkit::WindowStyle::Miniaturizable | appkit::WindowStyle::Resizable,
                                                         false);
    // The window is handed to the controller before it is populated, so that code which looks up
    // the Essentials window through the controller finds this one.
    controller->essentialsWindow = window;
    window->populate();
    const double before = window->minSize().width;
    mode(2);
    EXPECT_EQ(window->minSize().width, before + ui::eBlockWidth + 1) << "the speaker sets take a block in the strip";
    // Ends the controller's hold on the window before the test's own pointer goes.
    controller->essentialsWindow.reset();
}

}  // namespace
}  // namespace zelmar::test
