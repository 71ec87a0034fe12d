/*
 * Builds the positions and numbers that knobs and their fields bind to. Knob and field sources for
 * an input both ask inputKnobSetting on each call, so they agree on gain or trim even after the
 * channel's readings change. The callbacks made here hold model objects weakly and yield an empty
 * value, a zero step or false once these are gone. knobValueOf builds the same positions just to
 * take their identity.
 */
#include "control/binding/KnobValues.h"

#include "control/binding/InputKnobSetting.h"
#include "control/binding/ValueTexts.h"
#include "device-model/AudioInputChannel.h"
#include "device-model/CoreAudioRangedFloat64Property.h"
#include "device-model/InputGainControl.h"
#include "device-model/MonitorControl.h"
#include "device-model/MonitorLevel.h"

namespace zelmar {

SliderBinding::Source inputKnobSource(const std::weak_ptr<AudioInputChannel>& channel) {
    return [channel]() -> BoundPosition {
        auto ch = channel.lock();
        if (!ch) return {};
        switch (inputKnobSetting(*ch)) {
            case InputKnobSetting::gain:
                return gainKnobPosition(ch->gain());
            case InputKnobSetting::trim:
                return BoundPosition::of(ch->trim(), {}, tenthText);
            case InputKnobSetting::none:
                break;
        }
        return {};
    };
}

FieldBinding::Source inputFieldSource(const std::weak_ptr<AudioInputChannel>& channel) {
    return [channel]() -> BoundNumber {
        auto ch = channel.lock();
        if (!ch) return {};
        BoundNumber number;
        switch (inputKnobSetting(*ch)) {
            case InputKnobSetting::gain:
                // No range is passed, so typedNumber hands the typed number on unclamped.
                number = BoundNumber::of(ch->gain());
                break;
            case InputKnobSetting::trim: {
                std::weak_ptr<CoreAudioValueProperty<AudioValueRange>> range = ch->trimRange();
                // Runs for each typed number, so the clamp uses the trim range of that moment. If
                // the range cannot be read, the number goes through unclamped.
                number = BoundNumber::of(ch->trim(), [range]() -> std::optional<std::pair<double, double>> {
                    auto r = range.lock();
                    const auto held = r ? r->value() : std::nullopt;
                    if (!held) return std::nullopt;
                    return std::pair{held->mMinimum, held->mMaximum};
                });
                break;
            }
            case InputKnobSetting::none:
                // The number stays empty, without a write function, so FieldBinding::write()
                // writes nothing.
                break;
        }
        return number;
    };
}

BoundPosition gainKnobPosition(const std::shared_ptr<InputGainControl>& gain) {
    std::weak_ptr<InputGainControl> weak = gain;
    // The step is a fraction of the whole travel: a range of 10 to 65 is 55 wide, so one level is
    // 1/55, about 0.018. A range without width gives 0 instead of dividing by zero.
    auto position = BoundPosition::of(gain, [weak] {
        auto g = weak.lock();
        const double width = g ? g->maxValue() - g->minValue() : 0;
        return width > 0 ? 1 / width : 0.0;
    }, wholeText);
    // The level as the unit holds it, also outside the range.
    position.level = [weak]() -> std::optional<double> {
        auto g = weak.lock();
        const auto level = g ? g->Level_()->value() : std::nullopt;
        if (!level) return std::nullopt;
        return *level;
    };
    return position;
}

std::function<std::optional<bool>()> monitorLevelReads(const std::shared_ptr<MonitorControl>& monitor) {
    return [weak = std::weak_ptr<MonitorControl>(monitor)]() -> std::optional<bool> {
        auto m = weak.lock();
        // The result is a plain yes or no, never nullopt, so a monitor that is gone or has no
        // level hides its control instead of leaving it as it was.
        return m && m->Level_() && m->Level_()->value();
    };
}

BoundPosition monitorKnobPosition(const std::shared_ptr<MonitorControl>& monitor) {
    std::weak_ptr<MonitorControl> weak = monitor;
    auto position = BoundPosition::of(monitor, [weak] {
        auto m = weak.lock();
        if (!m) return 0.0;
        const auto range = monitorLevelRange(*m);
        // One dB as a fraction of the travel: a range of 0 to 64 gives 1/64. An unusable range
        // gives 0.
        return range.usable() ? 1 / (range.max - range.min) : 0.0;
    }, wholeText);
    // The same address is what knobValueOf returns for a monitor, so the two can be matched.
    position.model.identity = monitor.get();
    position.model.subscribe = [weak](std::function<void()> changed) {
        return ChangeSubscription(
            weak.lock(), [](MonitorControl& m, ChangeCallback c) { m.addChangeNotificationForLevel("FacetControl", std::move(c)); },
            std::move(changed));
    };
    return position;
}

const void* knobValueOf(const std::shared_ptr<Focusable>& item) {
    // The source runs once, so the result names gain or trim as they read now; a later call may
    // name the other.
    if (auto input = std::dynamic_pointer_cast<AudioInputChannel>(item)) return inputKnobSource(input)().model.identity;
    if (auto monitor = std::dynamic_pointer_cast<MonitorControl>(item)) return monitorKnobPosition(monitor).model.identity;
    return nullptr;
}

}  // namespace zelmar
