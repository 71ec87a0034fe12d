/*
 * Drives the button classes with synthetic mouse events and checks the state they end in, what
 * their click callback saw, and what they draw. The fixture's place puts a button in a window and
 * hooks the shared ClickLog to onClick; it has to run before press, release or clickAt, which act
 * on the window it stored. The log copies the button's state during the callback, so a test can
 * tell afterwards whether the state was updated before the owner was told. Drawing is checked by
 * recording a view and reading its operations back by name, in drawing order.
 */
#include <vector>

#include "control/toolkit/ButtonVariants.h"
#include "control/toolkit/CustomButton.h"
#include "control/toolkit/CustomImageButton.h"
#include "control/toolkit/RoundedRectangle.h"
#include "control/toolkit/tests/ToolkitTestSupport.h"
#include "control/toolkit/TripleCustomButton.h"

namespace zelmar::test {
namespace {

using appkit::Color;

// Records every click a button reports, with the state the button had at that moment.
struct ClickLog : std::enable_shared_from_this<ClickLog> {
    // The values are copied because the button goes on changing before a test looks at them. The
    // raw pointer serves only to compare identity and does not keep the button alive.
    struct Entry {
        bool toggleState;
        int64_t selectedIndex;
        bool pressed;
        bool doubleClick;
        uint64_t flags;
        const CustomButton* button;
    };
    std::vector<Entry> entries;
    // Runs after the entry is stored, still inside the button's callback, so a test can act on the
    // button in the middle of a click.
    std::function<void(CustomButton&)> also;
    // Becomes the button's click callback.
    void hear(CustomButton& b) {
        // The callback holds a strong reference, so the log lives at least as long as the
        // callback. shared_from_this needs a log that a shared_ptr already owns, so create logs
        // with make_shared.
        b.onClick = [self = shared_from_this()](CustomButton& clicked) { self->record(clicked); };
    }
    void record(CustomButton& b) {
        // Without a stored event the flags are logged as 0, which looks the same as a click
        // without modifiers.
        entries.push_back({b.state(), b.selectedIndex(), b.isPressed(), b.triggeredDoubleClick(),
                           b.lastEvent() ? b.lastEvent()->modifierFlags : 0, &b});
        if (also) also(b);
    }
};

class ButtonTest : public ToolkitTest {
protected:
    template <typename B>
    std::shared_ptr<B> place(std::shared_ptr<B> b) {
        // Placing a second button replaces the window, so later events go to the new button. The
        // log is shared, so its entries keep adding up across both.
        window_ = windowWith(b);
        log->hear(*b);
        return b;
    }
    void press(Point p) { send(*window_, EventType::LeftMouseDown, p); }
    void release(Point p, uint64_t flags = 0) { send(*window_, EventType::LeftMouseUp, p, flags); }
    void clickAt(Point p, uint64_t flags = 0) { click(*window_, p, flags); }

    // The fill of the button's shape and the colour of its label, as last drawn.
    static std::pair<Color, Color> looks(appkit::View& v) {
        auto rec = v.record();
        auto fills = rec->operationsNamed("fillPath");
        auto texts = rec->operationsNamed("text");
        // The first filled path is taken as the button's shape and the first text as its label.
        // When nothing was drawn the colour is clear, so a missing shape fails the comparison
        // instead of reading an empty list.
        return {fills.empty() ? Color::clear() : fills.front().color, texts.empty() ? Color::clear() : texts.front().color};
    }

