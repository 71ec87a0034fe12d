#include <functional>
#include <map>

#include "control/access/tests/FakeController.h"
#include "control/toolkit/CustomMenuButton.h"
#include "control/toolkit/CustomMenuView.h"
#include "control/toolkit/CustomMenuWindow.h"
#include "control/toolkit/tests/ToolkitTestSupport.h"

namespace zelmar::test {
namespace {

// A selection property held in memory.
struct FakeSelection : TripletPropertyProtocol, PropertyChangeNotificationProtocol {
    std::optional<std::vector<std::string>> names;
    std::optional<int> index;
    std::vector<ChangeCallback> callbacks;
    std::optional<std::vector<std::string>> selections() const override { return names; }
    std::optional<int> selectedIndex() const override { return index; }
    void addChangeNotificationForName(const std::string& name, ChangeCallback c) override {
        EXPECT_EQ(name, "FacetControl");
        callbacks.push_back(std::move(c));
    }
};

struct Clicks {
    int count = 0;
};

class MenuTest : public ToolkitTest {
protected:
    MenuTest() {
        button = std::make_shared<CustomMenuButton>(Rect{0, 0, 80, 20}, "Clock", appkit::Color::rgb255(62, 62, 66),
                                                    appkit::Color::white());
        button->onClick = [clicks = clicks](CustomButton&) { ++clicks->count; };
        host = std::make_shared<appkit::View>(Rect{0, 0, 400, 300});
        button->setFrameOrigin({100, 150});
        host->addSubview(button);
        w = windowWith(host, {200, 300, 400, 300}, appkit::WindowStyle::Titled);
    }
    void fill(std::vector<std::string> names, std::optional<int> index) {
        selection.names = std::move(names);
        selection.index = index;
        button->populate(selection);
        if (index) menu()->setSelectedIndex(*index, Notify::No);
        clock.advance(1.0);
    }
    std::shared_ptr<CustomMenuView> menu() { return button->customMenuWindow()->menuView; }
    std::shared_ptr<CustomMenuWindow> menuWindow() { return button->customMenuWindow(); }
    Point buttonCentre() { return button->convertPointToView({40, 10}, nullptr); }
    void clickButton() { click(*w, buttonCentre()); }
    // Sends an event to the menu window at a point of the menu view (flipped, top left origin).
    void inMenu(EventType type, Point p, CustomMenuWindow* win = nullptr) {
        auto* target = win ? win : menuWindow().get();
        const Point at = target->menuView->convertPointToView(p, nullptr);
        Event e = Event::mouse(type, at);
        target->sendEvent(e);
    }

