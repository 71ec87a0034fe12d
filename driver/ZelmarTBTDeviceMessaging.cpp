// The PSoC message rings: requests into the host-to-PSoC ring, notifications out of the
// PSoC-to-host ring, and the PSoC's extra status word, all driven by the 10 ms messaging timer.
#include <algorithm>
#include <cstring>

#include "driver/ZelmarTBTDevice.h"
#include "driver/ZelmarTBTUserClient.h"
#include "platform/iokit/IOKitEnvironment.h"

using namespace platform;

// Carries messages between the user client and the PSoC through two rings of register slots. A
// request is turned into a message inside the command gate and queued; the timer handler moves
// queued messages into the outgoing ring, then reads the incoming ring and passes the decoded
// entries to the user client. Before either step it checks the status word, which can end the
// timer or reset the rings. Both rings work alike: the writer fills a slot, marks it full and
// advances the write index, and the reader empties it and advances the read index.
IOReturn com_zelmarworks_FacChoBaseDevice::processRequest(const Chorale2DriverCommandPacket* packet) {
    auto gate = _commandGate;
    if (!gate) return kIOReturnSuccess;
    return gate->runAction([&](OSObject* owner) { return _processRequestCommandGate(owner, packet); });
}

// Builds a message of 8 header bytes and one entry at byte 8, then hands it to the queue. Commands
// other than 1 to 4 are refused. A message counts as accepted once it is queued; the timer sends
// it later.
IOReturn com_zelmarworks_FacChoBaseDevice::_processRequestCommandGate(OSObject* owner,
                                                                      const Chorale2DriverCommandPacket* packet) {
    auto* self = OSDynamicCast<com_zelmarworks_FacChoBaseDevice>(owner);
    if (self == nullptr) return kIOReturnSuccess;
    if (packet == nullptr) return kIOReturnBadArgument;
    if (packet->command == 0 || packet->command > 4) return kIOReturnError;

    uint8_t message[120] = {};
    std::memcpy(message, packet->header, 8);
    uint32_t size = 12;
    switch (packet->command) {
        case 1:
            message[8] = 1;
            message[9] = packet->param1;
            message[10] = packet->param2;
            message[11] = packet->data[0];
            break;
        case 2: {
            // A message holds at most 29 words: 13 bytes of header and entry start leave 103 data bytes.
            const uint32_t maxLength = HOST_TO_PSOC_MAX_WORDS * 4 - 13;
            if (packet->length > maxLength) return kIOReturnBadArgument;
            message[8] = 2;
            message[9] = packet->param1;
            message[10] = packet->param2;
            message[11] = packet->param3;
            message[12] = packet->length;
            std::memcpy(message + 13, packet->data, packet->length);
            // Rounded up to whole words, since the slots are written word by word, with zeros as
            // padding: 5 data bytes give 13 + 5 = 18, sent as 20. The limit of 103 gives 116,
            // which still fits the 120-byte message.
            size = (13 + packet->length + 3) / 4 * 4;
            break;
        }
        case 3:
            std::memcpy(message + 8, &packet->command, 4);
            break;
        case 4:
            message[8] = 4;
            break;
    }
    auto* node = new ZMMessageBufferNode(message, size);
    if (!self->_messageQueue.enqueueNode(node)) {
        // The queue takes ownership only if it accepts the node; a refused one is freed here and
        // the caller sees busy.
        delete node;
        return kIOReturnBusy;
    }
    return kIOReturnSuccess;
}

