// The base device: start and stop, hardware run state, power states, detach and attach.
#include "driver/ZelmarTBTDevice.h"

#include <cstdio>
#include <cstring>

#include "driver/ZelmarTBTUserClient.h"
#include "platform/iokit/IOKitEnvironment.h"

using namespace platform;

namespace {
// The index in this table is the ordinal that setPowerState receives: 0 is off, 1 keeps the
// configuration, 2 is fully usable. Reordering the rows would change what each branch there means.
const IOPMPowerState kPowerStates[3] = {
    {1, 0, kIOPMPowerOff, kIOPMPowerOff},
    {1, kIOPMConfigRetained, kIOPMConfigRetained, kIOPMConfigRetained},
    {1, kIOPMDeviceUsable | kIOPMPowerOn, kIOPMPowerOn, kIOPMPowerOn},
};
constexpr int kDriverVersion[3] = {0, 8, 0};
}  // namespace

com_zelmarworks_FacChoBaseDevice::~com_zelmarworks_FacChoBaseDevice() {
    // A device that was never stopped still lets go of its loops before its members go away.
    if (_pciDevice) _uninitHardware();
}

IOService* com_zelmarworks_FacChoBaseDevice::probe(IOService*, int32_t*) { return this; }

// Brings the unit up in a fixed order: PCI device, register window, hardware, then power
// management and properties. A failure at the window or the hardware drops what was taken, and the
// null _pciDevice then keeps the destructor from tearing down again.
bool com_zelmarworks_FacChoBaseDevice::start(IOService* provider) {
    if (!IOService::start(provider)) return false;
    _meterCount = 0;
    _timeStampsEnabled = true;
    auto* pci = OSDynamicCast<IOPCIDevice>(provider);
    if (pci == nullptr) return false;
    // A strong reference, so the PCI device stays alive until stop or the destructor lets it go.
    _pciDevice = std::static_pointer_cast<IOPCIDevice>(pci->shared_from_this());
    _configKept = false;

    _bar0Map = _pciDevice->mapDeviceMemoryWithRegister(kIOPCIConfigBaseAddress0);
    if (!_bar0Map) {
        IOLog("FacCho:[ERROR] Unable to map device memory Bar 0\n");
        _pciDevice.reset();
        return false;
    }
    // Memory decoding lets the unit answer register accesses and bus mastering lets it do DMA;
    // _initHardware relies on both.
    _pciDevice->setMemoryEnable(true);
    _pciDevice->setBusMasterEnable(true);

    // With no client attached yet, _initHardware passes false for the meter DMA.
    _userClient = nullptr;
    _framesPerBuffer = FRAMES_PER_BUFFER;
    _msiIndex = _findMSIInterruptTypeIndex(0);
    _running = false;
    _restartOnWake = false;
    _detached = false;
    _sneakyMode = true;
    _fpgaFirmwareVersion = 0;

    if (!_initHardware()) {
        _bar0Map.reset();
        _pciDevice.reset();
        return false;
    }
    registerService();
    _initPowerManagement();
    _messageQueue.setResume(true);
    setDeviceUIDRegistryEntry();
    setProperty("Number of Output Channels", _outputChannels, 32);
    setProperty("Number of Input Channels", _inputChannels, 32);
    setProperty("Buffer Frame Size", _framesPerBuffer, 32);
    char version[32];
    std::snprintf(version, sizeof version, "v%d.%d.%d", kDriverVersion[0], kDriverVersion[1], kDriverVersion[2]);
    setProperty("Version", version);
    return true;
}

