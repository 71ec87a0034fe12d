#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/foundation/Bundle.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/ProcessActivity.h"
#include "platform/foundation/ProcessTask.h"
#include "platform/foundation/TextCoding.h"
#include "platform/foundation/Workspace.h"
#include "platform/foundation/XmlReader.h"

using namespace platform;

// An empty name or a null sender matches everything, and senders are told apart by address. Only
// the first post gets through: the second has another name and another sender, and by the third
// the path observer is gone and the sender is again the wrong one.
TEST(NotificationCenter, FiltersByNameAndSenderAndHonoursRemovalDuringPost) {
    NotificationCenter center;
    int sender = 0, other = 0;
    std::vector<std::string> seen;
    auto any = center.addObserver("com.zelmarworks.ZelmarControl.openfile", nullptr, [&](const Notification& n) {
        seen.push_back("any:" + *n.userInfo.find("path")->string());
    });
    // Declared ahead of the observer that removes it, because that lambda captures the variable by
    // reference and reads the token only when a post runs.
    NotificationCenter::Token second = 0;
    center.addObserver("", &sender, [&](const Notification& n) {
        seen.push_back("from-sender:" + n.name);
        center.removeObserver(second);
    });
    // Registered last, so its turn in the first post comes after its own removal. An "all:" entry
    // in the result would mean that post still called a removed observer.
    second = center.addObserver("", nullptr, [&](const Notification& n) { seen.push_back("all:" + n.name); });

    center.post("com.zelmarworks.ZelmarControl.openfile", &sender, {{"path", "/a.zmr"}});
    center.post("ZMRemoteClientConnectionChangedNotification", &other);
    center.removeObserver(any);
    center.post("com.zelmarworks.ZelmarControl.openfile", &other, {{"path", "/b.zmr"}});
    EXPECT_EQ(seen, (std::vector<std::string>{"any:/a.zmr", "from-sender:com.zelmarworks.ZelmarControl.openfile"}));
}

TEST(ProcessTask, RunsWithAnArgumentVectorAndCapturesOutcome) {
    // The "sh" after the script becomes $0, so "$@" starts at "a b". printf repeats its format for
    // each argument, and the bars show that blanks, quotes and semicolons split nothing.
    auto r = ProcessTask::run("/bin/sh", {"-c", "printf '%s|' \"$@\"; echo err >&2; exit 3", "sh", "a b", "it's", ";rm -rf x"});
    EXPECT_TRUE(r.launched);
    EXPECT_EQ(r.exitStatus, 3);
    EXPECT_EQ(r.standardOutput, "a b|it's|;rm -rf x|");
    EXPECT_EQ(r.standardError, "err\n");
    EXPECT_FALSE(r.succeeded());

    // cat ends only at end of input, so this also needs the runner to close the child's stdin
    // after writing the text.
    TaskRequest withInput{"cat", {}, std::nullopt, "fed through stdin"};
    auto c = ProcessTask::runner().run(withInput);
    EXPECT_TRUE(c.succeeded());
    EXPECT_EQ(c.standardOutput, "fed through stdin");

    // A program that cannot be started is told apart from one that ran and failed: launched is
    // false and error holds the reason.
    auto missing = ProcessTask::run("/nonexistent/program", {});
    EXPECT_FALSE(missing.launched);
    EXPECT_FALSE(missing.error.empty());

    auto slow = ProcessTask::run("sleep", {"5"}, milliseconds(100));
    EXPECT_TRUE(slow.timedOut);
    EXPECT_FALSE(slow.succeeded());
}

TEST(Workspace, LaunchesKnownIdentifiersThroughTheRunnerAndRefusesUnknownOnes) {
    RecordingTaskRunner recorder;
    // Declared after the recorder, so it is destroyed first and never outlives the runner it
    // refers to.
    ScopedTaskRunner scope(recorder);
    Workspace workspace;
    std::string error;
    EXPECT_TRUE(workspace.launchApplication("com.zelmarworks.ZelmarControl", {}, &error)) << error;
    EXPECT_TRUE(workspace.launchApplication("com.zelmarworks.Zelmar-Thunderbolt-Firmware-Updater"));
    EXPECT_FALSE(workspace.launchApplication("com.example.Other", {}, &error));
    EXPECT_NE(error.find("com.example.Other"), std::string::npos);
    EXPECT_TRUE(workspace.openURL("https://zelmarworks.invalid/support"));
    EXPECT_FALSE(workspace.openURL("file:///etc/passwd"));
    // Five calls leave three requests, since the unknown identifier and the file: URL are refused
    // before reaching the runner. The assertion stops the test here because the lines below index
    // into the vector.
    ASSERT_EQ(recorder.requests.size(), 3u);
    EXPECT_EQ(recorder.requests[2].executable, "xdg-open");
    EXPECT_NE(recorder.requests[0].executable.find("zelmar-control"), std::string::npos);
    EXPECT_NE(recorder.requests[1].executable.find("zelmar-firmware-updater"), std::string::npos);
}

