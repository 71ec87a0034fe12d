#include <algorithm>
#include <cmath>
#include <tuple>

#include "control/toolkit/Meter.h"
#include "control/toolkit/MeterBlocks.h"
#include "control/toolkit/tests/ToolkitTestSupport.h"
#include "control/toolkit/Ui.h"
#include "platform/appkit/Bitmap.h"

namespace zelmar::test {
namespace {

using appkit::Color;

TEST(MeterFormat, ChoosesTheTallestFormatThatFits) {
    struct Case {
        double h, format;
    };
    for (const Case& c : std::vector<Case>{{86, 70}, {86.5, 70}, {111, 94}, {210, 182}, {90, 70}, {300, 248}, {0, 70}})
        EXPECT_EQ(chooseFormat(c.h).height, c.format) << c.h;
    EXPECT_EQ(chooseFormat(210).imageName, "meter marks 182");
}

class MeterTest : public ToolkitTest {};

TEST_F(MeterTest, UpdateStoresOnlyRealChanges) {
    Meter m(MeterType::mono);
    EXPECT_EQ(m.frame().size, (appkit::Size{6, 70}));
    EXPECT_EQ(m.descriptor, "MeterBlock");
    EXPECT_EQ(m.bottomHeight, 52);
    m.updateValues(0.5, 0.6, true);
    m.updateValues(0.50005, 0.6, false);
    EXPECT_EQ(m.valueL, 0.5);
    EXPECT_FALSE(m.overL);
    m.updateValues(0.5002, 0.6, false);
    EXPECT_EQ(m.valueL, 0.5002);
    m.updateValues(0.1, 0.2, false, 0.3, 0.4, true);  // a mono meter keeps the right values too
    EXPECT_EQ(m.valueR, 0.3);
    EXPECT_TRUE(m.overR);
    m.setHeights(70);
    EXPECT_NEAR(m.bottomHeight, 55.15, 0.01);
    Meter s(MeterType::stereo);
    EXPECT_EQ(s.frame().size, (appkit::Size{13, 70}));
}

TEST_F(MeterTest, OnlyAChangedMeterIsDrawnAgainAndDrawingMovesNothing) {
    auto block = std::make_shared<MonitorMeterBlock>(0, nullptr);
    block->setFrame({10, 10, ui::monitorSidebarWidth, 230});
    auto w = windowWith(block);
    ASSERT_FALSE(block->meters.empty());
    auto& meter = *block->meters.front();
    appkit::Bitmap bmp(w->frame().size);
    appkit::PainterContext g(bmp);
    w->drawInto(g);
    const Rect placed = meter.frame();
    EXPECT_EQ(placed.y(), 36);  // placed by layout, below its icon
    w->drawInto(g, {});
    EXPECT_EQ(meter.frame(), placed);
    EXPECT_TRUE(w->dirtyRects().empty());

    // Only the rows that changed, across both bars: the new peak lines, and apart from them the
    // level's rise from the meter's foot; the rows between and the over boxes at the top stay.
    meter.updateValues(0.5, 0.6, false, 0.5, 0.6, false);
    const Rect whole = meter.convertRectToView(meter.bounds(), nullptr);
    const double travel = meter.frame().height() - 5;
    auto marked = w->dirtyRects();
    ASSERT_EQ(marked.size(), 2u);
    std::sort(marked.begin(), marked.end(), [](const Rect& a, const Rect& b) { return a.minY() < b.minY(); });
    for (const Rect& r : marked) {
        EXPECT_EQ(r.minX(), whole.minX());
        EXPECT_EQ(r.width(), whole.width());
    }
    // The window is not flipped: the meter's foot is the lowest y, its rows count down from the top.
    EXPECT_EQ(marked[0].minY(), whole.minY());
    EXPECT_NEAR(marked[0].maxY(), whole.minY() + 0.5 * travel, 5.5);
    EXPECT_NEAR(marked[1].minY(), whole.minY() + 0.6 * travel - 3, 4.5);
    EXPECT_LE(marked[1].height(), 12);
    EXPECT_LT(marked[1].maxY(), whole.maxY() - 4);
    w->drawInto(g, {});
    // A small move of one level is one run of a few rows.
    meter.updateValues(0.51, 0.6, false, 0.5, 0.6, false);
    ASSERT_EQ(w->dirtyRects().size(), 1u);
    EXPECT_LE(w->dirtyRects().front().height(), 12);
    w->drawInto(g, {});
    meter.updateValues(0.51005, 0.6, false, 0.5, 0.6, false);
    EXPECT_TRUE(w->dirtyRects().empty());
    meter.updateValues(0.5, 0.6, false, 0.5, 0.6, true);  // only an over lights
    EXPECT_FALSE(w->dirtyRects().empty());

    // Moves of every kind, each repainted as marked, end as the window drawn whole.
    for (auto [level, peak, over] : std::vector<std::tuple<double, double, bool>>{
             {0.45, 0.45, false}, {0.8, 0.9, false}, {0.7333, 0.9, false}, {0.3, 0.9, true}, {0.2, 0.35, false},
             {0.1, 0.3, false}}) {
        meter.updateValues(level, peak, over, level / 2, peak / 2, over);
        w->drawInto(g, {});
    }
    appkit::Bitmap drawnWhole(w->frame().size);
    appkit::PainterContext fresh(drawnWhole);
    w->drawInto(fresh);
    for (int y = 0; y < bmp.pixelHeight(); ++y)
        for (int x = 0; x < bmp.pixelWidth(); ++x) {
            const Color a = bmp.pixel(x, y), b = drawnWhole.pixel(x, y);
            ASSERT_NEAR(a.red(), b.red(), 1.5 / 255) << x << ", " << y;
            ASSERT_NEAR(a.green(), b.green(), 1.5 / 255) << x << ", " << y;
            ASSERT_NEAR(a.blue(), b.blue(), 1.5 / 255) << x << ", " << y;
        }
}

// On its block's backdrop a meter covers its whole frame, the gaps between its bars included: a
// change of level draws the meter alone, not the block beneath it. Without a backdrop, or on a
// translucent one, what lies beneath shows through the gaps.
TEST_F(MeterTest, AMeterOnItsBlocksBackdropCoversItsFrame) {
    auto block = std::make_shared<MonitorMeterBlock>(0, nullptr);
    block->setFrame({10, 10, ui::monitorSidebarWidth, 230});
    auto w = windowWith(block);
    auto& meter = *block->meters.front();
    EXPECT_TRUE(meter.isOpaque());
    appkit::RecordingContext all;
    w->drawInto(all);
    meter.updateValues(0.5, 0.6, false, 0.4, 0.7, true);
    appkit::RecordingContext change;
    w->drawInto(change, {});
    const auto fills = change.operationsNamed("fillRect");
    ASSERT_FALSE(fills.empty());
    for (const auto& f : fills) EXPECT_LE(f.rect.width(), meter.frame().width()) << f.rect.describe();
    EXPECT_TRUE(change.operationsNamed("image").empty());

    // The gap row under the over boxes and the column between the bars are the block's colour.
    const appkit::Bitmap drawn = meter.renderToBitmap(1);
    auto rgb = [](const Color& c) {
        return std::tuple(std::lround(c.red() * 255), std::lround(c.green() * 255), std::lround(c.blue() * 255), c.alpha());
    };
    EXPECT_EQ(rgb(drawn.pixel(3, 4)), rgb(*meter.backdrop));
    EXPECT_EQ(rgb(drawn.pixel(6, 30)), rgb(*meter.backdrop));
    EXPECT_EQ(rgb(drawn.pixel(3, 2)), rgb(meterBackgroundColor()));

    Meter bare(MeterType::stereo);
    EXPECT_FALSE(bare.isOpaque());
    bare.setBackdrop(Color::rgb255(26, 26, 28, 0.5));
    EXPECT_FALSE(bare.isOpaque());
}

TEST_F(MeterTest, SegmentsPeaksAndOversAcrossTheScale) {
    Meter m(MeterType::stereo);
    m.setHeights(105);
    m.updateValues(1.0, 0.0, true, 0.5, 0.5, false);
    auto fills = m.record()->operationsNamed("fillRect");
    auto find = [&](const Color& c, double x) {
        std::vector<Rect> out;
        for (auto& f : fills)
            if (f.color == c && f.rect.x() == x) out.push_back(f.rect);
        return out;
    };
    // Full left bar from y 5 to 105, its top 17.27 points in the top colour; peak 0 below the view.
    auto bottom = find(meterBottomColor(), 0);
    ASSERT_EQ(bottom.size(), 1u);
    EXPECT_EQ(bottom[0], (Rect{0, 5, 6, 100}));
    auto top = find(meterTopColor(), 0);
    ASSERT_EQ(top.size(), 1u);
    EXPECT_NEAR(top[0].height(), 100 - 105 * 26.0 / 33, 1e-9);
    auto leftOver = find(meterOverColor(), 0);
    ASSERT_EQ(leftOver.size(), 2u);
    EXPECT_EQ(leftOver[0], (Rect{0, 105, 6, 2}));  // peak line at h: outside
    EXPECT_EQ(leftOver[1], (Rect{0, 0, 6, 4}));    // lit over box
    // Right bar half way, all in the bottom colour; its peak line not truncated.
    EXPECT_TRUE(find(meterTopColor(), 7).empty());
    auto rightPeak = find(meterOverColor(), 7);
    ASSERT_EQ(rightPeak.size(), 1u);
    EXPECT_EQ(rightPeak[0].y(), 105 - 50.0);

    Meter p(MeterType::stereo);
    p.updateValues(0, 0.5, false, 0, 0.5, false);
    fills = p.record()->operationsNamed("fillRect");
    std::vector<double> peaks;
    for (auto& f : fills)
        if (f.color == meterOverColor()) peaks.push_back(f.rect.y());
    EXPECT_EQ(peaks, (std::vector<double>{37, 37.5}));

    // A bar exactly bottomHeight high stays in the bottom colour.
    Meter e(MeterType::mono);
    e.setHeights(70);
    e.updateValues(e.bottomHeight / 65, 0, false);
    fills = e.record()->operationsNamed("fillRect");
    for (auto& f : fills) EXPECT_NE(f.color, meterTopColor());
}

TEST_F(MeterTest, ClickWithoutDevicesDoesNothing) {
    auto m = std::make_shared<Meter>(MeterType::mono);
    m->setFrameOrigin({10, 10});
    m->updateValues(0.5, 0.75, true);
    auto w = windowWith(m);
    const auto before = m->record()->operations().size();
    click(*w, {12, 40});
    // The click reached the meter, which has nothing to clear: values, peak and over stay lit.
    EXPECT_EQ(m->valueL, 0.5);
    EXPECT_EQ(m->peakL, 0.75);
    EXPECT_TRUE(m->overL);
    EXPECT_EQ(m->record()->operations().size(), before);
}

TEST_F(MeterTest, StripBlockWithoutChannelAndMonitorColumns) {
    auto block = MeterBlock::make(nullptr, std::nullopt);
    EXPECT_EQ(block->frame().size, (appkit::Size{74, 90}));
    EXPECT_EQ(block->meter->frame().origin, (Point{35, 8}));
    EXPECT_EQ(block->meter->frame().width(), 6);
    EXPECT_TRUE(block->thehoverHelpKey.empty());
    auto rec = block->record();
    EXPECT_TRUE(rec->operationsNamed("image").empty());  // background only
    block->setMeterHeight(210);
    EXPECT_EQ(block->meter->height, 182);

    MonitorMeterBlock monitor(0, nullptr);
    EXPECT_EQ(monitor.meters.size(), 4u);
    std::vector<double> xs;
    for (int i = 0; i < 4; ++i) xs.push_back(monitor.xPos(i) + 6);
    EXPECT_EQ(xs, (std::vector<double>{6, 43, 80, 117}));
    monitor.monitorSidebarMeterCount = 3;
    EXPECT_EQ(monitor.xPos(1) + 6, 55);
    EXPECT_EQ(monitor.xPos(2) + 6, 105);
    monitor.monitorSidebarMeterCount = 4;
    monitor.setFrameSize({148, 100});
    monitor.layout();
    monitor.record();
    EXPECT_EQ(monitor.meters[0]->height, 70);
    EXPECT_EQ(monitor.meters[0]->frame().origin.y, 13);
    monitor.setFrameSize({148, 200});
    monitor.layout();
    auto images = monitor.record()->operationsNamed("image");
    // 200 high: the meters start below the icon row (36) and still end inside the block.
    EXPECT_EQ(monitor.meters[0]->height, 160);
    EXPECT_EQ(monitor.meters[0]->frame().origin.y, 36);
    EXPECT_LE(monitor.meters[0]->frame().maxY(), 200);
    int icons = 0;
    for (auto& i : images)
        if (i.rect.y() == 7) ++icons;
    EXPECT_EQ(icons, 4);
}

TEST_F(MeterTest, DotMeterModes) {
    DotMeterView dot;
    // Each mode draws its own image; a mode spelt otherwise draws nothing.
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases{
        {"off", dot.offImage.name()}, {"green", dot.greenImage.name()}, {"red", dot.redImage.name()}, {"Green", std::nullopt}};
    EXPECT_NE(dot.offImage.name(), dot.greenImage.name());
    EXPECT_NE(dot.greenImage.name(), dot.redImage.name());
    for (const auto& [mode, image] : cases) {
        dot.setMode(mode);
        const auto drawn = dot.record()->operationsNamed("image");
        ASSERT_EQ(drawn.size(), image ? 1u : 0u) << mode;
        if (image) {
            EXPECT_EQ(drawn[0].text, *image) << mode;
        }
    }
}

}  // namespace
}  // namespace zelmar::test