// Each failure path undoes the steps already taken, the latest first, so start has only the
// register window and the PCI reference left to drop.
bool com_zelmarworks_FacChoBaseDevice::_initHardware() {
    if (!_pciDevice) return false;
    _readFPGAFirmwareVersion(&_fpgaFirmwareVersion);
    // The gate does not exist yet: this one write goes to the unit directly.
    _writeRegister(BAR0_REGISTER_I2C_CONTROL, 0, false);
    if (!_initGenericWorkLoop()) {
        _uninitGenericWorkLoop();
        return false;
    }
    // The result is not tested: without audio buffers the driver still starts, and startHardware
    // answers kIOReturnNoMemory instead.
    _allocateMemoryBuffers(_inputChannels, _outputChannels);
    _initializeMessageBuffer(true);
    if (!_initMSIInterrupt()) {
        _uninitMSIInterrupt();
        _deallocateMemoryBuffers();
        _uninitGenericWorkLoop();
        return false;
    }
    _setNumberOfAudioChannels(_outputChannels, _inputChannels);
    // The register takes the depth minus one, so 31 stands for 32.
    _writeRegister(BAR0_REGISTER_SAMPLEDEPTH, 31);
    // Sizes count samples over all channels: FacetA gets 24 * FRAMES_PER_BUFFER for playback and
    // 14 * FRAMES_PER_BUFFER for record.
    _setAudioBufferSize(eChorale2DriverDMAType_Playback, _outputChannels * FRAMES_PER_BUFFER);
    _setAudioBufferSize(eChorale2DriverDMAType_Record, _inputChannels * FRAMES_PER_BUFFER);
    _startDMA(eChorale2DriverDMAType_Meters, _userClient.load() != nullptr);
    return true;
}

bool com_zelmarworks_FacChoBaseDevice::_initGenericWorkLoop() {
    bool ok = false;
    _genericWorkLoop = IOWorkLoop::workLoop("FacCho generic");
    if (_genericWorkLoop) {
        _commandGate = IOCommandGate::commandGate(this);
        ok = _commandGate && _genericWorkLoop->addEventSource(_commandGate) == kIOReturnSuccess;
    }
    _messagingWorkLoop = IOWorkLoop::workLoop("FacCho messaging");
    if (_messagingWorkLoop) {
        _messagingTimer = IOTimerEventSource::timerEventSource(this, &_messagingProtocolTimerHandler);
        if (_messagingTimer) {
            // A timer that exists but cannot be added to its loop is the one messaging failure
            // that fails the whole setup; _initHardware then cleans up the parts already made.
            if (_messagingWorkLoop->addEventSource(_messagingTimer) != kIOReturnSuccess) return false;
            _messagingTimer->enable();
            _messagingTimer->setTimeoutUS(MESSAGING_TIMER_US);
        }
    }
    // Without the messaging loop or its timer the driver runs on, without messaging.
    return ok;
}

// Each step checks its pointer, so this also cleans up a setup that stopped half way, and a second
// call finds nothing to do. Event sources leave their loop before the loop is released.
void com_zelmarworks_FacChoBaseDevice::_uninitGenericWorkLoop() {
    if (_messagingTimer) {
        _messagingTimer->cancelTimeout();
        _messagingTimer->disable();
        if (_messagingWorkLoop) _messagingWorkLoop->removeEventSource(_messagingTimer);
        _messagingTimer.reset();
    }
    _messagingWorkLoop.reset();
    if (_commandGate && _genericWorkLoop) _genericWorkLoop->removeEventSource(_commandGate);
    _commandGate.reset();
    _genericWorkLoop.reset();
}

// Runs after _initHardware, because registering lets the power manager call setPowerState, which
// works on the registers, the gate and the timer made there.
void com_zelmarworks_FacChoBaseDevice::_initPowerManagement() {
    PMinit();
    _pciDevice->joinPMtree(this);
    registerPowerDriver(this, kPowerStates, 3);
}

void com_zelmarworks_FacChoBaseDevice::_uninitPowerManagement() { PMstop(); }

void com_zelmarworks_FacChoBaseDevice::stop(IOService* provider) {
    _uninitHardware();
    PMstop();
    // The null pointer also marks the teardown as done: the destructor calls _uninitHardware only
    // while _pciDevice is set.
    _pciDevice.reset();
    IOService::stop(provider);
}