TEST(Bundle, FindsResourcesByNameTypeAndSubfolder) {
    namespace fs = std::filesystem;
    // mkdtemp writes the final name over the X's, so this must be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/zelmar-res-XXXXXX";
    fs::path dir = mkdtemp(tmpl);
    fs::create_directories(dir / "Templates");
    std::ofstream(dir / "HoverHelpDoc.xml") << "<help/>";
    std::ofstream(dir / "Templates" / "FacetC.zmr") << "x";
    const char* old = std::getenv("ZELMAR_RESOURCES");
    // Copied because setenv may invalidate the pointer getenv returned; afterwards old is only
    // tested for null.
    std::string saved = old ? old : "";
    setenv("ZELMAR_RESOURCES", dir.c_str(), 1);
    EXPECT_EQ(Bundle::main().pathForResource("HoverHelpDoc", "xml"), dir / "HoverHelpDoc.xml");
    EXPECT_EQ(Bundle::main().pathForResource("FacetC", "zmr", "Templates"), dir / "Templates" / "FacetC.zmr");
    EXPECT_FALSE(Bundle::main().pathForResource("Missing", "xml"));
    EXPECT_FALSE(Bundle::main().pathForResource("../etc/passwd"));
    if (old) setenv("ZELMAR_RESOURCES", saved.c_str(), 1);
    else unsetenv("ZELMAR_RESOURCES");
    fs::remove_all(dir);
}

TEST(XmlReader, ReportsEventsInOrderAndRefusesMalformedInput) {
    XmlReader reader;
    std::vector<std::string> events;
    reader.onStartElement = [&](const std::string& name, const XmlReader::Attributes& a) {
        events.push_back("<" + name + (a.count("key") ? " key=" + a.at("key") : "") + ">");
    };
    reader.onEndElement = [&](const std::string& name) { events.push_back("</" + name + ">"); };
    reader.onCharacters = [&](const std::string& text) { events.push_back(text); };
    std::string error;
    EXPECT_TRUE(reader.parse(std::string("<doc><item key=\"gain\">Gain &amp; trim</item></doc>"), &error)) << error;
    std::string joined;
    // Joining the events keeps the check independent of how many pieces the text around the entity
    // arrives in.
    for (auto& e : events) joined += e;
    EXPECT_EQ(joined, "<doc><item key=gain>Gain & trim</item></doc>");

    EXPECT_FALSE(reader.parse(std::string("<doc><item></doc>"), &error));
    EXPECT_NE(error.find("line 1"), std::string::npos);

    // Replaces only the start handler on the same reader, which also shows that it can parse again
    // after a failure. The text given to abort comes back unchanged as the error.
    reader.onStartElement = [&](const std::string& name, const XmlReader::Attributes&) {
        if (name == "bad") reader.abort("unexpected element bad");
    };
    EXPECT_FALSE(reader.parse(std::string("<doc><bad/></doc>"), &error));
    EXPECT_EQ(error, "unexpected element bad");
}

TEST(ProcessActivity, HoldsOneInhibitorWhileAnyActivityRuns) {
    auto backend = std::make_unique<ProcessActivity::RecordingBackend>();
    // The activity takes ownership of the backend, so this plain pointer is good only while
    // activity lives.
    auto* rec = backend.get();
    ProcessActivity activity(std::move(backend));
    auto a = activity.begin("Updating firmware");
    auto b = activity.begin("Second");
    activity.end(a);
    // Ending the same token twice must count once; a second decrement would drop the count to 0
    // and release the inhibitor while b still runs.
    activity.end(a);
    EXPECT_EQ(activity.activeCount(), 1u);
    EXPECT_EQ(rec->releases, 0);
    activity.end(b);
    EXPECT_EQ(rec->inhibits, 1);
    EXPECT_EQ(rec->releases, 1);
    // Only the first reason is recorded, as the second begin finds the inhibitor already held.
    EXPECT_EQ(rec->reasons, (std::vector<std::string>{"Updating firmware"}));
}

TEST(SleepWakeMonitor, SimulatedNoticesReachObserversOnTheMainLoop) {
    VirtualClock clock;
    ScopedMainRunLoop main(clock);
    std::vector<SleepWakeMonitor::Event> events;
    auto token = SleepWakeMonitor::shared().addObserver([&](SleepWakeMonitor::Event e) { events.push_back(e); });
    SleepWakeMonitor::shared().simulate(SleepWakeMonitor::Event::WillSleep);
    SleepWakeMonitor::shared().simulate(SleepWakeMonitor::Event::DidWake);
    // simulate only queues the notices; observers run when the main loop does.
    EXPECT_TRUE(events.empty());
    main.loop().runUntilIdle();
    EXPECT_EQ(events, (std::vector<SleepWakeMonitor::Event>{SleepWakeMonitor::Event::WillSleep,
                                                            SleepWakeMonitor::Event::DidWake}));
    // The monitor is shared by the whole process and the observer refers to the local events
    // vector, so it must go before the test returns.
    SleepWakeMonitor::shared().removeObserver(token);
}

TEST(TextCoding, RoundTripsAndReadsMalformedBytesAsReplacement) {
    // Covers UTF-8 sequences of one, two, three and four bytes.
    const std::string text = "Gain \xC3\xA9 \xE2\x82\xAC \xF0\x9F\x8E\xA4";
    const std::u32string points = utf8ToUtf32(text);
    EXPECT_EQ(points, (std::u32string{U'G', U'a', U'i', U'n', U' ', 0xE9, U' ', 0x20AC, U' ', 0x1F3A4}));
    EXPECT_EQ(utf32ToUtf8(points), text);
    // A lone continuation byte, a cut-off sequence at the end.
    EXPECT_EQ(utf8ToUtf32("a\x80" "b\xE2\x82"), (std::u32string{U'a', 0xFFFD, U'b', 0xFFFD}));
}
