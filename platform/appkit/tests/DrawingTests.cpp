#include <gtest/gtest.h>

#include <QBackingStore>
#include <QCoreApplication>
#include <QImage>
#include <QPainter>
#include <QPalette>
#include <QRegion>
#include <QWidget>

#include <cmath>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/appkit/tests/Fixture.h"
#include "platform/appkit/Bitmap.h"
#include "platform/appkit/BezierPath.h"
#include "platform/appkit/GraphicsContext.h"
#include "platform/appkit/View.h"
#include "platform/appkit/qt/QtSupport.h"
#include "platform/appkit/qt/ShapeCache.h"

using namespace appkit;

namespace {

const Color kPanel = Color::rgb255(62, 62, 66);

class RoundedView : public View {
public:
    using View::View;
    void drawRect(const Rect& dirty) override {
        dirtySeen = dirty;
        setFillColor(kPanel);
        fillPath(BezierPath::roundedRect(bounds(), 8, 8));
    }
    Rect dirtySeen;
};

bool near(const Color& a, const Color& b, double tol = 2.0 / 255) {
    return std::fabs(a.red() - b.red()) <= tol && std::fabs(a.green() - b.green()) <= tol &&
           std::fabs(a.blue() - b.blue()) <= tol && std::fabs(a.alpha() - b.alpha()) <= tol;
}

}  // namespace

TEST(Drawing, RoundedPathIsRecordedAndPaintedInItsColour) {
    auto v = std::make_shared<RoundedView>(Rect{0, 0, 40, 30});
    auto rec = v->record();
    auto fills = rec->operationsNamed("fillPath");
    ASSERT_EQ(fills.size(), 1u);
    EXPECT_EQ(fills[0].color, kPanel);
    EXPECT_EQ(fills[0].rect, Rect(0, 0, 40, 30));
    EXPECT_EQ(v->dirtySeen, Rect(0, 0, 40, 30));

    Bitmap bmp = v->renderToBitmap();
    const std::string png = ::testing::TempDir() + "/rounded.png";
    ASSERT_TRUE(bmp.writePNG(png));
    auto img = Image::fromFile(png);
    ASSERT_TRUE(img);
    EXPECT_EQ(img->size(), (Size{40, 30}));
    EXPECT_TRUE(near(img->pixel(20, 15), Color::rgb255(62, 62, 66))) << img->pixel(20, 15).describe();
    EXPECT_EQ(img->pixel(0, 0).alpha(), 0.0);
    EXPECT_EQ(img->pixel(39, 29).alpha(), 0.0);
}

TEST(Drawing, ArcsRunCounterClockwiseAndJoinTheCurrentPoint) {
    BezierPath p;
    p.moveTo({0, 0});
    p.appendArc({10, 10}, 10, 270, 0);  // bottom to right: a quarter, counter-clockwise
    ASSERT_GE(p.elements().size(), 3u);
    EXPECT_EQ(p.elements()[1].type, BezierPath::ElementType::LineTo);  // joined by a line
    EXPECT_NEAR(p.elements()[1].points[0].y, 0, 1e-9);
    const Point end = *p.currentPoint();
    EXPECT_NEAR(end.x, 20, 1e-9);
    EXPECT_NEAR(end.y, 10, 1e-9);
    const Rect b = p.bounds();
    EXPECT_NEAR(b.maxX(), 20, 1e-6);
    EXPECT_NEAR(b.minY(), 0, 1e-6);
    EXPECT_LE(b.maxY(), 10 + 1e-6);  // a quarter only, not the long way round
    // Clockwise flag takes the long way.
    BezierPath q;
    q.appendArc({10, 10}, 10, 270, 0, true);
    EXPECT_NEAR(q.bounds().maxY(), 20, 1e-6);
}

TEST(Drawing, FreshContextFillsBlackAndClipsViewsToTheirBounds) {
    class Plain : public View {
    public:
        using View::View;
        void drawRect(const Rect& r) override { rectFill(r.insetBy(-20, -20)); }
    };
    auto parent = std::make_shared<View>(Rect{0, 0, 60, 60});
    auto child = std::make_shared<Plain>(Rect{10, 10, 20, 20});
    parent->addSubview(child);
    auto rec = parent->record();
    auto fills = rec->operationsNamed("fillRect");
    ASSERT_EQ(fills.size(), 1u);
    EXPECT_EQ(fills[0].color, Color::black());
    Bitmap bmp = parent->renderToBitmap();
    EXPECT_EQ(bmp.colorAt({20, 20}).alpha(), 1.0);
    EXPECT_EQ(bmp.colorAt({5, 5}).alpha(), 0.0);  // outside the child's bounds: clipped
}

