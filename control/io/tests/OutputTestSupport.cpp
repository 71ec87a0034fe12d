/*
 * Stands up the output page over an emulated scenario and gives tests ways to find its parts and
 * act on them. Starting the page fills the device list from the emulator, puts a fresh controller
 * in place, then populates the content and lays it out. From there input runs two ways: clicks,
 * menu picks and typed text go in through the views, while changes made as the unit go through the
 * emulator and are drained. The controller, units and systems are held by the fixture until
 * tear-down.
 */
#include "control/io/tests/OutputTestSupport.h"

#include "catalogue/DeviceSelectors.h"
#include "control/toolkit/CustomMenuView.h"
#include "control/toolkit/CustomMenuWindow.h"
#include "device-model/AudioSubDevice.h"
#include "platform/appkit/TextField.h"

namespace zelmar::test {

namespace cat = catalogue;

OutputController::OutputController()
    : window(appkit::Window::make(Rect{0, 60, 1400, 760}, appkit::WindowStyle::Titled)),
      content(std::make_shared<appkit::View>(Rect{0, 0, 1400, 760})),
      page(std::make_shared<IOMainView>()),
      rowLabels(std::make_shared<IoSidebar>()),
      monitorMeter(std::make_shared<MeterBlockView>(Rect{0, 0, 148, 400})) {
    window->contentView()->addSubview(content);
    content->addSubview(rowLabels);
    content->addSubview(page);
    rowLabels->setFrameSize({74, 760});
    page->setFrame({75, 0, 1300, 760});
    // This is a raw pointer, so the shared content member has to live as long as the controller
    // does.
    contentView = content.get();
    ioPage = page;
    monitorMeterBlock = monitorMeter;
}

OutputController::~OutputController() = default;

void OutputTest::TearDown() {
    // The fixture drops the page's controller before the units it shows, and the units before
    // their systems; the base tear-down comes last.
    controller_.reset();
    devices_.clear();
    systems_.clear();
    ViewsFixture::TearDown();
}

void OutputTest::startPage(const std::string& scenario, const std::function<void()>& beforeBuild) {
    start(scenario);
    // The device list holds units, as the devices manager reports them; their systems are kept
    // here, since a unit holds its parent weakly.
    for (size_t i = 0; i < emulator->systemDevices().size(); ++i) {
        auto dev = std::dynamic_pointer_cast<AudioDevice>(AudioObject::CreateAudioObject(device(i)));
        auto [status, ids] = dev->getArray<uint32_t>(cat::kUnitList);
        // A unit list that can't be read adds no units. The index k restarts at 0 for each system,
        // so it numbers a unit within its parent, not in the whole device list.
        for (size_t k = 0; ids && k < ids->size(); ++k) dev->subDevices.push_back(AudioSubDevice::make((*ids)[k], dev, int(k)));
        systems_.push_back(dev);
        for (const auto& unit : dev->subDevices) devices_.push_back(unit);
    }
    audioDevices = devices_;
    controller_ = std::make_shared<OutputController>();
    viewController = controller_;
    setPageHeight(600);
    // The hook runs with the scenario, device list and controller ready but nothing populated, so
    // a test can still change heights or make reads fail before the page first looks.
    if (beforeBuild) beforeBuild();
    controller_->window->makeKeyAndOrderFront();
    content().populate();
    layoutPage();
}

void OutputTest::layoutPage() {
    // Notices are drained first so that the layout works from the state they leave behind.
    drain();
    controller_->page->layout();
    controller_->rowLabels->layout();
}

// Rows are searched in order and the first match wins. A missing element throws, as does a column
// index out of range, so a caller never gets a null strip.
OChannelStripView& OutputTest::stripOf(uint32_t element, size_t c) {
    for (const auto& r : column(c).outputViews)
        for (const auto& s : r->channelStrips)
            if (s->outputChannel->element == element) return *s;
    throw std::runtime_error("no strip of element " + std::to_string(element));
}

ChannelOutputRoutingBlock& OutputTest::routingOf(uint32_t element, size_t c) {
    for (const auto& r : column(c).outputViews)
        for (const auto& b : r->outputRoutingBlocks)
            if (b->channel->element == element) return *b;
    throw std::runtime_error("no routing block of element " + std::to_string(element));
}

void OutputTest::fromUnit(const AudioObjectPropertyAddress& a, const EmulatedValue& v, size_t system) {
    // A failed ASSERT leaves only this helper; the calling test carries on.
    ASSERT_TRUE(emulator->changeFromUnit(device(system), a, v));
    drain();
}

std::vector<uint32_t> OutputTest::writtenElements(uint32_t selector) {
    std::vector<uint32_t> out;
    // The mask drops the top byte, which carries the unit: 0x02000010 is reported as 16.
    for (const auto& call : emulator->log().calls(HALCall::Op::Set, selector)) out.push_back(call.address.mElement & 0xFFFFFF);
    return out;
}

void OutputTest::click(appkit::View& view, Point local, uint64_t flags, int clicks) {
    const Point p = view.convertPointToView(local, nullptr);
    auto* w = view.window();
    ASSERT_NE(w, nullptr);
    auto down = Event::mouse(EventType::LeftMouseDown, p, flags, clicks);
    w->sendEvent(down);
    auto up = Event::mouse(EventType::LeftMouseUp, p, flags, clicks);
    w->sendEvent(up);
}

void OutputTest::pick(CustomMenuButton& button, int64_t index, uint64_t flags) {
    // Selecting an index carries no modifiers, so the flags must already be on the button's last
    // event when the index changes.
    button.setLastEvent(Event::mouse(EventType::LeftMouseUp, {0, 0}, flags));
    button.customMenuWindow()->menuView->setSelectedIndex(index);
}

void OutputTest::typeInto(appkit::TextField& field, const std::string& text) {
    field.setStringValue(text);
    field.sendAction();
}

}  // namespace zelmar::test
