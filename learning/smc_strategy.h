#pragma once
// The base of the strategies that steer simulated runs; it adds nothing to the strategy interface.

#include "explore/strategy.h"

class SMCStrategy : public StrategyInterface {};
