/*
 * Checks how the HID layer lists remotes, announces changes and passes reports on, using an
 * emulated hub in place of hardware. The fixture installs the hub as the backend, and a test then
 * makes a manager, plugs remotes and injects reports. Arrivals, removals and input reports reach
 * the manager only when settle() runs the loop, so expectations about them come after it. Output
 * reports go the other way and are recorded by the hub at once.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "emulator/remote/EmulatedRemote.h"
#include "helper/remote/HIDDevicesManager.h"
#include "platform/runloop/RunLoop.h"

namespace {

using zelmar::emulator::EmulatedRemoteHub;
using zelmar::helper::HIDDevicesManager;

// Shared by the managers and the emulated remotes, so that a remote left out of a list was left
// out for another reason than its vendor.
constexpr uint16_t kVendor = 0x1D4E;

struct Recorder : zelmar::helper::devicesChangedNotificationProtocol, zelmar::helper::hidDataReceiverProtocol {
    int changes = 0;
    std::vector<std::vector<uint8_t>> reports;
    void devicesChanged() override { ++changes; }
    // Copies the bytes, since the buffer belongs to the sender and may be reused for the next
    // report.
    void dataReceived(const uint8_t* report, long length) override { reports.emplace_back(report, report + length); }
};

class HIDLayer : public ::testing::Test {
protected:
    // Declaration order matters: the loop needs the clock, the hub needs the loop, and the hub
    // must exist before it is installed. The destructor puts the former backend back before the
    // hub is destroyed.
    platform::VirtualClock clock;
    platform::ScopedMainRunLoop main{clock};
    EmulatedRemoteHub hub{main.loop()};
    platform::HIDBackend* previous = platform::HIDBackend::install(&hub);

    ~HIDLayer() override { platform::HIDBackend::install(previous); }

    EmulatedRemoteHub::RemoteDescription remote(uint32_t location, uint32_t size = 13) {
        EmulatedRemoteHub::RemoteDescription description;
        description.location = location;
        description.maxInputReportSize = size;
        description.vendorID = kVendor;
        return description;
    }
    void settle() { main.loop().runUntilIdle(); }
    static std::vector<uint32_t> locations(const HIDDevicesManager& manager) {
        std::vector<uint32_t> out;
        for (const auto& device : manager.hidDevices) out.push_back(device->location);
        return out;
    }
};

TEST_F(HIDLayer, ArrivalsAreListedOncePerLocationInArrivalOrderWithTheirOwnBuffers) {
    hub.plug(remote(0x14200000, 13));
    HIDDevicesManager manager(kVendor);
    Recorder first, second;
    // The null entry between the two listeners must be skipped without keeping the second from
    // being told.
    manager.deviceChangeListeners = {&first, nullptr, &second};
    // Remotes already plugged are reported only once the run loop runs.
    EXPECT_TRUE(manager.hidDevices.empty());
    settle();
    ASSERT_EQ(locations(manager), std::vector<uint32_t>{0x14200000});
    EXPECT_EQ(first.changes, 1);
    EXPECT_EQ(second.changes, 1);

    // The hub reports a remote that is already listed once more; neither the list nor the change
    // count may grow.
    hub.rematch(0x14200000);
    settle();
    EXPECT_EQ(manager.hidDevices.size(), 1u);
    EXPECT_EQ(first.changes, 1);

    hub.plug(remote(0x14100000, 64));
    settle();
    // The lower location arrived second and stays second, which shows that the list is not sorted
    // by location.
    ASSERT_EQ(locations(manager), (std::vector<uint32_t>{0x14200000, 0x14100000}));
    EXPECT_EQ(manager.hidDevices[0]->maxInputReportLength, 13u);
    EXPECT_EQ(manager.hidDevices[1]->maxInputReportLength, 64u);
    EXPECT_EQ(manager.hidDevices[1]->pid, 35);
    EXPECT_EQ(manager.hidDevices[1]->vid, kVendor);
    EXPECT_EQ(first.changes, 2);
}

TEST_F(HIDLayer, OtherProductsAndDevicesLackingAPropertyAreSkipped) {
    HIDDevicesManager manager(kVendor);
    Recorder listener;
    manager.deviceChangeListeners.push_back(&listener);
    auto other = remote(1);
    // Only the product differs here; the remotes that do get listed have product ID 35.
    other.productID = 36;
    hub.plug(other);
    auto noSize = remote(2);
    noSize.missingProperties = {std::string(platform::kHIDMaxInputReportSizeKey)};
    hub.plug(noSize);
    settle();
    EXPECT_TRUE(manager.hidDevices.empty());
    EXPECT_EQ(listener.changes, 0);
    // The skipped remote leaves as a location that was never listed: nobody is told.
    hub.unplug(2);
    settle();
    EXPECT_EQ(listener.changes, 0);
}

TEST_F(HIDLayer, RemovalTakesOutExactlyThatLocationAndNotifiesOnce) {
    HIDDevicesManager manager(kVendor);
    Recorder listener;
    manager.deviceChangeListeners.push_back(&listener);
    hub.plug(remote(1));
    hub.plug(remote(2));
    hub.plug(remote(3));
    settle();
    ASSERT_EQ(listener.changes, 3);
    hub.unplug(2);
    settle();
    EXPECT_EQ(locations(manager), (std::vector<uint32_t>{1, 3}));
    EXPECT_EQ(listener.changes, 4);
    // A second unplug of the same location is refused by the hub, so the count stays at 4: three
    // arrivals and one removal.
    EXPECT_FALSE(hub.unplug(2));
    settle();
    EXPECT_EQ(listener.changes, 4);
}

TEST_F(HIDLayer, ReportsArePassedOnWithTheirLengthUpToTheBufferAndDroppedWithoutReceiver) {
    HIDDevicesManager manager(kVendor);
    hub.plug(remote(7, 13));
    settle();
    ASSERT_EQ(manager.hidDevices.size(), 1u);
    // No receiver yet: dropped without effect.
    hub.inject(7, {1, 2, 3});
    settle();

    Recorder receiver;
    manager.hidDevices[0]->dataReceivedDelegate = &receiver;
    // Two bytes into a 13-byte buffer must arrive as two, not padded to the buffer's size.
    hub.inject(7, {0, 1});
    std::vector<uint8_t> full(13, 0);
    full[12] = 1;
    hub.inject(7, full);
    // Longer than the buffer: of the 20 bytes only the first 13 may arrive.
    std::vector<uint8_t> longer(20, 9);
    hub.inject(7, longer);
    settle();
    ASSERT_EQ(receiver.reports.size(), 3u);
    EXPECT_EQ(receiver.reports[0], (std::vector<uint8_t>{0, 1}));
    EXPECT_EQ(receiver.reports[1], full);
    EXPECT_EQ(receiver.reports[2], std::vector<uint8_t>(13, 9));
}

TEST_F(HIDLayer, ARemoteThatDoesNotOpenIsListedButDeliversNothing) {
    HIDDevicesManager manager(kVendor);
    Recorder listener;
    manager.deviceChangeListeners.push_back(&listener);
    auto refusing = remote(5);
    // A failed open does not keep the remote off the list, and its arrival is still announced
    // once.
    refusing.openFails = true;
    hub.plug(refusing);
    settle();
    ASSERT_EQ(manager.hidDevices.size(), 1u);
    EXPECT_EQ(listener.changes, 1);
    manager.hidDevices[0]->dataReceivedDelegate = &listener;
    hub.inject(5, {0, 1});
    settle();
    EXPECT_TRUE(listener.reports.empty());
}

TEST_F(HIDLayer, NoReportReachesTheReceiverAfterTheRemoteIsRemoved) {
    HIDDevicesManager manager(kVendor);
    hub.plug(remote(9));
    settle();
    Recorder receiver;
    manager.hidDevices[0]->dataReceivedDelegate = &receiver;
    // Reports queued before the unplug are never delivered, and the device is closed on removal.
    hub.inject(9, {0, 1});
    hub.unplug(9);
    // The hub refuses a report for an unplugged remote at once, before the loop has run.
    EXPECT_FALSE(hub.inject(9, {0, 2}));
    settle();
    EXPECT_TRUE(receiver.reports.empty());
    EXPECT_TRUE(manager.hidDevices.empty());
    EXPECT_FALSE(hub.isOpen(9));
}

TEST_F(HIDLayer, DestroyingTheManagerClosesItsRemotesAndEndsDelivery) {
    // Declared outside the block so that it outlives the manager, and a late delivery would be
    // recorded instead of touching a dead object.
    Recorder receiver;
    {
        HIDDevicesManager manager(kVendor);
        hub.plug(remote(4));
        settle();
        manager.hidDevices[0]->dataReceivedDelegate = &receiver;
        EXPECT_TRUE(hub.isOpen(4));
        // Still queued when the manager goes at the end of the block; the settle() that follows
        // must not deliver it.
        hub.inject(4, {0, 1});
    }
    settle();
    EXPECT_TRUE(receiver.reports.empty());
    EXPECT_FALSE(hub.isOpen(4));
}

TEST_F(HIDLayer, WithoutABackendNoRemoteIsEverFound) {
    // Has to come before the manager is made, so that it starts with no backend. The hub itself
    // still accepts the plug.
    platform::HIDBackend::install(nullptr);
    HIDDevicesManager manager(kVendor);
    hub.plug(remote(1));
    settle();
    EXPECT_TRUE(manager.hidDevices.empty());
}

TEST_F(HIDLayer, OutputReportsAreRecordedWithTheirTimeOnlyWhileOpenAndPlugged) {
    HIDDevicesManager manager(kVendor);
    hub.plug(remote(1));
    settle();
    // Moves time on from the start, so that the recorded time checked below cannot match by being
    // a default.
    clock.advance(platform::milliseconds(250));
    std::vector<uint8_t> bytes(64, 0);
    bytes[21] = 2;
    // Refers into the manager's list entry. There is no settle() after the unplug below, because
    // handling the removal would drop that entry while the reference is still used.
    auto& device = manager.hidDevices[0]->deviceRef;
    EXPECT_EQ(device->setReport(platform::HIDReportType::Output, 0, bytes.data(), bytes.size()),
              platform::kHIDReturnSuccess);
    auto reports = hub.outputReports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].time, clock.now());
    EXPECT_EQ(reports[0].location, 1u);
    EXPECT_EQ(reports[0].bytes, bytes);
    hub.unplug(1);
    EXPECT_NE(device->setReport(platform::HIDReportType::Output, 0, bytes.data(), bytes.size()),
              platform::kHIDReturnSuccess);
    // The refused send leaves no record, so the count is still the one from before the unplug.
    EXPECT_EQ(hub.outputReports().size(), 1u);
}

}  // namespace
