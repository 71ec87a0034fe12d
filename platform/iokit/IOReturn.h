#pragma once

#include <cstdint>

namespace platform {

// The kernel services' result codes, with the values that clients of a driver compare against.
using IOReturn = int32_t;
using IOOptionBits = uint32_t;

constexpr IOReturn kIOReturnSuccess = 0;
constexpr IOReturn kIOReturnError = static_cast<IOReturn>(0xE00002BC);
constexpr IOReturn kIOReturnNoMemory = static_cast<IOReturn>(0xE00002BD);
constexpr IOReturn kIOReturnNoResources = static_cast<IOReturn>(0xE00002BE);
constexpr IOReturn kIOReturnNoDevice = static_cast<IOReturn>(0xE00002C0);
constexpr IOReturn kIOReturnNotPrivileged = static_cast<IOReturn>(0xE00002C1);
constexpr IOReturn kIOReturnBadArgument = static_cast<IOReturn>(0xE00002C2);
constexpr IOReturn kIOReturnExclusiveAccess = static_cast<IOReturn>(0xE00002C5);
constexpr IOReturn kIOReturnUnsupported = static_cast<IOReturn>(0xE00002C7);
constexpr IOReturn kIOReturnNotOpen = static_cast<IOReturn>(0xE00002CD);
constexpr IOReturn kIOReturnBusy = static_cast<IOReturn>(0xE00002D5);
constexpr IOReturn kIOReturnTimeout = static_cast<IOReturn>(0xE00002D6);
constexpr IOReturn kIOReturnNotReady = static_cast<IOReturn>(0xE00002D8);
constexpr IOReturn kIOReturnNotAttached = static_cast<IOReturn>(0xE00002D9);
constexpr IOReturn kIOReturnNotPermitted = static_cast<IOReturn>(0xE00002E2);
constexpr IOReturn kIOReturnAborted = static_cast<IOReturn>(0xE00002EB);
constexpr IOReturn kIOReturnNoInterrupt = static_cast<IOReturn>(0xE00002DF);

// The name of a result code, for logs and test messages.
const char* ioReturnName(IOReturn r);

}  // namespace platform