// The timer fires once per setTimeoutUS, so each path that is to keep messaging alive must arm it
// again.
void com_zelmarworks_FacChoBaseDevice::_messagingProtocolTimerHandler(OSObject* owner, IOTimerEventSource* timer) {
    auto* self = OSDynamicCast<com_zelmarworks_FacChoBaseDevice>(owner);
    if (self == nullptr) {
        if (timer) timer->setTimeoutUS(MESSAGING_TIMER_US);
        return;
    }
    // The unit is gone: the timer stops for good.
    if (!self->_checkDeviceExtraInterruptStatus()) return;

    ZMMessageBufferFIFO& queue = self->_messageQueue;
    for (uint32_t posted = 0; posted < MESSAGE_POSTS_PER_TICK; ++posted) {
        // The lock stays on from the look at the head until the node is popped. A break leaves it
        // set, and the call after the loop releases it.
        queue.setConsumingLock(true);
        ZMMessageBufferNode* node = queue.frontNode();
        if (node == nullptr) break;
        std::vector<uint32_t> words(node->getMessageBufferSize() / 4);
        std::memcpy(words.data(), node->getMessageBuffer(), words.size() * 4);
        // A node is removed only after the send reports success, so a full ring leaves it at the
        // head for the next tick and the order is kept.
        if (!self->_sendCommandMessage(words.data(), static_cast<uint32_t>(words.size()))) break;
        queue.popFrontNode();
        delete node;
        queue.setConsumingLock(false);
    }
    queue.setConsumingLock(false);

    self->_processPropertyNotificationFromHardware();
    if (timer) timer->setTimeoutUS(MESSAGING_TIMER_US);
}

bool com_zelmarworks_FacChoBaseDevice::_sendCommandMessage(const uint32_t* words, uint32_t count) {
    if (count > HOST_TO_PSOC_MAX_WORDS || (words == nullptr && count > 0)) return false;
    uint32_t w = 0, next = 0;
    // One slot stays unused so that equal indices mean empty. If the next index meets the read
    // index, the ring is looked at once more before giving up, as the PSoC may just have freed a
    // slot.
    for (int look = 0; look < 2; ++look) {
        w = _readRegister(HOST_TO_PSOC_WRITE_INDEX);
        // The unit does not answer: the message counts as delivered and is dropped.
        if (w > MESSAGE_SLOT_COUNT) return true;
        const uint32_t r = _readRegister(HOST_TO_PSOC_READ_INDEX);
        next = (w + 1) % MESSAGE_SLOT_COUNT;
        if (next != r) break;
        if (look == 1) return false;
    }
    if (w == MESSAGE_SLOT_COUNT) return false;
    for (uint32_t i = 0; i < count; ++i) _writeRegister(HOST_TO_PSOC_SLOTS + MESSAGE_SLOT_BYTES * w + 4 * i, words[i]);
    // The words come first, then the full mark, then the index, then the interrupt, so the PSoC is
    // not pointed at a slot that is still being filled.
    _updateMessageSlotState(eChorale2DriverMessageSlotType_HostToPSoC, w, count, true);
    _writeRegister(HOST_TO_PSOC_WRITE_INDEX, next);
    _triggerPSOCMessageAvailableInterrupt(true);
    return true;
}

bool com_zelmarworks_FacChoBaseDevice::_readCommandMessage(std::vector<uint32_t>& words) {
    const uint32_t w = _readRegister(PSOC_TO_HOST_WRITE_INDEX);
    if (w > MESSAGE_SLOT_COUNT) return false;
    const uint32_t r = _readRegister(PSOC_TO_HOST_READ_INDEX);
    if (r > MESSAGE_SLOT_COUNT) return false;
    if (w == r || r == MESSAGE_SLOT_COUNT) return false;
    uint32_t n = 0;
    bool full = false;
    _readMessageSlotState(eChorale2DriverMessageSlotType_PSoCToHost, r, &n, &full);
    // An advanced index is not enough: until the full mark shows, the slot is left alone and can
    // be tried again on a later call.
    if (!full) return false;
    n = std::min(n, PSOC_TO_HOST_MAX_WORDS);
    words.assign(n, 0);
    for (uint32_t i = 0; i < n; ++i) words[i] = _readRegister(PSOC_TO_HOST_SLOTS + MESSAGE_SLOT_BYTES * r + 4 * i);
    // The slot is consumed even when it holds no words, so an empty full slot cannot be read forever.
    _writeRegister(PSOC_TO_HOST_SLOT_STATES + 4 * r, 0);
    _writeRegister(PSOC_TO_HOST_READ_INDEX, (r + 1) % MESSAGE_SLOT_COUNT);
    return true;
}

