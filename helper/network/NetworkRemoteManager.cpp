/*
 * Keeps proxy servers in step with the reported unit lists. make() wires up the object,
 * devicesAdded creates or replaces a server, and devicesRemoved and closeServers take servers
 * down. Replacement and removal both go through retire(), which takes a name out of remoteServers
 * and availInterfaces together.
 */
#include "helper/network/NetworkRemoteManager.h"

#include <algorithm>
#include <iostream>

#include "helper/Dialog/WeakDevicesListener.h"

namespace zelmar::network {

bool NetworkRemoteManager::listenOnLoopbackOnly = false;

std::shared_ptr<NetworkRemoteManager> NetworkRemoteManager::make() {
    auto manager = std::shared_ptr<NetworkRemoteManager>(new NetworkRemoteManager());
    // The devices listener and the notification observer both hold the manager weakly; owning
    // pointers there would keep it alive through its own registrations, and the destructor that
    // removes the observer would not run.
    std::weak_ptr<devicesChangedListener> weak = manager;
    // Sets the process-wide meters switch to true.
    manager->devicesManager = CoreAudioDevicesManager::make({std::make_shared<helper::WeakDevicesListener>(weak)}, true);
    std::weak_ptr<NetworkRemoteManager> self = manager;
    manager->observer_ = platform::NotificationCenter::defaultCenter().addObserver(
        ZMRemoteClientConnectionChangedNotification, nullptr, [self](const platform::Notification& n) {
            if (auto m = self.lock()) m->connectionsChanged(n);
        });
    return manager;
}

NetworkRemoteManager::~NetworkRemoteManager() { platform::NotificationCenter::defaultCenter().removeObserver(observer_); }

std::optional<std::vector<std::string>> NetworkRemoteManager::interestModelUIDs() const {
    return zelmarUnitModelUIDs();
}

void NetworkRemoteManager::retire(const std::string& name) {
    auto found = remoteServers.find(name);
    if (found == remoteServers.end()) return;
    // This copy keeps the server alive once its map entry is erased, so that it can still be
    // stopped.
    auto server = found->second;
    remoteServers.erase(found);
    if (server) {
        server->stop();
        server->setDevices(std::nullopt);
    }
    if (auto listed = std::find(availInterfaces.begin(), availInterfaces.end(), name); listed != availInterfaces.end())
        availInterfaces.erase(listed);
}

void NetworkRemoteManager::devicesAdded(const DeviceList&, const DeviceList& currentDeviceList) {
    for (const auto& device : currentDeviceList) {
        const auto name = device->name()->value();
        if (!name) continue;
        bool wanted = true;
        if (auto kept = remoteServers.find(*name); kept != remoteServers.end()) {
            // A server holding 1 unit is retired when the list has 2, and wanted stays true so
            // that a new one is made below. With an equal or shorter list the present server
            // stays.
            if (kept->second && kept->second->ourDevices.size() < currentDeviceList.size()) retire(*name);
            else wanted = false;
        }
        // A unit without a sub-device index counts as index 0; units with any other index get no
        // server of their own.
        if (!wanted || device->subDeviceIndex().value_or(0) != 0) continue;
        auto server = RemoteProxyServer::make(currentDeviceList);
        server->setLoopbackOnly(listenOnLoopbackOnly);
        if (server->start()) {
            std::cerr << "facet-helper: network remote \"" << *name << "\": " << server->bonjourType() << " on "
                      << (listenOnLoopbackOnly ? "127.0.0.1" : "every interface") << " port " << server->port();
            if (const auto& txt = server->TXTRecord())
                for (const auto& [key, value] : *txt) std::cerr << ", " << key << "=" << (value.string() ? *value.string() : "");
            std::cerr << "\n";
        } else {
            std::cerr << "facet-helper: the network remote \"" << *name << "\" could not listen\n";
        }
        remoteServers[*name] = server;
        availInterfaces.push_back(*name);
        // The new server already has the whole list, so one call makes at most one server.
        return;
    }
}

void NetworkRemoteManager::devicesRemoved(const DeviceList& removed, const DeviceList&) {
    for (const auto& device : removed)
        if (const auto name = device->name()->value()) retire(*name);
}

void NetworkRemoteManager::closeServers() {
    for (const auto& [name, server] : remoteServers)
        if (server) server->stop();
    remoteServers.clear();
}

}  // namespace zelmar::network
