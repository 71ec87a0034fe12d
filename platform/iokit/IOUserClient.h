#pragma once

#include <sys/types.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/iokit/IOMemoryDescriptor.h"
#include "platform/iokit/IOService.h"
#include "platform/runloop/Clock.h"

namespace platform {

// The credential of the task that opens a connection.
struct TaskCredential {
    pid_t pid = 0;
    uid_t uid = 0;
    gid_t gid = 0;
    std::vector<gid_t> groups;
    // The credential of this process.
    static TaskCredential current();
};

// A client task, as the kernel sees it.
struct IOTask {
    TaskCredential credential;
    std::string name;
};

constexpr const char* kIOClientPrivilegeAdministrator = "root";

// Whether the task holds the privilege: administrator means the superuser, or a member of the
// system's administrators' group ("admin", "sudo" or "wheel").
IOReturn clientHasPrivilege(const IOTask* task, const char* privilege);

// A port that receives messages sent from the kernel, one at a time, in order.
class MachPort {
public:
    explicit MachPort(size_t limit = 1024) : limit_(limit) {}
    // Queues a message; false when the port's queue is full (the message is dropped).
    bool send(std::vector<uint8_t> message);
    // The next message, waiting up to `timeout` of real time for one.
    std::optional<std::vector<uint8_t>> receive(Duration timeout = Duration::zero());
    size_t pending() const;
    uint64_t name() const { return reinterpret_cast<uintptr_t>(this); }

private:
    size_t limit_;
    mutable std::mutex mutex_;
    std::condition_variable available_;
    std::deque<std::vector<uint8_t>> messages_;
};

// The header of a message sent from the kernel (32 bytes), followed by its body.
#pragma pack(push, 4)
struct mach_msg_header_t {
    uint32_t msgh_bits;
    uint32_t msgh_size;
    uint64_t msgh_remote_port;
    uint64_t msgh_local_port;
    uint32_t msgh_voucher_port;
    int32_t msgh_id;
};
#pragma pack(pop)
static_assert(sizeof(mach_msg_header_t) == 32);
constexpr uint32_t MACH_MSG_TYPE_COPY_SEND = 19;

// Sends a message built in the kernel to the port named in its header.
IOReturn mach_msg_send_from_kernel_proper(const mach_msg_header_t* message, uint32_t size, MachPort* port);

// What the method table of a user client says of one selector.
constexpr uint32_t kIOUCVariableStructureSize = 0xFFFFFFFFu;

struct IOExternalMethodArguments {
    uint32_t selector = 0;
    const uint64_t* scalarInput = nullptr;
    uint32_t scalarInputCount = 0;
    const void* structureInput = nullptr;
    uint32_t structureInputSize = 0;
    uint64_t* scalarOutput = nullptr;
    uint32_t scalarOutputCount = 0;
    void* structureOutput = nullptr;
    uint32_t structureOutputSize = 0;
};

using IOExternalMethodAction = IOReturn (*)(OSObject* target, void* reference, IOExternalMethodArguments* arguments);

struct IOExternalMethodDispatch {
    IOExternalMethodAction function;
    uint32_t checkScalarInputCount;
    uint32_t checkStructureInputSize;
    uint32_t checkScalarOutputCount;
    uint32_t checkStructureOutputSize;
};

// The kernel side of a connection from a user task to a service.
class IOUserClient : public IOService {
public:
    virtual bool initWithTask(IOTask* owningTask, void* securityID, uint32_t type);
    // Checks the call against `dispatch` (scalar counts and structure sizes), then runs it on
    // `target` (this object when none is given).
    virtual IOReturn externalMethod(uint32_t selector, IOExternalMethodArguments* arguments,
                                    const IOExternalMethodDispatch* dispatch, OSObject* target, void* reference);
    virtual IOReturn registerNotificationPort(std::shared_ptr<MachPort> port, uint32_t type, uint32_t refCon);
    virtual IOReturn clientClose();
    // The client task went away without closing; the default closes for it.
    virtual IOReturn clientDied();
    virtual IOReturn clientMemoryForType(uint32_t type, IOOptionBits* options,
                                         std::shared_ptr<IOBufferMemoryDescriptor>* memory);
    virtual bool didTerminate(IOService* provider, IOOptionBits options, bool* defer);
    // Marks the user client inactive and stops it on its provider, once.
    bool terminate(IOOptionBits options = 0) override;

    IOTask* owningTask() const { return task_; }

private:
    IOTask* task_ = nullptr;
};

// Which user client a service makes for a connection (its matching personality names the class).
using IOUserClientFactory = std::function<std::shared_ptr<IOUserClient>()>;
void IOServiceSetUserClientClass(IOService* service, IOUserClientFactory factory);

// The user side of a connection: opened on a service with a task, method calls by selector with
// structures, memory mapped by type, a notification port. Dropping an open connection without
// closing it is the task dying.
class IOConnection {
public:
    // Opens a connection; on failure answers the reason (kIOReturnNotPrivileged for a task the
    // user client refuses) and no connection.
    static IOReturn open(const std::shared_ptr<IOService>& service, const IOTask& task, uint32_t type,
                         std::unique_ptr<IOConnection>* connection);
    ~IOConnection();
    IOConnection(const IOConnection&) = delete;
    IOConnection& operator=(const IOConnection&) = delete;

    IOReturn callStructMethod(uint32_t selector, const void* input, size_t inputSize, void* output,
                              size_t* outputSize);
    IOReturn mapMemory(uint32_t type, IOOptionBits options, std::shared_ptr<IOMemoryMap>* map);
    IOReturn setNotificationPort(uint32_t type, std::shared_ptr<MachPort> port, uint32_t refCon);
    IOReturn close();

    IOUserClient* userClient() const { return client_.get(); }

private:
    IOConnection() = default;
    std::shared_ptr<IOService> service_;
    std::shared_ptr<IOUserClient> client_;
    std::unique_ptr<IOTask> task_;
    bool closed_ = false;
};

}  // namespace platform
