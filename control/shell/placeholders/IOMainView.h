#pragma once

#include "control/io/IOMainView.h"
