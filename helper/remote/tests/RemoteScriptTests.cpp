// The emulated remote's script and the LED trace, as facet-helper uses them.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "emulator/remote/EmulatedRemoteScript.h"
#include "helper/remote/HIDDevicesManager.h"
#include "helper/remote/RemoteReports.h"
#include "helper/remote/RemoteTrace.h"
#include "platform/runloop/RunLoop.h"

namespace zelmar::helper::test {
namespace {

using emulator::EmulatedRemoteHub;
using emulator::EmulatedRemoteScript;

TEST(RemoteScript, BadLinesAreRefusedWithTheirNumber) {
    const std::vector<std::pair<std::string, std::string>> cases{
        {"plug", "line 1: plug needs a location"},
        {"plug 1 0", "line 1: report size \"0\" is not 1 to 4096"},
        {"# fine\nunplug x", "line 2: unplug needs a location"},
        {"report 1 100", "line 1: \"100\" is not a byte in hex"},
        {"report 1 0g", "line 1: \"0g\" is not a byte in hex"},
        {"wait -1", "line 1: wait needs a number of seconds"},
        {"wait", "line 1: wait needs a number of seconds"},
        {"wait 1 2", "line 1: wait needs a number of seconds"},
        {"wait 1s", "line 1: wait needs a number of seconds"},
        {"quit now", "line 1: quit takes nothing"},
        {"press 1", "line 1: unknown command \"press\""},
        {"plug 0x100000000", "line 1: plug needs a location"},
    };
    for (const auto& [text, why] : cases) {
        std::string error;
        EXPECT_FALSE(EmulatedRemoteScript::parse(text, &error)) << text;
        // rfind with position 0 can match at the start only, so this is a prefix test: the message
        // has to open with the expected words but may go on after them.
        EXPECT_EQ(error.rfind(why, 0), 0u) << text << ": " << error;
    }
    std::string error;
    // Five lines give four commands: the blank line yields none, and leading spaces and a trailing
    // comment are dropped. The location may be in hex while the report size is decimal.
    auto script = EmulatedRemoteScript::parse("  plug 0x14100000 20  # a second remote\n\nreport 1 01 ff\nwait 0.25\nquit\n", &error);
    ASSERT_TRUE(script) << error;
    // The size is asserted before the commands are indexed, because an ASSERT leaves the test and
    // an index past the end would be undefined.
    ASSERT_EQ(script->commands().size(), 4u);
    EXPECT_EQ(script->commands()[0].location, 0x14100000u);
    EXPECT_EQ(script->commands()[0].reportSize, 20u);
    EXPECT_EQ(script->commands()[1].bytes, (std::vector<uint8_t>{0x01, 0xff}));
    EXPECT_EQ(script->commands()[2].seconds, 0.25);
}

// A script file is read whole only when it is a regular file of a script's size: a pipe nobody
// writes, a device without end and a huge file are refused at once, with the reason.
TEST(RemoteScript, OnlyARegularFileOfAScriptsSizeIsRead) {
    char pattern[] = "/tmp/zelmar-script-XXXXXX";
    // mkdtemp writes the folder's real name over the X characters, so the pattern has to be a
    // writable array rather than a pointer to a literal.
    ASSERT_TRUE(mkdtemp(pattern));
    const std::filesystem::path folder = pattern;
    // A plain blocking open of a pipe for reading waits until someone opens it for writing. Nobody
    // does here, so a load() that opened it that way would hang the test instead of failing it.
    ASSERT_EQ(mkfifo((folder / "pipe").c_str(), 0600), 0);
    // One byte over the limit, and nothing but a comment as script text, so size is the reason for
    // refusal. The temporary stream is closed at the end of the statement, which puts the bytes in
    // the file before load() runs.
    std::ofstream(folder / "huge") << std::string(EmulatedRemoteScript::kMaxScriptBytes + 1, '#');
    std::ofstream(folder / "fine") << "wait 1\nquit\n";
    for (const auto& [path, why] : std::vector<std::pair<std::string, std::string>>{
             {(folder / "pipe").string(), "not a regular file"},
             {"/dev/zero", "not a regular file"},
             {(folder / "huge").string(), "too large"},
             {(folder / "missing").string(), "--remote-script: cannot open ("}}) {
        std::string error;
        EXPECT_FALSE(EmulatedRemoteScript::load(path, &error)) << path;
        EXPECT_NE(error.find(why), std::string::npos) << path << ": " << error;
        // One cause, said once: never "cannot read cannot open".
        EXPECT_EQ(error.find("cannot read cannot"), std::string::npos) << error;
    }
    std::string error;
    EXPECT_TRUE(EmulatedRemoteScript::load((folder / "fine").string(), &error)) << error;
    std::filesystem::remove_all(folder);
}

// A script that goes while it waits never takes its next step.
TEST(RemoteScript, AScriptThatGoesStopsPlaying) {
    platform::VirtualClock clock;
    platform::ScopedMainRunLoop main{clock};
    EmulatedRemoteHub hub{main.loop()};
    // Declared outside the block below, so the callback's reference would still be valid if the
    // script did play on after its end.
    int quits = 0;
    {
        auto script = EmulatedRemoteScript::parse("wait 1\nquit", nullptr);
        ASSERT_TRUE(script);
        script->play(hub, [&] { ++quits; }, {});
    }
    // The wait was due after 1 s, so at 2 s a step left behind in the run loop would have run and
    // counted a quit.
    clock.advance(2.0);
    main.loop().runUntilIdle();
    EXPECT_EQ(quits, 0);
}

TEST(RemoteScript, PlaysOnTheRunLoopsClockAndReportsWhatTheHubRefuses) {
    platform::VirtualClock clock;
    platform::ScopedMainRunLoop main{clock};
    EmulatedRemoteHub hub{main.loop()};
    // The hub has to be installed before the manager is made, and the block below ends the manager
    // before the previous backend is put back.
    platform::HIDBackend* previous = platform::HIDBackend::install(&hub);
    {
        HIDDevicesManager manager;
        struct Receiver : hidDataReceiverProtocol {
            std::vector<std::vector<uint8_t>> reports;
            void dataReceived(const uint8_t* r, long n) override { reports.emplace_back(r, r + n); }
        } receiver;
        auto script = EmulatedRemoteScript::parse("plug 7\nwait 1\nreport 7 00 01\nwait 0.5\nunplug 7\nunplug 7\nwait 2\nquit", nullptr);
        ASSERT_TRUE(script);
        script->vendorID = HIDDevicesManager::defaultVendorID();
        int quits = 0;
        std::vector<std::string> problems;
        script->play(hub, [&] { ++quits; }, [&](const std::string& p) { problems.push_back(p); });
        main.loop().runUntilIdle();
        ASSERT_EQ(manager.hidDevices.size(), 1u);
        // The receiver is attached while the script is still in its first wait, since the report
        // at 1 s goes to the delegate set by then.
        manager.hidDevices[0]->dataReceivedDelegate = &receiver;
        auto advance = [&](double s) {
            clock.advance(s);
            main.loop().runUntilIdle();
        };
        // 0.999 s and then 0.001 s check the wait from both sides: nothing just before 1 s, the
        // report exactly at it.
        advance(0.999);
        EXPECT_TRUE(receiver.reports.empty());
        advance(0.001);
        EXPECT_EQ(receiver.reports, (std::vector<std::vector<uint8_t>>{{0x00, 0x01}}));
        advance(0.5);
        EXPECT_TRUE(manager.hidDevices.empty());
        EXPECT_EQ(problems, std::vector<std::string>{"line 6: no remote is plugged there"});
        EXPECT_EQ(quits, 0);
        advance(2.0);
        EXPECT_EQ(quits, 1);
    }
    platform::HIDBackend::install(previous);
}

TEST(RemoteTrace, ReportsAreTracedAsLEDValuesAndPassedOn) {
    const auto idle = remote_report::idleReport();
    EXPECT_EQ(describeLEDReport(idle.data(), idle.size()),
              "inputs 0 0 0 0 0 0 0 0 | mic 2 phantom 0 line 0 instrument 0 | hp1 0 hp2 0 main 0 | buttons 0 0 0 0 0 0 0 0");
    // In an otherwise zero report, byte 13 shows up as the first input, byte 27 as main and byte
    // 35 as the last button, each printed in decimal.
    std::vector<uint8_t> status(64, 0);
    status[13] = 127;
    status[27] = 254;
    status[35] = 80;
    EXPECT_EQ(describeLEDReport(status.data(), status.size()),
              "inputs 127 0 0 0 0 0 0 0 | mic 0 phantom 0 line 0 instrument 0 | hp1 0 hp2 0 main 254 | buttons 0 0 0 0 0 0 0 80");

    platform::VirtualClock clock;
    platform::ScopedMainRunLoop main{clock};
    EmulatedRemoteHub hub{main.loop()};
    std::vector<std::pair<uint32_t, std::string>> traced;
    TracingHIDBackend tracer(hub, [&](uint32_t location, const uint8_t* r, size_t n) {
        traced.emplace_back(location, describeLEDReport(r, n));
    });
    platform::HIDBackend* previous = platform::HIDBackend::install(&tracer);
    {
        EmulatedRemoteHub::RemoteDescription remote;
        remote.location = 3;
        remote.vendorID = HIDDevicesManager::defaultVendorID();
        // Plugged before the manager exists, so the manager has to find a remote that is already
        // there, through the tracer.
        hub.plug(remote);
        HIDDevicesManager manager;
        main.loop().runUntilIdle();
        ASSERT_EQ(manager.hidDevices.size(), 1u);
        EXPECT_EQ(manager.hidDevices[0]->maxInputReportLength, 13u);
        manager.hidDevices[0]->deviceRef->setReport(platform::HIDReportType::Output, 0, status.data(), status.size());
        hub.unplug(3);
        main.loop().runUntilIdle();
        EXPECT_TRUE(manager.hidDevices.empty()) << "removals pass through";
    }
    platform::HIDBackend::install(previous);
    // One report at the hub with unchanged bytes, and one trace entry: the tracer passes a report
    // on once and reports it once.
    ASSERT_EQ(hub.outputReports().size(), 1u);
    EXPECT_EQ(hub.outputReports()[0].bytes, status);
    ASSERT_EQ(traced.size(), 1u);
    EXPECT_EQ(traced[0].first, 3u);
}

}  // namespace
}  // namespace zelmar::helper::test
