#include "platform/appkit/tests/Fixture.h"

#include <functional>
#include <utility>

using namespace appkit;
using namespace appkit::test;

using ViewTree = AppKitTest;

TEST_F(ViewTree, AddingAgainBringsToFrontAndHiddenViewsKeepTheirPlace) {
    auto parent = std::make_shared<View>(Rect{0, 0, 100, 100});
    auto a = std::make_shared<View>(Rect{0, 0, 50, 50});
    auto b = std::make_shared<View>(Rect{0, 0, 50, 50});
    parent->addSubview(a);
    parent->addSubview(b);
    EXPECT_EQ(parent->hitTest({10, 10}), b.get());
    parent->addSubview(a);
    ASSERT_EQ(parent->subviews().size(), 2u);
    EXPECT_EQ(parent->subviews().back(), a);
    EXPECT_EQ(parent->hitTest({10, 10}), a.get());
    a->setHidden(true);
    EXPECT_EQ(parent->hitTest({10, 10}), b.get());
    EXPECT_EQ(parent->subviews().size(), 2u);
    EXPECT_EQ(a->frame(), Rect(0, 0, 50, 50));
    b->removeFromSuperview();
    EXPECT_EQ(b->superview(), nullptr);
    EXPECT_EQ(parent->hitTest({10, 10}), parent.get());
    EXPECT_EQ(parent->hitTest({100, 50}), nullptr);  // the maximum edge is outside
}

TEST_F(ViewTree, ConversionsHonourFlippedAncestorsAndScrolledBounds) {
    auto w = window({0, 0, 200, 100});
    auto flipped = std::make_shared<View>(Rect{10, 10, 100, 80});
    flipped->setFlipped(true);
    auto child = std::make_shared<View>(Rect{5, 5, 20, 10});  // unflipped inside a flipped parent
    flipped->addSubview(child);
    w->contentView()->addSubview(flipped);
    // The flipped view's origin is its top-left: (10, 90) in the window.
    EXPECT_EQ(flipped->convertPointToView({0, 0}, nullptr), (Point{10, 90}));
    // The child's frame (5, 5, 20, 10) in flipped space spans window y 75...85; its origin is the lower-left.
    EXPECT_EQ(child->convertPointToView({0, 0}, nullptr), (Point{15, 75}));
    EXPECT_EQ(child->convertRectToView(child->bounds(), nullptr), Rect(15, 75, 20, 10));
    EXPECT_EQ(child->convertPointFromView({15, 75}, nullptr), (Point{0, 0}));
    // Scrolling the parent's bounds moves the child.
    flipped->setBoundsOrigin({0, 5});
    EXPECT_EQ(child->convertPointToView({0, 0}, nullptr), (Point{15, 80}));
    EXPECT_EQ(child->convertRectToScreen({0, 0, 1, 1}).origin, (Point{15, 80}));
    w->setFrameOrigin({300, 200});
    EXPECT_EQ(child->convertRectToScreen({0, 0, 1, 1}).origin, (Point{315, 280}));
}

TEST_F(ViewTree, VisibleRectIsClippedByAncestors) {
    auto parent = std::make_shared<View>(Rect{0, 0, 50, 50});
    auto child = std::make_shared<View>(Rect{30, 30, 40, 40});
    parent->addSubview(child);
    EXPECT_EQ(child->visibleRect(), Rect(0, 0, 20, 20));
    parent->setBoundsOrigin({30, 30});
    EXPECT_EQ(child->visibleRect(), Rect(0, 0, 40, 40));
}

