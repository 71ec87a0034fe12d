/*
 * Builds and takes down the surroundings the essentials tests share: fake controller, main menu,
 * private defaults and, on request, an emulated system with its device model. SetUp() makes what
 * needs no scenario; startSystem() must run before unit() or the helpers that change a unit. Those
 * helpers alter the emulated hardware and drain, so the views have had their notices by the time
 * they return. press() and click() call a view's mouse handlers directly.
 */
#include "control/essentials/tests/EssentialsTestSupport.h"

#include <filesystem>

#include "catalogue/DeviceSelectors.h"
#include "catalogue/StandardSelectors.h"
#include "control/toolkit/CustomMenuButton.h"
#include "control/toolkit/CustomMenuView.h"
#include "control/toolkit/CustomMenuWindow.h"
#include "control/essentials/EssentialsWindow.h"
#include "device-model/AudioDeviceMetering.h"
#include "platform/appkit/Application.h"
#include "platform/appkit/Menu.h"

namespace zelmar::test {

void EssentialsTest::SetUp() {
    ViewsFixture::SetUp();
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // Each test gets a folder named after its suite and itself, such as
    // StatusBlock.OfflineShowsAndHidesTheOverlay, emptied first so that settings from an earlier
    // run can't leak in.
    const auto folder = std::filesystem::path(::testing::TempDir()) / "essentials-defaults" /
                        (std::string(info->test_suite_name()) + "." + info->name());
    std::filesystem::remove_all(folder);
    defaults = std::make_unique<platform::UserDefaults>("com.zelmarworks.essentials-tests", folder);
    // Only a raw pointer is handed over. The fixture keeps ownership, and TearDown() has to unset
    // it before the object goes.
    platform::UserDefaults::setStandard(defaults.get());
    controller = std::make_shared<TestController>();
    viewController = controller;
    auto mainMenu = std::make_shared<appkit::Menu>();
    auto windowMenu = std::make_shared<appkit::Menu>("Window");
    essentialsMenuItem = windowMenu->addItem("Essentials", "toggleEssentials:", "1");
    essentialsMenuItem->setState(appkit::ControlState::On);
    mainMenu->addItem("Window", "", "")->setSubmenu(windowMenu);
    appkit::Application::shared().setMainMenu(mainMenu);
}

void EssentialsTest::TearDown() {
    units_.clear();
    system.reset();
    // The window is let go while the controller still exists. The check covers a SetUp() that
    // stopped early, since TearDown() runs even then.
    if (controller) controller->essentialsWindow.reset();
    controller.reset();
    platform::UserDefaults::setStandard(nullptr);
    ViewsFixture::TearDown();
}

void EssentialsTest::startSystem(const std::string& scenario) {
    start(scenario);
    system = std::dynamic_pointer_cast<AudioDevice>(AudioObject::CreateAudioObject(device()));
    ASSERT_TRUE(system);
    auto [status, ids] = system->getArray<uint32_t>(catalogue::kUnitList);
    ASSERT_TRUE(ids);
    for (size_t i = 0; i < ids->size(); ++i) {
        // The same unit object goes into the system, units_ and audioDevices, so tests and views
        // share its state. unit(i) keeps working when a test empties audioDevices.
        auto u = AudioSubDevice::make((*ids)[i], system, static_cast<int>(i));
        system->subDevices.push_back(u);
        units_.push_back(u);
        audioDevices.push_back(u);
    }
    keep(system);
    drain();
}

void EssentialsTest::change(uint32_t selector, uint32_t scope, size_t unitIndex, uint32_t element,
                            const EmulatedValue& value) {
    ASSERT_TRUE(emulator->changeFromUnit(device(), unitAddress(selector, scope, unitIndex, element), value));
    drain();
}

void EssentialsTest::changeSystem(uint32_t selector, uint32_t element, const EmulatedValue& value) {
    ASSERT_TRUE(emulator->changeFromUnit(device(), address(selector, catalogue::kScopeGlobal, element), value));
    drain();
}

void EssentialsTest::setOffline(size_t unitIndex, bool offline) {
    ASSERT_TRUE(emulator->setUnitOffline(unitID(unitIndex), offline));
    drain();
}

std::vector<uint32_t> EssentialsTest::writes(uint32_t selector) {
    std::vector<uint32_t> out;
    for (const auto& call : sets(selector))
        if (auto v = platform::fromBytes<uint32_t>(call.bytes)) out.push_back(*v);
    return out;
}

std::shared_ptr<appkit::Window> EssentialsTest::windowWith(const std::shared_ptr<appkit::View>& view) {
    auto w = appkit::Window::make(Rect{100, 100, 600, 500}, appkit::WindowStyle::Borderless);
    w->contentView()->addSubview(view);
    w->makeKeyAndOrderFront();
    return w;
}

void EssentialsTest::press(appkit::View& view, bool down, uint64_t flags) {
    // The event is placed at the middle of the view's bounds, converted to window coordinates by
    // the null target view.
    Event e = Event::mouse(down ? EventType::LeftMouseDown : EventType::LeftMouseUp,
                           view.convertPointToView({view.bounds().midX(), view.bounds().midY()}, nullptr), flags);
    e.window = view.window();
    if (down) view.mouseDown(e);
    else view.mouseUp(e);
}

void EssentialsTest::click(appkit::View& view, uint64_t flags) {
    press(view, true, flags);
    press(view, false, flags);
}

}  // namespace zelmar::test