void com_zelmarworks_FacChoBaseDevice::_uninitHardware() {
    // The unit is quieted while the window and the gate still exist. DMA has to stop before the
    // buffers are released below, or the unit could go on writing samples into freed memory.
    if (_bar0Map && _commandGate) {
        _changeRegisterBits(BAR0_REGISTER_GENERAL, 0, GENERAL_PLAYBACK_DMA_RUN);
        _changeRegisterBits(BAR0_REGISTER_GENERAL, 0, GENERAL_RECORD_DMA_RUN);
        _changeRegisterBits(BAR0_REGISTER_GENERAL, 0, GENERAL_METER_DMA_RUN);
        _writeRegister(BAR0_REGISTER_OUTPUT_AUDIO_BUFFER_SIZE, 0);
        _writeRegister(BAR0_REGISTER_INPUT_AUDIO_BUFFER_SIZE, 0);
        _enableMSIInterrupt(2, false);
        _readRegister(BAR0_REGISTER_STATUS);
    }
    _deallocateMemoryBuffers();
    _uninitMSIInterrupt();
    _uninitGenericWorkLoop();
    _bar0Map.reset();
}

IOReturn com_zelmarworks_FacChoBaseDevice::startHardware(uint32_t sampleDepth) {
    if (_detached) {
        IOLog("FacCho:[ERROR] Device needs to be hotplugged\n");
        return kIOReturnAborted;
    }
    // The local copy keeps the gate alive through runAction even if the member is reset meanwhile.
    auto gate = _commandGate;
    if (!gate) return kIOReturnNoResources;
    // Audio DMA into a buffer that was never allocated would aim the unit at bus address 0.
    if (!_audioBuffersReady()) return kIOReturnNoMemory;
    // A depth of 0 means "as before", which is how setPowerState restarts audio after sleep.
    if (sampleDepth != 0) _sampleDepth = sampleDepth;
    const uint32_t depth = _sampleDepth;
    // Depths 1 to 64 are written minus one, so 24 becomes 23. For other values the write is
    // skipped and the register keeps what it held.
    if (depth <= 64 && depth != 0) _writeRegister(BAR0_REGISTER_SAMPLEDEPTH, depth - 1);
    // The action's result is dropped, so a device that was already running answers success too.
    gate->runAction([](OSObject* owner) { return _startHardwareCommandGate(owner); });
    return kIOReturnSuccess;
}

// A bus address of 0 means that no buffer was mapped for DMA; audio needs both directions, even if
// a caller wants only one.
bool com_zelmarworks_FacChoBaseDevice::_audioBuffersReady() const {
    return _playbackBusAddress != 0 && _recordBusAddress != 0;
}

// Unlike startHardware this does not look at _detached, so audio can still be stopped on a
// detached unit.
IOReturn com_zelmarworks_FacChoBaseDevice::stopHardware() {
    auto gate = _commandGate;
    if (!gate) return kIOReturnNoResources;
    gate->runAction([](OSObject* owner) { return _stopHardwareCommandGate(owner); });
    return kIOReturnSuccess;
}

IOReturn com_zelmarworks_FacChoBaseDevice::_startHardwareCommandGate(OSObject* owner) {
    auto* self = OSDynamicCast<com_zelmarworks_FacChoBaseDevice>(owner);
    // The flag is tested on the gate, so two starts that arrive together switch the hardware on
    // once; the second finds _running set and does nothing.
    if (self && !self->_running) self->setHardwareRunningState(true);
    return kIOReturnSuccess;
}

IOReturn com_zelmarworks_FacChoBaseDevice::_stopHardwareCommandGate(OSObject* owner) {
    auto* self = OSDynamicCast<com_zelmarworks_FacChoBaseDevice>(owner);
    if (self && self->_running) self->setHardwareRunningState(false);
    return kIOReturnSuccess;
}

