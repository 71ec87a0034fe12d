/*
 * Connects a user task to a service and forwards its calls to a kernel-side object.
 * IOConnection::open has the service make a user client, gives it a copy of the task and starts
 * it; later calls go to that client until the connection is closed or dropped. The base
 * IOUserClient refuses most requests, so a subclass overrides what it supports and can pass
 * externalMethod a dispatch entry for size checks. Messages travel back through MachPort, a
 * bounded queue under a mutex.
 */
#include "platform/iokit/IOUserClient.h"

#include <grp.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace platform {

TaskCredential TaskCredential::current() {
    TaskCredential c;
    c.pid = getpid();
    c.uid = getuid();
    c.gid = getgid();
    const int n = getgroups(0, nullptr);
    if (n > 0) {
        c.groups.resize(static_cast<size_t>(n));
        const int got = getgroups(n, c.groups.data());
        // The second call can return fewer groups than were counted, or -1, so the list is cut to
        // what was filled in and is empty on failure.
        c.groups.resize(got > 0 ? static_cast<size_t>(got) : 0);
    }
    return c;
}

IOReturn clientHasPrivilege(const IOTask* task, const char* privilege) {
    if (task == nullptr || privilege == nullptr) return kIOReturnBadArgument;
    if (std::strcmp(privilege, kIOClientPrivilegeAdministrator) != 0) return kIOReturnUnsupported;
    const TaskCredential& c = task->credential;
    if (c.uid == 0) return kIOReturnSuccess;
    // A group this system does not have is skipped. The primary gid is compared separately because
    // the supplementary list need not contain it.
    for (const char* name : {"admin", "sudo", "wheel"}) {
        struct group* g = getgrnam(name);
        if (g == nullptr) continue;
        if (c.gid == g->gr_gid || std::find(c.groups.begin(), c.groups.end(), g->gr_gid) != c.groups.end())
            return kIOReturnSuccess;
    }
    return kIOReturnNotPrivileged;
}

// A full queue keeps its old messages and refuses the new one: with the default limit, the 1025th
// unread message gets false. The lock is released before notify_one so the woken receiver need not
// wait for it.
bool MachPort::send(std::vector<uint8_t> message) {
    {
        std::lock_guard lock(mutex_);
        if (messages_.size() >= limit_) return false;
        messages_.push_back(std::move(message));
    }
    available_.notify_one();
    return true;
}

std::optional<std::vector<uint8_t>> MachPort::receive(Duration timeout) {
    std::unique_lock lock(mutex_);
    // A zero or negative timeout only polls. The predicate keeps a spurious wakeup from ending the
    // wait early.
    if (messages_.empty() && timeout > Duration::zero())
        available_.wait_for(lock, timeout, [&] { return !messages_.empty(); });
    if (messages_.empty()) return std::nullopt;
    auto m = std::move(messages_.front());
    messages_.pop_front();
    return m;
}

size_t MachPort::pending() const {
    std::lock_guard lock(mutex_);
    return messages_.size();
}

// `size` counts header and body, so 32 is the least accepted. The bytes are copied, so the caller
// may reuse its buffer afterwards.
IOReturn mach_msg_send_from_kernel_proper(const mach_msg_header_t* message, uint32_t size, MachPort* port) {
    if (message == nullptr || port == nullptr || size < sizeof(mach_msg_header_t)) return kIOReturnBadArgument;
    const auto* bytes = reinterpret_cast<const uint8_t*>(message);
    return port->send(std::vector<uint8_t>(bytes, bytes + size)) ? kIOReturnSuccess : kIOReturnBusy;
}

bool IOUserClient::initWithTask(IOTask* owningTask, void*, uint32_t) {
    task_ = owningTask;
    return true;
}

IOReturn IOUserClient::externalMethod(uint32_t, IOExternalMethodArguments* arguments,
                                      const IOExternalMethodDispatch* dispatch, OSObject* target, void* reference) {
    if (arguments == nullptr) return kIOReturnBadArgument;
    if (dispatch == nullptr || dispatch->function == nullptr) return kIOReturnUnsupported;
    // Except for the variable-size marker the match is exact: a check of 16 refuses both 12 and
    // 20.
    auto fits = [](uint32_t check, uint32_t given) { return check == kIOUCVariableStructureSize || check == given; };
    if (!fits(dispatch->checkScalarInputCount, arguments->scalarInputCount) ||
        !fits(dispatch->checkStructureInputSize, arguments->structureInputSize) ||
        !fits(dispatch->checkScalarOutputCount, arguments->scalarOutputCount) ||
        !fits(dispatch->checkStructureOutputSize, arguments->structureOutputSize))
        return kIOReturnBadArgument;
    // A variable-size entry lets any size through the checks above, so a non-zero size without a
    // buffer has to be caught here.
    if (arguments->structureInputSize > 0 && arguments->structureInput == nullptr) return kIOReturnBadArgument;
    if (arguments->structureOutputSize > 0 && arguments->structureOutput == nullptr) return kIOReturnBadArgument;
    return dispatch->function(target ? target : this, reference, arguments);
}

