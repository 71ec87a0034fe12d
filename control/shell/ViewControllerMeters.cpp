// The meter distribution: the meter data of one device-list entry, refreshed by the devices
// manager's meter timer, goes into every meter view that shows it: the Essentials input and
// monitor meters (while that window is on screen), the output page of the larger interface
// (while it is shown), the mixer's input and mix-bus meters (first entry only, strips on screen)
// and the monitor column. It runs 20 times a second per unit: which data goes to which meter is
// worked out once, and again only when a view or a model value has moved; a tick then only
// hands values to meters (a meter marks itself for redraw when its value moves). Views are
// found by what they were built for; a view that does not exist, or has no meter, is skipped.

#include "catalogue/ModelFacts.h"
#include "control/access/AudioDevices.h"
#include "control/essentials/EssentialsView.h"
#include "control/io/ChoraleOutputView.h"
#include "control/io/IOMainView.h"
#include "control/io/OChannelStripView.h"
#include "control/mixer/ChannelAux.h"
#include "control/mixer/MainMixer.h"
#include "control/mixer/MixerChannelStripView.h"
#include "control/mixer/MixerDeviceView.h"
#include "control/shell/ViewController.h"
#include "control/toolkit/MeterBlocks.h"
#include "device-model/AudioDevice.h"
#include "device-model/AudioSubDevice.h"
#include "device-model/CoreAudioProperty.h"
#include "device-model/MonitorControl.h"

