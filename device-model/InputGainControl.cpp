/*
 * Turns a gain request, given as a level or as a position from 0 to 1, into a whole number inside
 * the reported range and hands it to the level property. Positions pass through setValue, so both
 * routes share one clamp. Changes travel the other way: both properties call a forwarder, which
 * posts the control's callbacks to the main run loop.
 */
#include "device-model/InputGainControl.h"

#include <cmath>

#include "catalogue/ChannelSelectors.h"
#include "platform/runloop/RunLoop.h"

namespace zelmar {

// Empty callbacks are skipped. Posting instead of calling keeps a callback from changing the map
// while this loop walks it.
void queueListeners(const std::map<std::string, std::vector<ChangeCallback>>& listeners) {
    for (const auto& [name, callbacks] : listeners)
        for (const auto& callback : callbacks)
            if (callback) platform::RunLoop::main().post(callback);
}

std::optional<uint32_t> clampedWholeLevel(std::optional<double> request, double lo, double hi) {
    // Bounds a UInt32 can hold; a range the plug-in reports beyond them is narrowed to them.
    constexpr double kMax = 4294967295.0;
    // NaN would pass through std::clamp unchanged and fail the later comparisons, so bounds that
    // are not finite are replaced first.
    if (!std::isfinite(lo)) lo = 0;
    if (!std::isfinite(hi)) hi = kMax;
    lo = std::clamp(lo, 0.0, kMax);
    hi = std::clamp(hi, 0.0, kMax);
    if (hi < lo) hi = lo;
    double v;
    // With bounds 0 and 64, 12.7 gives 12, 70 gives 64 and an absent request gives 0; NaN fails
    // each comparison and reaches the last branch.
    if (request && *request >= lo && *request <= hi) v = *request;
    else if (!request || *request < lo) v = lo;
    else if (*request > hi) v = hi;
    else return std::nullopt;  // not a number
    return static_cast<uint32_t>(std::trunc(v));
}

std::shared_ptr<InputGainControl> InputGainControl::make(const std::shared_ptr<AudioObject>& owner, uint32_t el) {
    auto control = std::shared_ptr<InputGainControl>(new InputGainControl(owner, el));
    std::weak_ptr<InputGainControl> weak = control;
    // The capture is weak because the control owns the properties that keep this callback.
    auto forward = [weak] {
        if (auto self = weak.lock()) self->updateForListeners(self->_changeListeners);
    };
    control->level_ = CoreAudioValueProperty<uint32_t>::make(owner, catalogue::kInputGain, el, std::nullopt);
    control->level_->addChangeNotificationForName("default", forward);
    control->range_ = CoreAudioValueProperty<AudioValueRange>::make(owner, catalogue::kInputGainRange, el, std::nullopt);
    control->range_->addChangeNotificationForName("default", forward);
    return control;
}

double InputGainControl::minValue() const { return range_->value() ? range_->value()->mMinimum : 0.0; }
double InputGainControl::maxValue() const { return range_->value() ? range_->value()->mMaximum : 64.0; }

std::optional<double> InputGainControl::value() const {
    if (!level_->value()) return std::nullopt;
    return static_cast<double>(*level_->value());
}

std::optional<double> InputGainControl::normalizedValue() const {
    const auto v = value();
    const double width = maxValue() - minValue();
    // A range of no width (or upside down) has no position.
    if (!v || !(width > 0) || !std::isfinite(width)) return std::nullopt;
    return (*v - minValue()) / width;
}

// Over 0..64, 0.3 becomes 19.2 and is written as 19, which reads back as 0.296875.
void InputGainControl::setNormalizedValue(std::optional<double> position) {
    if (!position) return;
    setValue(*position * (maxValue() - minValue()) + minValue());
}

void InputGainControl::setValue(std::optional<double> request) {
    if (auto level = clampedWholeLevel(request, minValue(), maxValue())) level_->setValue(*level);
}

void InputGainControl::addChangeNotificationForName(const std::string& name, ChangeCallback notification) {
    addChangeCallback(_changeListeners, name, std::move(notification));
}

void InputGainControl::updateForListeners(const std::map<std::string, std::vector<ChangeCallback>>& listeners) {
    queueListeners(listeners);
}

}  // namespace zelmar
