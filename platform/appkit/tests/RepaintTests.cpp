#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "platform/appkit/Bitmap.h"
#include "platform/appkit/BezierPath.h"
#include "platform/appkit/View.h"
#include "platform/appkit/tests/Fixture.h"

using namespace appkit;
using namespace appkit::test;

namespace {

using Repaint = AppKitTest;

// Fills its bounds, or a rounded shape in them, and counts its drawing.
class Swatch : public View {
public:
    Swatch(Rect frame, Color c, double radius = 0) : View(frame), colour(c), radius_(radius) {}
    void drawRect(const Rect&) override {
        ++draws;
        setFillColor(colour);
        if (radius_ > 0) fillPath(BezierPath::roundedRect(bounds(), radius_, radius_));
        else rectFill(bounds());
    }
    // Only said of a square swatch of an opaque colour.
    bool isOpaque() const override { return opaque; }
    Color colour;
    int draws = 0;
    bool opaque = false;

private:
    double radius_;
};

// A line of text in its bounds.
class Label : public View {
public:
    Label(Rect frame, std::string t, double size) : View(frame), text(std::move(t)), fontSize(size) {}
    void drawRect(const Rect&) override {
        TextAttributes a;
        a.font = Font::named("Helvetica Neue", fontSize);
        a.color = Color::white();
        a.alignment = TextAlignment::Center;
        a.lineBreak = LineBreakMode::WordWrapping;
        drawString(text, bounds(), a);
    }
    std::string text;
    double fontSize;
};

bool near(const Color& a, const Color& b) {
    const double tol = 1.5 / 255;
    return std::abs(a.red() - b.red()) <= tol && std::abs(a.green() - b.green()) <= tol &&
           std::abs(a.blue() - b.blue()) <= tol && std::abs(a.alpha() - b.alpha()) <= tol;
}

double area(const std::vector<Rect>& rects) {
    double sum = 0;
    for (const Rect& r : rects) sum += r.width() * r.height();
    return sum;
}

bool covers(const std::vector<Rect>& rects, Point p) {
    for (const Rect& r : rects)
        if (r.contains(p)) return true;
    return false;
}

// The first pixel where two bitmaps differ by more than rounding, or nothing.
std::optional<std::pair<int, int>> firstDifference(const Bitmap& a, const Bitmap& b) {
    for (int y = 0; y < a.pixelHeight(); ++y)
        for (int x = 0; x < a.pixelWidth(); ++x) {
            const Color p = a.pixel(x, y), q = b.pixel(x, y);
            if (!near(p, q)) return std::make_pair(x, y);
        }
    return std::nullopt;
}

}  // namespace

TEST_F(Repaint, AnUnchangedFrameMarksNothingAndAMoveMarksBothPlaces) {
    auto w = window({100, 100, 400, 300});
    auto v = std::make_shared<Swatch>(Rect{10, 10, 50, 40}, Color::rgb255(200, 0, 0));
    w->contentView()->addSubview(v);
    Bitmap bmp(w->frame().size);
    PainterContext g(bmp);
    w->drawInto(g);
    ASSERT_TRUE(w->dirtyRects().empty());

    v->setFrame({10, 10, 50, 40});
    v->setFrameOrigin({10, 10});
    EXPECT_TRUE(w->dirtyRects().empty());

    v->setFrameOrigin({100, 10});
    EXPECT_EQ(area(w->dirtyRects()), 2 * 50 * 40);
    EXPECT_TRUE(covers(w->dirtyRects(), {10, 10}));
    EXPECT_TRUE(covers(w->dirtyRects(), {149, 49}));
    EXPECT_FALSE(covers(w->dirtyRects(), {80, 30}));

    // A fractional frame marks the whole points it touches.
    w->drawInto(g);
    v->setFrame({100.5, 10.25, 20, 20});
    EXPECT_TRUE(covers(w->dirtyRects(), {100, 10}));
    EXPECT_TRUE(covers(w->dirtyRects(), {120.5, 30.5}));
}