TEST_F(ViewTree, ShowsInWindowFollowsEveryChangeThatCanHideOrBringBackAView) {
    // A strip in a scrolling column, as the mixer's: asked after every change (so that an answer
    // kept from before the change would show), and again after each change is undone.
    auto w = window({0, 0, 400, 300});
    auto column = std::make_shared<View>(Rect{10, 10, 200, 100});
    auto strip = std::make_shared<View>(Rect{20, 10, 50, 80});
    column->addSubview(strip);
    w->contentView()->addSubview(column);
    EXPECT_FALSE(strip->showsInWindow()) << "window not shown yet";
    w->orderFront();
    ASSERT_TRUE(strip->showsInWindow());
    struct Step {
        const char* what;
        std::function<void()> change, undo;
    };
    const Step steps[] = {
        {"the strip hidden", [&] { strip->setHidden(true); }, [&] { strip->setHidden(false); }},
        {"its column hidden", [&] { column->setHidden(true); }, [&] { column->setHidden(false); }},
        {"scrolled past it", [&] { column->setBoundsOrigin({100, 0}); }, [&] { column->setBoundsOrigin({0, 0}); }},
        {"moved beyond the column's edge", [&] { strip->setFrameOrigin({250, 10}); }, [&] { strip->setFrameOrigin({20, 10}); }},
        {"the column narrowed to nothing", [&] { column->setFrameSize({0, 100}); }, [&] { column->setFrameSize({200, 100}); }},
        {"the column moved out of the window", [&] { column->setFrameOrigin({500, 10}); }, [&] { column->setFrameOrigin({10, 10}); }},
        {"the strip taken out", [&] { strip->removeFromSuperview(); }, [&] { column->addSubview(strip); }},
        {"the column taken out", [&] { column->removeFromSuperview(); }, [&] { w->contentView()->addSubview(column); }},
        {"the window ordered out", [&] { w->orderOut(); }, [&] { w->orderFront(); }},
    };
    for (const auto& step : steps) {
        step.change();
        EXPECT_FALSE(strip->showsInWindow()) << step.what;
        step.undo();
        EXPECT_TRUE(strip->showsInWindow()) << step.what << ", undone";
    }
    // Partly clipped still shows; moved into another shown window, it shows there.
    column->setBoundsOrigin({60, 0});
    EXPECT_TRUE(strip->showsInWindow()) << "partly scrolled off";
    auto other = window({0, 0, 100, 100});
    other->orderFront();
    other->contentView()->addSubview(strip);
    EXPECT_TRUE(strip->showsInWindow()) << "in another window";
    other->orderOut();
    EXPECT_FALSE(strip->showsInWindow()) << "that window ordered out";
}

TEST_F(ViewTree, LayoutPassRunsParentsFirstOnlyWhereNeeded) {
    std::vector<std::string> order;
    class L : public View {
    public:
        L(std::string n, std::vector<std::string>& o) : n_(std::move(n)), o_(o) {}
        void layout() override {
            o_.push_back(n_);
            if (then) std::exchange(then, nullptr)();
        }
        std::string n_;
        std::vector<std::string>& o_;
        std::function<void()> then;
    };
    auto w = window();
    auto p = std::make_shared<L>("parent", order);
    auto c = std::make_shared<L>("child", order);
    p->addSubview(c);
    // One call lays out what is expected, in that order; the next one, nothing.
    auto expectLayout = [&](const std::vector<std::string>& expected) {
        w->layoutIfNeeded();
        EXPECT_EQ(order, expected);
        order.clear();
        w->layoutIfNeeded();
        EXPECT_TRUE(order.empty());
    };
    w->contentView()->addSubview(p);
    expectLayout({"parent", "child"});
    c->setNeedsLayout(true);
    w->renderToBitmap();
    EXPECT_EQ(order, std::vector<std::string>{"child"});

    // A view that joins the window later is laid out; a layout that asks for another one (here
    // of a view already passed) gets it in the same call.
    order.clear();
    auto late = std::make_shared<L>("late", order);
    late->then = [&] { p->setNeedsLayout(true); };
    w->contentView()->addSubview(late);
    expectLayout({"late", "parent"});
}

TEST_F(ViewTree, AutoresizingFollowsTheContentView) {
    auto w = window({0, 0, 200, 100}, WindowStyle::Titled | WindowStyle::Resizable);
    auto v = std::make_shared<View>(Rect{10, 10, 180, 80});
    v->setAutoresizingMask(unsigned(AutoresizingMask::WidthSizable) | unsigned(AutoresizingMask::HeightSizable));
    w->contentView()->addSubview(v);
    w->setContentSize({300, 150});
    EXPECT_EQ(v->frame(), Rect(10, 10, 280, 130));
}
