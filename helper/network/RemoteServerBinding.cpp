// Binding a remote server to its devices: the change callbacks that raise its pending flags and
// the meter callback that sends its meter packets.

#include "device-model/AudioSubDevice.h"
#include "helper/network/RemoteProxyServer.h"
#include "platform/runloop/RunLoop.h"

namespace zelmar::network {

ChangeCallback RemoteProxyServer::raise(bool RemoteProxyServer::*flag) {
    std::weak_ptr<RemoteProxyServer> weak = std::static_pointer_cast<RemoteProxyServer>(shared_from_this());
    return [weak, flag] {
        if (auto self = weak.lock()) (*self).*flag = true;
    };
}

ChangeCallback RemoteProxyServer::raiseInput(int64_t index) {
    std::weak_ptr<RemoteProxyServer> weak = std::static_pointer_cast<RemoteProxyServer>(shared_from_this());
    return [weak, index] {
        if (auto self = weak.lock()) self->markInputPending(index);
    };
}

void RemoteProxyServer::setDevices(std::optional<DeviceList> devices) {
    ourDevices = devices ? std::move(*devices) : DeviceList{};
    if (ourDevices.empty()) return;
    const std::string name = kRemoteServerListenerName;
    std::weak_ptr<RemoteProxyServer> weak = std::static_pointer_cast<RemoteProxyServer>(shared_from_this());
    const auto& first = ourDevices.front();

    first->uiMeterRefreshBlock = [weak] {
        if (auto self = weak.lock()) self->sendMetering();
    };
    for (const auto& device : ourDevices)
        if (auto* unit = dynamic_cast<AudioSubDevice*>(device.get()); unit && unit->meteringControl)
            unit->meteringControl->enabled = true;

    first->talkBackOn()->addChangeNotificationForName(name, raise(&RemoteProxyServer::devUpdatePending));
    first->mainOutMode()->addChangeNotificationForName(name, raise(&RemoteProxyServer::devUpdatePending));
    first->speakerSet()->addChangeNotificationForName(name, raise(&RemoteProxyServer::devUpdatePending));

    auto watchMonitor = [&](const std::shared_ptr<MonitorControl>& monitor, bool RemoteProxyServer::*flag) {
        monitor->addChangeNotificationForLevel(name, raise(flag));
        monitor->addChangeNotificationMute(name, raise(flag));
        monitor->addChangeNotificationDim(name, raise(flag));
        monitor->addChangeNotificationSumToMono(name, raise(flag));
        monitor->source()->addChangeNotificationForName(name, raise(flag));
    };
    for (const auto& device : ourDevices) {
        device->offline()->addChangeNotificationForName(name, raise(&RemoteProxyServer::devFullPending));
        watchMonitor(device->mainOut(), &RemoteProxyServer::mainOutPending);
        device->auxOutSource()->addChangeNotificationForName(name, raise(&RemoteProxyServer::altOutPending));
        watchMonitor(device->hp1Monitor(), &RemoteProxyServer::hp1OutPending);
        watchMonitor(device->hp2Monitor(), &RemoteProxyServer::hp2OutPending);
    }

    const auto channels = first->mixerChannels();
    for (size_t p = 0; p < channels.size(); ++p) {
        const auto& channel = channels[p];
        if (!channel) continue;
        channel->enabled()->addChangeNotificationForName(name, raise(&RemoteProxyServer::devFullPending));
        const auto position = static_cast<int64_t>(p);
        channel->topLabel()->addChangeNotificationForName(name, raiseInput(position));
        channel->inputType()->addChangeNotificationForName(name, raiseInput(position));
        channel->group()->addChangeNotificationForName(name, raiseInput(position));
        channel->phaseInvert()->addChangeNotificationForName(name, raiseInput(position));
        channel->softLimit()->addChangeNotificationForName(name, raiseInput(position));
        channel->phantomPower()->addChangeNotificationForName(name, raiseInput(position));
        channel->gain()->addChangeNotificationForName(name, raiseInput(position));
        channel->highPassFilter()->addChangeNotificationForName(name, raiseInput(position));
        channel->insertEnable()->addChangeNotificationForName(name, raiseInput(position));
    }

    platform::RunLoop::main().async([weak] {
        if (auto self = weak.lock()) self->feedbackTimerCallback();
    });
    updateRemoteDevice();
}

}  // namespace zelmar::network