TEST(Drawing, LayerBackgroundUnderDrawingSubviewsOverParentBorderOnTop) {
    class Filler : public View {
    public:
        Filler(Rect f, Color c) : View(f), c_(c) {}
        void drawRect(const Rect& r) override {
            setFillColor(c_);
            rectFill(r);
        }
        Color c_;
    };
    auto parent = std::make_shared<Filler>(Rect{0, 0, 100, 100}, Color::rgb255(255, 0, 0, 0.5));
    parent->setLayerBackgroundColor(Color::rgb255(0, 0, 255));
    parent->setLayerBorderWidth(1);
    parent->setLayerBorderColor(Color::rgb255(0, 255, 0));
    auto child = std::make_shared<Filler>(Rect{40, 40, 20, 20}, Color::rgb255(255, 255, 255));
    parent->addSubview(child);
    auto rec = parent->record();
    std::vector<std::string> order;
    for (auto& op : rec->operations())
        if (op.op != "clip") order.push_back(op.op + op.color.describe());
    ASSERT_EQ(order.size(), 4u);
    EXPECT_EQ(order[0], "fillRect" + Color::rgb255(0, 0, 255).describe());
    EXPECT_EQ(order[1], "fillRect" + Color::rgb255(255, 0, 0, 0.5).describe());
    EXPECT_EQ(order[2], "fillRect" + Color::rgb255(255, 255, 255).describe());
    EXPECT_EQ(order[3], "strokePath" + Color::rgb255(0, 255, 0).describe());
}

TEST(Drawing, TextStartsAtTheTopAndImagesStayUprightInFlippedViews) {
    // A two-colour image: top half red, bottom half blue (in its own y-up space, red is the upper half).
    Bitmap src({4, 4});
    {
        PainterContext g(src);
        g.setFillColor(Color::rgb255(0, 0, 255));
        g.fillRect({0, 0, 4, 2});
        g.setFillColor(Color::rgb255(255, 0, 0));
        g.fillRect({0, 2, 4, 2});
    }
    const Image img = src.toImage();
    class Drawer : public View {
    public:
        Drawer(Rect f, bool flipped, Image i) : View(f), img_(std::move(i)) { setFlipped(flipped); }
        void drawRect(const Rect&) override {
            auto* g = GraphicsContext::current();
            g->drawImage(img_, {0, 0, 40, 40});
            // Only the lower half of the image (y-up source rectangle) into the right half.
            g->drawImage(img_, {40, 0, 40, 40}, {0, 0, 4, 2});
        }
        Image img_;
    };
    for (bool flipped : {false, true}) {
        auto v = std::make_shared<Drawer>(Rect{0, 0, 80, 40}, flipped, img);
        Bitmap out = v->renderToBitmap();
        // Pixel rows count from the top: red on top in both orientations.
        EXPECT_TRUE(near(out.pixel(20, 5), Color::rgb255(255, 0, 0))) << flipped;
        EXPECT_TRUE(near(out.pixel(20, 35), Color::rgb255(0, 0, 255))) << flipped;
        EXPECT_TRUE(near(out.pixel(60, 5), Color::rgb255(0, 0, 255))) << flipped;
        EXPECT_TRUE(near(out.pixel(60, 35), Color::rgb255(0, 0, 255))) << flipped;
    }

    class Texter : public View {
    public:
        Texter(Rect f, bool flipped) : View(f) { setFlipped(flipped); }
        void drawRect(const Rect&) override {
            TextAttributes a;
            a.font = Font::named("Helvetica Neue", 14);
            a.color = Color::white();
            // In both orientations the rectangle covers the upper 20 points of the view.
            drawString("Hg", isFlipped() ? Rect{0, 0, 100, 20} : Rect{0, 30, 100, 20}, a);
        }
    };
    for (bool flipped : {false, true}) {
        Bitmap out = std::make_shared<Texter>(Rect{0, 0, 100, 50}, flipped)->renderToBitmap();
        int inkTop = -1, inkBottom = -1;
        for (int y = 0; y < 50; ++y)
            for (int x = 0; x < 100; ++x)
                if (out.pixel(x, y).alpha() > 0.5) {
                    if (inkTop < 0) inkTop = y;
                    inkBottom = y;
                }
        EXPECT_GE(inkTop, 0) << flipped;
        EXPECT_LT(inkTop, 8) << flipped;      // starts at the top
        EXPECT_LT(inkBottom, 21) << flipped;  // inside the 20-point rectangle
    }
}

