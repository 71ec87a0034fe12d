// The dialog window, its view and the controller that owns the four windows.

#include <algorithm>
#include <string>

#include "helper/tests/HelperTestSupport.h"
#include "platform/appkit/Event.h"

namespace zelmar::helper::test {
namespace {

using appkit::Rect;

class DialogWindows : public HelperFixture {};

TEST_F(DialogWindows, ViewGeometry) {
    DialogView view(Rect{30, 40, 500, 150});
    EXPECT_EQ(view.frame(), (Rect{0, 0, 500, 150}));
    EXPECT_TRUE(view.wantsLayer());
    EXPECT_EQ(view.textLabel->frame(), (Rect{140, 60, 360, 60}));
    EXPECT_EQ(view.yesButton->frame(), (Rect{330, 13, 80, 32}));
    EXPECT_EQ(view.noButton->frame(), (Rect{410, 13, 80, 32}));
    // The check box keeps its place and grows past 250 points only as far as its title needs.
    const Rect box = view.doNotShowButton->frame();
    EXPECT_EQ(box.origin, (appkit::Point{140, 40}));
    EXPECT_EQ(box.height(), 32);
    EXPECT_GE(box.width(), 250);
    EXPECT_LE(box.width(), std::max(250.0, appkit::Font::controlFont().widthOfString("Do not show this message again") + 25));
    EXPECT_EQ(view.yesButton->title(), "Yes");
    EXPECT_EQ(view.yesButton->keyEquivalent(), "\r");
    EXPECT_EQ(view.noButton->title(), "No");
    EXPECT_EQ(view.doNotShowButton->buttonType(), appkit::ButtonType::Switch);
    EXPECT_EQ(view.doNotShowButton->title(), "Do not show this message again");
    EXPECT_EQ(view.textLabel->placeholderString(), "This text is text");
    EXPECT_FALSE(view.textLabel->isEditable());
    // The icon: its own size at the origin, above every other subview.
    ASSERT_TRUE(view.iconView);
    EXPECT_EQ(view.iconView->frame(), (Rect{0, 0, 128, 128}));
    EXPECT_EQ(view.subviews().back(), view.iconView);
    EXPECT_EQ(view.iconView->imageAlignment(), appkit::ImageAlignment::TopLeft);
}

TEST_F(DialogWindows, LongMessagesStepTheFontDownToFit) {
    DialogView view(Rect{0, 0, 500, 150});
    auto& label = static_cast<DialogLabel&>(*view.textLabel);
    label.setStringValue("Would you like to choose Facet C for computer sound input and output?");
    EXPECT_FALSE(label.font()) << "a short question keeps the default font";
    // Twice the longest message the helper shows: more than its lines hold at the default size.
    label.setStringValue(std::string(DialogManager::kNoMasterText) + " " + DialogManager::kNoMasterText);
    ASSERT_TRUE(label.font());
    EXPECT_LT(label.font()->pointSize(), appkit::Font::controlFont().pointSize());
    EXPECT_LE(label.lineCount(*label.font()) * label.font()->lineHeight(), label.frame().height());
    label.setStringValue("OK");
    EXPECT_FALSE(label.font()) << "back to the default for a short text";
}

TEST_F(DialogWindows, WindowShowsWithoutFocusAndReturnPressesYes) {
    auto window = DialogWindow::make({0, 0, 500, 150});
    EXPECT_EQ(window->title(), "Dialog Window");
    EXPECT_EQ(window->level(), 2);
    EXPECT_TRUE(window->isMovableByWindowBackground());
    EXPECT_EQ(window->delegate().get(), static_cast<appkit::WindowDelegate*>(window.get()));
    EXPECT_FALSE(window->isVisible());

    auto& app = appkit::Application::shared();
    app.deactivate();
    window->dialogView->textLabel->setStringValue("Question?");
    window->setIsVisible(true);
    EXPECT_TRUE(window->isVisible());
    EXPECT_FALSE(app.isActive()) << "showing a dialog does not activate the helper";
    EXPECT_EQ(app.keyWindow(), nullptr) << "nor take the keyboard focus";

    // Once the user makes it key, Return presses Yes.
    app.activate();
    window->makeKeyWindow();
    ASSERT_TRUE(window->isKeyWindow());
    int yes = 0;
    auto target = std::make_shared<appkit::Object>();
    target->setActionHandler("yes", [&](appkit::Object*) { ++yes; });
    window->dialogView->yesButton->setTarget(target);
    window->dialogView->yesButton->setAction("yes");
    appkit::Event ret = appkit::Event::key(appkit::EventType::KeyDown, appkit::KeyCode::Return, "\r");
    app.sendEvent(ret);
    EXPECT_EQ(yes, 1);

    // The close box hides it; shown again it is the same window with the same texts and place.
    const Rect frame = window->frame();
    window->performClose();
    EXPECT_FALSE(window->isVisible());
    window->setIsVisible(true);
    EXPECT_EQ(window->dialogView->textLabel->stringValue(), "Question?");
    EXPECT_EQ(window->frame(), frame);
    // Shown while shown: stays, with the new text.
    window->dialogView->textLabel->setStringValue("Another?");
    window->setIsVisible(true);
    EXPECT_TRUE(window->isVisible());
}

// With the keyboard, the dialog answers its keys: Return and the keypad's Enter press Yes, Escape
// the second button; Tab walks Yes, the second button and the check box, and Space presses the
// button that holds the focus.
TEST_F(DialogWindows, KeysAnswerTheDialogAndTabWalksItsButtons) {
    auto window = DialogWindow::make({0, 0, 500, 150});
    auto& app = appkit::Application::shared();
    app.activate();
    window->setIsVisible(true);
    window->makeKeyWindow();
    ASSERT_TRUE(window->isKeyWindow());
    auto& view = *window->dialogView;
    std::vector<std::string> pressed;
    auto target = std::make_shared<appkit::Object>();
    for (const char* action : {"yes", "no", "check"})
        target->setActionHandler(action, [&pressed, action](appkit::Object*) { pressed.push_back(action); });
    const std::pair<appkit::Button*, const char*> buttons[] = {
        {view.yesButton.get(), "yes"}, {view.noButton.get(), "no"}, {view.doNotShowButton.get(), "check"}};
    for (const auto& [button, action] : buttons) {
        button->setTarget(target);
        button->setAction(action);
    }
    const auto key = [&](uint16_t code, const std::string& characters, uint64_t flags = 0) {
        appkit::Event down = appkit::Event::key(appkit::EventType::KeyDown, code, characters, flags);
        app.sendEvent(down);
    };
    namespace Key = appkit::KeyCode;
    key(Key::Return, "\r");
    key(Key::KeypadEnter, "\x03");
    key(Key::Escape, "\x1b");
    EXPECT_EQ(pressed, (std::vector<std::string>{"yes", "yes", "no"}));

    EXPECT_EQ(window->firstResponder(), view.yesButton.get()) << "the keyboard starts on the default button";
    key(Key::Tab, "\t");
    EXPECT_EQ(window->firstResponder(), view.noButton.get());
    key(Key::Tab, "\t");
    EXPECT_EQ(window->firstResponder(), view.doNotShowButton.get());
    key(Key::Tab, "\t", appkit::ModifierFlags::Shift);
    EXPECT_EQ(window->firstResponder(), view.noButton.get());
    pressed.clear();
    key(Key::Space, " ");
    EXPECT_EQ(pressed, std::vector<std::string>{"no"});

    // The driver's message has only OK: Escape presses nothing.
    view.noButton->setHidden(true);
    view.doNotShowButton->setHidden(true);
    pressed.clear();
    key(Key::Escape, "\x1b");
    EXPECT_TRUE(pressed.empty());
}

// A dialog shown beside others keeps its place when it is clear of them, else goes below them,
// else above, else a title bar's height aside of each: never wholly over another.
TEST_F(DialogWindows, ADialogShownBesideOthersIsPlacedClearOfThem) {
    const Rect screen{0, 0, 1280, 800};
    const Rect centre{390, 440, 500, 150};
    const double step = 150 + 12;
    struct Case {
        const char* what;
        Rect frame;
        std::vector<Rect> others;
        Rect visible;
        Rect expected;
    } cases[] = {
        {"alone: its own place", centre, {}, screen, centre},
        {"clear of the other: its own place", centre, {{0, 0, 300, 100}}, screen, centre},
        {"over the other: below it", centre, {centre}, screen, centre.offsetBy(0, -step)},
        {"over two: below both", centre, {centre, centre.offsetBy(0, -step)}, screen, centre.offsetBy(0, -2 * step)},
        {"no room below: above", {390, 100, 500, 150}, {{390, 100, 500, 150}}, screen, {390, 100 + step, 500, 150}},
        {"no room at all: aside", centre, {centre}, {300, 400, 700, 240}, centre.offsetBy(appkit::Window::kTitleBarHeight, -appkit::Window::kTitleBarHeight)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(DialogWindow::placeClearOf(c.frame, c.others, c.visible), c.expected);
    }
}

TEST_F(DialogWindows, DialogWindowsCannotBeResized) {
    auto window = DialogWindow::make({0, 0, 500, 150});
    EXPECT_FALSE(window->hasStyle(appkit::WindowStyle::Resizable));
    window->setIsVisible(true);
    const Rect frame = window->frame();
    window->performZoom();
    EXPECT_EQ(window->frame(), frame);
    EXPECT_FALSE(window->isZoomed());
}

TEST_F(DialogWindows, ControllerAndManagerSetUpTheFourWindows) {
    launch("none;noother");
    auto& vc = windows();
    struct Expect {
        std::shared_ptr<DialogWindow> window;
        const char* title;
        const char* yes;
        const char* no;  // nullptr: hidden
        bool checkBox;
    } expected[] = {
        {vc.defaultIODialogWindow, "Default Input/Ouput Device", "Yes", "No", true},
        {vc.firmwareWindow, "Firmware Mismatch", "Update", "Not now", false},
        {vc.noMasterWindow, "Master Device Not Connected", "OK", "Ignore", false},
        {vc.driverDialogWindow, "Zelmar", "OK", nullptr, false},
    };
    for (const auto& e : expected) {
        SCOPED_TRACE(e.title);
        EXPECT_EQ(e.window->title(), e.title);
        EXPECT_FALSE(e.window->isVisible());
        EXPECT_EQ(e.window->frame().size, (appkit::Size{500, 150})) << "full-size content: no title bar above";
        EXPECT_EQ(e.window->styleMask(), DialogWindow::kStyle);
        EXPECT_EQ(e.window->dialogView->yesButton->title(), e.yes);
        EXPECT_EQ(e.window->dialogView->noButton->isHidden(), e.no == nullptr);
        if (e.no) { EXPECT_EQ(e.window->dialogView->noButton->title(), e.no); }
        EXPECT_EQ(e.window->dialogView->doNotShowButton->isHidden(), !e.checkBox);
        EXPECT_EQ(e.window->dialogView->yesButton->target().get(), &dialogs());
    }
    EXPECT_EQ(label(vc.noMasterWindow), DialogManager::kNoMasterText);
}

}  // namespace
}  // namespace zelmar::helper::test
