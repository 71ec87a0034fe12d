#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "device-model/DevicesManager.h"
#include "helper/network/RemoteProxyServer.h"
#include "platform/foundation/NotificationCenter.h"

namespace zelmar::network {

// Facet Helper's owner of the network remote servers. It follows the maker's units through a
// devices manager of its own (meters on) and keeps one started server bound to the whole current
// unit list, filed under the name of the unit it was made for; a server is replaced when the
// list grows past it and dropped when its unit goes away.
class NetworkRemoteManager : public devicesChangedListener, public std::enable_shared_from_this<NetworkRemoteManager> {
public:
    // Switches meters on for the whole process and makes the devices manager; the units already
    // present are reported later, on the main queue.
    static std::shared_ptr<NetworkRemoteManager> make();
    ~NetworkRemoteManager() override;

    // Servers listen on 127.0.0.1 only (tests and demonstrations) instead of every interface.
    static bool listenOnLoopbackOnly;

    std::map<std::string, std::shared_ptr<RemoteProxyServer>> remoteServers;
    // The names servers were filed under, in filing order.
    std::vector<std::string> availInterfaces;
    std::shared_ptr<CoreAudioDevicesManager> devicesManager;

    // Stops every server and forgets them (availInterfaces stays as it is).
    void closeServers();
    void devicesAdded(const DeviceList& added, const DeviceList& currentDeviceList) override;
    void devicesRemoved(const DeviceList& removed, const DeviceList& currentDeviceList) override;
    // The observer of ZMRemoteClientConnectionChangedNotification: nothing to do.
    void connectionsChanged(const platform::Notification&) {}
    std::optional<std::vector<std::string>> interestModelUIDs() const override;

private:
    NetworkRemoteManager() = default;
    void retire(const std::string& name);

    platform::NotificationCenter::Token observer_ = 0;
};

}  // namespace zelmar::network