TEST_F(Repaint, OverlappingMarksStayDisjointAndAWholeMarkSwallowsThem) {
    auto w = window({100, 100, 400, 300});
    auto content = w->contentView();
    Bitmap bmp(w->frame().size);
    PainterContext g(bmp);
    w->drawInto(g);
    content->setNeedsDisplayInRect({0, 0, 100, 100});
    content->setNeedsDisplayInRect({50, 50, 100, 100});
    content->setNeedsDisplayInRect({60, 60, 10, 10});
    const auto& rects = w->dirtyRects();
    EXPECT_EQ(area(rects), 100 * 100 * 2 - 50 * 50);
    for (size_t i = 0; i < rects.size(); ++i)
        for (size_t j = i + 1; j < rects.size(); ++j) EXPECT_FALSE(rects[i].intersects(rects[j]));
    content->setNeedsDisplay(true);
    ASSERT_EQ(w->dirtyRects().size(), 1u);
    EXPECT_EQ(w->dirtyRects().front(), (Rect{0, 0, 400, 300}));

    // What a hidden view marks shows nowhere; hiding or showing it marks where it is.
    w->drawInto(g);
    auto hidden = std::make_shared<Swatch>(Rect{300, 200, 20, 20}, Color::white());
    content->addSubview(hidden);
    hidden->setHidden(true);
    w->drawInto(g);
    hidden->setNeedsDisplay(true);
    EXPECT_TRUE(w->dirtyRects().empty());
    hidden->setHidden(false);
    EXPECT_EQ(area(w->dirtyRects()), 400);

    // What a superview clips away marks nothing: a view half beyond its superview's edge marks
    // its visible half; scrolled out of sight, nothing.
    auto clip = std::make_shared<View>(Rect{0, 0, 100, 100});
    auto inside = std::make_shared<Swatch>(Rect{80, 10, 40, 20}, Color::white());
    clip->addSubview(inside);
    content->addSubview(clip);
    w->drawInto(g);
    inside->setNeedsDisplay(true);
    ASSERT_EQ(w->dirtyRects().size(), 1u);
    EXPECT_EQ(w->dirtyRects().front(), (Rect{80, 10, 20, 20}));
    w->drawInto(g);
    clip->setBoundsOrigin({0, 50});
    w->drawInto(g);
    inside->setNeedsDisplay(true);
    EXPECT_TRUE(w->dirtyRects().empty());

    // Moved with its superview, it marks where it now is; under a hidden superview, nothing.
    clip->setBoundsOrigin({0, 0});
    clip->setFrameOrigin({200, 100});
    w->drawInto(g);
    inside->setNeedsDisplay(true);
    ASSERT_EQ(w->dirtyRects().size(), 1u);
    EXPECT_EQ(w->dirtyRects().front(), (Rect{280, 110, 20, 20}));
    w->drawInto(g);
    clip->setHidden(true);
    w->drawInto(g);
    inside->setNeedsDisplay(true);
    EXPECT_TRUE(w->dirtyRects().empty());
}

TEST_F(Repaint, OnlyViewsReachingIntoTheDirtyAreaAreDrawnAndOnlyThere) {
    auto w = window({100, 100, 400, 300});
    auto a = std::make_shared<Swatch>(Rect{10, 10, 100, 100}, Color::rgb255(200, 0, 0));
    auto b = std::make_shared<Swatch>(Rect{200, 10, 100, 100}, Color::rgb255(0, 200, 0));
    // Across both, under neither: drawn with a, clipped to a's area.
    auto under = std::make_shared<Swatch>(Rect{0, 150, 400, 50}, Color::rgb255(0, 0, 200));
    auto across = std::make_shared<Swatch>(Rect{50, 50, 200, 20}, Color::rgb255(90, 90, 90));
    for (auto& v : {a, b, under, across}) w->contentView()->addSubview(v);
    Bitmap bmp(w->frame().size);
    PainterContext g(bmp);
    w->drawInto(g);
    ASSERT_EQ(a->draws, 1);

    a->colour = Color::rgb255(255, 255, 0);
    b->colour = Color::rgb255(0, 255, 255);  // changed but not marked: keeps its old pixels
    across->colour = Color::rgb255(255, 255, 255);
    a->setNeedsDisplay(true);
    w->drawInto(g, {});
    EXPECT_EQ(a->draws, 2);
    EXPECT_EQ(across->draws, 2);
    EXPECT_EQ(b->draws, 1);
    EXPECT_EQ(under->draws, 1);
    EXPECT_TRUE(near(bmp.colorAt({20, 20}), Color::rgb255(255, 255, 0)));
    EXPECT_TRUE(near(bmp.colorAt({250, 20}), Color::rgb255(0, 200, 0)));
    EXPECT_TRUE(near(bmp.colorAt({60, 60}), Color::rgb255(255, 255, 255)));   // across, inside a's area
    EXPECT_TRUE(near(bmp.colorAt({150, 60}), Color::rgb255(90, 90, 90)));     // across, outside it
    EXPECT_TRUE(w->dirtyRects().empty());

    // An area the host asks for (an exposed part of the window) is drawn as well.
    w->drawInto(g, {{200, 10, 10, 10}});
    EXPECT_EQ(b->draws, 2);
    EXPECT_TRUE(near(bmp.colorAt({205, 15}), Color::rgb255(0, 255, 255)));
    EXPECT_TRUE(near(bmp.colorAt({250, 50}), Color::rgb255(0, 200, 0)));
}

