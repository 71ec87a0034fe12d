#pragma once

#include "control/io/MultiMonitorSidebar.h"
