/*
 * Drives menus, alerts, file panels, the program icon and the choice of the window that carries
 * the menu bar. Much of this goes through the shared Application, so a test sets its delegate or
 * menus there before it sends events or updates a menu. Alerts and file panels are mostly answered
 * by a ScriptedModalResponder, which is filled beforehand and records what was asked. The focus
 * test runs the real Qt dialog instead and answers it from a timer, because the modal call blocks.
 */
#include "platform/appkit/tests/Fixture.h"
#include "platform/appkit/Alert.h"
#include "platform/appkit/Menu.h"
#include "platform/appkit/qt/QtHost.h"
#include "platform/appkit/qt/QtSupport.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QIcon>
#include <QKeyEvent>
#include <QPushButton>
#include <QTimer>

#include <filesystem>
#include <functional>
#include <utility>

using namespace appkit;
using namespace appkit::test;

using Menus = AppKitTest;

TEST_F(Menus, KeyEquivalentsReachTheChainAndUpperCaseImpliesShift) {
    auto app = std::make_shared<ApplicationDelegate>();
    std::vector<std::string> got;
    app->setActionHandler("saveSnapshot:", [&](Object*) { got.push_back("save"); });
    app->setActionHandler("saveSnapshotAs:", [&](Object*) { got.push_back("saveAs"); });
    app->setActionHandler("showHelp:", [&](Object*) { got.push_back("help"); });
    Application::shared().setDelegate(app);
    auto bar = std::make_shared<Menu>("Main Menu");
    auto file = std::make_shared<Menu>("File");
    file->addItem("Save...", "saveSnapshot:", "s");
    // An upper-case key stands for the letter with Shift, so this matches Command-Shift-S and the
    // item above keeps plain Command-S.
    file->addItem("Save As", "saveSnapshotAs:", "S");
    auto hide = file->addItem("Hide Others", "hideOtherApplications:", "h");
    hide->setKeyEquivalentModifierMask(ModifierFlags::Command | ModifierFlags::Option);
    file->addItem("Hover Help", "showHelp:", "?");
    auto fileItem = bar->addItem("File", "", "");
    fileItem->setSubmenu(file);
    Application::shared().setMainMenu(bar);

    auto w = window();
    w->makeKeyAndOrderFront();
    key(*w, KeyCode::S, "s", ModifierFlags::Command);
    Event shifted = Event::key(EventType::KeyDown, KeyCode::S, "S", ModifierFlags::Command | ModifierFlags::Shift);
    w->sendEvent(shifted);
    Event help = Event::key(EventType::KeyDown, KeyCode::Slash, "?", ModifierFlags::Command | ModifierFlags::Shift);
    w->sendEvent(help);
    EXPECT_EQ(got, (std::vector<std::string>{"save", "saveAs", "help"}));
    // Option is part of the match: Command-H alone is not "Hide Others".
    key(*w, KeyCode::H, "h", ModifierFlags::Command);
    // The three earlier presses were taken; this one reaches nobody, and that is the one beep.
    EXPECT_EQ(Application::shared().beepCount(), 1);
    EXPECT_EQ(hide->shortcutText(), "Ctrl+Alt+H");
}

TEST_F(Menus, AutoEnablingFollowsWhoTakesTheAction) {
    auto owner = std::make_shared<ApplicationDelegate>();
    Application::shared().setDelegate(owner);
    auto menu = std::make_shared<Menu>("File");
    auto save = menu->addItem("Save...", "saveSnapshot:", "s");
    auto none = menu->addItem("Nothing", "", "");
    // An item is enabled when something in the chain handles its action. At this point nobody
    // takes saveSnapshot:, and each later change of handler is followed by update() so that the
    // items are worked out again.
    menu->update();
    EXPECT_FALSE(save->isEnabled());
    owner->setActionHandler("saveSnapshot:", [](Object*) {});
    menu->update();
    EXPECT_TRUE(save->isEnabled());
    EXPECT_FALSE(none->isEnabled());
    // Removing the action disables the item again.
    owner->setActionHandler("saveSnapshot:", nullptr);
    menu->update();
    EXPECT_FALSE(save->isEnabled());
    // Without auto-enabling the item keeps what it was given.
    menu->setAutoenablesItems(false);
    // No handler is left for the action, so with auto-enabling on the next update() would turn the
    // item off again.
    save->setEnabled(true);
    menu->update();
    EXPECT_TRUE(save->isEnabled());
    EXPECT_EQ(menu->itemWithTitle("Save..."), save);
    EXPECT_EQ(menu->itemWithTitle("Missing"), nullptr);
}

using Alerts = AppKitTest;

