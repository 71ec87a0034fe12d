#include "control/io/IoSidebar.h"
#include "control/mixer/MixerLabelView.h"
#include "control/shell/ChannelSidebar.h"
#include "control/settings/tests/SettingsTestSupport.h"

namespace zelmar::test {
namespace {

using ChannelSidebarTest = SettingsFixture;

TEST_F(ChannelSidebarTest, HoldsBothColumnsInOnePlace) {
    ChannelSidebar sidebar{};
    // Before any device: both children, the mixer's in front, 74 wide on black.
    ASSERT_EQ(sidebar.subviews().size(), 2u);
    EXPECT_EQ(sidebar.subviews().back(), sidebar.mixerSidebar);
    EXPECT_EQ(sidebar.frame().size, (appkit::Size{74, 100}));
    EXPECT_EQ(sidebar.layerBackgroundColor(), appkit::Color::black());
    EXPECT_FALSE(sidebar.mixerSidebar->isHidden());
    EXPECT_FALSE(sidebar.ioSidebar->isHidden());

    // Laid out at the window's height, whichever child shows.
    for (bool mixerShown : {true, false}) {
        sidebar.mixerSidebar->setHidden(!mixerShown);
        sidebar.ioSidebar->setHidden(mixerShown);
        sidebar.setFrame({262, 0, 74, 640});
        sidebar.layout();
        for (const appkit::View* child : {static_cast<appkit::View*>(sidebar.mixerSidebar.get()),
                                          static_cast<appkit::View*>(sidebar.ioSidebar.get())})
            EXPECT_EQ(child->frame(), (Rect{0, 0, 74, 640}));
    }

    // Without an output page the row labels keep their first places.
    connect("FacetC");
    sidebar.populate();
    EXPECT_EQ(sidebar.mixerSidebar->mixerButtons.size(), 4u);  // the mix rows of the Facet C
    EXPECT_FALSE(sidebar.ioSidebar->inOutDividerYPos);
}

}  // namespace
}  // namespace zelmar::test
