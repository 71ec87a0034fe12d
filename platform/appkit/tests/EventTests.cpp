/*
 * Sends synthetic mouse and key events into windows and checks which views, controllers and action
 * handlers receive them, and in what order. A typical test builds a window, adds views to its
 * content view, orders it on screen and only then sends events, mostly through the fixture's
 * helpers. LoggingView records "name:event" entries, and views given one shared log also show
 * their order relative to each other. Points are in the window's base space, with y growing
 * upwards. Active state, delegate and beep count live in the shared Application, which the fixture
 * resets around each test.
 */
#include "platform/appkit/tests/Fixture.h"
#include "platform/appkit/ViewController.h"

using namespace appkit;
using namespace appkit::test;

using Events = AppKitTest;

TEST_F(Events, TrackingAreasEnterAndExitAndRespectTheActiveState) {
    auto w = window({0, 0, 200, 100});
    auto log = std::make_shared<std::vector<std::string>>();
    auto hover = std::make_shared<LoggingView>(Rect{50, 20, 40, 40}, "hover");
    auto always = std::make_shared<LoggingView>(Rect{50, 20, 40, 40}, "always");
    // Both views write to one list, so the comparison covers the order between them as well as the
    // events each one gets. This has to come before the first event, because shareLog replaces the
    // view's own list.
    hover->shareLog(log);
    always->shareLog(log);
    w->contentView()->addSubview(hover);
    w->contentView()->addSubview(always);  // in front: it does not block the other's area
    // The two calls differ only in the options value. The checks below show the effect: after
    // setActive(false) the first view hears nothing, while the second is still told.
    hover->addTrackingArea({}, 0x241);
    always->addTrackingArea({}, 0x281);
    w->makeKeyAndOrderFront();

    // Both views span x 50...90 and y 20...60. The first point is outside, the second enters, the
    // third stays inside and must add nothing, and the fourth leaves, so four moves give one entry
    // and one exit per view.
    mouse(*w, EventType::MouseMoved, {10, 10});
    mouse(*w, EventType::MouseMoved, {60, 30});
    mouse(*w, EventType::MouseMoved, {61, 31});
    mouse(*w, EventType::MouseMoved, {150, 30});
    EXPECT_EQ(*log, (std::vector<std::string>{"hover:entered", "always:entered", "hover:exited", "always:exited"}));

    log->clear();
    // The pointer was left at (150, 30), outside both areas, so no exit is still owed when the
    // application turns inactive and the cleared log starts from a known state.
    Application::shared().setActive(false);
    mouse(*w, EventType::MouseMoved, {60, 30});
    mouse(*w, EventType::MouseMoved, {150, 30});
    EXPECT_EQ(*log, (std::vector<std::string>{"always:entered", "always:exited"}));
}

TEST_F(Events, TrackingAreasFollowTheVisibleRectAndAddUp) {
    auto w = window({0, 0, 200, 100});
    auto v = std::make_shared<LoggingView>(Rect{0, 0, 20, 20}, "v");
    w->contentView()->addSubview(v);
    v->addTrackingArea({}, 0x241);
    v->addTrackingArea({}, 0x241);  // a second area: told twice
    w->makeKeyAndOrderFront();
    mouse(*w, EventType::MouseMoved, {100, 50});
    EXPECT_TRUE(v->events().empty());
    // The view now covers x 90...110 and y 40...60, which takes in the pointer resting at (100,
    // 50). The entries must come from the move itself, since no mouse event is sent in between.
    v->setFrameOrigin({90, 40});  // the area moves with the view
    EXPECT_EQ(v->events(), (std::vector<std::string>{"v:entered", "v:entered"}));
    // No entering or leaving while a button is held.
    v->events().clear();
    mouse(*w, EventType::LeftMouseDown, {100, 50});
    mouse(*w, EventType::LeftMouseDragged, {10, 10});
    // Counting one entry rather than comparing the whole list leaves out the down, dragged and up
    // events that the view also logs.
    EXPECT_EQ(std::count(v->events().begin(), v->events().end(), "v:exited"), 0);
    mouse(*w, EventType::LeftMouseUp, {10, 10});
    // The exits held back during the drag are delivered on release, one for each of the two areas.
    EXPECT_EQ(std::count(v->events().begin(), v->events().end(), "v:exited"), 2);
}

