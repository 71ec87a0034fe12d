#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "emulator/tests/EmulatorTestSupport.h"
#include "helper/FacetHelperAppDelegate.h"
#include "platform/foundation/ProcessTask.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/net/NetService.h"

namespace zelmar::helper::test {

using namespace zelmar::emulator::test;
using emulator::EmulatedValue;
using emulator::HALCall;

// The helper started on an emulated scenario with a virtual clock: its own user defaults in a
// scratch folder, launches recorded instead of run, the network remote on 127.0.0.1 publishing to
// a recorder.
class HelperFixture : public EmulatorFixture {
protected:
    void SetUp() override;
    void TearDown() override;

    // Starts the emulator; `prepare` runs before the helper starts (a unit offline, a switch off).
    void launch(const std::string& scenario, const std::function<void()>& prepare = {});
    // The programs started so far, by name.
    std::vector<std::string> launched() const;
    // The titles of the visible dialog windows.
    std::vector<std::string> visibleDialogs() const;
    std::string label(const std::shared_ptr<DialogWindow>& w) const { return w->dialogView->textLabel->stringValue(); }
    ViewController& windows() const { return *delegate->controller; }
    DialogManager& dialogs() const { return *delegate->dialogManager; }

    std::shared_ptr<FacetHelperAppDelegate> delegate;
    platform::RecordingTaskRunner runner;
    std::unique_ptr<platform::ScopedTaskRunner> runnerScope;
    std::filesystem::path scratch;
    std::unique_ptr<platform::UserDefaults> defaults;
    platform::RecordingNetServicePublisher publisher;
    platform::NetServicePublisher* previousPublisher = nullptr;
};

}  // namespace zelmar::helper::test