void com_zelmarworks_FacChoBaseDevice::_processPropertyNotificationFromHardware() {
    std::vector<uint32_t> words;
    // At most one pass over the ring per call: the PSoC cannot keep the timer here.
    for (uint32_t taken = 0; taken < MESSAGE_SLOT_COUNT && _readCommandMessage(words); ++taken) {
        const uint32_t n = static_cast<uint32_t>(words.size());
        auto byteAt = [&](uint32_t wordIndex, uint32_t byte) {
            // Byte 0 is the lowest byte of a word: in 0x44332211 it is 0x11 and byte 3 is 0x44. An
            // index above 3 moves on to later words.
            return static_cast<uint8_t>(words[wordIndex + byte / 4] >> (8 * (byte % 4)));
        };
        // Words 0 and 1 are the header, shared by all entries of the message, so a message of two
        // words or fewer yields no notification.
        uint32_t i = 2;
        while (i < n) {
            Chorale2DriverCommandPacket packet{};
            std::memcpy(packet.header, words.data(), 8);
            const uint8_t command = byteAt(i, 0);
            packet.command = command;
            packet.param1 = byteAt(i, 1);
            packet.param2 = byteAt(i, 2);
            if (command == 1) {
                packet.length = 1;
                packet.data[0] = byteAt(i, 3);
                i += 1;
            } else if (command == 2 && (n - i) * 4 >= 5) {
                packet.param3 = byteAt(i, 3);
                const uint32_t length = std::min<uint32_t>(byteAt(i, 4), NOTIFICATION_MAX_DATA);
                // Five bytes precede the data, and entries start on word boundaries: 6 data bytes
                // give (5 + 6 + 3) / 4 = 3 words, so the next entry begins 3 words on.
                const uint32_t entryWords = (5 + length + 3) / 4;
                if (entryWords > n - i) {
                    // The entry claims more data than its message holds: the rest is malformed.
                    IOLog("FacCho:[ERROR] _processPropertyNotificationFromHardware message error, cmd:%x, word offset:%d\n",
                          command, static_cast<int>(i));
                    break;
                }
                packet.length = static_cast<uint8_t>(length);
                for (uint32_t b = 0; b < length; ++b) packet.data[b] = byteAt(i, 5 + b);
                i += entryWords;
            } else {
                IOLog("FacCho:[ERROR] _processPropertyNotificationFromHardware message error, cmd:%x, word offset:%d\n",
                      command, static_cast<int>(i));
                break;
            }
            _notifyUserClient(packet);
        }
    }
}

bool com_zelmarworks_FacChoBaseDevice::_checkDeviceExtraInterruptStatus() {
    const uint32_t status = _readRegister(PSOC_EXTRA_STATUS);
    if (status == 0) return true;
    // All ones is what a PCI read returns when the device no longer answers. Waiting messages are
    // freed, and false tells the timer handler not to arm itself again.
    if (status == 0xFFFFFFFFu) {
        _drainMessageQueue();
        return false;
    }
    _writeRegister(PSOC_EXTRA_STATUS, 0);
    if (status & 0x2) _writeRegister(PSOC_ACKNOWLEDGE, PSOC_ACKNOWLEDGEMENT_WORD);
    // This bit leads to a reset of the message rings, which also drops queued requests; the user
    // client hears of it as command 5. Meter DMA is switched on again only while a client is
    // attached.
    if (status & 0x1) {
        _sneakyMode = false;
        _initializeMessageBuffer(true);
        Chorale2DriverCommandPacket restart{};
        restart.command = 5;
        _notifyUserClient(restart);
        _refreshFPGAAudioRegisters();
        _startDMA(eChorale2DriverDMAType_Meters, _userClient.load() != nullptr);
    }
    return true;
}

void com_zelmarworks_FacChoBaseDevice::_notifyUserClient(const Chorale2DriverCommandPacket& packet) {
    std::lock_guard lock(_userClientMutex);
    if (auto* client = _userClient.load()) client->sendPropertyChangeNotification(packet);
}