    std::shared_ptr<ClickLog> log = std::make_shared<ClickLog>();
    std::shared_ptr<appkit::Window> window_;
};

TEST_F(ButtonTest, ClicksInsideNotifyAndToggleOnlyWhenAllowed) {
    auto push = place(std::make_shared<CustomButton>(Rect{10, 10, 60, 20}, "Push", std::nullopt));
    clickAt({20, 20}, Mod::Shift);
    ASSERT_EQ(log->entries.size(), 1u);
    EXPECT_FALSE(log->entries[0].toggleState);
    EXPECT_EQ(log->entries[0].flags, Mod::Shift);  // lastEvent is stored before the owner is told

    // Each click now flips the state before reporting it, so the log gets true and then false.
    push->canToggle = true;
    clickAt({20, 20});
    clickAt({20, 20});
    ASSERT_EQ(log->entries.size(), 3u);
    EXPECT_TRUE(log->entries[1].toggleState);
    EXPECT_FALSE(log->entries[2].toggleState);

    // The maximum edges are outside.
    clickAt({70, 20});
    // The frame starts at x 10 and is 60 wide, so 70 is already outside and the count stays at the
    // three earlier clicks.
    EXPECT_EQ(log->entries.size(), 3u);
}

TEST_F(ButtonTest, ReleaseOutsideCancelsTheClick) {
    auto b = place(std::make_shared<CustomButton>(Rect{10, 10, 60, 20}, "A", std::nullopt));
    b->canToggle = true;
    press({20, 20});
    EXPECT_TRUE(b->isPressed());
    // Option is held only for the release, so finding it in lastEvent shows that a cancelled click
    // still replaces the stored event.
    release({200, 200}, Mod::Option);
    EXPECT_FALSE(b->isPressed());
    EXPECT_FALSE(b->state());
    EXPECT_TRUE(log->entries.empty());
    ASSERT_TRUE(b->lastEvent());
    EXPECT_EQ(b->lastEvent()->modifierFlags, Mod::Option);
}

TEST_F(ButtonTest, NotificationSwitchesAndDeactivation) {
    auto b = place(std::make_shared<CustomButton>(Rect{10, 10, 60, 20}, "A", std::nullopt));
    b->canToggle = true;
    clickAt({20, 20});
    EXPECT_TRUE(b->state());
    ASSERT_EQ(log->entries.size(), 1u);
    EXPECT_EQ(log->entries[0].button, b.get());
    log->entries.clear();

    b->setState(true, Notify::Yes);  // already on: still told
    EXPECT_EQ(log->entries.size(), 1u);
    b->setState(false, Notify::No);
    EXPECT_EQ(log->entries.size(), 1u);
    EXPECT_FALSE(b->state());

    b->deactivateButton(true);
    // The clock moves on before the next click, so storing that event would change the timestamp.
    // An unchanged one shows that a deactivated button leaves lastEvent alone.
    const auto before = b->lastEvent()->timestamp;
    clock.advance(1.0);
    clickAt({20, 20});
    EXPECT_FALSE(b->state());
    EXPECT_EQ(b->lastEvent()->timestamp, before);
    moveTo(*window_, {20, 20});
    EXPECT_TRUE(b->isHovered());  // hovering still works
    b->deactivateButton(false);
    clickAt({20, 20});
    EXPECT_TRUE(b->state());
    // One entry comes from setState with Notify::Yes and one from the click after reactivation;
    // the click in between added none.
    EXPECT_EQ(log->entries.size(), 2u);

    // Right clicks change nothing.
    send(*window_, EventType::RightMouseDown, {20, 20});
    send(*window_, EventType::RightMouseUp, {20, 20});
    EXPECT_TRUE(b->state());
    EXPECT_EQ(log->entries.size(), 2u);
}

// A click callback that replaces itself while it runs finishes; the new one hears the next click.
TEST_F(ButtonTest, CallbackReplacedDuringAClickHearsTheNextOne) {
    auto b = place(std::make_shared<CustomButton>(Rect{10, 10, 60, 20}, "A", std::nullopt));
    auto late = std::make_shared<ClickLog>();
    // This assigns onClick while the old callback is still running. The old one must stay alive
    // until it returns, because record runs through the pointer it captured.
    log->also = [&](CustomButton& button) { late->hear(button); };
    clickAt({20, 20});
    EXPECT_EQ(log->entries.size(), 1u);
    EXPECT_TRUE(late->entries.empty());
    clickAt({20, 20});
    EXPECT_EQ(late->entries.size(), 1u);
    // The new callback takes the place of the old one and is not added to it, so the first log
    // stays at one entry.
    EXPECT_EQ(log->entries.size(), 1u);
}

TEST_F(ButtonTest, DrawnColoursFollowTheState) {
    auto b = std::make_shared<CustomButton>(Rect{0, 0, 60, 20}, "A", Color::rgb255(200, 10, 10));
    const Color on = Color::rgb255(200, 10, 10), off = Color::rgb255(62, 62, 66), hoverFill = Color::rgb255(166, 168, 171);
    const Color text = Color::calibrated255(123, 123, 137), textToggled = Color::calibrated255(56, 56, 59);
    struct Case {
        bool pressed, canToggle, toggle, hover, canHover;
        Color fill, label;
    };
    // Pressed gives the on colour even without canToggle, while a toggled state needs canToggle to
    // change the fill. The hover fill needs both hover and canHover.
    const std::vector<Case> cases = {
        {false, false, false, false, false, off, text},
        {true, false, false, false, false, on, text},
        {false, true, true, false, false, on, textToggled},
        // A shown state on a push button: resting fill, toggled label.
        {false, false, true, false, false, off, textToggled},
        {false, false, false, true, true, hoverFill, text},
        {false, false, false, true, false, off, text},
    };
    for (const auto& c : cases) {
        // One button goes through all the cases, so each round sets all five inputs and nothing
        // carries over from the case before.
        b->setPressed(c.pressed);
        b->canToggle = c.canToggle;
        b->setState(c.toggle, Notify::No);
        b->setHovered(c.hover);
        b->canHover = c.canHover;
        auto [fill, label] = looks(*b);
        EXPECT_EQ(fill, c.fill) << c.pressed << c.canToggle << c.toggle << c.hover << c.canHover;
        EXPECT_EQ(label, c.label) << c.pressed << c.canToggle << c.toggle << c.hover << c.canHover;
    }
    b->setState(false, Notify::No);
    // The loop leaves the button hovered with canHover off, so the resting colours apply;
    // deactivating draws the fill and the label at alpha 0.5.
    b->deactivateButton(true);
    auto [fill, label] = looks(*b);
    EXPECT_EQ(fill, off.withAlpha(0.5));
    EXPECT_EQ(label, text.withAlpha(0.5));

    // The label picture is drawn only where it has a place.
    b->labelImage = appkit::Image::blank({8, 8});
    b->labelImageOffset = std::nullopt;
    EXPECT_TRUE(b->record()->operationsNamed("image").empty());
    b->labelImageOffset = {3, 4};
    auto images = b->record()->operationsNamed("image");
    ASSERT_EQ(images.size(), 1u);
    // The offset gives the origin, and the picture's own size of 8 by 8 gives the width and
    // height.
    EXPECT_EQ(images[0].rect, (Rect{3, 4, 8, 8}));
}

TEST_F(ButtonTest, RoundedRectangleCorners) {
    const Rect r{10, 20, 40, 30};
    auto square = roundedRectangle(r, false, false, false, false, 5);
    ASSERT_FALSE(square.elements().empty());
    // With a square bottom-left corner the path starts and ends on the corner point itself. When
    // that corner is rounded, the start moves up the left edge by the radius, from y 20 to 25.
    EXPECT_EQ(square.elements().front().points[0], (Point{10, 20}));
    EXPECT_EQ(square.elements().back().points[0], (Point{10, 20}));
    EXPECT_EQ(square.bounds(), r);
    auto round = roundedRectangle(r, true, true, true, true, 5);
    EXPECT_EQ(round.elements().front().points[0], (Point{10, 25}));
    EXPECT_NEAR(round.bounds().width(), 40, 1e-6);
    // Only the bottom-left corner rounded: its corner point is not on the path.
    auto one = roundedRectangle(r, false, false, false, true, 5);
    // Both points lie 0.2 in from a bottom corner on each axis. The rounding cuts the left one
    // off, while the square right corner, at (50, 20), keeps its point inside.
    EXPECT_FALSE(one.containsPoint({10.2, 20.2}));
    EXPECT_TRUE(one.containsPoint({49.8, 20.2}));
}

TEST_F(ButtonTest, SoloAndMuteButtonsStepThroughTheirStates) {
    auto solo = place(std::make_shared<TripleCustomButton>(Rect{10, 10, 30, 20}, "S", std::nullopt));
    solo->styleSolo();
    solo->canToggle = true;
    // In these steps the solo button is on at indexes 1 and 3 and off at 0 and 2. A plain click
    // moves 0 to 1, 1 to 0 and 2 to 3; Control crosses between the pairs, from 0 to 2 and from 3
    // to 1.
    struct Step {
        uint64_t flags;
        int64_t index;
        bool on;
    };
    // 0 -> 1 -> 0, Control: 0 -> 2, click: 2 -> 3, Control: 3 -> 1.
    for (const Step& s : std::vector<Step>{{0, 1, true}, {0, 0, false}, {Mod::Control, 2, false}, {0, 3, true}, {Mod::Control, 1, true}}) {
        clickAt({20, 20}, s.flags);
        EXPECT_EQ(solo->selectedIndex(), s.index);
        EXPECT_EQ(solo->state(), s.on);
    }
    EXPECT_EQ(log->entries.size(), 5u);

    auto mute = std::make_shared<TripleCustomButton>(Rect{0, 0, 30, 20}, "M", std::nullopt);
    mute->styleMute();
    // The same index means different states by style: index 3 is off for a mute button, but on for
    // the solo button further down.
    mute->setSelectedIndex(3, Notify::No);
    EXPECT_FALSE(mute->state());
    auto [fill, label] = looks(*mute);
    EXPECT_EQ(fill, Color::rgb255(62, 62, 66));
    EXPECT_EQ(label, Color::rgb255(0, 206, 195));  // third look: label in the on colour
    mute->setHovered(true);
    EXPECT_EQ(looks(*mute).first, Color::rgb255(62, 62, 66));  // no hover fill at index 2 or 3
    solo->setSelectedIndex(3, Notify::No);
    EXPECT_TRUE(solo->state());
    EXPECT_EQ(looks(*solo).first, Color::rgb255(255, 130, 46));
    // Still the five clicks from the steps above, because both setSelectedIndex calls passed
    // Notify::No.
    EXPECT_EQ(log->entries.size(), 5u);

    // A Control-click on a mute button is a plain click; without canToggle nothing changes but
    // the listeners are told.
    auto m2 = place(std::make_shared<TripleCustomButton>(Rect{10, 10, 30, 20}, "M", std::nullopt));
    m2->styleMute();
    m2->canToggle = true;
    clickAt({20, 20}, Mod::Control);
    EXPECT_TRUE(m2->state());
    // The state turned on but the index stayed at 0, where the same Control-click took the solo
    // button to index 2.
    EXPECT_EQ(m2->selectedIndex(), 0);
    m2->canToggle = false;
    clickAt({20, 20});
    EXPECT_TRUE(m2->state());
    EXPECT_EQ(log->entries.size(), 7u);
}

TEST_F(ButtonTest, SquareCircleAndDecoratedButtons) {
    auto dot = place(std::make_shared<SquareCircleButton>(Rect{10, 10, 16, 16}, Color::rgb255(255, 0, 0), Color::rgb255(0, 206, 195)));
    auto fills = dot->record()->operationsNamed("fillPath");
    ASSERT_EQ(fills.size(), 2u);
    EXPECT_EQ(fills[0].color, Color::rgb255(49, 49, 53));
    EXPECT_EQ(fills[1].color, Color::rgb255(26, 26, 28));
    // The inner shape is centred in the 16-point button: (16 - 6) / 2 gives 5 on both axes. It is
    // drawn second, over the background, and it alone is checked again after the click.
    EXPECT_EQ(fills[1].rect, (Rect{5, 5, 6, 6}));
    clickAt({18, 18});
    EXPECT_TRUE(dot->state());
    EXPECT_EQ(dot->record()->operationsNamed("fillPath")[1].color, Color::rgb255(0, 206, 195));

    auto deco = place(std::make_shared<DecoratedCustomButton>(Point{10, 10}, false, "A", Color::rgb255(1, 2, 3), Color::rgb255(9, 9, 9)));
    // Only the origin is passed in. The flag picks the size: 30 by 28 for false here, and 80 by 74
    // for true in the last check of this test.
    EXPECT_EQ(deco->frame(), (Rect{10, 10, 30, 28}));
    press({20, 20});
    EXPECT_FALSE(deco->isPressed());  // no pressed look
    release({20, 20});
    // The release still completes the click and toggles the button, although isPressed stayed
    // false throughout. Don't take isPressed as proof that a press is under way for this class.
    EXPECT_TRUE(deco->state());
    auto rects = deco->record()->operationsNamed("fillRect");
    ASSERT_EQ(rects.size(), 2u);
    EXPECT_EQ(rects[0].color, Color::rgb255(1, 2, 3));
    // 2.8 has no exact binary form, so y is compared with a tolerance.
    EXPECT_NEAR(rects[1].rect.y(), 2.8, 1e-9);
    EXPECT_EQ(rects[1].rect.size, (appkit::Size{24, 4}));
    EXPECT_EQ(rects[1].color, Color::rgb255(9, 9, 9));
    EXPECT_EQ(DecoratedCustomButton({0, 0}, true, "B", Color::black(), Color::black()).frame(), (Rect{0, 0, 80, 74}));
}

TEST_F(ButtonTest, ImageButtonMeasuresDoubleClicksAndDrawsItsImages) {
    // The interval belongs to the shared application, so the test sets its own value. Clicks 0.2
    // and 0.3 seconds apart then fall within it.
    appkit::Application::shared().setDoubleClickInterval(0.5);
    auto onImage = appkit::Image::blank({10, 10}), offImage = appkit::Image::blank({12, 8});
    // The odd width of 41 makes centring land on a half point, so the image checks below also
    // cover the rounding.
    auto b = place(std::make_shared<CustomImageButton>(Rect{10, 10, 41, 30}, Color::rgb255(20, 20, 20), onImage, offImage));
    EXPECT_TRUE(b->canToggle);
    clickAt({20, 20});
    clock.advance(0.2);
    clickAt({20, 20});
    ASSERT_EQ(log->entries.size(), 2u);
    EXPECT_TRUE(log->entries[0].toggleState);
    EXPECT_FALSE(log->entries[1].toggleState);
    EXPECT_TRUE(log->entries[1].doubleClick);
    // A release outside still counts as the previous click.
    clock.advance(1.0);
    // This press comes a full second after the last click. The release outside logs nothing, so
    // the total becomes 3 and not 4, yet the click 0.3 seconds later counts as a double click.
    press({20, 20});
    release({200, 200});
    clock.advance(0.3);
    clickAt({20, 20});
    EXPECT_EQ(log->entries.size(), 3u);
    EXPECT_TRUE(log->entries[2].doubleClick);

    // On: the on image centred at whole points, on the on colour.
    auto rec = b->record();
    ASSERT_EQ(rec->operationsNamed("image").size(), 1u);
    // Three logged clicks have left the button on. The image is 10 wide in 41, so x is 15.5
    // rounded down to 15, and y is (30 - 10) / 2 = 10.
    EXPECT_EQ(rec->operationsNamed("image")[0].rect, (Rect{15, 10, 10, 10}));
    EXPECT_EQ(rec->operationsNamed("fillPath")[0].color, Color::rgb255(123, 123, 137));
    // fakeToggle keeps the off colour; the custom stroke takes the select colour.
    b->setHovered(false);
    // The button is still on here, so the off colour below comes from fakeToggle and not from a
    // change of state.
    b->fakeToggle = true;
    b->useCustomStroke = true;
    b->buttonCustomStrokeSelect = Color::rgb255(255, 130, 46);
    rec = b->record();
    EXPECT_EQ(rec->operationsNamed("fillPath")[0].color, Color::rgb255(20, 20, 20));
    ASSERT_EQ(rec->operationsNamed("strokePath").size(), 1u);
    EXPECT_EQ(rec->operationsNamed("strokePath")[0].color, Color::rgb255(255, 130, 46));
    EXPECT_EQ(rec->operationsNamed("strokePath")[0].lineWidth, 8);
    // Off and hovered: the hover image in the off image's rectangle.
    b->setState(false, Notify::No);
    b->useCustomStroke = false;
    b->setHovered(true);
    b->buttonHoverImage = appkit::Image::blank({30, 30});
    rec = b->record();
    // The rectangle comes from the 12 by 8 off image: x is (41 - 12) / 2 = 14.5, rounded down to
    // 14, and y is 11. The hover image's own 30 by 30 size plays no part.
    EXPECT_EQ(rec->operationsNamed("image")[0].rect, (Rect{14, 11, 12, 8}));
    EXPECT_EQ(rec->operationsNamed("fillPath")[0].color, Color::rgb255(76, 76, 79));
}

TEST_F(ButtonTest, MouseDownButtonReportsPressAndRelease) {
    auto b = place(std::make_shared<CustomImageMouseDownButton>(Rect{10, 10, 30, 30}, Color::black(),
                                                                appkit::Image::blank({8, 8}), appkit::Image::blank({8, 8})));
    press({20, 20});
    release({300, 200}, Mod::Command);  // dragged off: the release is reported all the same
    // The press and the release each call onClick. The pressed flag is updated before each call,
    // so the log reads true and then false, which is how an owner tells the two apart.
    ASSERT_EQ(log->entries.size(), 2u);
    EXPECT_TRUE(log->entries[0].pressed);
    EXPECT_FALSE(log->entries[1].pressed);
    EXPECT_EQ(log->entries[1].flags, Mod::Command);
    b->setState(true, Notify::No);
    // On this class setState also drives the pressed flag, here without telling the owner.
    EXPECT_TRUE(b->isPressed());
    EXPECT_EQ(log->entries.size(), 2u);
    // The recording is thrown away; the call makes the button draw itself while on, before
    // useOnImage is read.
    b->record();
    EXPECT_TRUE(b->useOnImage);
}

}  // namespace
}  // namespace zelmar::test
