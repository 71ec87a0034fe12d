#include <cmath>
#include <limits>

#include "control/binding/SliderBinding.h"
#include "control/binding/tests/FakeCallbacks.h"
#include "control/toolkit/CustomSlider.h"
#include "control/toolkit/tests/ToolkitTestSupport.h"

namespace zelmar::test {
namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// A model value as the device model keeps one: a level within a range, a position mapping of its
// own, callbacks by name, and a unit that may refuse writes. Levels are whole numbers where
// `whole` is set.
struct FakeValue : FakeCallbacks {
    double minimum = 0, maximum = 64;
    std::optional<double> level = 32.0;
    bool whole = false;
    bool refuse = false;
    int writes = 0;

    std::optional<double> normalizedValue() const {
        if (!level || !(maximum > minimum)) return std::nullopt;
        return (*level - minimum) / (maximum - minimum);
    }
    void setNormalizedValue(std::optional<double> position) {
        if (!position) return;
        double v = minimum + *position * (maximum - minimum);
        if (whole) v = std::round(v);
        if (level && v == *level) return;  // nothing to write
        ++writes;
        if (!refuse) level = v;
    }
    // The unit reports a new level.
    void report(std::optional<double> v) {
        level = v;
        tellAll();
    }
};

enum class SliderKind { knob, fader, pan };

struct WidgetCase {
    SliderKind kind;
    const char* name;
};

// A case prints as its name, so that failures and the test list name the case, never its bytes.
void PrintTo(const WidgetCase& c, std::ostream* os) { *os << c.name; }

class SliderBindingTest : public ToolkitTest, public ::testing::WithParamInterface<WidgetCase> {
protected:
    std::shared_ptr<CustomSlider> makeSlider(SliderKind kind) {
        switch (kind) {
            case SliderKind::fader: return std::make_shared<FaderSlider>(Rect{10, 10, 16, 71}, "", 49);
            case SliderKind::pan: return std::make_shared<PanSlider>(Rect{10, 10, 55, 16}, "", 49);
            case SliderKind::knob: break;
        }
        return std::make_shared<CustomSlider>(Rect{10, 10, 57, 57}, "", 57);
    }
    std::shared_ptr<SliderBinding> bindTo(const std::shared_ptr<CustomSlider>& slider,
                                          const std::shared_ptr<FakeValue>& value, SliderBinding::Options options = {}) {
        std::weak_ptr<FakeValue> weak = value;
        auto binding = SliderBinding::bind(slider, BoundPosition::of(value, [weak] {
            auto v = weak.lock();
            return v && v->whole && v->maximum > v->minimum ? 1 / (v->maximum - v->minimum) : 0.0;
        }), std::move(options));
        binding->follow(value);
        return binding;
    }
    // A drag of the widget by a quarter of its travel, up or to the right.
    void dragQuarter(CustomSlider& slider, appkit::Window& w) {
        const Point at{slider.frame().midX(), slider.frame().midY()};
        send(w, EventType::LeftMouseDown, at);
        if (GetParam().kind == SliderKind::pan) drag(w, at, 25, 0);
        else drag(w, at, 0, 50);
        send(w, EventType::LeftMouseUp, at);
    }
};

// Every widget kind against every kind of value: what shows, what a drag writes, what the echo
// brings, what a refusal leaves.
TEST_P(SliderBindingTest, ShowsWritesAndResyncsEveryValueKind) {
    struct ValueCase {
        const char* name;
        double minimum, maximum;
        std::optional<double> level;
        bool whole, refuse;
        bool shown;            // the widget shows (else it hides)
        double position;       // what it shows
        std::optional<double> written;  // the model's level after the drag
    };
    for (const ValueCase& c : {
             ValueCase{"continuous", -60, 6, -27.0, false, false, true, 0.5, -27.0 + 0.25 * 66},
             ValueCase{"whole levels", 0, 64, 32.0, true, false, true, 0.5, 48.0},
             ValueCase{"refused", 0, 64, 16.0, false, true, true, 0.25, 16.0},
             ValueCase{"refused whole", 0, 64, 16.0, true, true, true, 0.25, 16.0},
             ValueCase{"unreadable", 0, 64, std::nullopt, false, false, false, 0, std::nullopt},
             ValueCase{"range without width", 10, 10, 10.0, false, false, false, 0, 10.0},
             ValueCase{"not a number", 0, 64, nan, false, false, false, 0, nan},
             ValueCase{"above the range", 0, 64, 80.0, false, false, true, 1, 80.0},
         }) {
        SCOPED_TRACE(c.name);
        auto value = std::make_shared<FakeValue>();
        value->minimum = c.minimum;
        value->maximum = c.maximum;
        value->level = c.level;
        value->whole = c.whole;
        value->refuse = c.refuse;
        auto slider = makeSlider(GetParam().kind);
        auto w = windowWith(slider);
        int written = 0, refused = 0;
        bindTo(slider, value, {.afterWrite = [&] { ++written; }, .refused = [&] { ++refused; }});
        EXPECT_EQ(slider->isHidden(), !c.shown);
        if (!c.shown) {
            dragQuarter(*slider, *w);
            EXPECT_EQ(value->writes, 0) << "a value that cannot be read takes no writes";
            continue;
        }
        EXPECT_DOUBLE_EQ(slider->uiValue(), c.position);
        dragQuarter(*slider, *w);
        if (c.position == 1) {
            EXPECT_EQ(value->writes, 0) << "already at the end";
            continue;
        }
        ASSERT_TRUE(value->level);
        EXPECT_DOUBLE_EQ(*value->level, *c.written);
        EXPECT_EQ(written, 2);  // the press and the drag
        if (c.refuse) {
            EXPECT_EQ(refused, 1) << "the press wrote nothing";
            EXPECT_DOUBLE_EQ(slider->value(), c.position) << "the working value returns to what the unit kept";
            EXPECT_DOUBLE_EQ(slider->uiValue(), c.position);
        } else {
            EXPECT_EQ(refused, 0);
            EXPECT_DOUBLE_EQ(slider->uiValue(), c.position) << "an accepted write waits for the echo";
            value->report(value->level);
            EXPECT_DOUBLE_EQ(slider->uiValue(), *value->normalizedValue());
        }
    }
}

// An action that writes nothing keeps nothing of itself, whatever stopped it (a level another
// setting holds, a unit that refuses, a value that could not be read): the slider shows the
// unit's value at once, and once writes go through again the next press and drag start from what
// the unit holds, never from where the stopped drag left the working value.
TEST_P(SliderBindingTest, AStoppedDragKeepsNothingOfItself) {
    struct Case {
        const char* name;
        bool greyed, refuse;
        std::optional<double> level;  // before the stopped drag
        double held;                   // what the unit holds when writes go through again
    };
    for (const Case& c : {
             Case{"greyed", true, false, 32.0, 32.0},
             Case{"refused", false, true, 32.0, 32.0},
             Case{"unreadable, then at the bottom", false, false, std::nullopt, 0.0},
         }) {
        SCOPED_TRACE(c.name);
        auto value = std::make_shared<FakeValue>();
        value->level = c.level;
        value->refuse = c.refuse;
        bool allowed = !c.greyed;
        int afterWrites = 0;
        auto slider = makeSlider(GetParam().kind);
        auto w = windowWith(slider);
        bindTo(slider, value, {.hideUnread = false, .enabledWhen = [&] { return allowed; }, .afterWrite = [&] { ++afterWrites; }});
        const double shown = slider->uiValue();
        dragQuarter(*slider, *w);
        EXPECT_EQ(value->level, c.level) << "nothing written";
        EXPECT_EQ(afterWrites, 2) << "the press and the drag";
        EXPECT_DOUBLE_EQ(slider->uiValue(), shown);
        EXPECT_DOUBLE_EQ(slider->value(), shown) << "the working value is the unit's again";

        allowed = true;
        value->refuse = false;
        value->report(c.held);
        // A nudge of a hundredth of the travel.
        const int writes = value->writes;
        const Point at{slider->frame().midX(), slider->frame().midY()};
        send(*w, EventType::LeftMouseDown, at);
        if (GetParam().kind == SliderKind::pan) drag(*w, at, 1, 0);
        else drag(*w, at, 0, 2);
        send(*w, EventType::LeftMouseUp, at);
        ASSERT_TRUE(value->level);
        EXPECT_NEAR(*value->level, c.held + 0.01 * 64, 1e-9) << "from what the unit holds";
        EXPECT_EQ(value->writes, writes + 1);
    }
}

// A write that leaves a whole-number level where it was, within one step, is a slow drag and not
// a refusal: the working value keeps its fraction until the next level is reached.
TEST_P(SliderBindingTest, SlowDragsKeepTheirFractionUntilTheNextLevel) {
    auto value = std::make_shared<FakeValue>();
    value->whole = true;
    auto slider = makeSlider(GetParam().kind);
    bindTo(slider, value);
    slider->setValue(0.5 + 0.3 / 64);
    EXPECT_EQ(*value->level, 32);
    EXPECT_DOUBLE_EQ(slider->value(), 0.5 + 0.3 / 64);
    slider->setValue(0.5 + 0.6 / 64);
    EXPECT_EQ(*value->level, 33);
    // A working value that is not a number writes nothing.
    slider->setValue(nan);
    EXPECT_EQ(*value->level, 33);
}

// The binding follows the model only while its widget lives; a widget that goes leaves nothing
// registered, and a value that goes leaves the widget hidden and writing nothing.
TEST_P(SliderBindingTest, WidgetAndValueMayGoInEitherOrder) {
    auto value = std::make_shared<FakeValue>();
    std::weak_ptr<SliderBinding> weakBinding;
    {
        auto slider = makeSlider(GetParam().kind);
        weakBinding = bindTo(slider, value);
        EXPECT_EQ(value->callbacks(), 1u);
        value->report(16.0);
        EXPECT_DOUBLE_EQ(slider->uiValue(), 0.25);
    }
    EXPECT_TRUE(weakBinding.expired());
    EXPECT_EQ(value->callbacks(), 0u) << "inert at once";
    value->report(8.0);  // nothing left to call

    auto slider = makeSlider(GetParam().kind);
    auto binding = bindTo(slider, value);
    value.reset();
    binding->show();
    EXPECT_TRUE(slider->isHidden());
    slider->setValue(0.9);  // writes nowhere
}

// Options: a knob greyed by another setting writes nothing; an unreadable value may rest at 0
// instead of hiding; the source is asked anew at each read and write.
TEST_P(SliderBindingTest, OptionsAndAChangingSource) {
    auto gain = std::make_shared<FakeValue>(), trim = std::make_shared<FakeValue>();
    trim->level = std::nullopt;
    bool useTrim = false, enabled = false;
    auto slider = makeSlider(GetParam().kind);
    auto binding = SliderBinding::bind(slider, SliderBinding::Source([&] { return BoundPosition::of(useTrim ? trim : gain); }),
                                       {.hideUnread = false, .enabledWhen = [&] { return enabled; }});
    EXPECT_DOUBLE_EQ(slider->uiValue(), 0.5);
    slider->setValue(0.75);
    EXPECT_EQ(gain->writes, 0);
    enabled = true;
    slider->setValue(0.75);
    EXPECT_EQ(*gain->level, 48);
    useTrim = true;
    binding->show();
    EXPECT_FALSE(slider->isHidden());
    EXPECT_EQ(slider->uiValue(), 0);
}

// A block's getter names the value (the entry of the mix a strip shows): asked at each read and
// write, so a new entry is shown and written at once; a block that is gone names nothing. The
// binding follows the value its source names when bound, once however often it is told to.
TEST_P(SliderBindingTest, AnOwnersGetterNamesTheValue) {
    struct Owner {
        std::shared_ptr<FakeValue> entry = std::make_shared<FakeValue>();
        std::shared_ptr<FakeValue> get() const { return entry; }
    };
    auto owner = std::make_shared<Owner>();
    auto first = owner->entry;
    auto slider = makeSlider(GetParam().kind);
    auto binding = SliderBinding::bind(slider, BoundPosition::of(std::weak_ptr<Owner>(owner), &Owner::get), {});
    EXPECT_DOUBLE_EQ(slider->uiValue(), 0.5);
    binding->follow(first);
    EXPECT_EQ(first->callbacks(), 1u);
    first->report(48.0);
    EXPECT_DOUBLE_EQ(slider->uiValue(), 0.75) << "followed from the start";
    owner->entry = std::make_shared<FakeValue>();
    owner->entry->level = 16.0;
    binding->show();
    EXPECT_DOUBLE_EQ(slider->uiValue(), 0.25);
    slider->setValue(0.75);
    EXPECT_EQ(*owner->entry->level, 48);
    EXPECT_EQ(first->writes, 0);
    owner.reset();
    binding->show();
    EXPECT_TRUE(slider->isHidden());
    slider->setValue(0.5);  // writes nowhere
}

INSTANTIATE_TEST_SUITE_P(Widgets, SliderBindingTest,
                         ::testing::Values(WidgetCase{SliderKind::knob, "knob"}, WidgetCase{SliderKind::fader, "fader"},
                                           WidgetCase{SliderKind::pan, "pan"}),
                         [](const ::testing::TestParamInfo<WidgetCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zelmar::test
