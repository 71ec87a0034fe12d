#include "catalogue/DeviceSelectors.h"
#include "control/io/tests/OutputTestSupport.h"
#include "control/access/StereoPairLabel.h"
#include "control/io/OutputChannelHeader.h"
#include "control/toolkit/CustomMenuWindow.h"
#include "device-model/AudioSubDevice.h"
#include "platform/appkit/Font.h"
#include "platform/appkit/FontTable.h"

namespace zelmar::test {
namespace {

namespace cat = catalogue;

using OutputPage = OutputTest;

TEST_F(OutputPage, ShowsAColumnForEachLargerUnitOnly) {
    startPage("FacetA,Chorale2");
    ASSERT_EQ(content().ioDeviceViews.size(), 1u);
    EXPECT_EQ(column().device, devices_.at(1));
    EXPECT_EQ(content().subviews().size(), 1u);
}

TEST_F(OutputPage, StacksTheColumnsOfTwoUnitsAndRebuildsThemOnPopulate) {
    startPage("Chorale2+Chorale2");
    ASSERT_EQ(content().ioDeviceViews.size(), 2u);
    EXPECT_EQ(column(0).device, devices_[0]);
    EXPECT_EQ(column(1).device, devices_[1]);
    const Rect top = column(0).frame(), bottom = column(1).frame();
    EXPECT_EQ(top.origin, (Point{0, 0}));
    EXPECT_EQ(bottom.origin, (Point{0, top.height()}));
    EXPECT_EQ(content().frame().size, (appkit::Size{bottom.width(), top.height() + bottom.height()}));

    const auto before = content().ioDeviceViews;
    content().populate();
    ASSERT_EQ(content().ioDeviceViews.size(), 2u);
    EXPECT_EQ(content().subviews().size(), 2u);
    for (const auto& old : before) {
        EXPECT_EQ(old->superview(), nullptr);
        EXPECT_NE(old, content().ioDeviceViews[0]);
        EXPECT_NE(old, content().ioDeviceViews[1]);
    }

    // Without a larger unit the page is empty.
    audioDevices.clear();
    content().populate();
    content().layout();
    EXPECT_TRUE(content().subviews().empty());
    EXPECT_EQ(content().frame().size, (appkit::Size{0, 0}));
}

TEST_F(OutputPage, ALargerUnitIsNamedChrOrEndsIn6QW) {
    startPage("FacetA");
    const uint32_t unit = unitID(0);
    struct Case {
        std::optional<std::string> name;
        bool larger;
    };
    for (const Case& c : {Case{"Chr", true}, Case{"Chorale 6QW", true}, Case{"Facet 6QW", true}, Case{"XChrY", false},
                          Case{"chr", false}, Case{std::nullopt, false}}) {
        if (c.name) fromUnit(global(cat::kUnitName, 0), EmulatedValue::text(*c.name));
        else emulator->failReads(device(), global(cat::kUnitName, 0));
        EXPECT_EQ(isChoraleUnit(AudioSubDevice::make(unit, systems_[0], 0)), c.larger) << c.name.value_or("(none)");
    }
    // An entry that is no unit counts as a small one.
    EXPECT_FALSE(isChoraleUnit(systems_[0]));
    EXPECT_FALSE(isChoraleUnit(nullptr));
}

TEST_F(OutputPage, ARowHasAStripPerAnalogOutputAndDigitalPairAndARoutingBlockPerPair) {
    startPage("Chorale2");
    ASSERT_EQ(column().outputViews.size(), 2u);
    // Top row: twelve analog outputs and the first digital pair.
    auto& top = row(0);
    ASSERT_EQ(top.channelStrips.size(), 13u);
    ASSERT_EQ(top.outputRoutingBlocks.size(), 7u);
    for (size_t k = 0; k < 13; ++k) EXPECT_EQ(top.channelStrips[k]->frame().minX(), 75.0 * k) << k;
    for (size_t k = 0; k < 6; ++k) {
        EXPECT_EQ(top.outputRoutingBlocks[k]->frame().minX(), 150.0 * k) << k;
        EXPECT_EQ(top.outputRoutingBlocks[k]->frame().width(), 149);
    }
    // The digital pair's strip and block: as wide as each other, at least one strip.
    EXPECT_EQ(top.outputRoutingBlocks[6]->frame().minX(), 900);
    const double digital = top.outputRoutingBlocks[6]->frame().width();
    EXPECT_GE(digital, 74);
    EXPECT_EQ(top.channelStrips[12]->frame().width(), digital);
    const double stripHeight = top.channelStrips[0]->frame().height();
    EXPECT_EQ(top.outputRoutingBlocks[0]->frame().minY(), stripHeight);
    EXPECT_EQ(top.frame().size, (appkit::Size{12 * 75 + digital, stripHeight + 27}));

    // Bottom row: the other sixteen digital outputs, one strip and one block per pair, starting
    // where the top row ends.
    auto& bottom = row(1);
    EXPECT_EQ(bottom.channelStrips.size(), 8u);
    EXPECT_EQ(bottom.outputRoutingBlocks.size(), 8u);
    EXPECT_EQ(bottom.frame().origin, (Point{0, top.frame().height()}));
    EXPECT_EQ(column().frame().size, (appkit::Size{top.frame().width(), top.frame().height() + bottom.frame().height()}));
}

// Every source name shows whole in its menu: a digital pair's block, and its strip with it, widen
// where one strip is too narrow for the names, and a row narrower than its column shares the rest
// out among its digital pairs, so that no empty space opens beside it. The analog outputs keep
// their places.
TEST_F(OutputPage, EverySourceNameShowsWholeAndTheRowsShareTheColumnsWidth) {
    {
        startPage("Chorale2");  // a top row ending in a digital pair, a bottom row of eight
        appkit::TextAttributes attributes;
        attributes.font = appkit::fonts::helveticaNeue(10);
        for (size_t c = 0; c < content().ioDeviceViews.size(); ++c) {
            const double width = column(c).frame().width();
            for (size_t r = 0; r < column(c).outputViews.size(); ++r) {
                auto& line = row(r, c);
                EXPECT_EQ(line.frame().width(), width) << "row " << r;
                for (const auto& block : line.outputRoutingBlocks) {
                    const auto names = block->channel->source()->selections();
                    ASSERT_TRUE(names && !names->empty());
                    const double menu = block->outputRoutingButton->frame().width();
                    EXPECT_EQ(menu, block->frame().width() - 16);
                    for (const auto& name : *names)
                        EXPECT_LE(appkit::sizeOfString(name, attributes).width, menu) << name << " in row " << r;
                }
                // Each strip sits over its pair's block, as wide as the block of a digital pair.
                for (const auto& strip : line.channelStrips) {
                    if (strip->outputChannel->hardwareType == HardwareChannelType::isAnalog) {
                        EXPECT_EQ(strip->frame().width(), 74);
                        EXPECT_EQ(strip->frame().minX(), 75.0 * strip->channelIndex);
                        continue;
                    }
                    for (const auto& block : line.outputRoutingBlocks)
                        if (block->channelIndex == strip->channelIndex)
                            EXPECT_EQ(strip->frame().minX() + strip->frame().width(), block->frame().maxX());
                    EXPECT_EQ(strip->outputMeter->frame().width(), strip->frame().width());
                }
                // The last strip ends at the row's end, the blocks end there too.
                EXPECT_EQ(line.channelStrips.back()->frame().maxX(), width);
                EXPECT_EQ(line.outputRoutingBlocks.back()->frame().maxX(), width);
            }
        }
    }
}

TEST_F(OutputPage, OutputsOfOtherKindsGetARoutingBlockButNoStrip) {
    startPage("Chorale2+Chorale2");
    EXPECT_EQ(column(0).outputViews.size(), 1u);  // two digital outputs only
    EXPECT_EQ(column(1).outputViews.size(), 1u);

    auto unit = devices_[0];
    std::vector<std::shared_ptr<AudioOutputChannel>> channels;
    for (auto [element, type] : std::vector<std::pair<uint32_t, HardwareChannelType>>{
             {1, HardwareChannelType::isAnalog}, {2, HardwareChannelType::isAnalog},
             {3, HardwareChannelType::isPlayBack}, {4, HardwareChannelType::isPlayBack},
             {5, HardwareChannelType::isMaster}, {6, HardwareChannelType::isMaster},
             {7, HardwareChannelType::isBlank}, {8, HardwareChannelType::isBlank},
             {13, HardwareChannelType::isDigital}, {14, HardwareChannelType::isDigital}}) {
        channels.push_back(AudioOutputChannel::make(unit, element));
        channels.back()->hardwareType = type;
    }
    auto r = std::make_shared<IODeviceView>();
    r->populate(channels);
    ASSERT_EQ(r->channelStrips.size(), 3u);
    EXPECT_EQ(r->channelStrips[2]->outputChannel->element, 13u);
    ASSERT_EQ(r->outputRoutingBlocks.size(), 5u);
    std::vector<double> widths;
    for (const auto& b : r->outputRoutingBlocks) widths.push_back(b->frame().width());
    EXPECT_EQ(widths, (std::vector<double>{149, 74, 74, 74, 74}));
    r->layout();
    EXPECT_EQ(r->frame().width(), 2 * 74 + 2 + r->outputRoutingBlocks[4]->frame().width());
    // The second populate replaces the first one's views.
    r->populate(channels);
    EXPECT_EQ(r->subviews().size(), 8u);
}

TEST_F(OutputPage, AStripStacksHeaderMeterAndOutputBlock) {
    startPage("Chorale2");
    auto unit = devices_[0];
    struct Case {
        uint32_t element;
        HardwareChannelType type;
        bool block;
    };
    for (const Case& c : {Case{1, HardwareChannelType::isAnalog, true}, Case{12, HardwareChannelType::isDigital, false},
                          Case{13, HardwareChannelType::isDigital, true}, Case{14, HardwareChannelType::isDigital, true}}) {
        auto channel = AudioOutputChannel::make(unit, c.element);
        channel->hardwareType = c.type;
        auto strip = OChannelStripView::make(channel, 0);
        ASSERT_EQ(strip->blocks.size(), c.block ? 3u : 2u) << c.element;
        EXPECT_EQ(strip->blocks[0], strip->outputHeader);
        EXPECT_EQ(strip->blocks[1], strip->outputMeter);
        EXPECT_EQ(strip->channelOutputBlock != nullptr, c.block);
        EXPECT_EQ(strip->outputMeter->layoutType, MeterLayoutType::output);
        EXPECT_EQ(strip->outputMeter->thehoverHelpKey, "OutputLevelMeter");
    }

    // Header on the meter, a point, the block, a point; a hidden block takes no room.
    auto& strip = stripOf(3);
    const double meter = strip.outputMeter->frame().height();
    EXPECT_EQ(strip.outputMeter->frame().minY(), 20);
    EXPECT_EQ(strip.channelOutputBlock->frame().minY(), 20 + meter + 1);
    EXPECT_EQ(strip.frame().size, (appkit::Size{74, meter + 131}));
    strip.channelOutputBlock->setHidden(true);
    strip.layout();
    EXPECT_EQ(strip.frame().height(), meter + 21);
}

TEST_F(OutputPage, OutputHeadersPairDigitalOutputsByTheirKind) {
    startPage("FacetC");
    const auto& outputs = devices_[0]->outputChannels();
    std::shared_ptr<AudioOutputChannel> digital, analog;
    for (const auto& o : outputs) {
        if (!digital && o->hardwareType == HardwareChannelType::isDigital && o->element % 2) digital = o;
        if (!analog && o->hardwareType == HardwareChannelType::isAnalog) analog = o;
    }
    ASSERT_TRUE(digital && analog);
    auto header = OutputChannelHeader::make(digital, static_cast<int>(digital->element) - 1);
    auto partner = std::dynamic_pointer_cast<AudioOutputChannel>(devices_[0]->siblingChannel(digital));
    ASSERT_TRUE(partner);
    EXPECT_EQ(header->channelLabel->stringValue(), stereoString(digital->label()->value(), partner->label()->value()));
    EXPECT_EQ(OutputChannelHeader::make(analog, 0)->channelLabel->stringValue(), analog->label()->value());
}

TEST_F(OutputPage, MetersShareThePageHeightAndStayWithinTheMonitorMeter) {
    // Two columns of one row each, both rows' first strips with an output block.
    startPage("Chorale2+Chorale2");
    struct Case {
        double page, monitor, meter;
    };
    // floor((600 - 15 - 2 * 109 - 2 * 20 - 2 * 27) / 2) = 136; a page too short leaves 0.
    for (const Case& c : {Case{600, 400, 136}, Case{600, 120, 120}, Case{100, 400, 0}, Case{1200, 1000, 436}}) {
        setPageHeight(c.page);
        setMonitorMeterHeight(c.monitor);
        layoutPage();
        for (size_t i = 0; i < 2; ++i) {
            auto& strip = *row(0, i).channelStrips.front();
            EXPECT_EQ(strip.outputMeter->frame().height(), c.meter) << c.page << " " << c.monitor;
            EXPECT_EQ(strip.frame().height(), c.meter + 131);
        }
    }
    // Without a monitor column the page alone sizes the meters.
    setPageHeight(600);
    controller().monitorMeter.reset();
    layoutPage();
    EXPECT_EQ(stripOf(1).outputMeter->frame().height(), 136);
    EXPECT_EQ(stripOf(1).frame().height(), 267);
}

TEST_F(OutputPage, AnOfflineUnitCoversItsColumnWithoutResizingThePage) {
    startPage("Chorale2+Chorale2");
    const auto pageSize = content().frame().size;
    auto& strip = stripOf(1, 1);
    auto& routing = routingOf(1, 1);
    EXPECT_TRUE(strip.offlineOverlay->isHidden());

    ASSERT_TRUE(emulator->setUnitOffline(unitID(1), true));
    drain();
    EXPECT_TRUE(strip.offline());
    EXPECT_FALSE(strip.offlineOverlay->isHidden());
    EXPECT_EQ(strip.subviews().back(), strip.offlineOverlay);
    EXPECT_EQ(strip.offlineOverlay->frame(), (Rect{0, 0, strip.frame().width(), strip.frame().height()}));
    EXPECT_FALSE(routing.offlineOverlay->isHidden());
    EXPECT_TRUE(stripOf(1, 0).offlineOverlay->isHidden());  // the other unit stays
    EXPECT_EQ(content().frame().size, pageSize);

    // The cover takes the click meant for the menu.
    clearLog();
    click(*routing.outputRoutingButton, {10, 8});
    EXPECT_FALSE(routing.outputRoutingButton->customMenuWindow()->isVisible());

    ASSERT_TRUE(emulator->setUnitOffline(unitID(1), false));
    drain();
    EXPECT_TRUE(strip.offlineOverlay->isHidden());
    EXPECT_TRUE(routing.offlineOverlay->isHidden());
    EXPECT_EQ(content().frame().size, pageSize);
}

}  // namespace
}  // namespace zelmar::test
