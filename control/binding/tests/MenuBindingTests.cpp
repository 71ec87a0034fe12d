#include "control/binding/MenuBinding.h"
#include "control/binding/tests/FakeCallbacks.h"
#include "control/toolkit/CustomMenuButton.h"
#include "control/toolkit/CustomMenuView.h"
#include "control/toolkit/CustomMenuWindow.h"
#include "control/toolkit/tests/ToolkitTestSupport.h"

namespace zelmar::test {
namespace {

// A choice value as the device model keeps one: a list of titles, the position of the one chosen,
// callbacks by name, and a unit that may refuse writes.
struct FakeChoice : FakeCallbacks, TripletPropertyProtocol {
    std::optional<std::vector<std::string>> names = std::vector<std::string>{"Mic", "Line", "Instrument", "Hi-Z"};
    std::optional<int> index = 0;
    bool refuse = false;
    int writes = 0;

    std::optional<std::vector<std::string>> selections() const override { return names; }
    std::optional<int> selectedIndex() const override { return index; }
    void setSelectedIndex(std::optional<int> i) {
        ++writes;
        if (!refuse) index = i;
    }
    // The same choice as a number kept apart from its list (a stored position).
    std::optional<uint32_t> value() const {
        return index ? std::optional<uint32_t>(static_cast<uint32_t>(*index)) : std::nullopt;
    }
    void setValue(std::optional<uint32_t> v) { setSelectedIndex(v ? std::optional<int>(static_cast<int>(*v)) : std::nullopt); }
    // The unit reports a new choice.
    void report(std::optional<int> i) {
        index = i;
        tellAll();
    }
};

// A nested menu whose categories each hold one choice has no sub-menus: its entries are chosen
// as a flat menu's are, and still stand for their numbers across the categories. A menu found by
// title lists the titles in its own order, in groups, and stands for their positions in the list.
enum class MenuKind { flat, nested, nestedSingles, byTitle };

struct MenuCase {
    MenuKind kind;
    const char* name;
};

// A case prints as its name, so that failures and the test list name the case, never its bytes.
void PrintTo(const MenuCase& c, std::ostream* os) { *os << c.name; }

class MenuBindingTest : public ToolkitTest, public ::testing::WithParamInterface<MenuCase> {
protected:
    static std::shared_ptr<CustomMenuButton> makeMenu() {
        return std::make_shared<CustomMenuButton>(Rect{10, 10, 80, 16}, "Setting", appkit::Color::black(), appkit::Color::white());
    }
    static bool nested() { return GetParam().kind == MenuKind::nested || GetParam().kind == MenuKind::nestedSingles; }
    // The value as the menu's kind sees it: a flat list, the same four titles in two categories of
    // two, or in four categories of one, numbered 0 to 3 across them.
    static BoundChoice choiceOf(const std::shared_ptr<FakeChoice>& value) {
        if (GetParam().kind == MenuKind::byTitle) return titledChoiceOf(value);
        auto c = BoundChoice::of(value);
        if (!nested()) return c;
        c.nested = true;
        c.fill = [weak = std::weak_ptr<FakeChoice>(value), singles = GetParam().kind == MenuKind::nestedSingles](
                     CustomMenuButton& menu) {
            auto v = weak.lock();
            if (!v || !v->names) return;
            auto& view = *menu.customMenuWindow()->menuView;
            view.clearMenuItems();
            if (singles) {
                for (const auto& name : *v->names) view.addMenuItem(name, {});
                return;
            }
            for (size_t i = 0; i + 1 < v->names->size(); i += 2)
                view.addMenuItem("Group " + std::to_string(i / 2), {(*v->names)[i], (*v->names)[i + 1]});
        };
        return c;
    }
    // The titles last first, a line after the first two, rows that are not the positions.
    static BoundChoice titledChoiceOf(const std::shared_ptr<FakeChoice>& value, std::string listener = "FacetControl") {
        auto c = BoundChoice::byTitle(value, value, std::move(listener));
        c.fill = [weak = std::weak_ptr<FakeChoice>(value)](CustomMenuButton& menu) {
            auto v = weak.lock();
            if (!v || !v->names) return;
            auto& view = *menu.customMenuWindow()->menuView;
            view.clearMenuItems();
            for (auto name = v->names->rbegin(); name != v->names->rend(); ++name) {
                if (view.menuItems().size() == 2) view.addLine();
                view.addMenuItem(*name, {});
            }
        };
        return c;
    }
    // A choice made in the menu, as a release on its entry makes it.
    static void choose(CustomMenuButton& menu, int64_t number, uint64_t flags = 0) {
        menu.setLastEvent(Event::mouse(EventType::LeftMouseUp, {0, 0}, flags));
        auto& view = *menu.customMenuWindow()->menuView;
        if (GetParam().kind == MenuKind::byTitle)
            return view.setSelectedIndex(static_cast<int64_t>(view.menuItems().size()) - 1 - number);
        if (GetParam().kind != MenuKind::nested) view.setSelectedIndex(number);
        else view.childWindows()[static_cast<size_t>(number / 2)]->menuView->setSelectedIndex(number % 2);
    }
};

// Both kinds of menu against every kind of value: what shows, what a choice writes, what the echo
// brings, what a refusal leaves.
TEST_P(MenuBindingTest, ShowsWritesAndResyncsEveryValueKind) {
    struct ValueCase {
        const char* name;
        std::optional<int> index;
        bool refuse;
        bool shown;                // the menu shows (else it hides)
        const char* title;         // what it shows
        std::optional<int> kept;   // the model's choice after choosing entry 2
    };
    for (const ValueCase& c : {
             ValueCase{"choice", 1, false, true, "Line", 2},
             ValueCase{"refused", 1, true, true, "Line", 1},
             ValueCase{"unreadable", std::nullopt, false, false, "", std::nullopt},
             ValueCase{"beyond the list", 7, false, nested(), "", 7},
         }) {
        SCOPED_TRACE(c.name);
        auto value = std::make_shared<FakeChoice>();
        value->index = c.index;
        value->refuse = c.refuse;
        auto menu = makeMenu();
        auto w = windowWith(menu);
        int refused = 0;
        auto binding = MenuBinding::bind(menu, choiceOf(value), {.refused = [&] { ++refused; }});
        binding->follow(value);
        EXPECT_EQ(menu->isHidden(), !c.shown);
        if (!c.shown) {
            choose(*menu, 2);  // a choice made from code reaches the binding the same way
            EXPECT_EQ(value->writes, 0) << "a value without a choice on the menu takes no writes";
            continue;
        }
        EXPECT_EQ(menu->buttonText(), c.title);
        if (!c.index || *c.index > 3) continue;
        choose(*menu, 2);
        EXPECT_EQ(value->writes, 1);
        EXPECT_EQ(value->index, c.kept);
        if (c.refuse) {
            EXPECT_EQ(refused, 1);
            EXPECT_EQ(menu->buttonText(), c.title) << "the menu shows what the unit kept";
        } else {
            EXPECT_EQ(refused, 0);
            value->report(0);
            EXPECT_EQ(menu->buttonText(), "Mic");
            EXPECT_EQ(value->writes, 1) << "showing the echo reports nothing";
        }
    }
}

// The Command-click hook runs after an accepted write only, with the entry chosen; the action
// along the write sees the choice before the model does; a list that changes fills the menu again
// with `refill`; `keepUnread` leaves showing and hiding to the block; `writeUnread` writes a pick
// while the model's choice is not on the menu.
TEST_P(MenuBindingTest, Options) {
    auto value = std::make_shared<FakeChoice>();
    auto menu = makeMenu();
    auto w = windowWith(menu);
    std::vector<int64_t> everyChannel, along;
    std::vector<int> writesBefore;
    auto binding = MenuBinding::bind(menu, choiceOf(value),
                                     {.refill = true,
                                      .keepUnread = true,
                                      .writeUnread = true,
                                      .alongWrite = [&](CustomMenuButton&, int64_t chosen) {
                                          along.push_back(chosen);
                                          writesBefore.push_back(value->writes);
                                      },
                                      .everyChannel = [&](int64_t chosen) { everyChannel.push_back(chosen); }});
    binding->follow(value);
    choose(*menu, 1);
    choose(*menu, 3, Mod::Command);
    value->refuse = true;
    choose(*menu, 2, Mod::Command);
    EXPECT_EQ(along, (std::vector<int64_t>{1, 3, 2}));
    EXPECT_EQ(writesBefore, (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(everyChannel, std::vector<int64_t>{3}) << "with Command, and only what the unit took";

    value->names = std::vector<std::string>{"A", "B", "C", "D", "E", "F"};
    value->report(5);
    EXPECT_EQ(menu->buttonText(), "F");
    value->report(std::nullopt);
    EXPECT_FALSE(menu->isHidden());
    EXPECT_EQ(menu->buttonText(), "F");
    value->refuse = false;
    const int writes = value->writes;
    choose(*menu, 4);
    EXPECT_EQ(value->writes, writes + 1);
    EXPECT_EQ(value->index, 4) << "a pick is written while the unit's choice is off the menu";
}

// `confirm` is asked with the entry chosen before anything is written: declined, nothing is
// written and the menu shows the model's choice again, as after a refusal. `alongHide` hears each
// time the binding hides or shows the menu (the caption of a settings row goes with it).
TEST_P(MenuBindingTest, ConfirmAndAlongHide) {
    auto value = std::make_shared<FakeChoice>();
    auto menu = makeMenu();
    auto w = windowWith(menu);
    bool agree = false;
    int refused = 0;
    std::vector<int64_t> asked;
    std::vector<bool> hidden;
    auto binding = MenuBinding::bind(menu, choiceOf(value),
                                     {.refused = [&] { ++refused; },
                                      .confirm = [&](int64_t chosen) {
                                          asked.push_back(chosen);
                                          return agree;
                                      },
                                      .alongHide = [&](bool h) { hidden.push_back(h); }});
    binding->follow(value);
    choose(*menu, 2);
    EXPECT_EQ(value->writes, 0);
    EXPECT_EQ(refused, 1);
    EXPECT_EQ(menu->buttonText(), "Mic") << "declined: the menu shows the unit's choice again";
    agree = true;
    choose(*menu, 3);
    EXPECT_EQ(asked, (std::vector<int64_t>{2, 3}));
    EXPECT_EQ(value->index, 3);
    EXPECT_EQ(refused, 1);

    value->report(std::nullopt);
    EXPECT_TRUE(menu->isHidden());
    value->report(1);
    EXPECT_FALSE(menu->isHidden());
    EXPECT_EQ(hidden, (std::vector<bool>{false, false, true, false})) << "bound, declined, unreadable, readable";
}

// A value that has no list yet (a unit still reporting) hides the menu; with `refill`, the list and
// choice it reports later fill and show the menu, and nothing is written back.
TEST_P(MenuBindingTest, AListThatArrivesLaterFillsTheMenu) {
    auto value = std::make_shared<FakeChoice>();
    const auto names = *value->names;
    value->names.reset();
    value->index.reset();
    auto menu = makeMenu();
    auto w = windowWith(menu);
    auto binding = MenuBinding::bind(menu, choiceOf(value), {.refill = true});
    EXPECT_TRUE(menu->isHidden());
    value->names = names;
    value->report(2);
    EXPECT_FALSE(menu->isHidden());
    EXPECT_EQ(menu->buttonText(), "Instrument");
    EXPECT_EQ(value->writes, 0);
}

// The binding follows the model only while its menu lives; a menu that goes leaves nothing
// registered, and a value that goes leaves the menu hidden and writing nothing.
TEST_P(MenuBindingTest, MenuAndValueMayGoInEitherOrder) {
    auto value = std::make_shared<FakeChoice>();
    std::weak_ptr<MenuBinding> weakBinding;
    {
        auto menu = makeMenu();
        auto binding = MenuBinding::bind(menu, choiceOf(value), {});
        binding->follow(value);
        weakBinding = binding;
        EXPECT_EQ(value->callbacks(), 1u);
        value->report(3);
        EXPECT_EQ(menu->buttonText(), "Hi-Z");
    }
    EXPECT_TRUE(weakBinding.expired());
    EXPECT_EQ(value->callbacks(), 0u) << "inert at once";
    value->report(1);  // nothing left to call

    auto menu = makeMenu();
    auto binding = MenuBinding::bind(menu, choiceOf(value), {});
    value.reset();
    binding->show();
    EXPECT_TRUE(menu->isHidden());
    choose(*menu, 0);  // writes nowhere
}

// What only a menu found by title does.
class TitledMenuBindingTest : public MenuBindingTest {};

// Equal titles store the first position; `afterWrite` comes last after every pick, accepted,
// refused or naming no entry; a pick whose title the list no longer has writes nothing and counts as refused; a
// stored position whose title the menu does not list leaves the menu as it shows; the value is
// followed under the listener named.
TEST_P(TitledMenuBindingTest, FindsTheChoiceByTitle) {
    auto value = std::make_shared<FakeChoice>();
    value->names = std::vector<std::string>{"Mic", "Line", "Line", "Hi-Z"};
    auto menu = makeMenu();
    auto w = windowWith(menu);
    std::vector<std::string> calls;
    auto binding = MenuBinding::bind(menu, titledChoiceOf(value, "hidRemoteManager"),
                                     {.refused = [&] { calls.push_back("refused, showing " + menu->buttonText()); },
                                      .afterWrite = [&] { calls.push_back("after " + menu->buttonText()); }});
    ASSERT_EQ(value->listeners.size(), 1u);
    EXPECT_EQ(value->listeners.begin()->first, "hidRemoteManager");
    EXPECT_EQ(menu->buttonText(), "Mic");

    choose(*menu, 2);  // the second "Line"
    EXPECT_EQ(value->index, 1) << "the first position of the title";
    value->refuse = true;
    choose(*menu, 3);
    EXPECT_EQ(value->index, 1);
    EXPECT_EQ(calls, (std::vector<std::string>{"after Line", "refused, showing Line", "after Line"}));

    calls.clear();
    value->refuse = false;
    (*value->names)[0] = "Mic 2";  // renamed in the list; the menu still lists "Mic"
    const int writes = value->writes;
    choose(*menu, 0);
    EXPECT_EQ(value->writes, writes) << "a title the list no longer has is no choice";
    EXPECT_EQ(calls, (std::vector<std::string>{"refused, showing Line", "after Line"}));
    value->report(0);
    EXPECT_EQ(menu->buttonText(), "Line") << "a title the menu does not list leaves it as it shows";
    EXPECT_FALSE(menu->isHidden());
}

INSTANTIATE_TEST_SUITE_P(Titles, TitledMenuBindingTest, ::testing::Values(MenuCase{MenuKind::byTitle, "byTitle"}),
                         [](const ::testing::TestParamInfo<MenuCase>& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(Menus, MenuBindingTest,
                         ::testing::Values(MenuCase{MenuKind::flat, "flat"}, MenuCase{MenuKind::nested, "nested"},
                                           MenuCase{MenuKind::nestedSingles, "nestedSingles"},
                                           MenuCase{MenuKind::byTitle, "byTitle"}),
                         [](const ::testing::TestParamInfo<MenuCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zelmar::test
