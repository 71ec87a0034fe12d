#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "catalogue/ElementRules.h"
#include "catalogue/StandardSelectors.h"
#include "device-model/DevicesManager.h"
#include "emulator/tests/EmulatorTestSupport.h"
#include "helper/network/JSONPlist.h"
#include "helper/network/RemoteProxyServer.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/ProcessActivity.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/net/NetService.h"

namespace zelmar::network::test {

using namespace zelmar::emulator::test;
namespace cat = catalogue;

inline std::vector<std::string> keysOf(const JSON& json) {
    std::vector<std::string> keys;
    for (auto it = json.begin(); it != json.end(); ++it) keys.push_back(it.key());
    return keys;
}

// A UDP socket on 127.0.0.1 that collects what arrives.
class UdpReceiver {
public:
    UdpReceiver();
    ~UdpReceiver();
    UdpReceiver(const UdpReceiver&) = delete;
    UdpReceiver& operator=(const UdpReceiver&) = delete;
    // The datagrams that arrived since the last call.
    std::vector<platform::Bytes> take();
    uint16_t port = 0;

private:
    int fd_ = -1;
};

// Hears the unit list as the network remote manager does.
struct DeviceListRecorder : devicesChangedListener {
    DeviceList current;
    void devicesAdded(const DeviceList&, const DeviceList& list) override { current = list; }
    void devicesRemoved(const DeviceList&, const DeviceList& list) override { current = list; }
    std::optional<std::vector<std::string>> interestModelUIDs() const override { return zelmarUnitModelUIDs(); }
};

// A client of the server over loopback, and the server's end of its connection.
struct TestClient : PeerLinkDataConnectionDelegate {
    std::shared_ptr<PeerLinkDataConnection> connection;
    std::shared_ptr<PeerLinkDataConnection> serverSide;
    std::vector<platform::PlistDictionary> received;
    size_t taken = 0;
    void connectionDidReceiveObject(PeerLinkDataConnection&, const platform::PlistValue& object) override;
    // What arrived since the last call: "response" or "response index" per message, in order.
    std::vector<std::string> take();
    // The messages that arrived since the last call, whole.
    std::vector<platform::PlistDictionary> takeMessages();
};

// An emulator on a virtual clock, its units through a devices manager with meters, a remote
// server on 127.0.0.1 publishing to a recorder, loopback clients, and user defaults of their own
// in a scratch folder. The clock starts at 100 s, as a host clock would stand well past zero.
class RemoteServerFixture : public EmulatorFixture {
protected:
    void SetUp() override;
    void TearDown() override;

    // Starts the emulator (after `prepare`, which may plant faults) and answers its unit list.
    DeviceList devicesFor(const std::string& scenario, const std::function<void(emulator::Emulator&)>& prepare = {});
    // Drops every server, client and device and the emulator, for a fresh devicesFor.
    void reset();
    // A started server for the devices.
    std::shared_ptr<RemoteProxyServer> startServer(const DeviceList& devices);
    std::shared_ptr<TestClient> connect();
    // A client that is admitted (as the permission handling would).
    std::shared_ptr<TestClient> connectAdmitted();
    void closeClient(const std::shared_ptr<TestClient>& client);
    // Runs the loop for a moment of real time, so what is in flight arrives.
    void settle();
    // Waits (a few seconds at most) until `count` more messages have reached the client, settles,
    // and answers what arrived, as TestClient::take does.
    std::vector<std::string> takeAtLeast(const std::shared_ptr<TestClient>& client, size_t count);
    // One feedback interval of virtual time, then settle.
    void tick();
    // No keepalive is due for the next two seconds.
    void holdKeepalive() { server->lastKeepaliveTimestamp = clock.nowSeconds(); }
    platform::AudioObjectPropertyAddress unitAddress(uint32_t selector, uint32_t element, size_t unit = 0,
                                                     uint32_t scope = cat::kScopeGlobal) {
        return {selector, scope, cat::subDeviceElement(unitID(unit), element)};
    }

    platform::RecordingNetServicePublisher publisher;
    platform::ProcessActivity::RecordingBackend* activity = nullptr;
    std::shared_ptr<DeviceListRecorder> devicesRecorder;
    std::shared_ptr<CoreAudioDevicesManager> devicesManager;
    std::shared_ptr<RemoteProxyServer> server;
    std::vector<std::shared_ptr<TestClient>> clients;
    int notifications = 0;
    std::filesystem::path scratch;
    std::unique_ptr<platform::UserDefaults> defaults;

private:
    platform::NetServicePublisher* previousPublisher_ = nullptr;
    std::unique_ptr<platform::ProcessActivity::Backend> previousActivity_;
    platform::NotificationCenter::Token observer_ = 0;
};

}  // namespace zelmar::network::test