IOReturn IOUserClient::registerNotificationPort(std::shared_ptr<MachPort>, uint32_t, uint32_t) {
    return kIOReturnUnsupported;
}

IOReturn IOUserClient::clientClose() { return kIOReturnUnsupported; }

// The call is virtual, so a subclass that overrides only clientClose also cleans up when its task
// dies.
IOReturn IOUserClient::clientDied() { return clientClose(); }

IOReturn IOUserClient::clientMemoryForType(uint32_t, IOOptionBits*, std::shared_ptr<IOBufferMemoryDescriptor>*) {
    return kIOReturnUnsupported;
}

bool IOUserClient::didTerminate(IOService*, IOOptionBits, bool* defer) {
    if (defer) *defer = false;
    return true;
}

bool IOUserClient::terminate(IOOptionBits options) {
    if (isInactive()) return true;
    IOService::terminate(options);
    stop(getProvider());
    return true;
}

void IOServiceSetUserClientClass(IOService* service, IOUserClientFactory factory) {
    if (service == nullptr) return;
    // An empty factory must go on as nullptr: wrapped in the lambda it would look set and throw
    // std::bad_function_call when called.
    if (!factory) {
        service->setUserClientFactory(nullptr);
        return;
    }
    service->setUserClientFactory([factory] { return std::static_pointer_cast<IOService>(factory()); });
}

IOReturn IOConnection::open(const std::shared_ptr<IOService>& service, const IOTask& task, uint32_t type,
                            std::unique_ptr<IOConnection>* connection) {
    if (connection == nullptr) return kIOReturnBadArgument;
    connection->reset();
    if (!service || !service->isRegistered() || service->isInactive()) return kIOReturnNoDevice;
    auto client = std::dynamic_pointer_cast<IOUserClient>(service->newUserClient());
    if (!client) return kIOReturnUnsupported;
    auto owned = std::unique_ptr<IOConnection>(new IOConnection());
    // The client is given a pointer to this copy, which the connection owns, so the caller's
    // `task` need not outlive open.
    owned->task_ = std::make_unique<IOTask>(task);
    if (!client->initWithTask(owned->task_.get(), nullptr, type)) return kIOReturnNotPrivileged;
    if (!client->start(service.get())) return kIOReturnError;
    owned->service_ = service;
    // Set only after start succeeds, so on an earlier failure the destructor finds no client and
    // does not call clientDied.
    owned->client_ = std::move(client);
    *connection = std::move(owned);
    return kIOReturnSuccess;
}

IOConnection::~IOConnection() {
    if (!closed_ && client_) {
        closed_ = true;
        client_->clientDied();
    }
}

IOReturn IOConnection::callStructMethod(uint32_t selector, const void* input, size_t inputSize, void* output,
                                        size_t* outputSize) {
    if (closed_) return kIOReturnNotOpen;
    if (inputSize > UINT32_MAX || (outputSize && *outputSize > UINT32_MAX)) return kIOReturnBadArgument;
    IOExternalMethodArguments args;
    args.selector = selector;
    args.structureInput = input;
    args.structureInputSize = static_cast<uint32_t>(inputSize);
    args.structureOutput = output;
    args.structureOutputSize = outputSize ? static_cast<uint32_t>(*outputSize) : 0;
    const IOReturn r = client_->externalMethod(selector, &args, nullptr, nullptr, nullptr);
    // The method may lower structureOutputSize to what it wrote. With room for 64 bytes, 16 is
    // reported as 16, but 100 is cut to 64.
    if (outputSize) *outputSize = std::min<size_t>(*outputSize, args.structureOutputSize);
    return r;
}

IOReturn IOConnection::mapMemory(uint32_t type, IOOptionBits, std::shared_ptr<IOMemoryMap>* map) {
    if (map == nullptr) return kIOReturnBadArgument;
    map->reset();
    if (closed_) return kIOReturnNotOpen;
    IOOptionBits options = 0;
    std::shared_ptr<IOBufferMemoryDescriptor> memory;
    const IOReturn r = client_->clientMemoryForType(type, &options, &memory);
    if (r != kIOReturnSuccess) return r;
    if (!memory) return kIOReturnNoMemory;
    *map = memory->map(options);
    return *map ? kIOReturnSuccess : kIOReturnNoMemory;
}

IOReturn IOConnection::setNotificationPort(uint32_t type, std::shared_ptr<MachPort> port, uint32_t refCon) {
    if (closed_) return kIOReturnNotOpen;
    return client_->registerNotificationPort(std::move(port), type, refCon);
}

IOReturn IOConnection::close() {
    if (closed_) return kIOReturnNotOpen;
    // Set before the call, so the connection counts as closed even if clientClose fails, and the
    // destructor will not call clientDied as well.
    closed_ = true;
    return client_->clientClose();
}

}  // namespace platform
