#include "control/essentials/tests/EssentialsTestSupport.h"
