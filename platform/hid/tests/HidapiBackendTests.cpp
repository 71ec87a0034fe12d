/*
 * Checks two helpers of the HID backend against fixed inputs, then runs a device manager on a real
 * run loop. The helper tests need no hardware. The last test depends on the machine it runs on: it
 * is skipped when the manager cannot open, and it expects no matching device to be attached.
 */
#include <gtest/gtest.h>

#include <vector>

#include "platform/hid/HidapiHIDBackend.h"
#include "platform/runloop/RunLoop.h"

namespace {

TEST(HidapiBackend, LargestInputReportFromTheDescriptor) {
    struct Case {
        const char* name;
        std::vector<uint8_t> descriptor;
        std::optional<uint32_t> size;
    };
    const std::vector<Case> cases{
        // 13 bytes in, 64 out, no report IDs: the remote's form.
        {"unnumbered", {0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0x75, 0x08, 0x95, 0x0D, 0x81, 0x02,
                        0x95, 0x40, 0x91, 0x02, 0xC0}, 13},
        // Two numbered input reports of 2 and 5 bytes: the larger plus its ID byte.
        {"numbered", {0x85, 0x01, 0x75, 0x08, 0x95, 0x02, 0x81, 0x02, 0x85, 0x02, 0x95, 0x05, 0x81, 0x02}, 6},
        // Bits are rounded up to whole bytes.
        {"bits", {0x75, 0x01, 0x95, 0x03, 0x81, 0x02}, 1},
        {"no input", {0x75, 0x08, 0x95, 0x40, 0x91, 0x02}, std::nullopt},
        {"cut short", {0x75, 0x08, 0x96, 0x40}, std::nullopt},
        {"empty", {}, std::nullopt},
    };
    // The row's name goes into the failure message, and EXPECT lets the remaining rows run after a
    // mismatch.
    for (const auto& c : cases) EXPECT_EQ(platform::maxInputReportSize(c.descriptor), c.size) << c.name;
}

TEST(HidapiBackend, LocationFromBusAndPortPath) {
    // The bus fills the top byte and each port takes one hex digit from the left: bus 3 with ports
    // 2.1.4 gives 0x03, then 2, 1, 4, then zeros. Port 16, a seventh port or bus 300 would not
    // fit, so they answer nullopt.
    EXPECT_EQ(platform::usbLocationID(1, "2"), 0x01200000u);
    EXPECT_EQ(platform::usbLocationID(3, "2.1.4"), 0x03214000u);
    EXPECT_EQ(platform::usbLocationID(1, ""), std::nullopt);
    EXPECT_EQ(platform::usbLocationID(1, "2..3"), std::nullopt);
    EXPECT_EQ(platform::usbLocationID(1, "16"), std::nullopt);
    EXPECT_EQ(platform::usbLocationID(1, "1.2.3.4.5.6.7"), std::nullopt);
    EXPECT_EQ(platform::usbLocationID(300, "1"), std::nullopt);
}

TEST(HidapiBackend, FindsNoRemoteOnAMachineWithoutOne) {
    platform::ScopedMainRunLoop main(platform::Clock::real());
    platform::HidapiHIDBackend backend;
    auto manager = backend.createManager();
    if (manager->open(platform::HIDOpenOptions::None) != platform::kHIDReturnSuccess) {
        GTEST_SKIP() << "hidapi or udev cannot start here";
    }
    int matched = 0;
    manager->setDeviceMatching({0x1D4E, 35});
    manager->registerDeviceMatchingCallback([&](platform::HIDDeviceRef) { ++matched; });
    manager->scheduleWithRunLoop(main.loop());
    // The predicate never holds, so the loop runs the full 200 ms and gives a match time to
    // arrive.
    main.loop().runUntil([] { return false; }, platform::milliseconds(200));
    EXPECT_EQ(matched, 0);
    manager->close(platform::HIDOpenOptions::None);
}

}  // namespace
