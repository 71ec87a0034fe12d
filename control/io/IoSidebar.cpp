/*
 * Labels the two rows of the output page and draws the divider between them. The constructor gives
 * the labels their texts, style and provisional places; layout() reads the frames of the page's
 * first strip, moves the labels to match and leaves the divider's position in inOutDividerYPos for
 * drawRect(). It lays out nothing on the page itself, so the page has to be populated and laid out
 * first, or the labels follow outdated frames.
 */
#include "control/io/IoSidebar.h"

#include <cmath>

#include "control/access/AudioDevices.h"
#include "control/access/DeviceViewAccess.h"
#include "control/io/ChannelOutputBlock.h"
#include "control/io/ChoraleOutputView.h"
#include "control/io/IOMainView.h"
#include "control/io/OChannelStripView.h"
#include "control/toolkit/BlockStyle.h"
#include "control/toolkit/MeterBlocks.h"
#include "control/toolkit/Ui.h"
#include "platform/appkit/FontTable.h"
#include "platform/appkit/GraphicsContext.h"

namespace zelmar {

namespace {

constexpr double kWidth = ui::channelStripWidth;
constexpr double kTitleHeight = 24;
const char* const kBothRowsTitle = "Analog + SPDIF Cx Output";

}  // namespace

IoSidebar::IoSidebar(appkit::Rect frame)
    : CustomNSView(frame),
      topOutputsLabel(std::make_shared<CustomNSTextView>()),
      topAnalogLevelLabel(std::make_shared<CustomNSTextView>()),
      topSourceLabel(std::make_shared<CustomNSTextView>()),
      bottomOutputsLabel(std::make_shared<CustomNSTextView>()),
      bottomAnalogLevelLabel(std::make_shared<CustomNSTextView>()),
      bottomSourceLabel(std::make_shared<CustomNSTextView>()) {
    // This replaces the frame passed in: the sidebar is as wide as one channel strip.
    setFrame({0, 0, kWidth, 100});
    setWantsLayer(true);
    struct Place {
        const std::shared_ptr<CustomNSTextView>& label;
        double y, height;
        const char* text;
    };
    // The titles take two lines of their 9-point text within the text view's padding of the
    // column's 74 points, every other label one.
    for (const Place& p : {Place{topOutputsLabel, 301, kTitleHeight, kBothRowsTitle}, Place{topAnalogLevelLabel, 351, 12, "Analog Level"},
                           Place{topSourceLabel, 401, 12, "Source"}, Place{bottomOutputsLabel, 451, kTitleHeight, kBothRowsTitle},
                           Place{bottomAnalogLevelLabel, 501, 12, "Analog Level"}, Place{bottomSourceLabel, 551, 12, "Source"}}) {
        auto& label = *p.label;
        // layout() later changes only y, so the x and the size given here remain.
        label.setFrame({0, ui::headerHeight + p.y, kWidth, p.height});
        label.setString(p.text);
        label.setBackgroundColor(appkit::Color::clear());
        label.setDrawsBackground(false);
        label.setEditable(false);
        label.setSelectable(false);
        label.setTextColor(appkit::Color::rgb255(123, 123, 136));
        label.setAlignment(appkit::TextAlignment::Center);
        label.setFont(appkit::fonts::helveticaNeue(9));
        addSubview(p.label);
    }
}

void IoSidebar::layout() {
    // Everything is placed from the first strip of the first column's top row.
    if (!deviceViewAccess()) return;
    auto page = deviceViewAccess()->ioView();
    if (!page || page->cV->ioDeviceViews.empty()) return;
    const auto& column = *page->cV->ioDeviceViews.front();
    if (column.outputViews.empty()) return;
    const auto& row = *column.outputViews.front();
    if (row.channelStrips.empty()) return;
    // The strip, its row and its column all start at y 0, so frames inside the strip serve as page
    // positions without conversion.
    const auto& strip = *row.channelStrips.front();

    auto setY = [](CustomNSTextView& label, double y) { label.setFrameOrigin({label.frame().minX(), std::round(y)}); };
    // The foot of the first column's top row is where the bottom row begins.
    inOutDividerYPos = std::round(row.frame().maxY());
    const appkit::Rect meter = strip.outputMeter->frame();
    // A strip without an output block places the level and source labels from its meter's foot.
    const appkit::Rect block = strip.channelOutputBlock ? strip.channelOutputBlock->frame()
                                                        : appkit::Rect{0, meter.maxY() + 1, kWidth, 0};
    const double stripHeight = strip.frame().height();

    // Centres the title on the meter: a title 24 points high beside a meter of 200 starts 88 below
    // the meter's top.
    setY(*topOutputsLabel, meter.minY() + (meter.height() - topOutputsLabel->frame().height()) / 2);
    setY(*topAnalogLevelLabel, block.minY() + 5);
    setY(*topSourceLabel, block.minY() + ui::inputBlockButtonTopMargin + 27);

    // The bottom row is taken to lie one strip height below the top row. With one device it is
    // the optical row, without a level.
    const bool several = audioDevices.size() >= 2;
    bottomAnalogLevelLabel->setHidden(!several);
    bottomOutputsLabel->setString(several ? kBothRowsTitle : "Optical Output");
    setY(*bottomOutputsLabel, meter.minY() + stripHeight + meter.height() / 2);
    double levelHeight = 0;
    // Only with several devices does the bottom row have a level label to place and a block height
    // to leave room for.
    if (several) {
        setY(*bottomAnalogLevelLabel, meter.maxY() + stripHeight + 35);
        levelHeight = block.height();
    }
    // With one device levelHeight is still 0, so "Source" moves up to the place the hidden level
    // label would have had.
    setY(*bottomSourceLabel, meter.maxY() + levelHeight + stripHeight + 35);
    setNeedsDisplay(true);
}

void IoSidebar::drawRect(const appkit::Rect& dirtyRect) {
    // The fills overlap, so their order counts: the grey ground first, then the black header band
    // and divider on top.
    appkit::setFillColor(appkit::Color::rgb255(26, 26, 28));
    appkit::rectFill(dirtyRect);
    appkit::setFillColor(appkit::Color::black());
    appkit::rectFill({0, 0, frame().width(), ui::headerHeight});
    // Half the height stands in until a layout has stored a positive position.
    const double y = inOutDividerYPos && *inOutDividerYPos > 0 ? *inOutDividerYPos : frame().height() / 2;
    // Starting at 7 and 60 long, the line leaves 7 points free on either side of the 74-point
    // column.
    appkit::rectFill({7, y, 60, 1});
}

}  // namespace zelmar