// A view drawn on its own into a bitmap looks as it does in its window, whichever of it and its
// superviews are flipped.
class RenderedAlone : public test::AppKitTest {};

TEST_F(RenderedAlone, LooksAsInItsWindowInFlippedAndUnflippedSuperviews) {
    // Grey, a red band along the top edge and a blue square in the top-left corner.
    class Marked : public View {
    public:
        Marked(Rect f, bool flipped) : View(f) { setFlipped(flipped); }
        void drawRect(const Rect&) override {
            const Rect b = bounds();
            const double top = isFlipped() ? 0 : b.height() - 8;
            setFillColor(Color::rgb255(40, 40, 40));
            rectFill(b);
            setFillColor(Color::rgb255(255, 0, 0));
            rectFill({0, top, b.width(), 8});
            setFillColor(Color::rgb255(0, 0, 255));
            rectFill({0, top, 8, 8});
        }
    };
    for (int orientations = 0; orientations < 8; ++orientations) {
        const bool outerFlipped = orientations & 4, parentFlipped = orientations & 2, flipped = orientations & 1;
        SCOPED_TRACE(std::to_string(outerFlipped) + std::to_string(parentFlipped) + std::to_string(flipped));
        auto w = window({100, 100, 200, 150});
        auto outer = std::make_shared<View>(Rect{5, 8, 180, 130});
        outer->setFlipped(outerFlipped);
        auto parent = std::make_shared<View>(Rect{20, 12, 140, 100});
        parent->setFlipped(parentFlipped);
        auto view = std::make_shared<Marked>(Rect{10, 15, 60, 40}, flipped);
        parent->addSubview(view);
        outer->addSubview(parent);
        w->contentView()->addSubview(outer);

        const Bitmap alone = view->renderToBitmap();
        ASSERT_EQ(alone.pixelWidth(), 60);
        ASSERT_EQ(alone.pixelHeight(), 40);
        EXPECT_TRUE(near(alone.pixel(2, 2), Color::rgb255(0, 0, 255))) << alone.pixel(2, 2).describe();
        EXPECT_TRUE(near(alone.pixel(30, 2), Color::rgb255(255, 0, 0))) << alone.pixel(30, 2).describe();
        EXPECT_TRUE(near(alone.pixel(30, 37), Color::rgb255(40, 40, 40))) << alone.pixel(30, 37).describe();

        // Point by point against the window's drawing (both in y-up base space).
        const Bitmap screen = w->renderToBitmap();
        const Rect at = view->convertRectToView(view->bounds(), nullptr);
        int differ = 0;
        for (double y = 0.5; y < 40; ++y)
            for (double x = 0.5; x < 60; ++x)
                if (!near(alone.colorAt({x, y}), screen.colorAt({at.x() + x, at.y() + y}))) ++differ;
        EXPECT_EQ(differ, 0);
    }
}

// Cached shapes stay under the rows at which Qt blends an image on its thread pool: what counts
// is the image made (the outline, the stroke's reach and a pixel to spare), not the outline.
TEST(Drawing, ShapeCacheTakesOnlyShapesWhoseImageStaysUnderTheRowLimit) {
    QImage target(300, 200, QImage::Format_ARGB32_Premultiplied);
    target.fill(Qt::black);
    QPainter painter(&target);
    // A rectangle stroked 2 wide reaches 5 pixels past its outline on each side.
    for (const auto& [height, cached] : {std::pair{53.0, true}, std::pair{54.0, false}}) {
        SCOPED_TRACE(height);
        const BezierPath outline = BezierPath::rect({10, 10, 100, height});
        EXPECT_EQ(qt::drawCachedShape(painter, QTransform(), outline, Qt::white, 2.0), cached);
    }
}

