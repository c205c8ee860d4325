#pragma once
// Traces live with symbolic exploration, whose search records and replays them.
#include "explore/trace.h"
