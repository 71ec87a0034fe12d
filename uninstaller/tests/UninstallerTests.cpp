/*
 * Checks the uninstaller at three levels: the controller behind its real interface file, the pure
 * functions that build and vet the privileged command, and the shell script itself. The controller
 * tests press buttons through mouse events while a recording task runner, scripted alert answers
 * and a replaced exitProcess stand between them and the system, so that no script or restart
 * really runs. The script test does start real processes, but confines them to a temporary root
 * folder.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>

#include "uninstaller/UnInstallerController.h"
#include "platform/appkit/Alert.h"
#include "platform/appkit/InterfaceFile.h"
#include "platform/appkit/Screen.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/ProcessTask.h"
#include "platform/runloop/RunLoop.h"

namespace fs = std::filesystem;
using namespace appkit;

namespace {

// The folder of the script in the source tree.
std::string sourceResources() {
    auto p = platform::Bundle::main().pathForResource("FacetChoraleUnInstall", "sh");
    return p ? p->parent_path().string() : "";
}

// A copy of the script in a folder of its own, owned by the test's user and closed to others.
struct ScriptCopy {
    fs::path folder;
    explicit ScriptCopy(const std::string& name) {
        // One folder per process: the tests of this file may run side by side.
        folder = fs::path(::testing::TempDir()) / (name + " " + std::to_string(getpid()));
        // A folder left by an earlier run with the same process number would otherwise mix with
        // the new copy.
        fs::remove_all(folder);
        fs::create_directories(folder);
        // The mode is set outright because create_directories obeys the umask: with umask 002 the
        // folder would be 0775, and scriptIsTrustworthy would refuse it for its group write bit.
        chmod(folder.c_str(), 0755);
        fs::copy_file(fs::path(sourceResources()) / "FacetChoraleUnInstall.sh", script());
        // copy_file carries over the source's mode, and a source tree may be group-writable; 0755
        // makes the copy acceptable whatever the checkout looks like.
        chmod(script().c_str(), 0755);
    }
    ~ScriptCopy() { fs::remove_all(folder); }
    fs::path script() const { return folder / "FacetChoraleUnInstall.sh"; }
};

class Uninstaller : public ::testing::Test {
protected:
    // load runs in the constructor's body, when the members are already built, since it needs the
    // script copy's folder and the task runner in place.
    Uninstaller() : main(clock), tasks(runner) { load(); }
    // A fresh application with the uninstaller's interface file loaded, as at launch.
    void load() {
        // Starting from a fresh application lets a test call load again and get a new window and a
        // controller whose uninstalling_ is false.
        Application::resetForTesting();
        InterfaceFile::registerClass("UnInstallerController", [] { return std::make_shared<UnInstallerController>(); });
        auto& app = Application::shared();
        std::string error;
        file = InterfaceFile::load(UnInstallerController::kMainInterface,
                                   std::static_pointer_cast<Object>(app.shared_from_this()), &error);
        EXPECT_TRUE(file) << error;
        // The controller stays null after a failed load, which is why the tests start by asserting
        // it.
        if (!file) return;
        controller = file->get<UnInstallerController>("controller");
        // The real hook would end the test process. It is replaced before a button can be pressed,
        // and records the status instead.
        controller->exitProcess = [this](int status) { exits.push_back(status); };
        controller->m_scriptFolder = installed.folder.string();
        // The default owner is 0, which would refuse a copy made by an ordinary user.
        controller->m_scriptOwner = geteuid();
        app.setTerminationHandler([this] { ++terminations; });
    }
    // The termination handler holds a pointer to this fixture, so the application is reset before
    // the members are destroyed.
    ~Uninstaller() override { Application::resetForTesting(); }

    std::shared_ptr<Window> window() { return controller->mib_WindowConfirmation.lock(); }
    std::string message() { return controller->mib_TextFieldConfirmationMessage.lock()->stringValue(); }
    // Clicks the middle of the button, converted to window coordinates, so the event travels
    // through the window as a user's click would. A string other than "Yes" means No. A failed
    // assertion leaves only this helper, not the calling test.
    void press(const char* which) {
        auto w = window();
        auto b = std::string(which) == "Yes" ? controller->mib_ButtonConfirmationYes.lock()
                                             : controller->mib_ButtonConfirmationNo.lock();
        ASSERT_TRUE(w && b);
        const Point p = b->convertPointToView({b->bounds().midX(), b->bounds().midY()}, nullptr);
        Event down = Event::mouse(EventType::LeftMouseDown, p), up = Event::mouse(EventType::LeftMouseUp, p);
        w->sendEvent(down);
        w->sendEvent(up);
    }
    // The installed script, in a folder whose name holds blanks and quotes.
    ScriptCopy installed{"Zelmar Share 'quoted' \"dq\" $HOME"};
    // Members are built in the order declared: the clock has to precede the run loop that takes
    // it, and the recording runner the scope that installs it.
    platform::VirtualClock clock;
    platform::ScopedMainRunLoop main;
    platform::RecordingTaskRunner runner;
    platform::ScopedTaskRunner tasks;
    ScriptedModalResponder script;
    std::shared_ptr<InterfaceFile> file;
    std::shared_ptr<UnInstallerController> controller;
    std::vector<int> exits;
    int terminations = 0;
};

}  // namespace

TEST_F(Uninstaller, TheWindowAsksAndNoRunsNothing) {
    ASSERT_TRUE(controller);
    EXPECT_EQ(Application::shared().delegate(), controller);
    EXPECT_TRUE(window()->isVisible());
    EXPECT_EQ(message(), "Are you sure you want to uninstall the Facet and Chorale Thunderbolt software?");
    // Weight 700 is the bold font that awakeFromNib sets on the message.
    EXPECT_EQ(controller->mib_TextFieldConfirmationMessage.lock()->font()->weight(), 700);
    press("No");
    EXPECT_TRUE(runner.requests.empty());
    // No goes through the application's termination and not through exitProcess, hence one
    // termination and no recorded status.
    EXPECT_EQ(terminations, 1);
    EXPECT_TRUE(exits.empty());
    EXPECT_TRUE(script.alerts().empty());
}

TEST_F(Uninstaller, ReturnEscapeAndTheCloseBoxAllAnswerNo) {
    // The destructive choice is never the default: Return, Escape and closing the window decline.
    ASSERT_TRUE(controller);
    // The carriage return as key equivalent makes No the button that Return presses; Yes has no
    // key equivalent.
    EXPECT_EQ(controller->mib_ButtonConfirmationNo.lock()->keyEquivalent(), "\r");
    EXPECT_EQ(controller->mib_ButtonConfirmationYes.lock()->keyEquivalent(), "");
    // KeyCode::Unknown is no key press here; it marks the round that uses the close box.
    for (uint16_t key : {KeyCode::Return, KeyCode::Escape, KeyCode::Unknown}) {
        // Each round needs a window that has not been answered yet.
        load();
        window()->makeKeyAndOrderFront();
        if (key == KeyCode::Unknown) {
            window()->performClose();  // the close box
        } else {
            Event e = Event::key(EventType::KeyDown, key, key == KeyCode::Return ? "\r" : "\x1b");
            Application::shared().sendEvent(e);
        }
        EXPECT_EQ(terminations, 1) << key;
        // The counter belongs to the fixture and outlives load, so it goes back to zero for the
        // next round.
        terminations = 0;
    }
    EXPECT_TRUE(runner.requests.empty());
}

TEST_F(Uninstaller, YesRunsTheScriptOnceWithThePathAsOneArgument) {
    ASSERT_TRUE(controller);
    const std::string path = installed.script().string();
    // The answer is queued before the click, because the restart question is asked and answered
    // inside press.
    script.press("Cancel");
    press("Yes");
    ASSERT_EQ(runner.requests.size(), 1u);
    const auto& r = runner.requests[0];
    // For root the third argument does not matter, as administratorCommand tests isRoot first. For
    // another user the choice hangs on whether this machine has pkexec on its PATH, so the full
    // comparison below is made for root only.
    const auto expected = UnInstallerController::administratorCommand(path, geteuid() == 0, false);
    EXPECT_EQ(r.arguments.back(), path);  // one element, blanks and quotes untouched
    EXPECT_EQ(r.executable == "pkexec" || r.executable == "sudo" || r.executable == "/bin/sh", true);
    if (geteuid() == 0) {
        EXPECT_EQ(r.executable, expected.front());
    }
    // Success closes the window and asks about restarting; Cancel terminates.
    EXPECT_FALSE(window()->isVisible());
    ASSERT_EQ(script.alerts().size(), 1u);
    EXPECT_EQ(script.alerts()[0].messageText, "Restart now to complete the uninstallation");
    EXPECT_EQ(script.alerts()[0].title, "Restart now to complete the uninstallation") << "its window's title";
    EXPECT_EQ(script.alerts()[0].buttons, (std::vector<std::string>{"Restart", "Cancel"}));
    EXPECT_EQ(terminations, 1);
    EXPECT_TRUE(exits.empty());
}

TEST_F(Uninstaller, RestartRunsTheRestartCommandAndExitsZero) {
    ASSERT_TRUE(controller);
    script.press("Restart");
    press("Yes");
    // The first request is the uninstall script, the second the restart.
    ASSERT_EQ(runner.requests.size(), 2u);
    EXPECT_EQ(runner.requests[1].executable, "systemctl");
    EXPECT_EQ(runner.requests[1].arguments, std::vector<std::string>{"reboot"});
    EXPECT_EQ(exits, std::vector<int>{0});
    // The handler returns right after exitProcess, so the recording hook, which comes back, does
    // not lead on to a termination as well.
    EXPECT_EQ(terminations, 0);
    // A refused restart changes nothing: the uninstaller is done either way.
    runner.launchSucceeds = false;
    EXPECT_TRUE(controller->RestartSystem());
}

TEST_F(Uninstaller, AFailedOrCancelledRunShowsTheFailurePanelAndExitsZero) {
    ASSERT_TRUE(controller);
    // Both rounds use the same window, which a failure leaves open.
    for (int how : {1, 126}) {  // a script error; pkexec's answer when authorisation is refused
        runner.requests.clear();
        exits.clear();
        runner.responder = [how](const platform::TaskRequest&) {
            platform::TaskResult r;
            // The process did start; the exit status alone makes this a failure, unlike a program
            // that could not be launched.
            r.launched = true;
            r.exitStatus = how;
            return r;
        };
        script.press("Exit");
        press("Yes");
        EXPECT_EQ(message(), "Failed To Uninstall.");
        ASSERT_FALSE(script.alerts().empty());
        // The responder keeps the alerts of both rounds, so the newest one is the one to look at.
        const auto& panel = script.alerts().back();
        EXPECT_TRUE(panel.legacyPanel);
        EXPECT_EQ(panel.messageText, "Uninstaller");
        EXPECT_EQ(panel.title, "Uninstaller");
        EXPECT_EQ(panel.informativeText, "Failed to Uninstall Facet and Chorale Thunderbolt");
        EXPECT_EQ(panel.buttons, std::vector<std::string>{"Exit"});
        EXPECT_EQ(exits, std::vector<int>{0});
        EXPECT_EQ(runner.requests.size(), 1u);  // no restart offered
        EXPECT_TRUE(window()->isVisible());
    }
}

TEST_F(Uninstaller, AMissingScriptIsAFailure) {
    ASSERT_TRUE(controller);
    // The name becomes NoSuchScript.sh in the installed folder, where lstat finds nothing. The
    // refusal comes before a command is built, so the runner records no request.
    controller->m_pShellScript = "NoSuchScript";
    script.press("Exit");
    press("Yes");
    EXPECT_TRUE(runner.requests.empty());
    EXPECT_EQ(message(), "Failed To Uninstall.");
    EXPECT_EQ(exits, std::vector<int>{0});
}

// Only the installed script runs, and only when no one but its owner can have changed it: a
// script elsewhere (the resource folder, the source tree) or a doubtful one is refused before
// anyone is asked for a password.
TEST_F(Uninstaller, OnlyTheInstalledTrustworthyScriptRuns) {
    ASSERT_TRUE(controller);
    ScriptCopy elsewhere("Zelmar Resources");
    const char* before = std::getenv("ZELMAR_RESOURCES");
    const std::string previous = before ? before : "";
    // A complete copy of the script now lies where resources are looked up. If the controller fell
    // back to that folder when its own has no script, a request would be recorded below.
    setenv("ZELMAR_RESOURCES", elsewhere.folder.c_str(), 1);
    controller->m_scriptFolder = (installed.folder / "not-installed").string();
    script.press("Exit");
    press("Yes");
    if (previous.empty()) unsetenv("ZELMAR_RESOURCES");
    else setenv("ZELMAR_RESOURCES", previous.c_str(), 1);
    EXPECT_TRUE(runner.requests.empty());
    EXPECT_EQ(message(), "Failed To Uninstall.");

    controller->m_scriptFolder = installed.folder.string();
    const std::string path = installed.script().string();
    std::string why;
    // The unchanged copy has to pass first, so that each refusal below comes from the one thing
    // its case alters.
    EXPECT_TRUE(UnInstallerController::scriptIsTrustworthy(path, geteuid(), &why)) << why;
    // make spoils one property and undo puts it back, so the cases do not add up. The last case
    // changes the expected owner rather than the file, because giving a file to another user takes
    // root.
    struct Case {
        const char* what;
        std::function<void()> make, undo;
        uid_t owner;
    };
    const fs::path link = installed.folder / "link.sh";
    const Case cases[] = {
        {"group-writable script", [&] { chmod(path.c_str(), 0775); }, [&] { chmod(path.c_str(), 0755); }, geteuid()},
        {"world-writable folder", [&] { chmod(installed.folder.c_str(), 0777); },
         [&] { chmod(installed.folder.c_str(), 0755); }, geteuid()},
        {"someone else's script", [] {}, [] {}, geteuid() + 1},
    };
    for (const Case& c : cases) {
        c.make();
        EXPECT_FALSE(UnInstallerController::scriptIsTrustworthy(path, c.owner, &why)) << c.what;
        c.undo();
    }
    // The link points at the very script that passed above and lies in the same folder, so only
    // its being a link can cause the refusal.
    fs::create_symlink(path, link);
    EXPECT_FALSE(UnInstallerController::scriptIsTrustworthy(link.string(), geteuid(), &why));
    EXPECT_NE(why.find("not a regular file"), std::string::npos) << why;
}

// The install rules ship a polkit action whose program is the installed script, so that the
// prompt names the uninstaller's action rather than a shell.
TEST(UninstallerCommand, ThePolkitActionNamesTheInstalledScript) {
    std::ifstream in(ZELMAR_POLKIT_POLICY);
    ASSERT_TRUE(in);
    const std::string policy((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(policy.find(R"(<action id="com.zelmarworks.facetchorale.uninstall">)"), std::string::npos);
    // pkexec picks the action whose exec.path equals the program it is asked to run. That is why
    // administratorCommand hands it the script directly; with /bin/sh as the program this action
    // would not match.
    EXPECT_NE(policy.find(std::string(R"(<annotate key="org.freedesktop.policykit.exec.path">)") +
                          ZELMAR_UNINSTALL_SCRIPT + "</annotate>"),
              std::string::npos);
    // A user in an active session has to authenticate as an administrator.
    EXPECT_NE(policy.find("<allow_active>auth_admin</allow_active>"), std::string::npos);
}

TEST(UninstallerCommand, AdministratorRightsComeThroughAnArgumentVector) {
    // A shell would split this path at its blanks, trip over its quotes and run what follows the
    // semicolon. As one vector element it has to come out unchanged in the three forms.
    const std::string p = "/opt/My Apps/it's \"here\"; rm -rf ~/FacetChoraleUnInstall.sh";
    // Root takes precedence: pkexec is present here and still not used.
    EXPECT_EQ(UnInstallerController::administratorCommand(p, true, true), (std::vector<std::string>{"/bin/sh", p}));
    EXPECT_EQ(UnInstallerController::administratorCommand(p, false, true), (std::vector<std::string>{"pkexec", p}));
    EXPECT_EQ(UnInstallerController::administratorCommand(p, false, false),
              (std::vector<std::string>{"sudo", "--", "/bin/sh", p}));
}

TEST(UninstallScript, RemovesExactlyTheInstalledFilesUnderARootPrefix) {
    const fs::path root = fs::path(::testing::TempDir()) / "uninstall root with blank";
    fs::remove_all(root);
    const std::vector<std::string> installed = {
        "usr/local/bin/zelmar-control", "usr/local/bin/facet-helper", "usr/local/bin/zelmar-firmware-updater",
        "usr/local/bin/zelmar-driver-sim", "usr/local/bin/zelmar-props", "usr/local/bin/facetchorale-uninstall",
        "usr/local/bin/zelmar-emulator", "usr/local/share/zelmar/resources/HoverHelpDoc.xml",
        "usr/local/share/zelmar/resources/interfaces/FacetChoraleUnInstallMain.json",
        "usr/local/share/applications/zelmar-control.desktop", "etc/xdg/autostart/facet-helper.desktop",
        "etc/systemd/system/zelmar-driver-sim.service",
        "usr/share/polkit-1/actions/com.zelmarworks.facetchorale.uninstall.policy"};
    // These neighbours share folders with the installed files, and zelmarish even begins with the
    // name of the removed folder, so deleting by prefix or by whole folder would show up here.
    const std::vector<std::string> others = {"usr/local/bin/other-tool", "usr/local/lib/libother.so",
                                             "usr/local/share/applications/editor.desktop",
                                             "etc/xdg/autostart/other.desktop", "usr/local/share/zelmarish/keep.txt"};
    for (const auto& f : installed) {
        fs::create_directories((root / f).parent_path());
        std::ofstream(root / f) << "x";
    }
    for (const auto& f : others) {
        fs::create_directories((root / f).parent_path());
        std::ofstream(root / f) << "keep";
    }
    const std::string scriptPath = sourceResources() + "/FacetChoraleUnInstall.sh";
    // This runner starts real processes; the fixture's recording runner is not in force in this
    // test.
    platform::PosixTaskRunner real;
    auto result = real.run({"/bin/sh", {scriptPath, "--root", root.string()}, platform::seconds(30.0), {}});
    ASSERT_TRUE(result.succeeded()) << result.standardError << result.error;
    for (const auto& f : installed) EXPECT_FALSE(fs::exists(root / f)) << f;
    // Not only the files but the emptied folder has to go.
    EXPECT_FALSE(fs::exists(root / "usr/local/share/zelmar"));
    for (const auto& f : others) EXPECT_TRUE(fs::exists(root / f)) << f;
    // Running again finds nothing to remove and still succeeds.
    EXPECT_TRUE(real.run({"/bin/sh", {scriptPath, "--root", root.string()}, platform::seconds(30.0), {}}).succeeded());
    // A failure to remove is reported: a protected folder (not for root, who passes every check).
    if (geteuid() != 0) {
        // The first run may have taken the folder away, so it is made again with one installed
        // file in it.
        fs::create_directories(root / "usr/local/bin");
        std::ofstream(root / "usr/local/bin/zelmar-props") << "x";
        // Removing a file needs write permission on its folder, not on the file; 0555 takes that
        // away.
        chmod((root / "usr/local/bin").c_str(), 0555);
        EXPECT_FALSE(real.run({"/bin/sh", {scriptPath, "--root", root.string()}, platform::seconds(30.0), {}}).succeeded());
        // Write permission comes back so that remove_all at the start of a later run can clear the
        // tree.
        chmod((root / "usr/local/bin").c_str(), 0755);
    }
    // A bad root is refused.
    EXPECT_EQ(real.run({"/bin/sh", {scriptPath, "--root", (root / "missing").string()}, platform::seconds(30.0), {}}).exitStatus, 2);
}
