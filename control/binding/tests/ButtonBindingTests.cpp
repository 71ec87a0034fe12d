#include "control/binding/ButtonBinding.h"
#include "control/binding/tests/FakeCallbacks.h"
#include "control/toolkit/ButtonVariants.h"
#include "control/toolkit/CustomImageButton.h"
#include "control/toolkit/TripleCustomButton.h"
#include "control/toolkit/tests/ToolkitTestSupport.h"

namespace zelmar::test {
namespace {

enum class Held { off = 0, on = 1, softMuted = 2, safeOn = 3 };

// A model value as the device model keeps an on/off or state control: a state of its own type,
// callbacks by name, and a unit that may refuse writes.
template <typename T>
struct FakeState : FakeCallbacks {
    std::optional<T> held = T{};
    bool refuse = false;
    int writes = 0;

    std::optional<T> value() const { return held; }
    void setValue(std::optional<T> v) {
        ++writes;
        if (!refuse) held = v;
    }
    // The unit reports a new state.
    void report(std::optional<T> v) {
        held = v;
        this->tellAll();
    }
};

enum class ButtonKind { toggle, image, mute, solo, dot };

struct ButtonCase {
    ButtonKind kind;
    const char* name;
};

// A case prints as its name, so that failures and the test list name the case, never its bytes.
void PrintTo(const ButtonCase& c, std::ostream* os) { *os << c.name; }

class ButtonBindingTest : public ToolkitTest, public ::testing::WithParamInterface<ButtonCase> {
protected:
    static std::shared_ptr<CustomButton> makeButton(ButtonKind kind) {
        std::shared_ptr<CustomButton> b;
        switch (kind) {
            case ButtonKind::toggle: b = std::make_shared<CustomButton>(Rect{10, 10, 40, 20}, "48V", std::nullopt); break;
            case ButtonKind::image: b = std::make_shared<CustomImageButton>(Rect{10, 10, 40, 20}, std::nullopt, appkit::Image{}, appkit::Image{}); break;
            case ButtonKind::mute:
            case ButtonKind::solo: {
                auto t = std::make_shared<TripleCustomButton>(Rect{10, 10, 24, 22}, kind == ButtonKind::mute ? "M" : "S", std::nullopt);
                kind == ButtonKind::mute ? t->styleMute() : t->styleSolo();
                b = t;
                break;
            }
            case ButtonKind::dot: b = std::make_shared<SquareCircleButton>(Rect{10, 10, 16, 16}, appkit::Color::black(), appkit::Color::white()); break;
        }
        b->canToggle = true;
        return b;
    }
    void clickOn(CustomButton& b, appkit::Window& w) { click(w, {b.frame().midX(), b.frame().midY()}); }
};

// Every button kind against on/off and state values: what shows, what a click writes, what the
// echo brings, what a refusal leaves.
TEST_P(ButtonBindingTest, ShowsWritesAndResyncsEveryValueKind) {
    struct ValueCase {
        const char* name;
        std::optional<Held> held;
        bool refuse;
        bool shown;                // the button shows (else it hides)
        bool lit;                  // drawn on
        std::optional<Held> kept;  // the model's state after a click
    };
    for (const ValueCase& c : {
             ValueCase{"off", Held::off, false, true, false, Held::on},
             ValueCase{"on", Held::on, false, true, true, Held::off},
             ValueCase{"refused", Held::off, true, true, false, Held::off},
             ValueCase{"unreadable", std::nullopt, false, false, false, std::nullopt},
         }) {
        SCOPED_TRACE(c.name);
        auto value = std::make_shared<FakeState<Held>>();
        value->held = c.held;
        value->refuse = c.refuse;
        auto button = makeButton(GetParam().kind);
        auto w = windowWith(button);
        int refused = 0;
        auto binding = ButtonBinding::bind(button, BoundState::of(value), {.refused = [&] { ++refused; }});
        binding->follow(value);
        EXPECT_EQ(button->isHidden(), !c.shown);
        if (!c.shown) {
            button->setState(true);  // a click from code reaches the binding the same way
            EXPECT_EQ(value->writes, 0) << "a value that cannot be read takes no writes";
            continue;
        }
        EXPECT_EQ(button->state(), c.lit);
        clickOn(*button, *w);
        EXPECT_EQ(value->writes, 1);
        EXPECT_EQ(value->held, c.kept);
        if (c.refuse) {
            EXPECT_EQ(refused, 1);
            EXPECT_EQ(button->state(), c.lit) << "the button shows what the unit kept";
        } else {
            EXPECT_EQ(refused, 0);
            value->report(value->held);
            EXPECT_EQ(button->state(), !c.lit);
        }
    }
}

// A boolean control and the state number a three-state button carries: the mute button shows a
// mute by a solo (2) unlit, and its click asks for on; the solo button keeps to the solo-safe
// pair; any other button shows a state other than off as on.
TEST_P(ButtonBindingTest, BooleansAndStateNumbers) {
    auto flag = std::make_shared<FakeState<bool>>();
    auto button = makeButton(GetParam().kind);
    auto w = windowWith(button);
    auto binding = ButtonBinding::bind(button, BoundState::of(flag), {});
    clickOn(*button, *w);
    EXPECT_EQ(flag->held, true);
    clickOn(*button, *w);
    EXPECT_EQ(flag->held, false);

    auto state = std::make_shared<FakeState<Held>>();
    state->held = Held::softMuted;
    binding = ButtonBinding::bind(button, BoundState::of(state), {});
    const bool triple = GetParam().kind == ButtonKind::mute || GetParam().kind == ButtonKind::solo;
    EXPECT_EQ(button->state(), !triple);
    EXPECT_EQ(button->selectedIndex(), triple ? 2 : 0);
    clickOn(*button, *w);
    EXPECT_EQ(state->held, GetParam().kind == ButtonKind::solo ? Held::safeOn : triple ? Held::on : Held::off);
}

// The binding follows the model only while its button lives; a button that goes leaves nothing
// registered, and a value that goes leaves the button hidden and writing nothing.
TEST_P(ButtonBindingTest, ButtonAndValueMayGoInEitherOrder) {
    auto value = std::make_shared<FakeState<bool>>();
    std::weak_ptr<ButtonBinding> weakBinding;
    {
        auto button = makeButton(GetParam().kind);
        auto binding = ButtonBinding::bind(button, BoundState::of(value), {});
        binding->follow(value);
        weakBinding = binding;
        EXPECT_EQ(value->callbacks(), 1u);
        value->report(true);
        EXPECT_TRUE(button->state());
    }
    EXPECT_TRUE(weakBinding.expired());
    EXPECT_EQ(value->callbacks(), 0u) << "inert at once";
    value->report(false);  // nothing left to call

    auto button = makeButton(GetParam().kind);
    auto binding = ButtonBinding::bind(button, BoundState::of(value), {});
    value.reset();
    binding->show();
    EXPECT_TRUE(button->isHidden());
    button->setState(true);  // writes nowhere
    EXPECT_TRUE(button->isHidden());
}

// Options: a write only while allowed (the button shows the model again otherwise), an action
// along the write with the value asked, an unreadable value shown off instead of hidden, or left
// as it shows.
TEST_P(ButtonBindingTest, Options) {
    auto value = std::make_shared<FakeState<bool>>();
    bool enabled = false;
    std::vector<int64_t> along;
    auto button = makeButton(GetParam().kind);
    auto w = windowWith(button);
    auto binding = ButtonBinding::bind(button, BoundState::of(value),
                                       {.hideUnread = false,
                                        .enabledWhen = [&] { return enabled; },
                                        .alongWrite = [&](CustomButton&, int64_t asked) { along.push_back(asked); }});
    clickOn(*button, *w);
    EXPECT_EQ(value->writes, 0);
    EXPECT_FALSE(button->state()) << "shows the model again";
    enabled = true;
    clickOn(*button, *w);
    EXPECT_EQ(value->held, true);
    EXPECT_EQ(along, std::vector<int64_t>{1});
    value->held = std::nullopt;
    binding->show();
    EXPECT_FALSE(button->isHidden());
    EXPECT_FALSE(button->state());

    // keepUnread (one button of a selection): an unreadable value leaves the look, the block
    // alone hides and shows the button; it writes nothing unless writeUnread says so.
    for (const bool writeUnread : {false, true}) {
        SCOPED_TRACE(writeUnread ? "writeUnread" : "keepUnread alone");
        auto kept = ButtonBinding::bind(button, BoundState::of(value), {.keepUnread = true, .writeUnread = writeUnread});
        value->held = true;
        kept->show();
        EXPECT_TRUE(button->state());
        value->held = std::nullopt;
        button->setHidden(true);
        kept->show();
        EXPECT_TRUE(button->state());
        EXPECT_TRUE(button->isHidden());
        button->setHidden(false);
        const int before = value->writes;
        clickOn(*button, *w);
        EXPECT_EQ(value->writes, before + (writeUnread ? 1 : 0));
        if (!writeUnread) EXPECT_TRUE(button->state()) << "the button shows what it showed";
    }
}

// A block's getter names the value (the mute of the mix a strip shows), asked at each read and
// write; a click made with Command tells the block's every-channel hook the value asked, after
// an accepted write, and a plain click does not.
TEST_P(ButtonBindingTest, AnOwnersGetterAndTheCommandClick) {
    struct Owner {
        std::shared_ptr<FakeState<bool>> entry = std::make_shared<FakeState<bool>>();
        std::shared_ptr<FakeState<bool>> get() const { return entry; }
    };
    auto owner = std::make_shared<Owner>();
    auto button = makeButton(GetParam().kind);
    auto w = windowWith(button);
    std::vector<std::pair<int64_t, int>> everyChannel;  // the value asked, the writes made before
    auto binding = ButtonBinding::bind(button, BoundState::of(std::weak_ptr<Owner>(owner), &Owner::get),
                                       {.everyChannel = [&](int64_t asked) { everyChannel.push_back({asked, owner->entry->writes}); }});
    clickOn(*button, *w);
    EXPECT_EQ(owner->entry->held, true);
    owner->entry->report(false);
    EXPECT_FALSE(button->state()) << "bind() follows the value its source names";
    owner->entry = std::make_shared<FakeState<bool>>();
    owner->entry->held = true;
    binding->show();
    click(*w, {button->frame().midX(), button->frame().midY()}, Mod::Command);
    EXPECT_EQ(owner->entry->held, false);
    // Every channel takes the value after the clicked one accepted it; a refused click writes no
    // other channel.
    owner->entry->refuse = true;
    click(*w, {button->frame().midX(), button->frame().midY()}, Mod::Command);
    EXPECT_EQ(everyChannel, (std::vector<std::pair<int64_t, int>>{{0, 1}}));
    owner.reset();
    binding->show();
    EXPECT_TRUE(button->isHidden());
}

INSTANTIATE_TEST_SUITE_P(Buttons, ButtonBindingTest,
                         ::testing::Values(ButtonCase{ButtonKind::toggle, "toggle"}, ButtonCase{ButtonKind::image, "image"},
                                           ButtonCase{ButtonKind::mute, "mute"}, ButtonCase{ButtonKind::solo, "solo"},
                                           ButtonCase{ButtonKind::dot, "dot"}),
                         [](const ::testing::TestParamInfo<ButtonCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zelmar::test
