/*
 * Supplies what an input block's bindings need for one channel: options for two menus and a table
 * of six switches. The menu callbacks run from MenuBinding::write(), alongWrite before the number
 * is written and everyChannel after the model has taken it. They hold the channel weakly and do
 * nothing once it is gone.
 */
#include "control/binding/InputBlockSettings.h"

#include "control/access/DeviceLookups.h"
#include "control/toolkit/CustomMenuButton.h"
#include "control/toolkit/CustomMenuView.h"
#include "control/toolkit/CustomMenuWindow.h"
#include "device-model/AudioDevice.h"
#include "device-model/AudioInputChannel.h"

namespace zelmar {

MenuBinding::Options inputTypeMenuOptions(const std::shared_ptr<AudioInputChannel>& channel) {
    std::weak_ptr<AudioInputChannel> weak = channel;
    return {.alongWrite = [weak](CustomMenuButton& menu, int64_t) {
                auto ch = weak.lock();
                auto& view = *menu.customMenuWindow()->menuView;
                // Only the shown title changes, not the selected entry. A stereo state that cannot
                // be read counts as not linked.
                if (ch && view.selectedText() == "Instrument" && ch->stereo()->value().value_or(false)) view.showTitle("Inst.");
            },
            .everyChannel = [weak](int64_t) {
                auto ch = weak.lock();
                // The argument is an entry number, while the unit-wide setter takes an ID.
                // MenuBinding calls this only after the model reads back the chosen entry, so the
                // current ID is the one just picked.
                const auto id = ch ? ch->inputType()->currentID()->value() : std::nullopt;
                if (auto owner = id ? devices::ownerDevice(*ch) : nullptr) owner->setAllInAnalogReferences(*id);
            }};
}

MenuBinding::Options digitalReferenceMenuOptions(const std::shared_ptr<AudioInputChannel>& channel) {
    std::weak_ptr<AudioInputChannel> weak = channel;
    return {.refill = true, .everyChannel = [weak](int64_t) {
                auto ch = weak.lock();
                const auto id = ch ? ch->digitalRefLevel()->currentID()->value() : std::nullopt;
                if (auto owner = id ? devices::ownerDevice(*ch) : nullptr) owner->setAllInDigitalReferences(*id);
            }};
}

std::vector<InputSwitch> inputSwitches(const std::shared_ptr<AudioInputChannel>& channel, const InputSwitchButtons& buttons) {
    // Read and written through the channel's own methods but followed through the softLimit()
    // property, so the model is set separately. The channel is dereferenced here and must not be
    // null.
    auto softLimit = BoundState::of(channel, &AudioInputChannel::softLimitEnable, &AudioInputChannel::setSoftLimitEnable);
    softLimit.model = BoundModel::of(channel->softLimit());
    return {
        {buttons.phantomPower, "48V Phantom Power", "48V Phantom Power", "PhantomPowerButton", BoundState::of(channel->phantomPower())},
        {buttons.phaseInvert, "Invert Polarity", "Invert Polarity", "PolarityInvertButton", BoundState::of(channel->phaseInvert())},
        {buttons.softLimit, "Soft Limit", "Soft Limit", "SoftLimitButton", softLimit},
        {buttons.group, "Group", "Group", "GroupButton", BoundState::of(channel->group())},
        {buttons.highPass, "High Pass Filter", "Hi Pass", "HighPassButton", BoundState::of(channel->highPassFilter())},
        {buttons.insert, "Select Insert", "Insert", "EngageInsertButton", BoundState::of(channel->insertEnable())},
    };
}

}  // namespace zelmar
