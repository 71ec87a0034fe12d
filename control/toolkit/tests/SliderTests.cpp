/*
 * Drives rotary, fader and pan sliders through a test window and checks their value, the strip
 * frame they draw and where their caps land. The fixture builds each slider with a blank strip of
 * a chosen size and connects its change callback to one shared log. Simulated drags then move the
 * working value, while setUIValue supplies the position from the model side. Drawing is checked by
 * recording a slider and reading back its image, fill and text operations.
 */
#include <cmath>
#include <limits>

#include "control/toolkit/CustomSlider.h"
#include "control/toolkit/CustomTextView.h"
#include "control/toolkit/tests/ToolkitTestSupport.h"

namespace zelmar::test {
namespace {

// The working values a slider reported, in order.
struct SliderLog {
    std::vector<double> values;
};

class SliderTest : public ToolkitTest {
protected:
    template <typename S>
    std::shared_ptr<S> makeSlider(Rect frame, appkit::Size strip, int offset) {
        auto s = std::make_shared<S>(frame, "no-such-picture", offset);
        // The callback copies the shared pointer, so the log lives as long as any slider that
        // reports to it. Sliders made in the same test all append to this one log.
        s->onChange = [log = listener](CustomSlider& slider) { log->values.push_back(slider.value()); };
        s->capImage = appkit::Image::blank(strip);
        s->offset = offset;
        // The frame count is set by hand to match the blank strip, and the cast drops any partial
        // frame: 570 / 57 gives 10, 575 / 57 also gives 10, and 20 / 57 gives 0.
        s->positions = static_cast<int>(static_cast<float>(strip.height) / static_cast<float>(offset));
        return s;
    }
    // Press, drag by (dx, dy) points in `steps` equal moves (dy > 0 moves up), release.
    void dragOn(appkit::Window& w, Point at, double dx, double dy, int steps = 1) {
        send(w, EventType::LeftMouseDown, at);
        for (int i = 0; i < steps; ++i) drag(w, at, dx / steps, dy / steps);
        send(w, EventType::LeftMouseUp, at);
    }
    std::shared_ptr<SliderLog> listener = std::make_shared<SliderLog>();
};

TEST_F(SliderTest, KnobFrameChoiceStaysInsideTheStrip) {
    auto knob = makeSlider<CustomSlider>({0, 0, 57, 57}, {57, 570}, 57);
    EXPECT_EQ(knob->positions, 10);
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    struct Case {
        double ui;
        bool reversed;
        int frame;
    };
    // With ten frames an unreversed knob shows frame 9 at 0 and frame 0 at 1; reversing swaps the
    // ends. Values outside 0 to 1 act as the nearer end, and a NaN acts as 0 in both directions.
    // The source rectangle follows from the index, so frame 5 starts at y 285.
    for (const Case& c : std::vector<Case>{{0, false, 9}, {1, false, 0}, {0.5, false, 5}, {0.5, true, 5}, {1, true, 9},
                                           {0, true, 0}, {nan, false, 9}, {nan, true, 0}, {-0.5, false, 9},
                                           {1.7, false, 0}, {inf, false, 0}, {-inf, true, 0}, {2, true, 9}}) {
        knob->reversed = c.reversed;
        knob->setUIValue(c.ui);
        EXPECT_EQ(knob->frameIndex(), c.frame) << c.ui << " reversed " << c.reversed;
        auto images = knob->record()->operationsNamed("image");
        ASSERT_EQ(images.size(), 1u);
        EXPECT_EQ(images[0].source, (Rect{0, c.frame * 57.0, 57, 57}));
    }
    // A strip that is not a whole number of frames: the partial frame is never chosen.
    auto odd = makeSlider<CustomSlider>({0, 0, 57, 57}, {57, 575}, 57);
    EXPECT_EQ(odd->positions, 10);
    // A strip shorter than one frame still draws frame 0.
    auto tiny = makeSlider<CustomSlider>({0, 0, 57, 57}, {57, 20}, 57);
    // Here positions is 0, so an index derived from it has no valid range; frame 0 is still
    // expected.
    tiny->setUIValue(0.3);
    EXPECT_EQ(tiny->frameIndex(), 0);
}

TEST_F(SliderTest, DraggingMovesTheWorkingValueWithinItsLimits) {
    auto knob = makeSlider<CustomSlider>({10, 10, 57, 57}, {57, 570}, 57);
    auto w = windowWith(knob);
    const Point at{30, 30};
    // A rotary knob covers its range in 200 points, so each of the eight moves of 25 points adds
    // 0.125.
    dragOn(*w, at, 0, 200, 8);
    EXPECT_NEAR(knob->value(), 1.0, 1e-12);
    dragOn(*w, at, 0, 100);  // past the maximum: held there
    EXPECT_EQ(knob->value(), 1.0);
    // The 100 points dragged past the end are not remembered: 40 points down take 0.2 off 1.0
    // straight away.
    dragOn(*w, at, 0, -40);  // back down starts from the maximum
    EXPECT_NEAR(knob->value(), 0.8, 1e-12);
    // A press without movement reports once, value unchanged.
    listener->values.clear();
    // The log is cleared first because the drags above have already filled it.
    click(*w, at);
    EXPECT_EQ(listener->values, (std::vector<double>{knob->value()}));
    // A working value that is not a number starts again from the minimum.
    knob->setValue(std::numeric_limits<double>::quiet_NaN(), Notify::No);
    dragOn(*w, at, 0, 20);
    EXPECT_NEAR(knob->value(), 0.1, 1e-12);

    auto pan = makeSlider<PanSlider>({10, 100, 80, 20}, {14, 49}, 49);
    auto w2 = windowWith(pan);
    // The pan slider follows horizontal movement and needs 100 points for its range, half of what
    // the knob needs, so 30 points back gives 0.7.
    dragOn(*w2, {40, 110}, 100, 0, 4);
    EXPECT_NEAR(pan->value(), 1.0, 1e-12);
    dragOn(*w2, {40, 110}, -30, 0);
    EXPECT_NEAR(pan->value(), 0.7, 1e-12);
}

TEST_F(SliderTest, ModelPositionKeepsDragFractionsUntilItMoves) {
    auto knob = makeSlider<CustomSlider>({0, 0, 57, 57}, {57, 570}, 57);
    knob->setUIValue(0.5);
    EXPECT_EQ(knob->value(), 0.5);
    // The model still says 0.5 while the working value has crept to 0.503. Repeating the same
    // model position must not pull it back, or slow drags would lose their small steps; a
    // different position, 0.51, replaces it.
    knob->setValue(0.503, Notify::No);  // a slow drag
    knob->setUIValue(0.5);
    EXPECT_EQ(knob->value(), 0.503);
    knob->setUIValue(0.51);
    EXPECT_EQ(knob->value(), 0.51);
}

TEST_F(SliderTest, FaderAndPanPlaceTheirCaps) {
    auto fader = makeSlider<FaderSlider>({0, 0, 40, 165}, {30, 49}, 49);
    fader->faderRect = {0, 0, 30, 20};
    fader->setUIValue(0.5);
    auto rec = fader->record();
    EXPECT_TRUE(rec->operationsNamed("fillRect").empty());
    ASSERT_EQ(rec->operationsNamed("image").size(), 1u);
    // The cap can travel 165 - 20 = 145 points, and half of that, 72.5, is truncated to 72.
    EXPECT_EQ(rec->operationsNamed("image")[0].rect, (Rect{0, 72, 30, 20}));
    fader->backgroundColor = appkit::Color::rgb255(0, 206, 195);
    fader->backgroundRect = {17, 5, 6, 150};
    rec = fader->record();
    ASSERT_EQ(rec->operationsNamed("fillRect").size(), 1u);
    // The fill runs from y 5 to 74 and so ends inside the cap, which spans 72 to 92.
    EXPECT_EQ(rec->operationsNamed("fillRect")[0].rect, (Rect{17, 5, 6, 69}));
    // A NaN position must put the cap at the bottom instead of leaking into the rectangle; the
    // value is read after a drawing pass.
    fader->setUIValue(std::numeric_limits<double>::quiet_NaN());
    fader->record();
    EXPECT_EQ(fader->faderRect.origin.y, 0);

    auto pan = makeSlider<PanSlider>({0, 0, 61, 20}, {14, 49}, 49);
    pan->faderRect = {0, 0, 14, 20};
    pan->setUIValue(0.5);
    pan->backgroundColor = appkit::Color::rgb255(255, 130, 46);
    pan->backgroundRect = {0, 8, 61, 4};
    rec = pan->record();
    EXPECT_EQ(pan->faderRect.origin.x, 23);  // trunc((61 - 14) * 0.5)
    // The pan fill starts at the middle of the track, 30.5, and reaches back to the cap's left
    // edge at 23, hence the negative width of -7.5.
    EXPECT_EQ(rec->operationsNamed("fillRect")[0].rect, (Rect{30.5, 8, -7.5, 4}));
}

TEST_F(SliderTest, GainReadoutShowsTheTextAndTurnsTheKnob) {
    auto knob = makeSlider<CustomSlider>({10, 10, 57, 57}, {57, 570}, 57);
    knob->setStringValue("12.5");
    auto texts = knob->record()->operationsNamed("text");
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].text, "12.5");
    EXPECT_EQ(texts[0].rect, (Rect{0, 23.5, 57, 13}));