TEST(Drawing, MissingImageNamesAreAbsentAndFilesAreFound) {
    EXPECT_FALSE(Image::named("no-such-image-anywhere"));
    EXPECT_FALSE(Image::named("../etc/passwd"));
    const std::string dir = ::testing::TempDir() + "/appkit-images";
    std::filesystem::create_directories(dir);
    Bitmap b({8, 6});
    b.fill(Color::rgb255(10, 20, 30));
    ASSERT_TRUE(b.writePNG(dir + "/dot-meter-off.png"));
    Bitmap b2({16, 16});
    ASSERT_TRUE(b2.writePNG(dir + "/icon_app_8x8@2x.png"));
    Image::addSearchPath(dir);
    auto byBare = Image::named("dot-meter-off");
    auto byExt = Image::named("dot-meter-off.png");
    ASSERT_TRUE(byBare && byExt);
    EXPECT_EQ(byExt->size(), (Size{8, 6}));
    auto scaled = Image::named("icon_app_8x8@2x");
    ASSERT_TRUE(scaled);
    EXPECT_EQ(scaled->size(), (Size{8, 8}));
}

// A rectangle with edges between pixels: the pixels inside at full strength, each edge pixel at the
// share of it the rectangle covers, as antialiasing gives it.
TEST(Drawing, RectangleEdgesBetweenPixelsCoverTheirShareOfEachPixel) {
    Bitmap bmp({8, 6});
    PainterContext g(bmp);
    g.setFillColor(Color::black());
    g.fillRect({0, 0, 8, 6});
    // x from 1.25 to 4.5, y (up) from 0.5 to 3.75: device rows (down) from 2.25 to 5.5.
    const Rect r{1.25, 0.5, 3.25, 3.25};
    g.setFillColor(Color::white());
    g.fillRect(r);
    g.setFillColor(Color::rgb255(255, 255, 255, 0.5));
    g.fillRect({6.5, 0, 1, 6});  // half of each pixel of two columns, at half strength
    auto overlap = [](double a0, double a1, double b0, double b1) { return std::max(0.0, std::min(a1, b1) - std::max(a0, b0)); };
    for (int y = 0; y < bmp.pixelHeight(); ++y)
        for (int x = 0; x < 6; ++x) {
            const double top = 6 - r.maxY(), bottom = 6 - r.minY();
            const double share = overlap(x, x + 1, r.minX(), r.maxX()) * overlap(y, y + 1, top, bottom);
            EXPECT_NEAR(bmp.pixel(x, y).red(), share, 1.5 / 255) << x << ", " << y;
        }
    for (int y = 0; y < bmp.pixelHeight(); ++y) {
        EXPECT_NEAR(bmp.pixel(6, y).red(), 0.25, 1.5 / 255) << y;
        EXPECT_NEAR(bmp.pixel(7, y).red(), 0.25, 1.5 / 255) << y;
    }
}

