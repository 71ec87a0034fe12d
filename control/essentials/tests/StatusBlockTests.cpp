/*
 * Checks the block that shows a device's name, picture, orientation button and offline overlay.
 * Most tests make the block on its own through the fixture. The orientation test fills a whole
 * EssentialsWindow instead, because a click there lays out the entire view again. Device changes
 * are made in the emulator and drained before the block is looked at.
 */
#include "catalogue/DeviceSelectors.h"
#include "control/essentials/EssentialsStatusBlock.h"
#include "control/essentials/EssentialsView.h"
#include "control/essentials/EssentialsWindow.h"
#include "control/essentials/tests/EssentialsTestSupport.h"
#include "control/toolkit/Ui.h"

namespace zelmar::test {
namespace {

namespace cat = catalogue;

class StatusBlock : public EssentialsTest {
protected:
    std::shared_ptr<EssentialsStatusBlock> block(const std::shared_ptr<AudioDevice>& device) {
        auto b = EssentialsStatusBlock::make(device);
        blocks.push_back(b);
        return b;
    }
    // The button object exists on blocks that don't show it too, so its superview is what tells
    // the two cases apart.
    static bool hasButton(const EssentialsStatusBlock& b) { return b.alignmentButton->superview() == &b; }
    std::vector<std::shared_ptr<EssentialsStatusBlock>> blocks;
};

TEST_F(StatusBlock, OrientationButtonOnlyOnTheFirstUnit) {
    startSystem("FacetA+FacetB");
    auto first = block(unit(0));
    auto second = block(unit(1));
    auto whole = block(system);  // a device that is no unit
    EXPECT_TRUE(hasButton(*first));
    EXPECT_FALSE(hasButton(*second));
    EXPECT_FALSE(hasButton(*whole));
    EXPECT_EQ(first->alignmentButton->frame(), Rect(31, 22, 38, 38));
    EXPECT_TRUE(first->alignmentButton->state());
    EXPECT_EQ(first->deviceLabel->frame(), Rect(0, 89, 100, 16));
    // Unflipped, y grows upward: the label starting at y 89 sits 8 above the picture, whose top
    // edge is at 81.
    EXPECT_FALSE(first->isFlipped());

    EXPECT_EQ(first->deviceLabel->string(), "A Facet A");
    EXPECT_EQ(second->deviceLabel->string(), "B Facet B");
    EXPECT_EQ(first->iconImage.name(), "facet-a-icon");
    EXPECT_EQ(second->iconImage.name(), "facet-b-icon");
    EXPECT_EQ(whole->iconImage.name(), "facet-a-icon") << "no model: the placeholder picture stays";
    // The picture: 100/130 of its size, centred on x 50, its top edge at y 81.
    const Rect picture = second->pictureRect();
    EXPECT_DOUBLE_EQ(picture.midX(), 50);
    EXPECT_DOUBLE_EQ(picture.maxY(), 81);
    EXPECT_DOUBLE_EQ(picture.width(), second->iconImage.size().width * 100 / 130);
}

TEST_F(StatusBlock, OfflineShowsAndHidesTheOverlay) {
    startSystem("FacetA+FacetB");
    auto b = block(unit(1));
    b->layout();
    // Before the unit has gone offline, the overlay may be either hidden or not yet added to the
    // block. Both count as not shown.
    EXPECT_TRUE(b->offlineOverlay->isHidden() || b->offlineOverlay->superview() != b.get());
    setOffline(1, true);
    EXPECT_TRUE(b->offline());
    EXPECT_FALSE(b->offlineOverlay->isHidden());
    EXPECT_EQ(b->offlineOverlay->superview(), b.get());
    // The last subview is drawn on top, so the overlay has to be last to cover the rest.
    EXPECT_EQ(b->subviews().back(), b->offlineOverlay);
    EXPECT_EQ(b->offlineOverlay->frame(), Rect(0, 0, 100, 128));
    setOffline(1, false);
    EXPECT_FALSE(b->offline());
    EXPECT_TRUE(b->offlineOverlay->isHidden());
}

TEST_F(StatusBlock, StatusTextChangeRefreshesNameAndPicture) {
    startSystem("FacetC");
    auto b = block(unit(0));
    // A wrong name is planted so that the right one can only come from a refresh.
    b->deviceLabel->setString("stale");
    changeSystem(cat::kSystemStatusText, 0, EmulatedValue::text("Locked"));
    EXPECT_EQ(b->deviceLabel->string(), "Facet C");
    EXPECT_EQ(b->iconImage.name(), "facet-c-icon");
}

TEST_F(StatusBlock, TwoOrientationClicksSwitchTheWindowAndEachChecksTheSnapshot) {
    startSystem("FacetA+FacetB");
    auto window = appkit::Window::make<EssentialsWindow>(Rect{0, 0, 0, 0}, appkit::WindowStyle::Titled, false);
    controller->essentialsWindow = window;
    window->populate();
    // This is a copy of the shared pointer, so the same block can take the second click after the
    // first has switched the layout.
    auto b = window->essentialsView->sv->blocks.at(0);
    // Read after populate(), so that only checks caused by the clicks are counted.
    auto before = controller->dirtyChecks;
    click(*b->alignmentButton);
    EXPECT_FALSE(controller->horizontalEssentials);
    EXPECT_EQ(controller->dirtyChecks, before + 1);
    // Looked up afresh in the tree. The height goes from 128 in the horizontal layout to 110 in
    // the vertical one.
    EXPECT_EQ(window->essentialsView->sv->blocks.at(0)->frame().height(), 110) << "vertical status blocks";
    click(*b->alignmentButton);
    EXPECT_TRUE(controller->horizontalEssentials);
    EXPECT_EQ(controller->dirtyChecks, before + 2);
    controller->essentialsWindow.reset();
}

}  // namespace
}  // namespace zelmar::test
