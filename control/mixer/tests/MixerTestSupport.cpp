/*
 * Builds the window, views and device list that the mixer tests share, and offers helpers to
 * change the emulated unit, send clicks and read back what was written. startMixer has to run
 * first, since the other helpers reach through controller_, devices_ or the emulator it sets up.
 * Changes then travel from the emulator through drain to the models, and layoutPage brings the
 * views up to date.
 */
#include "control/mixer/tests/MixerTestSupport.h"

#include "catalogue/DeviceSelectors.h"
#include "control/mixer/MixerChannelStripView.h"
#include "control/mixer/MixerDeviceView.h"
#include "control/toolkit/CustomMenuButton.h"
#include "control/toolkit/CustomMenuWindow.h"
#include "device-model/AudioSubDevice.h"
#include "platform/appkit/TextField.h"

namespace zelmar::test {

namespace cat = catalogue;

// The side column takes 74 points and the page starts at 75, which leaves a 1-point line between
// them. contentView is a plain pointer; the content member keeps that view alive.
TestController::TestController()
    : window(appkit::Window::make(Rect{0, 60, 1400, 760}, appkit::WindowStyle::Titled)),
      content(std::make_shared<WheelCountingView>(Rect{0, 0, 1400, 760})),
      page(std::make_shared<CountingMixerMainView>()),
      sidebar(MixerSidebar::make()) {
    window->contentView()->addSubview(content);
    content->addSubview(sidebar);
    content->addSubview(page);
    sidebar->setFrame({0, 0, 74, 760});
    page->setFrame({75, 0, 1300, 760});
    contentView = content.get();
    mixerPage = page;
    sidebarView = sidebar;
}

TestController::~TestController() = default;

// The fixture lets go of the views first, then the units, then the systems that the units refer to
// weakly. The base teardown comes last.
void MixerTest::TearDown() {
    controller_.reset();
    devices_.clear();
    systems_.clear();
    ViewsFixture::TearDown();
}

std::shared_ptr<AudioDevice> MixerTest::systemDevice(size_t i) {
    auto dev = std::dynamic_pointer_cast<AudioDevice>(AudioObject::CreateAudioObject(device(i)));
    // If the unit list can't be read, ids is empty and the device comes back without units.
    // Otherwise k numbers the units in list order.
    auto [status, ids] = dev->getArray<uint32_t>(cat::kUnitList);
    for (size_t k = 0; ids && k < ids->size(); ++k) dev->subDevices.push_back(AudioSubDevice::make((*ids)[k], dev, int(k)));
    return dev;
}

void MixerTest::startMixer(const std::string& scenario, const std::function<void()>& beforeBuild) {
    // beforeBuild runs once the emulator is up but before any device object exists, so the models
    // meet its changes as their starting values.
    start(scenario);
    if (beforeBuild) beforeBuild();
    // The device list holds units, as the devices manager reports them; their systems are kept
    // here, since a unit holds its parent weakly.
    for (size_t i = 0; i < emulator->systemDevices().size(); ++i) {
        systems_.push_back(systemDevice(i));
        for (const auto& unit : systems_.back()->subDevices) devices_.push_back(unit);
    }
    // The list and the controller are put in place before populate, which takes neither as an
    // argument.
    audioDevices = devices_;
    controller_ = std::make_shared<TestController>();
    viewController = controller_;
    controller_->window->makeKeyAndOrderFront();
    content().populate();
    controller_->sidebar->populate();
    drain();
    layoutPage();
}

void MixerTest::layoutPage() {
    drain();
    // The second pass starts from the sizes the first one set. Both count in page->layouts, so
    // tests compare that counter with a value taken beforehand.
    controller_->page->layout();
    controller_->page->layout();
    controller_->sidebar->layout();
}

MixerChannelStripView& MixerTest::strip(size_t i) { return *column().channelStrips.at(i); }

MixerChannelStripView& MixerTest::stripOf(uint32_t element) {
    for (const auto& s : column().channelStrips)
        if (s->channel->element == element) return *s;
    // Throwing keeps the returned reference valid in every case that returns.
    throw std::runtime_error("no strip of element " + std::to_string(element));
}

void MixerTest::fromUnit(const AudioObjectPropertyAddress& a, const EmulatedValue& v, size_t system) {
    // A failed assertion leaves this helper but not the calling test. The unit byte in the address
    // and the system index must belong together, as in global(sel, el, 0, 1) with system 1.
    ASSERT_TRUE(emulator->changeFromUnit(device(system), a, v));
    drain();
}

std::vector<std::pair<uint32_t, platform::Bytes>> MixerTest::writes(uint32_t selector) {
    std::vector<std::pair<uint32_t, platform::Bytes>> out;
    // Calls are picked by selector alone, in log order, so writes to several systems appear
    // together.
    for (const auto& call : emulator->log().calls(HALCall::Op::Set, selector)) out.emplace_back(call.address.mElement, call.bytes);
    return out;
}

std::vector<uint32_t> MixerTest::writtenElements(uint32_t selector) {
    std::vector<uint32_t> out;
    for (const auto& [el, bytes] : writes(selector)) out.push_back(el);
    return out;
}

std::vector<uint32_t> MixerTest::visibleElements() {
    std::vector<uint32_t> out;
    for (const auto& s : column().channelStrips)
        if (!s->isHidden()) out.push_back(s->channel->element);
    return out;
}

void MixerTest::click(appkit::View& view, Point local, uint64_t flags, int clicks) {
    // The point is converted once, so the release lands where the press did even if the press
    // moves the view.
    const Point p = inWindow(view, local);
    auto down = Event::mouse(EventType::LeftMouseDown, p, flags, clicks);
    auto* w = view.window();
    ASSERT_NE(w, nullptr);
    w->sendEvent(down);
    auto up = Event::mouse(EventType::LeftMouseUp, p, flags, clicks);
    w->sendEvent(up);
}

void MixerTest::typeInto(appkit::TextField& field, const std::string& text) {
    // Setting the text does not count as an edit by itself; sendAction delivers it.
    field.setStringValue(text);
    field.sendAction();
}

}  // namespace zelmar::test
