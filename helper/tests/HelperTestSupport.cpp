/*
 * Swaps the process-wide services the helper uses for ones the fixture owns, and puts them back
 * afterwards. SetUp has to come first, then launch, which starts the emulator before it makes the
 * delegate; windows() and dialogs() go through that delegate, so they need a finished launch.
 * TearDown drops the helper first, while the emulator and the recorders it talks to are still
 * there.
 */
#include "helper/tests/HelperTestSupport.h"

#include <unistd.h>

namespace zelmar::helper::test {

void HelperFixture::SetUp() {
    appkit::Application::resetForTesting();
    // The process id and the test name keep test programs running side by side out of one folder.
    scratch = std::filesystem::temp_directory_path() /
              ("helper-tests-" + std::to_string(getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(scratch);
    std::filesystem::create_directories(scratch);
    defaults = std::make_unique<platform::UserDefaults>("com.zelmarworks.FacetHelper", scratch);
    platform::UserDefaults::setStandard(defaults.get());
    runner.requests.clear();
    runnerScope = std::make_unique<platform::ScopedTaskRunner>(runner);
    previousPublisher = platform::NetServicePublisher::setCurrent(&publisher);
    network::NetworkRemoteManager::listenOnLoopbackOnly = true;
}

void HelperFixture::TearDown() {
    delegate.reset();
    appkit::Application::resetForTesting();
    drain();
    EmulatorFixture::TearDown();
    runnerScope.reset();
    // The standard defaults were set from a plain pointer to a member, so they are unset before
    // the fixture frees it.
    platform::UserDefaults::setStandard(nullptr);
    platform::NetServicePublisher::setCurrent(previousPublisher);
    network::NetworkRemoteManager::listenOnLoopbackOnly = false;
    std::filesystem::remove_all(scratch);
}

void HelperFixture::launch(const std::string& scenario, const std::function<void()>& prepare) {
    start(scenario);
    if (prepare) prepare();
    drain();
    delegate = std::make_shared<FacetHelperAppDelegate>();
    appkit::Application::shared().setDelegate(delegate);
    appkit::Application::shared().finishLaunching();
    drain();
}

std::vector<std::string> HelperFixture::launched() const {
    std::vector<std::string> names;
    for (const auto& r : runner.requests) names.push_back(std::filesystem::path(r.executable).filename().string());
    return names;
}

std::vector<std::string> HelperFixture::visibleDialogs() const {
    std::vector<std::string> titles;
    // Titles come in the order of this list, whatever order the windows were shown in.
    for (const auto& w : {windows().defaultIODialogWindow, windows().firmwareWindow, windows().noMasterWindow,
                          windows().driverDialogWindow})
        if (w->isVisible()) titles.push_back(w->title());
    return titles;
}

}  // namespace zelmar::helper::test
