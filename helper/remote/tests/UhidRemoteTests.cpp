/*
 * Makes a virtual HID remote through the kernel and checks that the hidapi backend finds it and
 * carries one report each way. VirtualRemote plays the hardware: input() hands a report to the
 * kernel, which reaches the Receiver through the backend and the manager's device, and output()
 * reads back what setReport() sent. The remote is created first, then the backend is installed,
 * then the manager is made. Where the virtual remote cannot be created, the test is skipped.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/uhid.h>
#include <poll.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "helper/remote/HIDDevicesManager.h"
#include "platform/hid/HidapiHIDBackend.h"
#include "platform/runloop/RunLoop.h"

namespace {

// A virtual remote made through the kernel's uhid: the real backend finds it as it would find a
// plugged one.
class VirtualRemote {
public:
    // fd_ is still -1 when /dev/uhid could not be opened, and then there is nothing to undo.
    // Otherwise the device is destroyed before its descriptor is closed. The result of the write
    // is kept only to quiet the unused-result warning.
    ~VirtualRemote() {
        if (fd_ >= 0) {
            uhid_event event{};
            event.type = UHID_DESTROY;
            [[maybe_unused]] auto written = write(fd_, &event, sizeof(event));
            close(fd_);
        }
    }
    bool create(uint16_t vendor, uint16_t product) {
        fd_ = open("/dev/uhid", O_RDWR | O_CLOEXEC);
        if (fd_ < 0) return false;
        // Vendor page: 13 bytes in, 64 bytes out, no report IDs.
        static const uint8_t descriptor[] = {0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0x15, 0x00, 0x26, 0xFF,
                                             0x00, 0x75, 0x08, 0x95, 0x0D, 0x09, 0x01, 0x81, 0x02, 0x95, 0x40,
                                             0x09, 0x02, 0x91, 0x02, 0xC0};
        // Zeroed first, so the name stays terminated: strncpy copies at most one byte less than
        // the field holds.
        uhid_event event{};
        event.type = UHID_CREATE2;
        std::strncpy(reinterpret_cast<char*>(event.u.create2.name), "Zelmar remote (test)",
                     sizeof(event.u.create2.name) - 1);
        std::memcpy(event.u.create2.rd_data, descriptor, sizeof(descriptor));
        event.u.create2.rd_size = sizeof(descriptor);
        event.u.create2.bus = 0x03;  // USB
        event.u.create2.vendor = vendor;
        event.u.create2.product = product;
        return write(fd_, &event, sizeof(event)) == static_cast<ssize_t>(sizeof(event));
    }
    // The report must fit in the event's data array, as the 13 bytes sent here do.
    bool input(const std::vector<uint8_t>& report) {
        uhid_event event{};
        event.type = UHID_INPUT2;
        event.u.input2.size = static_cast<uint16_t>(report.size());
        std::memcpy(event.u.input2.data, report.data(), report.size());
        return write(fd_, &event, sizeof(event)) == static_cast<ssize_t>(sizeof(event));
    }
    // The next output report the device received, without its report ID byte.
    std::optional<std::vector<uint8_t>> output(int timeoutMs) {
        pollfd p{fd_, POLLIN, 0};
        // The kernel also queues events of other types on this descriptor, and these are passed
        // over. The timeout starts anew with each poll, so it limits the wait for the next event,
        // not the whole call.
        while (poll(&p, 1, timeoutMs) > 0) {
            uhid_event event{};
            if (read(fd_, &event, sizeof(event)) <= 0) return std::nullopt;
            if (event.type != UHID_OUTPUT) continue;
            std::vector<uint8_t> data(event.u.output.data, event.u.output.data + event.u.output.size);
            // 65 bytes with a leading 0 are the report ID and 64 bytes of data. Without the ID
            // byte the caller can compare with exactly what it sent.
            if (data.size() == 65 && data[0] == 0) data.erase(data.begin());
            return data;
        }
        return std::nullopt;
    }

private:
    int fd_ = -1;
};

struct Receiver : zelmar::helper::hidDataReceiverProtocol {
    std::vector<std::vector<uint8_t>> reports;
    void dataReceived(const uint8_t* report, long length) override { reports.emplace_back(report, report + length); }
};

TEST(UhidRemote, TheRealBackendFindsAVirtualRemoteAndCarriesItsReports) {
    VirtualRemote remote;
    if (!remote.create(zelmar::helper::HIDDevicesManager::defaultVendorID(), zelmar::helper::HIDDevicesManager::kRemoteProductID)) {
        GTEST_SKIP() << "/dev/uhid cannot be opened here: no virtual remote can be made";
    }
    // The kernel delivers its events in real time, so this test runs on the real clock and waits
    // with limits of 5 s.
    platform::ScopedMainRunLoop main(platform::Clock::real());
    platform::HidapiHIDBackend backend;
    platform::HIDBackend* previous = platform::HIDBackend::install(&backend);
    {
        zelmar::helper::HIDDevicesManager manager;
        ASSERT_TRUE(main.loop().runUntil([&] { return !manager.hidDevices.empty(); }, platform::seconds(5)));
        auto& device = *manager.hidDevices.front();
        EXPECT_EQ(device.maxInputReportLength, 13u);
        ASSERT_TRUE(device.isOpen());

        Receiver receiver;
        device.dataReceivedDelegate = &receiver;
        std::vector<uint8_t> report(13, 0);
        report[1] = 1;
        ASSERT_TRUE(remote.input(report));
        ASSERT_TRUE(main.loop().runUntil([&] { return !receiver.reports.empty(); }, platform::seconds(5)));
        EXPECT_EQ(receiver.reports.front(), report);

        std::vector<uint8_t> leds(64, 0);
        leds[21] = 2;
        EXPECT_EQ(device.deviceRef->setReport(platform::HIDReportType::Output, 0, leds.data(), leds.size()),
                  platform::kHIDReturnSuccess);
        // If no output report comes within the limit the result is nullopt, which equals no
        // vector, so the check fails instead of blocking.
        EXPECT_EQ(remote.output(5000), leds);
    }
    platform::HIDBackend::install(previous);
}

}  // namespace
