#pragma once

#include <memory>
#include <mutex>

#include "driver/ZelmarDriverTypes.h"
#include "platform/iokit/IOUserClient.h"

class com_zelmarworks_FacChoBaseDevice;

// The driver's one door to user space: seven methods by selector, four shared buffers by memory
// type, and notification packets sent to the port the client registers. Only administrators may
// connect: the methods reach the unit's registers. Of several connections, the first receives
// the notifications until one opens the device; only the client that opened the device drives
// the unit or closes it.
class com_zelmarworks_FacChoUserClient : public platform::IOUserClient {
public:
    using IOReturn = platform::IOReturn;
    static constexpr uint32_t kMethodCount = 7;
    static constexpr uint32_t kNotificationMessageSize = 152;

    const char* getMetaClassName() const override { return "com_zelmarworks_FacChoUserClient"; }

    bool initWithTask(platform::IOTask* owningTask, void* securityID, uint32_t type) override;
    bool start(platform::IOService* provider) override;
    void stop(platform::IOService* provider) override;
    bool terminate(platform::IOOptionBits options = 0) override;
    bool didTerminate(platform::IOService* provider, platform::IOOptionBits options, bool* defer) override;
    IOReturn externalMethod(uint32_t selector, platform::IOExternalMethodArguments* arguments,
                            const platform::IOExternalMethodDispatch* dispatch, platform::OSObject* target,
                            void* reference) override;
    IOReturn registerNotificationPort(std::shared_ptr<platform::MachPort> port, uint32_t type, uint32_t refCon) override;
    IOReturn clientClose() override;
    IOReturn clientDied() override;
    IOReturn clientMemoryForType(uint32_t type, platform::IOOptionBits* options,
                                 std::shared_ptr<platform::IOBufferMemoryDescriptor>* memory) override;

    virtual IOReturn sendPropertyChangeNotification(const Chorale2DriverCommandPacket& packet);

    com_zelmarworks_FacChoBaseDevice* device() const { return _device.get(); }

    static const platform::IOExternalMethodDispatch static_external_methods[kMethodCount];
    static IOReturn method_Open(platform::OSObject* target, void* reference, platform::IOExternalMethodArguments* args);
    static IOReturn method_Close(platform::OSObject* target, void* reference, platform::IOExternalMethodArguments* args);
    static IOReturn method_StartHardware(platform::OSObject* target, void* reference,
                                         platform::IOExternalMethodArguments* args);
    static IOReturn method_StopHardware(platform::OSObject* target, void* reference,
                                        platform::IOExternalMethodArguments* args);
    static IOReturn method_SendRequest(platform::OSObject* target, void* reference,
                                       platform::IOExternalMethodArguments* args);
    static IOReturn method_MiscRequest(platform::OSObject* target, void* reference,
                                       platform::IOExternalMethodArguments* args);
    static IOReturn method_AccessBAR0Register(platform::OSObject* target, void* reference,
                                              platform::IOExternalMethodArguments* args);

private:
    using WordRequest = IOReturn (com_zelmarworks_FacChoBaseDevice::*)(const uint32_t*, uint32_t, uint32_t*, uint32_t);
    static IOReturn _wordRequest(platform::OSObject* target, platform::IOExternalMethodArguments* args,
                                 WordRequest request);
    // Stops notifications to this client when it is the one receiving them.
    void _releaseNotifications();

    std::shared_ptr<com_zelmarworks_FacChoBaseDevice> _device;
    std::mutex _portMutex;
    std::shared_ptr<platform::MachPort> _notificationPort;
    platform::IOTask* _owningTask = nullptr;
};
