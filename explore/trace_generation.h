#pragma once
// Symbolic witnesses: a trace of transitions replayed into a path of symbolic states.

#include <memory>

#include "explore/path.h"

class FilterConfiguration;
class SymbolicState;
class Trace;

// The first node of the last layer (with a predicate: the first one satisfying it), or null.
PathPtr makeTrace(const FilterConfiguration& configuration, const SymbolicState* initial,
                  const std::shared_ptr<Trace>& trace, const ExpressionPtr& predicate, PathList* previous,
                  PathList* final);
