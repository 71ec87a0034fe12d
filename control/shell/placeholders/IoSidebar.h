#pragma once

#include "control/io/IoSidebar.h"