void com_zelmarworks_FacChoBaseDevice::_drainMessageQueue() {
    // A paused queue shows no head, so nothing is taken from it.
    for (uint32_t i = 0; i <= ZMMessageBufferFIFO::kCapacity; ++i) {
        ZMMessageBufferNode* node = _messageQueue.frontNode();
        if (node == nullptr) break;
        _messageQueue.popFrontNode();
        delete node;
    }
}

void com_zelmarworks_FacChoBaseDevice::_actualInitializeMessageBuffer() {
    for (uint32_t slot = 0; slot < MESSAGE_SLOT_COUNT; ++slot)
        _updateMessageSlotState(eChorale2DriverMessageSlotType_HostToPSoC, slot, 0, false);
    _writeRegister(HOST_TO_PSOC_WRITE_INDEX, 0);
    _writeRegister(HOST_TO_PSOC_READ_INDEX, 0);
    _writeRegister(PSOC_TO_HOST_WRITE_INDEX, 0);
    _writeRegister(PSOC_TO_HOST_READ_INDEX, 0);
    _writeRegister(PSOC_EXTRA_STATUS, 0);
    _writeRegister(PSOC_ACKNOWLEDGE, 0);
    _drainMessageQueue();
    // The indices are zeroed and old messages dropped before the PSoC is told to reset its own
    // message state, so that both sides can start from index 0.
    _triggerResetPSOCMessageState(true);
}

bool com_zelmarworks_FacChoBaseDevice::_initializeMessageBuffer(bool useGate) {
    // Without the gate the caller must itself make sure that nothing else touches the rings. When
    // the gate is asked for but missing, the result is false and nothing is reset.
    if (!useGate) {
        _actualInitializeMessageBuffer();
        return true;
    }
    auto gate = _commandGate;
    if (!gate) return false;
    return gate->runAction([](OSObject* owner) { return _initializeMessageBufferCommandGate(owner); }) ==
           kIOReturnSuccess;
}

IOReturn com_zelmarworks_FacChoBaseDevice::_initializeMessageBufferCommandGate(OSObject* owner) {
    auto* self = OSDynamicCast<com_zelmarworks_FacChoBaseDevice>(owner);
    if (self == nullptr) return kIOReturnError;
    self->_actualInitializeMessageBuffer();
    return kIOReturnSuccess;
}

bool com_zelmarworks_FacChoBaseDevice::_updateMessageSlotState(uint32_t type, uint32_t slot, uint32_t count, bool full) {
    if (slot >= MESSAGE_SLOT_COUNT) return false;
    uint32_t base;
    if (type == eChorale2DriverMessageSlotType_PSoCToHost) base = PSOC_TO_HOST_SLOT_STATES;
    else if (type == eChorale2DriverMessageSlotType_HostToPSoC) base = HOST_TO_PSOC_SLOT_STATES;
    else return false;
    // The low five bits hold the word count, up to 31, beside the full flag: a message of 29 words
    // is stored as MESSAGE_SLOT_FULL | 29.
    _writeRegister(base + 4 * slot, (full ? MESSAGE_SLOT_FULL : 0) | (count & 31));
    return true;
}

bool com_zelmarworks_FacChoBaseDevice::_readMessageSlotState(uint32_t type, uint32_t slot, uint32_t* count, bool* full) {
    if (slot >= MESSAGE_SLOT_COUNT) return false;
    uint32_t base;
    if (type == eChorale2DriverMessageSlotType_PSoCToHost) base = PSOC_TO_HOST_SLOT_STATES;
    else if (type == eChorale2DriverMessageSlotType_HostToPSoC) base = HOST_TO_PSOC_SLOT_STATES;
    else return false;
    const uint32_t s = _readRegister(base + 4 * slot);
    // A stored 31 is reported as 30; other counts pass unchanged. The outputs may be null, and an
    // invalid slot or type returns false without setting them.
    if (count) *count = (s & 31) == 31 ? 30 : (s & 31);
    if (full) *full = (s & MESSAGE_SLOT_FULL) != 0;
    return true;
}
