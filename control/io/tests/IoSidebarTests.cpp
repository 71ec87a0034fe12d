/*
 * Checks where the output row labels and the divider of the sidebar column sit for an empty page,
 * one device and two devices. Each test starts a page from a named scenario and takes the labels
 * from the controller; where there are strips, the expected places are computed from the meter and
 * output block of the first one. The divider is also checked in rendered pixels. Later steps
 * change the device list or the column's size and lay out again, to show which places move and
 * which stay.
 */
#include "control/io/tests/OutputTestSupport.h"
#include "platform/appkit/Bitmap.h"

namespace zelmar::test {
namespace {

using RowLabels = OutputTest;

double y(const std::shared_ptr<CustomNSTextView>& label) { return label->frame().minY(); }

// Whether the column draws black across the divider's place at height `at`.
bool dividerAt(IoSidebar& labels, double at) {
    const appkit::Bitmap bmp = labels.renderToBitmap();
    // Two pixels of one row are compared: x = 8 must be almost black while x = 3 stays lighter, so
    // a row that is dark all the way across does not pass as a divider. The height is cut down to
    // a whole pixel.
    const auto line = bmp.pixel(8, static_cast<int>(at)), beside = bmp.pixel(3, static_cast<int>(at));
    return line.red() < 1.5 / 255 && beside.red() > 20 / 255.0;
}

TEST_F(RowLabels, KeepTheirFirstPlacesUntilThePageHasAStrip) {
    startPage("FacetA");  // no larger unit: an empty page
    auto& labels = *controller().rowLabels;
    // No divider place is stored yet, although the last check of this test finds a line drawn
    // halfway down the column.
    EXPECT_FALSE(labels.inOutDividerYPos);
    EXPECT_EQ((std::vector<double>{y(labels.topOutputsLabel), y(labels.topAnalogLevelLabel), y(labels.topSourceLabel),
                                   y(labels.bottomOutputsLabel), y(labels.bottomAnalogLevelLabel), y(labels.bottomSourceLabel)}),
              (std::vector<double>{321, 371, 421, 471, 521, 571}));
    EXPECT_EQ(labels.topOutputsLabel->frame(), (Rect{0, 321, 74, 24}));
    EXPECT_EQ(labels.bottomSourceLabel->frame(), (Rect{0, 571, 74, 12}));
    EXPECT_EQ(labels.bottomOutputsLabel->string(), "Analog + SPDIF Cx Output");
    EXPECT_TRUE(dividerAt(labels, 380));  // half of 760
}

TEST_F(RowLabels, OneDeviceLabelsTheOpticalRowWithoutALevel) {
    startPage("Chorale2");
    auto& labels = *controller().rowLabels;
    const auto& strip = *row(0).channelStrips.front();
    const Rect m = strip.outputMeter->frame(), b = strip.channelOutputBlock->frame();
    // The lower row is expected one strip height below the upper one, so its places are the first
    // strip's own plus h.
    const double h = strip.frame().height();
    EXPECT_EQ(labels.inOutDividerYPos, row(0).frame().maxY());
    // The 24 is the label's height: the title is centred on the meter and rounded to a whole
    // point.
    EXPECT_EQ(y(labels.topOutputsLabel), std::round(m.minY() + (m.height() - 24) / 2));
    EXPECT_EQ(y(labels.topAnalogLevelLabel), b.minY() + 5);
    EXPECT_EQ(y(labels.topSourceLabel), b.minY() + 117);
    EXPECT_EQ(labels.bottomOutputsLabel->string(), "Optical Output");
    EXPECT_EQ(y(labels.bottomOutputsLabel), std::round(m.minY() + h + m.height() / 2));
    EXPECT_TRUE(labels.bottomAnalogLevelLabel->isHidden());
    EXPECT_EQ(y(labels.bottomSourceLabel), m.maxY() + h + 35);
    EXPECT_TRUE(dividerAt(labels, *labels.inOutDividerYPos));

    // An emptied page leaves everything where it was.
    const Rect source = labels.bottomSourceLabel->frame();
    // Both places are copied first, since the layout below could otherwise change the values they
    // are compared with.
    const double divider = labels.inOutDividerYPos.value_or(0);
    audioDevices.clear();
    content().populate();
    labels.layout();
    EXPECT_EQ(labels.bottomSourceLabel->frame(), source);
    EXPECT_EQ(labels.inOutDividerYPos, divider);
}

TEST_F(RowLabels, TwoDevicesLabelBothRowsWithTheirLevels) {
    startPage("Chorale2+Chorale2");
    auto& labels = *controller().rowLabels;
    const auto& strip = *row(0).channelStrips.front();
    const Rect m = strip.outputMeter->frame(), b = strip.channelOutputBlock->frame();
    const double h = strip.frame().height();
    EXPECT_EQ(labels.bottomOutputsLabel->string(), "Analog + SPDIF Cx Output");
    EXPECT_FALSE(labels.bottomAnalogLevelLabel->isHidden());
    EXPECT_EQ(y(labels.bottomAnalogLevelLabel), m.maxY() + h + 35);
    // The level label takes the place 35 points below the shifted meter, which pushes the source
    // label down by one output block height. With one device the source label has that place
    // itself.
    EXPECT_EQ(y(labels.bottomSourceLabel), m.maxY() + b.height() + h + 35);

    // Back to one device: the level label goes and the title changes back.
    audioDevices.pop_back();
    layoutPage();
    EXPECT_TRUE(labels.bottomAnalogLevelLabel->isHidden());
    EXPECT_EQ(labels.bottomOutputsLabel->string(), "Optical Output");
    EXPECT_EQ(y(labels.bottomSourceLabel), m.maxY() + h + 35);

    // Widening the column moves nothing.
    labels.setFrameSize({200, 760});
    labels.layout();
    EXPECT_EQ(labels.topSourceLabel->frame().minX(), 0);
    EXPECT_EQ(labels.topSourceLabel->frame().width(), 74);
}

}  // namespace
}  // namespace zelmar::test