TEST_F(Alerts, ButtonsAnswerInTheOrderAddedAndLegacyPanelsUseTheirOwnCodes) {
    ScriptedModalResponder script;
    // Answers are used up in this order, one for each modal call below: three for the same alert,
    // then three for the legacy panels.
    script.press("Save").press("Cancel").press("Don't Save").press("Exit").press("Restart").press("Cancel");
    Alert alert;
    alert.messageText = "Save Current Snapshot?";
    alert.informativeText = "Changes will be lost if you don\u2019t save them.";
    alert.addButtonWithTitle("Save");
    alert.addButtonWithTitle("Cancel");
    alert.addButtonWithTitle("Don't Save");
    // Codes start at 1000 and count the buttons in the order added, so Don't Save, the third,
    // gives 1002.
    EXPECT_EQ(alert.runModal(), 1000);
    EXPECT_EQ(alert.runModal(), 1001);
    EXPECT_EQ(alert.runModal(), 1002);
    // Here the first button gives 1 and the second gives 0.
    EXPECT_EQ(runAlertPanel("Uninstaller", "Failed to Uninstall Facet and Chorale Thunderbolt", "Exit"), 1);
    EXPECT_EQ(runAlertPanel("Restart now to complete the uninstallation", "", "Restart", "Cancel"), 1);
    EXPECT_EQ(runAlertPanel("Restart now to complete the uninstallation", "", "Restart", "Cancel"), 0);
    ASSERT_EQ(script.alerts().size(), 6u);
    EXPECT_EQ(script.alerts()[0].buttons, (std::vector<std::string>{"Save", "Cancel", "Don't Save"}));
    EXPECT_TRUE(script.alerts()[3].legacyPanel);
    EXPECT_EQ(script.alerts()[3].informativeText, "Failed to Uninstall Facet and Chorale Thunderbolt");
}

TEST_F(Alerts, OnlyCommonModeTimersRunWhileAnAlertIsUp) {
    auto& loop = platform::RunLoop::main();
    int defaultFires = 0, commonFires = 0;
    auto d = loop.addTimer(platform::seconds(1.0), false, [&] { ++defaultFires; }, platform::TimerModes::Default);
    auto c = loop.addTimer(platform::seconds(0.05), true, [&] { ++commonFires; }, platform::TimerModes::Common);
    ScriptedModalResponder script;
    script.press("OK", [&] {
        EXPECT_EQ(loop.currentMode(), platform::RunLoopMode::ModalPanel);
        clock.advance(2.0);
        EXPECT_EQ(defaultFires, 0);
        // Two seconds at 0.05 make 40 firings; 39 leaves room for one lost to rounding.
        EXPECT_GE(commonFires, 39);
    });
    Alert alert;
    alert.messageText = "The selected Snapshot is not compatible";
    alert.addButtonWithTitle("OK");
    EXPECT_EQ(alert.runModal(), 1000);
    EXPECT_EQ(loop.currentMode(), platform::RunLoopMode::Default);
    loop.runUntilIdle();
    // The overdue timer was held back, not dropped: its time has passed, so a millisecond in the
    // default mode is enough to fire it.
    clock.advance(0.001);
    EXPECT_EQ(defaultFires, 1);
    // It repeats and its callback refers to a local count, so it must not stay on the main loop
    // after the test.
    c->cancel();
}

TEST_F(Alerts, FilePanelsAnswerPathsAndTheSavePanelAddsTheExtension) {
    ScriptedModalResponder script;
    script.choosePath("/tmp/a/Show.zmr").cancelPanel().choosePath("/tmp/b/Mix").choosePath("/tmp/b/Mix.zmr");
    OpenPanel open;
    open.allowedFileTypes = {"zmr"};
    open.directory = "/tmp/a";
    EXPECT_EQ(open.runModal(), ModalResponse::OK);
    EXPECT_EQ(open.path(), "/tmp/a/Show.zmr");
    EXPECT_EQ(open.runModal(), ModalResponse::Cancel);
    EXPECT_EQ(open.path(), "");
    SavePanel save;
    save.allowedFileTypes = {"zmr"};
    EXPECT_EQ(save.runModal(), ModalResponse::OK);
    // The chosen path was /tmp/b/Mix; the extension is added here and not doubled below, where the
    // chosen path already has it.
    EXPECT_EQ(save.path(), "/tmp/b/Mix.zmr");
    EXPECT_EQ(save.runModal(), ModalResponse::OK);
    EXPECT_EQ(save.path(), "/tmp/b/Mix.zmr");
    ASSERT_EQ(script.panels().size(), 4u);
    EXPECT_FALSE(script.panels()[0].save);
    EXPECT_EQ(script.panels()[0].allowedFileTypes, std::vector<std::string>{"zmr"});
    EXPECT_TRUE(script.panels()[2].save);
}

