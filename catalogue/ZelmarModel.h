#pragma once

// The models of the family and their firmware parts, as names. Their facts (model identifiers, names,
// mixers, firmware elements) are in catalogue/ModelTable.h.

namespace zelmar::catalogue {

enum class ZelmarModel { FacetA, FacetB, FacetC, CantataX, Chorale2 };

enum class FirmwarePart { MainHardware, MainPSoC, MainFPGA, MainResource };

}  // namespace zelmar::catalogue