TEST_F(Events, AVisibleRectAreaEndsWhereItsSuperviewsClipAndMovesWhenTheyScroll) {
    // A 100 x 40 view in a 50 x 40 clip at (20, 10), window x 20...120 clipped to 20...70: only
    // its part inside the clip tracks. An area of a fixed rectangle is not clipped.
    for (bool flipped : {false, true}) {
        // Names the pass in a failure message. Both inner views fill the clip's height of 40, so
        // flipping the clip changes none of the expected events.
        SCOPED_TRACE(flipped ? "flipped clip" : "unflipped clip");
        auto w = window({0, 0, 200, 100});
        auto clip = std::make_shared<LoggingView>(Rect{20, 10, 50, 40}, "clip", flipped);
        auto inner = std::make_shared<LoggingView>(Rect{0, 0, 100, 40}, "inner");
        auto fixed = std::make_shared<LoggingView>(Rect{0, 0, 100, 40}, "fixed");
        clip->addSubview(inner);
        clip->addSubview(fixed);
        w->contentView()->addSubview(clip);
        inner->addTrackingArea({}, 0x241);
        fixed->addTrackingArea({0, 0, 100, 40}, 0x41);
        w->makeKeyAndOrderFront();

        // At x 100 the pointer is past the clip's right edge at 70 but short of the views' edge at
        // 120, so only the area with the fixed rectangle reports it.
        mouse(*w, EventType::MouseMoved, {100, 30});  // beside the clip, inside both views
        EXPECT_EQ(inner->events(), std::vector<std::string>{});
        EXPECT_EQ(fixed->events(), std::vector<std::string>{"fixed:entered"});
        mouse(*w, EventType::MouseMoved, {65, 30});  // inside the clip
        EXPECT_EQ(inner->events(), std::vector<std::string>{"inner:entered"});
        // Scrolled by 60, the views lie at window x -40...60: the pointer at 65 is past the
        // inner view's visible part, at 59 inside it again.
        clip->setBoundsOrigin({60, 0});
        // The exit is caused by the scroll alone: the pointer has not moved from (65, 30), which
        // is still inside the clip but now beyond the view's right edge at 60.
        EXPECT_EQ(inner->events(), (std::vector<std::string>{"inner:entered", "inner:exited"}));
        mouse(*w, EventType::MouseMoved, {59, 30});
        EXPECT_EQ(inner->events(), (std::vector<std::string>{"inner:entered", "inner:exited", "inner:entered"}));
        mouse(*w, EventType::MouseMoved, {10, 30});  // beside the clip again, inside the view
        EXPECT_EQ(inner->events().back(), "inner:exited");
    }
}

TEST_F(Events, ClicksGoToTheFrontMostVisibleViewInFlippedAndUnflippedParents) {
    for (bool flipped : {false, true}) {
        auto w = window({0, 0, 200, 100});
        auto parent = std::make_shared<LoggingView>(Rect{0, 0, 200, 100}, "parent", flipped);
        auto log = std::make_shared<std::vector<std::string>>();
        parent->shareLog(log);
        auto back = std::make_shared<LoggingView>(Rect{10, 10, 50, 30}, "back");
        auto front = std::make_shared<LoggingView>(Rect{30, 10, 50, 30}, "front");
        auto hidden = std::make_shared<LoggingView>(Rect{0, 0, 200, 100}, "hidden");
        // The order of adding is the front-to-back order: front covers back where they overlap, at
        // x 30...60, and hidden lies over everything.
        for (auto& v : {back, front, hidden}) {
            v->shareLog(log);
            parent->addSubview(v);
        }
        // This view covers the whole parent and shares the log, so if hiding did not take it out
        // of hit testing, it would show up as the receiver of the clicks below.
        hidden->setHidden(true);
        w->contentView()->addSubview(parent);
        w->makeKeyAndOrderFront();
        // (40, y) lies in both; in a flipped parent frame y 10...40 is window y 60...90.
        const double y = flipped ? 75 : 25;
        click(*w, {40, y});
        // At x 15 only back is hit, as front starts at x 30. The next click is at a height that
        // neither of them reaches, so it falls through to the parent.
        click(*w, {15, y});
        click(*w, {40, flipped ? 25.0 : 75.0});
        EXPECT_EQ(*log, (std::vector<std::string>{"front:down", "front:up", "back:down", "back:up", "parent:down",
                                                  "parent:up"}))
            << flipped;
        // Set by the click at x 15: 15 - 10 = 5 across. Unflipped, the height is 25 - 10 = 15. In
        // the flipped parent, window y 75 is parent y 25, and the view's bottom edge is at 40, so
        // 40 - 25 = 15 again.
        EXPECT_EQ(back->lastLocal, (Point{5, 15})) << flipped;  // 15 above the bottom of an unflipped view
    }
}

