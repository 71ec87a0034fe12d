/*
 * Drives a gallery window with made-up mouse and key events against an emulated unit and checks
 * both directions of its bindings. A helper sends events to the window, or changes a value on the
 * emulator's side, then drains the run loop before the test compares control and device. Meter
 * tests also advance the fixture's clock, because ticks come from time passing and not from
 * events. The painting test swaps in its own window host, so that each repaint request can be
 * counted and measured.
 */
#include <gtest/gtest.h>

#include <utility>

#include "catalogue/ChannelSelectors.h"
#include "catalogue/DeviceSelectors.h"
#include "catalogue/ElementRules.h"
#include "catalogue/MixerSelectors.h"
#include "catalogue/StandardSelectors.h"
#include "emulator/tests/EmulatorTestSupport.h"
#include "control/toolkit/CustomMenuWindow.h"
#include "control/access/AudioDevices.h"
#include "tools/toolkit-gallery/ToolkitGallery.h"
#include "platform/appkit/Application.h"
#include "platform/appkit/Bitmap.h"
#include "platform/appkit/Screen.h"

namespace zelmar::test {
namespace {

using appkit::Event;
using appkit::EventType;
using appkit::Point;
using emulator::EmulatedValue;
namespace cat = catalogue;

// Gives each test its own gallery on a freshly started emulator. The helpers share gallery and
// unitID, so they work only after SetUp has got through its assertion.
class GalleryTest : public emulator::test::EmulatorFixture {
protected:
    void SetUp() override {
        // The application and the screen list are static state shared by the tests of one process,
        // so they are set before the window exists and put back in TearDown.
        appkit::Application::resetForTesting();
        appkit::Screen::setScreensForTesting({appkit::Screen({0, 0, 1440, 900}, {0, 0, 1440, 875})});
        start("FacetC");
        auto unit = findFirstUnit();
        // A fatal failure in SetUp makes the test framework skip the test body, so no test goes on
        // to use a gallery that was not built.
        ASSERT_TRUE(unit);
        gallery = std::make_unique<ToolkitGallery>(*unit);
        gallery->window->makeKeyAndOrderFront();
        // centre() works from the views' bounds, so the layout has to be settled before the first
        // event is aimed.
        gallery->window->layoutIfNeeded();
        unitID = emulator->unitIDs(device()).front();
    }
    void TearDown() override {
        // The gallery goes first, while the application, the screens and the emulator it was built
        // on are still there; the base class's TearDown comes last.
        gallery.reset();
        appkit::Application::resetForTesting();
        appkit::Screen::setScreensForTesting({});
        EmulatorFixture::TearDown();
    }

    // Puts the unit's ID into the element, which makes the address a setting of this unit.
    // Device-wide settings such as the clock source use a plain element 0 and bypass this helper.
    AudioObjectPropertyAddress at(uint32_t selector, uint32_t scope, uint32_t element) const {
        return {selector, scope, cat::subDeviceElement(unitID, element)};
    }
    // Empty both when the emulator has no value at the address and when the value is of another
    // type, so a comparison with a number fails instead of crashing.
    std::optional<double> f64(uint32_t selector, uint32_t scope, uint32_t element) {
        auto v = emulator->value(device(), at(selector, scope, element));
        return v ? v->asFloat64() : std::nullopt;
    }
    std::optional<uint32_t> u32(uint32_t selector, uint32_t scope, uint32_t element) {
        auto v = emulator->value(device(), at(selector, scope, element));
        return v ? v->asUInt32() : std::nullopt;
    }
    // The assertion ends only this helper, not the calling test. Draining lets the change notice
    // arrive before the caller looks at a control.
    void fromUnit(uint32_t selector, uint32_t scope, uint32_t element, const EmulatedValue& value) {
        ASSERT_TRUE(emulator->changeFromUnit(device(), at(selector, scope, element), value));
        drain();
    }

