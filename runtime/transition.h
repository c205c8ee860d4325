#pragma once
// Transitions: interned, null-terminated arrays of edge pointers. Two transitions with the same edges in
// the same order are the same pointer.

#include <cstddef>
#include <iosfwd>

class Edge;

using Transition = Edge* const*;

// The canonical transition with the same entries as the given null-terminated tuple.
Transition internTransition(Edge* const* tuple);
// Number of entries, the terminating null included.
size_t transitionSize(const Edge* const* tuple);
bool transitionsEqual(const Edge* const* a, const Edge* const* b);
bool transitionIsControllable(Transition transition);
std::ostream& printTransition(std::ostream& os, Transition transition);
// Frees every interned transition; every Transition held anywhere becomes invalid.
void clearTransitionTable();
// Number of interned transitions.
size_t transitionTableSize();