// A clip to rectangles lets every kind of drawing change exactly the pixels inside it, whether
// the drawing is cut to it by hand (straight fills) or by the painter (text, images, paths,
// turned and composited fills), and it ends with the state it was set in.
TEST(Drawing, RectangleClipsHoldForEveryKindOfDrawingAndEndWithTheirState) {
    const Color backdrop = Color::rgb255(20, 20, 24), green = Color::rgb255(0, 200, 0);
    const Image picture = [] {
        Bitmap b({8, 8});
        b.fill(Color::rgb255(40, 90, 250));
        return b.toImage();
    }();
    struct Case {
        const char* what;
        std::function<void(GraphicsContext&)> draw;
    };
    const Case cases[] = {
        {"fill on whole points", [](GraphicsContext& g) { g.fillRect({-2, -1, 36, 36}); }},
        {"fill on part points", [](GraphicsContext& g) { g.fillRect({2.5, 3.25, 30.25, 25.5}); }},
        {"translucent tall fill",
         [](GraphicsContext& g) {
             g.setFillColor(Color::rgb255(255, 255, 255, 0.5));
             g.fillRect({0, -5, 40, 45});
         }},
        {"copied translucent fill on part points",
         [](GraphicsContext& g) {
             g.setFillColor(Color::rgb255(255, 255, 255, 0.5));
             g.setCompositingOperation(CompositingOperation::Copy);
             g.fillRect({1.5, 1.5, 30, 30});
         }},
        {"turned fill",
         [](GraphicsContext& g) {
             g.concat({0.8, 0.6, -0.6, 0.8, 18, 0});
             g.fillRect({0, 0, 25, 25});
         }},
        {"rounded path", [](GraphicsContext& g) { g.fillPath(BezierPath::roundedRect({2, 2, 30, 28}, 6, 6)); }},
        {"stroked path",
         [](GraphicsContext& g) {
             auto p = BezierPath::rect({4, 4, 24, 20});
             p.setLineWidth(3);
             g.strokePath(p);
         }},
        {"image", [&picture](GraphicsContext& g) { g.drawImage(picture, {3, 3, 28, 28}); }},
        {"text", [](GraphicsContext& g) { g.drawText("Clip WW", {0, 6, 40, 20}, {Font::systemFont(14)}); }},
    };
    // In the space the drawing happens in (moved by 3, 2 from the base space): the first clip,
    // and the second one inside it.
    const Rect outer{2, 3, 26, 24}, inner{6, 1, 30, 14}, greenFill{-3, 15, 40, 40};
    for (const double scale : {1.0, 2.0})
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + " at scale " + std::to_string(scale));
            auto draw = [&](Bitmap& b, bool clipped) {
                b.fill(backdrop);
                PainterContext g(b);
                g.saveGState();
                g.concat(AffineTransform::translation(3, 2));
                if (clipped) g.clipToRect(outer);
                g.saveGState();
                if (clipped) g.clipToRect(inner);
                g.setFillColor(Color::rgb255(255, 111, 0));
                // Drawn in a state saved after the clips, then again in the state they were set in.
                g.saveGState();
                c.draw(g);
                g.restoreGState();
                c.draw(g);
                g.restoreGState();
                if (clipped) {
                    // The inner clip has ended, the outer one holds (filled above what was drawn).
                    g.setFillColor(green);
                    g.fillRect(greenFill);
                }
                g.restoreGState();
                if (clipped) {
                    // Both have ended.
                    g.setFillColor(Color::black());
                    g.fillRect({0, 0, 1, 1});
                }
            };
            Bitmap whole({40, 32}, scale), clipped({40, 32}, scale);
            draw(whole, false);
            draw(clipped, true);
            // Pixel by pixel, in the base space: inside both clips the drawing as unclipped, the
            // green fill inside the outer one, the corner black, the backdrop elsewhere.
            const AffineTransform move = AffineTransform::translation(3, 2);
            const Rect moved = move.apply(outer.intersection(inner)), greenMoved = move.apply(outer.intersection(greenFill));
            int wrong = 0;
            for (int y = 0; y < clipped.pixelHeight() && wrong < 3; ++y)
                for (int x = 0; x < clipped.pixelWidth() && wrong < 3; ++x) {
                    const Point p{(x + 0.5) / scale, 32 - (y + 0.5) / scale};
                    const Color expected = p.x < 1 && p.y < 1    ? Color::black()
                                           : greenMoved.contains(p) ? green
                                           : moved.contains(p)      ? whole.pixel(x, y)
                                                                    : backdrop;
                    if (!near(clipped.pixel(x, y), expected)) {
                        ADD_FAILURE() << "pixel " << x << ", " << y << ": " << clipped.pixel(x, y).describe()
                                      << " where " << expected.describe();
                        ++wrong;
                    }
                }
        }
}

