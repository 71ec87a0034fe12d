/*
 * Exercises the IOKit layer from a driver's side: register mapping, the command gate, timers,
 * filtered interrupts, DMA addresses, injected failures, and kernel logging and time. The tests
 * share a fixture that sets up the environment on a virtual clock, so time does not depend on how
 * fast the machine runs. FakeFunction plays the hardware: wrapped in an IOPCIDevice, it backs the
 * register window with an array and raises interrupts on demand. Event sources are created, added
 * to a work loop, used, and removed before the test ends.
 */
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstring>

#include "platform/iokit/IOCommandGate.h"
#include "platform/iokit/IOFilterInterruptEventSource.h"
#include "platform/iokit/IOKitEnvironment.h"
#include "platform/iokit/IOMemoryDescriptor.h"
#include "platform/iokit/IOPCIDevice.h"
#include "platform/iokit/IOTimerEventSource.h"
#include "platform/runloop/Clock.h"

using namespace platform;

namespace {

// The 16 words of 4 bytes match the 64 bytes that bar0Length reports. The accessors index the
// array directly, so an offset must have been checked before it gets here.
class FakeFunction : public IOPCIFunction {
public:
    uint32_t configRead32(uint32_t offset) override { return offset == 8 ? 0x04010017u : 0; }
    uint32_t bar0Length() const override { return 64; }
    uint32_t bar0Read32(uint32_t offset) override { return words[offset / 4]; }
    void bar0Write32(uint32_t offset, uint32_t value) override { words[offset / 4] = value; }
    // Positions matter: index 0 is the level interrupt and index 1 the messaged one, which the
    // filter test uses.
    std::vector<int> interruptTypes() const override { return {kIOInterruptTypeLevel, kIOInterruptTypePCIMessaged}; }
    void fire(int index) { raiseInterrupt(index); }
    std::array<uint32_t, 16> words{};
};

// The environment is built from the clock, so the clock must be declared first; it is then also
// destroyed last.
struct IOKitTest : ::testing::Test {
    VirtualClock clock;
    ScopedIOKitEnvironment env{clock};
};

}  // namespace

TEST_F(IOKitTest, DeviceMemoryAccessStaysInsideTheMapping) {
    auto fn = std::make_shared<FakeFunction>();
    auto pci = IOPCIDevice::withFunction(fn);
    EXPECT_EQ(pci->extendedConfigRead32(8) & 0xFF, 0x17u);
    EXPECT_EQ(pci->mapDeviceMemoryWithRegister(0x14), nullptr);
    auto bar = pci->mapDeviceMemoryWithRegister(kIOPCIConfigBaseAddress0);
    ASSERT_NE(bar, nullptr);
    bar->write32(60, 7);
    bar->write32(64, 9);  // past the end: dropped
    bar->write32(2, 9);   // misaligned: dropped
    EXPECT_EQ(bar->read32(60), 7u);
    EXPECT_EQ(bar->read32(64), 0xFFFFFFFFu);
    // 2 / 4 is 0, so a misaligned write that got through would have shown up in word 0.
    EXPECT_EQ(fn->words[0], 0u);
    pci->setFailBarMapping(true);
    EXPECT_EQ(pci->mapDeviceMemoryWithRegister(kIOPCIConfigBaseAddress0), nullptr);
}

TEST_F(IOKitTest, GateIsReentrantAndExclusive) {
    auto loop = IOWorkLoop::workLoop("generic");
    OSObject owner;
    auto gate = IOCommandGate::commandGate(&owner);
    EXPECT_EQ(gate->runAction([](OSObject*) { return kIOReturnSuccess; }), kIOReturnNotPermitted);
    ASSERT_EQ(loop->addEventSource(gate), kIOReturnSuccess);
    int depth = 0;
    // The inner call enters the gate that the same thread already holds; a non-recursive lock
    // would hang here. The inner result must come back through both calls.
    const IOReturn r = gate->runAction([&](OSObject* o) {
        EXPECT_EQ(o, &owner);
        return gate->runAction([&](OSObject*) {
            depth = 2;
            return kIOReturnBusy;
        });
    });
    EXPECT_EQ(r, kIOReturnBusy);
    EXPECT_EQ(depth, 2);
    loop->removeEventSource(gate);
}

TEST_F(IOKitTest, TimerTicksInVirtualTimeAndCancelStopsIt) {
    auto loop = IOWorkLoop::workLoop("messaging");
    std::atomic<int> ticks{0};
    // A timeout fires once, so the handler rearms it for the next tick.
    auto timer = IOTimerEventSource::timerEventSource(nullptr, [&](OSObject*, IOTimerEventSource* t) {
        ++ticks;
        t->setTimeoutUS(10000);
    });
    EXPECT_EQ(timer->setTimeoutUS(10000), kIOReturnNoResources);
    loop->addEventSource(timer);
    timer->setTimeoutUS(10000);
    clock.advance(milliseconds(9));
    EXPECT_EQ(ticks, 0);
    // 9 + 41 = 50 ms in total, giving ticks at 10, 20, 30, 40 and 50 ms.
    clock.advance(milliseconds(41));
    EXPECT_EQ(ticks, 5);
    timer->cancelTimeout();
    clock.advance(milliseconds(100));
    EXPECT_EQ(ticks, 5);
    timer->setTimeoutUS(10000);
    timer->disable();
    clock.advance(milliseconds(100));
    EXPECT_EQ(ticks, 5);
    loop->removeEventSource(timer);
}

