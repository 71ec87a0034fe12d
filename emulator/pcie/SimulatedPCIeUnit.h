#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/iokit/IOPCIDevice.h"
#include "emulator/pcie/PSoCPeer.h"
#include "emulator/pcie/SimulatedUnitModel.h"
#include "platform/runloop/SerialQueue.h"

namespace emulator {

// The unit's register map as its FPGA implements it (byte offsets into BAR0).
namespace UnitRegister {
constexpr uint32_t Id = 0x00, General = 0x0C, Status = 0x10, Interrupt = 0x14, I2CControl = 0x18,
                   NumHostMeters = 0x1C, MeterTimer = 0x20, MeterAddressLow = 0x24, MeterAddressHigh = 0x28,
                   InputBufferSize = 0x2C, InputAddressLow = 0x30, InputAddressHigh = 0x34,
                   OutputBufferSize = 0x40, OutputAddressLow = 0x44, OutputAddressHigh = 0x48, UidLow = 0x54,
                   UidHigh = 0x58, OverUnderFlow = 0x5C, SampleDepth = 0x60, NumberOfChannels = 0x64, Info = 0x68,
                   MusyncCsr = 0x80, Aim = 0x84;
// Message area.
constexpr uint32_t PSoCSlots = 0x400, PSoCSlotStates = 0x7C0, ExtraStatus = 0x7E0, HostSlots = 0x800,
                   HostSlotStates = 0xBC0, Acknowledge = 0xBE0, PSoCWriteIndex = 0xBE4, PSoCReadIndex = 0xBE8,
                   HostWriteIndex = 0xBEC, HostReadIndex = 0xBF0;
constexpr uint32_t SlotBytes = 120;
constexpr uint32_t I2CWindow = 0x3C00, I2CWindowBytes = 1024;
constexpr uint32_t Bar0Length = 0x4000;
}  // namespace UnitRegister

// One access of the host to BAR0, as the unit saw it.
struct RegisterAccess {
    enum Kind { Read, Write };
    Kind kind;
    uint32_t offset;
    uint32_t value;
};

// A simulated unit on the PCIe bus: a 16 KiB register file with the FPGA's behaviour, the PSoC
// on the far side of the message rings, the remote I2C bus, the multi-unit sync register, DMA
// into the host's buffers and the time-stamp MSI once per 8192 frames. Its timers run on its own
// queue on the kernel clock, so tests drive it in virtual time.
class SimulatedPCIeUnit : public platform::IOPCIFunction {
public:
    static constexpr uint32_t kFramesPerPeriod = 8192;
    static constexpr int kMSIIndex = 1;  // interrupt sources: 0 legacy, 1 message-signalled

    explicit SimulatedPCIeUnit(SimulatedUnitModel model);
    ~SimulatedPCIeUnit() override;

    const SimulatedUnitModel& model() const { return model_; }
    // The meter count the unit offers (NUM_HOST_METERS bits 0-15).
    void setHardwareMeters(uint32_t meters);

    // IOPCIFunction
    uint32_t configRead32(uint32_t offset) override;
    uint32_t bar0Length() const override { return UnitRegister::Bar0Length; }
    uint32_t bar0Read32(uint32_t offset) override;
    void bar0Write32(uint32_t offset, uint32_t value) override;
    std::vector<int> interruptTypes() const override;
    void setMemoryEnable(bool enable) override { memoryEnabled_ = enable; }
    void setBusMasterEnable(bool enable) override { busMasterEnabled_ = enable; }

    // The host's accesses, oldest first.
    std::vector<RegisterAccess> accessLog() const;
    void clearAccessLog();
    void setAccessLogging(bool on);
    // The values the host wrote to `offset`, in order.
    std::vector<uint32_t> writesTo(uint32_t offset) const;

    // Looks at and changes registers from the unit's side (not logged).
    uint32_t peek(uint32_t offset) const;
    void poke(uint32_t offset, uint32_t value);

