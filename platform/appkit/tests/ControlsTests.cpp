/*
 * Drives controls the way a user would and checks what they report afterwards. Most tests put a
 * control in a window, send it mouse, key or wheel events in window coordinates, then read back
 * its state or the count of actions sent. Where a control or alert runs a modal loop, a
 * ScriptedModalResponder is given its answer beforehand, because the call that opens the loop
 * returns only once it has ended. The spinner is moved on by the fixture's clock, and the label is
 * checked through its recorded drawing operations.
 */
#include "platform/appkit/tests/Fixture.h"
#include "platform/appkit/Alert.h"
#include "platform/appkit/Button.h"
#include "platform/appkit/PopUpButton.h"
#include "platform/appkit/ProgressIndicator.h"
#include "platform/appkit/ScrollView.h"
#include "platform/appkit/TextView.h"

using namespace appkit;
using namespace appkit::test;

using Controls = AppKitTest;

// Window points count y upwards from the bottom left. The button covers x 200 to 280 and y 10 to
// 40, the check box x 10 to 260 and y 50 to 70, so (210, 20) and (15, 60) each hit one of them and
// (150, 90) hits neither.
TEST_F(Controls, ButtonsSendOnReleaseInsideAndTheDefaultButtonTakesReturn) {
    auto w = window({0, 0, 300, 100});
    auto target = std::make_shared<ApplicationDelegate>();
    int pressed = 0, toggled = 0;
    target->setActionHandler("okPressed", [&](Object*) { ++pressed; });
    target->setActionHandler("suppress:", [&](Object*) { ++toggled; });
    auto ok = Button::pushButton("OK", {200, 10, 80, 30});
    ok->setTarget(target);
    ok->setAction("okPressed");
    // This makes it the default button: Return presses it without a click, as long as it is
    // visible.
    ok->setKeyEquivalent("\r");
    auto box = Button::checkBox("Do not show this message again", {10, 50, 250, 20});
    box->setTarget(target);
    box->setAction("suppress:");
    w->contentView()->addSubview(ok);
    w->contentView()->addSubview(box);
    w->makeKeyAndOrderFront();
    click(*w, {210, 20});
    EXPECT_EQ(pressed, 1);
    mouse(*w, EventType::LeftMouseDown, {210, 20});
    mouse(*w, EventType::LeftMouseUp, {150, 90});  // released outside: no click
    EXPECT_EQ(pressed, 1);
    key(*w, KeyCode::Return, "\r");
    EXPECT_EQ(pressed, 2);
    ok->setHidden(true);
    key(*w, KeyCode::Return, "\r");
    EXPECT_EQ(pressed, 2);
    click(*w, {15, 60});
    EXPECT_EQ(box->state(), ControlState::On);
    click(*w, {15, 60});
    EXPECT_EQ(box->state(), ControlState::Off);
    // Each of the two clicks sends the action, switching off as well as on.
    EXPECT_EQ(toggled, 2);
}

TEST_F(Controls, SpinningIndicatorTurnsInTheCommonModesUntilStopped) {
    auto p = std::make_shared<ProgressIndicator>(Rect{0, 0, 32, 32});
    p->setStyle(ProgressIndicator::Style::Spinning);
    p->startAnimation();
    ScriptedModalResponder script;
    // Queued before runModal(); the half second passes while the alert is still up, so only a
    // timer that also runs in the modal mode can turn the spinner.
    script.press("OK", [&] { clock.advance(0.5); });
    Alert a;
    a.runModal();
    EXPECT_EQ(p->animationPhase(), 6);  // kept turning under the alert
    p->stopAnimation();
    const int phase = p->animationPhase();
    clock.advance(1.0);
    EXPECT_EQ(phase, p->animationPhase());
    auto bar = std::make_shared<ProgressIndicator>(Rect{0, 0, 100, 10});
    bar->setDoubleValue(42.5);
    // No range was set, so 42.5 giving 0.425 shows the default runs from 0 to 100. 250 is held at
    // the full bar, and a maximum of 0 leaves an empty range that must give 0 and not a division
    // by zero.
    EXPECT_DOUBLE_EQ(bar->fraction(), 0.425);
    bar->setDoubleValue(250);
    EXPECT_DOUBLE_EQ(bar->fraction(), 1.0);
    bar->setMaxValue(0);
    EXPECT_DOUBLE_EQ(bar->fraction(), 0.0);
}