// Everything the drawing layer does to make a repaint cheap (culling, clip bounds, rounded
// backgrounds filled as rectangles where the area misses their corners, bands, cached text)
// must leave the pixels as a drawing of the whole window would.
TEST_F(Repaint, ARepaintOfDirtyAreasLooksLikeTheWholeWindowDrawnAfresh) {
    auto w = window({100, 100, 420, 320});
    auto content = w->contentView();
    auto panel = std::make_shared<Swatch>(Rect{10, 10, 300, 250}, Color::rgb255(49, 49, 53), 12);
    auto veil = std::make_shared<Swatch>(Rect{20.5, 0, 60, 300}, Color::rgb255(0, 0, 0, 0.4));
    auto flipped = std::make_shared<View>(Rect{150, 40, 200, 200});
    flipped->setFlipped(true);
    auto title = std::make_shared<Label>(Rect{0, 0, 150, 40}, "Meters and more words", 13);
    auto caption = std::make_shared<Label>(Rect{0, 100, 150, 20}, "Input 1", 11);
    auto note = std::make_shared<Label>(Rect{0, 130, 150, 40}, "A note long enough to wrap", 11);
    auto chip = std::make_shared<Swatch>(Rect{20, 60, 30, 30}, Color::rgb255(0, 229, 223), 6);
    // An opaque block reaching the flipped view's border, a bar inside it on half points, and a
    // translucent shade in front of both; a faded opaque swatch, which hides nothing.
    auto block = std::make_shared<Swatch>(Rect{150, 10, 50, 180}, Color::rgb255(37, 37, 40));
    block->opaque = true;
    auto bar = std::make_shared<Swatch>(Rect{10, 20.5, 13, 100}, Color::rgb255(0, 229, 223));
    block->addSubview(bar);
    flipped->setWantsLayer(true);
    flipped->setLayerBorderWidth(3);
    flipped->setLayerBorderColor(Color::rgb255(200, 200, 0));
    auto shade = std::make_shared<Swatch>(Rect{320, 100, 60, 40}, Color::rgb255(255, 255, 255, 0.3));
    auto faded = std::make_shared<Swatch>(Rect{330, 250, 40, 40}, Color::rgb255(200, 0, 0));
    faded->opaque = true;
    faded->setAlphaValue(0.5);
    // A rounded card with a background, a border and a masked corner swatch.
    auto card = std::make_shared<View>(Rect{90, 262, 120, 56});
    card->setWantsLayer(true);
    card->setLayerBackgroundColor(Color::rgb255(70, 70, 120));
    card->setLayerCornerRadius(14);
    card->setLayerBorderWidth(2);
    card->setLayerBorderColor(Color::rgb255(230, 230, 230));
    card->setLayerMasksToBounds(true);
    auto corner = std::make_shared<Swatch>(Rect{0, 0, 30, 30}, Color::rgb255(0, 160, 60));
    card->addSubview(corner);
    for (auto& v : std::vector<std::shared_ptr<View>>{title, caption, note, chip, block}) flipped->addSubview(v);
    for (auto& v : std::vector<std::shared_ptr<View>>{panel, veil, flipped, shade, faded, card}) content->addSubview(v);

    Bitmap incremental(w->frame().size);
    {
        PainterContext g(incremental);
        w->drawInto(g);
    }
    // Changes, each marking what it changed, and parts marked without a change: drawn again
    // over themselves they must come out the same.
    // Text: another size of the same words, other words, the same words in another width.
    title->fontSize = 15;
    title->setNeedsDisplay(true);
    caption->text = "Input 2";
    caption->setNeedsDisplay(true);
    note->setFrameSize({90, 40});
    chip->colour = Color::rgb255(255, 111, 0);
    chip->setNeedsDisplay(true);
    veil->setNeedsDisplayInRect({0, 100, 60, 150});
    panel->setNeedsDisplayInRect({0, 0, 20, 20});      // a rounded corner
    panel->setNeedsDisplayInRect({100, 100, 30, 30});  // the middle
    // Inside the opaque block: the bar, under the shade, under the flipped view's border.
    bar->colour = Color::rgb255(31, 255, 252);
    bar->setNeedsDisplay(true);
    block->setNeedsDisplayInRect({20, 40, 20, 30});
    block->setNeedsDisplayInRect({40, 150, 10, 20});
    faded->setNeedsDisplayInRect({10, 10, 10, 10});
    // The card: its middle, away from corners and border; a strip over its border; the swatch in
    // its masked corner.
    card->setNeedsDisplayInRect({50, 20, 20, 15});
    card->setNeedsDisplayInRect({60, 0, 10, 6});
    corner->colour = Color::rgb255(160, 0, 160);
    corner->setNeedsDisplay(true);
    {
        PainterContext g(incremental);
        w->drawInto(g, {});
    }
    // The same window drawn whole, on another thread (whose text cache is cold).
    std::optional<Bitmap> fresh;
    std::thread([&] {
        Bitmap b(w->frame().size);
        {
            PainterContext g(b);
            w->drawInto(g);
        }
        fresh.emplace(std::move(b));
    }).join();
    auto diff = firstDifference(incremental, *fresh);
    EXPECT_FALSE(diff) << "first difference at " << diff->first << ", " << diff->second;
}