void com_zelmarworks_FacChoBaseDevice::setHardwareRunningState(bool on) {
    _running = on;
    _clearMemoryBuffer(eChorale2DriverMemoryBufferType_Playback);
    _clearMemoryBuffer(eChorale2DriverMemoryBufferType_Record);
    if (on) {
        // The limit is in nanoseconds: bus stalls are held to 10 microseconds while audio streams,
        // and the 0 below lifts the limit again.
        requireMaxBusStall(10000);
    } else {
        requireMaxBusStall(0);
        // DMA is still running during these 50 ms, with the playback buffer already cleared; the
        // run bits drop only afterwards. On the gate, other gated work waits for that time.
        IOSleep(50);
    }
    if (on) {
        _changeRegisterBits(BAR0_REGISTER_GENERAL,
                            GENERAL_PLAYBACK_DMA_ENABLE | GENERAL_PLAYBACK_DMA_RUN | GENERAL_RECORD_DMA_ENABLE |
                                GENERAL_RECORD_DMA_RUN,
                            0);
        _enableMSIInterrupt(2, _timeStampsEnabled);
    } else {
        _changeRegisterBits(BAR0_REGISTER_GENERAL, 0, GENERAL_PLAYBACK_DMA_RUN | GENERAL_RECORD_DMA_RUN);
        _enableMSIInterrupt(2, false);
    }
    if (_timeStampBuffer.load()) {
        _clearMemoryBuffer(eChorale2DriverMemoryBufferType_Playback);
        _clearMemoryBuffer(eChorale2DriverMemoryBufferType_Record);
        // Time stamps are kept across a sleep. setPowerState sets _restartOnWake before it stops
        // running audio and clears it only after the restart, so neither the stop nor the start
        // wipes them.
        if (!_restartOnWake) _clearMemoryBuffer(eChorale2DriverMemoryBufferType_TimeStamp);
    }
}

IOReturn com_zelmarworks_FacChoBaseDevice::setPowerState(unsigned long index, IOService*) {
    if (index == 0 || index == 1) {
        // Remembers whether the registers survive: waking from 1 skips the refresh below, waking
        // from 0 writes them again.
        _configKept = index == 1;
        _changeRegisterBits(BAR0_REGISTER_GENERAL, 0, GENERAL_METER_DMA_RUN);
        // The wait comes before the timer is cancelled, so the messaging loop is still at work
        // during it.
        _messageQueue.waitToConsume();
        if (_messagingTimer) {
            _messagingTimer->cancelTimeout();
            _messagingTimer->disable();
        }
        // Taken before the stop, which clears _running; read afterwards it would be false and
        // audio would not come back on wake.
        _restartOnWake = _running.load();
        if (auto gate = _commandGate) gate->runAction([](OSObject* owner) { return _stopHardwareCommandGate(owner); });
    } else if (index == 2) {
        if (!_configKept) _refreshFPGAAudioRegisters();
        _messageQueue.setResume(true);
        // A detached unit gets no meter DMA, messaging timer or audio restart on wake.
        if (_detached) return kIOPMAckImplied;
        _startDMA(eChorale2DriverDMAType_Meters, _userClient.load() != nullptr);
        if (_messagingTimer) {
            _messagingTimer->enable();
            _messagingTimer->setTimeoutUS(MESSAGING_TIMER_US);
        }
        _clearMemoryBuffer(eChorale2DriverMemoryBufferType_Playback);
        _clearMemoryBuffer(eChorale2DriverMemoryBufferType_Record);
        if (_restartOnWake) {
            // The flag must stay set until startHardware returns, because setHardwareRunningState
            // reads it to keep the time stamps.
            startHardware(0);
            _restartOnWake = false;
        }
    }
    return kIOPMAckImplied;
}

bool com_zelmarworks_FacChoBaseDevice::_refreshFPGAAudioRegisters() {
    _setNumberOfAudioChannels(_outputChannels, _inputChannels);
    // The driver's meter count goes in the high half: 48 meters are written as 0x00300000.
    _writeRegister(BAR0_REGISTER_NUM_HOST_METERS, _meterCount << 16);
    // An address of 0 belongs to a buffer that was never mapped, so it is not handed to the unit.
    if (_meterBusAddress) _registerDMAAddress(eChorale2DriverDMAType_Meters, _meterBusAddress);
    if (_playbackBusAddress) _registerDMAAddress(eChorale2DriverDMAType_Playback, _playbackBusAddress);
    if (_recordBusAddress) _registerDMAAddress(eChorale2DriverDMAType_Record, _recordBusAddress);
    _setNumberOfAudioChannels(_outputChannels, _inputChannels);
    // Puts the depth back to 32, the value of _initHardware. If audio restarts, startHardware(0)
    // writes the remembered depth over it, for example 23 for a depth of 24.
    _writeRegister(BAR0_REGISTER_SAMPLEDEPTH, 31);
    _setAudioBufferSize(eChorale2DriverDMAType_Playback, _outputChannels * FRAMES_PER_BUFFER);
    _setAudioBufferSize(eChorale2DriverDMAType_Record, _inputChannels * FRAMES_PER_BUFFER);
    _writeRegister(BAR0_REGISTER_SAMPLEDEPTH, 31);
    return true;
}

