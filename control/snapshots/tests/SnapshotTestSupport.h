/*
 * Gives snapshot tests a complete environment without the real application. SetUp builds a private
 * folder, defaults, a menu, the fake controller and the template index; connect() then starts an
 * emulated scenario, lets DeviceListKeeper publish the device list and installs a SnapshotManager.
 * From there a test can write snapshot files from the emulator's state, drive the manager, and
 * read the result back from the controller's public fields and the kept menu items. The global
 * pointers to the manager and the defaults are set here, so TearDown has to clear them before the
 * objects behind them go.
 */
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "catalogue/DeviceSelectors.h"
#include "catalogue/StandardSelectors.h"
#include "control/access/AudioDevices.h"
#include "control/access/tests/FakeController.h"
#include "control/access/tests/ViewsFixture.h"
#include "control/snapshots/SnapshotFile.h"
#include "control/snapshots/SnapshotHost.h"
#include "control/snapshots/SnapshotManager.h"
#include "control/toolkit/CustomButton.h"
#include "device-model/DevicesManager.h"
#include "emulator/tests/EmulatorTestSupport.h"
#include "platform/appkit/Alert.h"
#include "platform/appkit/Application.h"
#include "platform/appkit/Menu.h"
#include "platform/appkit/ScrollView.h"
#include "platform/appkit/Window.h"
#include "platform/foundation/PropertyListSerialization.h"
#include "platform/foundation/UserDefaults.h"

namespace zelmar::test {

namespace fs = std::filesystem;
using platform::PlistArray;
using platform::PlistDictionary;
using platform::PlistValue;

// The main window controller as the snapshots see it: real headless windows, three mixer
// buttons, the two scrolled pages and the Essentials scroller, the sidebar flags, the title texts,
// and a record of the GUI dictionaries recalled.
class SnapshotController : public FakeController, public SnapshotHost {
public:
    // Builds the owned objects first and then points the raw members at them. The public pointers
    // stay valid as long as the controller lives, because windows_ and scrollViews_ hold the
    // shared owners.
    SnapshotController() {
        for (int i = 0; i < 4; ++i)
            windows_.push_back(appkit::Window::make(appkit::Rect{100, 100, 400, 300}, appkit::WindowStyle::Titled));
        primary = windows_[0].get();
        essentials = windows_[1].get();
        help = windows_[2].get();
        remote = windows_[3].get();
        for (int i = 0; i < 3; ++i) {
            // Starts with all three buttons toggled on and sets them with Notify::No, so that
            // building the controller does not look like a user's click.
            auto b = std::make_shared<CustomButton>(appkit::Rect{0, 0, 20, 20}, "", std::nullopt);
            b->canToggle = true;
            b->setState(true, Notify::No);
            buttons.push_back(b);
        }
        // Walks over the addresses of the three pointer members, so the assignment at the end of
        // the body fills mixer, io and essentialsScroll in turn.
        for (auto* s : {&mixer, &io, &essentialsScroll}) {
            auto view = std::make_shared<appkit::ScrollView>(appkit::Rect{0, 0, 200, 100});
            // The document is ten times the viewport in both directions (2000 by 1000 against 200
            // by 100), which leaves room for scroll positions other than the origin.
            view->setDocumentView(std::make_shared<appkit::View>(appkit::Rect{0, 0, 2000, 1000}));
            scrollViews_.push_back(view);
            *s = view.get();
        }
        // Just the primary window is ordered front here. Tests that depend on the Essentials
        // window being shown have to order it front themselves.
        primary->makeKeyAndOrderFront();
    }


    appkit::Window* primaryWindow() override { return primary; }
    appkit::Window* essentialsWindow() override { return essentials; }
    appkit::Window* hoverHelpWindow() override { return help; }
    appkit::Window* remoteWindow() override { return remote; }
    // The vector is a copy but its pointers are shared, so a state set on a returned button is
    // also seen through `buttons`.
    std::vector<std::shared_ptr<CustomButton>> mixerButtons() override { return buttons; }
    // The snapshot host's views; the access points' views of the same names stay visible.
    using ControllerAccessPoints::ioView;
    using ControllerAccessPoints::mixerView;
    appkit::ScrollView* mixerView() override { return mixer; }
    appkit::ScrollView* ioView() override { return io; }
    appkit::ScrollView* essentialsScroller() override { return essentialsScroll; }
    bool horizontalEssentials() override { return horizontal; }
    bool systemSidebarHidden() override { return systemHidden; }
    bool deviceSidebarHidden() override { return deviceHidden; }
    bool outputViewHidden() override { return outputHidden; }
    std::string mainWindowTitle() override { return title; }
    // One text goes to both titles, while mainWindowTitle() reads back `title` alone; a test
    // checks the Essentials title through its own field.
    void setWindowTitles(const std::string& text) override {
        title = text;
        essentialsTitle = text;
    }
    // Records the dictionary and moves no window, so a test checks what was asked for and not a
    // resulting frame.
    void recallWindowPositions(const PlistDictionary& gui) override { positionsRecalled.push_back(gui); }
    // The dictionary is recorded before it is examined, so a malformed one is still counted. Mixer
    // states apply only if the array has as many entries as there are buttons: {false, true, true}
    // turns the first of the three off, while a two-entry array changes nothing. An entry that is
    // not a boolean counts as true. Window visibility is not touched.
    void recallWindowsOnScreen(const PlistDictionary& gui) override {
        onScreenRecalled.push_back(gui);
        // As the shell does: the mixer states of the dictionary are shown.
        if (const PlistValue* m = gui.find("mixersVisible"); m && m->array() && m->array()->size() == buttons.size())
            for (size_t i = 0; i < buttons.size(); ++i) buttons[i]->setState(m->array()->at(i).boolean().value_or(true), Notify::No);
        if (const PlistValue* v = gui.find("systemSidebarVisible"); v && v->isBool()) systemHidden = *v->boolean();
        if (const PlistValue* v = gui.find("mixerViewActive"); v && v->isBool()) outputHidden = *v->boolean();
    }

