/*
 * Launches the program against named systems and compares the whole menu bar, item by item, with
 * expected text, then checks the functions that change an item's state or enabling by menu and
 * title. The fixture flattens a menu into one string per item, so a changed title, action, key,
 * order or separator shows up as a difference between two lists. Both fixture tests must launch
 * before they read a menu, because the helpers go through the shared application's main menu. The
 * last test takes the opposite case and calls the same functions with no menu bar at all.
 */
#include "control/access/MenuItemState.h"
#include "control/shell/tests/ShellTestSupport.h"

namespace zelmar::test {
namespace {

namespace Mod = appkit::ModifierFlags;

class MenuBarTest : public AppFixture {
protected:
    // One line per item: title, action, key equivalent, modifiers, state.
    static std::vector<std::string> dump(const appkit::Menu& menu) {
        // Separators become "-", so their position counts in a comparison. A submenu is marked
        // only by a trailing "|>", and its own items need a separate call, as the test does for
        // Preferences.
        std::vector<std::string> lines;
        for (const auto& i : menu.items()) {
            if (i->isSeparatorItem()) {
                lines.push_back("-");
                continue;
            }
            std::string mods;
            const auto mask = i->keyEquivalentModifierMask();
            // Modifiers are listed only for an item that has a key, so a mask left on an item
            // without one does not show. Only Command and Option are looked at: "Save As" has the
            // key "S" and still reads just "Cmd". Command with Option gives "Cmd+Opt".
            if (!i->keyEquivalent().empty()) {
                if (mask & Mod::Command) mods += "Cmd";
                if (mask & Mod::Option) mods += "+Opt";
            }
            lines.push_back(i->title() + "|" + i->action() + "|" + i->keyEquivalent() + "|" + mods + "|" +
                            (i->state() == appkit::ControlState::On ? "on" : "off") + (i->hasSubmenu() ? "|>" : ""));
        }
        return lines;
    }
    static std::vector<std::string> dumpOf(const std::string& title) {
        // The first top-level item with this title wins. An unknown title gives an empty list
        // instead of a failure, so a comparison against real items still catches a missing menu.
        for (const auto& top : appkit::Application::shared().mainMenu()->items())
            if (top->title() == title) return dump(*top->submenu());
        return {};
    }
};

TEST_F(MenuBarTest, MenuBarIsBuiltAsTheTablesSay) {
    launch("FacetC");
    auto mainMenu = appkit::Application::shared().mainMenu();
    ASSERT_TRUE(mainMenu);
    EXPECT_EQ(mainMenu->title(), "Main Menu");
    std::vector<std::string> tops;
    for (const auto& top : mainMenu->items()) tops.push_back(top->title() + "/" + top->submenu()->title());
    EXPECT_EQ(tops, (std::vector<std::string>{"Zelmar Control/Zelmar Control", "File/File", "View/View",
                                              "Window/Window", "Help/Help"}));
    EXPECT_EQ(dumpOf("Zelmar Control"),
              (std::vector<std::string>{"About Zelmar Control|toggleAbout:|||off", "-",
                                        "Preferences...||,|Cmd|off|>", "-",
                                        "Hide Zelmar Control|hide:|h|Cmd|off",
                                        "Hide Others|hideOtherApplications:|h|Cmd+Opt|off",
                                        "Show All|unhideAllApplications:|||off", "-",
                                        "Quit Zelmar Control|terminate:|q|Cmd|off"}));
    // The arrival marked "Auto Launch" from the unit, which starts with it on.
    EXPECT_EQ(dump(*menuItem("Zelmar Control", "Preferences...")->submenu()),
              (std::vector<std::string>{"Auto Launch|toggleAutoLaunch:|||on",
                                        "Keep Essentials Window On Top|toggleEssentialsOnTop:|||off"}));
    EXPECT_EQ(dumpOf("File"), (std::vector<std::string>{"Open Snapshot|openSnapshot:|o|Cmd|off",
                                                        "Open Snapshot Template|openTemplate:|t|Cmd|off",
                                                        "Save...|saveSnapshot:|s|Cmd|off",
                                                        "Save As|saveSnapshotAs:|S|Cmd|off", "-"}));
    EXPECT_EQ(dumpOf("View"), (std::vector<std::string>{"System Settings|toggleSystemSettings:|f|Cmd|on",
                                                        "Device Settings|toggleDeviceSettings:|d|Cmd|on", "-"}));
    EXPECT_FALSE(menuItem("View", "System Settings")->menu()->autoenablesItems());
    EXPECT_EQ(dumpOf("Window"),
              (std::vector<std::string>{"Minimize|performMiniaturize:|||off", "Zoom|performZoom:|||off",
                                        "Close|performClose:|w|Cmd|off", "-",
                                        "Bring All to Front|arrangeInFront:|||off",
                                        "Essentials|toggleEssentials:|1|Cmd|off", "Primary|togglePrimary:|2|Cmd|on",
                                        "Hover Help|toggleHelp:|3|Cmd|off", "Remote|toggleRemote:|4|Cmd|off", "-",
                                        "-"}));
    EXPECT_EQ(dumpOf("Help"), (std::vector<std::string>{"Hover Help|openHoverHelp:|?|Cmd|off",
                                                        "Facet Support Online|openOnlineHelpFacet:|||off",
                                                        "Chorale Support Online|openOnlineHelpChorale:|||off",
                                                        "Firmware Updater|launchFirmwareUpdater:|||off"}));
    // Compares the menu object itself, not its contents: the application's windows menu has to be
    // the very menu that holds "Primary".
    EXPECT_EQ(appkit::Application::shared().windowsMenu(), menuItem("Window", "Primary")->menu()->sharedAs<appkit::Menu>());
    EXPECT_TRUE(delegate->validateMenuItem(*menuItem("File", "Open Snapshot")));
}

TEST_F(MenuBarTest, StateFunctionsFindItemsByMenuAndTitle) {
    launch("none");
    // "Hover Help" is an item of both the Help and the Window menu, so the title alone is
    // ambiguous. Setting one and reading both shows that the menu name decides.
    setMenuItemState("Help", "Hover Help", 1);
    EXPECT_EQ(menuState("Help", "Hover Help"), 1);
    EXPECT_EQ(menuState("Window", "Hover Help"), 0);

    // An unknown item and an unknown menu must both be ignored. "Primary" does exist in the Window
    // menu, so the second call would show here if the menu name were disregarded.
    const auto before = dumpOf("Window");
    setMenuItemState("Window", "No Such Item", 1);
    setMenuItemState("No Such Menu", "Primary", 0);
    EXPECT_EQ(dumpOf("Window"), before);

    setSubMenuItemState("Zelmar Control", "Preferences...", "Keep Essentials Window On Top", 1);
    auto preferences = menuItem("Zelmar Control", "Preferences...")->submenu();
    EXPECT_EQ(preferences->itemWithTitle("Keep Essentials Window On Top")->state(), appkit::ControlState::On);
    // The neighbouring item stays off, so the call reached only the title it was given.
    EXPECT_EQ(preferences->itemWithTitle("Auto Launch")->state(), appkit::ControlState::Off);

    setMenuItemEnabled("View", "System Settings", false);
    EXPECT_FALSE(menuItem("View", "System Settings")->isEnabled());
    setMenuItemEnabled("View", "System Settings", true);
    EXPECT_TRUE(menuItem("View", "System Settings")->isEnabled());
}

TEST(MenuStateWithoutMenuBar, ChangesNothing) {
    // This test has no fixture and launches nothing, so the reset is what removes a menu bar left
    // in the shared application by an earlier test.
    appkit::Application::resetForTesting();
    setMenuItemState("Window", "Primary", 1);
    setSubMenuItemState("Zelmar Control", "Preferences...", "Auto Launch", 1);
    setMenuItemEnabled("View", "System Settings", false);
    // Beyond returning normally, the calls must not create a main menu as a side effect.
    EXPECT_FALSE(appkit::Application::shared().mainMenu());
}

}  // namespace
}  // namespace zelmar::test
