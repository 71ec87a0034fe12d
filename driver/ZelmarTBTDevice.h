/*
 * Declares the object that drives one unit, with the state its methods share. startHardware and
 * stopHardware hand the change of run state to the command gate, which runs one action at a time.
 * The channel counts, DMA bus addresses and run flags are kept in memory through a sleep, so that
 * setPowerState can write the registers again on wake when the unit lost its configuration. A user
 * client attaches through updateUserClient and must detach with nullptr before it goes away, since
 * the device holds only a raw pointer to it.
 */
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "driver/ZMMessageBufferFIFO.h"
#include "driver/ZelmarDriverTypes.h"
#include "platform/iokit/IOCommandGate.h"
#include "platform/iokit/IOFilterInterruptEventSource.h"
#include "platform/iokit/IOMemoryDescriptor.h"
#include "platform/iokit/IOPCIDevice.h"
#include "platform/iokit/IOService.h"
#include "platform/iokit/IOTimerEventSource.h"
#include "platform/iokit/IOWorkLoop.h"

class com_zelmarworks_FacChoUserClient;

// The driver's device: one per unit, with one subclass per model. It owns the unit's PCI device
// and register window, the three work loops (generic with the gate, messaging with the 10 ms
// timer, interrupt with the time-stamp MSI), the shared buffers and the message queue.
class com_zelmarworks_FacChoBaseDevice : public platform::IOService {
public:
    using IOReturn = platform::IOReturn;
    using OSObject = platform::OSObject;

    com_zelmarworks_FacChoBaseDevice() = default;
    ~com_zelmarworks_FacChoBaseDevice() override;
    const char* getMetaClassName() const override { return "com_zelmarworks_FacChoBaseDevice"; }

    // Lifecycle and power.
    platform::IOService* probe(platform::IOService* provider, int32_t* score) override;
    // On success the service is registered and under power management; on false the caller only
    // has to let go of the object.
    bool start(platform::IOService* provider) override;
    void stop(platform::IOService* provider) override;
    IOReturn setPowerState(unsigned long powerStateOrdinal, platform::IOService* whatDevice) override;

    // Answers kIOReturnAborted on a detached unit, kIOReturnNoResources without a gate and
    // kIOReturnNoMemory when an audio buffer is missing. A depth of 0 reuses the last one given.
    IOReturn startHardware(uint32_t sampleDepth);
    IOReturn stopHardware();
    // Reads an atomic flag without the gate, so the answer may be out of date by the time the
    // caller acts on it.
    bool isHardwareRunning() const { return _running; }
    // Switches without testing the current state or the buffers. startHardware and stopHardware
    // make those checks and run it on the gate, so go through them.
    void setHardwareRunningState(bool on);
    void updateUserClient(com_zelmarworks_FacChoUserClient* client);
    com_zelmarworks_FacChoUserClient* userClient() const { return _userClient; }

    // Requests of the user client.
    IOReturn processRequest(const Chorale2DriverCommandPacket* packet);
    IOReturn processMiscRequest(const uint32_t* in, uint32_t inWords, uint32_t* out, uint32_t outWords);
    IOReturn accessBar0Register(const uint32_t* in, uint32_t inWords, uint32_t* out, uint32_t outWords);

    // Shared buffers and time stamps.
    std::shared_ptr<platform::IOBufferMemoryDescriptor> getMemoryBuffer(uint32_t type);
    // The caller shares ownership, so the descriptor outlives _deallocateMemoryBuffers for as long
    // as the caller holds it.
    std::shared_ptr<platform::IOBufferMemoryDescriptor> getAudioPlaybackMemoryBuffer() const { return _playbackBuffer; }
    std::shared_ptr<platform::IOBufferMemoryDescriptor> getAudioRecordingMemoryBuffer() const { return _recordBuffer; }
    std::shared_ptr<platform::IOBufferMemoryDescriptor> getAudioTimeStampBuffer() const { return _timeStampBuffer.load(); }
    std::shared_ptr<platform::IOBufferMemoryDescriptor> getAudioMeteringMemoryBuffer() const { return _meterBuffer; }
    void enableTimeStamp(bool on);

