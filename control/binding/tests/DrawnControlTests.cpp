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
#include "control/toolkit/CustomMenuView.h"
#include "control/toolkit/CustomMenuWindow.h"
#include "control/toolkit/CustomSlider.h"
#include "control/toolkit/CustomTextView.h"
#include "control/toolkit/ToolkitResources.h"
#include "control/toolkit/ValueDisplay.h"
#include "control/toolkit/tests/ToolkitTestSupport.h"
#include "platform/appkit/Application.h"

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
    int writes = 0;
    std::optional<std::vector<std::string>> selections() const override {
        return std::vector<std::string>{"+4", "-10", "Unity"};
    }
    std::optional<int> selectedIndex() const override { return index; }
    void setSelectedIndex(std::optional<int> i) {
        ++writes;
        index = i;
    }
    void report(int i) {
        index = i;
        tellAll();
    }
};

struct FakeSwitch : FakeCallbacks {
    std::optional<bool> held = false;
    int writes = 0;
    std::optional<bool> value() const { return held; }
    void setValue(bool v) {
        ++writes;
        held = v;
    }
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

// A greyed control changes nothing, whatever the gesture and whatever its kind: each gesture a
// user can make on it, sent to its window as the window system sends it (a middle click through
// the application, as it arrives from the screen), writes neither its value nor, through a step
// over every channel (Option-Command-click, Command-click), any other; the control keeps showing
// the unit's value. A step over every channel made on a free control leaves the greyed one's
// value as it is.
TEST_F(DrawnControl, EveryGestureOnAGreyedControlWritesNothing) {
    // The setting that holds the values (unity gain): on, every control below is greyed.
    auto held = std::make_shared<FakeSetting>();
    const auto free = [held] { return !held->answer.value_or(false); };
    // A second value of the same kind on another channel, which the steps over every channel reach.
    auto other = std::make_shared<FakeLevel>();
    auto otherSwitch = std::make_shared<FakeSwitch>();
    auto otherChoice = std::make_shared<FakeChoice>();

    // One bound control: where the gestures aim (a knob and the value field under it both), what
    // its value has been written, and whether it shows the unit's value.
    struct Bound {
        std::vector<std::shared_ptr<appkit::View>> aims;
        std::function<int()> writes;
        std::function<bool()> showsTheUnit;
        std::shared_ptr<void> keep;
    };
    auto host = std::make_shared<CustomNSView>(Rect{0, 0, 400, 300});
    const auto clear = [host] {
        while (!host->subviews().empty()) {
            const auto view = host->subviews().front();
            view->removeFromSuperview();
        }
    };
    const auto textOf = [](double v) { return std::to_string(v); };
    // Every channel's level to its resting value, where the binding allows.
    const auto everyLevel = [other](const std::shared_ptr<FakeLevel>& level) {
        return [level, other](const ChangeAllowed& allowed) {
            for (const auto& l : {level, other})
                if (allowed(l.get())) l->setValue(0.0);
        };
    };
    const auto slider = [&](std::shared_ptr<CustomSlider> s, bool withField) {
        auto level = std::make_shared<FakeLevel>();
        auto binding = SliderBinding::bind(s, BoundPosition::of(level, {}, textOf),
                                           {.enabledWhen = free,
                                            .reset = [level] { level->setValue(0.0); },
                                            .resetEvery = everyLevel(level)});
        binding->follow(held);
        Bound b{{s}, [level] { return level->writes; }, [s, level] { return s->uiValue() == 0.5 && s->value() == 0.5; }, level};
        if (withField) {
            auto field = makeKnobValueField(s, 0, host, "commit:");
            auto fieldBinding = FieldBinding::bind(field, BoundNumber::of(level), {.enabledWhen = free});
            fieldBinding->follow(held);
            host->setActionHandler("commit:", [fieldBinding](appkit::Object*) { fieldBinding->write(); });
            b.aims.push_back(field);
            b.keep = std::make_shared<std::pair<std::shared_ptr<void>, std::shared_ptr<void>>>(level, fieldBinding);
        }
        return b;
    };
    struct Case {
        const char* kind;
        std::function<Bound()> bind;
    };
    const std::vector<Case> kinds = {
        {"knob and its value field", [&] { return slider(std::make_shared<CustomSlider>(Rect{9, 100, 56, 57}, "gain-knob-reversed", 57), true); }},
        {"fader", [&] { return slider(std::make_shared<FaderSlider>(Rect{10, 60, 16, 71}, "", 49), false); }},
        {"pan", [&] { return slider(std::make_shared<PanSlider>(Rect{10, 100, 55, 16}, "", 49), false); }},
        {"value field",
         [&] {
             auto level = std::make_shared<FakeLevel>();
             auto field = std::make_shared<CustomTextView_Gain>(Rect{10, 100, 60, 16}, nullptr, true);
             field->setTarget(host);
             field->setAction("commit:");
             auto binding = FieldBinding::bind(field, BoundNumber::of(level), {.text = textOf, .enabledWhen = free});
             binding->follow(held);
             host->setActionHandler("commit:", [binding](appkit::Object*) { binding->write(); });
             const auto shown = field->stringValue();
             return Bound{{field}, [level] { return level->writes; }, [field, shown] { return field->stringValue() == shown; },
                          std::make_shared<std::pair<std::shared_ptr<void>, std::shared_ptr<void>>>(level, binding)};
         }},
        {"switch",
         [&] {
             auto state = std::make_shared<FakeSwitch>();
             auto button = std::make_shared<CustomButton>(Rect{10, 100, 40, 16}, "Unity", std::nullopt);
             button->canToggle = true;
             ButtonBinding::bind(button, BoundState::of(state),
                                 {.enabledWhen = free, .everyChannel = [otherSwitch](int64_t asked) { otherSwitch->setValue(asked != 0); }})
                 ->follow(held);
             return Bound{{button}, [state, otherSwitch] { return state->writes + otherSwitch->writes; },
                          [button] { return !button->state(); }, state};
         }},
        {"menu",
         [&] {
             auto choice = std::make_shared<FakeChoice>();
             auto menu = std::make_shared<CustomMenuButton>(Rect{10, 100, 58, 16}, "Setting", appkit::Color::black(),
                                                            appkit::Color::white());
             MenuBinding::bind(menu, BoundChoice::of(choice),
                               {.enabledWhen = free, .everyChannel = [otherChoice](int64_t picked) {
                                    otherChoice->setSelectedIndex(static_cast<int>(picked));
                                }})
                 ->follow(held);
             return Bound{{menu}, [choice, otherChoice] { return choice->writes + otherChoice->writes; },
                          [menu] { return menu->buttonText() == "-10"; }, choice};
         }},
        {"name field",
         [&] {
             struct FakeName : FakeCallbacks {
                 std::optional<std::string> held = "Vox";
                 int writes = 0;
                 std::optional<std::string> value() const { return held; }
                 void setValue(const std::string& text) {
                     ++writes;
                     held = text;
                 }
             };
             auto name = std::make_shared<FakeName>();
             auto field = std::make_shared<CustomTextView>(Rect{10, 100, 60, 16}, false);
             field->setEditable(true);
             field->setTarget(host);
             field->setAction("commit:");
             auto binding = TextBinding::bind(field, BoundText::of(name), {.enabledWhen = free});
             binding->follow(held);
             host->setActionHandler("commit:", [binding](appkit::Object*) { binding->write(); });
             return Bound{{field}, [name] { return name->writes; }, [field] { return field->stringValue() == "Vox"; },
                          std::make_shared<std::pair<std::shared_ptr<void>, std::shared_ptr<void>>>(name, binding)};
         }},
    };

    // The gestures, each at a point of the window.
    const auto key = [](appkit::Window& w, uint16_t code, const std::string& characters, uint64_t flags = 0) {
        for (const auto type : {EventType::KeyDown, EventType::KeyUp}) {
            Event e = Event::key(type, code, characters, flags);
            w.sendEvent(e);
        }
    };
    // A middle click as the window system reports it: the application makes it an Option-click.
    const auto middleClick = [](appkit::Window& w, Point p, uint64_t flags) {
        for (const auto type : {EventType::OtherMouseDown, EventType::OtherMouseUp}) {
            Event e = Event::mouse(type, p, flags);
            e.buttonNumber = 2;
            e.window = &w;
            appkit::Application::shared().sendEvent(e);
        }
    };
    // A pick of the first entry of the menu a click opened, if it opened one.
    const auto pickFirstOpened = [](appkit::View& aim) {
        auto* menu = dynamic_cast<CustomMenuButton*>(&aim);
        auto window = menu ? menu->customMenuWindow() : nullptr;
        if (!window || !window->isVisible()) return;
        for (const auto type : {EventType::LeftMouseDown, EventType::LeftMouseUp}) {
            Event e = Event::mouse(type, window->menuView->convertPointToView({20, 5}, nullptr));
            window->sendEvent(e);
        }
    };
    struct Gesture {
        const char* name;
        std::function<void(appkit::Window&, appkit::View&, Point)> make;
    };
    const std::vector<Gesture> gestures = {
        {"press", [&](appkit::Window& w, appkit::View& aim, Point p) { click(w, p); pickFirstOpened(aim); }},
        {"drag",
         [&](appkit::Window& w, appkit::View&, Point p) {
             send(w, EventType::LeftMouseDown, p);
             drag(w, p, 30, 40);
             send(w, EventType::LeftMouseUp, {p.x + 30, p.y + 40});
         }},
        {"wheel",
         [&](appkit::Window& w, appkit::View&, Point p) {
             Event e = Event::scroll(p, 0, 5);
             w.sendEvent(e);
         }},
        {"double click and typing",
         [&](appkit::Window& w, appkit::View&, Point p) {
             click(w, p, 0, 1);
             click(w, p, 0, 2);
             key(w, appkit::KeyCode::Digit3, "3");
             key(w, appkit::KeyCode::Return, "\r");
         }},
        {"keys",
         [&](appkit::Window& w, appkit::View& aim, Point) {
             w.makeFirstResponder(&aim);
             key(w, appkit::KeyCode::UpArrow, std::string("\xEF\x9C\x80"));
             key(w, appkit::KeyCode::DownArrow, std::string("\xEF\x9C\x81"));
             key(w, appkit::KeyCode::Space, " ");
             key(w, appkit::KeyCode::Return, "\r");
         }},
        {"Command-click", [&](appkit::Window& w, appkit::View& aim, Point p) { click(w, p, Mod::Command); pickFirstOpened(aim); }},
        {"Option-click", [&](appkit::Window& w, appkit::View&, Point p) { click(w, p, Mod::Option); }},
        {"Option-Command-click", [&](appkit::Window& w, appkit::View&, Point p) { click(w, p, Mod::Option | Mod::Command); }},
        {"middle click", [&](appkit::Window& w, appkit::View&, Point p) { middleClick(w, p, 0); }},
        {"Ctrl+middle click", [&](appkit::Window& w, appkit::View&, Point p) { middleClick(w, p, Mod::Command); }},
    };

    for (const auto& kind : kinds) {
        for (const auto& gesture : gestures) {
            // Each aim (a knob, the field under it) on a control bound afresh.
            for (size_t i = 0;; ++i) {
                clear();
                held->answer = false;
                other->held = 5.0;
                other->writes = otherSwitch->writes = otherChoice->writes = 0;
                const auto bound = kind.bind();
                if (i >= bound.aims.size()) break;
                const auto& aim = bound.aims[i];
                SCOPED_TRACE(std::string(kind.kind) + ", " + gesture.name + " on the " + (i == 0 ? "control" : "field"));
                for (const auto& view : bound.aims)
                    if (!view->superview()) host->addSubview(view);
                auto w = windowWith(host);
                held->report(true);
                ASSERT_TRUE(bound.showsTheUnit());
                const auto frame = aim->frame();
                gesture.make(*w, *aim, aim->superview()->convertPointToView({frame.midX(), frame.midY()}, nullptr));
                EXPECT_EQ(bound.writes(), 0);
                EXPECT_EQ(other->writes, 0) << "a step over every channel";
                EXPECT_TRUE(bound.showsTheUnit());
                w->makeFirstResponder(nullptr);
                w->close();
            }
        }
    }

    // Option-Command-click on a free knob (or its field): every level takes the resting value but
    // the one whose knob is greyed.
    for (const bool onField : {false, true}) {
        SCOPED_TRACE(onField ? "on the field" : "on the knob");
        held->answer = false;
        clear();
        auto greyed = std::make_shared<FakeLevel>();
        auto greyedKnob = std::make_shared<CustomSlider>(Rect{200, 100, 56, 57}, "gain-knob-reversed", 57);
        host->addSubview(greyedKnob);
        auto greyedBinding = SliderBinding::bind(greyedKnob, BoundPosition::of(greyed), {.enabledWhen = free});
        greyedBinding->follow(held);
        auto level = std::make_shared<FakeLevel>();
        auto knob = std::make_shared<CustomSlider>(Rect{9, 100, 56, 57}, "gain-knob-reversed", 57);
        host->addSubview(knob);
        auto field = makeKnobValueField(knob, 0, host, "commit:");
        host->addSubview(field);
        SliderBinding::bind(knob, BoundPosition::of(level), {.resetEvery = [level, greyed](const ChangeAllowed& allowed) {
                                for (const auto& l : {level, greyed})
                                    if (allowed(l.get())) l->setValue(0.0);
                            }});
        auto w = windowWith(host);
        held->report(true);
        const auto aim = onField ? std::static_pointer_cast<appkit::View>(field) : std::static_pointer_cast<appkit::View>(knob);
        middleClick(*w, host->convertPointToView({aim->frame().midX(), aim->frame().midY()}, nullptr), Mod::Command);
        EXPECT_EQ(level->held, 0.0);
        EXPECT_EQ(greyed->writes, 0);
        EXPECT_EQ(greyed->held, 5.0);
        w->close();
    }
}

}  // namespace
}  // namespace zelmar::test