    // A null target view means window coordinates, the ones a mouse event carries.
    static Point centre(appkit::View& v) { return v.convertPointToView({v.bounds().midX(), v.bounds().midY()}, nullptr); }
    // A click count of 2 is what opens a readout for typing.
    void send(EventType type, Point p, int clicks = 1) {
        Event e = Event::mouse(type, p, 0, clicks);
        gallery->window->sendEvent(e);
    }
    void click(appkit::View& v, int clicks = 1) {
        send(EventType::LeftMouseDown, centre(v), clicks);
        send(EventType::LeftMouseUp, centre(v), clicks);
        drain();
    }
    // Drags on a view by dy points upward.
    void dragUp(appkit::View& v, double dy) {
        const Point p = centre(v);
        send(EventType::LeftMouseDown, p);
        Event e = Event::mouse(EventType::LeftMouseDragged, {p.x, p.y + dy});
        // The delta runs against the window's upward y axis: dragUp(view, 100) moves the point by
        // +100 and sends deltaY -100.
        e.deltaY = -dy;
        gallery->window->sendEvent(e);
        send(EventType::LeftMouseUp, {p.x, p.y + dy});
        drain();
    }
    // Sends one key event per character and ends with Return, which commits the entry. It types
    // into whatever has the focus, so the caller opens the field first.
    void type(const std::string& text) {
        for (char c : text) {
            Event e = Event::key(EventType::KeyDown, appkit::KeyCode::forCharacter(c), std::string(1, c));
            gallery->window->sendEvent(e);
        }
        Event ret = Event::key(EventType::KeyDown, appkit::KeyCode::Return, "\r");
        gallery->window->sendEvent(ret);
        drain();
    }

