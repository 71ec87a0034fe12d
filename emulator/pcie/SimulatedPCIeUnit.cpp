/*
 * Models the unit's register file and the machinery behind it. Host reads and writes enter through
 * bar0Read32 and bar0Write32, which lock mutex_, log the access and hand over to readLocked and
 * writeLocked. A write to General can start the periodic timers or ring the doorbell; the host
 * ring is then emptied into the PSoC peer, whose answers wait in outbox_ until the other ring has
 * room. Methods ending in Locked expect mutex_ to be held, while the tasks on queue_ lock it
 * themselves.
 */
#include "emulator/pcie/SimulatedPCIeUnit.h"

#include <algorithm>
#include <cstring>

#include "platform/iokit/IOKitEnvironment.h"

namespace emulator {

using namespace UnitRegister;
using platform::Duration;
using platform::IOKitEnvironment;

namespace {
constexpr uint32_t kCoreClockBit = 1u << 30;
constexpr uint32_t kResetMessageStateBit = 1u << 5;
constexpr uint32_t kDoorbellBit = 1u << 6;
constexpr uint32_t kPlaybackRunBit = 1u << 23;
constexpr uint32_t kRecordRunBit = 1u << 26;
constexpr uint32_t kMeterRunBit = 1u << 29;
constexpr uint32_t kTimeStampInterruptBit = 1u << 24;
constexpr uint32_t kI2CBusyBit = 1u << 31;
constexpr uint32_t kI2CStartBit = 1u << 30;
constexpr uint32_t kI2CReadBit = 1u << 7;
constexpr size_t kLogLimit = 200000;
const Duration kPSoCLatency = std::chrono::milliseconds(1);
const Duration kOutboxRetry = std::chrono::milliseconds(5);
}  // namespace

SimulatedPCIeUnit::SimulatedPCIeUnit(SimulatedUnitModel model)
    : model_(std::move(model)),
      hardwareMeters_(model_.hardwareMeters),
      queue_(std::make_unique<platform::SerialQueue>("unit " + model_.name, IOKitEnvironment::clock())) {
    std::lock_guard lock(mutex_);
    resetRegistersLocked();
}

// The queue is released after the lock is dropped, because its tasks lock mutex_ and one that is
// running could not finish otherwise.
SimulatedPCIeUnit::~SimulatedPCIeUnit() {
    {
        std::lock_guard lock(mutex_);
        for (auto* t : {&meterTimer_, &audioTimer_, &outboxRetry_}) {
            if (*t) (*t)->cancel();
            t->reset();
        }
    }
    queue_.reset();
}

// Only registers change here. General becomes 0, so a caller with running timers must follow with
// updateEnginesLocked to stop them, as replug does.
void SimulatedPCIeUnit::resetRegistersLocked() {
    regs_.fill(0);
    reg(Id) = model_.idRegister;
    reg(Status) = 1;
    reg(UidLow) = static_cast<uint32_t>(model_.uniqueID);
    reg(UidHigh) = static_cast<uint32_t>(model_.uniqueID >> 32);
    reg(Info) = 1u << 6;
    reg(Aim) = 0;
}

// Needs no lock: gone_ is atomic and model_ is const. The device ID fills the upper half of word
// 0, so 0x0A02 and 0x1D4E read as 0x0A021D4E.
uint32_t SimulatedPCIeUnit::configRead32(uint32_t offset) {
    if (gone_) return 0xFFFFFFFFu;
    switch (offset) {
        case 0x00: return (uint32_t{model_.deviceID} << 16) | model_.vendorID;
        case 0x08: return 0x04010000u | model_.fpgaRevision;  // multimedia audio, revision = FPGA version
        case 0x2C: return (uint32_t{model_.deviceID} << 16) | model_.vendorID;
        default: return 0;
    }
}

std::vector<int> SimulatedPCIeUnit::interruptTypes() const {
    return {platform::kIOInterruptTypeLevel, platform::kIOInterruptTypePCIMessaged};
}

void SimulatedPCIeUnit::logLocked(RegisterAccess::Kind kind, uint32_t offset, uint32_t value) {
    if (!logging_) return;
    log_.push_back({kind, offset, value});
    // Dropping half at once keeps trimming rare: entry 200001 removes the oldest 100000, and the
    // next trim is 100000 accesses away.
    if (log_.size() > kLogLimit) log_.erase(log_.begin(), log_.begin() + kLogLimit / 2);
}

uint32_t SimulatedPCIeUnit::bar0Read32(uint32_t offset) {
    std::lock_guard lock(mutex_);
    const uint32_t value = (gone_ || !memoryEnabled_ || offset % 4 || offset >= Bar0Length) ? 0xFFFFFFFFu
                                                                                             : readLocked(offset);
    logLocked(RegisterAccess::Read, offset, value);
    return value;
}

void SimulatedPCIeUnit::bar0Write32(uint32_t offset, uint32_t value) {
    std::lock_guard lock(mutex_);
    // Logged before the checks, so the log also holds writes that the unit then ignores.
    logLocked(RegisterAccess::Write, offset, value);
    if (gone_ || !memoryEnabled_ || offset % 4 || offset >= Bar0Length) return;
    writeLocked(offset, value);
}

uint32_t SimulatedPCIeUnit::readLocked(uint32_t offset) {
    const auto now = IOKitEnvironment::clock().now();
    switch (offset) {
        case General: return (reg(General) & ~kCoreClockBit) | (model_.core125MHz ? kCoreClockBit : 0);
        case I2CControl:
            // No timer ends a transfer. It completes at the first access to I2CControl after its
            // deadline, so the read window is filled only once the host polls this register.
            if (i2cActive_ && !i2cStuck_ && now >= i2cDoneAt_) finishI2CLocked();
            return reg(I2CControl) | (i2cActive_ ? kI2CBusyBit : 0);
        case NumHostMeters: return (reg(NumHostMeters) & 0xFFFF0000u) | (hardwareMeters_ & 0xFFFFu);
        case MusyncCsr:
            // During a pause a count of 3 reads as 0x03800003; afterwards only the low byte, 3,
            // remains.
            if (now < musyncPauseUntil_) return (reg(MusyncCsr) & 0xFFu) | (1u << 23) | (musyncPauseCount_ << 24);
            return reg(MusyncCsr) & 0xFFu;
        default: return reg(offset);
    }
}

void SimulatedPCIeUnit::writeLocked(uint32_t offset, uint32_t value) {
    const auto now = IOKitEnvironment::clock().now();
    switch (offset) {
        case Id:
        case Status:
        case UidLow:
        case UidHigh:
        case Info:
        case Aim:
            return;  // read only
        case General: {
            reg(General) = value & ~kCoreClockBit;
            if (value & kResetMessageStateBit) {
                // The PSoC starts a fresh session: what it had not yet handed over is dropped.
                outbox_.clear();
                // The reset bit clears itself, so the host never reads it back as set.
                reg(General) &= ~kResetMessageStateBit;
            }
            // The bit stays set in General until the ring has been consumed. If the PSoC is not
            // consuming, it is left there for setPSoCConsuming to find.
            if ((value & kDoorbellBit) && psocConsuming_ && psocImmediate_) {
                consumeHostRingLocked();
            } else if ((value & kDoorbellBit) && !doorbellPending_ && psocConsuming_) {
                doorbellPending_ = true;
                queue_->after(kPSoCLatency, [this] { consumeHostRing(); });
            }
            updateEnginesLocked();
            return;
        }
        case I2CControl: {
            // A transfer that is due is finished first; otherwise a start written without polling
            // in between would be taken for one during a busy transfer and ignored.
            if (i2cActive_ && !i2cStuck_ && now >= i2cDoneAt_) finishI2CLocked();
            if ((value & kI2CStartBit) && !i2cActive_) {
                // Kept so that finishI2CLocked can put the bus configuration back without the
                // start, read and count bits of this transfer.
                i2cControlBefore_ = reg(I2CControl);
                // Counts only the bits newly set against the old register value, and is used for
                // the duration alone. Four bytes take 9 * 5 * 1000 / 150 = 300 microseconds, plus
                // the fixed 500.
                const uint32_t bytes = std::min<uint32_t>(((value & ~i2cControlBefore_) >> 8) & 0x7FF, I2CWindowBytes);
                i2cRead_ = (value & kI2CReadBit) != 0;
                if (!i2cRead_) {
                    // The byte count shares bits with the bus configuration, so the remote device
                    // takes the whole window; the host knows how much of it is meant.
                    i2cWritten_.assign(I2CWindowBytes, 0);
                    for (uint32_t i = 0; i < I2CWindowBytes; ++i)
                        i2cWritten_[i] = static_cast<uint8_t>(reg(I2CWindow + (i & ~3u)) >> (8 * (i % 4)));
                }
                // Nine clocks per byte and one address byte at 150 kHz, and a little to finish.
                i2cDoneAt_ = now + std::chrono::microseconds(9 * (bytes + 1) * 1000 / 150) + std::chrono::microseconds(500);
                i2cActive_ = true;
            }
            // The busy bit is never stored; readLocked derives it from i2cActive_.
            reg(I2CControl) = value & ~kI2CBusyBit;
            return;
        }
        case MusyncCsr: {
            const uint32_t count = value & 0xFF;
            reg(MusyncCsr) = count;
            // Each count pauses for 10 ms, so 3 gives 30 ms. Writing zero leaves a pause that is
            // already running to its end.
            if (count != 0) {
                musyncPauseCount_ = count;
                musyncPauseUntil_ = now + std::chrono::milliseconds(10) * count;
            }
            return;
        }
        // The low half belongs to the unit and is filled in from hardwareMeters_ on reading.
        case NumHostMeters: reg(NumHostMeters) = value & 0xFFFF0000u; return;
        case Acknowledge: reg(Acknowledge) = value; lastAck_ = value; return;
        case MeterTimer:
        case Interrupt:
            reg(offset) = value;
            updateEnginesLocked();
            return;
        default: reg(offset) = value; return;
    }
}

// Callers check the deadline first. For a read the whole window is overwritten, with zeros where
// i2cReadData_ is shorter.
void SimulatedPCIeUnit::finishI2CLocked() {
    if (i2cRead_) {
        for (uint32_t w = 0; w < I2CWindowBytes / 4; ++w) {
            uint32_t v = 0;
            for (uint32_t b = 0; b < 4; ++b) {
                const size_t i = w * 4 + b;
                if (i < i2cReadData_.size()) v |= uint32_t{i2cReadData_[i]} << (8 * b);
            }
            reg(I2CWindow + 4 * w) = v;
        }
    }
    reg(I2CControl) = i2cControlBefore_;
    i2cActive_ = false;
}

// Brings both timers in line with the registers and gone_. It can be called after any change,
// since a timer that already fits is left running.
void SimulatedPCIeUnit::updateEnginesLocked() {
    const bool meters = !gone_ && (reg(General) & kMeterRunBit);
    if (meters) {
        const uint32_t value = reg(MeterTimer);
        // Restarting only on a new period value matters because every write to General comes
        // through here, and each would otherwise push the next tick back.
        if (!meterTimer_ || value != meterPeriodValue_) {
            if (meterTimer_) meterTimer_->cancel();
            meterPeriodValue_ = value;
            const double core = model_.core125MHz ? 125e6 : 62.5e6;
            // At 62.5 MHz a value of 12206 gives 12207 * 512 / 62.5e6, about 100 ms. Small values
            // are raised to 1 ms so the timer cannot flood the queue.
            const auto period = platform::seconds((double(value) + 1) * 512.0 / core);
            meterTimer_ = queue_->addTimer(std::max(period, Duration(std::chrono::milliseconds(1))), true,
                                           [this] { meterTick(); });
        }
    } else if (meterTimer_) {
        meterTimer_->cancel();
        meterTimer_.reset();
    }
    const bool audio = !gone_ && (reg(General) & (kPlaybackRunBit | kRecordRunBit));
    // Playback and record share one timer, which runs while either bit is set. At 48000 Hz a
    // period is 8192 / 48000, about 171 ms.
    if (audio && !audioTimer_) {
        audioTimer_ = queue_->addTimer(platform::seconds(kFramesPerPeriod / sampleRate_), true, [this] { audioTick(); });
    } else if (!audio && audioTimer_) {
        audioTimer_->cancel();
        audioTimer_.reset();
    }
}

void SimulatedPCIeUnit::meterTick() {
    std::lock_guard lock(mutex_);
    if (gone_ || !busMasterEnabled_) return;
    // The upper half of the register is the count the host asked for. The buffer holds a 4-byte
    // update counter followed by one 16-bit level per meter.
    const uint32_t meters = reg(NumHostMeters) >> 16;
    const uint64_t address = addressLocked(MeterAddressLow);
    const uint32_t counter = static_cast<uint32_t>(++meterUpdates_);
    const bool ok =
        platform::IODMAMapper::shared().access(address, meters * 2 + 4, [&](uint8_t* p) {
            std::memcpy(p, &counter, 4);
            for (uint32_t i = 0; i < meters; ++i) {
                // A slowly moving level per meter, different for each.
                const uint16_t level = static_cast<uint16_t>((counter * 331u + i * 2719u) % 32768u);
                std::memcpy(p + 4 + 2 * i, &level, 2);
            }
        });
    if (!ok) ++dmaFaults_;
}

void SimulatedPCIeUnit::audioTick() {
    // The interrupt is raised only after the lock is released: a handler that read a register from
    // within the call would lock mutex_ again, and std::mutex is not recursive.
    bool raise = false;
    {
        std::lock_guard lock(mutex_);
        if (gone_) return;
        // The first period is number 0, and periods count even while bus mastering is off.
        const uint64_t period = audioPeriods_++;
        const uint32_t general = reg(General);
        if (busMasterEnabled_ && (general & kRecordRunBit)) {
            const uint32_t samples = reg(InputBufferSize);
            // The register byte counts channel pairs, so 7 means 14 channels. The minimum of 1
            // avoids a division by zero below when the host has not set it.
            const uint32_t channels = std::max<uint32_t>(1, (reg(NumberOfChannels) >> 16 & 0xFF) * 2);
            const bool ok = platform::IODMAMapper::shared().access(
                addressLocked(InputAddressLow), size_t{samples} * 4, [&](uint8_t* p) {
                    // Each record sample carries its frame number and channel, so a reader can check it.
                    auto* words = reinterpret_cast<uint32_t*>(p);
                    const uint32_t base = static_cast<uint32_t>(period * kFramesPerPeriod);
                    // With 14 channels, sample 15 of period 0 is frame 1, channel 1, stored as
                    // 0x101.
                    for (uint32_t i = 0; i < samples; ++i) words[i] = ((base + i / channels) << 8) | (i % channels);
                });
            if (!ok) ++dmaFaults_;
        }
        if (busMasterEnabled_ && (general & kPlaybackRunBit)) {
            const uint32_t samples = reg(OutputBufferSize);
            // The playback data is not looked at; the access only finds out whether the buffer is
            // mapped.
            const bool ok = platform::IODMAMapper::shared().access(addressLocked(OutputAddressLow), size_t{samples} * 4,
                                                                   [](uint8_t*) {});
            if (!ok) ++dmaFaults_;
        }
        raise = (reg(Interrupt) & kTimeStampInterruptBit) != 0;
    }
    if (raise) raiseInterrupt(kMSIIndex);
}

void SimulatedPCIeUnit::raiseTimeStampInterrupt() { raiseInterrupt(kMSIIndex); }

void SimulatedPCIeUnit::consumeHostRing() {
    std::lock_guard lock(mutex_);
    // Cleared even if the PSoC has stopped consuming meanwhile, so that a later doorbell can queue
    // a task again.
    doorbellPending_ = false;
    consumeHostRingLocked();
}

// Takes up to eight messages, one full turn of the ring, and only then clears the doorbell and
// sends the answers. When it returns early the doorbell bit stays set.
void SimulatedPCIeUnit::consumeHostRingLocked() {
    if (gone_ || !psocConsuming_) return;
    for (int taken = 0; taken < 8; ++taken) {
        const uint32_t r = reg(HostReadIndex), w = reg(HostWriteIndex);
        // Equal indices mean an empty ring. An index above 7 comes from a bad host write and would
        // address memory outside the slots.
        if (r > 7 || w > 7 || r == w) break;
        // Bit 5 marks a filled slot and the low five bits hold its word count: 0x23 is a filled
        // slot of 3 words.
        uint32_t& state = reg(HostSlotStates + 4 * r);
        if (!(state & 0x20)) break;
        const uint32_t n = std::min<uint32_t>(state & 31, 29);
        MessageWords words(n);
        for (uint32_t i = 0; i < n; ++i) words[i] = reg(HostSlots + SlotBytes * r + 4 * i);
        state = 0;
        reg(HostReadIndex) = (r + 1) % 8;
        for (auto& answer : psoc_.handleMessage(words)) outbox_.push_back(std::move(answer));
    }
    reg(General) &= ~kDoorbellBit;
    flushOutboxLocked();
}

void SimulatedPCIeUnit::flushOutboxLocked() {
    while (!outbox_.empty() && !gone_) {
        const uint32_t w = reg(PSoCWriteIndex), r = reg(PSoCReadIndex);
        if (w > 7 || r > 7) break;
        // One slot always stays free, since equal indices mean empty; the ring therefore holds at
        // most seven messages.
        if ((w + 1) % 8 == r) {
            // The host has not read the ring yet: try again shortly.
            if (!outboxRetry_) {
                outboxRetry_ = queue_->after(kOutboxRetry, [this] {
                    std::lock_guard l(mutex_);
                    // The handle is cleared first, or the flush could not arm another retry if the
                    // ring is still full.
                    outboxRetry_.reset();
                    flushOutboxLocked();
                });
            }
            break;
        }
        MessageWords m = std::move(outbox_.front());
        outbox_.pop_front();
        const uint32_t n = static_cast<uint32_t>(std::min<size_t>(m.size(), PSoCPeer::kMaxMessageWords));
        for (uint32_t i = 0; i < n; ++i) reg(PSoCSlots + SlotBytes * w + 4 * i) = m[i];
        // The largest count, 30, still fits the five count bits and gives 0x3E.
        reg(PSoCSlotStates + 4 * w) = 0x20 | n;
        reg(PSoCWriteIndex) = (w + 1) % 8;
    }
}

std::vector<RegisterAccess> SimulatedPCIeUnit::accessLog() const {
    std::lock_guard lock(mutex_);
    return {log_.begin(), log_.end()};
}

void SimulatedPCIeUnit::clearAccessLog() {
    std::lock_guard lock(mutex_);
    log_.clear();
}

void SimulatedPCIeUnit::setAccessLogging(bool on) {
    std::lock_guard lock(mutex_);
    logging_ = on;
    // Switching logging off also discards what was recorded so far.
    if (!on) log_.clear();
}

std::vector<uint32_t> SimulatedPCIeUnit::writesTo(uint32_t offset) const {
    std::lock_guard lock(mutex_);
    std::vector<uint32_t> out;
    for (const auto& a : log_) {
        if (a.kind == RegisterAccess::Write && a.offset == offset) out.push_back(a.value);
    }
    return out;
}

// Returns the stored word, rounding the offset down to its register. Bits that readLocked
// computes, such as I2C busy or the core clock, do not appear, and it works while the unit is
// unplugged.
uint32_t SimulatedPCIeUnit::peek(uint32_t offset) const {
    std::lock_guard lock(mutex_);
    return offset < Bar0Length ? reg(offset & ~3u) : 0xFFFFFFFFu;
}

// Bypasses writeLocked, so read-only registers can be set and a poked doorbell bit does not start
// the PSoC.
void SimulatedPCIeUnit::poke(uint32_t offset, uint32_t value) {
    std::lock_guard lock(mutex_);
    if (offset < Bar0Length) reg(offset & ~3u) = value;
    if (offset == General || offset == Interrupt) updateEnginesLocked();
}

void SimulatedPCIeUnit::setPSoCConsuming(bool on) {
    std::lock_guard lock(mutex_);
    psocConsuming_ = on;
    // Picks up a doorbell that rang while the PSoC was off, since the host will not necessarily
    // ring again.
    if (on && (reg(General) & kDoorbellBit) && !doorbellPending_) {
        doorbellPending_ = true;
        queue_->after(kPSoCLatency, [this] { consumeHostRing(); });
    }
}

void SimulatedPCIeUnit::setHardwareMeters(uint32_t meters) {
    std::lock_guard lock(mutex_);
    hardwareMeters_ = meters;
}

void SimulatedPCIeUnit::setPSoCImmediate(bool on) {
    std::lock_guard lock(mutex_);
    psocImmediate_ = on;
}

void SimulatedPCIeUnit::sendToHost(const MessageWords& message) {
    std::lock_guard lock(mutex_);
    outbox_.push_back(message);
    flushOutboxLocked();
}

void SimulatedPCIeUnit::changeSettingOnUnit(uint8_t p1, uint8_t p2, uint8_t value) {
    std::lock_guard lock(mutex_);
    outbox_.push_back(psoc_.changeSetting(p1, p2, value));
    flushOutboxLocked();
}

void SimulatedPCIeUnit::restartPSoC() {
    std::lock_guard lock(mutex_);
    psoc_.reset();
    // Drops answers still waiting; messages already placed in the ring remain for the host to
    // read.
    outbox_.clear();
    reg(ExtraStatus) |= 0x3;
}

uint32_t SimulatedPCIeUnit::lastAcknowledgement() const {
    std::lock_guard lock(mutex_);
    return lastAck_;
}

size_t SimulatedPCIeUnit::messagesFromHost() const {
    std::lock_guard lock(mutex_);
    return psoc_.handledMessages();
}

std::vector<uint8_t> SimulatedPCIeUnit::i2cWritten() const {
    std::lock_guard lock(mutex_);
    return i2cWritten_;
}

void SimulatedPCIeUnit::setI2CReadData(std::vector<uint8_t> data) {
    std::lock_guard lock(mutex_);
    i2cReadData_ = std::move(data);
}

// While stuck, a transfer stays busy past its deadline. Once released, it completes at the next
// access to I2CControl.
void SimulatedPCIeUnit::setI2CStuckBusy(bool stuck) {
    std::lock_guard lock(mutex_);
    i2cStuck_ = stuck;
}

void SimulatedPCIeUnit::unplug() {
    std::lock_guard lock(mutex_);
    // Must be set before updateEnginesLocked, which stops both timers because of it. A doorbell
    // task still queued sees it too and takes nothing.
    gone_ = true;
    updateEnginesLocked();
    if (outboxRetry_) outboxRetry_->cancel();
    outboxRetry_.reset();
}

void SimulatedPCIeUnit::replug() {
    std::lock_guard lock(mutex_);
    gone_ = false;
    // Leaves General at 0, so no timer runs until the host sets the run bits again. The PSoC's
    // settings and the access log are kept.
    resetRegistersLocked();
    outbox_.clear();
    updateEnginesLocked();
}

void SimulatedPCIeUnit::setSampleRate(double rate) {
    // A rate outside this range is ignored without notice, and the old one stays in force.
    if (rate < 1000.0 || rate > 768000.0) return;
    std::lock_guard lock(mutex_);
    sampleRate_ = rate;
    // A running timer keeps the period it was created with, so it is replaced: at 96000 Hz the new
    // period is about 85 ms.
    if (audioTimer_) {
        audioTimer_->cancel();
        audioTimer_.reset();
        updateEnginesLocked();
    }
}

double SimulatedPCIeUnit::sampleRate() const {
    std::lock_guard lock(mutex_);
    return sampleRate_;
}

}  // namespace emulator
