#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "control/binding/ButtonBinding.h"
#include "control/binding/FieldBinding.h"
#include "control/binding/MenuBinding.h"
#include "control/binding/SliderBinding.h"
#include "control/binding/TextBinding.h"
#include "control/binding/tests/FakeCallbacks.h"
#include "control/toolkit/BlockStyle.h"
#include "control/toolkit/CustomButton.h"
#include "control/toolkit/CustomMenuButton.h"
#include "control/toolkit/CustomSlider.h"
#include "control/toolkit/CustomTextView.h"
#include "control/toolkit/ToolkitResources.h"
#include "control/toolkit/ValueDisplay.h"
#include "control/toolkit/tests/ToolkitTestSupport.h"

namespace zelmar::test {
namespace {

// Another setting of the unit that a control's rule reads (unity gain, the output mode): it
// answers yes, no or nothing (it cannot be read), and reports its changes.
struct FakeSetting : FakeCallbacks {
    std::optional<bool> answer = true;
    std::function<std::optional<bool>()> rule() {
        return [this] { return answer; };
    }
    void report(std::optional<bool> a) {
        answer = a;
        tellAll();
    }
};

// The bound value: a level over 0...10 (a slider's position, a field's number), an on/off state
// for a button, a choice for a menu.
struct FakeLevel : FakeCallbacks {
    std::optional<double> held = 5.0;
    int writes = 0;
    std::optional<double> value() const { return held; }
    void setValue(std::optional<double> v) {
        ++writes;
        held = v;
    }
    std::optional<double> normalizedValue() const { return held ? std::optional(*held / 10) : std::nullopt; }
    void setNormalizedValue(std::optional<double> p) {
        if (p) setValue(*p * 10);
    }
    void report(double v) {
        held = v;
        tellAll();
    }
};

struct FakeChoice : FakeCallbacks, TripletPropertyProtocol {
    std::optional<int> index = 1;
    std::optional<std::vector<std::string>> selections() const override {
        return std::vector<std::string>{"+4", "-10", "Unity"};
    }
    std::optional<int> selectedIndex() const override { return index; }
    void setSelectedIndex(std::optional<int> i) { index = i; }
    void report(int i) {
        index = i;
        tellAll();
    }
};

struct FakeSwitch : FakeCallbacks {
    std::optional<bool> held = false;
    std::optional<bool> value() const { return held; }
    void setValue(bool v) { held = v; }
    void report(bool v) {
        held = v;
        tellAll();
    }
};

class DrawnControl : public ToolkitTest {};

// One rule of the model decides whether a control shows, the same for every kind of control:
// a change of the setting it reads hides and shows the control through its binding, a rule that
// cannot answer leaves it as it is, and the bound value's own report does not show a control the
// rule hides.
TEST_F(DrawnControl, ARuleOfTheModelHidesAndShowsEveryKindOfControl) {
    // A control bound under `shownWhen`, following `setting`, and a report of its own value.
    struct Bound {
        std::shared_ptr<appkit::View> control;
        std::function<void()> reportOwnValue;
        std::shared_ptr<void> value;
    };
    using Setting = std::shared_ptr<FakeSetting>;
    const auto slider = [](std::shared_ptr<CustomSlider> s) {
        return [s](const Setting& setting) {
            auto level = std::make_shared<FakeLevel>();
            SliderBinding::bind(s, BoundPosition::of(level), {.shownWhen = setting->rule()})->follow(setting);
            return Bound{s, [level] { level->report(7); }, level};
        };
    };
    struct Case {
        const char* name;
        std::function<Bound(const Setting&)> bind;
    };
    std::shared_ptr<FieldBinding> fieldBinding;  // a field's binding belongs to its block
    for (const Case& c : {
             Case{"knob", slider(std::make_shared<CustomSlider>(Rect{0, 0, 56, 57}, "gain-knob-reversed", 57))},
             Case{"fader", slider(std::make_shared<FaderSlider>(Rect{0, 0, 16, 71}, "", 49))},
             Case{"pan", slider(std::make_shared<PanSlider>(Rect{0, 0, 55, 16}, "", 49))},
             Case{"value field",
                  [&](const Setting& setting) {
                      auto level = std::make_shared<FakeLevel>();
                      auto field = std::make_shared<CustomTextView>(Rect{0, 0, 60, 16}, false);
                      fieldBinding = FieldBinding::bind(field, BoundNumber::of(level),
                                                        {.text = [](double v) { return std::to_string(v); },
                                                         .shownWhen = setting->rule()});
                      fieldBinding->follow(level);
                      fieldBinding->follow(setting);
                      return Bound{field, [level] { level->report(7); }, level};
                  }},
             Case{"switch",
                  [](const Setting& setting) {
                      auto state = std::make_shared<FakeSwitch>();
                      auto button = std::make_shared<CustomButton>(Rect{0, 0, 40, 16}, "Unity", std::nullopt);
                      ButtonBinding::bind(button, BoundState::of(state), {.shownWhen = setting->rule()})->follow(setting);
                      return Bound{button, [state] { state->report(true); }, state};
                  }},
             Case{"menu",
                  [](const Setting& setting) {
                      auto choice = std::make_shared<FakeChoice>();
                      auto menu = std::make_shared<CustomMenuButton>(Rect{0, 0, 58, 16}, "Setting", appkit::Color::black(),
                                                                     appkit::Color::white());
                      MenuBinding::bind(menu, BoundChoice::of(choice), {.shownWhen = setting->rule()})->follow(setting);
                      return Bound{menu, [choice] { choice->report(2); }, choice};
                  }},
         }) {
        SCOPED_TRACE(c.name);
        auto setting = std::make_shared<FakeSetting>();
        const auto bound = c.bind(setting);
        EXPECT_FALSE(bound.control->isHidden());
        setting->report(false);
        EXPECT_TRUE(bound.control->isHidden()) << "hidden when the rule says no";
        bound.reportOwnValue();
        EXPECT_TRUE(bound.control->isHidden()) << "its own value's report keeps the rule";
        setting->report(std::nullopt);
        EXPECT_TRUE(bound.control->isHidden()) << "a rule that cannot answer leaves it";
        setting->report(true);
        EXPECT_FALSE(bound.control->isHidden()) << "shown again";
        setting->report(std::nullopt);
        EXPECT_FALSE(bound.control->isHidden());
    }
}

// While another setting holds the level (unity gain), the knob and its value field grey through
// their bindings: the knob draws its strip's greyed form, the field grey text and no double click
// opens it. A drag on the greyed knob, or through its field, writes nothing and leaves the knob
// where the unit holds the level; ungreyed, both look as before and a drag writes from there.
TEST_F(DrawnControl, ARuleOfTheModelGreysAKnobAndItsFieldWhichRefuseADrag) {
    ASSERT_FALSE(toolkitImageOrEmpty("gain-knob-reversed-bw").isEmpty());
    auto level = std::make_shared<FakeLevel>();
    auto unity = std::make_shared<FakeSetting>();
    unity->answer = false;
    const auto levelFree = [unity] { return !unity->answer.value_or(false); };
    auto knob = std::make_shared<CustomSlider>(Rect{9, 100, 56, 57}, "gain-knob-reversed", 57);
    auto field = makeKnobValueField(knob, 0, nullptr, "labelAction:");
    auto w = windowWith(knob);
    w->contentView()->addSubview(field);
    auto knobBinding = SliderBinding::bind(knob, BoundPosition::of(level, {}, [](double v) { return std::to_string(v); }),
                                           {.enabledWhen = levelFree});
    knobBinding->follow(unity);
    auto fieldBinding = FieldBinding::bind(field, BoundNumber::of(level), {.enabledWhen = levelFree});
    fieldBinding->follow(unity);
    const auto strip = knob->capImage;
    const auto white = field->textColor();

    unity->report(true);
    EXPECT_TRUE(knob->isGreyed());
    EXPECT_EQ(knob->capImage, toolkitImageOrEmpty("gain-knob-reversed-bw"));
    EXPECT_EQ(field->textColor(), blocks::buttonText());
    EXPECT_FALSE(field->dcEditable);

    // The user's gestures: a drag on the knob, a drag on its field, a double click on the field.
    const Point onKnob{knob->frame().midX(), knob->frame().midY()};
    send(*w, EventType::LeftMouseDown, onKnob);
    drag(*w, onKnob, 0, 40);
    send(*w, EventType::LeftMouseUp, onKnob);
    const Point onField{field->frame().midX(), field->frame().midY()};
    send(*w, EventType::LeftMouseDown, onField);
    drag(*w, onField, 0, 40);
    send(*w, EventType::LeftMouseUp, onField);
    click(*w, onField, 0, 2);
    EXPECT_EQ(level->writes, 0);
    EXPECT_DOUBLE_EQ(knob->uiValue(), 0.5);
    EXPECT_DOUBLE_EQ(knob->value(), 0.5) << "nothing of the drag kept";
    EXPECT_FALSE(field->isEditable());

    // The level changes elsewhere while greyed: still greyed, showing it.
    level->report(6);
    EXPECT_TRUE(knob->isGreyed());
    EXPECT_DOUBLE_EQ(knob->uiValue(), 0.6);

    unity->report(false);
    EXPECT_FALSE(knob->isGreyed());
    EXPECT_EQ(knob->capImage, strip);
    EXPECT_EQ(field->textColor(), white);
    EXPECT_TRUE(field->dcEditable);
    // A nudge of a hundredth moves the level from what the unit holds.
    send(*w, EventType::LeftMouseDown, onKnob);
    drag(*w, onKnob, 0, 2);
    send(*w, EventType::LeftMouseUp, onKnob);
    ASSERT_TRUE(level->held);
    EXPECT_NEAR(*level->held, 6.1, 1e-9);
}

// A name field shows the unit's name through its binding, never over the user's typing; a
// typed name is written once and the field then shows what the unit holds (the old name where
// the unit refused it); a name that cannot be read leaves the field's text (`keepUnread`).
TEST_F(DrawnControl, ANameFieldShowsTheUnitsNameAndWritesATypedOne) {
    struct FakeName : FakeCallbacks {
        std::optional<std::string> held = "Vox";
        bool refuse = false;
        int writes = 0;
        std::optional<std::string> value() const { return held; }
        void setValue(const std::string& text) {
            ++writes;
            if (!refuse) held = text;
        }
        void report(std::optional<std::string> text) {
            held = std::move(text);
            tellAll();
        }
    };
    auto name = std::make_shared<FakeName>();
    auto field = std::make_shared<CustomTextView>(Rect{10, 10, 60, 16}, false);
    field->setEditable(true);
    auto w = windowWith(field);
    int ended = 0;
    auto binding = TextBinding::bind(field, BoundText::of(name), {.keepUnread = true, .endEditing = [&] {
                                         w->makeFirstResponder(nullptr);
                                         ++ended;
                                     }});
    EXPECT_EQ(field->stringValue(), "Vox");
    name->report("Kick");
    EXPECT_EQ(field->stringValue(), "Kick");
    name->report(std::nullopt);
    EXPECT_EQ(field->stringValue(), "Kick") << "an unread name leaves the text";

    // Typing: a report does not replace the text typed.
    name->report("Kick");
    ASSERT_TRUE(w->makeFirstResponder(field.get()));
    field->setStringValue("Snare");
    name->report("Tom");
    EXPECT_EQ(field->stringValue(), "Snare");
    binding->write();
    EXPECT_EQ(name->held, "Snare");
    EXPECT_EQ(ended, 1);
    EXPECT_EQ(field->stringValue(), "Snare");

    // Refused: the unit's name again at once.
    name->refuse = true;
    field->setStringValue("Hat");
    binding->write();
    EXPECT_EQ(name->writes, 2);
    EXPECT_EQ(field->stringValue(), "Snare");
}

}  // namespace
}  // namespace zelmar::test
