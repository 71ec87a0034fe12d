/*
 * Checks that a monitor block paints its background only inside the dirty rectangle it is handed,
 * and that the three output setups keep separate values.
 */
#include <gtest/gtest.h>

#include "control/io/MonitorDefinitions.h"
#include "platform/appkit/Bitmap.h"
#include "platform/appkit/GraphicsContext.h"

namespace zelmar::test {
namespace {

TEST(MonitorBlock, FillsOnlyTheDirtyRectangleWithTheMonitorBackground) {
    MonitorBlock block;
    EXPECT_EQ(block.frame(), appkit::zeroRect());
    EXPECT_FALSE(block.offline());
    EXPECT_TRUE(block.thehoverHelpKey.empty());

    // A light canvas so both the fill and what lies outside the dirty rectangle show.
    appkit::Bitmap bmp(appkit::Size{40, 30});
    {
        // The context and its scope end with this block, so drawing is finished before the pixels
        // are read.
        appkit::PainterContext g(bmp);
        appkit::GraphicsContext::Scope scope(g);
        appkit::setFillColor(appkit::Color::rgb255(255, 255, 255));
        appkit::rectFill({0, 0, 40, 30});
        block.setFrameSize({40, 30});
        block.drawRect({10, 10, 20, 10});
    }
    // The dirty rectangle spans x 10 to 30 and y 10 to 20, so (20, 15) is filled and (2, 2) keeps
    // the white canvas.
    const appkit::Color inside = bmp.pixel(20, 15), outside = bmp.pixel(2, 2);
    // The tolerance absorbs rounding to 8 bits: 25, 26 and 27 pass, 24 and 28 fail.
    EXPECT_NEAR(inside.red(), 26 / 255.0, 1.5 / 255);
    EXPECT_NEAR(inside.green(), 26 / 255.0, 1.5 / 255);
    EXPECT_NEAR(inside.blue(), 28 / 255.0, 1.5 / 255);
    EXPECT_NEAR(outside.red(), 1.0, 1.5 / 255);
}

TEST(EOutputDisplaySetup, TheThreeSetupsAreDistinct) {
    using enum EOutputDisplaySetup;
    const EOutputDisplaySetup all[] = {eOutputDisplaySetup_Cnt2MainSpeakers, eOutputDisplaySetup_Cnt2SpeakerSets,
                                       eOutputDisplaySetup_Cnt2MainLine};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) EXPECT_EQ(all[i] == all[j], i == j) << i << ", " << j;
    EXPECT_EQ(static_cast<int>(eOutputDisplaySetup_Cnt2MainLine), 2);
}

}  // namespace
}  // namespace zelmar::test
