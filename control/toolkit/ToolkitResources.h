#pragma once

#include <optional>
#include <string>

#include "platform/appkit/Image.h"

namespace zelmar {

// An image of the control application's own artwork by name ("input-gain-knob",
// "icon-settings-on", ...). The first call adds the "control/images" folder of every resource
// folder to the image search path. Absent when no such image ships with the application.
std::optional<appkit::Image> toolkitImageNamed(const std::string& name);

// The same, or the empty image when the name is unknown (a view then draws nothing for it).
appkit::Image toolkitImageOrEmpty(const std::string& name);

}  // namespace zelmar
