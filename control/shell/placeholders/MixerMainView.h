#pragma once

#include "control/mixer/MixerMainView.h"
