/*
 * Checks calls from user tasks and passes them on to the device. externalMethod picks a table
 * entry by selector, the base class dispatches to the static method named there, and that method
 * finds its client through targetOf or openerOf before it touches the device. A client gains its
 * device in start and must then open it before it can drive the hardware. On close or termination,
 * the client that holds the device open gives up notifications, stops the hardware and closes the
 * device, in that order. The notification port is guarded by its own mutex, because registering
 * and sending may happen on different threads.
 */
#include "driver/ZelmarTBTUserClient.h"

#include <cstring>
#include <vector>

#include "driver/ZelmarTBTDevice.h"

using namespace platform;

namespace {
// Tells the dispatcher to accept a structure of any length, so the methods that use it must work
// from the actual sizes.
constexpr uint32_t kAny = kIOUCVariableStructureSize;

// Checks shared by every method: the target must be one of ours and have a device.
com_zelmarworks_FacChoUserClient* targetOf(OSObject* target, IOReturn* error) {
    auto* client = OSDynamicCast<com_zelmarworks_FacChoUserClient>(target);
    if (client == nullptr) *error = kIOReturnBadArgument;
    else if (client->device() == nullptr) *error = kIOReturnNotAttached;
    else return client;
    return nullptr;
}

// The methods that drive the unit also need the device opened by this very client: another
// administrator's connection cannot drive it behind the back of the one that opened it.
com_zelmarworks_FacChoUserClient* openerOf(OSObject* target, IOReturn* error) {
    // On null, targetOf has already set the error, which is passed on as it stands.
    auto* client = targetOf(target, error);
    if (client != nullptr && !client->device()->isOpen(client)) {
        *error = kIOReturnNotOpen;
        return nullptr;
    }
    return client;
}

// The same upper limit that _setSampleDepth applies; keep the two in step.
constexpr uint32_t kMaximumSampleDepth = 64;

// Word arrays of a request, copied so that unaligned client structures are read safely.
std::vector<uint32_t> wordsOf(const void* bytes, uint32_t size) {
    // The count rounds down, so 10 bytes give 2 words. A null pointer with a non-zero size gives
    // that many zero words.
    std::vector<uint32_t> words(size / 4);
    if (bytes && !words.empty()) std::memcpy(words.data(), bytes, words.size() * 4);
    return words;
}
}  // namespace

// The position in the table is the selector that user programs pass, so entries must not be
// reordered. After the function come the scalar input count, structure input size, scalar output
// count and structure output size. The dispatcher checks these before the call, which is why the
// methods can copy fixed-size input without checking its length.
const IOExternalMethodDispatch com_zelmarworks_FacChoUserClient::static_external_methods[kMethodCount] = {
    {&com_zelmarworks_FacChoUserClient::method_Open, 0, 0, 0, 0},
    {&com_zelmarworks_FacChoUserClient::method_Close, 0, 0, 0, 0},
    {&com_zelmarworks_FacChoUserClient::method_StartHardware, 0, 4, 0, 0},
    {&com_zelmarworks_FacChoUserClient::method_StopHardware, 0, 0, 0, 0},
    {&com_zelmarworks_FacChoUserClient::method_SendRequest, 0, sizeof(Chorale2DriverCommandPacket), 0, 0},
    {&com_zelmarworks_FacChoUserClient::method_MiscRequest, 0, kAny, 0, kAny},
    {&com_zelmarworks_FacChoUserClient::method_AccessBAR0Register, 0, kAny, 0, kAny},
};

bool com_zelmarworks_FacChoUserClient::initWithTask(IOTask* owningTask, void* securityID, uint32_t type) {
    // The methods write the unit's registers and start DMA: administrators only.
    if (clientHasPrivilege(owningTask, kIOClientPrivilegeAdministrator) != kIOReturnSuccess) return false;
    _owningTask = owningTask;
    _device.reset();
    return IOUserClient::initWithTask(owningTask, securityID, type);
}

bool com_zelmarworks_FacChoUserClient::start(IOService* provider) {
    auto* device = OSDynamicCast<com_zelmarworks_FacChoBaseDevice>(provider);
    if (device == nullptr) return false;
    // Shared ownership keeps the device alive for as long as this client refers to it, even if the
    // provider goes away first. The static cast is sound because the dynamic cast above has
    // already proved the type.
    _device = std::static_pointer_cast<com_zelmarworks_FacChoBaseDevice>(device->shared_from_this());
    // The first connection receives the notifications (and starts meter DMA); a later one does
    // not take them from it.
    if (_device->userClient() == nullptr) _device->updateUserClient(this);
    return IOUserClient::start(provider);
}

void com_zelmarworks_FacChoUserClient::_releaseNotifications() {
    if (_device && _device->userClient() == this) _device->updateUserClient(nullptr);
}