    // For an ID of 0x1122334455667788 the high word is 0x11223344 and the low word 0x55667788.
    // Both are 0 until setDeviceUIDRegistryEntry has read the ID.
    uint32_t getFPGAUIDWord(bool low) const { return low ? static_cast<uint32_t>(_uniqueID) : static_cast<uint32_t>(_uniqueID >> 32); }

    // Model-specific behaviour.
    virtual bool _checkDeviceExtraInterruptStatus();
    // The base adds 16 to the sum of both channel counts. The small models answer a constant, and
    // the Chorale class reads the number from the unit, so there it needs working register access.
    virtual uint32_t numberOfHostMeteringChannels();
    // An override has to call the base version before it formats the ID, because the base version
    // is what reads it from the unit.
    virtual void setDeviceUIDRegistryEntry();

    // State, for the user client and for inspection.
    uint32_t outputChannels() const { return _outputChannels; }
    uint32_t inputChannels() const { return _inputChannels; }
    uint32_t meterCount() const { return _meterCount; }
    uint64_t uniqueID() const { return _uniqueID; }
    uint32_t fpgaFirmwareVersion() const { return _fpgaFirmwareVersion; }
    uint32_t msiIndex() const { return _msiIndex; }
    bool isDetached() const { return _detached; }
    bool sneakyMode() const { return _sneakyMode; }
    bool timeStampsEnabled() const { return _timeStampsEnabled; }
    bool restartOnWake() const { return _restartOnWake; }
    ZMMessageBufferFIFO& messageQueue() { return _messageQueue; }
    // Null before start and after stop, so callers test it; the raw pointer carries no ownership.
    platform::IOPCIDevice* pciDevice() const { return _pciDevice.get(); }
    platform::IOTimerEventSource* messagingTimer() const { return _messagingTimer.get(); }
    // Null until _initGenericWorkLoop has run and again after teardown.
    platform::IOCommandGate* commandGate() const { return _commandGate.get(); }

    // Register access (every write is followed by a gated read-back, whose value it answers).
    uint32_t _readRegister(uint32_t offset, bool useGate = true);
    // Pass false for useGate only where the gate cannot be used, as in the first write of
    // _initHardware, which comes before the gate is made.
    uint32_t _writeRegister(uint32_t offset, uint32_t value, bool useGate = true);
    // Static with the owner as first argument, the form a command gate action takes; the values
    // travel by pointer.
    static IOReturn _readRegisterCommandGate(OSObject* owner, platform::IOMemoryMap* base, const uint32_t* offset,
                                             uint32_t* value);
    static IOReturn _writeRegisterCommandGate(OSObject* owner, platform::IOMemoryMap* base, const uint32_t* offset,
                                              const uint32_t* value);

    bool _startDMA(uint32_t type, bool enable);
    bool _registerDMAAddress(uint32_t type, uint64_t address);
    bool _setSampleDepth(uint32_t depth);
    // The size is in samples, not bytes: channels times frames.
    bool _setAudioBufferSize(uint32_t type, uint32_t samples);
    bool _setNumberOfAudioChannels(uint32_t outputs, uint32_t inputs);
    bool _enableMSIInterrupt(uint32_t source, bool enable);
    bool _setMeteringDMATimeHz(uint32_t rate);
    uint32_t _coreFrequencyHz();
    bool _triggerResetPSOCMessageState(bool trigger);
    bool _triggerPSOCMessageAvailableInterrupt(bool trigger);
    bool _readUniqueID(uint64_t* out);
    bool _readFPGAFirmwareVersion(uint32_t* out);