// A window's repaint area is handed to Qt as one region: built in one sweep, it must be the very
// region (the same bands and rectangles) that Qt's own joins of the rectangles give, whatever
// their overlaps, edges touching side by side or one above another, or empty ones among them.
TEST(Drawing, ARegionBuiltInOneSweepIsTheOneQtJoinsFromTheRectangles) {
    const std::vector<std::vector<QRect>> fixed = {
        {},
        {QRect(0, 0, 0, 5)},
        {QRect(3, 4, 6, 24)},
        {QRect(0, 0, 10, 10), QRect(10, 0, 10, 10)},                          // side by side: one
        {QRect(0, 0, 10, 10), QRect(0, 10, 10, 10)},                          // one above another: one
        {QRect(0, 0, 10, 10), QRect(5, 5, 10, 10), QRect(2, 2, 2, 2)},        // overlapping, one inside
        {QRect(40, 100, 6, 8), QRect(115, 104, 13, 8), QRect(190, 96, 6, 16)},  // meters' rows
        {QRect(0, 0, 30, 4), QRect(0, 8, 30, 4), QRect(10, 0, 5, 12)},        // a column joining two bars
    };
    std::vector<std::vector<QRect>> cases = fixed;
    // And many marks at random: a few to a hundred, small and large, on a small field so that
    // they meet often.
    uint32_t seed = 56;
    auto next = [&seed](int n) {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<int>((seed >> 8) % static_cast<uint32_t>(n));
    };
    for (int c = 0; c < 300; ++c) {
        std::vector<QRect> rects(static_cast<size_t>(1 + next(100)));
        for (QRect& r : rects) r = QRect(next(120), next(120), next(c % 3 == 0 ? 60 : 14), next(c % 2 == 0 ? 40 : 9));
        cases.push_back(rects);
    }
    for (const auto& rects : cases) {
        QRegion joined;
        for (const QRect& r : rects) joined += r;
        const QRegion swept = qt::regionOf(rects);
        const std::vector<QRect> got(swept.begin(), swept.end()), want(joined.begin(), joined.end());
        ASSERT_EQ(got, want) << rects.size() << " rectangles, the first " << rects.front().x() << ", "
                             << rects.front().y();
        EXPECT_EQ(swept.boundingRect(), joined.boundingRect());
        // Further work on it comes out the same.
        const QRect probe(17, 23, 50, 31);
        EXPECT_EQ(swept.intersected(probe), joined.intersected(probe));
        EXPECT_EQ(swept.subtracted(QRegion(probe)), joined.subtracted(QRegion(probe)));
    }
}

// Rectangles filled as a stack leave the pixels that filling them one after the other leaves: bars
// in columns of their own with edges between pixels, translucent layers, a clip, a flipped and
// scaled space, and stacks the painter cannot compose (columns that partly overlap, columns off
// whole pixels).
TEST(Drawing, StackedFillsLeaveThePixelsOfFillsOneAfterTheOther) {
    const Color grey = Color::rgb255(82, 82, 86), cyan = Color::rgb255(0, 229, 223), orange = Color::rgb255(255, 111, 0),
                glass = Color::rgb255(255, 255, 255, 0.4);
    struct Case {
        const char* name;
        double scale;
        bool flipped;
        std::optional<Rect> clip;
        std::vector<ColoredRect> rects;
    };
    const std::vector<Case> cases{
        {"a meter's bars", 1, true, std::nullopt,
         {{{0, 0, 6, 4}, grey}, {{0, 5, 6, 600}, grey}, {{7, 0, 6, 4}, grey}, {{7, 5, 6, 600}, grey},
          {{0, 20.3, 6, 19.7}, cyan}, {{0, 17.6, 6, 2}, orange}, {{7, 30, 6, 10}, cyan}, {{7, 12.5, 6, 2}, orange},
          {{7, 0, 6, 4}, orange}}},
        {"at twice the scale, clipped", 2, true, Rect{0, 10, 13, 14},
         {{{0, 5, 6, 600}, grey}, {{0, 20.3, 6, 19.7}, cyan}, {{0, 17.6, 6, 2}, orange}, {{7, 5, 6, 600}, grey},
          {{7, 12.25, 6, 0.5}, orange}}},
        {"translucent over nothing and over a bar", 1, false, std::nullopt,
         {{{0, 10, 6, 20}, cyan}, {{0, 5.5, 6, 30}, glass}, {{7, 2.2, 6, 0.3}, glass}, {{7, 8, 6, 3.5}, orange}}},
        {"columns that overlap", 1, true, std::nullopt, {{{0, 5, 6, 20}, grey}, {{3, 10.5, 6, 5}, cyan}}},
        {"columns off whole pixels", 1, true, std::nullopt, {{{0.5, 5, 6, 20}, grey}, {{0.5, 10.5, 6, 5}, cyan}}},
    };
    for (const auto& c : cases) {
        auto draw = [&c](bool stacked) {
            Bitmap bmp({16, 44}, c.scale);
            PainterContext g(bmp);
            g.setFillColor(Color::rgb255(10, 20, 30, 0.5));
            g.fillRect({14, 0, 2, 44});
            if (c.flipped) {
                g.translate(0, 44);
                g.scale(1, -1);
            }
            if (c.clip) g.clipToRect(*c.clip);
            if (stacked) {
                g.fillRects(c.rects);
            } else {
                for (const auto& [rect, color] : c.rects) {
                    g.setFillColor(color);
                    g.fillRect(rect);
                }
            }
            return bmp;
        };
        const Bitmap one = draw(false), stack = draw(true);
        int wrong = 0;
        for (int y = 0; y < one.pixelHeight(); ++y)
            for (int x = 0; x < one.pixelWidth(); ++x)
                if (!near(one.pixel(x, y), stack.pixel(x, y)) && wrong++ < 3)
                    ADD_FAILURE() << c.name << ": pixel " << x << ", " << y << " " << stack.pixel(x, y).describe()
                                  << " instead of " << one.pixel(x, y).describe();
    }
}