// Covers a client that received notifications without ever opening the device, which terminate
// passes over. The comparison with this leaves another client's registration alone and makes a
// repeated call harmless.
void com_zelmarworks_FacChoUserClient::stop(IOService* provider) {
    if (auto* device = OSDynamicCast<com_zelmarworks_FacChoBaseDevice>(provider); device && device->userClient() == this)
        device->updateUserClient(nullptr);
    IOUserClient::stop(provider);
}

// Ends notifications early, before termination proceeds; stopping the hardware and closing wait
// for didTerminate.
bool com_zelmarworks_FacChoUserClient::terminate(IOOptionBits options) {
    if (_device && _device->isOpen(this)) _releaseNotifications();
    return IOUserClient::terminate(options);
}

bool com_zelmarworks_FacChoUserClient::didTerminate(IOService* provider, IOOptionBits options, bool* defer) {
    // After clientClose the device is no longer open for this client, so the teardown is not done
    // twice.
    if (_device && _device.get() == provider && _device->isOpen(this)) {
        _releaseNotifications();
        _device->stopHardware();
        _device->close(this);
    }
    // Termination is not postponed, as the teardown above is already complete.
    if (defer) *defer = false;
    return IOUserClient::didTerminate(provider, options, defer);
}

IOReturn com_zelmarworks_FacChoUserClient::externalMethod(uint32_t selector, IOExternalMethodArguments* arguments,
                                                          const IOExternalMethodDispatch*, OSObject* target,
                                                          void* reference) {
    // Must come before the table is indexed: selector 7 would already read past its last entry.
    // The dispatch entry supplied by the caller is ignored in favour of the table's.
    if (selector >= kMethodCount) return kIOReturnError;
    return IOUserClient::externalMethod(selector, arguments, &static_external_methods[selector], target, reference);
}

// A new port replaces the old one, and a null port makes later notifications fail with an error.
// The type and reference values are not used.
IOReturn com_zelmarworks_FacChoUserClient::registerNotificationPort(std::shared_ptr<MachPort> port, uint32_t, uint32_t) {
    std::lock_guard lock(_portMutex);
    _notificationPort = std::move(port);
    return kIOReturnSuccess;
}

// The device is closed before terminate() runs, so terminate() finds nothing left to release.
IOReturn com_zelmarworks_FacChoUserClient::clientClose() {
    if (_device && _device->isOpen(this)) {
        _releaseNotifications();
        _device->stopHardware();
        _device->close(this);
    }
    terminate();
    return kIOReturnSuccess;
}

IOReturn com_zelmarworks_FacChoUserClient::clientDied() {
    if (_device && _device->isOpen(this)) _releaseNotifications();
    return IOUserClient::clientDied();
}

// Needs an attached device but not an open one, so a client can map buffers before it calls
// method_Open.
IOReturn com_zelmarworks_FacChoUserClient::clientMemoryForType(uint32_t type, IOOptionBits* options,
                                                               std::shared_ptr<IOBufferMemoryDescriptor>* memory) {
    // Relies on the meter buffer having the highest type number; a new type above it must move
    // this limit.
    if (type > eChorale2DriverMemoryBufferType_Meters) return kIOReturnBadArgument;
    if (!_device) return kIOReturnNotAttached;
    if (options) *options = 0;
    auto buffer = _device->getMemoryBuffer(type);
    // A buffer that could not be allocated cannot be mapped: say so rather than hand out nothing.
    if (!buffer) return kIOReturnNoMemory;
    if (memory) *memory = std::move(buffer);
    return kIOReturnSuccess;
}

IOReturn com_zelmarworks_FacChoUserClient::sendPropertyChangeNotification(const Chorale2DriverCommandPacket& packet) {
    std::shared_ptr<MachPort> port;
    {
        // The lock covers just the copy of the pointer, so a slow send does not block
        // registration. The copy also keeps the port alive if another one is registered meanwhile.
        std::lock_guard lock(_portMutex);
        port = _notificationPort;
    }
    if (!port) return kIOReturnError;
    struct {
        mach_msg_header_t header;
        Chorale2DriverCommandPacket body;
    } message{};
    // The size is both stated in the header and passed to the send call, so a change to the
    // packet's layout must stop the build here.
    static_assert(sizeof(message) == kNotificationMessageSize);
    // Copying the send right leaves the driver's own right in place for the next notification.
    message.header.msgh_bits = MACH_MSG_TYPE_COPY_SEND;
    message.header.msgh_size = kNotificationMessageSize;
    message.header.msgh_remote_port = port->name();
    message.header.msgh_local_port = 0;
    message.header.msgh_voucher_port = 0;
    message.header.msgh_id = 0;
    message.body = packet;
    return mach_msg_send_from_kernel_proper(&message.header, kNotificationMessageSize, port.get());
}