    // Message rings.
    static IOReturn _processRequestCommandGate(OSObject* owner, const Chorale2DriverCommandPacket* packet);
    static void _messagingProtocolTimerHandler(OSObject* owner, platform::IOTimerEventSource* timer);
    bool _sendCommandMessage(const uint32_t* words, uint32_t count);
    bool _readCommandMessage(std::vector<uint32_t>& words);
    void _processPropertyNotificationFromHardware();
    void _actualInitializeMessageBuffer();
    bool _initializeMessageBuffer(bool useGate);
    static IOReturn _initializeMessageBufferCommandGate(OSObject* owner);
    bool _updateMessageSlotState(uint32_t type, uint32_t slot, uint32_t count, bool full);
    bool _readMessageSlotState(uint32_t type, uint32_t slot, uint32_t* count, bool* full);

    // Buffers and interrupt.
    bool _allocateMemoryBuffers(uint32_t inputs, uint32_t outputs);
    bool _allocateDMAMemoryBuffers(uint32_t type, uint32_t bytes);
    void _deallocateMemoryBuffers();
    void _deallocateDMAMemoryBuffers(uint32_t type);
    void _clearMemoryBuffer(uint32_t type);
    static IOReturn _getMemoryBufferCommandGate(OSObject* owner, uint32_t type,
                                                std::shared_ptr<platform::IOBufferMemoryDescriptor>* out);
    uint32_t _findMSIInterruptTypeIndex(uint32_t first);
    bool _initMSIInterrupt();
    void _uninitMSIInterrupt();
    static bool _msiInterruptFilter(OSObject* owner, platform::IOFilterInterruptEventSource* source);
    static void _msiInterruptHandler(OSObject* owner, platform::IOFilterInterruptEventSource* source, int count);
    void _initTimeStamp();
    void _updateTimeStamp(uint64_t hostTime);

    // Misc requests.
    bool _enableRemoteI2C(bool on);
    bool _readDataFromRemoteI2C(uint32_t* out, uint32_t bytes);
    bool _writeDataToRemoteI2C(const uint32_t* in, uint32_t bytes);
    bool _performRemoteI2CTransfer(bool write, uint32_t bytes);
    void _debugPrintFPGARegisters(bool useGate);

    // Lifecycle steps.
    bool _initHardware();
    // Needs no complete setup: it skips the register writes when the window or the gate is
    // missing, so stop and the destructor can both use it.
    void _uninitHardware();
    bool _initGenericWorkLoop();
    void _uninitGenericWorkLoop();
    void _initPowerManagement();
    void _uninitPowerManagement();
    bool _refreshFPGAAudioRegisters();
    // Leaves the buffers and their bus addresses in place, which is what lets
    // _attachDriverToTheUnit register them again without a new allocation.
    void _detachDriverFromTheUnit();
    void _attachDriverToTheUnit();
    bool _startMessagingProtocolTimer(bool on);
    void _setSneakyMode(bool on) { _sneakyMode = on; }
    static IOReturn _startHardwareCommandGate(OSObject* owner);
    static IOReturn _stopHardwareCommandGate(OSObject* owner);

protected:
    // The model class sets these before the base start runs.
    uint32_t _outputChannels = 0;
    // Both counts must stay fixed while the device is started: buffer sizes, DMA lengths and the
    // channel register are derived from them, and a wake computes the register values anew.
    uint32_t _inputChannels = 0;

private:
    // The fields kept for one DMA buffer type (all null for a type without DMA).
    struct DMABufferFields {
        // These point at the device's own members, so code for one buffer type can fill or reset
        // them in place. They own nothing and must not outlive the device.
        std::shared_ptr<platform::IOBufferMemoryDescriptor>* buffer = nullptr;
        std::shared_ptr<platform::IODMACommand>* command = nullptr;
        uint64_t* address = nullptr;
        uint64_t* length = nullptr;
    };
    DMABufferFields _dmaBufferFields(uint32_t type);

