#pragma once

#include "control/mixer/MixerLabelView.h"
