#pragma once

// The custom property catalogue of the Zelmar audio server plug-in, whole: every selector the
// plug-in answers, the selection triples, the element rules and the model table. Code includes the
// part it uses (catalogue/DeviceSelectors.h, catalogue/ModelTable.h, ...), so that a change to one
// part rebuilds only its users; this header brings them all.

#include "catalogue/ChannelSelectors.h"
#include "catalogue/CustomSelectors.h"
#include "catalogue/DeviceSelectors.h"
#include "catalogue/ElementRules.h"
#include "catalogue/MixerSelectors.h"
#include "catalogue/ModelTable.h"
#include "catalogue/SelectionTriples.h"
#include "catalogue/StandardSelectors.h"
#include "catalogue/ZelmarModel.h"