    // Read-modify-write of single bits, exclusive with every other register access.
    uint32_t _changeRegisterBits(uint32_t offset, uint32_t set, uint32_t clear);
    void _drainMessageQueue();
    bool _audioBuffersReady() const;
    // Hands a packet to the attached user client; a client being detached waits for it to finish.
    void _notifyUserClient(const Chorale2DriverCommandPacket& packet);
    uint64_t _busAddressOfDMAType(uint32_t dmaType) const;

    // Looked at on each hardware start to decide whether the interrupt is switched on.
    std::atomic<bool> _timeStampsEnabled{true};
    std::shared_ptr<platform::IOPCIDevice> _pciDevice;
    std::shared_ptr<platform::IOWorkLoop> _genericWorkLoop;
    std::shared_ptr<platform::IOWorkLoop> _interruptWorkLoop;
    std::shared_ptr<platform::IOWorkLoop> _messagingWorkLoop;
    // Attached to the generic loop, and removed from it before either of the two is released.
    std::shared_ptr<platform::IOCommandGate> _commandGate;
    // Register access needs this window, so teardown releases it last, after the DMA bits are
    // cleared and the interrupt is gone.
    std::shared_ptr<platform::IOMemoryMap> _bar0Map;
    uint32_t _msiIndex = 0;
    std::shared_ptr<platform::IOFilterInterruptEventSource> _interruptSource;
    std::shared_ptr<platform::IOTimerEventSource> _messagingTimer;
    // Atomic so that the tests for an attached client can read it without the mutex. Writes in
    // updateUserClient take _userClientMutex, which makes a detach wait for a notification in
    // progress.
    std::atomic<com_zelmarworks_FacChoUserClient*> _userClient{nullptr};
    std::mutex _userClientMutex;
    std::shared_ptr<platform::IOBufferMemoryDescriptor> _playbackBuffer;
    std::shared_ptr<platform::IOBufferMemoryDescriptor> _recordBuffer;
    // An atomic shared pointer: a reader loads its own reference and keeps the buffer alive even
    // if the member is replaced meanwhile.
    std::atomic<std::shared_ptr<platform::IOBufferMemoryDescriptor>> _timeStampBuffer;
    std::shared_ptr<platform::IOBufferMemoryDescriptor> _meterBuffer;
    std::shared_ptr<platform::IODMACommand> _recordDMACommand;
    std::shared_ptr<platform::IODMACommand> _playbackDMACommand;
    std::shared_ptr<platform::IODMACommand> _meterDMACommand;
    // An address of 0 means not mapped; code that registers addresses or starts audio tests for
    // it.
    uint64_t _recordBusAddress = 0, _recordBusLength = 0;
    uint64_t _playbackBusAddress = 0, _playbackBusLength = 0;
    uint64_t _meterBusAddress = 0, _meterBusLength = 0;
    // Set on the way into a low power state if audio was running. While it is set, stopping and
    // starting also leave the time-stamp buffer alone.
    std::atomic<bool> _restartOnWake{false};
    // True after power state 1, so the next wake can skip writing the audio registers; start sets
    // it to false.
    std::atomic<bool> _configKept{false};
    // Changed by setHardwareRunningState on the gate, and read from other threads without it.
    std::atomic<bool> _running{false};
    // While set, startHardware is refused and a wake does not restart DMA.
    std::atomic<bool> _detached{false};
    std::atomic<bool> _sneakyMode{true};
    uint64_t _uniqueID = 0;
    // Published as a property. The DMA sizes use FRAMES_PER_BUFFER itself, so changing this field
    // alone would not resize them.
    uint32_t _framesPerBuffer = FRAMES_PER_BUFFER;
    uint32_t _fpgaFirmwareVersion = 0;
    // The last depth asked for. It is 0 until a caller names one, and until then the register
    // keeps the 32 set by _initHardware.
    uint32_t _sampleDepth = 0;
    // Written to the high half of the host meter register when the registers are refreshed.
    uint32_t _meterCount = 0;
    ZMMessageBufferFIFO _messageQueue;
    std::mutex _i2cMutex;  // one remote I2C transfer at a time: they share the window and control word
};