// An area that an opaque view covers whole is drawn from that view up: what lies beneath it is
// hidden there. Whatever else makes the view's ancestors show through takes the drawing back to
// the window, also when it happens after the same area was drawn from the opaque view.
TEST_F(Repaint, AnAreaInsideAnOpaqueViewIsDrawnFromThatViewUp) {
    struct Views {
        std::shared_ptr<Swatch> backdrop, panel, block, bar, over;
    };
    struct Case {
        const char* what;
        std::function<void(Views&)> change;
        Rect mark;  // in the content view
        bool ancestorsDrawn;
        bool overDrawn;
    };
    const Rect insideBar{60, 40, 6, 20}, underOver{100, 80, 16, 16}, acrossEdge{110, 90, 20, 20};
    const auto roundPanel = [](Views& v) {
        v.panel->setWantsLayer(true);
        v.panel->setLayerCornerRadius(12);
        v.panel->setLayerMasksToBounds(true);
    };
    const auto overTheBar = [](Views& v) { v.over->setFrameOrigin({60, 40}); };
    const auto bringForward = [](Views& v) { v.backdrop->superview()->addSubview(v.backdrop); };
    const Case cases[] = {
        {"inside the opaque view", {}, insideBar, false, false},
        {"under a translucent view in front", {}, underOver, false, true},
        {"across the opaque view's edge", {}, acrossEdge, true, true},
        {"the view not opaque", [](Views& v) { v.block->opaque = false; }, insideBar, true, false},
        {"the opaque view faded", [](Views& v) { v.block->setAlphaValue(0.5); }, insideBar, true, false},
        {"an ancestor faded", [](Views& v) { v.panel->setAlphaValue(0.5); }, insideBar, true, false},
        {"in a corner that an ancestor rounds", roundPanel, {20, 20, 8, 8}, true, false},
        {"away from the corners an ancestor rounds", roundPanel, insideBar, false, false},
        {"a translucent view moved over it", overTheBar, insideBar, false, true},
        {"the opaque view hidden", [](Views& v) { v.block->setHidden(true); }, insideBar, true, false},
        {"brought in front of the translucent view", bringForward, underOver, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto w = window({100, 100, 400, 300});
        Views v;
        v.backdrop = std::make_shared<Swatch>(Rect{10, 10, 380, 280}, Color::rgb255(60, 60, 64));
        v.panel = std::make_shared<Swatch>(Rect{10, 10, 200, 150}, Color::rgb255(26, 26, 28));
        v.block = std::make_shared<Swatch>(Rect{0, 0, 100, 80}, Color::rgb255(37, 37, 40));
        v.block->opaque = true;
        v.bar = std::make_shared<Swatch>(Rect{40, 10, 6, 60}, Color::rgb255(0, 229, 223));
        v.over = std::make_shared<Swatch>(Rect{100, 80, 60, 40}, Color::rgb255(255, 255, 255, 0.4));
        v.block->addSubview(v.bar);
        v.panel->addSubview(v.block);
        v.backdrop->addSubview(v.panel);
        w->contentView()->addSubview(v.backdrop);
        w->contentView()->addSubview(v.over);
        Bitmap bmp(w->frame().size);
        auto drawMarked = [&] {
            w->contentView()->setNeedsDisplayInRect(c.mark);
            PainterContext g(bmp);
            w->drawInto(g, {});
        };
        {
            PainterContext g(bmp);
            w->drawInto(g);
        }
        // The area drawn once as the views first stood, then changed, and drawn whole.
        drawMarked();
        if (c.change) c.change(v);
        {
            PainterContext g(bmp);
            w->drawInto(g);
        }
        const int before[] = {v.backdrop->draws, v.panel->draws, v.block->draws, v.bar->draws, v.over->draws};
        drawMarked();
        const bool blockShows = !v.block->isHidden();
        EXPECT_EQ(v.backdrop->draws > before[0], c.ancestorsDrawn);
        EXPECT_EQ(v.panel->draws > before[1], c.ancestorsDrawn);
        EXPECT_EQ(v.block->draws > before[2], blockShows);
        EXPECT_EQ(v.bar->draws > before[3], c.mark == insideBar && blockShows);
        EXPECT_EQ(v.over->draws > before[4], c.overDrawn);
        // Drawn again over itself, nothing changes: nothing translucent was laid on twice.
        Bitmap fresh(w->frame().size);
        {
            PainterContext g(fresh);
            w->drawInto(g);
        }
        auto diff = firstDifference(bmp, fresh);
        EXPECT_FALSE(diff) << "first difference at " << diff->first << ", " << diff->second;
    }
}

TEST_F(Repaint, TallTranslucentFillsAndImagesShowNoSeams) {
    // An image with a different colour on each of its 200 rows.
    Bitmap source({3, 200});
    {
        PainterContext g(source);
        for (int row = 0; row < 200; ++row) {
            g.setFillColor(Color::rgb255(row, 255 - row, 40));
            g.fillRect({0, 199.0 - row, 3, 1});  // y-up: row 0 is the top
        }
    }
    const Image image = source.toImage();
    Bitmap out({40, 300});
    PainterContext g(out);
    g.setFillColor(Color::white());
    g.fillRect({0, 0, 40, 300});
    g.setFillColor(Color::rgb255(0, 0, 0, 0.5));
    g.fillRect({0.5, 0, 10, 300});
    g.drawImage(image, {20, 50, 3, 200});
    const Color half = out.pixel(5, 0);
    ASSERT_TRUE(near(half, Color::rgb255(128, 128, 128))) << half.describe();
    for (int y = 0; y < 300; ++y) ASSERT_TRUE(near(out.pixel(5, y), half)) << y;
    for (int row = 0; row < 200; ++row) ASSERT_TRUE(near(out.pixel(21, 50 + row), Color::rgb255(row, 255 - row, 40))) << row;
}