TEST_F(Events, DragsAndReleaseStayWithTheViewThatTookTheMouseDown) {
    auto w = window({0, 0, 200, 100});
    auto v = std::make_shared<LoggingView>(Rect{0, 0, 50, 50}, "v");
    w->contentView()->addSubview(v);
    w->makeKeyAndOrderFront();
    mouse(*w, EventType::LeftMouseDown, {10, 10});
    // This point is outside the view, which ends at 50 both ways. The drag and the release reach
    // it only because it took the press.
    mouse(*w, EventType::LeftMouseDragged, {150, 90});
    mouse(*w, EventType::LeftMouseUp, {150, 90});
    EXPECT_EQ(v->events(), (std::vector<std::string>{"v:down", "v:dragged", "v:up"}));
}

TEST_F(Events, UnhandledRightClickReachesTheSuperview) {
    auto w = window({0, 0, 200, 100});
    auto parent = std::make_shared<LoggingView>(Rect{0, 0, 200, 100}, "parent");
    auto child = std::make_shared<LoggingView>(Rect{10, 10, 50, 50}, "child");
    // The child logs into the parent's list through a pointer whose deleter does nothing, because
    // the parent already owns that list and a normal deleter would free it twice. An event the
    // child kept for itself would then appear as "child:right" in the list checked below.
    child->shareLog(std::shared_ptr<std::vector<std::string>>(&parent->events(), [](auto*) {}));
    child->passRight = true;
    parent->addSubview(child);
    w->contentView()->addSubview(parent);
    w->makeKeyAndOrderFront();
    mouse(*w, EventType::RightMouseDown, {20, 20});
    EXPECT_EQ(parent->events(), std::vector<std::string>{"parent:right"});
}

TEST_F(Events, AMiddleClickIsAnOptionClickAndWithShiftAControlClick) {
    // For desktops whose window manager takes Alt+click and Super+click.
    struct FlagView : View {
        using View::View;
        std::vector<uint64_t> downs;
        // Only mouseDown is overridden, so an entry here also proves that the middle button
        // arrived as a left press.
        void mouseDown(Event& e) override { downs.push_back(e.modifierFlags); }
    };
    auto w = window({0, 0, 200, 100});
    auto v = std::make_shared<FlagView>(Rect{0, 0, 200, 100});
    w->contentView()->addSubview(v);
    w->makeKeyAndOrderFront();
    for (uint64_t flags : {uint64_t(0), ModifierFlags::Shift, ModifierFlags::Command}) {
        for (EventType t : {EventType::OtherMouseDown, EventType::OtherMouseUp}) {
            // These events go through the application instead of the fixture's mouse(), which
            // calls the window directly, so the window has to be filled in by hand.
            Event e = Event::mouse(t, {20, 20}, flags);
            e.window = w.get();
            Application::shared().sendEvent(e);
        }
    }
    // Without modifiers Option is added. Shift is replaced by Control and does not remain in the
    // flags. Command is kept, with Option added to it.
    EXPECT_EQ(v->downs, (std::vector<uint64_t>{ModifierFlags::Option, ModifierFlags::Control,
                                               ModifierFlags::Command | ModifierFlags::Option}));
}

TEST_F(Events, TheActivatingClickReachesOnlyViewsThatAcceptFirstMouse) {
    auto a = window(), b = window();
    auto v = std::make_shared<LoggingView>(Rect{0, 0, 100, 100}, "v");
    // LoggingView accepts the first click unless told otherwise, so the flag has to be cleared for
    // this test.
    v->firstMouse = false;
    b->contentView()->addSubview(v);
    b->orderFront();
    // Making the other window key last leaves b on screen but not key, which is what turns the
    // next click on it into an activating one.
    a->makeKeyAndOrderFront();
    click(*b, {10, 10});
    EXPECT_TRUE(b->isKeyWindow());
    // Neither half of the activating click arrives: the release is withheld along with the press.
    EXPECT_TRUE(v->events().empty());
    v->events().clear();
    click(*b, {10, 10});
    EXPECT_EQ(v->events(), (std::vector<std::string>{"v:down", "v:up"}));
}