void com_zelmarworks_FacChoBaseDevice::_detachDriverFromTheUnit() {
    // Set first, so that a startHardware call arriving during the detach is turned away.
    _detached = true;
    _changeRegisterBits(BAR0_REGISTER_GENERAL, 0, GENERAL_METER_DMA_RUN);
    if (auto gate = _commandGate) gate->runAction([](OSObject* owner) { return _stopHardwareCommandGate(owner); });
    // The addresses are zeroed only after the meter and audio DMA were stopped; a transfer still
    // running would be aimed at bus address 0.
    for (uint32_t offset : {BAR0_REGISTER_METER_ADDRESS_LOW, BAR0_REGISTER_METER_ADDRESS_HIGH,
                            BAR0_REGISTER_OUTPUT_AUDIO_ADDRESS_LOW, BAR0_REGISTER_OUTPUT_AUDIO_ADDRESS_HIGH,
                            BAR0_REGISTER_INPUT_AUDIO_ADDRESS_LOW, BAR0_REGISTER_INPUT_AUDIO_ADDRESS_HIGH})
        _writeRegister(offset, 0);
}

// Hands the kept bus addresses back to the unit and restarts the meters for an attached client.
// Audio stays stopped until startHardware is called, which works again once _detached is false.
void com_zelmarworks_FacChoBaseDevice::_attachDriverToTheUnit() {
    _detached = false;
    if (_meterBusAddress) _registerDMAAddress(eChorale2DriverDMAType_Meters, _meterBusAddress);
    if (_playbackBusAddress) _registerDMAAddress(eChorale2DriverDMAType_Playback, _playbackBusAddress);
    if (_recordBusAddress) _registerDMAAddress(eChorale2DriverDMAType_Record, _recordBusAddress);
    _startDMA(eChorale2DriverDMAType_Meters, _userClient.load() != nullptr);
}

void com_zelmarworks_FacChoBaseDevice::updateUserClient(com_zelmarworks_FacChoUserClient* client) {
    {
        // The user client is not retained: once this returns, no notification is still on its way to
        // the previous one.
        std::lock_guard lock(_userClientMutex);
        _userClient = client;
    }
    if (client) {
        _initializeMessageBuffer(false);
        _startDMA(eChorale2DriverDMAType_Meters, true);
    } else {
        // Meter data is wanted only while a client is attached, so its DMA stops with the last
        // one.
        _changeRegisterBits(BAR0_REGISTER_GENERAL, 0, GENERAL_METER_DMA_RUN);
    }
}

bool com_zelmarworks_FacChoBaseDevice::_startMessagingProtocolTimer(bool on) {
    if (!_messagingTimer) return false;
    if (on) {
        _messagingTimer->enable();
        _messagingTimer->setTimeoutUS(MESSAGING_TIMER_US);
    } else {
        _messagingTimer->cancelTimeout();
        _messagingTimer->disable();
    }
    return true;
}

// With 24 outputs and 14 inputs this gives 24 + 14 + 16 = 54. The four model classes override it,
// so FacetA answers 48 instead.
uint32_t com_zelmarworks_FacChoBaseDevice::numberOfHostMeteringChannels() { return _outputChannels + _inputChannels + 16; }

void com_zelmarworks_FacChoBaseDevice::setDeviceUIDRegistryEntry() {
    _readUniqueID(&_uniqueID);
    setProperty("Hardware UID", _uniqueID, 64);
}
