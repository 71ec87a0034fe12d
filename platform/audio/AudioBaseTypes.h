#pragma once

#include <cstdint>

#include "platform/coreaudio/CoreAudioTypes.h"

namespace platform {

// Scalar types the audio unit calls use beyond those of the hardware property layer.
using SInt32 = int32_t;
using UInt64 = uint64_t;
using SInt64 = int64_t;
using Float32 = float;

}  // namespace platform