    // Held by pointer so that a test can destroy the gallery early; the reset in TearDown then
    // does nothing.
    std::unique_ptr<ToolkitGallery> gallery;
    uint32_t unitID = 0;
};

// The unit keeps its meter callback after the gallery is gone (a tick already on its way): it
// then does nothing.
TEST_F(GalleryTest, MeterCallbackOutlivingTheGalleryDoesNothing) {
    // A copy of the callback, which therefore survives the gallery. The first call shows that it
    // works while the gallery lives; the second passes by not crashing.
    auto refresh = gallery->unit().unit->uiMeterRefreshBlock;
    ASSERT_TRUE(refresh);
    refresh();
    gallery.reset();
    refresh();
}

TEST_F(GalleryTest, ControlsShowTheUnitsSettings) {
    // Gain runs from 0 to 64 over the knob's travel, so a gain of 20 sits at 20 / 64 = 0.3125.
    EXPECT_NEAR(gallery->gainKnob->uiValue(), 20.0 / 64, 1e-9);
    EXPECT_EQ(gallery->gainReadout->stringValue(), "20.0");
    EXPECT_EQ(gallery->trimField->stringValue(), "0.0");
    EXPECT_EQ(gallery->faderReadout->stringValue(), "0.0");
    EXPECT_FALSE(gallery->phantomButton->state());
    EXPECT_NEAR(gallery->pan->uiValue(), 0.5, 1e-9);
}

// The steps build on each other: each gain drag starts from where the previous one left the knob.
TEST_F(GalleryTest, ChangesMadeInTheWindowReachTheUnit) {
    click(*gallery->phantomButton);
    EXPECT_EQ(u32(cat::kPhantomPower, cat::kScopeInput, 1), 1u);
    EXPECT_TRUE(gallery->phantomButton->state());

    click(*gallery->muteButton);
    // Mixes count from 0 in mixerElement and inputs from 1, so (0, 1) is mix 1, input 1.
    EXPECT_EQ(u32(cat::kMixerMute, cat::kScopeGlobal, cat::mixerElement(0, 1)), 1u);
    click(*gallery->stereoLinkButton);
    EXPECT_EQ(u32(cat::kStereoLink, cat::kScopeGlobal, 1), 1u);

    dragUp(*gallery->gainKnob, 100);  // +0.5 of the travel: 20 + 32
    EXPECT_EQ(u32(cat::kInputGain, cat::kScopeInput, 1), 52u);
    EXPECT_EQ(gallery->gainReadout->stringValue(), "52.0");
    // At 100 points for half the travel, 200 points is all of it; from 52 / 64 = 0.81 the knob
    // runs into its lower end and stays at 0.
    dragUp(*gallery->gainReadout, -200);  // dragging on the readout turns the knob
    EXPECT_EQ(u32(cat::kInputGain, cat::kScopeInput, 1), 0u);

    dragUp(*gallery->fader, -300);
    EXPECT_LE(*f64(cat::kMixerFader, cat::kScopeGlobal, cat::mixerElement(0, 1)), -60.0);

    click(*gallery->trimField, 2);
    ASSERT_TRUE(gallery->trimField->isEditable());
    // Selecting the old text makes the typed number replace it instead of being added to it.
    gallery->trimField->currentEditor()->selectAll();
    type("-5.5");
    EXPECT_EQ(f64(cat::kTrim, cat::kScopeInput, 1), -5.5);
    EXPECT_FALSE(gallery->trimField->isEditable());
    EXPECT_EQ(gallery->trimField->stringValue(), "-5.5");
}

TEST_F(GalleryTest, TypedGainGoesThroughTheModelsGainControl) {
    // The model writes a whole gain, truncated, and clamps to the range: 20.7 is 20, 99 is 64.
    const std::pair<const char*, uint32_t> cases[] = {{"20.7", 20u}, {"99", 64u}, {"3", 3u}};
    // The cases run on one gallery, so 99 starts from a gain of 20 and 3 starts from the upper
    // limit of 64.
    for (const auto& [typed, expected] : cases) {
        SCOPED_TRACE(typed);
        click(*gallery->gainReadout, 2);
        ASSERT_TRUE(gallery->gainReadout->isEditable());
        gallery->gainReadout->currentEditor()->selectAll();
        type(typed);
        EXPECT_EQ(u32(cat::kInputGain, cat::kScopeInput, 1), expected);
        EXPECT_FALSE(gallery->gainReadout->isEditable());
    }
}

TEST_F(GalleryTest, EntryThatIsNotANumberWritesNothing) {
    click(*gallery->trimField, 2);
    gallery->trimField->currentEditor()->selectAll();
    type("nan");  // refused keystroke by keystroke: the field is left empty
    // Return on the empty field leaves the device's trim alone, and the field goes back to showing
    // that value.
    EXPECT_EQ(f64(cat::kTrim, cat::kScopeInput, 1), 0.0);
    EXPECT_EQ(gallery->trimField->stringValue(), "0.0");
}

TEST_F(GalleryTest, ChangesReportedByTheUnitMoveTheControls) {
    fromUnit(cat::kPhantomPower, cat::kScopeInput, 1, EmulatedValue::u32(1));
    EXPECT_TRUE(gallery->phantomButton->state());
    fromUnit(cat::kInputGain, cat::kScopeInput, 1, EmulatedValue::u32(64));
    EXPECT_EQ(gallery->gainKnob->uiValue(), 1.0);
    EXPECT_EQ(gallery->gainReadout->stringValue(), "64.0");
    fromUnit(cat::kTrim, cat::kScopeInput, 1, EmulatedValue::f64(6.0));
    EXPECT_EQ(gallery->trimField->stringValue(), "6.0");
    EXPECT_EQ(gallery->trimKnob->uiValue(), 0.75);
    fromUnit(cat::kMixerFader, cat::kScopeGlobal, cat::mixerElement(0, 1), EmulatedValue::f64(-60.0));
    EXPECT_EQ(gallery->fader->uiValue(), 0.0);
    // At -60 dB the fader is at its lower end, and the readout shows minus infinity instead of the
    // number.
    EXPECT_EQ(gallery->faderReadout->stringValue(), "-inf");
    fromUnit(cat::kMixerMute, cat::kScopeGlobal, cat::mixerElement(0, 1), EmulatedValue::u32(1));
    EXPECT_TRUE(gallery->muteButton->state());
    EXPECT_EQ(gallery->muteButton->selectedIndex(), 1);
}

TEST_F(GalleryTest, ClockMenuWritesTheChosenSourceAndFollowsTheUnit) {
    auto& menu = gallery->clockMenu;
    ASSERT_TRUE(menu);
    EXPECT_EQ(menu->buttonText(), "Internal");
    clock.advance(1.0);
    click(*menu);
    auto window = menu->customMenuWindow();
    ASSERT_TRUE(window->isVisible());
    // Third row: "S/PDIF" (ID 3).
    const Point row = window->menuView->convertPointToView({40, 50}, nullptr);
    // The open menu is a window of its own, so the events go to it directly; send() would deliver
    // them to the gallery's window.
    for (EventType t : {EventType::MouseMoved, EventType::LeftMouseDown, EventType::LeftMouseUp}) {
        Event e = Event::mouse(t, row);
        window->sendEvent(e);
    }
    drain();
    EXPECT_FALSE(window->isVisible());
    // The clock source belongs to the whole device, so the element carries no unit ID.
    auto chosen = emulator->value(device(), {cat::kClockSource, cat::kScopeGlobal, 0});
    ASSERT_TRUE(chosen);
    EXPECT_EQ(chosen->asUInt32(), 3u);
    EXPECT_EQ(menu->buttonText(), "S/PDIF");

    ASSERT_TRUE(emulator->changeFromUnit(device(), {cat::kClockSource, cat::kScopeGlobal, 0}, EmulatedValue::u32(4)));
    drain();
    EXPECT_EQ(menu->buttonText(), "ADAT");
    // IDs count from 1 and rows from 0, so ID 4 is row 3.
    EXPECT_EQ(menu->customMenuWindow()->menuView->selectedIndex(), 3);
}

TEST_F(GalleryTest, MetersFollowTheUnitsMeterBlock) {
    ASSERT_EQ(gallery->inputMeterBlocks.size(), 2u);
    // Freezing stops the emulator's own moving levels; otherwise they would replace the word set
    // below before a tick reads it.
    emulator->freezeMeters(unitID, true);
    emulator->clearMeterWords(unitID);
    emulator->setMeterWord(unitID, 0, 16383);
    // Four ticks of 0.05 s, enough for the new word to reach the meter.
    clock.advance(0.2);
    drain();
    auto& meter = *gallery->inputMeterBlocks[0]->meter;
    EXPECT_GT(meter.valueL, 0.99);
    EXPECT_GT(meter.peakL, 0.99);
    // Silence: the level decays at 1 dB per tick while the peak holds.
    emulator->setMeterWord(unitID, 0, 0);
    // Ten ticks, so the level has come down by about 10 dB.
    clock.advance(0.5);
    drain();
    EXPECT_LT(meter.valueL, 0.8);
    EXPECT_GT(meter.peakL, 0.99);
    EXPECT_FALSE(gallery->monitorMeterBlock->meters.empty());
}

TEST_F(GalleryTest, MonitorMetersFitTheirBlockWhenDrawn) {
    // Laid out and drawn once: every meter ends inside the block.
    ASSERT_TRUE(gallery->window->writePNG(::testing::TempDir() + "/gallery-fit.png"));
    const auto& block = *gallery->monitorMeterBlock;
    // Without meters the loop below would pass without checking anything.
    ASSERT_FALSE(block.meters.empty());
    for (const auto& m : block.meters) {
        EXPECT_GE(m->frame().minY(), 0.0);
        EXPECT_LE(m->frame().maxY(), block.bounds().height()) << "a meter runs past the bottom of its block";
    }
}

TEST_F(GalleryTest, StripMeterFollowsTheStereoLinkAndAClickClearsTheHolds) {
    auto& block = *gallery->inputMeterBlocks[0];
    EXPECT_EQ(block.type, MeterType::mono);
    EXPECT_EQ(block.meter->frame().origin, (Point{35, 8}));
    fromUnit(cat::kStereoLink, cat::kScopeGlobal, 1, EmulatedValue::u32(1));
    EXPECT_EQ(block.type, MeterType::stereo);
    EXPECT_EQ(block.meter->frame().width(), 13);
    // The wider stereo meter starts 5 points further left than the mono one, at 30 instead of 35.
    EXPECT_EQ(block.meter->frame().origin, (Point{30, 8}));
    fromUnit(cat::kStereoLink, cat::kScopeGlobal, 1, EmulatedValue::u32(0));
    EXPECT_EQ(block.type, MeterType::mono);

    // A click on a meter writes the opposite of the device's clear value and clears the holds.
    audioDevices = {gallery->unit().device};
    const AudioObjectPropertyAddress clear{cat::kClearPeakOverMeters, cat::kScopeGlobal, 0};
    const auto before = emulator->value(device(), clear);
    ASSERT_TRUE(before);
    emulator->freezeMeters(unitID, true);
    emulator->setMeterWord(unitID, 0, 16383);
    clock.advance(0.2);
    drain();
    emulator->setMeterWord(unitID, 0, 0);
    clock.advance(0.3);
    drain();
    // The peak has to be held before the click, or its later fall would prove nothing.
    ASSERT_GT(block.meter->peakL, 0.99);
    click(*block.meter);
    auto after = emulator->value(device(), clear);
    ASSERT_TRUE(after);
    EXPECT_NE(after->asUInt32(), before->asUInt32());
    clock.advance(0.1);
    drain();
    EXPECT_LT(block.meter->peakL, 0.9);
    // The list shares ownership of the device, so it is emptied before TearDown takes the emulator
    // away.
    audioDevices.clear();
}

// Paints a window as the window system does: a repaint request schedules one paint on the run
// loop (requests made before it runs join it), and the paint draws what is dirty into a bitmap.
class PaintCountingHost : public appkit::WindowHost {
public:
    // The window owns its host, so the host refers back to it weakly. The bitmap takes the
    // window's size at this moment and does not follow a later resize.
    explicit PaintCountingHost(std::weak_ptr<appkit::Window> w) : window_(std::move(w)) {
        if (auto win = window_.lock()) bitmap_.emplace(win->frame().size);
    }
    void requestRepaint() override { schedule(); }
    void requestRepaintInRect(const appkit::Rect&) override { schedule(); }
    void show(bool) override {}
    void hide() override {}
    void frameChanged() override {}
    void titleChanged() override {}
    void levelChanged() override {}
    void raise() override {}
    void activate() override {}
    void menuChanged() override {}
    void miniaturize() override {}
    bool isShownOnScreen() const override { return true; }
    bool hasMenuBar() const override { return false; }
    bool grabToPNG(const std::string&) const override { return false; }