TEST_F(Controls, TaggedPopUpSelectsExclusivelyAndAnswersZeroWithoutSelection) {
    auto w = window();
    auto pop = std::make_shared<PopUpButton>(Rect{10, 10, 150, 24});
    pop->addItemWithTitle("Facet A", 3);
    pop->addItemWithTitle("Facet C", 7);
    w->contentView()->addSubview(pop);
    w->makeKeyAndOrderFront();
    // Nothing was chosen yet: the first item added becomes the selection.
    EXPECT_EQ(pop->selectedTag(), 3);
    ScriptedModalResponder script;
    // The index counts from 0, so this picks "Facet C", and it must be set before the click opens
    // the menu.
    script.chooseMenuItem(1);
    click(*w, {20, 20});
    EXPECT_EQ(pop->selectedTag(), 7);
    EXPECT_EQ(pop->itemAt(0)->state(), ControlState::Off);
    EXPECT_EQ(pop->itemAt(1)->state(), ControlState::On);
    // Tracking the menu must leave the run loop in the mode it had before.
    EXPECT_EQ(platform::RunLoop::main().currentMode(), platform::RunLoopMode::Default);
    pop->removeAllItems();
    // A tag of 0 could also belong to an item; the index of -1 is what tells that nothing is
    // selected.
    EXPECT_EQ(pop->selectedTag(), 0);
    EXPECT_EQ(pop->indexOfSelectedItem(), -1);
}

TEST_F(Controls, ScrollViewsScrollWithinTheDocument) {
    auto w = window({0, 0, 200, 100});
    auto scroll = std::make_shared<ScrollView>(Rect{0, 0, 200, 100});
    scroll->setFlipped(true);
    scroll->setHasVerticalScroller(true);
    auto doc = std::make_shared<View>(Rect{0, 0, 185, 400});
    doc->setFlipped(true);
    scroll->setDocumentView(doc);
    w->contentView()->addSubview(scroll);
    w->makeKeyAndOrderFront();
    // 200 less the scroller's 15 leaves 185.
    EXPECT_EQ(scroll->contentSize(), (Size{185, 100}));  // the legacy scroller takes its room
    EXPECT_EQ(scroll->contentView()->bounds().origin, (Point{0, 0}));
    Event wheel = Event::scroll({50, 50}, 0, -30);
    w->sendEvent(wheel);
    EXPECT_EQ(scroll->contentView()->bounds().origin, (Point{0, 30}));
    scroll->contentView()->scrollToPoint({0, 1000});
    // The document is 400 high and 100 of it shows, so the origin stops at 300; the knob
    // proportion below is 100 / 400.
    EXPECT_EQ(scroll->contentView()->bounds().origin, (Point{0, 300}));
    EXPECT_DOUBLE_EQ(scroll->verticalScroller()->doubleValue(), 1.0);
    EXPECT_DOUBLE_EQ(scroll->verticalScroller()->knobProportion(), 0.25);
    EXPECT_EQ(scroll->documentVisibleRect(), Rect(0, 300, 185, 100));
    // A subview of the document under the point is hit at its scrolled place.
    auto row = std::make_shared<View>(Rect{0, 350, 185, 20});
    doc->addSubview(row);
    // Window y 45 is 55 below the top of the 100-high window; with 300 scrolled away that is
    // document y 355, inside the row's 350 to 370.
    EXPECT_EQ(w->hitTestWindowPoint({20, 45}), row.get());
    // Dragging the knob to the top scrolls back.
    const Rect knob = scroll->verticalScroller()->rectForPart(ScrollerPart::Knob);
    const Point k = scroll->verticalScroller()->convertPointToView({knob.midX(), knob.midY()}, nullptr);
    mouse(*w, EventType::LeftMouseDown, k);
    // 200 points up is farther than the track is long, so the drag also has to stop at the top and
    // keep following the pointer outside the window.
    mouse(*w, EventType::LeftMouseDragged, {k.x, k.y + 200});
    mouse(*w, EventType::LeftMouseUp, {k.x, k.y + 200});
    EXPECT_EQ(scroll->contentView()->bounds().origin, (Point{0, 0}));
}

TEST_F(Controls, TextViewLabelsDrawTheirStringInsideThePadding) {
    auto t = std::make_shared<TextView>(Rect{0, 0, 200, 40});
    t->setString("Hover Help");
    t->setFont(Font::named("Helvetica Neue", 12));
    t->setTextColor(Color::white());
    t->setBackgroundColor(Color::black());
    auto rec = t->record();
    auto texts = rec->operationsNamed("text");
    // An assertion that ends the test, since texts[0] is read next.
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].text, "Hover Help");
    // The frame starts at x 0, so the 5 is the padding alone.
    EXPECT_EQ(texts[0].rect.x(), 5);
    EXPECT_EQ(texts[0].color, Color::white());
    EXPECT_EQ(rec->operationsNamed("fillRect").front().color, Color::black());
}
