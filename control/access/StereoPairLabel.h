#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace zelmar {

// The one label of a stereo pair, from the names of its left and right channel: the shared start
// is written once ("Mic 1" and "Mic 2" give "Mic 1-2"; "Guitar L" and "Guitar R" give
// "Guitar L-R"); two equal names without a number give the name once. An absent name counts as
// empty. Every view that labels a pair uses it, so a pair reads the same everywhere.
std::string stereoString(const std::optional<std::string>& left, const std::optional<std::string>& right);

// The pair's label as the channel of `element` shows it with its partner's name: an odd element
// is the left channel. Absent while either name is, so that a field keeps what it shows.
std::optional<std::string> pairLabel(uint32_t element, const std::optional<std::string>& own,
                                     const std::optional<std::string>& partner);

}  // namespace zelmar