    auto field = std::make_shared<CustomTextView_Gain>(Rect{10, 80, 57, 16}, knob, true);
    // Attaching a label hands over the text the knob already has. From then on new strings go to
    // the field, and the knob stops drawing its own, so the number does not appear twice.
    knob->setLabel(field);
    EXPECT_EQ(field->stringValue(), "12.5");
    knob->setStringValue("-3");
    EXPECT_EQ(field->stringValue(), "-3");
    EXPECT_TRUE(knob->record()->operationsNamed("text").empty());

    auto content = std::make_shared<appkit::View>(Rect{0, 0, 200, 200});
    content->addSubview(knob);
    content->addSubview(field);
    auto w = windowWith(content);
    // The press lands on the field, not the knob, yet turns the knob by the knob's own scale: 40 /
    // 200 = 0.2. The change is reported through the knob's callback as well.
    dragOn(*w, {30, 88}, 0, 40);
    EXPECT_NEAR(knob->value(), 0.2, 1e-12);
    EXPECT_FALSE(listener->values.empty());

    // A field built with a null knob must accept the same drag without effect, leaving the first
    // knob at 0.2.
    auto lone = std::make_shared<CustomTextView_Gain>(Rect{100, 80, 57, 16}, nullptr, false);
    content->addSubview(lone);
    dragOn(*w, {120, 88}, 0, 40);
    EXPECT_NEAR(knob->value(), 0.2, 1e-12);
}

}  // namespace
}  // namespace zelmar::test