namespace {
// Runs a panel through the program's own dialogs and hands it, once it is up with the keyboard, to
// `act`, which answers it.
FilePanelAnswer withPanel(const FilePanelRequest& r, const std::function<void(QFileDialog&)>& act) {
    qt::ensureApplication();
    // runFilePanel() blocks until the dialog is answered, so the timer, firing in the dialog's own
    // event loop, is what gives control back to the test.
    QTimer poll;
    // 300 ticks of 10 ms give the dialog about three seconds.
    int tries = 0;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* d = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (d && d->isActiveWindow()) {
            // Stopped first, as a further tick could hand the same dialog to act a second time.
            poll.stop();
            act(*d);
        } else if (++tries > 300) {
            poll.stop();
            ADD_FAILURE() << "the panel did not come up with the keyboard";
            if (d) d->reject();
        }
    });
    poll.start(10);
    return qt::dialogBackend().runFilePanel(r);
}
// A button is clicked when Space is released, so both halves are sent. sendEvent() delivers at
// once and does not take ownership, which is why the events can live on the stack.
void press(QWidget* w, int key) {
    QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier, key == Qt::Key_Space ? QStringLiteral(" ") : QString());
    QKeyEvent up(QEvent::KeyRelease, key, Qt::NoModifier, key == Qt::Key_Space ? QStringLiteral(" ") : QString());
    QApplication::sendEvent(w, &down);
    QApplication::sendEvent(w, &up);
}
}  // namespace

// A panel's button that takes the keyboard focus shows it and does not become the default: Save
// or Open keeps its default look and Return, while Space presses the focused button.
TEST_F(Alerts, APanelButtonWithTheFocusIsNotMadeTheDefault) {
    const std::filesystem::path dir = std::filesystem::path(::testing::TempDir()) / "appkit-panel-focus";
    // No Mix.zmr from an earlier run may be there, or saving would meet an existing file.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    struct Case {
        bool save;
        int key;        // pressed once Tab has brought the focus to Cancel
        bool answered;  // the panel's answer: its default button pressed
    };
    const Case cases[] = {{true, Qt::Key_Return, true}, {true, Qt::Key_Space, false}, {false, Qt::Key_Space, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.save ? "save, " : "open, ") + (c.key == Qt::Key_Return ? "Return" : "Space"));
        FilePanelRequest r;
        r.save = c.save;
        r.directory = dir.string();
        r.nameFieldValue = "Mix";
        r.allowedFileTypes = {"zmr"};
        r.canCreateDirectories = true;
        const auto answer = withPanel(r, [&](QFileDialog& d) {
            auto* box = d.findChild<QDialogButtonBox*>();
            QPushButton* main = box ? box->button(c.save ? QDialogButtonBox::Save : QDialogButtonBox::Open) : nullptr;
            QPushButton* cancel = box ? box->button(QDialogButtonBox::Cancel) : nullptr;
            if (!main || !cancel) {
                ADD_FAILURE() << "no Save/Open and Cancel buttons";
                // Without a reject the modal call would not return and the test would wait on it.
                return d.reject();
            }
            // The focused widget is looked up again for each Tab, since the last one moved it. The
            // limit of 40 ends the walk if Cancel is not in the tab order.
            for (int i = 0; i < 40 && !cancel->hasFocus() && QApplication::focusWidget(); ++i)
                press(QApplication::focusWidget(), Qt::Key_Tab);
            if (!cancel->hasFocus()) {
                ADD_FAILURE() << "Cancel did not take the focus";
                return d.reject();
            }
            EXPECT_TRUE(main->isDefault());
            EXPECT_FALSE(cancel->isDefault());
            press(cancel, c.key);
            // Still visible means the key closed nothing; the dialog is rejected so that the modal
            // call ends.
            if (d.isVisible()) {
                if (c.answered) ADD_FAILURE() << "the key answered nothing";
                d.reject();
            }
        });
        EXPECT_EQ(answer.ok, c.answered);
        if (c.answered) EXPECT_EQ(answer.path, (dir / "Mix.zmr").string());
    }
}