namespace zelmar {
namespace {

template <typename List>
auto* at(List& list, size_t index) {
    return index < list.size() ? list[index].get() : nullptr;
}

// Where a view has no meter.
const std::shared_ptr<Meter> noMeter;

// The meter at `index` of a list of meters, or none.
const std::shared_ptr<Meter>& meterAt(const std::vector<std::shared_ptr<Meter>>& meters, size_t index) {
    return index < meters.size() ? meters[index] : noMeter;
}

// A monitor output's data, when it has both sides.
std::optional<MeterList>* stereoData(std::optional<MeterList>& data) {
    return data && data->size() >= 2 ? &data : nullptr;
}

// Whether the Essentials window shows the alternate output where the main output goes: not while
// the main speakers are chosen; otherwise where the model names the main output mode that does.
bool alternateInMainSlot(AudioDevice& entry) {
    if (entry.speakerSet()->value() == SpeakerSet::main) return false;
    const uint32_t mode = catalogue::modelFacts(entry.zelmarModel()).alternateInMainSlotMode;
    return mode != 0 && entry.mainOutMode()->currentID()->value() == mode;
}

}  // namespace

void ViewController::MeterRoutes::add(const std::shared_ptr<Meter>& meter, AudioChannelMeterData& left,
                                      std::shared_ptr<const void> owner, AudioChannelMeterData* right,
                                      std::shared_ptr<const void> rightOwner) {
    if (!meter) return;
    routes.push_back({meter.get(), &left, right});
    held.push_back(meter);
    if (owner) held.push_back(std::move(owner));
    if (rightOwner) held.push_back(std::move(rightOwner));
}

void ViewController::distributeMeters(AudioDevice& entry, size_t k) {
    // A window off screen (closed, miniaturised, unmapped) is not fed: the first tick after it
    // shows again brings its meters up to date (the holds and the decay live in the meter data,
    // not in the views).
    EssentialsView* essentials =
        essentialsWindow && essentialsWindow->isOnScreen() ? essentialsWindow->essentialsView.get() : nullptr;
    const bool primaryShows = primaryWindow && primaryWindow->isOnScreen();
    if (meterRoutes_.size() <= k) meterRoutes_.resize(k + 1);
    MeterRoutes& r = meterRoutes_[k];
    const uint64_t layout = appkit::View::layoutGeneration(), values = CoreAudioProperty::valueGeneration();
    if (r.device != &entry || r.layout != layout || r.values != values || r.essentials != essentials ||
        r.primaryShows != primaryShows) {
        r.routes.clear();
        r.held.clear();
        routeMeters(entry, k, essentials, primaryShows, r);
        r.device = &entry;
        r.layout = layout;
        r.values = values;
        r.essentials = essentials;
        r.primaryShows = primaryShows;
    }
    // Each meter lies out of the caches 50 ms after its last tick: their memory is asked for
    // all at once before the walk, not one miss after the other.
    for (const auto& route : r.routes) route.meter->prefetch();
    for (const auto& route : r.routes) route.meter->update(*route.left, route.right);
}

void ViewController::routeMeters(AudioDevice& entry, size_t k, EssentialsView* essentials, bool primaryShows,
                                 MeterRoutes& out) {
    auto& surface = *mainWindowView->cV;
    // The monitor outputs' data lives in the entry.
    const std::shared_ptr<const void> device = entry.weak_from_this().lock();

    // Essentials input meters: the analog inputs, less the even ones whose "ZFC2" reads false,
    // each into the block built for it.
    if (essentials && essentials->cv && essentials->cv->cV) {
        auto* channels = at(essentials->cv->cV->views, k);
        if (channels && channels->device.get() == &entry) {
            auto& blocks = channels->blocks;
            size_t cursor = 0;
            for (const auto& channel : entry.inputChannels()) {
                if (!channel || channel->hardwareType != HardwareChannelType::isAnalog) continue;
                if (channel->element % 2 == 0 && channel->isGuitarChannel()->value() == false) continue;
                // Blocks are in channel order: look from the last match on, then once round.
                EssentialsChannelBlock* block = nullptr;
                for (size_t tries = 0; tries < blocks.size() && !block; ++tries, ++cursor) {
                    auto* candidate = blocks[cursor % blocks.size()].get();
                    if (candidate && candidate->channel && candidate->channel->element == channel->element) block = candidate;
                }
                if (block) out.add(block->meter, channel->metering(), channel);
            }
        }
    }

    if (primaryShows) routeOutputPageMeters(entry, out);

    if (k == 0 && primaryShows) routeMixerMeters(entry, out);

    // Monitor meters.
    const bool altInMain = alternateInMainSlot(entry);
    auto* hp1 = stereoData(entry._hp1MonitorMetering);
    auto* hp2 = stereoData(entry._hp2MonitorMetering);
    auto* main = stereoData(entry._mainOutMetering);
    auto* alt = stereoData(entry._altOutMetering);
    auto addStereo = [&](const std::shared_ptr<Meter>& meter, std::optional<MeterList>* data) {
        if (data) out.add(meter, (**data)[0], device, &(**data)[1]);
    };

    if (primaryShows && surface.monitorSidebar) {
        if (auto* section = at(surface.monitorSidebar->monitorSidebars, k);
            section && section->device.get() == &entry && section->monitorMeterBlock) {
            // The column holds headphone 1, headphone 2 (when its level reads), the alternate
            // output and the main output, each only where the unit has it, in that order.
            auto& meters = section->monitorMeterBlock->meters;
            size_t slot = 0;
            addStereo(meterAt(meters, slot++), hp1);
            if (entry.hp2Monitor()->Level_()->value()) addStereo(meterAt(meters, slot++), hp2);
            if (entry._altOutMetering) addStereo(meterAt(meters, slot++), alt);
            if (entry._mainOutMetering) addStereo(meterAt(meters, slot++), main);
        }
    }

    if (essentials && essentials->mv) {
        auto* view = at(essentials->mv->blocks, k);
        if (view && view->device.get() == &entry && !view->mbs.empty()) {
            const std::shared_ptr<Meter>* hp1Meter = &noMeter;
            const std::shared_ptr<Meter>* hp2Meter = &noMeter;
            const std::shared_ptr<Meter>* altSourceMeter = &noMeter;
            for (const auto& block : view->mbs) {
                if (auto* monitor = dynamic_cast<EssentialsMonitorBlock*>(block.get())) {
                    if (monitor->monitor == entry.hp1Monitor()) hp1Meter = &monitor->meter;
                    if (monitor->monitor == entry.hp2Monitor()) hp2Meter = &monitor->meter;
                } else if (auto* altBlock = dynamic_cast<EssentialsAltBlock*>(block.get())) {
                    if (altBlock->alt) altSourceMeter = &altBlock->alt->meter;
                }
            }
            auto* last = dynamic_cast<EssentialsMonitorBlock*>(view->mbs.back().get());
            const std::shared_ptr<Meter>& mainSlot = last && last->monitor == entry.mainOut() ? last->meter : noMeter;
            addStereo(*hp1Meter, hp1);
            if (!altInMain) addStereo(mainSlot, main);
            addStereo(*hp2Meter, hp2);
            addStereo(altInMain ? mainSlot : *altSourceMeter, alt);
        }
    }
}

bool ViewController::showsMetersOnScreen() const {
    return (primaryWindow && primaryWindow->isOnScreen()) || (essentialsWindow && essentialsWindow->isOnScreen());
}

void ViewController::routeMixerMeters(AudioDevice& entry, MeterRoutes& out) {
    const auto& page = mainWindowView->cV->mixerView;
    // While the output page shows, no strip does.
    if (!page || page->isHidden() || !page->cV || page->cV->mixerDeviceViews.empty() || !page->cV->mixerDeviceViews.front())
        return;
    auto& strips = page->cV->mixerDeviceViews.front()->channelStrips;
    if (strips.empty()) return;

    // Input meters: strip x shows mixer input x; both strips of a linked pair show the pair,
    // left channel (odd element) on the left. A partner outside the list leaves the meter mono.
    // Strips off screen (scrolled away, hidden, not in the window) are passed over: the first
    // tick after one shows brings its meter up to date.
    const auto& inputs = entry.mixerChannels();
    for (size_t x = 0; x < inputs.size() && x < strips.size(); ++x) {
        auto* strip = strips[x].get();
        const auto& input = inputs[x];
        if (!strip || !strip->showsInWindow() || !input || strip->channel != input || !strip->inputMeter) continue;
        const std::shared_ptr<AudioInputChannel>* left = &input;
        const std::shared_ptr<AudioInputChannel>* right = nullptr;
        if (input->stereo()->value() == true) {
            // From the first input down: past the list.
            const size_t partner = input->element % 2 == 1 ? x + 1 : x - 1;
            const std::shared_ptr<AudioInputChannel>* other = partner < inputs.size() ? &inputs[partner] : nullptr;
            if (input->element % 2 == 1) {
                right = other;
            } else {
                left = other;
                right = &input;
                if (!left || !*left) std::swap(left, right);
            }
        }
        if (right && !*right) right = nullptr;
        out.add(strip->inputMeter->meter, (*left)->metering(), *left, right ? &(*right)->metering() : nullptr,
                right ? *right : nullptr);
    }

    // Mix-bus meters, on the last strip (the masters).
    if (!entry._mixerMetering) return;
    auto& mixes = *entry._mixerMetering;
    auto* master = strips.back().get();
    if (!master || !master->showsInWindow()) return;
    const std::shared_ptr<const void> device = entry.weak_from_this().lock();
    const int count = entry.numberOfMixers();
    for (int j = 0; j < count && static_cast<size_t>(j) < mixes.size(); ++j) {
        auto& sides = mixes[static_cast<size_t>(j)];
        if (sides.size() < 2) continue;
        if (j == 0) {
            if (master->mainMixer) out.add(master->mainMixer->meter, sides[0], device, &sides[1]);
        } else if (auto* aux = at(master->channelAux, static_cast<size_t>(j - 1))) {
            out.add(aux->meter, sides[0], device, &sides[1]);
        }
    }
}

void ViewController::routeOutputPageMeters(AudioDevice& entry, MeterRoutes& out) {
    const auto& page = mainWindowView->cV->ioView;
    if (!page || page->isHidden() || !page->cV) return;
    auto* unit = dynamic_cast<AudioSubDevice*>(&entry);
    if (!unit || !unit->isChorale()) return;
    const auto& top = entry.topOutputPageChannels();
    const auto& bottom = entry.bottomOutputPageChannels();
    // The strip's meter, when the strip exists, was built for `channel` and has a meter block.
    auto meterOf = [](IODeviceView* row, size_t index, const std::shared_ptr<AudioOutputChannel>& channel)
        -> const std::shared_ptr<Meter>& {
        if (!row) return noMeter;
        auto* strip = at(row->channelStrips, index);
        if (!strip || strip->outputChannel != channel || !strip->outputMeter) return noMeter;
        return strip->outputMeter->meter;
    };
    for (const auto& column : page->cV->ioDeviceViews) {
        if (!column || column->device.get() != &entry) continue;
        // Upper group: a mono strip per output, the last two outputs sharing one stereo strip.
        auto* upper = at(column->outputViews, 0);
        const size_t n = top.size();
        for (size_t i = 0; i + 2 < n; ++i) out.add(meterOf(upper, i, top[i]), top[i]->metering(), top[i]);
        if (n >= 2)
            out.add(meterOf(upper, n - 2, top[n - 2]), top[n - 2]->metering(), top[n - 2], &top[n - 1]->metering(),
                    top[n - 1]);
        // Lower group: a stereo strip per pair.
        auto* lower = at(column->outputViews, 1);
        for (size_t i = 0; i + 1 < bottom.size(); i += 2)
            out.add(meterOf(lower, i / 2, bottom[i]), bottom[i]->metering(), bottom[i], &bottom[i + 1]->metering(),
                    bottom[i + 1]);
    }
}

}  // namespace zelmar
