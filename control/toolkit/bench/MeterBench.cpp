// The meter views of a four-unit Chorale system for one meter tick: every strip meter block of
// every input and output of each unit and each unit's monitor block is updated from its meter
// data and drawn, as a tick does on screen.

#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <cstdlib>

#include "device-model/AudioChannelMeterData.h"
#include "device-model/AudioDevice.h"
#include "device-model/AudioDeviceMetering.h"
#include "device-model/AudioInputChannel.h"
#include "device-model/AudioOutputChannel.h"
#include "device-model/AudioSubDevice.h"
#include "emulator/Emulator.h"
#include "control/toolkit/MeterBlocks.h"
#include "emulator/Scenario.h"
#include "control/toolkit/Ui.h"
#include "platform/appkit/Bitmap.h"
#include "platform/appkit/Window.h"
#include "platform/appkit/qt/QtHost.h"
#include "platform/coreaudio/AudioHardware.h"
#include "platform/runloop/RunLoop.h"

namespace {

using namespace zelmar;
namespace cat = catalogue;

struct UnitMeters {
    std::shared_ptr<AudioSubDevice> unit;
    std::vector<std::pair<std::shared_ptr<MeterBlock>, std::shared_ptr<AudioChannel>>> strips;
    std::shared_ptr<MonitorMeterBlock> monitor;
};

enum class Drawn { metersOnly = 0, wholeView = 1, throughWindowHost = 2 };

// Range 0: only the meters are drawn, straight into a bitmap; 1: the whole view; 2: the view is
// the content of a window shown through its Qt host (off screen), and the tick is drawn as a
// window repaints: the meters mark what they changed, Qt is handed the dirty region and paints it.
void BM_ChoraleSystemMeterTick(benchmark::State& state) {
    const auto drawn = static_cast<Drawn>(state.range(0));
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    platform::VirtualClock clock;
    platform::ScopedMainRunLoop loop(clock);
    auto scenario = emulator::Scenario::parse("Chorale2+Chorale2+Chorale2+Chorale2");
    auto emu = emulator::Emulator::create(*scenario, loop.loop());
    const AudioObjectID deviceID = emu->systemDevices().front();
    auto device = std::dynamic_pointer_cast<AudioDevice>(AudioObject::CreateAudioObject(deviceID));
    auto content = std::make_shared<appkit::View>(appkit::Rect{0, 0, 1, 1});
    std::vector<UnitMeters> units;
    double x = 0;
    int meterCount = 0;
    const auto ids = emu->unitIDs(deviceID);
    for (size_t i = 0; i < ids.size(); ++i) {
        UnitMeters u;
        u.unit = AudioSubDevice::make(ids[i], device, static_cast<int>(i));
        device->subDevices.push_back(u.unit);
        u.unit->meteringControl = std::make_shared<AudioDeviceMetering>(u.unit);
        u.unit->initMetering();
        u.unit->meteringControl->enabled = true;
        for (const auto& ch : u.unit->inputChannels()) {
            auto block = MeterBlock::make(ch, false);
            block->setFrame({x, 0, ui::channelStripWidth, 238});
            block->setMeterHeight(238);
            content->addSubview(block);
            u.strips.emplace_back(block, ch);
            x += ui::channelStripWidth;
        }
        for (const auto& ch : u.unit->analogOutputChannels()) {
            auto block = OutputMeterBlock::make(ch);
            block->setFrame({x, 0, ui::channelStripWidth, 238});
            block->setMeterHeight(238);
            content->addSubview(block);
            u.strips.emplace_back(block, ch);
            x += ui::channelStripWidth;
        }
        u.monitor = std::make_shared<MonitorMeterBlock>(0, u.unit);
        u.monitor->setFrame({x, 0, ui::monitorSidebarWidth, 238});
        content->addSubview(u.monitor);
        x += ui::monitorSidebarWidth;
        meterCount += static_cast<int>(u.strips.size() + u.monitor->meters.size());
        units.push_back(std::move(u));
    }
    content->setFrameSize({x, 238});
    appkit::Bitmap bitmap({x, 238});
    appkit::PainterContext g(bitmap);
    std::shared_ptr<appkit::Window> window;
    if (drawn == Drawn::throughWindowHost) {
        window = appkit::Window::make<appkit::Window>(appkit::Rect{0, 0, x, 238}, appkit::WindowStyle::Borderless);
        window->setContentView(content);
        appkit::qt::makeHostIfNeeded(*window);
        window->orderFront();
        while (window->viewsNeedDisplay()) QCoreApplication::processEvents();
    }
    for (auto _ : state) {
        // One tick: read the meter blocks, hand each meter its data, draw.
        device->refreshMeterData();
        for (auto& u : units) {
            for (auto& [block, ch] : u.strips) block->meter->update(ch->metering());
            for (auto& m : u.monitor->meters)
                if (u.unit->_mainOutMetering && u.unit->_mainOutMetering->size() >= 2)
                    m->update((*u.unit->_mainOutMetering)[0], &(*u.unit->_mainOutMetering)[1]);
        }
        if (drawn == Drawn::throughWindowHost) {
            while (window->viewsNeedDisplay()) QCoreApplication::processEvents();
        } else if (drawn == Drawn::wholeView) {
            content->displayIn(g);
        } else {
            for (auto& u : units) {
                auto drawIn = [&](appkit::View& block, appkit::View& meter) {
                    g.saveGState();
                    g.translate(block.frame().x(), block.frame().y());
                    meter.displayIn(g);
                    g.restoreGState();
                };
                for (auto& [block, ch] : u.strips) drawIn(*block, *block->meter);
                for (auto& m : u.monitor->meters) drawIn(*u.monitor, *m);
            }
        }
        clock.advance(0.05);
    }
    state.counters["meters"] = meterCount;
    state.counters["tickShare"] =
        benchmark::Counter(0.05, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    if (window) window->orderOut();
    platform::AudioHardware::shared().removeAllListeners();
    platform::AudioHardware::shared().setBackend(nullptr);
}
BENCHMARK(BM_ChoraleSystemMeterTick)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

}  // namespace
