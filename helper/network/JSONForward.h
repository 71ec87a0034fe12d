#pragma once

// The JSON type of the mapping layer, declared only: enough for headers that name it in
// declarations. Code that builds, reads or copies JSON values includes "helper/network/JSONPlist.h",
// so the whole JSON library is compiled only where it is used.

#include <nlohmann/json_fwd.hpp>

namespace zelmar::network {

// The JSON dictionary of the mapping layer: keys kept in the order they were written.
using JSON = nlohmann::ordered_json;

}  // namespace zelmar::network
