/*
 * Models a monitor whose level is stored as a positive attenuation but handed out in dB, so the
 * sign flips on reading and writing. Knob positions are mapped through the reported dB range, and
 * both positions and steps end in setValue, which clamps. Mute, sum and dim are integer properties
 * read as optional flags. Changes of level, range and these flags are forwarded to four callback
 * maps, whose entries are queued on the main run loop.
 */
#include "device-model/MonitorControl.h"

#include <cmath>

#include "catalogue/DeviceSelectors.h"
#include "catalogue/MixerSelectors.h"
#include "catalogue/StandardSelectors.h"
#include "device-model/ChangeSubscription.h"
#include "device-model/InputGainControl.h"
#include "device-model/MonitorLevel.h"

namespace zelmar {

namespace cat = catalogue;

// Level and range share one callback map; mute, sum and dim have their own. The forwarder keeps a
// pointer to the map member and a weak reference, so it sees callbacks added later and forms no
// ownership cycle through the properties.
std::shared_ptr<MonitorControl> MonitorControl::make(const std::shared_ptr<AudioObject>& owner, uint32_t el,
                                                     uint32_t dest, std::string monitorName,
                                                     MonitorControlType monitorType, int monitorIdx) {
    auto m = std::shared_ptr<MonitorControl>(new MonitorControl(owner, el, dest, std::move(monitorName), monitorType, monitorIdx));
    std::weak_ptr<MonitorControl> weak = m;
    auto forward = [weak](ListenerMap MonitorControl::*map) {
        return [weak, map] {
            if (auto self = weak.lock()) self->updateForListeners((*self).*map);
        };
    };
    m->level_ = CoreAudioValueProperty<uint32_t>::make(owner, cat::kMonitorLevel, el);
    m->level_->addChangeNotificationForName("default", forward(&MonitorControl::_changeListeners));
    m->range_ = CoreAudioValueProperty<AudioValueRange>::make(owner, cat::kMonitorRange, el);
    m->range_->addChangeNotificationForName("default", forward(&MonitorControl::_changeListeners));
    m->mute_ = CoreAudioValueProperty<uint32_t>::make(owner, cat::kMonitorMute, el);
    m->mute_->addChangeNotificationForName("default", forward(&MonitorControl::_changeListenersMute));
    m->sum_ = CoreAudioValueProperty<uint32_t>::make(owner, cat::kMonitorSum, el);
    m->sum_->addChangeNotificationForName("default", forward(&MonitorControl::_changeListenersSumToMono));
    m->dim_ = CoreAudioValueProperty<uint32_t>::make(owner, cat::kMonitorDim, el);
    m->dim_->addChangeNotificationForName("default", forward(&MonitorControl::_changeListenersDim));
    return m;
}

// Built on first use and then kept. If the owner is already gone the result is null, and the next
// call tries again.
std::shared_ptr<CoreAudioNestedProperty> MonitorControl::source() {
    if (!source_) {
        if (auto owner = _owner.lock()) source_ = CoreAudioNestedProperty::make(owner, cat::kSource, _dest, cat::kScopeOutput);
    }
    return source_;
}

double MonitorControl::lowestDB() const { return range_->value() ? range_->value()->mMinimum : -64.0; }
double MonitorControl::highestDB() const { return range_->value() ? range_->value()->mMaximum : 0.0; }
// Bounds of the attenuation, so the dB bounds swap as well as change sign: -64..0 dB gives 0..64.
double MonitorControl::maxValue() const { return -lowestDB(); }
double MonitorControl::minValue() const { return -highestDB(); }

std::optional<double> MonitorControl::value() const {
    if (!level_->value()) return std::nullopt;
    return -static_cast<double>(*level_->value());
}

void MonitorControl::setValue(std::optional<double> dB) {
    if (!dB) return;
    // The attenuation is -dB clamped into the range; a level above 0 dB has no attenuation to
    // hold, so the attenuation never goes below 0 (and never above what a UInt32 holds).
    std::optional<double> attenuation;
    // A request of -12.5 dB inside the range becomes 12.5 and is written as 12.
    if (*dB >= lowestDB() && *dB <= highestDB()) attenuation = -*dB;
    else if (*dB > highestDB()) attenuation = -highestDB();
    else if (*dB < lowestDB()) attenuation = -lowestDB();
    if (!attenuation) return;  // not a number
    if (auto level = clampedWholeLevel(*attenuation, 0, 4294967295.0)) level_->setValue(*level);
}

bool MonitorLevelRange::usable() const { return std::isfinite(min) && std::isfinite(max) && max > min; }

// For -64..0 dB an attenuation of 16 gives (-16 + 64) / 64 = 0.75. An unusable range gives 0, the
// same as the bottom position, so normalizedValue checks usable() first.
double MonitorLevelRange::knobPosition(uint32_t attenuation) const {
    if (!usable()) return 0;
    return (-static_cast<double>(attenuation) - min) / (max - min);
}

// Inverse of knobPosition, without a clamp: over -64..0 dB, 1.5 gives 32 dB, which setValue then
// limits.
std::optional<double> MonitorLevelRange::levelForKnob(double position) const {
    if (!usable() || !std::isfinite(position)) return std::nullopt;
    return min + position * (max - min);
}

MonitorLevelRange monitorLevelRange(const MonitorControl& monitor) {
    if (const auto& range = monitor.Range_()->value()) return {range->mMinimum, range->mMaximum};
    return {};
}

// Widened before the minus, since negating an unsigned 32-bit value would wrap; 20 gives "-20" and
// 0 gives "0".
std::string monitorLevelText(uint32_t attenuation) { return std::to_string(-static_cast<int64_t>(attenuation)); }

std::optional<double> MonitorControl::normalizedValue() const {
    // A range that maps no position reads absent.
    const auto range = monitorLevelRange(*this);
    if (!level_->value() || !range.usable()) return std::nullopt;
    return range.knobPosition(*level_->value());
}

void MonitorControl::setNormalizedValue(std::optional<double> position) {
    // Nothing is written for a range that maps no position (as it reads absent).
    if (position) setValue(monitorLevelRange(*this).levelForKnob(*position));
}

// An absent value stays absent instead of reading as off.
std::optional<bool> MonitorControl::flag(const std::shared_ptr<CoreAudioValueProperty<uint32_t>>& p) {
    if (!p->value()) return std::nullopt;
    return *p->value() != 0;
}

void MonitorControl::setFlag(const std::shared_ptr<CoreAudioValueProperty<uint32_t>>& p, std::optional<bool> on) {
    if (!on) return;
    p->setValue(*on ? 1u : 0u);
}

void MonitorControl::updateForListeners(const ListenerMap& listeners) { queueListeners(listeners); }

// A positive step makes the monitor louder: at attenuation 20, step 1 asks for 1 - 20 = -19 dB,
// and 19 is written if the range allows it.
void MonitorControl::increment(int step) {
    if (!level_->value()) return;
    setValue(static_cast<double>(step) - static_cast<double>(*level_->value()));
}

// The callback gets no argument telling which of the four registrations fired, so it has to read
// the state again.
void followMonitor(ChangeSubscriptions& into, const std::shared_ptr<MonitorControl>& monitor, const std::function<void()>& callback,
                   const std::string& name) {
    into.add(monitor, &MonitorControl::addChangeNotificationForLevel, name, callback);
    into.add(monitor, &MonitorControl::addChangeNotificationMute, name, callback);
    into.add(monitor, &MonitorControl::addChangeNotificationDim, name, callback);
    into.add(monitor, &MonitorControl::addChangeNotificationSumToMono, name, callback);
}

}  // namespace zelmar
