#include <string>
#include <vector>

#include "control/binding/FieldBinding.h"
#include "control/binding/SliderBinding.h"
#include "control/binding/tests/FakeCallbacks.h"
#include "control/toolkit/CustomSlider.h"
#include "control/toolkit/CustomTextView.h"
#include "control/toolkit/tests/ToolkitTestSupport.h"

namespace zelmar::test {
namespace {

// A number the unit keeps, which it may refuse to change; a position mapping over 0...10 for a
// knob.
struct FakeNumber : FakeCallbacks {
    std::optional<double> held = 2.0;
    bool refuse = false;
    std::vector<double> written;

    std::optional<double> value() const { return held; }
    void setValue(std::optional<double> v) {
        if (!v) return;
        written.push_back(*v);
        if (!refuse) held = v;
    }
    std::optional<double> normalizedValue() const { return held ? std::optional(*held / 10) : std::nullopt; }
    void setNormalizedValue(std::optional<double> p) { setValue(p ? std::optional(*p * 10) : std::nullopt); }
};

using Range = std::optional<std::pair<double, double>>;

TEST(TypedNumber, ReadsClampsAndRefuses) {
    struct Case {
        const char* text;
        Range range;
        std::optional<double> typed;
    };
    const Range trim = std::pair{-12.0, 12.0};
    for (const Case& c : {Case{"3.5", std::nullopt, 3.5}, Case{"40", std::nullopt, 40}, Case{"40", trim, 12},
                          Case{"-40", trim, -12}, Case{"1e1", trim, 10}, Case{"-999", std::nullopt, std::nullopt},
                          Case{"-999", trim, std::nullopt}, Case{"-999.5", trim, -12}, Case{"abc", trim, std::nullopt},
                          Case{"", trim, std::nullopt}, Case{"-", trim, std::nullopt}, Case{"nan", trim, std::nullopt},
                          Case{"inf", std::nullopt, std::nullopt},
                          // A range whose end lies below its start holds every number at its start.
                          Case{"5", std::pair{3.0, 1.0}, 3}}) {
        BoundNumber value;
        if (c.range) value.range = [r = c.range] { return r; };
        EXPECT_EQ(typedNumber(c.text, value), c.typed) << c.text;
    }
}

class FieldBindingTest : public ToolkitTest {};

// The field writes once and then shows the unit's value: as typed where accepted, the old one
// where refused or where nothing was written.
TEST_F(FieldBindingTest, WritesOnceThenShowsWhatTheUnitHolds) {
    auto value = std::make_shared<FakeNumber>();
    auto field = std::make_shared<CustomTextView>(Rect{10, 10, 60, 16}, false);
    auto w = windowWith(field);
    std::vector<std::string> moments;
    auto number = BoundNumber::of(value, [] { return Range{std::pair{0.0, 10.0}}; });
    number.model = BoundModel::of(value);  // a field that follows the value itself
    auto binding = FieldBinding::bind(field, number,
                                      {.text = [](double v) { return std::to_string(static_cast<int>(v)); },
                                       .endEditing = [&] { moments.push_back("end"); }});
    binding->afterShow([&] { moments.push_back("shown " + field->stringValue()); });
    EXPECT_EQ(field->stringValue(), "2");

    field->setStringValue("14");
    binding->write();
    EXPECT_EQ(value->written, std::vector<double>{10});
    EXPECT_EQ(moments, (std::vector<std::string>{"end", "shown 10"}));

    value->refuse = true;
    field->setStringValue("4");
    binding->write();
    EXPECT_EQ(field->stringValue(), "10") << "a refused write shows what the unit kept";
    for (const char* nothing : {"-999", "x"}) {
        field->setStringValue(nothing);
        binding->write();
        EXPECT_EQ(field->stringValue(), "10") << nothing;
    }
    EXPECT_EQ(value->written, (std::vector<double>{10, 4}));

    // The value reports a change: the field follows it.
    value->held = 7;
    value->tellAll();
    EXPECT_EQ(field->stringValue(), "7");
    value->held = std::nullopt;
    value->tellAll();
    EXPECT_EQ(field->stringValue(), "--");
}

// What depends on a value hangs off its binding: it runs after the control shows the value, so
// that what it decides (here, that the knob stays hidden) holds whatever registered first.
TEST_F(FieldBindingTest, WhatDependsOnAValueRunsAfterItsControlShowsIt) {
    auto value = std::make_shared<FakeNumber>();
    auto knob = std::make_shared<CustomSlider>(Rect{10, 10, 56, 57}, "", 57);
    auto w = windowWith(knob);
    bool hideKnob = false;
    auto binding = SliderBinding::bind(knob, BoundPosition::of(value), {});
    binding->afterShow([&] {
        if (hideKnob) knob->setHidden(true);
    });
    hideKnob = true;
    value->held = 5;
    value->tellAll();
    EXPECT_TRUE(knob->isHidden());
    EXPECT_DOUBLE_EQ(knob->uiValue(), 0.5);
    EXPECT_EQ(value->callbacks(), 1u) << "the binding is the value's one listener";
}

// A knob and its value field drawn by their bindings: the knob's text is its value's (and shows
// in the field attached to it); while another setting holds the level (`enabledWhen`) the field
// does not open for typing and a commit writes nothing; an unreadable value leaves the text
// (`keepUnread`).
TEST_F(FieldBindingTest, AKnobAndItsFieldTakeTextAndRightToWriteFromTheirBindings) {
    auto value = std::make_shared<FakeNumber>();
    auto knob = std::make_shared<CustomSlider>(Rect{10, 10, 56, 57}, "", 57);
    auto field = std::make_shared<CustomTextView_Gain>(Rect{20, 80, 36, 15}, knob, false);
    knob->setLabel(field);
    auto w = windowWith(knob);
    w->contentView()->addSubview(field);
    bool free = false;
    const auto text = [](double v) { return std::to_string(static_cast<int>(v)) + " dB"; };
    auto knobBinding = SliderBinding::bind(knob, BoundPosition::of(value, {}, text), {.enabledWhen = [&] { return free; }});
    knobBinding->follow(value);
    auto binding = FieldBinding::bind(field, BoundNumber::of(value),
                                      {.text = text,
                                       .keepUnread = true,
                                       .enabledWhen = [&] { return free; },
                                       .endEditing = [&] {
                                           field->setEditable(false);
                                           w->makeFirstResponder(nullptr);
                                       }});
    EXPECT_EQ(knob->stringValue(), "2 dB");
    EXPECT_EQ(field->stringValue(), "2 dB");
    EXPECT_FALSE(field->dcEditable);

    const Point at = field->convertPointToView({18, 7}, nullptr);
    click(*w, at, 0, 1);
    click(*w, at, 0, 2);
    EXPECT_FALSE(field->isEditable()) << "a double click opens nothing while the level is held";
    field->setStringValue("5");
    binding->write();
    EXPECT_TRUE(value->written.empty());

    free = true;
    binding->show();
    EXPECT_TRUE(field->dcEditable);
    click(*w, at, 0, 1);
    click(*w, at, 0, 2);
    EXPECT_TRUE(field->isEditable());
    field->setStringValue("5");
    binding->write();
    EXPECT_EQ(value->written, std::vector<double>{5});
    EXPECT_EQ(field->stringValue(), "5 dB");
    value->tellAll();
    EXPECT_EQ(knob->stringValue(), "5 dB");

    value->held = std::nullopt;
    value->tellAll();
    binding->show();
    EXPECT_EQ(field->stringValue(), "5 dB") << "an unreadable value leaves the text";
}

}  // namespace
}  // namespace zelmar::test