    // The PSoC.
    PSoCPeer& psoc() { return psoc_; }
    // Whether the PSoC answers the doorbell (off: host messages stay in the ring).
    void setPSoCConsuming(bool on);
    // Whether the PSoC empties the host ring at once when the doorbell rings (default: after 1 ms).
    void setPSoCImmediate(bool on);
    // Queues a message for the host on the PSoC-to-host ring.
    void sendToHost(const MessageWords& message);
    // A front-panel change: the PSoC stores it and notifies the host.
    void changeSettingOnUnit(uint8_t p1, uint8_t p2, uint8_t value);
    // The PSoC restarts: its settings are lost and it raises extra status bits 0 and 1.
    void restartPSoC();
    uint32_t lastAcknowledgement() const;
    size_t messagesFromHost() const;

    // Remote I2C: the window as the last write transfer took it, and the device's answer to reads.
    std::vector<uint8_t> i2cWritten() const;
    void setI2CReadData(std::vector<uint8_t> data);
    void setI2CStuckBusy(bool stuck);

    // The unit goes away (every read answers all ones) or comes back.
    void unplug();
    void replug();
    bool isPresent() const { return !gone_; }

    // The sample rate at which the unit's audio clock runs (default 48000).
    void setSampleRate(double rate);
    double sampleRate() const;
    // DMA that the unit could not perform because the bus address was not mapped.
    uint64_t dmaFaults() const { return dmaFaults_; }
    uint64_t meterUpdates() const { return meterUpdates_; }
    uint64_t audioPeriods() const { return audioPeriods_; }
    // Raises the time-stamp MSI now (as at the end of a period).
    void raiseTimeStampInterrupt();

    // Waits until the unit's queue has run what is due.
    void waitUntilIdle() { queue_->waitUntilIdle(); }

private:
    uint32_t& reg(uint32_t offset) { return regs_[offset / 4]; }
    uint32_t reg(uint32_t offset) const { return regs_[offset / 4]; }
    uint32_t readLocked(uint32_t offset);
    void writeLocked(uint32_t offset, uint32_t value);
    void resetRegistersLocked();
    void logLocked(RegisterAccess::Kind kind, uint32_t offset, uint32_t value);
    void updateEnginesLocked();
    void consumeHostRing();
    void consumeHostRingLocked();
    void flushOutboxLocked();
    void meterTick();
    void audioTick();
    void finishI2CLocked();
    uint64_t addressLocked(uint32_t lowOffset) const {
        return (uint64_t{reg(lowOffset + 4)} << 32) | reg(lowOffset);
    }

    const SimulatedUnitModel model_;
    uint32_t hardwareMeters_;
    mutable std::mutex mutex_;
    std::array<uint32_t, UnitRegister::Bar0Length / 4> regs_{};
    std::deque<RegisterAccess> log_;
    bool logging_ = true;
    std::atomic<bool> gone_{false};
    std::atomic<bool> memoryEnabled_{false};
    std::atomic<bool> busMasterEnabled_{false};

    PSoCPeer psoc_;
    bool psocConsuming_ = true;
    bool psocImmediate_ = false;
    bool doorbellPending_ = false;
    std::deque<MessageWords> outbox_;
    platform::TimerHandle outboxRetry_;
    uint32_t lastAck_ = 0;

    // Remote I2C transfer in progress.
    bool i2cActive_ = false;
    bool i2cStuck_ = false;
    bool i2cRead_ = false;
    uint32_t i2cControlBefore_ = 0;
    platform::TimePoint i2cDoneAt_{};
    std::vector<uint8_t> i2cWritten_;
    std::vector<uint8_t> i2cReadData_;

    platform::TimePoint musyncPauseUntil_{};
    uint32_t musyncPauseCount_ = 0;

    double sampleRate_ = 48000.0;
    platform::TimerHandle meterTimer_;
    platform::TimerHandle audioTimer_;
    uint32_t meterPeriodValue_ = 0;
    std::atomic<uint64_t> dmaFaults_{0};
    std::atomic<uint64_t> meterUpdates_{0};
    std::atomic<uint64_t> audioPeriods_{0};

    std::unique_ptr<platform::SerialQueue> queue_;  // last: goes first, before what its tasks use
};

}  // namespace emulator
