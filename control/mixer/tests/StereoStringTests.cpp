#include "control/mixer/tests/MixerTestSupport.h"