    FakeSelection selection;
    std::shared_ptr<Clicks> clicks = std::make_shared<Clicks>();
    std::shared_ptr<CustomMenuButton> button;
    std::shared_ptr<appkit::View> host;
    std::shared_ptr<appkit::Window> w;
};

TEST_F(MenuTest, FlatNumberingAcrossCategories) {
    auto m = menu();
    for (const char* t : {"a", "b", "c"}) m->addMenuItem(t, {});
    m->addMenuItem("B", {"x", "y"});
    m->addMenuItem("d", {});
    std::vector<int64_t> numbers;
    for (auto& item : m->menuItems()) numbers.push_back(item->flatIndex);
    EXPECT_EQ(numbers, (std::vector<int64_t>{0, 1, 2, -1, 5}));
    EXPECT_EQ(m->menuItems()[3]->subMenu[0]->flatIndex, 3);
    EXPECT_EQ(m->menuItems()[3]->subMenu[1]->flatIndex, 4);
    EXPECT_EQ(m->pickedFlatIndex(), 6);
    EXPECT_EQ(m->selectedText(), "d");  // the last title added
    ASSERT_EQ(m->childWindows().size(), 1u);
    auto child = m->childWindows()[0]->menuView;
    EXPECT_EQ(m->childWindows()[0]->index, 3);
    EXPECT_TRUE(child->isChildMenu());
    EXPECT_EQ(child->menuOwner.lock(), button);
    ASSERT_EQ(child->menuItems().size(), 2u);
    EXPECT_EQ(child->menuItems()[1]->title, "y");
    EXPECT_EQ(child->menuItems()[1]->flatIndex, 4);

    m->setSelectedIndex(1, Notify::No);
    m->setWithoutNotificationNested(4);
    EXPECT_EQ(m->selectedText(), "y");
    EXPECT_EQ(m->pickedFlatIndex(), 4);
    EXPECT_EQ(m->selectedIndex(), 1);
    EXPECT_EQ(button->buttonText(), "y");
    m->setWithoutNotificationNested(42);
    EXPECT_EQ(m->selectedText(), "");
    EXPECT_EQ(clicks->count, 0);

    m->selectItemWithTitle("x");  // never looks into sub-items
    EXPECT_EQ(m->selectedIndex(), 1);
    m->selectItemWithTitle("c");
    EXPECT_EQ(m->selectedIndex(), 2);
    EXPECT_EQ(clicks->count, 0);
}

TEST_F(MenuTest, SelectedTextShortening) {
    auto m = menu();
    m->enableSelectedTextFormatting = true;
    struct Case {
        const char* text;
        const char* shown;
    };
    for (const Case& c : std::vector<Case>{{"Headphone/Speaker", "Head...Speaker"},
                                           {"Fourteen chars", "Fourteen chars"},
                                           {"a b c d e f g h", "abcd...bcdefgh"},
                                           {"a  b  c  d  e  f", "abcd...abcdef"},
                                           {"               ", "..."},
                                           {"Kopfhörer/Lautsprecher", "Kopf...precher"}}) {
        m->clearMenuItems();
        m->addMenuItem(c.text, {});
        m->setSelectedIndex(0, Notify::No);
        EXPECT_EQ(m->selectedText(), c.shown) << c.text;
    }
    m->enableSelectedTextFormatting = false;
    m->setSelectedIndex(0, Notify::No);
    EXPECT_EQ(m->selectedText(), "Kopfhörer/Lautsprecher");
}

TEST_F(MenuTest, OutOfRangeSelectionsReadNothing) {
    fill({"Internal", "S/PDIF", "ADAT"}, 2);
    auto m = menu();
    EXPECT_EQ(m->getSelectedItemString(), "ADAT");
    m->clearMenuItems();  // the stale index stays
    EXPECT_EQ(m->selectedIndex(), 2);
    EXPECT_EQ(m->getSelectedItemString(), "");
    m->setSelectedIndex(2);
    EXPECT_EQ(m->selectedText(), "");
    m->setSelectedIndex(-1, Notify::No);
    EXPECT_EQ(button->buttonText(), "");
    m->setSelectedIndexByFlatIndex(7);  // not a child menu: nothing
    EXPECT_EQ(clicks->count, 0);
}

TEST_F(MenuTest, RowsSeparatorsAndSize) {
    auto m = menu();
    for (const char* t : {"0", "1"}) m->addMenuItem(t, {});
    m->addLine();
    for (const char* t : {"2", "3"}) m->addMenuItem(t, {});
    m->addLine();
    m->addMenuItem("4", {});
    ASSERT_EQ(m->lines(), (std::vector<int64_t>{1, 3}));
    EXPECT_EQ(m->calculateIndexBetweenLines(0), 0);
    EXPECT_EQ(m->calculateIndexBetweenLines(2), -1);
    EXPECT_EQ(m->calculateIndexBetweenLines(3), 2);
    EXPECT_EQ(m->calculateIndexBetweenLines(5), -1);
    EXPECT_EQ(m->calculateIndexBetweenLines(6), 4);
    m->clearMenuItems();
    for (const char* t : {"0", "1", "2", "3", "4"}) m->addMenuItem(t, {});
    m->addLine();
    m->spacing = 16;
    m->resizeMenu();
    EXPECT_EQ(m->menuHeight(), 100);
    m->spacing = 20;
    m->resizeMenu();
    EXPECT_EQ(m->menuHeight(), 120);
    EXPECT_EQ(m->frame().size, (appkit::Size{80, 120}));  // a plain menu keeps the button's width
    EXPECT_EQ(menuWindow()->frame().size, (appkit::Size{80, 120}));
    m->addMenuItem("cat", {"p", "q"});
    m->resizeMenu();
    EXPECT_EQ(m->frame().width(), 120);
    EXPECT_EQ(m->childWindows()[0]->menuView->frame().width(), 100);  // resized by its owner later
    m->childWindows()[0]->menuView->resizeMenu();
    EXPECT_EQ(m->childWindows()[0]->menuView->frame().width(), 120);
}

TEST_F(MenuTest, OpensOverTheButtonAndSelectsByClick) {
    fill({"44.1 kHz", "48 kHz", "88.2 kHz", "96 kHz", "176.4 kHz"}, 2);
    EXPECT_EQ(button->buttonText(), "88.2 kHz");
    clickButton();
    ASSERT_TRUE(menuWindow()->isVisible());
    EXPECT_TRUE(menuWindow()->isKeyWindow());
    EXPECT_TRUE(button->state());
    EXPECT_EQ(menuWindow()->level(), w->level() + 1);
    // Button at screen (300, 450): 5 items, third selected: bottom edge 40 points lower.
    EXPECT_EQ(menuWindow()->frame().minY(), 450 - 40);
    EXPECT_EQ(menuWindow()->frame().minX(), 300);  // centred: menu as wide as the button
    EXPECT_TRUE(menu()->viewContainsPoint());
    EXPECT_EQ(menu()->highlightedIndex(), 2);

    inMenu(EventType::MouseMoved, {40, 70});  // row 3
    EXPECT_EQ(menu()->highlightedIndex(), 3);
    inMenu(EventType::LeftMouseDown, {40, 70});
    inMenu(EventType::LeftMouseUp, {40, 70});
    EXPECT_EQ(clicks->count, 1);
    EXPECT_EQ(menu()->selectedIndex(), 3);
    EXPECT_EQ(button->buttonText(), "96 kHz");
    EXPECT_FALSE(menuWindow()->isVisible());
}

TEST_F(MenuTest, ClosesOnResignKeyAndEscape) {
    fill({"A", "B", "C"}, 0);
    clickButton();
    ASSERT_TRUE(menuWindow()->isVisible());
    clock.advance(2.0);
    auto other = appkit::Window::make(Rect{900, 100, 100, 100}, appkit::WindowStyle::Titled);
    other->makeKeyAndOrderFront();
    EXPECT_FALSE(menuWindow()->isVisible());
    EXPECT_FALSE(button->state());
    EXPECT_DOUBLE_EQ(menuWindow()->lastCloseTime, CustomMenuWindow::now());
    EXPECT_EQ(clicks->count, 0);

    clock.advance(1.0);
    clickButton();
    ASSERT_TRUE(menuWindow()->isVisible());
    Event escape = Event::key(EventType::KeyDown, appkit::KeyCode::Escape, "\x1b");
    menuWindow()->sendEvent(escape);
    EXPECT_FALSE(menuWindow()->isVisible());
}

TEST_F(MenuTest, ClickOnTheOpenButtonClosesTheMenu) {
    fill({"A", "B", "C"}, 0);
    clickButton();
    ASSERT_TRUE(menuWindow()->isVisible());
    // The press takes key status from the menu, which closes it; the release keeps it closed.
    clock.advance(0.05);
    clickButton();
    EXPECT_FALSE(menuWindow()->isVisible());
    EXPECT_FALSE(button->state());
    clock.advance(0.2);
    clickButton();
    EXPECT_TRUE(menuWindow()->isVisible());

    // A release outside after a press inside neither opens nor closes it.
    clock.advance(1.0);
    ASSERT_TRUE(menuWindow()->isKeyWindow());
    w->makeKeyAndOrderFront();
    ASSERT_FALSE(menuWindow()->isVisible());
    clock.advance(1.0);
    send(*w, EventType::LeftMouseDown, buttonCentre());
    send(*w, EventType::LeftMouseUp, {10, 10});
    EXPECT_FALSE(menuWindow()->isVisible());
}

// A change of the selection from outside, shown in the closed menu, is no close of the menu: a
// click on the button straight after it opens the menu.
TEST_F(MenuTest, AClickRightAfterAChangeFromOutsideOpensTheMenu) {
    fill({"A", "B", "C"}, 0);
    menu()->setSelectedIndex(2, Notify::No);
    EXPECT_EQ(button->buttonText(), "C");
    clickButton();
    EXPECT_TRUE(menuWindow()->isVisible());
}

// A block rebuilt while the user's press waits in the queue (a slow machine, a unit that came
// back) makes a new menu: the press is taken the moment after, and opens it.
TEST_F(MenuTest, AClickRightAfterTheMenuWasMadeOpensIt) {
    auto fresh = std::make_shared<CustomMenuButton>(Rect{0, 0, 80, 20}, "Rate", appkit::Color::rgb255(62, 62, 66),
                                                    appkit::Color::white());
    fresh->setFrameOrigin({200, 150});
    host->addSubview(fresh);
    selection.names = {"A", "B", "C"};
    selection.index = 1;
    fresh->populate(selection);
    click(*w, fresh->convertPointToView({40, 10}, nullptr));
    EXPECT_TRUE(fresh->customMenuWindow()->isVisible());
}

// A report while the user has the menu open fills it again: the menu stays open where it is, under
// the pointer (it jumped to the bottom of the screen), with the same list or a longer one.
TEST_F(MenuTest, AMenuFilledAgainWhileOpenStaysWhereItIs) {
    fill({"A", "B", "C"}, 1);
    clickButton();
    ASSERT_TRUE(menuWindow()->isVisible());
    const Rect opened = menuWindow()->frame();
    button->populate(selection);
    EXPECT_TRUE(menuWindow()->isVisible());
    EXPECT_EQ(menuWindow()->frame(), opened);
    selection.names = std::vector<std::string>{"A", "B", "C", "D"};
    button->populate(selection);
    EXPECT_TRUE(menuWindow()->isVisible());
    EXPECT_EQ(menuWindow()->frame().maxY(), opened.maxY());
    EXPECT_EQ(menuWindow()->frame().height(), opened.height() + 20);
    EXPECT_EQ(menu()->selectedIndex(), 1);
}

TEST_F(MenuTest, OneChoiceNeverOpens) {
    fill({"Internal"}, 0);
    EXPECT_EQ(button->buttonText(), "Internal");
    clickButton();
    EXPECT_FALSE(menuWindow()->isVisible());
}

TEST_F(MenuTest, MenuStaysOnScreen) {
    fill({"A", "B", "C", "D", "E", "F", "G", "H"}, 7);
    button->setFrameOrigin({300, 5});
    w->setFrameOrigin({1100, -10});
    clickButton();
    ASSERT_TRUE(menuWindow()->isVisible());
    EXPECT_EQ(menuWindow()->frame().maxX(), 1440);  // pulled back to the screen's right edge
    EXPECT_EQ(menuWindow()->frame().minY(), 0);

    // Remote styling near the right edge of the main screen: the menu opens on the left.
    w->makeKeyAndOrderFront();
    clock.advance(1.0);
    button->remoteButtonStyling = true;
    w->setFrameOrigin({1300, 400});
    button->setFrameOrigin({100, 150});
    clickButton();
    ASSERT_TRUE(menuWindow()->isVisible());
    EXPECT_EQ(menuWindow()->frame().minX(), 1400 - 80 - 10);
}

// A screen 740 high whose panel takes its top 32: a menu of 47 entries 16 apart (756 high, as the
// Remote window's) keeps to the 708 below the panel, shows the rows that fit and reaches every
// entry by the wheel, by resting on the arrow band at its end and by the keys.
TEST_F(MenuTest, AMenuTallerThanTheWorkAreaKeepsToItAndScrollsToEveryEntry) {
    appkit::Screen::setScreensForTesting({appkit::Screen({0, 0, 1200, 740}, {0, 0, 1200, 708})});
    std::vector<std::string> names;
    for (int i = 0; i < 47; ++i) names.push_back("Function " + std::to_string(i));
    menu()->spacing = 16;
    fill(names, 0);
    ASSERT_EQ(menuWindow()->frame().height(), 47 * 16 + 4);
    clickButton();
    ASSERT_TRUE(menuWindow()->isVisible());
    const Rect f = menuWindow()->frame();
    EXPECT_GE(f.minY(), 0);
    EXPECT_LE(f.maxY(), 708);
    EXPECT_EQ(f.height(), 44 * 16);  // whole rows
    auto m = menu();
    ASSERT_TRUE(m->scrolls());
    const double end = 47 * 16 - f.height();
    auto lastShown = [&] { return m->scrollOffset() == end; };

    // The wheel turned towards the user brings the later rows, a row for each 16 points.
    for (int i = 0; i < 10 && !lastShown(); ++i) {
        Event e = Event::scroll(m->convertPointToView({40, 300}, nullptr), 0, -30);
        menuWindow()->sendEvent(e);
    }
    EXPECT_TRUE(lastShown());
    Event back = Event::scroll(m->convertPointToView({40, 300}, nullptr), 0, 16 * 100);
    menuWindow()->sendEvent(back);
    EXPECT_EQ(m->scrollOffset(), 0);

    // Resting on the arrow band at the bottom: a row at a time until the last shows, and the band
    // at the top takes no click.
    inMenu(EventType::MouseMoved, {40, f.height() - 8});
    EXPECT_EQ(m->highlightedIndex(), -1);
    for (int i = 0; i < 20 && !lastShown(); ++i) {
        clock.advance(0.06);
        main.loop().runUntilIdle();
    }
    EXPECT_TRUE(lastShown());
    inMenu(EventType::MouseMoved, {40, 8});
    inMenu(EventType::LeftMouseDown, {40, 8});
    inMenu(EventType::LeftMouseUp, {40, 8});
    EXPECT_TRUE(menuWindow()->isVisible());
    EXPECT_EQ(clicks->count, 0);

    // The last entry, at the bottom once scrolled there, is picked with a click.
    inMenu(EventType::MouseMoved, {40, f.height() - 8});
    EXPECT_EQ(m->highlightedIndex(), 46);
    inMenu(EventType::LeftMouseDown, {40, f.height() - 8});
    inMenu(EventType::LeftMouseUp, {40, f.height() - 8});
    EXPECT_EQ(clicks->count, 1);
    EXPECT_EQ(m->selectedIndex(), 46);
    EXPECT_FALSE(menuWindow()->isVisible());

    // Opened again it scrolls to the chosen entry; Up moves the highlight to the entry above
    // (the rows follow it past the top band) and Return picks it.
    clock.advance(1.0);
    clickButton();
    ASSERT_TRUE(menuWindow()->isVisible());
    EXPECT_TRUE(lastShown());
    auto key = [&](uint16_t code) {
        Event e = Event::key(EventType::KeyDown, code, "");
        menuWindow()->sendEvent(e);
    };
    for (int i = 0; i < 45; ++i) key(appkit::KeyCode::UpArrow);
    EXPECT_EQ(m->highlightedIndex(), 1);
    EXPECT_EQ(m->scrollOffset(), 0);
    key(appkit::KeyCode::Return);
    EXPECT_EQ(clicks->count, 2);
    EXPECT_EQ(m->selectedIndex(), 1);
    EXPECT_FALSE(menuWindow()->isVisible());
}

// A menu that fits the work area is moved onto it, whole: from under a panel at the top, and
// from below the bottom.
TEST_F(MenuTest, AMenuThatFitsIsMovedOntoTheWorkArea) {
    appkit::Screen::setScreensForTesting({appkit::Screen({0, 0, 1200, 740}, {0, 40, 1200, 668})});
    fill({"A", "B", "C", "D", "E", "F", "G", "H"}, 7);  // the chosen row last: the menu opens upwards
    struct Case {
        double windowY;
        double minY, maxY;
    };
    for (const Case& c : {Case{560, 708 - 160, 708}, Case{-120, 40, 200}}) {
        w->setFrameOrigin({200, c.windowY});
        clock.advance(1.0);
        clickButton();
        ASSERT_TRUE(menuWindow()->isVisible()) << c.windowY;
        EXPECT_EQ(menuWindow()->frame().minY(), c.minY) << c.windowY;
        EXPECT_EQ(menuWindow()->frame().maxY(), c.maxY) << c.windowY;
        EXPECT_FALSE(menu()->scrolls());
        w->makeKeyAndOrderFront();
    }
}

// The main window controller closes the open menu through the menu window's quiet hide.
TEST_F(MenuTest, CloseOpenPopupHidesTheMenuQuietly) {
    viewController = std::make_shared<FakeController>();
    viewController->closeOpenPopup();  // nothing open yet
    fill({"A", "B"}, 0);
    clickButton();
    ASSERT_EQ(viewController->currentPopupWindow, menuWindow());
    viewController->closeOpenPopup();
    EXPECT_FALSE(menuWindow()->isVisible());
    EXPECT_FALSE(button->state());
    EXPECT_EQ(clicks->count, 0);
    viewController->closeOpenPopup();
    viewController.reset();
}

TEST_F(MenuTest, SubMenusOpenBesideTheRootAndSelectByFlatNumber) {
    auto m = menu();
    m->clearMenuItems();
    m->addMenuItem("Analog", {"In 1", "In 2"});
    m->addMenuItem("Off", {});
    m->addMenuItem("Digital", {"ADAT 1", "ADAT 2", "S/PDIF"});
    m->resizeMenu();
    for (auto& c : m->childWindows()) c->menuView->resizeMenu();
    m->setSelectedIndex(1, Notify::No);
    clock.advance(1.0);
    clickButton();
    ASSERT_TRUE(menuWindow()->isVisible());
    const Rect root = menuWindow()->frame();

    inMenu(EventType::MouseMoved, {40, 50});  // row 2: "Digital"
    auto digital = m->childWindows()[1];
    ASSERT_TRUE(digital->isVisible());
    EXPECT_EQ(m->partnerWindow(), digital);
    EXPECT_EQ(digital->frame().minX(), root.maxX());
    EXPECT_EQ(digital->frame().minY(), std::max(0.0, root.minY() - 40));
    EXPECT_TRUE(menuWindow()->isKeyWindow());
    EXPECT_TRUE(m->preventsClose());

    // Into the sub-menu: it takes key status, the root stays open.
    auto child = digital->menuView;
    Event enter = Event::mouse(EventType::MouseMoved, child->convertPointToView({30, 45}, nullptr));
    digital->sendEvent(enter);
    EXPECT_TRUE(digital->isKeyWindow());
    EXPECT_TRUE(menuWindow()->isVisible());
    inMenu(EventType::MouseMoved, {30, 45}, digital.get());
    EXPECT_EQ(child->highlightedIndex(), 2);
    inMenu(EventType::LeftMouseDown, {30, 45}, digital.get());
    inMenu(EventType::LeftMouseUp, {30, 45}, digital.get());
    EXPECT_EQ(clicks->count, 1);
    EXPECT_EQ(m->pickedFlatIndex(), 5);  // "S/PDIF"
    EXPECT_EQ(m->selectedText(), "S/PDIF");
    EXPECT_EQ(button->buttonText(), "S/PDIF");
    EXPECT_FALSE(digital->isVisible());
    EXPECT_FALSE(menuWindow()->isVisible());

    // The root draws the dot on "Digital", the sub-menu the check on "S/PDIF".
    auto rootImages = m->record()->operationsNamed("image");
    ASSERT_EQ(rootImages.size(), 1u);
    EXPECT_EQ(rootImages[0].rect.y(), 40);
    auto childImages = child->record()->operationsNamed("image");
    ASSERT_EQ(childImages.size(), 1u);
    EXPECT_EQ(childImages[0].rect.y(), 40);
}

// A menu whose button leaves its window closes with its sub-menu, whichever way the button goes (its
// block rebuilt, its unit's view taken down, the window's content replaced, another window): a
// pick there would reach no setting. A button that stays keeps its menu open.
TEST_F(MenuTest, AMenuWhoseButtonGoesClosesWithItsSubMenu) {
    struct Case {
        const char* way;
        std::function<void()> go;
        bool closes;
    };
    std::shared_ptr<appkit::Window> other;
    const Case cases[] = {
        {"the button leaves its view", [&] { button->removeFromSuperview(); }, true},
        {"its view leaves the window", [&] { host->removeFromSuperview(); }, true},
        {"the window takes other content", [&] { w->setContentView(std::make_shared<appkit::View>()); }, true},
        {"the button moves to another window",
         [&] {
             other = windowWith(std::make_shared<appkit::View>(Rect{0, 0, 100, 100}));
             other->contentView()->addSubview(button);
         },
         true},
        {"the window is laid out again", [&] { host->setFrameSize({420, 300}); w->layoutIfNeeded(); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.way);
        button = std::make_shared<CustomMenuButton>(Rect{100, 150, 80, 20}, "Source", appkit::Color::black(),
                                                    appkit::Color::white());
        button->onClick = [clicks = clicks](CustomButton&) { ++clicks->count; };
        host = std::make_shared<appkit::View>(Rect{0, 0, 400, 300});
        host->addSubview(button);
        w = windowWith(host, {200, 300, 400, 300}, appkit::WindowStyle::Titled);
        auto m = menu();
        m->clearMenuItems();
        m->addMenuItem("Analog", {"In 1", "In 2"});
        m->addMenuItem("Playback", {"Playback 1-2", "Playback 3-4", "Playback 5-6"});
        m->resizeMenu();
        for (auto& child : m->childWindows()) child->menuView->resizeMenu();
        m->setWithoutNotificationNested(3);
        clock.advance(1.0);
        clickButton();
        ASSERT_TRUE(menuWindow()->isVisible());
        inMenu(EventType::MouseMoved, {40, 30});  // row 1: "Playback"
        auto playback = m->childWindows().at(1);
        ASSERT_TRUE(playback->isVisible());

        clicks->count = 0;
        c.go();
        EXPECT_EQ(menuWindow()->isVisible(), !c.closes);
        EXPECT_EQ(playback->isVisible(), !c.closes);
        EXPECT_EQ(button->state(), !c.closes);
        EXPECT_EQ(clicks->count, 0);
        if (menuWindow()->isVisible()) menuWindow()->close();
        other.reset();
    }
}

TEST_F(MenuTest, PopulateWithoutAListLeavesTheMenuAndFillsOnceTheListArrives) {
    selection.names.reset();
    button->populate(selection);
    EXPECT_TRUE(selection.callbacks.empty()) << "filling registers nothing";
    EXPECT_TRUE(menu()->menuItems().empty());
    selection.names = std::vector<std::string>{"Internal", "S/PDIF"};
    selection.index = 1;
    button->populate(selection);
    EXPECT_EQ(menu()->menuItems().size(), 2u);
    EXPECT_EQ(menu()->selectedIndex(), 1);
    EXPECT_EQ(clicks->count, 0);
}

TEST_F(MenuTest, TitlesAsDrawn) {
    fill({"Headphone 1 Source", "From Software"}, 0);
    button->remoteButtonStyling = true;
    EXPECT_EQ(button->displayTitle(), "HP 1 Src");
    menu()->setSelectedIndex(1, Notify::No);
    EXPECT_EQ(button->displayTitle(), "From Software");
    button->remoteButtonStyling = false;
    EXPECT_EQ(button->displayTitle(), "From SW");
    auto texts = button->record()->operationsNamed("text");
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].text, "From SW");
    EXPECT_EQ(texts[0].rect, (Rect{0, -1, 80, 20}));
}

}  // namespace
}  // namespace zelmar::test