TEST_F(Menus, TheWindowsMenuListsTitledWindowsAndBringsThemForward) {
    auto windowMenu = std::make_shared<Menu>("Window");
    windowMenu->addItem("Minimize", "performMiniaturize:", "m");
    windowMenu->addItem("Bring All to Front", "arrangeInFront:", "");
    Application::shared().setWindowsMenu(windowMenu);
    auto primary = window({0, 0, 300, 200}, WindowStyle::Titled | WindowStyle::Miniaturizable);
    primary->setTitle("Zelmar Control");
    auto remote = window();
    remote->setTitle("Remote");
    auto panel = Window::make<Panel>(Rect{0, 0, 50, 50}, WindowStyle::Titled);
    panel->setTitle("Hover Help");
    remote->orderFront();
    panel->orderFront();
    primary->makeKeyAndOrderFront();
    windowMenu->update();
    // Two fixed items and two titled windows; the panel has a title as well but is left out. The
    // order is not alphabetical, as Zelmar Control comes before Remote.
    ASSERT_EQ(windowMenu->numberOfItems(), 4u);
    EXPECT_EQ(windowMenu->itemAt(2)->title(), "Zelmar Control");
    EXPECT_EQ(windowMenu->itemAt(2)->state(), ControlState::On);
    EXPECT_EQ(windowMenu->itemAt(3)->title(), "Remote");
    EXPECT_TRUE(windowMenu->itemAt(0)->isEnabled());  // the key window takes performMiniaturize:
    windowMenu->performActionForItem(windowMenu->itemAt(3));
    EXPECT_TRUE(remote->isKeyWindow());
    // The menu's own "Minimize" reaches the key window through the chain; the list follows.
    primary->makeKeyAndOrderFront();
    windowMenu->performActionForItem(windowMenu->itemAt(0));
    EXPECT_TRUE(primary->isMiniaturized());
    windowMenu->update();
    // Still four: update() replaces the window items and does not append to them, and a
    // miniaturized window stays listed, so that it can be brought back.
    ASSERT_EQ(windowMenu->numberOfItems(), 4u);
    windowMenu->performActionForItem(windowMenu->itemAt(2));
    EXPECT_FALSE(primary->isMiniaturized());
    EXPECT_TRUE(primary->isKeyWindow());
}

TEST(ProgramIcon, InitialsOfTheNameAndAnIconForWindowsAndAlerts) {
    // The first letters of the first two words, upper-cased, where spaces and hyphens separate
    // words: the third word of Zelmar Firmware Updater adds nothing, and the dashes before x are
    // skipped.
    const std::pair<const char*, const char*> cases[] = {
        {"Zelmar Control", "ZC"}, {"Facet Helper", "FH"}, {"toolkit-gallery", "TG"},
        {"Zelmar Firmware Updater", "ZF"}, {"appkit", "A"}, {"", ""}, {"  -- x", "X"}};
    for (const auto& [name, initials] : cases) EXPECT_EQ(appkit::qt::iconInitials(name), initials) << name;
    appkit::qt::ensureProgramIcon();
    EXPECT_FALSE(QApplication::windowIcon().isNull());
}

// The menu bar is shown once: on the window the program names, else on the first window made that
// can be a main window; panels and windows above the normal level never carry it, and when it moves
// every shown window hears of it (one drops its bar, the other takes it).
TEST_F(Menus, TheMenuBarIsOnOneMainWindowOnly) {
    auto& app = Application::shared();
    // The panel and the floating window are made first, so age alone would give one of them the
    // bar.
    auto panel = Window::make<Panel>(Rect{0, 0, 50, 50}, WindowStyle::Titled);
    auto floating = window();
    floating->setLevel(WindowLevel::Floating);
    auto essentials = window({0, 0, 100, 100}, WindowStyle::Titled | WindowStyle::Closable | WindowStyle::FullSizeContentView);
    auto primary = window({0, 0, 600, 400}, WindowStyle::Titled | WindowStyle::FullSizeContentView);
    EXPECT_EQ(app.menuBarWindow(), essentials.get());
    std::vector<CountingHost*> hosts;
    for (auto& w : {essentials, primary}) {
        auto host = std::make_unique<CountingHost>();
        // The pointer is taken before the host moves into its window: hosts[0] belongs to
        // essentials and hosts[1] to primary.
        hosts.push_back(host.get());
        w->setHost(std::move(host));
    }
    app.setMainMenu(std::make_shared<Menu>("Main Menu"));
    primary->setShowsMainMenu(true);
    EXPECT_EQ(app.menuBarWindow(), primary.get());
    // Two calls since the hosts were attached, setting the menu and moving the bar, make two
    // notices for each window.
    EXPECT_EQ(hosts[0]->menuChanges, 2);
    EXPECT_EQ(hosts[1]->menuChanges, 2);
    // Asking again changes nothing; a change inside the menus reaches the window with the bar only.
    primary->setShowsMainMenu(true);
    app.mainMenu()->addItem("File", "", "");
    EXPECT_EQ(hosts[0]->menuChanges, 2);
    EXPECT_EQ(hosts[1]->menuChanges, 3);
    // Another window named later takes the bar from the first.
    essentials->setShowsMainMenu(true);
    EXPECT_EQ(app.menuBarWindow(), essentials.get());
    EXPECT_FALSE(primary->showsMainMenu());
    primary.reset();
    essentials->setShowsMainMenu(false);
    // With primary gone and no window named, the choice falls back to the first one that can be a
    // main window.
    EXPECT_EQ(app.menuBarWindow(), essentials.get());
}