    int paints = 0;
    // The largest area one paint had to draw, and the paints after which the drawing itself had
    // marked something (a draw that changes geometry).
    double largestArea = 0;
    int paintsThatMarked = 0;

private:
    void schedule() {
        // A paint that asks for the next one would never let the run loop go idle: past this
        // many, the count alone tells.
        constexpr int kMostPaints = 2000;
        if (scheduled_ || paints >= kMostPaints) return;
        scheduled_ = true;
        // The posted work holds the window weakly and finds the host again through it, because
        // both may be gone by the time the loop runs it.
        platform::RunLoop::main().post([weak = window_] {
            auto w = weak.lock();
            if (!w) return;
            auto* self = static_cast<PaintCountingHost*>(w->host());
            // Cleared before drawing, so that a request made by the drawing itself schedules
            // another paint and is not swallowed.
            self->scheduled_ = false;
            ++self->paints;
            double area = 0;
            // Summed before the draw, which clears the dirty rectangles. Overlapping rectangles
            // count twice.
            for (const auto& r : w->dirtyRects()) area += r.width() * r.height();
            self->largestArea = std::max(self->largestArea, area);
            appkit::PainterContext g(*self->bitmap_);
            w->drawInto(g, {});
            if (!w->dirtyRects().empty()) ++self->paintsThatMarked;
        });
    }
    std::weak_ptr<appkit::Window> window_;
    std::optional<appkit::Bitmap> bitmap_;
    bool scheduled_ = false;
};

TEST_F(GalleryTest, LiveMetersPaintOncePerMeterTickAtMostAndOnlyTheMeters) {
    auto& w = *gallery->window;
    auto owned = std::make_unique<PaintCountingHost>(gallery->window);
    // Ownership moves to the window on the next line; this reference stays valid while the window
    // keeps the host.
    auto& host = *owned;
    w.setHost(std::move(owned));
    w.setViewsNeedDisplay(true);
    drain();
    ASSERT_EQ(host.paints, 1);
    // The first paint covered the whole window and must not count as a meter repaint; the later
    // checks subtract it from the count as well.
    host.largestArea = 0;

    // The meters' own area: what a tick may repaint.
    std::vector<appkit::View*> meters;
    for (auto& block : gallery->inputMeterBlocks) meters.push_back(block->meter.get());
    meters.push_back(gallery->outputMeterBlock->meter.get());
    for (auto& m : gallery->monitorMeterBlock->meters) meters.push_back(m.get());
    double meterArea = 0;
    // Allows each meter a margin of one point on every side.
    for (auto* m : meters) meterArea += (m->frame().width() + 2) * (m->frame().height() + 2);

    // Ten seconds of the 0.05 s meter timer over the emulator's moving levels.
    constexpr int kTicks = 200;
    for (int i = 0; i < kTicks; ++i) {
        clock.advance(0.05);
        // Draining after each tick keeps the paints of two ticks from joining into one.
        drain();
    }
    EXPECT_LE(host.paints - 1, kTicks);
    EXPECT_GT(host.paints - 1, kTicks / 2);  // the levels move, so the meters are drawn
    EXPECT_EQ(host.paintsThatMarked, 0);
    EXPECT_GT(host.largestArea, 0);
    EXPECT_LE(host.largestArea, meterArea);
}

}  // namespace
}  // namespace zelmar::test
