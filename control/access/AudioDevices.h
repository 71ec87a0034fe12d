#pragma once

#include <memory>
#include <vector>

namespace zelmar {

class AudioDevice;

// The current devices of the control application (devices or units), in order; replaced by the
// application delegate on every arrival or removal report.
extern std::vector<std::shared_ptr<AudioDevice>> audioDevices;

}  // namespace zelmar
