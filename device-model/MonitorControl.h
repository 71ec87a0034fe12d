#pragma once

#include "device-model/CoreAudioNestedProperty.h"
#include "device-model/CoreAudioValueProperty.h"
#include "device-model/MeterTypes.h"

namespace zelmar {

class ChangeSubscriptions;

enum class MonitorControlType { Main, Headphones };

// One monitor output (Main, HP1, HP2): the level as a whole-number attenuation ("ZFl3") clamped
// to the range ("ZFor", -64..0 dB when unreadable), mute, dim and sum to mono, and the source.
// Changes reach the control's own callback lists, each callback queued on the main run loop.
class MonitorControl : public Focusable, public std::enable_shared_from_this<MonitorControl> {
public:
    static std::shared_ptr<MonitorControl> make(const std::shared_ptr<AudioObject>& owner, uint32_t el, uint32_t dest,
                                                std::string monitorName, MonitorControlType monitorType, int monitorIdx);

    std::optional<double> normalizedValue() const;
    void setNormalizedValue(std::optional<double> position);
    // The level in dB (0 and below).
    std::optional<double> value() const;
    void setValue(std::optional<double> dB);
    double maxValue() const;  // largest attenuation
    double minValue() const;  // smallest attenuation
    const std::string& name() const { return _name; }
    MonitorControlType type() const { return _type; }
    int monitorIndex() const { return _monitorIndex; }
    uint32_t element() const { return _element; }
    uint32_t dest() const { return _dest; }
    // The device or unit of the output; absent once it is gone.
    std::shared_ptr<AudioObject> owner() const { return _owner.lock(); }

    std::optional<bool> mute() const { return flag(mute_); }
    void setMute(std::optional<bool> on) { setFlag(mute_, on); }
    std::optional<bool> dim() const { return flag(dim_); }
    void setDim(std::optional<bool> on) { setFlag(dim_, on); }
    std::optional<bool> sumToMono() const { return flag(sum_); }
    void setSumToMono(std::optional<bool> on) { setFlag(sum_, on); }
    std::shared_ptr<CoreAudioNestedProperty> source();

    const std::shared_ptr<CoreAudioValueProperty<uint32_t>>& Level_() const { return level_; }
    const std::shared_ptr<CoreAudioValueProperty<AudioValueRange>>& Range_() const { return range_; }
    const std::shared_ptr<CoreAudioValueProperty<uint32_t>>& Mute_() const { return mute_; }
    const std::shared_ptr<CoreAudioValueProperty<uint32_t>>& Dim_() const { return dim_; }
    const std::shared_ptr<CoreAudioValueProperty<uint32_t>>& Sum_() const { return sum_; }

    using ListenerMap = std::map<std::string, std::vector<ChangeCallback>>;
    void updateForListeners(const ListenerMap& listeners);
    void addChangeNotificationForLevel(const std::string& name, ChangeCallback c) { addChangeCallback(_changeListeners, name, std::move(c)); }
    void addChangeNotificationMute(const std::string& name, ChangeCallback c) { addChangeCallback(_changeListenersMute, name, std::move(c)); }
    void addChangeNotificationDim(const std::string& name, ChangeCallback c) { addChangeCallback(_changeListenersDim, name, std::move(c)); }
    void addChangeNotificationSumToMono(const std::string& name, ChangeCallback c) {
        addChangeCallback(_changeListenersSumToMono, name, std::move(c));
    }
    // Drops the callbacks stored under the name from every list (level, mute, dim, sum to mono).
    void removeChangeNotificationsForName(const std::string& name) {
        for (auto* listeners : {&_changeListeners, &_changeListenersMute, &_changeListenersDim, &_changeListenersSumToMono})
            listeners->erase(name);
    }
    // Lets go at once of the callbacks whose owners are gone, from every list.
    void dropCallbacksOfGoneOwners() {
        for (auto* listeners : {&_changeListeners, &_changeListenersMute, &_changeListenersDim, &_changeListenersSumToMono})
            zelmar::dropCallbacksOfGoneOwners(*listeners);
    }
    // The callbacks of every list.
    size_t changeCallbackCount() const {
        size_t n = 0;
        for (const auto* listeners : {&_changeListeners, &_changeListenersMute, &_changeListenersDim, &_changeListenersSumToMono})
            n += zelmar::changeCallbackCount(*listeners);
        return n;
    }
    // Runs the mute callbacks (queued), as the master mute does after muting.
    void notifyMuteListeners() { updateForListeners(_changeListenersMute); }

    // Focusable: a monitor whose mute reads can take the focus; a step raises it by that many dB.
    bool focusable() override { return mute_->value().has_value(); }
    void setFocusNumber(int number) override { focusNumber = number; }
    std::optional<int> getFocusNumber() const override { return focusNumber; }
    void increment(int step) override;

private:
    MonitorControl(const std::shared_ptr<AudioObject>& owner, uint32_t el, uint32_t dest, std::string name,
                   MonitorControlType type, int index)
        : _name(std::move(name)), _type(type), _monitorIndex(index), _element(el), _owner(owner), _dest(dest) {}
    static std::optional<bool> flag(const std::shared_ptr<CoreAudioValueProperty<uint32_t>>& p);
    static void setFlag(const std::shared_ptr<CoreAudioValueProperty<uint32_t>>& p, std::optional<bool> on);
    double lowestDB() const;
    double highestDB() const;

    std::string _name;
    MonitorControlType _type;
    int _monitorIndex;
    uint32_t _element;
    std::weak_ptr<AudioObject> _owner;
    uint32_t _dest;
    std::shared_ptr<CoreAudioNestedProperty> source_;
    std::shared_ptr<CoreAudioValueProperty<uint32_t>> level_, mute_, dim_, sum_;
    std::shared_ptr<CoreAudioValueProperty<AudioValueRange>> range_;
    ListenerMap _changeListeners, _changeListenersMute, _changeListenersDim, _changeListenersSumToMono;
    std::optional<int> focusNumber;
};

// Runs `callback` on every change of the monitor (its level, mute, dim and sum to mono) for as long
// as `into` holds the registrations, registered under the listener name `name`.
void followMonitor(ChangeSubscriptions& into, const std::shared_ptr<MonitorControl>& monitor, const std::function<void()>& callback,
                   const std::string& name = "FacetControl");

}  // namespace zelmar
