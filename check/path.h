#pragma once
// Replayed paths live with symbolic exploration, whose trace check builds them.
#include "explore/path.h"