TEST_F(IOKitTest, FilterRunsOnTheRaisingThreadAndSchedulesTheHandler) {
    auto fn = std::make_shared<FakeFunction>();
    auto pci = IOPCIDevice::withFunction(fn);
    auto loop = IOWorkLoop::workLoop("interrupt");
    std::atomic<int> filtered{0}, handled{0};
    bool schedule = false;
    // Index 5 is beyond the two interrupt types the function lists, so no source is made.
    EXPECT_EQ(IOFilterInterruptEventSource::filterInterruptEventSource(
                  nullptr, nullptr, [](OSObject*, IOFilterInterruptEventSource*) { return false; }, pci.get(), 5),
              nullptr);
    auto source = IOFilterInterruptEventSource::filterInterruptEventSource(
        nullptr, [&](OSObject*, IOFilterInterruptEventSource*, int) { ++handled; },
        [&](OSObject*, IOFilterInterruptEventSource*) {
            ++filtered;
            return schedule;
        },
        pci.get(), 1);
    ASSERT_NE(source, nullptr);
    loop->addEventSource(source);
    fn->fire(1);
    EXPECT_EQ(filtered, 0);  // not enabled yet
    source->enable();
    fn->fire(1);
    fn->fire(0);  // no source there
    // Checked without waiting for the loop, because the filter has run by the time fire returns.
    // It answered false, so the handler was not scheduled.
    EXPECT_EQ(filtered, 1);
    schedule = true;
    fn->fire(1);
    // The handler runs on the loop's queue, so its count is read after the queue has drained.
    loop->queue().waitUntilIdle();
    EXPECT_EQ(handled, 1);
    loop->removeEventSource(source);
    source.reset();
    fn->fire(1);
    EXPECT_EQ(filtered, 2);
}

TEST_F(IOKitTest, DmaCommandGivesOneAlignedSegmentReachableByBusAddress) {
    auto md = IOBufferMemoryDescriptor::withOptions(kIOMemoryKernelUserShared | kIOMemoryPhysicallyContiguous |
                                                        kIODirectionIn,
                                                    100, 1);
    ASSERT_NE(md, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(md->getBytesNoCopy()) % 4096, 0u);
    auto cmd = IODMACommand::withSpecification(64, 0, 0, 0, 4096);
    ASSERT_EQ(cmd->setMemoryDescriptor(md), kIOReturnSuccess);
    uint64_t offset = 0;
    IODMACommandSegment64 seg;
    // Goes in as the room in the segment array and comes back as the number filled in.
    uint32_t n = 1;
    ASSERT_EQ(cmd->genIOVMSegments(&offset, &seg, &n), kIOReturnSuccess);
    EXPECT_EQ(n, 1u);
    EXPECT_EQ(seg.fLength, 100u);
    EXPECT_GT(seg.fIOVMAddr >> 32, 0u);
    EXPECT_EQ(seg.fIOVMAddr % 4096, 0u);
    // 96 + 4 = 100 just fits the buffer, while 97 + 4 = 101 runs past it and is refused. The write
    // must show through the CPU pointer too, at byte 99.
    EXPECT_TRUE(IODMAMapper::shared().access(seg.fIOVMAddr + 96, 4, [](uint8_t* p) { std::memset(p, 0xAB, 4); }));
    EXPECT_FALSE(IODMAMapper::shared().access(seg.fIOVMAddr + 97, 4, [](uint8_t*) {}));
    EXPECT_EQ(static_cast<uint8_t*>(md->getBytesNoCopy())[99], 0xAB);
    cmd->complete();
    cmd->clearMemoryDescriptor();
    EXPECT_FALSE(IODMAMapper::shared().access(seg.fIOVMAddr, 4, [](uint8_t*) {}));
}

TEST_F(IOKitTest, AllocationAndMappingFailuresCanBeInjected) {
    // The hooks are static and would outlast the test, so they are cleared again before it ends.
    IOBufferMemoryDescriptor::setFailureHook([](IOOptionBits, size_t capacity) { return capacity == 16; });
    EXPECT_EQ(IOBufferMemoryDescriptor::withOptions(kIOMemoryKernelUserShared, 16), nullptr);
    auto md = IOBufferMemoryDescriptor::withOptions(kIOMemoryKernelUserShared, 32);
    IOBufferMemoryDescriptor::setFailureHook(nullptr);
    ASSERT_NE(md, nullptr);
    IODMACommand::setFailureHook([](const IOBufferMemoryDescriptor&) { return true; });
    auto cmd = IODMACommand::withSpecification(64, 0, 0, 0, 4096);
    EXPECT_NE(cmd->setMemoryDescriptor(md), kIOReturnSuccess);
    IODMACommand::setFailureHook(nullptr);
}

TEST_F(IOKitTest, LogSleepAndUptimeUseTheKernelClock) {
    IOLog("FacCho:[ERROR] %s %d\n", "x", 3);
    EXPECT_EQ(KernelLog::shared().count("FacCho:[ERROR] x 3"), 1u);
    uint64_t before, after;
    clock_get_uptime(&before);
    IOSleep(61);
    clock_get_uptime(&after);
    // 61 ms is 61,000,000 ns. Exact equality can be asked for because the clock is virtual; a real
    // sleep would overshoot.
    EXPECT_EQ(after - before, 61'000'000u);
}
