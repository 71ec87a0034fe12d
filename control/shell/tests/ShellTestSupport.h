#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "control/access/AudioDevices.h"
#include "control/shell/AppDelegate.h"
#include "control/shell/ViewController.h"
#include "control/toolkit/tests/ToolkitTestSupport.h"
#include "emulator/Emulator.h"
#include "platform/foundation/UserDefaults.h"

namespace zelmar::test {

// Zelmar Control launched headless on an emulated scenario ("FacetC", "FacetC,FacetA",
// "Chorale2", "none", ...) in virtual time, with throwaway user defaults; helpers for the menu bar
// and the toolbar. Everything is torn down after each test.
class AppFixture : public ToolkitTest {
protected:
    AppFixture();
    ~AppFixture() override;

    // Starts the emulator, makes the delegate, finishes launching and lets the devices arrive.
    // `launchedBefore` marks the defaults as after a first launch; `beforeArrival` runs once the
    // emulator exists, before the program starts (to fault the emulator from the start).
    // `openFiles` are the files the program is started with.
    void launch(const std::string& scenario, bool launchedBefore = true,
                const std::function<void()>& beforeArrival = {}, const std::vector<std::string>& openFiles = {});
    // Takes the program and the emulator down, so that another launch can follow in the same test.
    void quit();
    // Runs the main loop until idle at the current virtual time, then `seconds` further.
    void settle(double seconds = 0);

    std::shared_ptr<ViewController> vc() const { return std::dynamic_pointer_cast<ViewController>(viewController); }
    appkit::Window& primary() const { return *vc()->primaryWindow; }
    MainWindowContentView& surface() const { return *vc()->mainWindowView->cV; }

    // A menu item by top-level menu and item title (nullptr when missing).
    static std::shared_ptr<appkit::MenuItem> menuItem(const std::string& menu, const std::string& item);
    static int menuState(const std::string& menu, const std::string& item);
    // Sends a menu item's action as choosing it does; answers whether something took it.
    static bool choose(const std::string& menu, const std::string& item);
    // The titles of a menu's items ("-" for a separator).
    static std::vector<std::string> titles(const std::string& menu);
    // A point of a view, in its window, where a click reaches it, after scrolling every enclosing
    // clip view so that the view is in sight; none when no point of it can be hit.
    static std::optional<appkit::Point> clickablePoint(appkit::View& view);

    std::filesystem::path folder;
    std::unique_ptr<platform::UserDefaults> defaults;
    platform::UserDefaults* previousDefaults = nullptr;
    std::shared_ptr<emulator::Emulator> emulator;
    std::ostringstream out, diagnostics;
    std::streambuf* previousOut = nullptr;
    std::streambuf* previousDiagnostics = nullptr;
};

}  // namespace zelmar::test
