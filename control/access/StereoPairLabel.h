#pragma once

#include <optional>
#include <string>

namespace zelmar {

// The one label of a stereo pair, made from the names of its left and right channel: the right
// name is reduced to what differs from the left one ("Mic 1", "Mic 2" give "Mic 1-2"; "Guitar L",
// "Guitar R" give "Guitar L-R"). An absent name counts as empty.
std::string stereoString(const std::optional<std::string>& left, const std::optional<std::string>& right);

}  // namespace zelmar
