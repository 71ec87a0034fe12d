#pragma once

#include "device-model/CoreAudioValueProperty.h"

namespace zelmar {

// The preamp gain of one input channel: the level ("ZFmg") clamped to the range ("ZFgr", 0..64
// when unreadable), written as a whole number; level and range changes reach the control's own
// callbacks, each queued on the main run loop.
class InputGainControl : public std::enable_shared_from_this<InputGainControl> {
public:
    static std::shared_ptr<InputGainControl> make(const std::shared_ptr<AudioObject>& owner, uint32_t el);

    std::optional<double> normalizedValue() const;
    void setNormalizedValue(std::optional<double> position);
    std::optional<double> value() const;
    // Clamps into the range; a request that is not a number writes nothing.
    void setValue(std::optional<double> request);
    double maxValue() const;
    double minValue() const;

    const std::shared_ptr<CoreAudioValueProperty<uint32_t>>& Level_() const { return level_; }
    const std::shared_ptr<CoreAudioValueProperty<AudioValueRange>>& Range_() const { return range_; }
    void addChangeNotificationForName(const std::string& name, ChangeCallback notification);
    // Lets go at once of the callbacks whose owners are gone.
    void dropCallbacksOfGoneOwners() { zelmar::dropCallbacksOfGoneOwners(_changeListeners); }
    size_t changeCallbackCount() const { return zelmar::changeCallbackCount(_changeListeners); }
    void updateForListeners(const std::map<std::string, std::vector<ChangeCallback>>& listeners);

private:
    InputGainControl(const std::shared_ptr<AudioObject>& owner, uint32_t el) : _element(el), _owner(owner) {}

    [[maybe_unused]] uint32_t _element;  // kept with the control; read by no member yet
    std::weak_ptr<AudioObject> _owner;
    std::shared_ptr<CoreAudioValueProperty<uint32_t>> level_;
    std::shared_ptr<CoreAudioValueProperty<AudioValueRange>> range_;
    std::map<std::string, std::vector<ChangeCallback>> _changeListeners;
};

// Queues every callback of a listener map as its own task on the main run loop.
void queueListeners(const std::map<std::string, std::vector<ChangeCallback>>& listeners);

// A level request turned into a whole number inside [lo, hi]: truncated toward zero, nothing
// for a request that is not a number. The bounds are first clamped to what a UInt32 holds.
std::optional<uint32_t> clampedWholeLevel(std::optional<double> request, double lo, double hi);

}  // namespace zelmar