namespace {

// A widget inside a window, drawn through a painter context: on each paint, a stack of fills
// over each area `clips` names (all of it when none), or the plain grey it starts with.
class StackWidget : public QWidget {
public:
    explicit StackWidget(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_OpaquePaintEvent); }
    std::vector<Rect> clips;
    bool stacks = false;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        if (!stacks) {
            p.fillRect(rect(), QColor(82, 82, 86));
            return;
        }
        PainterContext g(&p, height());
        const std::vector<Rect> areas = clips.empty() ? std::vector<Rect>{{0, 0, 30, 30}} : clips;
        for (const Rect& area : areas) {
            g.saveGState();
            g.clipToRect(area);
            const std::vector<ColoredRect> bar{{{0, 0, 30, 30}, Color::rgb255(0, 229, 223)},
                                               {{0, 10, 30, 2}, Color::rgb255(255, 111, 0)}};
            g.fillRects(bar);
            g.restoreGState();
        }
    }
};

}  // namespace

// Stacks painted into a window's backing store change the pixels of the repainted region there,
// at the widget's place in the window, and nothing outside it: not where the stack's own clip
// reaches past the region, nor where a widget lies over the painted one.
TEST(Drawing, StacksPaintedInAWindowStayInsideTheRegionRepainted) {
    qt::ensureApplication();
    QWidget window;
    window.setAttribute(Qt::WA_OpaquePaintEvent);
    window.resize(60, 60);
    StackWidget canvas(&window);
    canvas.setGeometry(10, 20, 30, 30);
    QWidget cover(&window);  // over the canvas's right-hand third
    cover.setGeometry(30, 20, 10, 30);
    cover.setAutoFillBackground(true);
    QPalette black;
    black.setColor(QPalette::Window, Qt::black);
    cover.setPalette(black);
    window.show();
    QCoreApplication::processEvents();
    auto* store = window.backingStore();
    ASSERT_NE(store, nullptr);
    auto pixel = [&](int x, int y) { return static_cast<QImage*>(store->paintDevice())->pixel(x, y) & 0xFFFFFFu; };
    constexpr QRgb grey = 0x525256, cyan = 0x00E5DF, orange = 0xFF6F00, black24 = 0;
    ASSERT_EQ(pixel(15, 25), grey);

    // Two areas in rows of their own and one beside another: each its own clip.
    canvas.stacks = true;
    canvas.clips = {{0, 24, 6, 6}, {12, 0, 6, 14}, {2, 2, 4, 4}};
    const QRegion areas = QRegion(0, 0, 6, 6) + QRegion(12, 16, 6, 14) + QRegion(2, 24, 4, 4);
    auto expectPixels = [&](const char* step, auto expected) {
        int wrong = 0;
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 30; ++x)
                if (pixel(10 + x, 20 + y) != expected(x, y) && wrong++ < 3)
                    ADD_FAILURE() << step << ": pixel " << x << ", " << y << " is " << std::hex << pixel(10 + x, 20 + y)
                                  << " instead of " << expected(x, y);
    };
    auto afterAreas = [&](int x, int y) {
        return x >= 20 ? black24 : !areas.contains(QPoint(x, y)) ? grey : y >= 18 && y < 20 ? orange : cyan;
    };
    canvas.repaint(areas);
    expectPixels("areas", afterAreas);

    // One clip over the whole widget, the region a strip of it: the rest stays as it was.
    canvas.clips.clear();
    canvas.repaint(QRect(0, 14, 30, 10));
    expectPixels("strip", [&](int x, int y) {
        if (x < 20 && y >= 14 && y < 24) return y >= 18 && y < 20 ? orange : cyan;
        return afterAreas(x, y);
    });
}
