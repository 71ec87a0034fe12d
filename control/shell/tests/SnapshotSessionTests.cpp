// Snapshot files as the user meets them through the program: a file the program is started with or
// handed while it runs, Save in a template session, and the question a replug asks afterwards.

#include <algorithm>
#include <fstream>

#include "control/essentials/EssentialsView.h"
#include "control/essentials/EssentialsWindow.h"
#include "control/shell/tests/ShellTestSupport.h"
#include "control/toolkit/Ui.h"
#include "control/snapshots/SnapshotManager.h"
#include "platform/appkit/Application.h"
#include "platform/appkit/ModalBackend.h"
#include "platform/appkit/Screen.h"
#include "platform/appkit/ScrollView.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/UserDefaults.h"

namespace zelmar::test {
namespace {

namespace fs = std::filesystem;

constexpr const char* kReopenQuestion = "Reopen Current Snapshot?";
constexpr const char* kReloadQuestion = "You previously had a snapshot open. Do you want to reload that snapshot?";

class SnapshotSessionTest : public AppFixture {
protected:
    SnapshotSessionTest() { setSnapshotManager(std::make_shared<SnapshotManager>()); }

    static fs::path templateFile(const std::string& relative) {
        return snapshotManager()->templateURL(relative);
    }
    // Launches with the emulated system and opens its shipped template `layout` (the templates of
    // "A+B" lie in "A-B"); false when it does not open.
    bool openShippedTemplate(const std::string& system, const std::string& layout) {
        std::string folder = system;
        std::replace(folder.begin(), folder.end(), '+', '-');
        launch(system);
        const bool opened = snapshotManager()->loadSnapshotFromFile(templateFile(folder + "/" + layout + ".zmr"), true);
        settle();
        return opened;
    }
    fs::path write(const std::string& name, const std::string& text) {
        const fs::path file = folder / name;
        std::ofstream(file) << text;
        return file;
    }
    // The window state the program stored in its user defaults, or nothing.
    std::optional<bool> storedPrimaryVisible() {
        auto master = defaults->object(snapshotManager()->masterDictkey);
        if (!master || !master->dictionary()) return std::nullopt;
        const auto* gui = master->dictionary()->find(snapshotManager()->guiDictKey);
        if (!gui || !gui->dictionary()) return std::nullopt;
        const auto* visible = gui->dictionary()->find("primaryVisible");
        return visible && visible->isBool() ? visible->boolean() : std::nullopt;
    }
    static bool mentions(const appkit::AlertRequest& alert, const fs::path& file) {
        return alert.messageText.find(file.filename().string()) != std::string::npos &&
               alert.informativeText.find(file.string()) != std::string::npos;
    }
    void replug() {
        const auto system = emulator->systemDevices().front();
        emulator->unplugDevice(system);
        settle();
        emulator->plugDevice(system);
        settle();
    }
};

// A file the program is started with that cannot be used: an alert names it and says what is
// wrong, the program stays open with its windows as without a file, and what it stores on the
// way out is that state.
TEST_F(SnapshotSessionTest, AStartWithAFileThatCannotBeUsedShowsWhyAndKeepsTheWindows) {
    struct Case {
        const char* what;
        fs::path file;
        const char* says;
    };
    const Case cases[] = {
        {"missing", folder / "Gone.zmr", "No such file"},
        {"no property list", write("Broken.zmr", "this is no snapshot\n"), "Not a property list"},
        {"of another shape", write("List.zmr", "<plist version=\"1.0\"><array><true/></array></plist>"),
         "The top level is not a dictionary"},
        {"of other units", templateFile("FacetA/Monitoring.zmr"), "Connected devices must match"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        appkit::ScriptedModalResponder alerts;
        // While the alert is up the main loop runs in its modal mode, as on screen.
        alerts.press("OK", [&] { main.loop().runUntilIdle(); });
        launch("FacetC", true, {}, {c.file.string()});
        ASSERT_EQ(alerts.alerts().size(), 1u);
        EXPECT_NE(alerts.alerts()[0].informativeText.find(c.file.string()), std::string::npos) << "names the file";
        EXPECT_NE(alerts.alerts()[0].informativeText.find(c.says), std::string::npos) << alerts.alerts()[0].informativeText;
        EXPECT_FALSE(appkit::Application::shared().isTerminated());
        EXPECT_TRUE(primary().isVisible()) << "the windows of a start without a file";
        EXPECT_EQ(menuState("Window", "Primary"), 1);
        EXPECT_FALSE(snapshotManager()->sessionName);
        EXPECT_FALSE(GLOBALlaunchedFromSnapshotFile);
        appkit::Application::shared().terminate(nullptr);
        EXPECT_EQ(storedPrimaryVisible(), std::optional<bool>(true));
        quit();
        setSnapshotManager(std::make_shared<SnapshotManager>());
        defaults->remove(snapshotManager()->masterDictkey);
    }
}

// A running copy handed a file it cannot read says so on screen and keeps its session.
TEST_F(SnapshotSessionTest, AFileHandedToTheRunningCopyThatCannotBeReadShowsWhy) {
    launch("FacetC");
    const auto open = folder / "Open.zmr";
    appkit::ScriptedModalResponder alerts;
    alerts.choosePath(open.string());
    ASSERT_TRUE(choose("File", "Save As"));
    const auto broken = write("Broken.zmr", "<plist><dict>");
    alerts.press("OK");
    appkit::Application::shared().handOver({broken.string()}, false);
    settle();
    ASSERT_EQ(alerts.alerts().size(), 1u);
    EXPECT_TRUE(mentions(alerts.alerts()[0], broken));
    EXPECT_EQ(snapshotManager()->currentSnapshotPath, std::optional<fs::path>(open));
    EXPECT_EQ(snapshotManager()->sessionName, std::optional<std::string>("Open"));
}

// A file handed to the running copy is opened at once; the next replug asks the question for a
// snapshot that was open before, as after any other opening, not whether to reopen that file.
TEST_F(SnapshotSessionTest, AReplugAfterAHandedFileOffersToReloadThePreviousSnapshot) {
    launch("FacetC");
    const auto first = folder / "First.zmr", second = folder / "Second.zmr";
    appkit::ScriptedModalResponder alerts;
    alerts.choosePath(first.string());
    ASSERT_TRUE(choose("File", "Save As"));
    ASSERT_TRUE(fs::copy_file(first, second));

    appkit::Application::shared().handOver({second.string()}, false);
    settle();
    EXPECT_EQ(snapshotManager()->currentSnapshotPath, std::optional<fs::path>(second));
    EXPECT_TRUE(alerts.alerts().empty()) << alerts.alerts()[0].messageText;

    alerts.press("Yes");
    replug();
    ASSERT_EQ(alerts.alerts().size(), 1u);
    EXPECT_EQ(alerts.alerts()[0].messageText, kReloadQuestion);
    EXPECT_EQ(snapshotManager()->sessionName, std::optional<std::string>("Second"));

    // Handed while no unit is connected, the file waits for the units and is opened then.
    const auto system = emulator->systemDevices().front();
    emulator->unplugDevice(system);
    settle();
    appkit::Application::shared().handOver({first.string()}, false);
    settle();
    emulator->plugDevice(system);
    settle();
    ASSERT_EQ(alerts.alerts().size(), 1u) << alerts.alerts().back().messageText;
    EXPECT_EQ(snapshotManager()->currentSnapshotPath, std::optional<fs::path>(first));
    for (const auto& alert : alerts.alerts()) EXPECT_NE(alert.messageText, kReopenQuestion);
}

// Files handed to the running copy while one of its alerts is up wait for its end instead of
// opening alerts inside it, however many come: then each is asked about in turn, in the order
// handed over, once (a repeat of the file being asked about, or of one waiting, is no new file).
TEST_F(SnapshotSessionTest, FilesHandedWhileAnAlertIsUpAreAskedAboutAfterIt) {
    launch("FacetC");
    auto& app = appkit::Application::shared();
    const auto broken = write("Broken.zmr", "<plist><dict>");
    const auto other = write("Other.zmr", "<plist><dict>"), last = write("Last.zmr", "<plist><dict>");
    appkit::ScriptedModalResponder alerts;
    size_t askedWhileUp = 0;
    alerts.press("OK", [&] {
        for (int i = 0; i < 49; ++i) app.handOver({(i % 2 ? broken : other).string()}, false);
        app.handOver({last.string()}, false);
        main.loop().runUntilIdle();
        askedWhileUp = alerts.alerts().size();
    });
    alerts.press("OK");
    alerts.press("OK");
    app.handOver({broken.string()}, false);
    settle();
    EXPECT_EQ(askedWhileUp, 1u) << "no alert inside the alert";
    ASSERT_EQ(alerts.alerts().size(), 3u) << alerts.alerts().back().messageText;
    EXPECT_TRUE(mentions(alerts.alerts()[0], broken));
    EXPECT_TRUE(mentions(alerts.alerts()[1], other));
    EXPECT_TRUE(mentions(alerts.alerts()[2], last));
}

// Units that go and come back while the reload question is up do not ask it again inside it.
TEST_F(SnapshotSessionTest, UnitsComingBackWhileTheReloadQuestionIsUpDoNotAskItAgain) {
    launch("FacetC");
    const auto first = folder / "First.zmr";
    appkit::ScriptedModalResponder alerts;
    alerts.choosePath(first.string());
    ASSERT_TRUE(choose("File", "Save As"));
    size_t askedWhileUp = 0;
    alerts.press("Yes", [&] {
        for (int i = 0; i < 3; ++i) replug();
        askedWhileUp = alerts.alerts().size();
    });
    replug();
    EXPECT_EQ(askedWhileUp, 1u) << "no question inside the question";
    ASSERT_EQ(alerts.alerts().size(), 1u);
    EXPECT_EQ(alerts.alerts()[0].messageText, kReloadQuestion);
    EXPECT_EQ(snapshotManager()->sessionName, std::optional<std::string>("First"));
}

// The reload question may wait for as long as the user works elsewhere: the meters of the windows
// on screen keep moving meanwhile, on a single unit as on a system of two (one of them replugged).
TEST_F(SnapshotSessionTest, MetersOnScreenMoveWhileTheReloadQuestionWaits) {
    for (const char* system : {"FacetC", "Chorale+Chorale"}) {
        SCOPED_TRACE(system);
        launch(system);
        std::string folderName = system;
        std::replace(folderName.begin(), folderName.end(), '+', '-');
        ASSERT_TRUE(snapshotManager()->loadSnapshotFromFile(templateFile(folderName + "/Tracking.zmr"), true));
        auto& essentials = *vc()->essentialsWindow;
        essentials.orderFront();
        settle();
        appkit::ScriptedModalResponder alerts;
        std::vector<std::string> unfed;
        alerts.press("No", [&] {
            ASSERT_TRUE(essentials.isOnScreen());
            auto& views = essentials.essentialsView->cv->cV->views;
            constexpr double kUnfed = -1;
            for (const auto& view : views)
                for (const auto& block : view->blocks) block->meter->updateValues(kUnfed, kUnfed, false, kUnfed, kUnfed, false);
            settle(0.5);
            for (size_t k = 0; k < views.size(); ++k)
                for (const auto& block : views[k]->blocks)
                    if (block->meter->valueL == kUnfed) unfed.push_back("unit " + std::to_string(k) + " input " +
                                                                     std::to_string(block->channel->element));
        });
        const auto unit = emulator->unitIDs(emulator->systemDevices().front()).front();
        emulator->unplugUnit(unit);
        settle();
        emulator->plugUnit(unit);
        settle();
        ASSERT_EQ(alerts.alerts().size(), 1u);
        EXPECT_EQ(alerts.alerts()[0].messageText, kReloadQuestion);
        EXPECT_TRUE(unfed.empty()) << unfed.size() << " Essentials meters still, the first " << unfed.front();
        quit();
        setSnapshotManager(std::make_shared<SnapshotManager>());
    }
}

// In a template session Save asks for a file, as Save As does, and the session becomes that
// file's.
TEST_F(SnapshotSessionTest, SaveInATemplateSessionAsksForAFile) {
    launch("FacetC");
    ASSERT_TRUE(snapshotManager()->loadSnapshotFromFile(templateFile("FacetC/Tracking.zmr"), true));
    settle();
    EXPECT_TRUE(snapshotManager()->isInTemplateMode);
    auto save = menuItem("File", "Save...");
    ASSERT_TRUE(save);
    EXPECT_FALSE(save->action().empty()) << "Save is available";

    const auto mine = folder / "Mine.zmr";
    appkit::ScriptedModalResponder panels;
    panels.choosePath(mine.string());
    ASSERT_TRUE(choose("File", "Save..."));
    ASSERT_EQ(panels.panels().size(), 1u);
    EXPECT_TRUE(panels.panels()[0].save);
    EXPECT_TRUE(fs::exists(mine));
    EXPECT_EQ(snapshotManager()->sessionName, std::optional<std::string>("Mine"));
    EXPECT_FALSE(snapshotManager()->isInTemplateMode);
    EXPECT_FALSE(snapshotManager()->isSnapshotDirty);

    // A second Save writes the file in place, without a panel.
    ASSERT_TRUE(choose("File", "Save..."));
    EXPECT_EQ(panels.panels().size(), 1u);
}

// A template's Essentials window lands beside the primary window, not over it, where the screen
// has room: on a 1920-wide screen for every larger system's templates.
TEST_F(SnapshotSessionTest, TemplateEssentialsLandBesideThePrimaryWindow) {
    const auto screens = appkit::Screen::screens();
    appkit::Screen::setScreensForTesting({appkit::Screen({0, 0, 1920, 1080}, {0, 0, 1920, 1050})});
    for (const char* system : {"Chorale+Chorale", "FacetA+FacetB"}) {
        for (const char* layout : {"Tracking", "Monitoring"}) {
            SCOPED_TRACE(std::string(system) + " " + layout);
            ASSERT_TRUE(openShippedTemplate(system, layout));
            const auto essentials = vc()->essentialsWindow->frame();
            const auto primary = vc()->primaryWindow->frame();
            EXPECT_FALSE(essentials.intersects(primary)) << "Essentials " << essentials.x() << "," << essentials.y() << " "
                                                         << essentials.width() << "x" << essentials.height() << " over primary "
                                                         << primary.x() << "," << primary.y() << " " << primary.width();
            EXPECT_LE(essentials.maxX(), 1920);
            EXPECT_GE(essentials.minX(), 0);
            quit();
            setSnapshotManager(std::make_shared<SnapshotManager>());
        }
    }
    appkit::Screen::setScreensForTesting(screens);
}

// A template of two larger units recalled onto a screen shorter than their primary window's
// minimum: the window fits the visible area with its title in reach, and its content keeps its
// length and scrolls as a whole, toolbar first; the wheel over the mixer page scrolls the device
// view to its end, then the window's content, down to the bottom row; a replug keeps the frame.
// On a screen with room the content is as large as the window and nothing scrolls.
TEST_F(SnapshotSessionTest, APrimaryWindowRecalledOntoAShortScreenScrollsItsContentAsAWhole) {
    const auto screens = appkit::Screen::screens();
    struct Row {
        const char* what;
        appkit::Rect visible;
        bool scrolls;
    } rows[] = {
        {"a screen of 1024 x 600 below a panel", {0, 0, 1024, 576}, true},
        {"a screen with room", {0, 0, 1440, 1035}, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        appkit::Screen::setScreensForTesting({appkit::Screen({0, 0, r.visible.width(), r.visible.maxY() + 24}, r.visible)});
        ASSERT_TRUE(openShippedTemplate("Chorale+Chorale", "Tracking"));
        auto& window = primary();
        const appkit::Rect frame = window.frame();
        EXPECT_LE(frame.maxY(), r.visible.maxY()) << "the title in reach";
        EXPECT_GE(frame.minY(), r.visible.minY()) << "the bottom on the screen";
        EXPECT_EQ(frame.height() < window.minSize().height, r.scrolls);

        auto& content = *vc()->view();
        EXPECT_EQ(content.frame().height(), std::max(frame.height(), window.minSize().height));
        const auto* scroller = dynamic_cast<appkit::ScrollView*>(content.superview() ? content.superview()->superview() : nullptr);
        ASSERT_TRUE(scroller) << "the content lies in a scroll view";
        EXPECT_EQ(scroller->frame().height(), frame.height());
        const appkit::Rect toolbarFirst = scroller->documentVisibleRect();
        EXPECT_EQ(toolbarFirst.maxY(), content.bounds().maxY()) << "the toolbar in sight first";
        EXPECT_EQ(toolbarFirst.height() < content.frame().height(), r.scrolls) << "scrolls as a whole";

        const auto& device = *vc()->mainWindowView;
        const auto& mixer = *surface().mixerView;
        const appkit::Point overTheMixer = mixer.convertPointToView({mixer.bounds().midX(), mixer.bounds().midY()}, nullptr);
        for (int step = 0; step < 40; ++step) {
            appkit::Event wheel = appkit::Event::scroll(overTheMixer, 0, -40);
            window.sendEvent(wheel);
        }
        const appkit::Rect visible = scroller->documentVisibleRect();
        EXPECT_EQ(visible.intersection(device.frame()).minY(), device.frame().minY()) << "the device view's bottom in sight";
        EXPECT_EQ(device.documentVisibleRect().maxY(), device.documentView()->frame().maxY()) << "its bottom row in sight";
        EXPECT_EQ(visible == toolbarFirst, !r.scrolls);

        // A unit unplugged and plugged back builds the content again: the window keeps its frame.
        const auto system = emulator->systemDevices().front();
        const uint32_t unit = emulator->unitIDs(system).at(1);
        ASSERT_TRUE(emulator->unplugUnit(unit));
        settle(0.1);
        ASSERT_TRUE(emulator->plugUnit(unit));
        settle(0.1);
        EXPECT_EQ(window.frame(), frame) << "after a replug";
        quit();
        setSnapshotManager(std::make_shared<SnapshotManager>());
    }
    appkit::Screen::setScreensForTesting(screens);
}

// Every shipped template, just opened, is not marked changed (a Facet unit shows the mixer page
// where a template asks for the output page it lacks), and its first Essentials window shows at
// least one input block in the template's orientation (as far as the screen allows).
TEST_F(SnapshotSessionTest, EveryShippedTemplateOpensUnchangedWithAnInputInEssentials) {
    const double screenHeight = appkit::Screen::mainScreen().visibleFrame().height();
    for (const char* system : {"FacetA", "FacetB", "FacetC", "FacetA+FacetB", "FacetB+FacetA", "Chorale", "Chorale+Chorale"}) {
        for (const char* layout : {"Tracking", "Monitoring"}) {
            SCOPED_TRACE(std::string(system) + " " + layout);
            ASSERT_TRUE(openShippedTemplate(system, layout));
            EXPECT_FALSE(snapshotManager()->isSnapshotDirty);
            EXPECT_EQ(vc()->mainWindowTitle->string().find('*'), std::string::npos) << vc()->mainWindowTitle->string();
            vc()->displayEssentialsWindow(true);
            settle();
            const auto& essentials = *vc()->essentialsWindow;
            const auto min = essentials.minSize();
            if (vc()->horizontalEssentials)
                EXPECT_GE(essentials.frame().width(), min.width + ui::eBlockWidth);
            else
                EXPECT_GE(essentials.frame().height(), std::min(min.height + ui::eBlockHeight, screenHeight));
            EXPECT_GT(essentials.frame().height() + essentials.frame().width(), min.height + min.width) << "beyond the minimum";
            quit();
            setSnapshotManager(std::make_shared<SnapshotManager>());
        }
    }
}

}  // namespace
}  // namespace zelmar::test
