#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "device-model/ChangeSubscription.h"
#include "device-model/DevicesManager.h"
#include "helper/PlayThrough/CAPlayThroughController.h"
#include "platform/foundation/ProcessActivity.h"

namespace zelmar::helper {

// Facet Helper's talkback. Talkback is switched and routed on the system device through three of
// its settings, which any client may change: the talkback switch ("ZFDs" element 6), the source
// selection and the destination selection (output pair k is channels 2k and 2k + 1). The
// controller follows every device of every maker, publishes the ones with an input stream to the
// system device as the talkback device list ("Ztcf"), whose positions the source selection
// indexes, and plays the chosen source through to the chosen pair while the switch is on. Sleep
// stops the play-through; wake starts it again when the switch is on. Main thread only.
class TalkbackController : public devicesChangedListener, public std::enable_shared_from_this<TalkbackController> {
public:
    // Publishes the (empty) list, switches meters off and makes its devices manager, which
    // reports every device; follows sleep and wake.
    static std::shared_ptr<TalkbackController> make();
    ~TalkbackController() override;
    TalkbackController(const TalkbackController&) = delete;
    TalkbackController& operator=(const TalkbackController&) = delete;

    std::shared_ptr<CoreAudioDevicesManager> audioDevicesManager;
    // The devices with an input stream, units left out, in the devices manager's order: the
    // published list.
    DeviceList inputCoreAudioDevices;
    // The system device ("Facet-Chorale Thunderbolt System"), while it is present.
    std::shared_ptr<AudioDevice> facetCoreAudioDevice;
    // The chosen source and its position in the published list.
    std::shared_ptr<AudioDevice> inputCoreAudioDevice;
    std::optional<size_t> inputCoreAudioDeviceIndex;
    // The object IDs last resolved; 1 (the system object) before any.
    AudioObjectID inputDeviceID = 1;
    AudioObjectID outputDeviceID = 1;
    // Made by the first update that finds a system device, then kept.
    std::unique_ptr<CAPlayThroughController> playThrough;

    // When the system device's switch reads on: stop, then start the play-through.
    void restartPlayThroughIfEnabled();
    void sleepListener(platform::SleepWakeMonitor::Event event);
    // Writes the talkback device list to the system device (nothing without one).
    void setConfigDictionary();
    // The talkback device list built from inputCoreAudioDevices.
    PlistDictionary configDictionary();
    // Resolves source, output pair and input element and hands them to the play-through.
    void updateInputAndOutputDevices();
    void setFacetDevice(const std::shared_ptr<AudioDevice>& device);
    void setCoreAudioInputDevicesList(const DeviceList& list);
    // Takes the source from the source selection's position; true when its object ID changed.
    bool selectInputDevice();
    // The same devices by object ID, in any order.
    static bool compareDeviceArrays(const DeviceList& first, const DeviceList& second);
    // No ordering: talkback keeps the devices manager's order.
    std::optional<bool> sortFunction(const std::shared_ptr<AudioDevice>& lhs,
                                     const std::shared_ptr<AudioDevice>& rhs) const;
    static bool audioDeviceHasInput(const std::shared_ptr<AudioDevice>& device);

    // devicesChangedListener
    void devicesAdded(const DeviceList& added, const DeviceList& currentDeviceList) override;
    void devicesRemoved(const DeviceList& removed, const DeviceList& currentDeviceList) override;
    std::optional<std::vector<std::string>> interestModelUIDs() const override { return std::nullopt; }

private:
    TalkbackController() = default;
    // The input list of a devices manager's current list.
    static DeviceList inputDevicesOf(const DeviceList& current);

    platform::SleepWakeMonitor::Token sleepToken_ = 0;
    // What each adopted system device registers (adopting one again adds to it); ends with the
    // controller.
    ChangeSubscriptions subscriptions_;
};

}  // namespace zelmar::helper
