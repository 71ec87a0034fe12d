// The manager of the remote servers: which servers it files under which names as units arrive
// and leave, checked through its tables and the recording publisher.

#include "catalogue/DeviceSelectors.h"
#include "catalogue/ModelTable.h"
#include "helper/network/NetworkRemoteManager.h"
#include "helper/network/tests/RemoteServerTestSupport.h"

namespace zelmar::network::test {
namespace {

using Names = std::vector<std::string>;

class RemoteManager : public RemoteServerFixture {
protected:
    void SetUp() override {
        RemoteServerFixture::SetUp();
        NetworkRemoteManager::listenOnLoopbackOnly = true;
    }
    void TearDown() override {
        manager.reset();
        NetworkRemoteManager::listenOnLoopbackOnly = false;
        RemoteServerFixture::TearDown();
    }
    void startManager(const std::string& scenario, const std::function<void(emulator::Emulator&)>& prepare = {}) {
        start(scenario);
        if (prepare) prepare(*emulator);
        DevicesManager::metersEnabled = false;
        manager = NetworkRemoteManager::make();
        drain();
    }
    // The units as the manager hears of them (its devices manager knows every device).
    DeviceList units() {
        DeviceList list;
        for (const auto& d : manager->devicesManager->currentDevices())
            if (d->subDeviceIndex()) list.push_back(d);
        return list;
    }
    std::shared_ptr<AudioDevice> unitNamed(const std::string& name) {
        for (const auto& d : units())
            if (d->name()->value() == name) return d;
        ADD_FAILURE() << "no unit " << name;
        return nullptr;
    }
    // Starts over with empty tables, as if nothing had been reported yet.
    void forget() {
        manager->closeServers();
        manager->availInterfaces.clear();
    }
    std::shared_ptr<RemoteProxyServer> filed(const std::string& name) {
        auto found = manager->remoteServers.find(name);
        return found == manager->remoteServers.end() ? nullptr : found->second;
    }

    std::shared_ptr<NetworkRemoteManager> manager;
};

TEST_F(RemoteManager, OneUnitOneStartedServerUnderItsName) {
    startManager("FacetC");
    EXPECT_TRUE(DevicesManager::metersEnabled);
    ASSERT_EQ(manager->availInterfaces, Names{"FacetC"});
    auto server = filed("FacetC");
    ASSERT_TRUE(server);
    EXPECT_EQ(server->ourDevices.size(), 1u);
    EXPECT_TRUE(server->isStarted());
    ASSERT_EQ(publisher.published().size(), 1u);
    EXPECT_EQ(publisher.published()[0].type, kRemoteServerBonjourType);
    EXPECT_EQ(manager->interestModelUIDs(),
              (Names{std::string(cat::kFacetCModelUID), std::string(cat::kFacetBModelUID),
                     std::string(cat::kFacetAModelUID), std::string(cat::kChorale2ModelUID)}));

    // A report that changes nothing, an empty list and a client coming and going change nothing.
    manager->devicesAdded({}, units());
    manager->devicesAdded({}, {});
    platform::NotificationCenter::defaultCenter().post(ZMRemoteClientConnectionChangedNotification);
    EXPECT_EQ(filed("FacetC"), server);
    EXPECT_EQ(manager->availInterfaces, Names{"FacetC"});
    EXPECT_EQ(publisher.records().size(), 1u);
}

TEST_F(RemoteManager, ATwoUnitSystemIsOneServerServingBoth) {
    startManager("FacetA+FacetB");
    ASSERT_EQ(manager->remoteServers.size(), 1u);
    const auto& [name, server] = *manager->remoteServers.begin();
    EXPECT_EQ(server->ourDevices.size(), 2u);
    EXPECT_EQ(server->ourDevices[0]->name()->value(), name);
    EXPECT_EQ(server->ourDevices[0]->subDeviceIndex(), 0);
}

TEST_F(RemoteManager, GrowingListsRemovalsAndNamelessUnits) {
    startManager("FacetC,FacetA");
    auto c = unitNamed("FacetC"), a = unitNamed("FacetA");
    ASSERT_TRUE(c && a);

    // The list grows with the filing unit first: its server is replaced by one for both.
    forget();
    manager->devicesAdded({}, {c});
    auto single = filed("FacetC");
    manager->devicesAdded({}, {c, a});
    ASSERT_TRUE(filed("FacetC"));
    EXPECT_NE(filed("FacetC"), single);
    EXPECT_EQ(filed("FacetC")->ourDevices.size(), 2u);
    EXPECT_FALSE(single->isStarted()) << "the old one is stopped";
    EXPECT_TRUE(single->ourDevices.empty()) << "and unbound";
    EXPECT_EQ(manager->availInterfaces, Names{"FacetC"});

    // Growing with another unit first: a server for both under that unit, the old one stays.
    forget();
    manager->devicesAdded({}, {c});
    single = filed("FacetC");
    manager->devicesAdded({}, {a, c});
    EXPECT_EQ(filed("FacetC"), single);
    ASSERT_TRUE(filed("FacetA"));
    EXPECT_EQ(filed("FacetA")->ourDevices.size(), 2u);
    EXPECT_EQ(manager->availInterfaces, (Names{"FacetC", "FacetA"}));
    // The first already serves both: the next report replaces the second's small server.
    auto both = filed("FacetA");
    manager->devicesAdded({}, {a, c});
    EXPECT_EQ(filed("FacetA"), both);
    EXPECT_NE(filed("FacetC"), single);
    EXPECT_EQ(filed("FacetC")->ourDevices.size(), 2u);
    EXPECT_EQ(manager->availInterfaces, (Names{"FacetA", "FacetC"}));

    // Removing a unit no server is filed under changes nothing; removing the filing one drops it.
    forget();
    manager->devicesAdded({}, {c, a});
    drain();
    auto server = filed("FacetC");
    const size_t published = publisher.published().size();
    ASSERT_GE(published, 1u);
    manager->devicesRemoved({a}, {c});
    EXPECT_EQ(filed("FacetC"), server);
    EXPECT_EQ(publisher.published().size(), published);
    manager->devicesRemoved({c}, {a});
    EXPECT_TRUE(manager->remoteServers.empty());
    EXPECT_EQ(manager->availInterfaces, Names{});
    EXPECT_FALSE(server->isStarted());
    EXPECT_TRUE(server->ourDevices.empty());
    drain();
    EXPECT_EQ(publisher.published().size(), published - 1);
}

TEST_F(RemoteManager, UnitsWithoutANameGetNoServer) {
    startManager("FacetC", [&](emulator::Emulator& e) { e.failReads(device(), unitAddress(cat::kUnitName, 0, 0)); });
    EXPECT_EQ(units().size(), 1u);
    EXPECT_TRUE(manager->remoteServers.empty());
    EXPECT_TRUE(manager->availInterfaces.empty());
}

}  // namespace
}  // namespace zelmar::network::test