    // Non-owning; the constructor sets them from windows_.
    appkit::Window *primary, *essentials, *help, *remote;
    std::vector<std::shared_ptr<CustomButton>> buttons;
    appkit::ScrollView *mixer, *io, *essentialsScroll;
    bool horizontal = false, systemHidden = false, deviceHidden = false, outputHidden = false;
    std::string title = "Zelmar Control", essentialsTitle = "Zelmar Control";
    // One entry per call, in call order, so the size tells how often a recall happened and back()
    // gives the latest dictionary.
    std::vector<PlistDictionary> positionsRecalled, onScreenRecalled;

private:
    std::vector<std::shared_ptr<appkit::Window>> windows_;
    std::vector<std::shared_ptr<appkit::ScrollView>> scrollViews_;
};

// Collects the devices the manager reports, as the application delegate keeps them.
class DeviceListKeeper : public devicesChangedListener {
public:
    // Both callbacks ignore the list of changes and replace audioDevices with the full current
    // list, so no merging is needed and a missed report cannot leave a stale entry behind after
    // the next one.
    void devicesAdded(const DeviceList&, const DeviceList& current) override { audioDevices = current; }
    void devicesRemoved(const DeviceList&, const DeviceList& current) override { audioDevices = current; }
    std::optional<std::vector<std::string>> interestModelUIDs() const override { return zelmarUnitModelUIDs(); }
};

// An emulated system with its devices in `audioDevices`, the fake controller as `viewController`,
// a main menu with the items the snapshots touch, user defaults and a home folder of the test's
// own, and a scripted answerer of alerts and panels.
class SnapshotFixture : public ViewsFixture {
protected:
    void SetUp() override {
        ViewsFixture::SetUp();
        // The process id and the test name keep test processes that run side by side out of each
        // other's folders.
        folder = fs::temp_directory_path() /
                 ("zelmar-snapshots-" + std::to_string(::getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears what an interrupted run or an earlier SetUp of the same test left under this
        // name.
        fs::remove_all(folder);
        fs::create_directories(folder / "home");
        // Copied into a string before setenv, since changing the variable may invalidate the
        // pointer that getenv returned.
        oldHome_ = std::getenv("HOME") ? std::getenv("HOME") : "";
        setenv("HOME", (folder / "home").c_str(), 1);
        // By the XDG convention this variable takes precedence over a path derived from HOME, so
        // it must not be set while HOME points into the test folder.
        unsetenv("XDG_CONFIG_HOME");
        defaults = std::make_unique<platform::UserDefaults>("com.zelmarworks.test.snapshots", folder / "defaults");
        // The standard defaults are a raw pointer to an object owned by this fixture; TearDown
        // resets it to null.
        platform::UserDefaults::setStandard(defaults.get());
        buildMenu();
        controller = std::make_shared<SnapshotController>();
        viewController = controller;
        writeTemplates();
    }

    // Undoes SetUp from the users down to what they use: the global manager and the fixture's
    // reference go first, then the devices manager and the controller. drain() runs while the
    // test's defaults and folder still exist, so work that is still queued finds them. The base
    // class comes last, as it came first in SetUp.
    void TearDown() override {
        setSnapshotManager(nullptr);
        manager.reset();
        devicesManager.reset();
        controller.reset();
        drain();
        platform::UserDefaults::setStandard(nullptr);
        setenv("HOME", oldHome_.c_str(), 1);
        fs::remove_all(folder);
        ViewsFixture::TearDown();
    }

    // Starts the scenario and makes the manager (on the fixture's templates).
    void connect(const std::string& scenario) {
        // The scenario has to run before the devices manager is made. The drain() after that lets
        // queued device reports reach the keeper before the snapshot manager is created.
        start(scenario);
        devicesManager = CoreAudioDevicesManager::make({keeper}, false);
        drain();
        manager = std::make_shared<SnapshotManager>(folder / "templates");
        setSnapshotManager(manager);
    }

    // Keeps the items that addItem returns, so tests can read their state and action directly
    // without searching the menu.
    void buildMenu() {
        auto main = std::make_shared<appkit::Menu>("Main");
        auto file = std::make_shared<appkit::Menu>("File");
        saveItem = file->addItem("Save...", "saveSnapshot:", "s");
        templateItem = file->addItem("Open Snapshot Template", "openTemplate:", "");
        main->addItem("File", "", "")->setSubmenu(file);
        auto window = std::make_shared<appkit::Menu>("Window");
        primaryItem = window->addItem("Primary", "showPrimary:", "");
        main->addItem("Window", "", "")->setSubmenu(window);
        appkit::Application::shared().setMainMenu(main);
    }

    // A description of ten templates for "FacetB;FacetA" and one for "FacetA", with the template
    // files saved from the emulator later by the tests that load them.
    void writeTemplates() {
        fs::create_directories(folder / "templates");
        // The stream closes when the method returns, so the index is complete on disk before
        // connect() hands the folder to the manager.
        std::ofstream doc(folder / "templates" / "SnapshotThumbnailsDoc.xml");
        doc << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<SNAPSHOTS>\n<SNAPSHOTELEMENT FacetKey=\"FacetB;FacetA\">\n";
        // For i = 4 this writes title T4, description "Part one-part two 4", image thumb4 and path
        // BA/T4.zmr. The hyphen is there for the window tests, which expect a line break in its
        // place.
        for (int i = 0; i < 10; ++i)
            doc << "<SNAPSHOTINFO title=\"T" << i << "\" description=\"Part one-part two " << i << "\" imageName=\"thumb"
                << i << "\" snapshotFilePath=\"BA/T" << i << ".zmr\"/>\n";
        doc << "</SNAPSHOTELEMENT>\n<SNAPSHOTELEMENT FacetKey=\"FacetA\">\n"
               "<SNAPSHOTINFO title=\"Solo\" description=\"One unit\" imageName=\"solo\" snapshotFilePath=\"A/Solo.zmr\"/>\n"
               "</SNAPSHOTELEMENT>\n</SNAPSHOTS>\n";
    }

    // The device state as the emulator answers it.
    PlistDictionary deviceState() {
        // Yields an empty dictionary if there is no payload, the payload holds no data, the data
        // does not parse or its root is not a dictionary. No expectation fails here, so a caller
        // that needs content has to check for it.
        auto payload = emulator::test::getCustomPayload(device(), address(catalogue::kSnapshot, catalogue::kScopeGlobal, 0));
        if (!payload || !payload->data()) return {};
        auto value = platform::PropertyListSerialization::valueFromData(*payload->data());
        return value && value->dictionary() ? *value->dictionary() : PlistDictionary{};
    }

    // A snapshot file of the connected system's present state, with GUI settings.
    fs::path fileOfPresentState(const std::string& name, PlistDictionary extra = {}) {
        // Three mixer entries match the controller's three buttons; with another count
        // recallWindowsOnScreen would skip the mixer states.
        PlistDictionary gui{{"mixersVisible", PlistArray{true, true, true}}, {"essentialsVisible", false},
                            {"essentialsHorizontal", false}, {"helpVisible", false}, {"remoteVisible", false},
                            {"primaryVisible", true}, {"systemSidebarVisible", false}, {"deviceSidebarVisible", false},
                            {"mixerViewActive", false}};
        PlistDictionary snapshot{{"ModelSnapshotData", deviceState()}, {"GUISettingsData", gui}};
        // Applied last, so an entry under "GUISettingsData" stands in for the whole default
        // section and is not merged into it.
        for (const auto& [k, v] : extra) snapshot.set(k, v);
        const fs::path file = folder / name;
        // The name may hold subfolders: "templates/BA/T5.zmr" lands where the index entry
        // BA/T5.zmr points, below the manager's template folder.
        fs::create_directories(file.parent_path());
        // A failed write marks the test as failed but does not stop it; the path is returned
        // either way.
        EXPECT_TRUE(writeSnapshotFile(file, snapshot));
        return file;
    }
    std::unique_ptr<platform::UserDefaults> defaults;
    std::shared_ptr<SnapshotController> controller;
    // Made with the fixture object and not in SetUp, so the same keeper serves again when a test
    // calls TearDown and SetUp itself.
    std::shared_ptr<DeviceListKeeper> keeper = std::make_shared<DeviceListKeeper>();
    std::shared_ptr<DevicesManager> devicesManager;
    std::shared_ptr<SnapshotManager> manager;
    std::shared_ptr<appkit::MenuItem> saveItem, templateItem, primaryItem;
    fs::path folder;

private:
    std::string oldHome_;
};

}  // namespace zelmar::test
