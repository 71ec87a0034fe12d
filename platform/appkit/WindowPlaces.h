#pragma once

namespace appkit {

// Whether the program sees where its windows lie on the screens. A Wayland compositor places
// them and tells no client where: a pop-up is placed relative to its window only.
bool windowPlacesKnown();

}  // namespace appkit