TEST_F(Events, ActionsByNameReachTheFirstResponderThatTakesThem) {
    class Focusable : public View {
    public:
        using View::View;
        bool acceptsFirstResponder() const override { return true; }
    };
    auto w = window();
    auto outer = std::make_shared<View>(Rect{0, 0, 100, 100});
    auto inner = std::make_shared<Focusable>(Rect{0, 0, 50, 50});
    outer->addSubview(inner);
    w->contentView()->addSubview(outer);
    w->makeKeyAndOrderFront();
    ASSERT_TRUE(w->makeFirstResponder(inner.get()));
    std::vector<std::string> got;
    // The focused inner view has no handler for "copy:" yet, so the action has to climb to its
    // superview. The sender is compared to make sure it is passed on unchanged.
    outer->setActionHandler("copy:", [&](Object* sender) { got.push_back(sender == w.get() ? "outer" : "outer?"); });
    auto appDelegate = std::make_shared<ApplicationDelegate>();
    appDelegate->setActionHandler("toggleAbout:", [&](Object*) { got.push_back("delegate"); });
    Application::shared().setDelegate(appDelegate);
    EXPECT_TRUE(Application::shared().sendAction("copy:", nullptr, w.get()));
    EXPECT_TRUE(Application::shared().sendAction("toggleAbout:", nullptr, nullptr));
    // With no taker in the responder chain or the delegate, the result is false, which lets a
    // caller tell an unhandled action from a handled one.
    EXPECT_FALSE(Application::shared().sendAction("nobodyTakesThis:", nullptr, nullptr));
    // Now the inner view comes first in the chain. The final list has no second "outer", so an
    // action stops at its first taker.
    inner->setActionHandler("copy:", [&](Object*) { got.push_back("inner"); });
    EXPECT_TRUE(Application::shared().sendAction("copy:", nullptr, w.get()));
    EXPECT_EQ(got, (std::vector<std::string>{"outer", "delegate", "inner"}));
}

TEST_F(Events, KeysGoUpTheChainAndEndInABeep) {
    class KeyView : public View {
    public:
        using View::View;
        bool acceptsFirstResponder() const override { return true; }
        void keyDown(Event& e) override {
            // Only the up arrow is consumed. Other keys go to the base class, which passes them up
            // the chain.
            if (e.keyCode == KeyCode::UpArrow)
                ups++;
            else
                View::keyDown(e);
        }
        int ups = 0;
    };
    class Controller : public ViewController {
    public:
        // The base class is not called, so a key that gets here is used up and causes no beep.
        void keyDown(Event& e) override { codes.push_back(e.keyCode); }
        std::vector<int> codes;
    };
    auto w = window();
    auto v = std::make_shared<KeyView>(Rect{0, 0, 10, 10});
    w->contentView()->addSubview(v);
    w->makeKeyAndOrderFront();
    w->makeFirstResponder(v.get());
    key(*w, KeyCode::UpArrow, "\xEF\x9C\x80");
    EXPECT_EQ(v->ups, 1);
    key(*w, KeyCode::H, "h");
    EXPECT_EQ(Application::shared().beepCount(), 1);
    // A view controller in the chain takes what its view passes on.
    auto vc = std::make_shared<Controller>();
    // Tying the controller to the content view puts it in the chain above the key view, which is
    // why the next key no longer runs off the end.
    vc->setView(w->contentView());
    key(*w, KeyCode::Digit1, "1");
    EXPECT_EQ(vc->codes, std::vector<int>{KeyCode::Digit1});
    // Still the one beep from the H key.
    EXPECT_EQ(Application::shared().beepCount(), 1);
}

TEST_F(Events, KeyCodesComeFromKeyPositions) {
    EXPECT_EQ(KeyCode::fromLinuxKeyCode(2), KeyCode::Digit1);  // the "1" key, whatever the layout prints
    EXPECT_EQ(KeyCode::fromLinuxKeyCode(7), KeyCode::Digit6);
    EXPECT_EQ(KeyCode::fromLinuxKeyCode(103), KeyCode::UpArrow);
    EXPECT_EQ(KeyCode::fromLinuxKeyCode(105), KeyCode::LeftArrow);
    EXPECT_EQ(KeyCode::fromLinuxKeyCode(50), KeyCode::M);
    // The opposite lookup, from a character to a key code, which the fixture's type() relies on.
    EXPECT_EQ(KeyCode::forCharacter('T'), KeyCode::T);
    EXPECT_EQ(KeyCode::forCharacter('5'), KeyCode::Digit5);
}

TEST_F(Events, MouseMovedGoesToTheFirstResponderWhenTheWindowAsks) {
    class Tracker : public LoggingView {
    public:
        using LoggingView::LoggingView;
        bool acceptsFirstResponder() const override { return true; }
    };
    auto w = window({0, 0, 100, 100}, WindowStyle::Borderless);
    auto t = std::make_shared<Tracker>(Rect{0, 0, 10, 10}, "menu");
    w->contentView()->addSubview(t);
    w->orderFront();
    w->makeFirstResponder(t.get());
    mouse(*w, EventType::MouseMoved, {50, 50});
    // The point is inside the window but outside the 10 x 10 view, and the window has not yet
    // asked for moves, so nothing arrives.
    EXPECT_TRUE(t->events().empty());
    w->setAcceptsMouseMovedEvents(true);
    // The view has no tracking area and the point is not over it. It is told only because it is
    // the first responder.
    mouse(*w, EventType::MouseMoved, {150, -20});  // outside the window too
    EXPECT_EQ(t->events(), std::vector<std::string>{"menu:moved"});
}
