// Binding a remote server to its devices: the change callbacks that raise its pending flags and
// the meter callback that sends its meter packets.

#include "device-model/AudioSubDevice.h"
#include "device-model/MonitorControl.h"
#include "helper/network/RemoteProxyServer.h"
#include "platform/runloop/RunLoop.h"

namespace zelmar::network {

// Returns a callback that only sets the flag the member pointer names; the sending is left to a
// later tick. It captures a weak pointer, so a registration never keeps the server alive and one
// that fires after its end does nothing. shared_from_this() needs the server to be held by a
// shared_ptr already.
std::function<void()> RemoteProxyServer::raise(bool RemoteProxyServer::*flag) {
    std::weak_ptr<RemoteProxyServer> weak = std::static_pointer_cast<RemoteProxyServer>(shared_from_this());
    return [weak, flag] {
        if (auto self = weak.lock()) (*self).*flag = true;
    };
}

std::function<void()> RemoteProxyServer::raiseInput(int64_t index) {
    std::weak_ptr<RemoteProxyServer> weak = std::static_pointer_cast<RemoteProxyServer>(shared_from_this());
    return [weak, index] {
        if (auto self = weak.lock()) self->markInputPending(index);
    };
}

void RemoteProxyServer::setDevices(std::optional<DeviceList> devices) {
    // No list and an empty list both unbind. The old devices are replaced before the early return,
    // so later requests find nothing to write to.
    ourDevices = devices ? std::move(*devices) : DeviceList{};
    if (ourDevices.empty()) return;
    const std::string name = kRemoteServerListenerName;
    std::weak_ptr<RemoteProxyServer> weak = std::static_pointer_cast<RemoteProxyServer>(shared_from_this());
    const auto& first = ourDevices.front();

    // Only the first device's refresh drives the meter packets, so several devices do not multiply
    // them.
    first->uiMeterRefreshBlock = [weak] {
        if (auto self = weak.lock()) self->sendMetering();
    };
    for (const auto& device : ourDevices)
        if (auto* unit = dynamic_cast<AudioSubDevice*>(device.get()); unit && unit->meteringControl)
            unit->meteringControl->enabled = true;

    // Registrations are never withdrawn while the server lives: unbinding only empties
    // ourDevices, and binding again adds to them.
    auto& into = subscriptions_;
    // Talkback, output mode and speaker set are watched on the first device alone, which is also
    // where the talkback and speaker set requests write.
    into.add(first->talkBackOn(), name, raise(&RemoteProxyServer::devUpdatePending));
    into.add(first->mainOutMode(), name, raise(&RemoteProxyServer::devUpdatePending));
    into.add(first->speakerSet(), name, raise(&RemoteProxyServer::devUpdatePending));

    auto watchMonitor = [&](const std::shared_ptr<MonitorControl>& monitor, bool RemoteProxyServer::*flag) {
        followMonitor(into, monitor, raise(flag), name);
        into.add(monitor->source(), name, raise(flag));
    };
    // The flags belong to an output, not to a device: a change of hp1Monitor() on any device
    // raises the same hp1OutPending.
    for (const auto& device : ourDevices) {
        into.add(device->offline(), name, raise(&RemoteProxyServer::devFullPending));
        watchMonitor(device->mainOut(), &RemoteProxyServer::mainOutPending);
        into.add(device->auxOutSource(), name, raise(&RemoteProxyServer::altOutPending));
        watchMonitor(device->hp1Monitor(), &RemoteProxyServer::hp1OutPending);
        watchMonitor(device->hp2Monitor(), &RemoteProxyServer::hp2OutPending);
    }

    const auto channels = first->mixerChannels();
    for (size_t p = 0; p < channels.size(); ++p) {
        const auto& channel = channels[p];
        // Empty slots are skipped but still counted, so with slot 1 empty the third channel keeps
        // position 2, the index that applyChannelRequest looks up.
        if (!channel) continue;
        into.add(channel->enabled(), name, raise(&RemoteProxyServer::devFullPending));
        const auto position = static_cast<int64_t>(p);
        into.add(channel->topLabel(), name, raiseInput(position));
        into.add(channel->inputType(), name, raiseInput(position));
        into.add(channel->group(), name, raiseInput(position));
        into.add(channel->phaseInvert(), name, raiseInput(position));
        into.add(channel->softLimit(), name, raiseInput(position));
        into.add(channel->phantomPower(), name, raiseInput(position));
        into.add(channel->gain(), name, raiseInput(position));
        into.add(channel->highPassFilter(), name, raiseInput(position));
        into.add(channel->insertEnable(), name, raiseInput(position));
    }

    // Queued on the main loop instead of called here; the weak pointer covers a server destroyed
    // before its turn comes.
    platform::RunLoop::main().async([weak] {
        if (auto self = weak.lock()) self->feedbackTimerCallback();
    });
    updateRemoteDevice();
}

}  // namespace zelmar::network