IOReturn com_zelmarworks_FacChoUserClient::method_Open(OSObject* target, void*, IOExternalMethodArguments*) {
    IOReturn error = kIOReturnSuccess;
    auto* self = targetOf(target, &error);
    if (!self) return error;
    // A client that is being terminated must not open the device again.
    if (self->isInactive()) return kIOReturnNotAttached;
    // Opening fails while another client holds the device.
    if (!self->_device->open(self)) return kIOReturnExclusiveAccess;
    // The client that opened the device is the one told of its changes.
    if (self->_device->userClient() != self) self->_device->updateUserClient(self);
    return kIOReturnSuccess;
}

// Does not itself stop the hardware. A caller that wants it stopped must use method_StopHardware
// first, since openerOf refuses that call once the device is closed.
IOReturn com_zelmarworks_FacChoUserClient::method_Close(OSObject* target, void*, IOExternalMethodArguments*) {
    IOReturn error = kIOReturnSuccess;
    auto* self = targetOf(target, &error);
    if (!self) return error;
    // Only the client that opened the device closes it.
    if (!self->_device->isOpen(self)) return kIOReturnNotOpen;
    self->_device->close(self);
    return kIOReturnSuccess;
}

IOReturn com_zelmarworks_FacChoUserClient::method_StartHardware(OSObject* target, void*, IOExternalMethodArguments* args) {
    IOReturn error = kIOReturnSuccess;
    auto* self = openerOf(target, &error);
    if (!self) return error;
    uint32_t depth = 0;
    // The table demands exactly 4 bytes of input, so this copy stays within the structure; memcpy
    // also copes with an unaligned pointer.
    std::memcpy(&depth, args->structureInput, 4);
    if (depth == 0) return kIOReturnError;
    // The unit takes depths of 1 to 64 bits; a larger one would be taken without effect.
    if (depth > kMaximumSampleDepth) return kIOReturnBadArgument;
    return self->_device->startHardware(depth);
}

IOReturn com_zelmarworks_FacChoUserClient::method_StopHardware(OSObject* target, void*, IOExternalMethodArguments*) {
    IOReturn error = kIOReturnSuccess;
    auto* self = openerOf(target, &error);
    if (!self) return error;
    return self->_device->stopHardware();
}

IOReturn com_zelmarworks_FacChoUserClient::method_SendRequest(OSObject* target, void*, IOExternalMethodArguments* args) {
    IOReturn error = kIOReturnSuccess;
    auto* self = openerOf(target, &error);
    if (!self) return error;
    if (args == nullptr) return kIOReturnBadArgument;  // nothing to send is no success
    Chorale2DriverCommandPacket packet;
    // The device works on this local copy, which is gone once the method returns, so
    // processRequest must not keep the pointer.
    std::memcpy(&packet, args->structureInput, sizeof packet);
    return self->_device->processRequest(&packet);
}

// The table lets any size through, so processMiscRequest receives the word counts and has to check
// them against what each request needs.
IOReturn com_zelmarworks_FacChoUserClient::method_MiscRequest(OSObject* target, void*, IOExternalMethodArguments* args) {
    return _wordRequest(target, args, &com_zelmarworks_FacChoBaseDevice::processMiscRequest);
}

IOReturn com_zelmarworks_FacChoUserClient::method_AccessBAR0Register(OSObject* target, void*,
                                                                     IOExternalMethodArguments* args) {
    return _wordRequest(target, args, &com_zelmarworks_FacChoBaseDevice::accessBar0Register);
}

IOReturn com_zelmarworks_FacChoUserClient::_wordRequest(OSObject* target, IOExternalMethodArguments* args,
                                                        WordRequest request) {
    IOReturn error = kIOReturnSuccess;
    auto* self = openerOf(target, &error);
    if (!self) return error;
    // Word counts are the structure sizes divided by 4; a remainder is dropped.
    const auto in = wordsOf(args->structureInput, args->structureInputSize);
    // Starts out as zeros, so words the request does not fill reach the caller as 0. An output
    // size of 7 gives one word, and the last 3 bytes are left alone.
    std::vector<uint32_t> out(args->structureOutputSize / 4);
    const IOReturn r = (self->_device.get()->*request)(in.data(), static_cast<uint32_t>(in.size()), out.data(),
                                                       static_cast<uint32_t>(out.size()));
    // The words are copied out even when the request fails. The test for empty avoids calling
    // memcpy with a pointer that may be null.
    if (!out.empty()) std::memcpy(args->structureOutput, out.data(), out.size() * 4);
    return r;
}
