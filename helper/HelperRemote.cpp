/*
 * Chooses the source of hardware remotes from the command line and installs it as the process-wide
 * HID backend until this object is destroyed. addOptions must come before the command line is
 * read, install after it, and started once the helper runs, because each step uses what the one
 * before it stored. With tracing on, the installed backend is a wrapper that prints LED reports
 * and works on the chosen backend.
 */
#include "helper/HelperRemote.h"

#include <chrono>
#include <cstdio>
#include <iostream>

#include "emulator/remote/EmulatedRemote.h"
#include "emulator/remote/EmulatedRemoteScript.h"
#include "helper/remote/HIDDevicesManager.h"
#include "helper/remote/RemoteTrace.h"
#include "platform/appkit/Application.h"
#include "platform/foundation/ProgramStart.h"
#include "platform/hid/HidapiHIDBackend.h"
#include "platform/runloop/RunLoop.h"

namespace zelmar::helper {

HelperRemote::HelperRemote() = default;

HelperRemote::~HelperRemote() {
    // This runs before the members are destroyed, so the process is off the backend and its tracer
    // by the time they are freed. When install failed or was never called, previous_ is still null
    // and must not be installed.
    if (installed_) platform::HIDBackend::install(previous_);
}

void HelperRemote::addOptions(platform::ProgramStart& start) {
    start.option("--remote", "KIND", "where the hardware remotes come from: emulated (the default) or hid",
                 [this](const std::string& value, std::string& why) {
                     if (value != "emulated" && value != "hid") {
                         why = "must be emulated or hid";
                         return false;
                     }
                     hid_ = value == "hid";
                     return true;
                 });
    start.flag("--remote-trace", "print every LED report sent to a remote, one line each", &trace_);
    start.option("--remote-script", "FILE", "play the emulated remote from FILE (plug, unplug, report, wait, quit)",
                 [this](const std::string& value, std::string&) {
                     scriptPath_ = value;
                     return true;
                 });
}

std::optional<int> HelperRemote::install(const platform::ProgramStart& start) {
    if (scriptPath_) {
        if (hid_) return start.fail("--remote-script plays the emulated remote, not --remote hid");
        std::string why;
        auto script = emulator::EmulatedRemoteScript::load(*scriptPath_, &why);
        if (!script) return start.fail(why);
        script_ = std::make_unique<emulator::EmulatedRemoteScript>(std::move(*script));
        // The script gets the same vendor ID as the default remote plugged in below.
        script_->vendorID = HIDDevicesManager::defaultVendorID();
    }
    if (hid_) {
        backend_ = std::make_unique<platform::HidapiHIDBackend>();
    } else {
        auto hub = std::make_unique<emulator::EmulatedRemoteHub>(platform::RunLoop::main());
        emulator::EmulatedRemoteHub::RemoteDescription remote;
        remote.location = kDefaultLocation;
        remote.vendorID = HIDDevicesManager::defaultVendorID();
        hub->plug(remote);
        // Moving the hub into backend_ leaves only the base type, so this plain pointer keeps the
        // emulator's own interface for started(). It stays null with --remote hid, and backend_
        // owns the hub.
        hub_ = hub.get();
        backend_ = std::move(hub);
    }
    platform::HIDBackend* backend = backend_.get();
    if (trace_) {
        auto& loop = platform::RunLoop::main();
        const auto begin = loop.clock().now();
        // The tracer refers to the backend without owning it; being declared after backend_, it is
        // destroyed first. Times count from this call: a report to location 1 sent 1.5 seconds
        // later starts with "remote 00000001    1.500 s: ".
        tracer_ = std::make_unique<TracingHIDBackend>(
            *backend_, [&loop, begin](uint32_t location, const uint8_t* report, size_t length) {
                const double at = std::chrono::duration<double>(loop.clock().now() - begin).count();
                char head[64];
                std::snprintf(head, sizeof head, "remote %08x %8.3f s: ", location, at);
                std::cout << head << describeLEDReport(report, length) << std::endl;
            });
        backend = tracer_.get();
    }
    previous_ = platform::HIDBackend::install(backend);
    installed_ = true;
    // No value means that start-up goes on; a value is the exit status.
    return std::nullopt;
}

void HelperRemote::started() {
    if (!script_ || !hub_) return;
    script_->play(
        *hub_, [] { appkit::Application::shared().terminate(); },
        [](const std::string& problem) { std::cerr << "facet-helper: remote script " << problem << "\n"; });
}

}  // namespace zelmar::helper
